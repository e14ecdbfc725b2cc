// The title screen as every front-end shows it: "KEM" and the version, then
// these lines, each centred. Rows count from the screen's middle row; where
// a row is skipped, a front-end that lays out by flow leaves a gap.
#pragma once

struct TitleLine {
    const char *text;
    int row;
};

constexpr int title_product_row = -5;

constexpr TitleLine title_lines[] = {
    {.text = "\"lanterns in the mist\"", .row = -4},
    {.text = "cobbled together by rud_mossel", .row = -2},
    {.text = "game testing and implementation by palgor", .row = -1},
    {.text = "press any key to continue :)", .row = 1},
};
