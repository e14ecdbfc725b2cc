// JSON strings from script text, which is bytes and need not be UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The length of the well-formed UTF-8 character that starts bytes, or 0 when
// none does: overlong forms, surrogates and code points past U+10FFFF are no
// characters.
inline size_t measureUtf8(std::string_view bytes) {
    if (bytes.empty()) {
        return 0;
    }
    auto at = [&bytes](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char lead = at(0);
    if (lead < 0x80) {
        return 1;
    }
    size_t len = 0;
    unsigned char low = 0x80; // the range allowed for the second byte
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        len = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        len = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        len = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    if (bytes.size() < len || at(1) < low || at(1) > high) {
        return 0;
    }
    for (size_t i = 2; i < len; i++) {
        if (at(i) < 0x80 || at(i) > 0xbf) {
            return 0;
        }
    }
    return len;
}

// The bytes as a quoted JSON string. Well-formed UTF-8 passes unchanged; a
// byte that starts no character becomes the code point of its value, so
// Latin-1 text reads as it was meant. Controls and DEL are escaped, so the
// string never moves a terminal's cursor.
inline std::string quoteJson(std::string_view bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string quoted = "\"";
    size_t i = 0;
    while (i < bytes.size()) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        size_t len = measureUtf8(bytes.substr(i));
        if (len > 1) {
            quoted.append(bytes.substr(i, len));
            i += len;
            continue;
        }
        i += 1;
        switch (byte) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\b':
            quoted += "\\b";
            break;
        case '\f':
            quoted += "\\f";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\t':
            quoted += "\\t";
            break;
        default:
            if (byte < 0x20 || byte >= 0x7f) {
                quoted += "\\u00";
                quoted += hex[byte >> 4];
                quoted += hex[byte & 0xf];
            } else {
                quoted += static_cast<char>(byte);
            }
            break;
        }
    }
    quoted += '"';
    return quoted;
}
