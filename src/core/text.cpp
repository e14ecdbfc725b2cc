/*
 * Turns raw bytes, which may not be valid UTF-8, into text that can be shown on a terminal, then
 * measures and wraps that text in cells. decodeUtf8 is the base: it answers 0 for malformed input,
 * and its callers decide what a bad byte becomes. makeSafe prepares the string that nextGlyph and
 * the layout functions take, and the same utf8 flag has to go to both steps. Layout results are
 * byte offsets into that string, so they mean nothing for the text before conversion. No state is
 * kept here, but iswprint and wcwidth follow the process locale.
 */
#include "core/text.hpp"

#include <cwchar>
#include <cwctype>

namespace {

constexpr const char *replacement = "\xEF\xBF\xBD"; // U+FFFD

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

bool isLeadByte(char c) {
    return (static_cast<unsigned char>(c) & 0xc0) == 0xc0;
}

bool isControl(unsigned char byte) {
    return (byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7f;
}

// Flipping bit 0x40 gives the usual caret letter: 0x1b becomes ^[ and 0x7f becomes ^?.
void appendCaret(std::string &out, unsigned char byte) {
    out += '^';
    out += static_cast<char>(byte ^ 0x40);
}

} // namespace

std::string_view trimPadding(std::string_view text) {
    while (!text.empty() && isPadding(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isPadding(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Gives the length of the character at the front, or 0 when bytes is empty or starts with a
// malformed or cut-off sequence. code is written only on success, so callers must test the length
// first.
size_t decodeUtf8(std::string_view bytes, char32_t *code) {
    if (bytes.empty()) {
        return 0;
    }
    auto at = [&bytes](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char lead = at(0);
    if (lead < 0x80) {
        if (code != nullptr) {
            *code = lead;
        }
        return 1;
    }
    size_t len = 0;
    char32_t value = 0;
    unsigned char low = 0x80; // the range allowed for the second byte
    unsigned char high = 0xbf;
    // 0xc0 and 0xc1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xc2 && lead <= 0xdf) {
        len = 2;
        value = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        len = 3;
        value = lead & 0x0f;
        // After 0xe0 a second byte below 0xa0 would be an overlong form; after 0xed one above 0x9f
        // would be a surrogate.
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        len = 4;
        value = lead & 0x07;
        // The same idea for four bytes: 0xf0 needs 0x90 or more to avoid an overlong form, and
        // 0xf4 at most 0x8f to stay within U+10FFFF.
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    // The size test comes first, so at(1) is never read past the end.
    if (bytes.size() < len || at(1) < low || at(1) > high) {
        return 0;
    }
    for (size_t i = 1; i < len; i++) {
        if (i > 1 && (at(i) < 0x80 || at(i) > 0xbf)) {
            return 0;
        }
        // Each byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (at(i) & 0x3f);
    }
    if (code != nullptr) {
        *code = value;
    }
    return len;
}

size_t findLastChar(std::string_view bytes, bool utf8) {
    if (bytes.empty()) {
        return 0;
    }
    size_t last = bytes.size() - 1;
    if (!utf8) {
        return last;
    }
    size_t lead = last;
    while (lead > 0 && isContinuationByte(bytes[lead])) {
        lead -= 1;
    }
    // A continuation byte with no lead byte before it counts as a character of its own.
    return lead < last && isLeadByte(bytes[lead]) ? lead : last;
}

size_t findPieceEnd(std::string_view text, size_t from, size_t size) {
    // Compared by subtraction so that from + size cannot overflow; from must not exceed
    // text.size().
    if (size >= text.size() - from) {
        return text.size();
    }
    size_t end = from + size;
    // A character has at most three continuation bytes: cut before the
    // nearest byte that is not one, or, after three of them, anywhere.
    for (size_t back = 0; back < 4; back++) {
        // With "a" followed by C3 A9 and a size of 2, end falls on A9, so the cut moves back to 1.
        // A size of at least 4 guarantees a piece that is not empty.
        if (!isContinuationByte(text[end - back])) {
            return end - back;
        }
    }
    return end;
}

std::string escapeFileName(std::string_view name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(name.size());
    size_t i = 0;
    while (i < name.size()) {
        size_t len = decodeUtf8(name.substr(i));
        // The percent sign is escaped too, as %25, so an escaped byte can't be confused with a
        // literal percent in the name.
        if (len > 0 && name[i] != '%') {
            escaped.append(name.substr(i, len));
            i += len;
            continue;
        }
        auto byte = static_cast<unsigned char>(name[i]);
        escaped += '%';
        escaped += hex[byte >> 4];
        escaped += hex[byte & 0xf];
        i += 1;
    }
    return escaped;
}

size_t nextTerminalChar(std::string_view text, size_t at, bool &c1) {
    char32_t code = 0;
    size_t len = decodeUtf8(text.substr(at), &code);
    if (len == 0) {
        // A malformed byte stands for itself, so a lone 0x9b is reported as C1 just like C2 9B.
        code = static_cast<unsigned char>(text[at]);
        len = 1;
    }
    c1 = code >= 0x80 && code <= 0x9f;
    return len;
}

std::string makePlain(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (isControl(byte)) {
                appendCaret(plain, byte);
            } else {
                plain += text[i];
            }
            i += 1;
            continue;
        }
        bool c1 = false;
        size_t len = nextTerminalChar(text, i, c1);
        if (c1) {
            // The code point's low bits, whether it came as a byte or as
            // UTF-8.
            auto last = static_cast<unsigned char>(text[i + len - 1]);
            // Both forms of U+009B end in 0x9b; masking leaves 0x1b, and the result is M-^[.
            plain += "M-";
            appendCaret(plain, static_cast<unsigned char>(last & 0x1f));
        } else {
            plain.append(text.substr(i, len));
        }
        i += len;
    }
    return plain;
}

std::string makeSafe(std::string_view text, bool utf8) {
    std::string safe;
    size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (isControl(byte)) {
            appendCaret(safe, byte);
            i += 1;
        } else if (byte < 0x80 || (!utf8 && byte >= 0xa0)) {
            safe += static_cast<char>(byte);
            i += 1;
        } else if (!utf8) {
            safe += '~';
            // Only 0x80 to 0x9f get here, and they map to 0x40 to 0x5f: 0x85 becomes ~E.
            safe += static_cast<char>(byte ^ 0xc0);
            i += 1;
        } else {
            char32_t code = 0;
            size_t n = decodeUtf8(text.substr(i), &code);
            if (n == 0) {
                safe += replacement;
                // Skipping a single byte lets a good character right after the bad one survive.
                i += 1;
            } else if (!iswprint(static_cast<wint_t>(code))) {
                safe += replacement;
                i += n;
            } else {
                safe.append(text.substr(i, n));
                i += n;
            }
        }
    }
    return safe;
}

namespace {

// Cells of safe[from, to) when it starts at column col.
int cellsBetween(std::string_view safe, size_t from, size_t to, int col, bool utf8) {
    // Widths are taken from the real column because a tab's width depends on it.
    const int start = col;
    while (from < to) {
        const Glyph g = nextGlyph(safe, from, col, utf8);
        col += g.cells;
        from += g.len;
    }
    return col - start;
}

} // namespace

Glyph nextGlyph(std::string_view safe, size_t at, int col, bool utf8) {
    const auto byte = static_cast<unsigned char>(safe[at]);
    if (byte == '\t') {
        // A tab runs to the next multiple of 8: 3 cells from column 5, 8 from column 8.
        return {1, 8 - col % 8};
    }
    if (byte < 0x80 || !utf8) {
        return {1, 1};
    }
    char32_t code = 0;
    const size_t n = decodeUtf8(safe.substr(at), &code);
    if (n == 0) {
        return {1, 1};
    }
    const int cells = wcwidth(static_cast<wchar_t>(code));
    // Zero is a valid width, as for combining marks, so loops must advance by len and not by
    // cells.
    return {n, cells < 0 ? 1 : cells};
}

int textCells(std::string_view safe, bool utf8) {
    return cellsBetween(safe, 0, safe.size(), 0, utf8);
}

size_t bytesThatFit(std::string_view safe, int width, bool utf8) {
    size_t at = 0;
    int col = 0;
    while (at < safe.size()) {
        const Glyph g = nextGlyph(safe, at, col, utf8);
        // A wide character that would straddle the edge is left out whole, while zero-width ones
        // still fit after a full line.
        if (col + g.cells > width) {
            break;
        }
        col += g.cells;
        at += g.len;
    }
    return at;
}

std::vector<TextLine> layOutText(std::string_view safe, int width, bool utf8) {
    std::vector<TextLine> lines;
    size_t begin = 0;
    int col = 0;
    // Where the line would end if broken at its last blank, and where the
    // next one would then start; no break is known while breakEnd == begin.
    size_t breakEnd = 0;
    size_t breakNext = 0;
    auto startLine = [&](size_t at) {
        begin = at;
        breakEnd = at;
        col = 0;
    };
    size_t i = 0;
    while (i < safe.size()) {
        const char c = safe[i];
        if (c == '\n') {
            lines.push_back({begin, i});
            i += 1;
            startLine(i);
            continue;
        }
        const Glyph g = nextGlyph(safe, i, col, utf8);
        // The col > 0 test gives a glyph wider than the whole width a line of its own; without it
        // the loop would never move past that glyph.
        if (col + g.cells > width && col > 0) {
            if (isBlank(c)) {
                size_t end = i;
                while (end > begin && isBlank(safe[end - 1])) {
                    end -= 1;
                }
                lines.push_back({begin, end});
                while (i < safe.size() && isBlank(safe[i])) {
                    i += 1;
                }
                startLine(i);
            } else if (breakEnd > begin) {
                lines.push_back({begin, breakEnd});
                const size_t next = breakNext;
                startLine(next);
                // i is not moved back, so the part of the word already passed is measured again
                // from column 0. For "hello world" at width 8, the break comes at "r", the first
                // line is "hello", and col restarts at 2 for "wo".
                col = cellsBetween(safe, next, i, 0, utf8);
            } else {
                lines.push_back({begin, i});
                startLine(i);
            }
            continue;
        }
        if (isBlank(c)) {
            // In a run of blanks, breakEnd stays at the first while breakNext moves past the last.
            // Blanks that open a line set no breakEnd, so they never count as a break.
            if (i > begin && !isBlank(safe[i - 1])) {
                breakEnd = i;
            }
            breakNext = i + 1;
        }
        col += g.cells;
        i += g.len;
    }
    // Text that ends in a newline gets no extra empty line.
    if (begin < safe.size()) {
        lines.push_back({begin, safe.size()});
    }
    return lines;
}

std::vector<int> layLines(std::string_view safe, int width, bool utf8) {
    std::vector<int> line(safe.size(), 0);
    const std::vector<TextLine> lines = layOutText(safe, width, utf8);
    // The bytes from a line's start to the next one's are its own, with the
    // newline or the blanks of the break that end it.
    for (size_t k = 0; k < lines.size(); k++) {
        const size_t end = k + 1 < lines.size() ? lines[k + 1].begin : safe.size();
        for (size_t b = lines[k].begin; b < end; b++) {
            line[b] = static_cast<int>(k);
        }
    }
    return line;
}

size_t measurePage(std::string_view safe, int width, int height, bool utf8) {
    std::vector<TextLine> lines = layOutText(safe, width, utf8);
    // Empty lines at the end don't count, so they can't push text that otherwise fits onto another
    // page.
    while (!lines.empty() && lines.back().begin == lines.back().end) {
        lines.pop_back();
    }
    if (static_cast<int>(lines.size()) <= height) {
        return safe.size();
    }
    if (height <= 1) {
        return 1;
    }
    // A page that doesn't hold everything takes height - 1 lines: with 30 lines and height 24, it
    // ends where lines[23] begins.
    return lines[static_cast<size_t>(height - 1)].begin;
}
