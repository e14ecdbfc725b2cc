#include "play/json.hpp"

#include "play/events.hpp"
#include "text.hpp"

#include <cstdio>
#include <string>

namespace {

// bytes as the inside of a JSON string: UTF-8 characters as they are, every
// other byte that JSON or a terminal would take amiss escaped.
void appendEscaped(std::string &quoted, std::string_view bytes) {
    static const char hex[] = "0123456789abcdef";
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
}

} // namespace

std::string quoteJson(std::string_view bytes) {
    std::string quoted = "\"";
    appendEscaped(quoted, bytes);
    quoted += '"';
    return quoted;
}

namespace {

void writeLine(const std::string &json) {
    fwrite(json.data(), 1, json.size(), stdout);
    fputc('\n', stdout);
}

// Escaped and written a piece at a time: a description may be as long as its
// map, and a whole escaped copy of it would add that much to the peak.
void writeText(const char *event, std::string_view text) {
    fputs(R"({"event":")", stdout);
    fputs(event, stdout);
    fputs(R"(","text":")", stdout);
    std::string piece;
    for (size_t from = 0; from < text.size();) {
        size_t end = findPieceEnd(text, from, 1 << 16);
        piece.clear();
        appendEscaped(piece, text.substr(from, end - from));
        fwrite(piece.data(), 1, piece.size(), stdout);
        from = end;
    }
    fputs("\"}\n", stdout);
}

} // namespace

void writeJsonEvent(const Event &event) {
    switch (event.kind) {
    case EventKind::name:
        writeText("name", event.text);
        break;
    case EventKind::desc:
        writeText("desc", event.text);
        break;
    case EventKind::greeting:
        writeText("greeting", event.text);
        break;
    case EventKind::message:
        writeText("message", event.text);
        break;
    case EventKind::menu: {
        std::string line = R"({"event":"menu","labels":[)";
        for (int i = 0; i < event.labels->count; i++) {
            line += (i > 0 ? "," : "") + quoteJson(event.labels->items[i]->data);
        }
        writeLine(line + "]}");
        break;
    }
    case EventKind::choice:
        writeLine(R"({"event":"choice","number":)" + std::to_string(event.number) + "}");
        break;
    case EventKind::wait:
        writeLine(R"({"event":"continue"})");
        break;
    case EventKind::ask:
    case EventKind::answered:
        break; // a program reads no prompts
    case EventKind::end:
        writeLine(std::string(R"({"event":"end","reason":")") + event.reason + R"(","map":)" +
                  quoteJson(event.text) + "}");
        break;
    }
}
