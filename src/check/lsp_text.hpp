// Positions of the language server: a client counts columns in UTF-16 code
// units (or in UTF-8 bytes, when both sides agree on it); kem-check counts
// bytes. Text that is not UTF-8 still has positions: each byte outside a
// well-formed UTF-8 character counts as one unit, as a replacement
// character would.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class Encoding { utf16, utf8 };

// The units of the bytes of line before byte offset at (at most its size).
int32_t unitsBefore(std::string_view line, size_t at, Encoding encoding);

// The byte offset in line of a column in units; a column inside a character
// or past the end comes to the character's start or the line's end.
size_t byteAtUnits(std::string_view line, int64_t units, Encoding encoding);

// The start of each line of text as an editor counts lines (after each LF,
// CR LF, or CR alone), 0 first.
std::vector<size_t> findLineStarts(std::string_view text);

// The byte offset in text of a position; a line past the end is the end.
size_t offsetOf(std::string_view text, const std::vector<size_t> &starts, int64_t line,
                int64_t units, Encoding encoding);

// The line of text at index line, without its line end.
std::string_view lineAt(std::string_view text, const std::vector<size_t> &starts, size_t line);

// A file: URI of an absolute path, and back (empty when the URI names no
// local file).
std::string pathToUri(const std::string &path);
std::string uriToPath(std::string_view uri);
