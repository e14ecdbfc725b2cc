// Named integer variables of the scripts.
#pragma once

#include <string>
#include <vector>

// One variable, in its bucket's chain (in order of creation).
struct Var {
    char *name; // owned
    int value;
    Var *next;
};

// A hash table of variables, chained by bucket. It grows as variables are
// added (four times the buckets once there are more than two variables a
// bucket), so that finding one costs the same however many there are;
// nothing a player sees depends on which bucket holds which.
struct VarTable {
    int nbuckets;
    Var **buckets;
    int count; // the variables it holds
    // While set, every getVar and setVar of this table is told there, in
    // order (kem-check explore, which remembers runs by the values they
    // read); null in kem and kem-play.
    struct VarLog *log;
};

// One getVar or setVar of a logged table.
struct VarAccess {
    const Var *var; // null for a name read that no variable holds
    int before;     // its value before the access
    int after;      // and after it: before, for a read
    bool write;
    // With var null: its index in VarLog::names, or pacing_access for the
    // pacing count (game.desc_count), which names and descriptions read.
    int name;
};
constexpr int pacing_access = -1;

// The accesses to a table since its owner last cleared them.
struct VarLog {
    std::vector<VarAccess> accesses;
    std::vector<std::string> names;
};

// The bucket of name: a hash of all its bytes (FNV-1a, its bits mixed)
// modulo nbuckets, so
// names alike in their bytes' sum or order spread; 0 for a table of no
// buckets.
int getHash(int nbuckets, const char *name);
// Sets name to value. Returns 1 when it created the variable, 0 when it
// changed one that existed.
int setVar(VarTable *table, const char *name, int value);
// The value of name; 0 for a variable never set.
int getVar(const VarTable *table, const char *name);
// The variable holding name, or null when none does; owned by the table.
Var *findVar(const VarTable *table, const char *name);
// A new Var holding a copy of name, not in any table; freed by freeVar.
Var *newVar(const char *name, int value);
// Releases the Var and its name; returns 0.
int freeVar(Var *var);
// A new table of nbuckets empty buckets (one for 0 or less).
VarTable *newVarTable(int nbuckets);
// Releases the table and every variable in it; returns 0.
int freeVarTable(VarTable *table);

// Runs the text of a .set line, "NAME VALUE" or "NAME" (up to a newline):
// VALUE as atoi reads it, 1 when there is no blank after NAME. Returns the
// value set.
int interpVar(VarTable *table, const char *line);
// The value of a condition: "NAME" gives NAME's value itself (any int, not
// only 0 or 1); "NAME=NUMBER" and "A&B&..." give 1 or 0.
int checkVar(VarTable *table, const char *condition);

// The start-up step: creates the game's variables (128 buckets) and its
// special variables (32), game.hpp.
void newVarTables();

// A heap string naming every variable whose value is not 0, in name order,
// so two tables that read alike give equal strings.
char *snapshotVars(const VarTable *table);
