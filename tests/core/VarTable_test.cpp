/*
 * Runs the variable table from its hash upward: placing names in buckets, setting and finding
 * values, then the script-facing calls that parse assignment lines, evaluate conditions and write
 * a table out as text. Values go in through setVar or interpVar and are read back through getVar,
 * findVar, checkVar or a snapshot, while some tests also walk the bucket chains directly. Tables
 * are heap objects that must be given to freeVarTable, either by the fixture's TearDown or at the
 * end of the test that made them. One test works on the two tables held in the global game and
 * clears those pointers before it ends.
 */
#include "core/VarTable.hpp"
#include "core/game.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Assignments = std::vector<std::pair<const char *, int>>;

// A fresh table of 128 buckets, freed at the end of the test.
struct VarTableTest : testing::Test {
    VarTable *table = newVarTable(128);
    void TearDown() override {
        freeVarTable(table);
    }
    // Pairs are applied in order, so a name given twice ends with its later value.
    void assign(const Assignments &values) {
        for (const auto &[name, value] : values) {
            setVar(table, name, value);
        }
    }
};

// Counts the nodes that can be reached through the chains instead of trusting table->count, so a
// variable lost or linked twice while the table grows shows up.
int countVars(const VarTable *table) {
    int count = 0;
    for (int i = 0; i < table->nbuckets; i++) {
        for (const Var *var = table->buckets[i]; var != nullptr; var = var->next) {
            count++;
        }
    }
    return count;
}

// Every byte counts, in its place, whatever its value: names alike in their
// bytes' sum or order (the ones a sum of bytes put in one bucket) spread.
TEST(VarTableHash, spreadsNamesAlikeInTheirBytes) {
    // One bucket leaves 0 as the sole valid index, and 100 is not a power of two, so the range
    // must hold without masking. The high bytes matter where char is signed: there "\xE9" is
    // negative, and a remainder taken from it could index before the array.
    for (int nbuckets : {1, 32, 100, 128}) {
        for (const char *name : {"", "ab", "\xE9", "\xFF\xFF", "anything"}) {
            int bucket = getHash(nbuckets, name);
            EXPECT_TRUE(bucket >= 0 && bucket < nbuckets) << nbuckets << " " << name;
            EXPECT_EQ(getHash(nbuckets, name), bucket) << "the same every time";
        }
    }
    // With no buckets the answer is 0, where a plain remainder would divide by zero.
    EXPECT_EQ(getHash(0, "ab"), 0);
    // Both names add up to 314 (100 + 111 + 103), so a hash that ignored position could not tell
    // them apart.
    EXPECT_NE(getHash(128, "dog"), getHash(128, "god"));
    // 10,000 names of one byte sum: a..z pairs and their mirrors.
    std::vector<int> used(1024);
    int names = 0;
    // Each a gives 254 names, so the limit of 10,000 is reached while a is 40. Both bytes stay
    // within 1 to 254, which keeps their mirrors in that range too, and no zero byte can cut a
    // name short.
    for (int a = 1; a < 255 && names < 10000; a++) {
        for (int b = 1; b < 255 && names < 10000; b++) {
            const char name[] = {static_cast<char>(a), static_cast<char>(b),
                                 static_cast<char>(255 - a), static_cast<char>(255 - b), '\0'};
            used[static_cast<size_t>(getHash(1024, name))] += 1;
            names++;
        }
    }
    // Spread evenly, 10,000 names over 1024 buckets come to about 10 each; 40 allows for chance,
    // while a plain byte sum (510 for each name) would put all of them in one bucket.
    EXPECT_LT(*std::max_element(used.begin(), used.end()), 40);
}

// A table grows as variables come: many variables, each found at once and
// none lost, in a table that started small.
TEST(VarTableGrowth, keepsEveryVariableAsItGrows) {
    VarTable *table = newVarTable(2);
    for (int i = 0; i < 20000; i++) {
        EXPECT_EQ(setVar(table, ("v" + std::to_string(i)).c_str(), i), 1);
    }
    EXPECT_EQ(table->count, 20000);
    // More than 5000 buckets for 20,000 variables keeps the average chain below four.
    EXPECT_GT(table->nbuckets, 20000 / 4);
    for (int i = 0; i < 20000; i += 7) {
        EXPECT_EQ(getVar(table, ("v" + std::to_string(i)).c_str()), i);
    }
    // The name is already there, so setVar returns 0 and the number of nodes must stay as it was.
    EXPECT_EQ(setVar(table, "v5", 1), 0);
    EXPECT_EQ(countVars(table), 20000);
    freeVarTable(table);
}

// setVar returns 1 when it creates a variable and 0 when it updates one. Reading a missing name
// gives 0 without creating it: after the lookup of "Gold" the table still holds just "gold" and
// the empty name, which is a valid name of its own.
TEST_F(VarTableTest, setVarCreatesThenUpdates) {
    EXPECT_EQ(getVar(table, "gold"), 0);
    EXPECT_EQ(setVar(table, "gold", 5), 1);
    EXPECT_EQ(setVar(table, "gold", 7), 0);
    EXPECT_EQ(getVar(table, "gold"), 7);
    EXPECT_EQ(getVar(table, "Gold"), 0);
    EXPECT_EQ(setVar(table, "", 3), 1);
    EXPECT_EQ(getVar(table, ""), 3);
    EXPECT_EQ(countVars(table), 2);
}

// A single bucket forces both names into one chain. New variables go to the tail, and setting
// "god" again changes its value in place without moving it behind "dog".
TEST(VarTableChain, namesSharingABucketChainInOrderOfCreation) {
    VarTable *table = newVarTable(1);
    setVar(table, "god", 2);
    setVar(table, "dog", 1);
    setVar(table, "god", 3);
    // Two variables must not make the table grow, or the names might no longer share bucket 0.
    ASSERT_EQ(table->nbuckets, 1);
    const Var *first = table->buckets[0];
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->next, nullptr);
    EXPECT_STREQ(first->name, "god");
    EXPECT_EQ(first->value, 3);
    EXPECT_STREQ(first->next->name, "dog");
    EXPECT_EQ(first->next->value, 1);
    EXPECT_EQ(first->next->next, nullptr);
    EXPECT_EQ(getVar(table, "dog"), 1);
    freeVarTable(table);
}

TEST_F(VarTableTest, highByteNameIsStoredInItsBucket) {
    setVar(table, "\xE9", 4);
    const int bucket = getHash(table->nbuckets, "\xE9");
    ASSERT_NE(table->buckets[bucket], nullptr);
    EXPECT_STREQ(table->buckets[bucket]->name, "\xE9");
    EXPECT_EQ(getVar(table, "\xE9"), 4);
}

TEST_F(VarTableTest, interpVarAssignmentLines) {
    struct Case {
        const char *line;
        const char *name; // of the one variable the line sets
        int value;        // returned, and held by the variable
    };
    // The name runs to the first space. Without a space the value is 1; with one, it is the number
    // atoi reads after it, so "door" gives 1 but "door " gives 0. A tab or "=" is part of the
    // name, and a leading space leaves the name empty, as in " 7".
    const Case cases[] = {
        {.line = "gold 5", .name = "gold", .value = 5},
        {.line = "door", .name = "door", .value = 1},
        {.line = "door ", .name = "door", .value = 0},
        {.line = "gold -3", .name = "gold", .value = -3},
        {.line = "gold x", .name = "gold", .value = 0},
        {.line = "gold 5 7", .name = "gold", .value = 5},
        {.line = "gold  9", .name = "gold", .value = 9},
        {.line = "a=5", .name = "a=5", .value = 1},
        {.line = "", .name = "", .value = 1},
        {.line = " 7", .name = "", .value = 7},
        {.line = "a\tb 2", .name = "a\tb", .value = 2},
        {.line = "gold 5\nsilver 3", .name = "gold", .value = 5},
        {.line = "door\n5", .name = "door", .value = 1},
        // The value stops at the newline, before atoi could skip it.
        {.line = "gold \n5", .name = "gold", .value = 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        VarTable *fresh = newVarTable(128);
        EXPECT_EQ(interpVar(fresh, c.line), c.value);
        // findVar tells a variable stored as 0 from one that is absent, which getVar cannot: "gold
        // x" must still create gold.
        const Var *var = findVar(fresh, c.name);
        ASSERT_NE(var, nullptr);
        EXPECT_EQ(var->value, c.value);
        EXPECT_EQ(countVars(fresh), 1);
        freeVarTable(fresh);
    }
}

TEST_F(VarTableTest, interpVarUpdatesTheSameVar) {
    EXPECT_EQ(interpVar(table, "gold 5"), 5);
    EXPECT_EQ(interpVar(table, "gold 7"), 7);
    EXPECT_EQ(getVar(table, "gold"), 7);
    EXPECT_EQ(countVars(table), 1);
}

TEST(VarTableCondition, checkVarForms) {
    struct Case {
        Assignments vars; // set before the condition is checked
        const char *condition;
        // Not just 0 or 1: a condition that is a bare name returns the variable's own value, such
        // as 5 or -7.
        int result;
    };
    // Pieces split at "&" are summed, and the sum is held against their number: a = 2 and b = 0
    // pass for two pieces, while "a&&b" has three, the middle one being the empty name, so 1 + 0 +
    // 1 fails. With "=" the variable is compared with a number, and both a missing variable and
    // missing digits read as 0, so "a=" holds when a is unset.
    const Case cases[] = {
        {.vars = {{"a", 5}}, .condition = "a=5", .result = 1},
        {.vars = {{"a", 5}}, .condition = "a=6", .result = 0},
        {.vars = {{"a", 5}}, .condition = "a", .result = 5},
        {.vars = {{"a", -7}}, .condition = "a", .result = -7},
        {.vars = {}, .condition = "a", .result = 0},
        {.vars = {}, .condition = "a=0", .result = 1},
        {.vars = {}, .condition = "a=", .result = 1},
        {.vars = {{"a", 1}, {"b", 1}}, .condition = "a&b", .result = 1},
        {.vars = {{"a", 1}}, .condition = "a&b", .result = 0},
        {.vars = {{"a", 2}, {"b", 0}}, .condition = "a&b", .result = 1},
        {.vars = {{"a", -1}, {"b", 3}}, .condition = "a&b", .result = 1},
        {.vars = {{"a", 1}, {"b", 1}}, .condition = "a&&b", .result = 0},
        {.vars = {{"a", 1}, {"b", 1}, {"", 1}}, .condition = "a&&b", .result = 1},
        // "&" before "=": the second piece is the name "b=5".
        {.vars = {{"a", 1}, {"b=5", 1}}, .condition = "a&b=5", .result = 1},
        {.vars = {{"a", 1}, {"b", 5}}, .condition = "a&b=5", .result = 0},
        // "=" before "&": the number is what atoi reads of "5&b".
        {.vars = {{"a", 5}}, .condition = "a=5&b", .result = 1},
        {.vars = {{"a", 5}}, .condition = "a=5=6", .result = 1},
        {.vars = {{"a", 6}}, .condition = "a=5=6", .result = 0},
        {.vars = {{"a", -3}}, .condition = "a=-3", .result = 1},
        {.vars = {{"a", 1},
                  {"b", 1},
                  {"c", 1},
                  {"d", 1},
                  {"e", 1},
                  {"f", 1},
                  {"g", 1},
                  {"h", 1},
                  {"i", 1}},
         .condition = "a&b&c&d&e&f&g&h&i",
         .result = 1},
        {.vars = {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}, {"f", 1}, {"g", 1}, {"h", 1}},
         .condition = "a&b&c&d&e&f&g&h&i",
         .result = 0},
        // The sum wraps as 32-bit two's complement: 2 * INT_MAX + 5 is 3.
        {.vars = {{"a", INT_MAX}, {"b", INT_MAX}, {"c", 5}}, .condition = "a&b&c", .result = 1},
        {.vars = {{"a", INT_MIN}, {"b", INT_MIN}, {"c", 3}}, .condition = "a&b&c", .result = 1},
        // Nothing is trimmed: a space belongs to the name.
        {.vars = {{"a", 1}}, .condition = "a ", .result = 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.condition);
        // A missing variable counts as 0, so one left over from an earlier case would change the
        // result.
        VarTable *table = newVarTable(128);
        for (const auto &[name, value] : c.vars) {
            setVar(table, name, value);
        }
        EXPECT_EQ(checkVar(table, c.condition), c.result);
        freeVarTable(table);
    }
}

TEST(VarTableGlobals, newVarTablesMakesBothEmpty) {
    newVarTables();
    ASSERT_NE(game.variables, nullptr);
    ASSERT_NE(game.special_variables, nullptr);
    EXPECT_EQ(game.variables->nbuckets, 128);
    EXPECT_EQ(game.special_variables->nbuckets, 32);
    EXPECT_EQ(countVars(game.variables), 0);
    EXPECT_EQ(countVars(game.special_variables), 0);
    freeVarTable(game.variables);
    freeVarTable(game.special_variables);
    // The tables are freed by now; null pointers keep later code in this process from following
    // them.
    game.variables = nullptr;
    game.special_variables = nullptr;
}

// The text snapshotVars returns belongs to the caller and is released with free, so it is copied
// into a string first.
std::string snapshot(const VarTable *table) {
    char *text = snapshotVars(table);
    std::string out = text;
    free(text);
    return out;
}

TEST_F(VarTableTest, snapshotListsNonZeroVarsInByteOrder) {
    EXPECT_EQ(snapshot(table), "");
    assign({{"b", 2}, {"zero", 0}, {"\xE9", 1}, {"B", -1}, {"a", 3}, {"_", 4}});
    // An entry is the name's length in bytes, a colon, the name, "=" and the value. Bytes are
    // ordered as unsigned, which puts \xE9 last; as signed chars it would come first.
    EXPECT_EQ(snapshot(table), "1:B=-1\n1:_=4\n1:a=3\n1:b=2\n1:\xE9=1\n");
}

TEST(VarTableSnapshot, equalForSameValuesAndDistinctOtherwise) {
    struct Case {
        Assignments left;
        Assignments right;
        // For the separator case, entries without lengths would read "a=1\nb=2\n" on both sides.
        // The lengths tell them apart: the left begins "1:a=1", the right "5:a=1".
        bool equal; // whether the two tables' snapshots are the same
    };
    const Case cases[] = {
        // Order of assignment and buckets do not matter.
        {.left = {{"dog", 1}, {"god", 2}, {"x", 3}},
         .right = {{"x", 3}, {"god", 2}, {"dog", 1}},
         .equal = true},
        // A variable at 0 reads like one never set.
        {.left = {{"a", 1}, {"b", 0}}, .right = {{"a", 1}}, .equal = true},
        {.left = {{"a", 1}}, .right = {{"a", 2}}, .equal = false},
        // Names may hold the separators themselves.
        {.left = {{"a", 1}, {"b", 2}}, .right = {{"a=1\nb", 2}}, .equal = false},
    };
    for (const Case &c : cases) {
        // Different bucket counts give the two sides different layouts, so equal snapshots cannot
        // come from walking the buckets in the same order.
        VarTable *left = newVarTable(128);
        VarTable *right = newVarTable(32);
        for (const auto &[name, value] : c.left) {
            setVar(left, name, value);
        }
        for (const auto &[name, value] : c.right) {
            setVar(right, name, value);
        }
        EXPECT_EQ(snapshot(left) == snapshot(right), c.equal)
            << snapshot(left) << "|" << snapshot(right);
        freeVarTable(left);
        freeVarTable(right);
    }
}

} // namespace
