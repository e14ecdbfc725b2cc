// Lets a test make one chosen malloc or realloc call of the code under test
// fail, and count the malloc calls it makes.
#pragma once

struct AllocFaults {
    // The number of calls still to succeed before one fails; -1 for none.
    int malloc_countdown;
    int realloc_countdown;
    long malloc_calls;
};

extern AllocFaults alloc_faults;

// Disarms both countdowns when a test leaves its scope, even on failure.
struct AllocFaultsGuard {
    AllocFaultsGuard() = default;
    AllocFaultsGuard(const AllocFaultsGuard &) = delete;
    AllocFaultsGuard &operator=(const AllocFaultsGuard &) = delete;
    ~AllocFaultsGuard() {
        alloc_faults.malloc_countdown = -1;
        alloc_faults.realloc_countdown = -1;
    }
};
