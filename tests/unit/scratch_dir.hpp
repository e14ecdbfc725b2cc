// Test support: a private temporary directory per test, files written into
// it byte for byte, and a way to run a check without root's powers.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// A fresh directory made with mkdtemp, removed with everything in it when the
// object goes. Each test makes its own, so test cases that ctest runs in
// parallel processes never share one.
struct ScratchDir {
    std::string root;

    ScratchDir() {
        std::string pattern = testing::TempDir() + "kem_unit_XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            root = pattern;
        } else {
            ADD_FAILURE() << "mkdtemp: " << strerror(errno);
        }
    }
    ~ScratchDir() {
        if (root.empty()) {
            return;
        }
        std::error_code ignored;
        // Give back what a test may have taken away, so everything can go.
        std::filesystem::permissions(root, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
            }
        }
        std::filesystem::remove_all(root, ignored);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    std::string at(const std::string &name) const {
        return root + "/" + name;
    }
};

// Writes the bytes of text (NULs included) to path, replacing the file.
inline void writeBytes(const std::string &path, const std::string &text) {
    FILE *file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path << ": " << strerror(errno);
    if (!text.empty()) {
        ASSERT_EQ(fwrite(text.data(), 1, text.size(), file), text.size()) << path;
    }
    ASSERT_EQ(fclose(file), 0) << path;
}

// Runs check in a child process. When the tests run as root, the child first
// becomes the unprivileged user nobody, since root may read any file whatever
// its permissions. The result is what check returned; a child that could not
// drop its privileges or ended abnormally counts as false.
inline bool runUnprivileged(const std::function<bool()> &check) {
    fflush(stdout);
    fflush(stderr);
    pid_t child = fork();
    if (child < 0) {
        ADD_FAILURE() << "fork: " << strerror(errno);
        return false;
    }
    if (child == 0) {
        if (geteuid() == 0) {
            constexpr uid_t nobody = 65534;
            if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) {
                _exit(3);
            }
        }
        // _exit: no leak report or test teardown in the child.
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "waitpid: " << strerror(errno);
        return false;
    }
    EXPECT_TRUE(WIFEXITED(status)) << "child status " << status;
    EXPECT_NE(WEXITSTATUS(status), 3) << "the child could not become nobody";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
