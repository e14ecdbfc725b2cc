// Heap strings: each operation takes the old pointer and returns the one
// the caller must keep in its place.
#pragma once

char *copyString(char *dst, const char *src);
char *catString(char *dst, const char *text);
char *catStringF(char *dst, const char *format, ...) __attribute__((format(printf, 2, 3)));
char *setStringF(char *dst, const char *format, ...) __attribute__((format(printf, 2, 3)));
