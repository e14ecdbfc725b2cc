// kem-play's two writers on events made of arbitrary bytes: a name, a
// description, a message, a menu of the lines of the input, a choice and an
// end. Properties: plain text holds no character that acts on a terminal;
// every JSON line is one object of UTF-8 text holding none either.
#include "core/Word.hpp"
#include "fuzz_support.hpp"
#include "play/events.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

constexpr const char *target = "fuzz_play";

// Standard output goes to a file of its own while the writers write: the
// corpus replay names its inputs there.
std::string capture(void (*write)(const Event &), std::string_view bytes) {
    static FILE *sink = tmpfile();
    require(sink != nullptr, target, "no file to write to");
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    require(saved >= 0 && dup2(fileno(sink), STDOUT_FILENO) >= 0, target, "cannot capture");

    WordList *labels = newWordList(4);
    size_t start = 0;
    while (start <= bytes.size()) {
        size_t end = bytes.find('\n', start);
        std::string label(bytes.substr(start, end == std::string_view::npos ? end : end - start));
        Word *word = newWord(16);
        setWord(word, label.c_str());
        addWordList(labels, word);
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    write(Event{.kind = EventKind::name, .text = bytes});
    write(Event{.kind = EventKind::desc, .text = bytes});
    write(Event{.kind = EventKind::message, .text = bytes});
    write(Event{.kind = EventKind::menu, .labels = labels});
    write(Event{.kind = EventKind::choice, .number = 1});
    write(Event{.kind = EventKind::wait});
    write(Event{.kind = EventKind::end, .text = bytes, .reason = "win"});
    freeWordList(labels);

    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string out;
    rewind(sink);
    char chunk[4096];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, sink)) > 0) {
        out.append(chunk, n);
    }
    rewind(sink);
    require(ftruncate(fileno(sink), 0) == 0, target, "cannot empty the capture");
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 16) {
        return 0;
    }
    std::string_view bytes(reinterpret_cast<const char *>(data), size);
    std::string plain = capture(writePlainEvent, bytes);
    require(isTerminalSafe(plain, true), target, "plain text holds a terminal control");

    std::string json = capture(writeJsonEvent, bytes);
    require(isUtf8(json), target, "JSON that is not UTF-8");
    require(isTerminalSafe(json, false), target, "JSON holds a terminal control");
    size_t start = 0;
    while (start < json.size()) {
        size_t end = json.find('\n', start);
        require(end != std::string::npos, target, "JSON line without its newline");
        std::string_view line = std::string_view(json).substr(start, end - start);
        require(line.starts_with("{\"event\":\"") && line.ends_with("}"), target,
                "JSON line that is not one object");
        start = end + 1;
    }
    return 0;
}
