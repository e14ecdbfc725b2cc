// kem-play's plain output is the story as the core writes it, straight to
// standard output, one writer for the whole run.
#include "play/events.hpp"

#include <cstdio>

namespace {

PlainWriter out{.file = stdout};

} // namespace

void writePlainEvent(const Event &event) {
    writePlainEvent(out, event);
}
