// Checks of text bound for a terminal or a file, written out here rather
// than taken from the code under test: UTF-8, and the characters a terminal
// acts on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The length of the well-formed UTF-8 character at text[at], or 0, and its
// code point; written out here rather than taken from the code under test.
inline size_t utf8At(std::string_view text, size_t at, uint32_t &code) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    size_t len = lead < 0x80                    ? 1
                 : lead >= 0xc2 && lead <= 0xdf ? 2
                 : lead >= 0xe0 && lead <= 0xef ? 3
                 : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                : 0;
    if (len == 0 || at + len > text.size()) {
        return 0;
    }
    code = len == 1 ? lead : lead & (0xff >> (len + 1));
    for (size_t i = 1; i < len; i++) {
        if ((byte(at + i) & 0xc0) != 0x80) {
            return 0;
        }
        code = code << 6 | (byte(at + i) & 0x3f);
    }
    static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[len] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
        return 0;
    }
    return len;
}

// No character a terminal acts on: no C0 control but the newline (and the
// tab when allowed), no DEL, no C1 control as a lone byte or in UTF-8.
inline bool isTerminalSafe(std::string_view text, bool tabs) {
    size_t i = 0;
    while (i < text.size()) {
        uint32_t code = 0;
        size_t len = utf8At(text, i, code);
        if (len == 0) {
            code = static_cast<unsigned char>(text[i]);
            len = 1;
        }
        bool allowed = code == '\n' || (tabs && code == '\t');
        if ((code < 0x20 && !allowed) || (code >= 0x7f && code <= 0x9f)) {
            return false;
        }
        i += len;
    }
    return true;
}

// Whether text is UTF-8 throughout.
inline bool isUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        uint32_t code = 0;
        size_t len = utf8At(text, i, code);
        if (len == 0) {
            return false;
        }
        i += len;
    }
    return true;
}
