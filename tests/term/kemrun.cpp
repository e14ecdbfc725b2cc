#include "kemrun.hpp"

#include <filesystem>

const std::string death_message =
    "It seems you've kicked the bucket in some manner or another - good luck next time!";
const std::string victory_message = "Congratulations, victory is yours!";

void writeScript(const KemRun &run, const std::string &map, const std::string &text) {
    std::filesystem::create_directories(gamePath(run));
    writeFile(gamePath(run) + "/" + map + ".kem", text);
}

std::string gamePath(const KemRun &run) {
    return run.dir.path + "/game";
}

::testing::AssertionResult startKem(KemRun &run, TermOptions options) {
    if (run.dir.path.empty()) {
        return ::testing::AssertionFailure() << "no temporary directory";
    }
    std::filesystem::create_directories(gamePath(run));
    options.program = KEM_BINARY;
    options.dir = run.dir.path;
    return startTerm(run.term, options);
}

::testing::AssertionResult passOpening(KemRun &run, const std::string &name) {
    Term &t = run.term;
    const int promptRow = t.rows - t.rows / 4;
    auto titleShown = [](const Term &s) {
        for (int r = 0; r < s.rows; ++r) {
            if (rowContains(s, r, "press any key to continue :)")) {
                return true;
            }
        }
        return false;
    };
    if (auto r = waitForScreen(t, titleShown, "the title screen"); !r) {
        return r;
    }
    if (auto r = sendKeys(t, " "); !r) {
        return r;
    }
    if (auto r = waitForText(t, promptRow, 1, "Enter your name:"); !r) {
        return r;
    }
    if (auto r = sendKeys(t, name + "\r"); !r) {
        return r;
    }
    if (auto r = waitForText(t, 1, 1, "Welcome, " + name + "!"); !r) {
        return r;
    }
    return sendKeys(t, " ");
}

::testing::AssertionResult runSteps(Term &t, const std::vector<Step> &steps) {
    int index = 0;
    for (const auto &step : steps) {
        if (auto r = sendKeys(t, step.keys); !r) {
            return r << "(step " << index << ")";
        }
        std::string what = "step " + std::to_string(index) + ":";
        for (const auto &e : step.shown) {
            what +=
                "\n  '" + e.text + "' at " + std::to_string(e.row) + "," + std::to_string(e.col);
        }
        for (const auto &e : step.absent) {
            what += "\n  no '" + e.text + "' in row " + std::to_string(e.row);
        }
        auto ready = [&step](const Term &s) {
            if (!screenHas(s, step.shown)) {
                return false;
            }
            for (const auto &e : step.absent) {
                if (rowContains(s, e.row, e.text)) {
                    return false;
                }
            }
            return true;
        };
        if (auto r = waitForScreen(t, ready, what); !r) {
            return r;
        }
        ++index;
    }
    return ::testing::AssertionSuccess();
}

std::vector<ScreenText> wrapText(const std::string &text, int row, int col, int width) {
    std::vector<ScreenText> lines;
    for (size_t at = 0; at < text.size(); at += static_cast<size_t>(width)) {
        lines.push_back({row++, col, text.substr(at, static_cast<size_t>(width))});
    }
    return lines;
}

std::string missingMapMessage(const std::string &path) {
    return "Could not load " + path + ", press a key to quit :S";
}

std::string nameTermCase(const std::string &term, const std::string &name) {
    std::string out = term + "_" + name;
    for (auto &ch : out) {
        if (ch == '-') {
            ch = '_';
        }
    }
    return out;
}
