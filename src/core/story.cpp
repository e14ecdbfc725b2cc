// The one writer of the story as plain text, and the story so far kept
// from its events. The writer never writes a blank line first, never two
// in a row, and a name heads what follows it without one.
#include "core/story.hpp"

#include "core/game.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

void writeOut(PlainWriter &writer, std::string_view text) {
    if (text.empty()) {
        return;
    }
    if (writer.file != nullptr) {
        fwrite(text.data(), 1, text.size(), writer.file);
    } else if (writer.text != nullptr) {
        writer.text->append(text);
    }
    writer.after_name = false;
    // Only none, one or more than one matter.
    size_t last = text.find_last_not_of('\n');
    size_t newlines = last == std::string_view::npos
                          ? static_cast<size_t>(writer.trailing_newlines) + text.size()
                          : text.size() - 1 - last;
    writer.trailing_newlines = newlines > 2 ? 2 : static_cast<int>(newlines);
}

void startLine(PlainWriter &writer) {
    if (writer.trailing_newlines == 0) {
        writeOut(writer, "\n");
    }
}

// A blank line between what one screen showed and the next; never two.
void separate(PlainWriter &writer) {
    startLine(writer);
    if (writer.trailing_newlines == 1) {
        writeOut(writer, "\n");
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

void writeText(PlainWriter &writer, std::string_view text) {
    if (text.empty()) {
        return;
    }
    startLine(writer);
    // A piece at a time: a description may be as long as its map.
    for (size_t from = 0; from < text.size();) {
        size_t end = findPieceEnd(text, from, 1 << 16);
        writeOut(writer, makePlain(text.substr(from, end - from)));
        from = end;
    }
    startLine(writer);
}

void writeName(PlainWriter &writer, std::string_view text) {
    startLine(writer);
    writeOut(writer, "== " + makePlain(trimPadding(text)) + " ==\n");
    writer.after_name = true;
}

void writeDesc(PlainWriter &writer, std::string_view text) {
    std::string_view lines = trimBlankLines(text);
    if (!text.empty() && isPadding(text.front())) {
        // Text on the line of .desc: the blanks after the directive are no
        // part of it.
        lines = trimPadding(lines);
    }
    // Each description is a paragraph of its own, as each replaces the last
    // one on kem's screen.
    if (!lines.empty() && !writer.after_name) {
        separate(writer);
    }
    writeText(writer, lines);
}

void writeMenu(PlainWriter &writer, const WordList &labels) {
    startLine(writer);
    for (int i = 0; i < labels.count; i++) {
        writeOut(writer, std::to_string(i + 1) + ") " +
                             makePlain(trimPadding(labels.items[i]->data)) + "\n");
    }
}

void writeEnd(PlainWriter &writer, const char *reason, std::string_view map) {
    startLine(writer);
    std::string line = std::string("-- end: ") + reason;
    if (!map.empty()) {
        line += ", map " + makePlain(map);
    }
    writeOut(writer, line + " --\n");
}

// The piece of the story an event makes.
StoryPiece &addPiece(const Event &event) {
    Story &story = game.story;
    StoryPiece &piece = story.pieces.emplace_back();
    piece.trailing_newlines = story.writer.trailing_newlines;
    piece.after_name = story.writer.after_name;
    story.writer.text = &piece.text;
    writePlainEvent(story.writer, event);
    story.writer.text = nullptr;
    return piece;
}

} // namespace

void writePlainEvent(PlainWriter &writer, const Event &event) {
    switch (event.kind) {
    case EventKind::name:
        writeName(writer, event.text);
        break;
    case EventKind::desc:
        writeDesc(writer, event.text);
        break;
    case EventKind::greeting:
    case EventKind::message:
        writeText(writer, event.text);
        break;
    case EventKind::menu:
        writeMenu(writer, *event.labels);
        break;
    case EventKind::choice:
        if (!event.prompting) {
            writeOut(writer, "> " + std::to_string(event.number) + "\n");
        }
        break;
    case EventKind::undo:
    case EventKind::restart:
        if (!event.prompting) {
            writeOut(writer, event.kind == EventKind::undo ? "> undo\n" : "> restart\n");
        }
        break;
    case EventKind::wait:
        if (event.prompting) {
            startLine(writer);
            writeOut(writer, "<continue>");
        } else {
            separate(writer);
        }
        break;
    case EventKind::ask:
        writeOut(writer, "> ");
        break;
    case EventKind::answered:
        writer.trailing_newlines = 1;
        break;
    case EventKind::end:
        writeEnd(writer, event.reason, event.text);
        break;
    }
}

void tellTranscript(const Event &event) {
    Story &story = game.story;
    if (story.transcript != nullptr) {
        story.transcript_writer.file = story.transcript;
        writePlainEvent(story.transcript_writer, event);
    }
}

void tellStory(const Event &event, bool live) {
    Story &story = game.story;
    if (story.kept) {
        addPiece(event);
    }
    if (live) {
        tellTranscript(event);
    }
}

void tellChoice(int chosen, size_t index, bool live) {
    const Event event{.kind = EventKind::choice, .number = chosen + 1};
    Story &story = game.story;
    if (story.kept) {
        addPiece(event).choice = static_cast<int>(index);
    }
    if (live) {
        tellTranscript(event);
    }
}

void cutStory(size_t size) {
    Story &story = game.story;
    if (size >= story.pieces.size()) {
        return;
    }
    story.writer.trailing_newlines = story.pieces[size].trailing_newlines;
    story.writer.after_name = story.pieces[size].after_name;
    story.pieces.resize(size);
    story.at_game = std::min(story.at_game, size);
    story.at_run = std::min(story.at_run, size);
}

std::string storyText() {
    std::string text;
    for (const StoryPiece &piece : game.story.pieces) {
        text += piece.text;
    }
    return text;
}

bool flushTranscript() {
    FILE *file = game.story.transcript;
    return file == nullptr || (fflush(file) == 0 && ferror(file) == 0);
}
