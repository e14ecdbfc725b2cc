// Feeds arbitrary bytes to the reader of save files, and builds a point of
// them for the writer. Whatever the reader accepts must write back to a
// text that reads as the same point; what it refuses it must refuse with a
// reason; every point written, whatever bytes its strings hold, must read
// back field for field, whole and through a record; nothing may crash or
// hang.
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

// The input cut at each 0x1e byte into the fields of a point: its
// strings, numbers made of their bytes, choices from the last field.
ResumePoint pointOf(std::string_view bytes) {
    std::string parts[8];
    size_t part = 0;
    for (char c : bytes) {
        if (c == '\x1e' && part + 1 < std::size(parts)) {
            part++;
        } else {
            parts[part] += c;
        }
    }
    ResumePoint point;
    point.player_name = parts[0];
    point.digest = parts[1];
    point.map = parts[2];
    point.variables = {{parts[3], static_cast<int>(parts[3].size()) - 3}, {parts[4], INT32_MIN}};
    point.has_name = !parts[5].empty();
    point.name_line = parts[5];
    point.pane = static_cast<Pane>(parts[6].size() % 4);
    point.pane_text = parts[6];
    point.desc_count = -static_cast<int>(parts[6].size());
    point.key_count = parts[7].size() * 1000003UL;
    for (unsigned char c : parts[7]) {
        point.history.push_back(c);
    }
    point.choices.assign(point.history.end() - static_cast<long>(point.history.size() / 2),
                         point.history.end());
    point.highlight = static_cast<int>(parts[0].size());
    return point;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    ResumePoint point;
    std::string why;
    if (readResumePoint(text, point, why)) {
        std::string written = writeResumePoint(point);
        ResumePoint again;
        require(readResumePoint(written, again, why), "a written save does not read");
        require(again == point, "a save reads back different");
        require(writeResumePoint(again) == written, "a save writes back different");
    }

    const ResumePoint made = pointOf(text);
    const std::string whole = writeResumePoint(made);
    ResumePoint read;
    require(readResumePoint(whole, read, why), "a point's save does not read");
    require(read == made, "a point reads back different");
    // The same point reached by a record from another.
    ResumePoint other = pointOf(text.substr(size / 3));
    std::string record = writeSaveRecord(other, other.history.size(), made, made.history, 0, true);
    require(readResumePoint(writeResumePoint(other) + record, read, why), "a record does not read");
    require(read == made, "a record reads back different");
    return 0;
}
