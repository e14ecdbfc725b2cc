// Feeds arbitrary bytes to the reader of save files. Whatever it accepts
// must write back to a text that reads as the same point, and what it
// refuses it must refuse with a reason; it must never crash or hang.
#include "core/resume.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool holds, const char *what) {
    if (!holds) {
        fprintf(stderr, "fuzz_save: %s\n", what);
        abort();
    }
}

bool samePoint(const ResumePoint &a, const ResumePoint &b) {
    return a.player_name == b.player_name && a.digest == b.digest && a.map == b.map &&
           a.variables == b.variables && a.has_name == b.has_name && a.name_line == b.name_line &&
           a.pane == b.pane && a.pane_text == b.pane_text && a.desc_count == b.desc_count &&
           a.key_count == b.key_count && a.choices == b.choices && a.history == b.history;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    ResumePoint point;
    std::string why = readResumePoint(text, point);
    if (!why.empty()) {
        return 0;
    }
    std::string written = writeResumePoint(point);
    ResumePoint again;
    require(readResumePoint(written, again).empty(), "a written save does not read");
    require(samePoint(point, again), "a save reads back different");
    require(writeResumePoint(again) == written, "a save writes back different");
    return 0;
}
