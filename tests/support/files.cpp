/*
 * Makes and removes the tests' temporary folders, and reads and writes files in binary mode. A
 * folder that can't be made or a file that can't be written is recorded with ADD_FAILURE, which
 * lets the test run on, while errors in reading and clean-up are passed over. The constructor's
 * path is what at() builds on and what the destructor deletes, so tests must leave it unchanged.
 */
#include "files.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = testing::TempDir() + "kem-test-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
        path = pattern;
    } else {
        ADD_FAILURE() << "mkdtemp: " << strerror(errno);
    }
}

TempDir::~TempDir() {
    if (path.empty()) {
        return;
    }
    std::error_code ignored;
    // Give back what a test may have taken away, so everything can go.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(path, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // The increment enters this folder next, so its permissions must be back by then. Links
        // are passed over, as changing them would reach their targets outside.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(path, ignored);
}

std::string TempDir::at(const std::string &name) const {
    return path + "/" + name;
}

void writeFile(const std::string &path, std::string_view text) {
    std::error_code ignored;
    // An error here shows up when fopen fails.
    fs::create_directories(fs::path(path).parent_path(), ignored);
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        ADD_FAILURE() << path << ": " << strerror(errno);
        return;
    }
    if (!text.empty() && fwrite(text.data(), 1, text.size(), file) != text.size()) {
        ADD_FAILURE() << path << ": " << strerror(errno);
    }
    if (fclose(file) != 0) {
        ADD_FAILURE() << path << ": " << strerror(errno);
    }
}

std::string readFile(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> splitLines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // Keeps a last line without a newline: "a\nb" and "a\nb\n" both give a and b.
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
