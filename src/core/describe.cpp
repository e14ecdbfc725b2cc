// Descriptions of the runs under way: two places whose descriptions are
// equal, in the same text with the same variables, run alike. Only what
// decides a run's next step goes in; a watching tool compares and hashes them.
#include "core/frame.hpp"
#include "core/interp.hpp"

#include <cstdint>
#include <string>

namespace runner {
namespace {

// Numbers go in as their bytes, of one width: the description is only ever
// compared and hashed, and formatting digits showed in the explorer's profile.
void appendNumber(std::string &out, int64_t n) {
    out.append(reinterpret_cast<const char *>(&n), sizeof n);
}

void appendText(std::string &out, const Text &t) {
    appendNumber(out, static_cast<int64_t>(t.len));
    out.append(t.data != nullptr ? t.data : "", t.len);
}

void describeFrame(std::string &out, const Frame &f, bool offering) {
    for (int64_t n : {int64_t{f.end}, int64_t{f.pos}, int64_t{static_cast<int>(f.cond)},
                      int64_t{static_cast<int>(f.cmd)}, int64_t{static_cast<int>(f.layout)},
                      int64_t{f.listStart}, int64_t{f.loopMark}, int64_t{f.nesting},
                      static_cast<int64_t>(f.descLineStart)}) {
        appendNumber(out, n);
    }
    for (const Spelling *word : {&f.condWord, &f.cmdWord, &f.layoutWord}) {
        appendNumber(out, static_cast<int64_t>(word->packed));
        appendNumber(out, word->len);
    }
    for (const Text *text : {&f.condText, &f.cmdText, &f.layoutText}) {
        appendText(out, *text);
    }
    // A run waiting for a body to return forgets its menu when the body
    // ends; only the menu being offered decides what comes next.
    if (offering) {
        appendNumber(out, f.positions->count);
        for (int32_t i = 0; i < f.positions->count; i++) {
            appendNumber(out, f.positions->items[i].start);
            appendNumber(out, f.positions->items[i].end);
        }
    }
    out += ';';
}

void describeFrom(std::string &out, const Frame *frame, bool offering) {
    if (frame == nullptr) {
        return;
    }
    describeFrom(out, frame->outer, false);
    describeFrame(out, *frame, offering);
}

} // namespace
} // namespace runner

using namespace runner;

void describeRuns(std::string &out) {
    describeFrom(out, innermost_frame, true);
}

const PosList *menuBodies() {
    return innermost_frame != nullptr ? innermost_frame->positions : nullptr;
}
