// Test support for every suite: a temporary folder of the test's own, and
// files written and read byte for byte.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A fresh folder under the tests' temporary directory, removed with
// everything in it when the object goes, even where a test took its
// permissions away. Each test makes its own, so tests that ctest runs in
// parallel processes never share one. path is empty (and the test has
// failed) when it could not be made.
struct TempDir {
    std::string path;

    TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    ~TempDir();

    // The path of name inside the folder.
    std::string at(const std::string &name) const;
};

// Writes the bytes of text (NULs included) to path, replacing the file and
// making the folders above it; a failure fails the test.
void writeFile(const std::string &path, std::string_view text);

// The bytes of the file at path; empty when it cannot be read.
std::string readFile(const std::string &path);

// The lines of text, without their newlines.
std::vector<std::string> splitLines(const std::string &text);
