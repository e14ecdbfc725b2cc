// Script-level tests of the runner parse_r and of the loader readfile,
// through the recording display.
#include "core/interp.hpp"
#include "files.hpp"
#include "recording_display.hpp"
#include "unprivileged.hpp"

#include "core/VarTable.hpp"
#include "core/init.hpp"
#include "core/string.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace {

using Calls = std::vector<std::string>;

// Runs a script text as the game loop runs a loaded file: from 0 up to a
// size that counts the NUL after the text.
int runScript(const std::string &script) {
    return parse_r(script.c_str(), 0, static_cast<int32_t>(script.size() + 1));
}

struct Value {
    const char *name;
    int value;
};

// One script run: the variables set before, the menu answers, and what must
// come of it. go is the expected game.go_map, null when no .go may have run.
struct Case {
    const char *title = "";
    std::string script = {};
    std::vector<Value> preset = {};
    std::deque<int> choices = {};
    Calls calls = {};
    int result = RUN_END;
    std::vector<Value> vars = {};
    const char *go = nullptr;
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.title;
}

struct ScriptCase : testing::TestWithParam<Case> {};

TEST_P(ScriptCase, Runs) {
    const Case &c = GetParam();
    resetGame();
    for (const Value &v : c.preset) {
        setVar(game.variables, v.name, v.value);
    }
    recorder.choices = c.choices;
    int result = RUN_END;
    try {
        result = runScript(c.script);
    } catch (const OutOfChoices &) {
        FAIL() << "a menu more than the choices answer; calls so far: "
               << testing::PrintToString(recorder.calls);
    }
    EXPECT_EQ(recorder.calls, c.calls);
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(recorder.choices.empty()) << "menus left unanswered choices";
    for (const Value &v : c.vars) {
        EXPECT_EQ(getVar(game.variables, v.name), v.value) << "variable " << v.name;
    }
    if (c.go == nullptr) {
        EXPECT_EQ(game.go_map, nullptr) << "game.go_map " << game.go_map;
    } else {
        ASSERT_NE(game.go_map, nullptr);
        EXPECT_STREQ(game.go_map, c.go);
    }
}

std::string caseName(const testing::TestParamInfo<Case> &info) {
    return info.param.title;
}

// ---------------------------------------------------------------------------
// The example scripts of the author's guide and their variations.

const std::string rich =
    ".if gold=5\n.name Rich\n.elif gold\n.name Poor\n.else\n.name Broke\n.fi\n";
const std::string lamp = ".if lamp\n.else\n.name Darkness\n.fi\n";
const std::string ac = ".if a\n.name A\n.else\n.name B\n.fi\n.if c\n.name C\n.fi\n";
const std::string nonNesting = ".if a\n.if b\n.name X\n.fi\n.name Y\n.fi\n";
const std::string northWait =
    ".list\n.opt North\n.go north\n.tpo\n.opt Wait\n.name Waiting\n.tpo\n.lend\n.name After\n";
const std::string bread = ".list\n.loop\n.if coins\n.opt Buy bread\n.set coins 0\n.tpo\n.fi\n"
                          ".opt Leave\n.break\n.tpo\n.lend\n.go street\n";
const std::string chestNoNewline =
    ".list\n.opt Open the chest\n.list\n.opt Take the sword\n.set sword 1\n.tpo\n"
    ".opt Close it\n.tpo\n.lend\n.tpo\n.opt Leave\n.go hall\n.tpo\n.lend";
const std::string chest = chestNoNewline + "\n";

const Case formatExamples[] = {
    {.title = "rich_gold_5", .script = rich, .preset = {{"gold", 5}}, .calls = {"name:  Rich"}},
    {.title = "rich_gold_2", .script = rich, .preset = {{"gold", 2}}, .calls = {"name:  Poor"}},
    {.title = "rich_gold_unset", .script = rich, .calls = {"name:  Broke"}},
    {.title = "lamp_0", .script = lamp, .calls = {"name:  Darkness"}},
    {.title = "lamp_1", .script = lamp, .preset = {{"lamp", 1}}, .calls = {}},
    {.title = "ac_a1_c0", .script = ac, .preset = {{"a", 1}}, .calls = {"name:  A"}},
    {.title = "ac_a0_c1", .script = ac, .preset = {{"c", 1}}, .calls = {"name:  B", "name:  C"}},
    {.title = "no_nesting_a0", .script = nonNesting, .preset = {{"b", 1}}, .calls = {"name:  Y"}},
    {.title = "no_nesting_a1_b1",
     .script = nonNesting,
     .preset = {{"a", 1}, {"b", 1}},
     .calls = {"name:  X", "name:  Y"}},
    {.title = "no_nesting_a1_b0",
     .script = nonNesting,
     .preset = {{"a", 1}},
     .calls = {"name:  Y"}},
    {.title = "north",
     .script = northWait,
     .choices = {0},
     .calls = {"menu:  North| Wait"},
     .result = RUN_GO,
     .go = "north"},
    {.title = "bread_coins_0",
     .script = bread,
     .choices = {0},
     .calls = {"menu:  Leave"},
     .result = RUN_GO,
     .vars = {{"coins", 0}},
     .go = "street"},
    {.title = "bread_coins_1_buy_then_leave",
     .script = bread,
     .preset = {{"coins", 1}},
     .choices = {0, 0},
     .calls = {"menu:  Buy bread| Leave", "menu:  Leave"},
     .result = RUN_GO,
     .vars = {{"coins", 0}},
     .go = "street"},
    {.title = "bread_coins_1_leave",
     .script = bread,
     .preset = {{"coins", 1}},
     .choices = {1},
     .calls = {"menu:  Buy bread| Leave"},
     .result = RUN_GO,
     .vars = {{"coins", 1}},
     .go = "street"},
    {.title = "chest_take_sword",
     .script = chest,
     .choices = {0, 0},
     .calls = {"menu:  Open the chest| Leave", "menu:  Take the sword| Close it"},
     .vars = {{"sword", 1}}},
    {.title = "chest_close",
     .script = chest,
     .choices = {0, 1},
     .calls = {"menu:  Open the chest| Leave", "menu:  Take the sword| Close it"},
     .vars = {{"sword", 0}}},
};
INSTANTIATE_TEST_SUITE_P(FormatExamples, ScriptCase, testing::ValuesIn(formatExamples), caseName);

// ---------------------------------------------------------------------------
// The command machine: .go, .break, .exit, .die, .win, .set

const Case commands[] = {
    {.title = "break",
     .script = ".name A\n.break\n.name B\n",
     .calls = {"name:  A"},
     .result = RUN_BREAK},
    {.title = "break_blanks_between_letters", .script = " . b r\te a k \t\n", .result = RUN_BREAK},
    {.title = "exit",
     .script = ".name A\n.exit\n.name B\n",
     .calls = {"name:  A"},
     .result = RUN_EXIT},
    {.title = "die", .script = ".die\n.win\n", .result = RUN_DIE},
    {.title = "win", .script = ".win\n", .result = RUN_WIN},
    {.title = "win_crlf", .script = ".win\r\n"},
    {.title = "set", .script = ".set gold 5\n", .vars = {{"gold", 5}}},
    {.title = "set_flag", .script = ".set door\n", .vars = {{"door", 1}}},
    {.title = "set_blanks_between_letters", .script = ". s e\tt gold 5\n", .vars = {{"gold", 5}}},
    // The text after the blank that ended .set is handed on whole: here a
    // leading blank, so the name is the empty one.
    {.title = "set_two_blanks", .script = ".set  7\n", .vars = {{"", 7}}},
    {.title = "set_tab_is_part_of_name",
     .script = ".set gold\t5\n",
     .vars = {{"gold", 0}, {"gold\t5", 1}}},
    {.title = "set_word_before", .script = "x .set gold 5\n", .vars = {{"gold", 0}}},
    {.title = "set_crlf",
     .script = ".set gold 5\r\n.set door\r\n",
     .vars = {{"gold", 5}, {"door", 0}, {"door\r", 1}}},
    {.title = "set_in_description",
     .script = ".desc\n.set gold 5\n.dend\n",
     .calls = {"desc: \n.set gold 5\n"},
     .vars = {{"gold", 0}}},
    {.title = "set_in_header",
     .script = ".list\n.set gold 5\n.opt A\n.tpo\n.lend\n",
     .choices = {0},
     .calls = {"menu:  A"},
     .vars = {{"gold", 0}}},
    {.title = "set_in_body",
     .script = ".list\n.opt A\n.set gold 5\n.tpo\n.lend\n",
     .choices = {0},
     .calls = {"menu:  A"},
     .vars = {{"gold", 5}}},
    {.title = "set_in_skipped_branch",
     .script = ".if a\n.set gold 5\n.fi\n",
     .vars = {{"gold", 0}}},
};
INSTANTIATE_TEST_SUITE_P(Commands, ScriptCase, testing::ValuesIn(commands), caseName);

// ---------------------------------------------------------------------------
// Names and descriptions

const Case namesAndDescriptions[] = {
    {.title = "name_keeps_tabs", .script = ".name\tHall\t\n", .calls = {"name: \tHall\t"}},
    {.title = "name_glued", .script = ".nameHall\n", .calls = {"name: Hall"}},
    {.title = "name_blanks_between_letters",
     .script = " . n a\tm e Hall\n",
     .calls = {"name:  Hall"}},
    {.title = "name_percent", .script = ".name 100%d %s\n", .calls = {"name:  100%d %s"}},
    {.title = "name_crlf", .script = ".name Hall\r\n", .calls = {"name:  Hall\r"}},
    {.title = "desc_empty", .script = ".desc\n.dend\n", .calls = {"desc: \n"}},
    {.title = "desc_dend_blanks_between_letters",
     .script = ".desc\nx\n . d e\tn d \n",
     .calls = {"desc: \nx\n"}},
    {.title = "desc_crlf", .script = ".desc\r\nx\r\n.dend\r\n.name After\n"},
    {.title = "desc_if_true",
     .script = ".desc\n.if a\nyes\n.fi\n.dend\n",
     .preset = {{"a", 1}},
     .calls = {"desc: \n.if a\nyes\n.fi\n"}},
    // The skip eats the branch and the .fi line; the newline that ended it
    // adds one empty line.
    {.title = "desc_if_false",
     .script = ".desc\n.if a\nyes\n.fi\n.dend\n",
     .calls = {"desc: \n.if a\n\n"}},
    {.title = "crlf_script",
     .script = ".name Hall\r\n.desc\r\nText\r\n.dend\r\n.exit\r\n",
     .calls = {"name:  Hall\r"}},
};
INSTANTIATE_TEST_SUITE_P(NamesAndDescriptions, ScriptCase, testing::ValuesIn(namesAndDescriptions),
                         caseName);

// ---------------------------------------------------------------------------
// Conditional blocks

const std::string elifChain =
    ".if a\n.name A\n.elif b\n.name B\n.elif c\n.name C\n.else\n.name D\n.fi\n.name End\n";
const std::string fiBlankInBranch = ".if a\n.name A\n.fi \n.name B\n.fi\n.name C\n";

const Case conditions[] = {
    {.title = "elif_chain_c",
     .script = elifChain,
     .preset = {{"c", 1}},
     .calls = {"name:  C", "name:  End"}},
    {.title = "elif_chain_b_c",
     .script = elifChain,
     .preset = {{"b", 1}, {"c", 1}},
     .calls = {"name:  B", "name:  End"}},
    {.title = "condition_with_blanks",
     .script = ".if gold = 5\n.name Rich\n.fi\n",
     .preset = {{"gold", 5}},
     .calls = {"name:  Rich"}},
    {.title = "else_with_trailing_blank",
     .script = ".if a\n.name A\n.else \n.name B\n.fi\n",
     .preset = {{"a", 1}},
     .calls = {"name:  A", "name:  B"}},
    {.title = "fi_with_blank_branch_runs",
     .script = fiBlankInBranch,
     .preset = {{"a", 1}},
     .calls = {"name:  A", "name:  B", "name:  C"}},
    {.title = "fi_with_blank_in_skip_to_fi",
     .script = ".if a\n.name A\n.else\n.name B\n.fi \n.name C\n",
     .preset = {{"a", 1}},
     .calls = {"name:  A", "name:  C"}},
    {.title = "fi_with_blanks_between_letters_in_skip_to_fi",
     .script = ".if a\n.else\n.name B\n . f\ti \n.name C\n",
     .preset = {{"a", 1}},
     .calls = {"name:  C"}},
    {.title = "elif_after_a_word_ends_branch_skip",
     .script = ".if x\n.name A\nfoo .elif y\n.name B\n.fi\n",
     .preset = {{"y", 1}},
     .calls = {"name:  B"}},
    {.title = "else_as_last_word_in_skip_to_fi_does_not",
     .script = ".if x\n.name A\n.else\n.name B\nfoo .fi\n.name C\n.fi\n.name D\n",
     .preset = {{"x", 1}},
     .calls = {"name:  A", "name:  D"}},
    {.title = "if_crlf", .script = ".if a\r\n.name A\r\n.fi\r\n.name B\n", .preset = {{"a", 1}}},
    {.title = "if_crlf_condition_names_cr",
     .script = ".if a\r\n.name A\n.fi\n",
     .preset = {{"a\r", 1}},
     .calls = {"name:  A"}},
};
INSTANTIATE_TEST_SUITE_P(Conditions, ScriptCase, testing::ValuesIn(conditions), caseName);

// ---------------------------------------------------------------------------
// Option lists

const std::string tpoLend =
    ".list\n.opt A\n.name InA\n.tpo .lend\n.opt B\n.tpo\n.lend\n.name After\n";
const std::string threeDeep =
    ".list\n.opt Outer\n.list\n.opt Mid\n.list\n.opt Inner\n.name Deep\n"
    ".tpo\n.lend\n.tpo\n.lend\n.tpo\n.opt Second\n.name Two\n.tpo\n.lend\n"
    ".name After\n";
const std::string headerBlock =
    ".list\n.if key\n.opt Unlock\n.if door\n.name Open\n.fi\n.name Rest\n"
    ".tpo\n.fi\n.opt Leave\n.tpo\n.lend\n";
const std::string headerBlockInnerOpt =
    ".list\n.if key\n.opt Unlock\n.if door\n.name Open\n.fi\n.opt Sneak\n.name Sneaking\n.tpo\n"
    ".tpo\n.fi\n.opt Leave\n.tpo\n.lend\n.name After\n";

const Case lists[] = {
    {.title = "label_keeps_tabs_and_blanks",
     .script = ".list\n.opt\tTake \n.tpo\n.lend\n",
     .choices = {0},
     .calls = {"menu: \tTake "}},
    {.title = "tpo_lend_one_line_choose_b",
     .script = tpoLend,
     .choices = {1},
     .calls = {"menu:  A| B", "name:  After"}},
    {.title = "tpo_lend_one_line_choose_a",
     .script = tpoLend,
     .choices = {0},
     .calls = {"menu:  A| B", "name:  InA", "name:  After"}},
    {.title = "tpo_lend_one_line_never_closed", .script = ".list\n.opt A\n.tpo .lend\n.name X\n"},
    {.title = "lend_blank_and_go",
     .script = ".list\n.opt A\n.tpo\n.lend .go x\n",
     .choices = {0},
     .calls = {"menu:  A"}},
    {.title = "empty_label",
     .script = ".list\n.opt\n.tpo\n.lend\n",
     .choices = {0},
     .calls = {"menu: "}},
    {.title = "list_crlf",
     .script = ".list\r\n.opt A\r\n.tpo\r\n.lend\r\n",
     .choices = {0},
     .calls = {"menu:  A\r"}},
    {.title = "exit_in_body",
     .script = ".list\n.opt A\n.exit\n.tpo\n.lend\n.name After\n",
     .choices = {0},
     .calls = {"menu:  A"},
     .result = RUN_EXIT},
    {.title = "win_in_inner_body_of_looping_list",
     .script = ".list\n.loop\n.opt A\n.list\n.opt B\n.win\n.tpo\n.lend\n.tpo\n.lend\n.name Never\n",
     .choices = {0, 0},
     .calls = {"menu:  A", "menu:  B"},
     .result = RUN_WIN},
    {.title = "three_deep_second",
     .script = threeDeep,
     .choices = {1},
     .calls = {"menu:  Outer| Second", "name:  Two", "name:  After"}},
    // A skip to the .fi stops at the body's end bound: the .fi after the
    // list is not reached from inside the body.
    {.title = "skip_to_fi_meets_body_end",
     .script = ".list\n.opt A\n.if y\n.name Y\n.else\n.name N\n.tpo\n.lend\n.fi\n.name After\n",
     .preset = {{"y", 1}},
     .choices = {0},
     .calls = {"menu:  A", "name:  Y", "name:  After"}},
    {.title = "all_options_hidden_after_a_choice",
     .script = ".list\n.loop\n.if coins\n.opt Buy\n.set coins 0\n.tpo\n.fi\n.lend\n.name After\n",
     .preset = {{"coins", 1}},
     .choices = {0},
     .calls = {"menu:  Buy", "name:  After"},
     .vars = {{"coins", 0}}},
    {.title = "header_if_false_body_block",
     .script = headerBlock,
     .choices = {0},
     .calls = {"menu:  Leave"}},
    {.title = "header_if_true_body_block",
     .script = headerBlock,
     .preset = {{"key", 1}, {"door", 1}},
     .choices = {0},
     .calls = {"menu:  Unlock| Leave", "name:  Open", "name:  Rest"}},
    {.title = "header_if_false_inner_opt_joins_list",
     .script = headerBlockInnerOpt,
     .choices = {0},
     .calls = {"menu:  Sneak| Leave", "name:  Sneaking", "name:  After"}},
    {.title = "header_if_true_inner_opt_in_body",
     .script = headerBlockInnerOpt,
     .preset = {{"key", 1}},
     .choices = {0},
     .calls = {"menu:  Unlock| Leave", "name:  Sneaking", "name:  After"}},
};
INSTANTIATE_TEST_SUITE_P(Lists, ScriptCase, testing::ValuesIn(lists), caseName);

// ---------------------------------------------------------------------------
// NUL bytes and the empty text

const Case nulAndEmpty[] = {
    {.title = "empty_text", .script = ""},
    {.title = "nul_ends_run", .script = ".name A\n\0.name B\n.win\n"s, .calls = {"name:  A"}},
    {.title = "nul_inside_go", .script = ".go cel\0lar\n"s},
    {.title = "nul_inside_skip", .script = ".if x\n\0.fi\n.name A\n"s},
    {.title = "nul_inside_description", .script = ".desc\nab\0cd\n.dend\n"s},
    {.title = "nul_inside_header", .script = ".list\n.opt A\n.tpo\n\0.lend\n"s},
};
INSTANTIATE_TEST_SUITE_P(NulAndEmpty, ScriptCase, testing::ValuesIn(nulAndEmpty), caseName);

// ---------------------------------------------------------------------------
// Runs on index ranges.

TEST(RunBounds, StartEqualToEndReadsNothing) {
    resetGame();
    const char *text = ".name A\n.win\n";
    EXPECT_EQ(parse_r(text, 0, 0), RUN_END);
    EXPECT_EQ(parse_r(text, 8, 8), RUN_END);
    EXPECT_EQ(parse_r(text, 14, 14), RUN_END);
    EXPECT_TRUE(recorder.calls.empty());
}

TEST(RunBounds, EndBoundExcludesItsIndex) {
    resetGame();
    const std::string text = ".name A\n.name B\n";
    EXPECT_EQ(parse_r(text.c_str(), 0, 7), RUN_END); // the newline at 7 is not read
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(parse_r(text.c_str(), 0, 8), RUN_END);
    EXPECT_EQ(recorder.calls, (Calls{"name:  A"}));
    recorder.calls.clear();
    EXPECT_EQ(parse_r(text.c_str(), 8, 16), RUN_END);
    EXPECT_EQ(recorder.calls, (Calls{"name:  B"}));
}

TEST(RunBounds, SkipMeetsEndBound) {
    resetGame();
    const std::string text = ".if x\n.name A\n.fi\n.name B\n";
    // Indexes: ".if x\n" 0-5, ".name A\n" 6-13, ".fi\n" 14-17, ".name B\n" 18-25.
    EXPECT_EQ(parse_r(text.c_str(), 0, 17), RUN_END);
    EXPECT_EQ(parse_r(text.c_str(), 0, 18), RUN_END);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(parse_r(text.c_str(), 0, 26), RUN_END);
    EXPECT_EQ(recorder.calls, (Calls{"name:  B"}));
}

TEST(RunBounds, DirectiveEndedAtBoundIsNotActedOn) {
    resetGame();
    const std::string text = ".go cellar\n.win\n";
    EXPECT_EQ(parse_r(text.c_str(), 0, 10), RUN_END); // stops before the newline
    EXPECT_EQ(game.go_map, nullptr);
    EXPECT_EQ(parse_r(text.c_str(), 11, 16), RUN_WIN);
    EXPECT_EQ(parse_r(text.c_str(), 0, 11), RUN_GO);
    ASSERT_NE(game.go_map, nullptr);
    EXPECT_STREQ(game.go_map, "cellar");
}

TEST(GoMap, ReplacesThePreviousName) {
    resetGame();
    game.go_map = setStringF(game.go_map, "%s", "start");
    EXPECT_EQ(runScript(".go cellar\n"), RUN_GO);
    EXPECT_STREQ(game.go_map, "cellar");
    EXPECT_EQ(runScript(".go a-much-longer-name-than-cellar/with/parts\n"), RUN_GO);
    EXPECT_STREQ(game.go_map, "a-much-longer-name-than-cellar/with/parts");
}

TEST(Variables, CarryOverFromRunToRun) {
    resetGame();
    EXPECT_EQ(runScript(".set gold 5\n"), RUN_END);
    EXPECT_EQ(runScript(".if gold=5\n.name Rich\n.fi\n"), RUN_END);
    EXPECT_EQ(recorder.calls, (Calls{"name:  Rich"}));
}

// ---------------------------------------------------------------------------
// Option bodies nest at most 1000 deep.

std::string nestedLists(int depth) {
    std::string script;
    for (int i = 0; i < depth; i++) {
        script += ".list\n.opt L\n";
    }
    script += ".name Deep\n";
    for (int i = 0; i < depth; i++) {
        script += ".tpo\n.lend\n";
    }
    return script + ".name Top\n";
}

TEST(BodyDepth, ThousandNestedBodiesRun) {
    resetGame();
    recorder.choices.assign(1000, 0);
    EXPECT_EQ(runScript(nestedLists(1000)), RUN_END);
    Calls expected(1000, "menu:  L");
    expected.push_back("name:  Deep");
    expected.push_back("name:  Top");
    EXPECT_EQ(recorder.calls, expected);
    EXPECT_TRUE(recorder.choices.empty());
}

TEST(BodyDepth, TheThousandAndFirstIsNotRun) {
    resetGame();
    recorder.choices.assign(1001, 0);
    EXPECT_EQ(runScript(nestedLists(1001)), RUN_END);
    Calls expected(1001, "menu:  L");
    expected.push_back("name:  Top");
    EXPECT_EQ(recorder.calls, expected);
    EXPECT_TRUE(recorder.choices.empty());
}

TEST(BodyDepth, ALoopingListPastTheLimitIsLeft) {
    // Its body cannot run, so offering the menu again would never end.
    resetGame();
    std::string script;
    for (int i = 0; i < 1000; i++) {
        script += ".list\n.opt L\n";
    }
    script += ".list\n.loop\n.opt Loop\n.name Never\n.tpo\n.lend\n.name AfterLoop\n";
    for (int i = 0; i < 1000; i++) {
        script += ".tpo\n.lend\n";
    }
    recorder.choices.assign(1001, 0);
    EXPECT_EQ(runScript(script), RUN_END);
    Calls expected(1000, "menu:  L");
    expected.push_back("menu:  Loop");
    expected.push_back("name:  AfterLoop");
    EXPECT_EQ(recorder.calls, expected);
}

TEST(BodyDepth, DepthIsGivenBackAfterEachBody) {
    // Many bodies one after another never come near the limit.
    resetGame();
    std::string script = ".list\n.loop\n.opt Again\n.list\n.opt In\n.tpo\n.lend\n.tpo\n"
                         ".opt Stop\n.break\n.tpo\n.lend\n.name Done\n";
    recorder.choices.clear();
    for (int i = 0; i < 1500; i++) {
        recorder.choices.push_back(0); // Again
        recorder.choices.push_back(0); // In
    }
    recorder.choices.push_back(1);
    EXPECT_EQ(runScript(script), RUN_END);
    EXPECT_EQ(recorder.calls.back(), "name:  Done");
    EXPECT_EQ(recorder.calls.size(), 3002u);
    // The depth is back at 0: a full 1000 deep still reaches the bottom.
    recorder.calls.clear();
    recorder.choices.assign(1000, 0);
    EXPECT_EQ(runScript(nestedLists(1000)), RUN_END);
    ASSERT_EQ(recorder.calls.size(), 1002u);
    EXPECT_EQ(recorder.calls[1000], "name:  Deep");
}

// ---------------------------------------------------------------------------
// readfile, and its refusal of unusable paths.

struct ReadFile : testing::Test {
    TempDir dir;
    char *buffer = nullptr;
    void TearDown() override {
        free(buffer);
    }
};

std::string pattern(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; i++) {
        bytes[i] = static_cast<char>((i * 7 + 3) % 256); // NULs included
    }
    return bytes;
}

TEST_F(ReadFile, ExactBytesWithEmbeddedNuls) {
    const std::string bytes = "a\0b\0\0.name X\n\xff\r\n\0"s;
    writeFile(dir.at("f"), bytes);
    int32_t size = readfile(&buffer, dir.at("f").c_str());
    ASSERT_EQ(size, static_cast<int32_t>(bytes.size() + 1));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(size)), bytes + '\0');
}

TEST_F(ReadFile, SizesAroundTheChunk) {
    for (size_t n : {0u, 1u, 126u, 127u, 128u, 253u, 254u, 255u, 381u, 1000u}) {
        SCOPED_TRACE(n);
        const std::string bytes = pattern(n);
        writeFile(dir.at("f"), bytes);
        free(buffer);
        buffer = nullptr;
        int32_t size = readfile(&buffer, dir.at("f").c_str());
        ASSERT_EQ(size, static_cast<int32_t>(n + 1));
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(std::string(buffer, n), bytes);
        EXPECT_EQ(buffer[n], '\0');
    }
}

TEST_F(ReadFile, EmptyFileRunsToEndAtOnce) {
    resetGame();
    writeFile(dir.at("empty.kem"), "");
    int32_t size = readfile(&buffer, dir.at("empty.kem").c_str());
    ASSERT_EQ(size, 1);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(parse_r(buffer, 0, size), RUN_END);
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(ReadFile, LoadedScriptRuns) {
    resetGame();
    writeFile(dir.at("s.kem"), ".name A\n\0.name B\n"s);
    int32_t size = readfile(&buffer, dir.at("s.kem").c_str());
    ASSERT_EQ(size, 18);
    EXPECT_EQ(parse_r(buffer, 0, size), RUN_END);
    EXPECT_EQ(recorder.calls, (Calls{"name:  A"}));
}

TEST_F(ReadFile, FollowsASymbolicLinkToAFile) {
    writeFile(dir.at("target"), "abc");
    ASSERT_EQ(symlink("target", dir.at("link").c_str()), 0);
    EXPECT_EQ(readfile(&buffer, dir.at("link").c_str()), 4);
    ASSERT_NE(buffer, nullptr);
    EXPECT_STREQ(buffer, "abc");
}

// Files under /proc say they are empty and still hold text: the same as a
// file that grew after it was measured.
TEST_F(ReadFile, ReadsOnPastTheMeasuredSize) {
    struct stat st {};
    ASSERT_EQ(stat("/proc/self/maps", &st), 0);
    ASSERT_EQ(st.st_size, 0);
    int32_t size = readfile(&buffer, "/proc/self/maps");
    ASSERT_GT(size, 1);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(strlen(buffer), static_cast<size_t>(size - 1));
    EXPECT_NE(strstr(buffer, "[stack]"), nullptr);
}

TEST_F(ReadFile, RefusesAMissingPath) {
    EXPECT_EQ(readfile(&buffer, dir.at("missing").c_str()), -1);
    EXPECT_EQ(buffer, nullptr);
}

TEST_F(ReadFile, RefusesADirectory) {
    ASSERT_EQ(mkdir(dir.at("d.kem").c_str(), 0755), 0);
    EXPECT_EQ(readfile(&buffer, dir.at("d.kem").c_str()), -1);
    EXPECT_EQ(buffer, nullptr);
}

TEST_F(ReadFile, RefusesANamedPipeWithoutWaiting) {
    ASSERT_EQ(mkfifo(dir.at("p.kem").c_str(), 0644), 0);
    EXPECT_EQ(readfile(&buffer, dir.at("p.kem").c_str()), -1);
    EXPECT_EQ(buffer, nullptr);
}

TEST_F(ReadFile, RefusesAFileWithoutReadPermission) {
    writeFile(dir.at("secret.kem"), ".win\n");
    ASSERT_EQ(chmod(dir.at("secret.kem").c_str(), 0), 0);
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    std::string path = dir.at("secret.kem");
    EXPECT_TRUE(runUnprivileged([&path]() {
        char *text = nullptr;
        return readfile(&text, path.c_str()) == -1 && text == nullptr;
    }));
}

// A sparse file: its size is there, its bytes are not, so reading it would
// take long and the buffer could not be allocated. It must be refused as it
// stands.
void makeSparse(const std::string &path, off_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << strerror(errno);
    ASSERT_EQ(ftruncate(fd, size), 0) << strerror(errno);
    close(fd);
}

TEST_F(ReadFile, RefusesFilesTooLargeForPositions) {
    for (off_t size : {off_t{INT32_MAX}, off_t{INT32_MAX} + 1, off_t{UINT32_MAX} + 6}) {
        SCOPED_TRACE(size);
        makeSparse(dir.at("huge.kem"), size);
        EXPECT_EQ(readfile(&buffer, dir.at("huge.kem").c_str()), -1);
        EXPECT_EQ(buffer, nullptr);
    }
}

} // namespace
