// kem-play's plain output: a transcript a person reads like kem's screen,
// a name as a heading, each description a paragraph, a blank line wherever
// kem would wait.
#include "play/events.hpp"

#include "core/text.hpp"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

// Newlines at the end of the output; it starts as if after a blank line, so
// that it never opens with one.
int trailing_newlines = 2;
// The last line was a name, which heads what follows it.
bool after_name = false;

void writeOut(std::string_view text) {
    if (text.empty()) {
        return;
    }
    fwrite(text.data(), 1, text.size(), stdout);
    after_name = false;
    // Only none, one or more than one matter.
    size_t last = text.find_last_not_of('\n');
    size_t newlines = last == std::string_view::npos
                          ? static_cast<size_t>(trailing_newlines) + text.size()
                          : text.size() - 1 - last;
    trailing_newlines = newlines > 2 ? 2 : static_cast<int>(newlines);
}

void startLine() {
    if (trailing_newlines == 0) {
        writeOut("\n");
    }
}

// A blank line between what one screen showed and the next; never two.
void separate() {
    startLine();
    if (trailing_newlines == 1) {
        writeOut("\n");
    }
}

// The lines of text without the blank lines around them.
std::string_view trimBlankLines(std::string_view text) {
    size_t first = 0;
    while (first < text.size() && (isPadding(text[first]) || text[first] == '\n')) {
        first += 1;
    }
    if (first == text.size()) {
        return {};
    }
    size_t line_start = text.rfind('\n', first);
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    size_t last = text.size();
    while (isPadding(text[last - 1]) || text[last - 1] == '\n') {
        last -= 1;
    }
    size_t line_end = text.find('\n', last);
    line_end = line_end == std::string_view::npos ? text.size() : line_end;
    return text.substr(line_start, line_end - line_start);
}

void writeText(std::string_view text) {
    if (text.empty()) {
        return;
    }
    startLine();
    // A piece at a time: a description may be as long as its map.
    for (size_t from = 0; from < text.size();) {
        size_t end = findPieceEnd(text, from, 1 << 16);
        writeOut(makePlain(text.substr(from, end - from)));
        from = end;
    }
    startLine();
}

void writeName(std::string_view text) {
    startLine();
    writeOut("== " + makePlain(trimPadding(text)) + " ==\n");
    after_name = true;
}

void writeDesc(std::string_view text) {
    std::string_view lines = trimBlankLines(text);
    if (!text.empty() && isPadding(text.front())) {
        // Text on the line of .desc: the blanks after the directive are no
        // part of it.
        lines = trimPadding(lines);
    }
    // Each description is a paragraph of its own, as each replaces the last
    // one on kem's screen.
    if (!lines.empty() && !after_name) {
        separate();
    }
    writeText(lines);
}

void writeMenu(const WordList &labels) {
    startLine();
    for (int i = 0; i < labels.count; i++) {
        writeOut(std::to_string(i + 1) + ") " + makePlain(trimPadding(labels.items[i]->data)) +
                 "\n");
    }
}

void writeEnd(const char *reason, std::string_view map) {
    startLine();
    std::string line = std::string("-- end: ") + reason;
    if (!map.empty()) {
        line += ", map " + makePlain(map);
    }
    writeOut(line + " --\n");
}

} // namespace

void writePlainEvent(const Event &event) {
    switch (event.kind) {
    case EventKind::name:
        writeName(event.text);
        break;
    case EventKind::desc:
        writeDesc(event.text);
        break;
    case EventKind::greeting:
    case EventKind::message:
        writeText(event.text);
        break;
    case EventKind::menu:
        writeMenu(*event.labels);
        break;
    case EventKind::choice:
        if (!event.prompting) {
            writeOut("> " + std::to_string(event.number) + "\n");
        }
        break;
    case EventKind::undo:
    case EventKind::restart:
        if (!event.prompting) {
            writeOut(event.kind == EventKind::undo ? "> undo\n" : "> restart\n");
        }
        break;
    case EventKind::wait:
        if (event.prompting) {
            startLine();
            writeOut("<continue>");
        } else {
            separate();
        }
        break;
    case EventKind::ask:
        writeOut("> ");
        break;
    case EventKind::answered:
        trailing_newlines = 1;
        break;
    case EventKind::end:
        writeEnd(event.reason, event.text);
        break;
    }
}
