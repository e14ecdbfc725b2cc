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

// The value of a hexadecimal digit of either case, or -1 for any other byte.
constexpr int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Where kem's panes lie on a terminal of rows by cols: the name on the top
// row; below it the description pane, whose last row is the options pane's
// first (where the menu and the prompts go), so text takes the rows above
// it; and the options pane, a quarter of the rows. Both panes leave a column
// free on either side.
struct PaneLayout {
    int descTop;  // the description pane's first row
    int descRows; // its rows, the shared last one included
    int textRows; // the rows a description's text may take
    int optsTop;  // the options pane's first row
    int optsRows; // its rows: the options shown at once
    int width;    // the columns of both panes
};

constexpr PaneLayout layPanes(int rows, int cols) {
    int opts = rows / 4;
    return PaneLayout{1, rows - opts, rows - opts - 1, rows - opts, opts, cols - 2};
}

// The terminal kem-check's notes about fitting on screen assume, and its
// panes: the notes name the size from these, so it is written once.
constexpr int standard_rows = 24;
constexpr int standard_cols = 80;
constexpr PaneLayout standard_panes = layPanes(standard_rows, standard_cols);
static_assert(standard_panes.textRows == 17 && standard_panes.optsRows == 6 &&
              standard_panes.width == 78);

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

// The end of the next piece of text, from `from` and about size bytes long
// (size > 3), where the text can be cut without splitting a UTF-8
// character: each piece, decoded or escaped alone, reads as it does in the
// whole text. text.size() for the last piece.
size_t findPieceEnd(std::string_view text, size_t from, size_t size);

// The character at text[at] as a terminal takes it: its length in bytes (a
// well-formed UTF-8 character whole, any other byte alone), with c1 set when
// it is a C1 control, which a terminal may act on as it acts on ESC: a byte
// 0x80-0x9F outside any UTF-8 character, or a code point U+0080-U+009F.
size_t nextTerminalChar(std::string_view text, size_t at, bool &c1);

// A map's file name as the web page's file system holds it, which takes only
// UTF-8: '%' and every byte outside a well-formed UTF-8 character become
// "%XX" (hex digits in capitals), the rest stays, so distinct names stay
// distinct and a UTF-8 name without '%' is unchanged.
std::string escapeFileName(std::string_view name);

// Text for a terminal: controls other than newline and tab, and DEL, show
// in caret notation (ESC as ^[), and C1 controls as "M-" and the caret
// notation of their low 7 bits (0x9B as M-^[), so no text can move the
// reader's cursor.
std::string makePlain(std::string_view text);

// Text for kem's panes: makePlain, and with utf8 malformed bytes and
// characters the locale cannot print show as U+FFFD. Without utf8 the C1
// bytes 0x80-0x9F show as curses shows them in a single-byte locale, "~@"
// to "~_", so that every byte of safe text takes one cell.
std::string makeSafe(std::string_view text, bool utf8);

// Where safe text falls in a pane, worked out here rather than left to
// curses, so that the pager can count the lines it shows and break them
// between words. Tabs stop every 8 columns; with utf8, characters take the
// cells wcwidth gives them; without, every byte of safe text is one cell.

// One character of safe text: its length in bytes and the cells it takes
// when it starts at column col.
struct Glyph {
    size_t len;
    int cells;
};
Glyph nextGlyph(std::string_view safe, size_t at, int col, bool utf8);

// Cells of a line of safe text without newlines.
int textCells(std::string_view safe, bool utf8);

// Bytes of the longest start of a line of safe text that fits in width
// cells, cut between characters.
size_t bytesThatFit(std::string_view safe, int width, bool utf8);

// The bytes [begin, end) of safe text drawn on one line, from its first
// column.
struct TextLine {
    size_t begin;
    size_t end;
};

// The lines of safe text in a pane width cells wide. A newline ends its
// line, and nothing follows the last one. A line too wide breaks at its last
// blank that fits; the blanks there go with the break, and the next line
// starts at the word after them. A word wider than the pane is cut where the
// pane ends. A character wider than the room left on a line starts the next.
std::vector<TextLine> layOutText(std::string_view safe, int width, bool utf8);

// The line (from 0) of layOutText on which each byte of safe text lands; a
// newline, and the blanks of a break, land on the line they end.
std::vector<int> layLines(std::string_view safe, int width, bool utf8);

// How many bytes of safe text a pane of width by height cells shows at
// once, laid out as layOutText lays it: all of them when the text fits
// (empty lines at its end do not count); otherwise the lines above the
// pane's last line, which a pager leaves to its "<more>" prompt, and at
// least one.
size_t measurePage(std::string_view safe, int width, int height, bool utf8);
