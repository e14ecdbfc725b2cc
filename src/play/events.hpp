// The two writers that put kem-play's events on standard output: plain
// text for a person (the core's story writer), one JSON object a line for
// a program. The front-end (play/display.cpp) knows nothing of either form.
#pragma once

#include "core/story.hpp"

// Neither flushes: the front-end flushes before it waits.
void writePlainEvent(const Event &event);
void writeJsonEvent(const Event &event);
