/*
 * Makes script text fit to show and works out where it lands in a pane. decodeUtf8 is the base:
 * makeSafe uses it to find what must be replaced, layLines to step by whole characters, and
 * measurePage cuts by the rows that layLines gives. Text goes through makeSafe before it is laid
 * out, since layLines takes a control byte other than newline and tab for one cell. Nothing is
 * kept between calls, but iswprint and wcwidth answer by the current locale.
 */
#include "text.hpp"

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

void appendCaret(std::string &out, unsigned char byte) {
    out += '^';
    // Flipping bit 6 gives the caret letter: 0x1b becomes 0x5b, [, and DEL, 0x7f, becomes 0x3f, ?.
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
    // Narrowing the second byte is enough to refuse bad code points: E0 9F BF would be an overlong
    // U+07FF, ED A0 80 the surrogate U+D800, and F4 90 80 80 U+110000.
    unsigned char low = 0x80; // the range allowed for the second byte
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        len = 2;
        value = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        len = 3;
        value = lead & 0x0f;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        len = 4;
        value = lead & 0x07;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    // The length is tested first, so a character cut off at the end is refused before at(1) could
    // read past it.
    if (bytes.size() < len || at(1) < low || at(1) > high) {
        return 0;
    }
    for (size_t i = 1; i < len; i++) {
        if (i > 1 && (at(i) < 0x80 || at(i) > 0xbf)) {
            return 0;
        }
        // Each further byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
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
    // When the walk back ends on no lead byte, as in "a" followed by 0x80, only the last byte is
    // taken.
    return lead < last && isLeadByte(bytes[lead]) ? lead : last;
}

std::string makePlain(std::string_view text) {
    std::string plain;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (isControl(byte)) {
            appendCaret(plain, byte);
        } else {
            plain += c;
        }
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
        } else if (byte < 0x80 || !utf8) {
            safe += static_cast<char>(byte);
            i += 1;
        } else {
            char32_t code = 0;
            size_t n = decodeUtf8(text.substr(i), &code);
            if (n == 0) {
                safe += replacement;
                // Only one byte is skipped, so a good character right after a broken one survives:
                // E2 41 gives the mark and then A.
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

std::vector<int> layLines(std::string_view safe, int width, bool utf8) {
    std::vector<int> line(safe.size(), 0);
    int row = 0;
    int col = 0;
    size_t i = 0;
    while (i < safe.size()) {
        auto byte = static_cast<unsigned char>(safe[i]);
        size_t n = 1;
        int cells = 1;
        if (byte == '\n') {
            line[i] = row;
            row += 1;
            col = 0;
            i += 1;
            continue;
        }
        if (byte == '\t') {
            // From column 10 a tab takes 8 - 2 = 6 cells, up to column 16.
            cells = 8 - col % 8;
        } else if (byte >= 0x80 && utf8) {
            char32_t code = 0;
            n = decodeUtf8(safe.substr(i), &code);
            if (n == 0) {
                n = 1;
                cells = 1;
            } else {
                int w = wcwidth(static_cast<wchar_t>(code));
                cells = w < 0 ? 1 : w;
            }
        }
        // A two-cell character with one cell left moves down whole; on an empty row it stays, as
        // no row would hold it better.
        if (col + cells > width && col > 0) {
            row += 1;
            col = 0;
        }
        // All bytes of a character share its row, so a cut where the row changes falls between
        // characters.
        for (size_t k = 0; k < n; k++) {
            line[i + k] = row;
        }
        col += cells;
        // A full row ends at once: at width 10, a newline after ten letters lands on row 1 and the
        // next text on row 2.
        if (col >= width) {
            row += 1;
            col = 0;
        }
        i += n;
    }
    return line;
}

size_t measurePage(std::string_view safe, int width, int height, bool utf8) {
    std::vector<int> lines = layLines(safe, width, utf8);
    bool fits = true;
    for (size_t i = 0; i < safe.size(); i++) {
        if (safe[i] != '\n' && lines[i] >= height) {
            fits = false;
            break;
        }
    }
    if (fits) {
        return safe.size();
    }
    size_t cut = 0;
    // Rows never decrease along the text, so the first byte on the last row marks the cut; with
    // height 5, rows 0 to 3 are kept.
    while (cut < safe.size() && lines[cut] < height - 1) {
        cut += 1;
    }
    return cut == 0 ? 1 : cut;
}
