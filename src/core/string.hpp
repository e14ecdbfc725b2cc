// Heap strings: each operation takes the old pointer and returns the one
// the caller must keep in its place (the old one is then no longer valid,
// unless it is the one returned). A null dst stands for a new string.
// Without memory, the old string is returned unchanged (or null when there
// was none), never a half-made one.
#pragma once

// A copy of src in place of dst; a null src leaves dst as it is (an empty
// string when dst is null).
char *copyString(char *dst, const char *src);
// dst with text appended; a null text leaves dst as it is.
char *catString(char *dst, const char *text);
// dst with the formatted text appended. A null format gives null (and dst
// stays the caller's to free).
char *catStringF(char *dst, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The formatted text in place of dst. A format that fails to format gives
// the empty string.
char *setStringF(char *dst, const char *format, ...) __attribute__((format(printf, 2, 3)));
