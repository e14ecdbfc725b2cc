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
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Everything a run shows or leaves behind, as one comparable text.
// With memo, the stretches take bodies by the ends it remembers (and
// learns), as the explorer has them.
std::string outcome(const std::string &script, int32_t start, int32_t end,
                    const std::vector<uint8_t> &answers, int stretches, BodyEnds *memo = nullptr) {
    resetGame();
    // Lent as the explorer lends them; kem runs with no watch at all.
    RunWatch watch;
    watch.plain_steps = stretches == 0;
    watch.body_ends = memo;
    run_watch = watch.plain_steps || memo != nullptr ? &watch : nullptr;
    size_t asked = 0;
    // The machines' states at each menu, as the explorer tells its states
    // apart: a stretch must leave them as the plain step does.
    std::string states;
    // Answers cycle; some are out of range, which the runner takes as none.
    recorder.on_menu = [&]() {
        describeRuns(states);
        // Which bodies hold a .break, which no description says.
        for (const PosList *bodies = menuBodies(); int32_t i : {0, 1, 2, 3}) {
            states += i < bodies->count && bodies->items[i].hasBreak != 0 ? 'b' : '-';
        }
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
    run_watch = nullptr;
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

struct FreeBodyEnds {
    void operator()(BodyEnds *memo) const {
        freeBodyEnds(memo);
    }
};
using MemoPtr = std::unique_ptr<BodyEnds, FreeBodyEnds>;

// Also with the ends of bodies remembered: from nothing, and from what a
// run over the whole text left (the bounds of this run may cut its bodies).
void expectSameBothWays(const std::string &script, int32_t start, int32_t end,
                        const std::vector<uint8_t> &answers) {
    std::string plain = outcome(script, start, end, answers, 0);
    std::string stretched = outcome(script, start, end, answers, 1);
    ASSERT_EQ(stretched, plain) << "script: " << testing::PrintToString(script) << " from " << start
                                << " to " << end;
    MemoPtr memo(newBodyEnds());
    std::string measured = outcome(script, start, end, answers, 1, memo.get());
    ASSERT_EQ(measured, plain) << "bodies measured, script: " << testing::PrintToString(script)
                               << " from " << start << " to " << end;
    auto whole = static_cast<int32_t>(script.size() + 1);
    if (start != 0 || end != whole) {
        outcome(script, 0, whole, answers, 1, memo.get());
    }
    std::string remembered = outcome(script, start, end, answers, 1, memo.get());
    ASSERT_EQ(remembered, plain) << "bodies remembered, script: " << testing::PrintToString(script)
                                 << " from " << start << " to " << end;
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

// Bodies measured once and remembered, against the plain step, where a
// remembered end could mislead: a run whose bounds cut a body remembered
// whole, a body found open under a short bound and run under a longer one,
// a NUL in a body, .tpo and .opt lines that only nearly spell them, a
// .break deep inside, and menus nested past what one measure holds open.
TEST(Stretches, RememberedBodyEndsHoldUnderEveryBound) {
    std::string deep = ".list\n";
    for (int i = 0; i < 40; i++) {
        deep += ".opt Deeper\n.list\n";
    }
    deep += ".opt Bottom\n.win\n.tpo\n";
    for (int i = 0; i < 40; i++) {
        deep += ".lend\n.tpo\n";
    }
    deep += ".lend\n";
    const std::string scripts[] = {
        ".list\n.opt A\n.list\n.opt B\n.set b\n.tpo\n.opt C\n.tpo\n.lend\n.tpo\n"
        ".opt D\n.tpo\n.lend\n",
        ".list\n.loop\n.opt A\n  .opt\tnested\n.break\n\t. tpo\n.tpox\n.tpo\n.tpo .lend\n"
        ".opt B\n.exit\n.tpo\n.lend\n",
        ".list\n.opt A\n.list\n.opt B\n.op t\n.tp o\n.tpo\n.opt C\n.tpo\n.lend\n.tpo\n.lend\n"
        ".die\n",
        std::string(".list\n.opt A\n.list\n.opt B\n\0.tpo\n.lend\n.tpo\n.lend\n", 38),
        ".list\n.opt A\n.list\n.opt B\n.list\n.opt C\n.break\n.tpo\n.lend\n.tpo\n.lend\n"
        ".tpo\n.opt E\n.tpo\n.lend\n.go next\n",
        ".list\n.opt Last line without its newline\n.opt",
        deep,
    };
    const std::vector<uint8_t> answers[] = {{0}, {1}, {0, 1, 0}, {2, 0, 1}};
    for (const std::string &script : scripts) {
        auto whole = static_cast<int32_t>(script.size() + 1);
        for (const std::vector<uint8_t> &given : answers) {
            for (int32_t end = 0; end <= whole; end++) {
                std::string plain = outcome(script, 0, end, given, 0);
                // Learned under this bound, then run whole, and the other way.
                MemoPtr memo(newBodyEnds());
                outcome(script, 0, end, given, 1, memo.get());
                ASSERT_EQ(outcome(script, 0, whole, given, 1, memo.get()),
                          outcome(script, 0, whole, given, 0))
                    << testing::PrintToString(script) << " learned to " << end;
                ASSERT_EQ(outcome(script, 0, end, given, 1, memo.get()), plain)
                    << testing::PrintToString(script) << " to " << end;
            }
        }
    }
}

} // namespace
