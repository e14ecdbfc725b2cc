// The runner's stretches against its plain step: every script must give the
// same calls, result, variables and map to go to whether parse_r takes plain
// text a stretch at a time or one character at a time.
#include "core/interp.hpp"
#include "recording_display.hpp"

#include "core/VarTable.hpp"
#include "core/init.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// Everything a run shows or leaves behind, as one comparable text.
std::string outcome(const std::string &script, int32_t start, int32_t end,
                    const std::vector<uint8_t> &answers, int stretches) {
    resetGame();
    runner_stretches = stretches;
    size_t asked = 0;
    // The machines' states at each menu, as the explorer tells its states
    // apart: a stretch must leave them as the plain step does.
    std::string states;
    // Answers cycle; some are out of range, which the runner takes as none.
    recorder.on_menu = [&]() {
        describeRuns(states);
        states += '\n';
        if (asked < 64 && !answers.empty()) {
            uint8_t byte = answers[asked % answers.size()];
            recorder.choices.push_back(byte >= 250 ? byte - 252 : byte % 4);
        }
        asked += 1;
    };
    std::string result;
    try {
        result = std::to_string(parse_r(script.c_str(), start, end));
    } catch (const OutOfChoices &) {
        result = "out of choices";
    }
    runner_stretches = 1;
    std::string seen;
    for (const std::string &call : recorder.calls) {
        seen += call + '\x1f';
    }
    char *vars = snapshotVars(game.variables);
    seen += "states " + states + "result " + result + "\nvars " + vars + "\ngo " +
            (game.go_map != nullptr ? game.go_map : "-");
    free(vars);
    return seen;
}

void expectSameBothWays(const std::string &script, int32_t start, int32_t end,
                        const std::vector<uint8_t> &answers) {
    std::string stretched = outcome(script, start, end, answers, 1);
    std::string plain = outcome(script, start, end, answers, 0);
    ASSERT_EQ(stretched, plain) << "script: " << testing::PrintToString(script) << " from " << start
                                << " to " << end;
}

TEST(Stretches, FuzzCorpusRunsAlikeBothWays) {
    size_t files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(KEM_FUZZ_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), {}};
        // As the fuzz target reads it: the bytes after the first NUL answer.
        size_t nul = bytes.find('\0');
        std::vector<uint8_t> answers;
        if (nul != std::string::npos) {
            answers.assign(bytes.begin() + static_cast<std::ptrdiff_t>(nul), bytes.end());
        }
        SCOPED_TRACE(entry.path().filename().string());
        expectSameBothWays(bytes, 0, static_cast<int32_t>(bytes.size() + 1), answers);
        files += 1;
    }
    EXPECT_GT(files, 0u) << "no corpus in " << KEM_FUZZ_CORPUS;
}

// Pieces of lines: every directive, blanks and tabs in odd places, words
// long enough to fill the machines' spellings, and text that almost spells
// a directive.
const char *const pieces[] = {
    ".name",    ".desc",
    ".dend",    ".list",
    ".opt",     ".tpo",
    ".loop",    ".lend",
    ".set",     ".go",
    ".break",   ".exit",
    ".die",     ".win",
    ".if",      ".elif",
    ".else",    ".fi",
    "a",        "b",
    "=",        "&",
    "1",        "0",
    " ",        "  ",
    "\t",       "\n",
    "\n",       "\n",
    "\r",       "mist and reeds",
    ".",        "d",
    "esc",      ".dendx",
    "\xc3\xa9", "a-long-word-past-every-name",
    ". dend",   ".de nd",
    "\t.fi",
};

TEST(Stretches, GeneratedScriptsRunAlikeBothWays) {
    std::mt19937 random(2026);
    for (int n = 0; n < 20000; n++) {
        std::string script;
        size_t count = random() % 80;
        for (size_t i = 0; i < count; i++) {
            script += pieces[random() % std::size(pieces)];
            if (random() % 3 == 0) {
                script += '\n';
            }
        }
        std::vector<uint8_t> answers(8);
        for (uint8_t &a : answers) {
            a = static_cast<uint8_t>(random());
        }
        auto end = static_cast<int32_t>(script.size() + 1);
        int32_t start = 0;
        // Some runs cover only part of the text, as option bodies do.
        if (random() % 5 == 0) {
            end = static_cast<int32_t>(random() % static_cast<uint32_t>(end));
            start = static_cast<int32_t>(random() % static_cast<uint32_t>(end + 1));
        }
        expectSameBothWays(script, start, end, answers);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// Menus nested in option bodies, as option-heavy games are written:
// indented, with labels, descriptions, assignments, conditions, and lines
// that almost spell the directives a body passed over counts.
const char *const indents[] = {"", "", "    ", "        ", "\t", " \t "};

const char *const body_lines[] = {
    ".set lamp 1",
    ".set v2",
    ".set  v3 4",
    ".go cellar",
    ".name Hall",
    ".name Hall .if lamp",
    ".name\tBy the .elif v2 mere",
    ".set lamp .if v2",
    ".if lamp .set v2 3",
    ".go .elif v2",
    ".desc\nThe mist rolls over the reeds.\n\tA tab .if lamp and .elif v2 in it.\n  .dend",
    ".desc It stays dark.\n.dend",
    ".desc .if lamp\nlit .elif\tv2\n. dend\n.dend",
    ".tpox",
    ".tp o",
    ". tpo",
    ".op t",
    ".opt",
    ".tpo",
    ".break",
    ".break now",
    ".brea k",
    ".exit",
    ".if lamp",
    ".elif v2",
    ".else",
    ".fi",
    ".loop",
    ".lend",
    "a-long-word-past-every-name .tpo",
    "a note on the way .opt",
    "",
    "\t",
};

const char *const labels[] = {
    " Take the lamp", "", "\tx", " .tpo in a label", " .if lamp inside", "  two  blanks", ".opt",
};

std::string makeMenu(std::mt19937 &random, int depth);

std::string makeBody(std::mt19937 &random, int depth) {
    std::string body;
    size_t lines = random() % 8;
    for (size_t i = 0; i < lines; i++) {
        body += indents[random() % std::size(indents)];
        if (depth < 3 && random() % 6 == 0) {
            body += makeMenu(random, depth + 1);
        } else {
            body += body_lines[random() % std::size(body_lines)];
            body += '\n';
        }
    }
    return body;
}

std::string makeMenu(std::mt19937 &random, int depth) {
    std::string menu = ".list\n";
    if (random() % 3 == 0) {
        menu += ".loop\n";
    }
    size_t options = random() % 4;
    for (size_t i = 0; i < options; i++) {
        menu += indents[random() % std::size(indents)];
        menu += std::string(".opt") + labels[random() % std::size(labels)] + '\n';
        menu += makeBody(random, depth);
        menu += indents[random() % std::size(indents)];
        menu += random() % 8 == 0 ? ".tpo .lend\n" : ".tpo\n";
    }
    menu += ".lend\n";
    return menu;
}

TEST(Stretches, GeneratedMenusRunAlikeBothWays) {
    std::mt19937 random(11);
    for (int n = 0; n < 5000; n++) {
        std::string script = ".name Hall\n" + makeBody(random, 0) + makeMenu(random, 0);
        std::vector<uint8_t> answers(8);
        for (uint8_t &a : answers) {
            a = static_cast<uint8_t>(random());
        }
        auto end = static_cast<int32_t>(script.size() + 1);
        // Some scripts end mid-line or mid-menu, as a body's bounds or a
        // truncated file make them.
        if (random() % 4 == 0) {
            end = static_cast<int32_t>(random() % static_cast<uint32_t>(end));
        }
        expectSameBothWays(script, 0, end, answers);
        if (HasFatalFailure()) {
            return;
        }
    }
}

} // namespace
