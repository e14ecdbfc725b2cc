// kem-play --json: each event is one JSON object on a line of its own. Every
// text is escaped (core/json.hpp), so no byte of a script can end the line
// or the object early; a long text is escaped and written a piece at a time.
#include "core/json.hpp"

#include "core/text.hpp"
#include "play/events.hpp"

#include <cstdio>
#include <string>

namespace {

void writeLine(const std::string &json) {
    fwrite(json.data(), 1, json.size(), stdout);
    fputc('\n', stdout);
}

// Escaped and written a piece at a time: a description may be as long as its
// map, and a whole escaped copy of it would add that much to the peak.
void writeText(const char *event, std::string_view text) {
    // The event name goes out unescaped, so it must be a literal that needs no escaping.
    fputs(R"({"event":")", stdout);
    fputs(event, stdout);
    fputs(R"(","text":")", stdout);
    std::string piece;
    for (size_t from = 0; from < text.size();) {
        // The loop ends only because each end lies beyond from.
        size_t end = findPieceEnd(text, from, 1 << 16);
        piece.clear();
        appendJsonEscaped(piece, text.substr(from, end - from));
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
            // The comma precedes all labels but the first, so an empty menu gives [].
            line += (i > 0 ? "," : "") + quoteJson(event.labels->items[i]->data);
        }
        writeLine(line + "]}");
        break;
    }
    case EventKind::choice:
        writeLine(R"({"event":"choice","number":)" + std::to_string(event.number) + "}");
        break;
    case EventKind::undo:
        writeLine(R"({"event":"undo"})");
        break;
    case EventKind::restart:
        writeLine(R"({"event":"restart"})");
        break;
    case EventKind::wait:
        writeLine(R"({"event":"continue"})");
        break;
    case EventKind::ask:
    case EventKind::answered:
        break; // a program reads no prompts
    case EventKind::end:
        // The reason is joined in raw, so it must be non-null and need no escaping; quoteJson
        // brings the map's own quotes.
        writeLine(std::string(R"({"event":"end","reason":")") + event.reason + R"(","map":)" +
                  quoteJson(event.text) + "}");
        break;
    }
}
