// What the fuzz targets of kem-check and kem-play share: a failed property
// aborts, so that libFuzzer and the corpus replay both stop on it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "terminal_text.hpp"

inline void require(bool holds, const char *target, const char *what) {
    if (!holds) {
        fprintf(stderr, "%s: %s\n", target, what);
        abort();
    }
}
