// The encoders that put a game into its web page, on arbitrary bytes as a
// map's name and text. Properties: base64 decodes to the bytes; a name the
// page reads is UTF-8 and gives back the bytes it stands for, so no two
// names become one; HTML text holds no character that opens markup or ends
// an attribute; the game's JSON holds only its own punctuation and base64.
#include "check/export.hpp"
#include "core/text.hpp"
#include "fuzz_support.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char *target = "fuzz_export";

std::string decodeBase64(std::string_view text) {
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    require(text.size() % 4 == 0, target, "base64 of a length not a multiple of 4");
    std::string out;
    uint32_t bits = 0;
    int held = 0;
    for (char c : text) {
        if (c == '=') {
            break;
        }
        size_t value = digits.find(c);
        require(value != std::string::npos, target, "not a base64 digit");
        bits = bits << 6 | static_cast<uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out += static_cast<char>(bits >> held & 0xff);
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    require(c >= 'A' && c <= 'F', target, "not a capital hex digit");
    return c - 'A' + 10;
}

std::string unescapeFileName(std::string_view name) {
    std::string out;
    for (size_t i = 0; i < name.size(); i++) {
        if (name[i] != '%') {
            out += name[i];
            continue;
        }
        require(i + 2 < name.size(), target, "a % without two hex digits");
        out += static_cast<char>(hexValue(name[i + 1]) << 4 | hexValue(name[i + 2]));
        i += 2;
    }
    return out;
}

void checkHtml(std::string_view bytes) {
    std::string html = escapeHtml(bytes);
    require(html.find_first_of("<>\"") == std::string::npos, target, "markup left in HTML text");
    for (size_t at = html.find('&'); at != std::string::npos; at = html.find('&', at + 1)) {
        std::string_view rest = std::string_view(html).substr(at);
        require(rest.starts_with("&amp;") || rest.starts_with("&lt;") || rest.starts_with("&gt;") ||
                    rest.starts_with("&quot;"),
                target, "a bare & in HTML text");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 16) {
        return 0;
    }
    std::string_view bytes(reinterpret_cast<const char *>(data), size);
    require(decodeBase64(encodeBase64(bytes)) == bytes, target, "base64 does not decode back");

    // The first line is a map's name, the rest its text.
    size_t newline = bytes.find('\n');
    std::string name(bytes.substr(0, newline));
    std::string text(newline == std::string_view::npos ? "" : bytes.substr(newline + 1));
    std::string page_name = escapeFileName(name);
    require(isUtf8(page_name), target, "a name the page reads that is not UTF-8");
    require(unescapeFileName(page_name) == name, target, "a name that does not come back");
    checkHtml(bytes);

    constexpr std::string_view head = R"({"font":"serif","files":[[")";
    std::string json = describeGame({MapFile{name, text}, MapFile{text, name}}, "serif");
    require(json.starts_with(head) && json.ends_with("\"]]}"), target,
            "game JSON of another shape");
    for (char c : std::string_view(json).substr(head.size())) {
        bool base64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '+' || c == '/' || c == '=';
        require(base64 || c == '}' || c == '[' || c == ']' || c == '"' || c == ',', target,
                "game JSON holds a character of its own");
    }
    return 0;
}
