// JSON strings from script text, which is bytes and need not be UTF-8.
#pragma once

#include "text.hpp"

#include <cstddef>
#include <string>
#include <string_view>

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
        size_t len = decodeUtf8(bytes.substr(i));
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
