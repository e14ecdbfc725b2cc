#include "core/json.hpp"

#include "core/text.hpp"

// bytes as the inside of a JSON string: UTF-8 characters as they are, every
// other byte that JSON or a terminal would take amiss escaped.
void appendJsonEscaped(std::string &quoted, std::string_view bytes) {
    static const char hex[] = "0123456789abcdef";
    size_t i = 0;
    while (i < bytes.size()) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        char32_t code = 0;
        size_t len = decodeUtf8(bytes.substr(i), &code);
        // A C1 control is escaped, keeping its value: a terminal that
        // shows the line would act on it.
        if (len > 1 && code > 0x9f) {
            quoted.append(bytes.substr(i, len));
            i += len;
            continue;
        }
        if (len > 1) {
            byte = static_cast<unsigned char>(code);
        }
        i += len > 1 ? len : 1;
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
}

std::string quoteJson(std::string_view bytes) {
    std::string quoted = "\"";
    appendJsonEscaped(quoted, bytes);
    quoted += '"';
    return quoted;
}
