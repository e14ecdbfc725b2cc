// The rules of script text on a terminal, shared by kem and kem-play: what
// a blank is, UTF-8, caret notation for control bytes, and where text lands
// in a pane. Pure functions: they read the locale's character classes
// (iswprint, wcwidth) but no terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A blank of the script format: a space or a tab.
constexpr bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// What surrounds the text of a line: blanks and the carriage return a line
// written on another system ends with.
constexpr bool isPadding(char c) {
    return isBlank(c) || c == '\r';
}

// The text without the padding around it.
std::string_view trimPadding(std::string_view text);

// The length of the well-formed UTF-8 character that starts bytes, or 0 when
// none does: overlong forms, surrogates and code points past U+10FFFF are no
// characters. Stores the code point in *code when it is not null.
size_t decodeUtf8(std::string_view bytes, char32_t *code = nullptr);

// Where the last character of bytes starts, for taking it back whole: a
// lead byte with the continuation bytes behind it goes together, a stray
// continuation byte alone; without UTF-8 each byte is a character.
size_t findLastChar(std::string_view bytes, bool utf8);

// Text for a terminal: controls other than newline and tab, and DEL, show
// in caret notation (ESC as ^[), so no text can move the reader's cursor.
std::string makePlain(std::string_view text);

// Text for kem's panes: makePlain, and with utf8 malformed bytes and
// characters the locale cannot print show as U+FFFD.
std::string makeSafe(std::string_view text, bool utf8);

// The screen line (from 0) on which each byte of safe text lands in a pane
// of the given width, as curses wraps it; a newline lands on the line it
// ends. Tabs stop every 8 columns; with utf8, characters take the cells
// wcwidth gives them.
std::vector<int> layLines(std::string_view safe, int width, bool utf8);

// How many bytes of safe text a pane of width by height cells shows at
// once: all of them when the text fits (a newline past the last line does
// not count); otherwise those above the pane's last line, which a pager
// leaves to its "<more>" prompt, and at least one.
size_t measurePage(std::string_view safe, int width, int height, bool utf8);
