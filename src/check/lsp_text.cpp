// Positions in both directions walk the same characters (stepChar), so that
// a position read back from the units it was given names the same byte.
#include "check/lsp_text.hpp"

#include "core/text.hpp"

namespace {

// The bytes and units of the character at i: a well-formed UTF-8 one whole
// (two UTF-16 units above U+FFFF), any other byte alone.
void stepChar(std::string_view line, size_t i, Encoding encoding, size_t &bytes, int32_t &units) {
    char32_t code = 0;
    size_t len = decodeUtf8(line.substr(i), &code);
    bytes = len == 0 ? 1 : len;
    if (encoding == Encoding::utf8) {
        units = static_cast<int32_t>(bytes);
    } else {
        units = len != 0 && code > 0xffff ? 2 : 1;
    }
}

} // namespace

int32_t unitsBefore(std::string_view line, size_t at, Encoding encoding) {
    int32_t units = 0;
    size_t i = 0;
    while (i < at && i < line.size()) {
        size_t bytes = 0;
        int32_t step = 0;
        stepChar(line, i, encoding, bytes, step);
        if (i + bytes > at) {
            break; // a span may start or end inside a character it splits
        }
        units += step;
        i += bytes;
    }
    return units;
}

size_t byteAtUnits(std::string_view line, int64_t units, Encoding encoding) {
    size_t i = 0;
    int64_t counted = 0;
    while (i < line.size()) {
        size_t bytes = 0;
        int32_t step = 0;
        stepChar(line, i, encoding, bytes, step);
        if (counted + step > units) {
            break;
        }
        counted += step;
        i += bytes;
    }
    return i;
}

std::vector<size_t> findLineStarts(std::string_view text) {
    std::vector<size_t> starts{0};
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
            starts.push_back(i + 1);
        }
    }
    return starts;
}

std::string_view lineAt(std::string_view text, const std::vector<size_t> &starts, size_t line) {
    if (line >= starts.size()) {
        return {};
    }
    size_t from = starts[line];
    size_t to = line + 1 < starts.size() ? starts[line + 1] : text.size();
    std::string_view s = text.substr(from, to - from);
    if (s.ends_with('\n')) {
        s.remove_suffix(1);
    }
    if (s.ends_with('\r')) {
        s.remove_suffix(1);
    }
    return s;
}

size_t offsetOf(std::string_view text, const std::vector<size_t> &starts, int64_t line,
                int64_t units, Encoding encoding) {
    if (line < 0) {
        return 0;
    }
    if (static_cast<size_t>(line) >= starts.size()) {
        return text.size();
    }
    auto index = static_cast<size_t>(line);
    return starts[index] + byteAtUnits(lineAt(text, starts, index), units, encoding);
}

std::string pathToUri(const std::string &path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (char c : path) {
        auto byte = static_cast<unsigned char>(c);
        bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                     (byte >= '0' && byte <= '9') || c == '/' || c == '-' || c == '.' || c == '_' ||
                     c == '~';
        if (plain) {
            uri += c;
        } else {
            uri += '%';
            uri += hex[byte >> 4];
            uri += hex[byte & 0xf];
        }
    }
    return uri;
}

std::string uriToPath(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (uri.substr(0, scheme.size()) != scheme) {
        return {};
    }
    uri.remove_prefix(scheme.size());
    // file://localhost/path names the same file as file:///path.
    size_t slash = uri.find('/');
    if (slash == std::string_view::npos || (slash != 0 && uri.substr(0, slash) != "localhost")) {
        return {};
    }
    uri.remove_prefix(slash);
    std::string path;
    for (size_t i = 0; i < uri.size(); i++) {
        int high = i + 2 < uri.size() ? hexValue(uri[i + 1]) : -1;
        int low = i + 2 < uri.size() ? hexValue(uri[i + 2]) : -1;
        if (uri[i] == '%' && high >= 0 && low >= 0) {
            path += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            path += uri[i];
        }
    }
    // A NUL would cut the path short where the system reads it.
    return path.find('\0') == std::string::npos ? path : std::string();
}
