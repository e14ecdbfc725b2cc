#include "VarTable.hpp"

#include <gtest/gtest.h>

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
    void assign(const Assignments &values) {
        for (const auto &[name, value] : values) {
            setVar(table, name, value);
        }
    }
};

// The Var of that name, to tell a variable holding 0 from none at all.
const Var *findVar(const VarTable *table, const char *name) {
    for (const Var *var = table->buckets[getHash(table->nbuckets, name)]; var != nullptr;
         var = var->next) {
        if (strcmp(var->name, name) == 0) {
            return var;
        }
    }
    return nullptr;
}

int countVars(const VarTable *table) {
    int count = 0;
    for (int i = 0; i < table->nbuckets; i++) {
        for (const Var *var = table->buckets[i]; var != nullptr; var = var->next) {
            count++;
        }
    }
    return count;
}

TEST(VarTableHash, sumsBytesAsUnsigned) {
    struct Case {
        int nbuckets;
        const char *name;
        int bucket;
    };
    const Case cases[] = {
        {128, "ab", 67},    {128, "dog", 58},       {128, "god", 58},
        {128, "\xE9", 105}, {128, "\xFF\xFF", 126}, {100, "\xE9", 33},
        {128, "", 0},       {32, "ab", 3},          {1, "anything", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(getHash(c.nbuckets, c.name), c.bucket);
    }
}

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

TEST_F(VarTableTest, namesSharingABucketChainInOrderOfCreation) {
    setVar(table, "god", 2);
    setVar(table, "dog", 1);
    setVar(table, "god", 3);
    const Var *first = table->buckets[58];
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->next, nullptr);
    EXPECT_STREQ(first->name, "god");
    EXPECT_EQ(first->value, 3);
    EXPECT_STREQ(first->next->name, "dog");
    EXPECT_EQ(first->next->value, 1);
    EXPECT_EQ(first->next->next, nullptr);
    EXPECT_EQ(getVar(table, "dog"), 1);
}

TEST_F(VarTableTest, highByteNameIsStoredInItsBucket) {
    setVar(table, "\xE9", 4);
    ASSERT_NE(table->buckets[105], nullptr);
    EXPECT_STREQ(table->buckets[105]->name, "\xE9");
    EXPECT_EQ(getVar(table, "\xE9"), 4);
}

TEST_F(VarTableTest, interpVarAssignmentLines) {
    struct Case {
        const char *line;
        const char *name;
        int value;
    };
    const Case cases[] = {
        {"gold 5", "gold", 5},
        {"door", "door", 1},
        {"door ", "door", 0},
        {"gold -3", "gold", -3},
        {"gold x", "gold", 0},
        {"gold 5 7", "gold", 5},
        {"gold  9", "gold", 9},
        {"a=5", "a=5", 1},
        {"", "", 1},
        {" 7", "", 7},
        {"a\tb 2", "a\tb", 2},
        {"gold 5\nsilver 3", "gold", 5},
        {"door\n5", "door", 1},
        // The value stops at the newline, before atoi could skip it.
        {"gold \n5", "gold", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        VarTable *fresh = newVarTable(128);
        EXPECT_EQ(interpVar(fresh, c.line), c.value);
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
        Assignments values;
        const char *condition;
        int expected;
    };
    const Case cases[] = {
        {{{"a", 5}}, "a=5", 1},
        {{{"a", 5}}, "a=6", 0},
        {{{"a", 5}}, "a", 5},
        {{{"a", -7}}, "a", -7},
        {{}, "a", 0},
        {{}, "a=0", 1},
        {{}, "a=", 1},
        {{{"a", 1}, {"b", 1}}, "a&b", 1},
        {{{"a", 1}}, "a&b", 0},
        {{{"a", 2}, {"b", 0}}, "a&b", 1},
        {{{"a", -1}, {"b", 3}}, "a&b", 1},
        {{{"a", 1}, {"b", 1}}, "a&&b", 0},
        {{{"a", 1}, {"b", 1}, {"", 1}}, "a&&b", 1},
        // "&" before "=": the second piece is the name "b=5".
        {{{"a", 1}, {"b=5", 1}}, "a&b=5", 1},
        {{{"a", 1}, {"b", 5}}, "a&b=5", 0},
        // "=" before "&": the number is what atoi reads of "5&b".
        {{{"a", 5}}, "a=5&b", 1},
        {{{"a", 5}}, "a=5=6", 1},
        {{{"a", 6}}, "a=5=6", 0},
        {{{"a", -3}}, "a=-3", 1},
        {{{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}, {"f", 1}, {"g", 1}, {"h", 1}, {"i", 1}},
         "a&b&c&d&e&f&g&h&i",
         1},
        {{{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}, {"f", 1}, {"g", 1}, {"h", 1}},
         "a&b&c&d&e&f&g&h&i",
         0},
        // The sum wraps as 32-bit two's complement: 2 * INT_MAX + 5 is 3.
        {{{"a", INT_MAX}, {"b", INT_MAX}, {"c", 5}}, "a&b&c", 1},
        {{{"a", INT_MIN}, {"b", INT_MIN}, {"c", 3}}, "a&b&c", 1},
        // Nothing is trimmed: a space belongs to the name.
        {{{"a", 1}}, "a ", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.condition);
        VarTable *table = newVarTable(128);
        for (const auto &[name, value] : c.values) {
            setVar(table, name, value);
        }
        EXPECT_EQ(checkVar(table, c.condition), c.expected);
        freeVarTable(table);
    }
}

TEST(VarTableGlobals, newVarTablesMakesBothEmpty) {
    ASSERT_EQ(newVarTables(), 0);
    ASSERT_NE(global_variables, nullptr);
    ASSERT_NE(special_variables, nullptr);
    EXPECT_EQ(global_variables->nbuckets, 128);
    EXPECT_EQ(special_variables->nbuckets, 32);
    EXPECT_EQ(countVars(global_variables), 0);
    EXPECT_EQ(countVars(special_variables), 0);
    freeVarTable(global_variables);
    freeVarTable(special_variables);
    global_variables = nullptr;
    special_variables = nullptr;
}

std::string snapshot(const VarTable *table) {
    char *text = snapshotVars(table);
    std::string out = text;
    free(text);
    return out;
}

TEST_F(VarTableTest, snapshotListsNonZeroVarsInByteOrder) {
    EXPECT_EQ(snapshot(table), "");
    assign({{"b", 2}, {"zero", 0}, {"\xE9", 1}, {"B", -1}, {"a", 3}, {"_", 4}});
    EXPECT_EQ(snapshot(table), "1:B=-1\n1:_=4\n1:a=3\n1:b=2\n1:\xE9=1\n");
}

TEST(VarTableSnapshot, equalForSameValuesAndDistinctOtherwise) {
    struct Case {
        Assignments left;
        Assignments right;
        bool equal;
    };
    const Case cases[] = {
        // Order of assignment and buckets do not matter.
        {{{"dog", 1}, {"god", 2}, {"x", 3}}, {{"x", 3}, {"god", 2}, {"dog", 1}}, true},
        // A variable at 0 reads like one never set.
        {{{"a", 1}, {"b", 0}}, {{"a", 1}}, true},
        {{{"a", 1}}, {{"a", 2}}, false},
        // Names may hold the separators themselves.
        {{{"a", 1}, {"b", 2}}, {{"a=1\nb", 2}}, false},
    };
    for (const Case &c : cases) {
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
