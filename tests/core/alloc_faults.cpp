#include "alloc_faults.hpp"

#include <cstddef>

AllocFaults alloc_faults = {-1, -1, 0};

extern "C" void *__real_malloc(size_t size);
extern "C" void *__real_realloc(void *block, size_t size);
extern "C" void *__real_calloc(size_t count, size_t size);

// A countdown that reaches zero fails that one call and disarms itself.
static bool shouldFail(int *countdown) {
    if (*countdown < 0) {
        return false;
    }
    if (*countdown == 0) {
        *countdown = -1;
        return true;
    }
    --*countdown;
    return false;
}

extern "C" void *__wrap_malloc(size_t size) {
    alloc_faults.malloc_calls++;
    if (shouldFail(&alloc_faults.malloc_countdown)) {
        return nullptr;
    }
    return __real_malloc(size);
}

// An optimiser may turn malloc followed by zeroing into calloc, so calloc
// counts as a malloc.
extern "C" void *__wrap_calloc(size_t count, size_t size) {
    alloc_faults.malloc_calls++;
    if (shouldFail(&alloc_faults.malloc_countdown)) {
        return nullptr;
    }
    return __real_calloc(count, size);
}

extern "C" void *__wrap_realloc(void *block, size_t size) {
    if (shouldFail(&alloc_faults.realloc_countdown)) {
        return nullptr;
    }
    return __real_realloc(block, size);
}
