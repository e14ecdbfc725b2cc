#include "core/string.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Allocation failures are not reported here; they leave the caller's old
// string in place (or give null when there was none) rather than crash.
static char *newEmptyString() {
    char *text = static_cast<char *>(malloc(1));
    if (text != nullptr) {
        text[0] = '\0';
    }
    return text;
}

char *copyString(char *dst, const char *src) {
    if (src == nullptr) {
        return dst != nullptr ? dst : newEmptyString();
    }
    size_t n = strlen(src);
    // Copied before dst is freed, in case src lies inside dst.
    char *copy = static_cast<char *>(malloc(n + 1));
    if (copy == nullptr) {
        return dst;
    }
    memcpy(copy, src, n + 1);
    free(dst);
    return copy;
}

char *catString(char *dst, const char *text) {
    if (dst == nullptr) {
        dst = newEmptyString();
    }
    if (dst == nullptr || text == nullptr) {
        return dst;
    }
    size_t head = strlen(dst);
    size_t tail = strlen(text);
    char *joined = static_cast<char *>(malloc(head + tail + 1));
    if (joined == nullptr) {
        return dst;
    }
    memcpy(joined, dst, head);
    memcpy(joined + head, text, tail + 1);
    free(dst);
    return joined;
}

// The result of formatting: text points either at the caller's small buffer
// or at a heap block that the caller frees (heap is then the same pointer).
struct Formatted {
    const char *text;
    size_t len;
    char *heap;
};

// Short texts, the usual case, are formatted into the caller's stack buffer;
// only a longer one costs a heap block and a second pass.
//
// vsnprintf gives a negative length only for an error (a text longer than
// INT_MAX, a bad conversion). Such a result is taken as the empty text: the
// caller still gets a valid string and nothing half-written is used.
static Formatted formatTwice(char (&small)[128], const char *format, va_list args) {
    va_list again;
    va_copy(again, args);
    int n = vsnprintf(small, sizeof small, format, args);
    Formatted result = {small, 0, nullptr};
    if (n < 0) {
        small[0] = '\0';
    } else if (static_cast<size_t>(n) < sizeof small) {
        result.len = static_cast<size_t>(n);
    } else {
        size_t size = static_cast<size_t>(n) + 1;
        char *heap = static_cast<char *>(malloc(size));
        if (heap == nullptr) {
            // Like an error: the empty text rather than a cut-off one.
            small[0] = '\0';
            va_end(again);
            return result;
        }
        int m = vsnprintf(heap, size, format, again);
        if (m < 0) {
            heap[0] = '\0';
            m = 0;
        }
        // The arguments are the same, so m is n; the limit keeps it honest.
        result.len = static_cast<size_t>(m) < size ? static_cast<size_t>(m) : size - 1;
        result.text = heap;
        result.heap = heap;
    }
    va_end(again);
    return result;
}

char *setStringF(char *dst, const char *format, ...) {
    char small[128];
    va_list args;
    va_start(args, format);
    // Callers never pass a null format; the empty text is the harmless reading.
    Formatted f = formatTwice(small, format != nullptr ? format : "", args);
    va_end(args);
    char *text = static_cast<char *>(realloc(dst, f.len + 1));
    if (text == nullptr) {
        // The old string is still whole; keeping it is better than losing it.
        free(f.heap);
        return dst;
    }
    memcpy(text, f.text, f.len);
    text[f.len] = '\0';
    free(f.heap);
    return text;
}

char *catStringF(char *dst, const char *format, ...) {
    if (format == nullptr) {
        return nullptr;
    }
    char small[128];
    va_list args;
    va_start(args, format);
    Formatted f = formatTwice(small, format, args);
    va_end(args);
    // catString also turns a null dst into a new string.
    char *result = catString(dst, f.text);
    free(f.heap);
    return result;
}
