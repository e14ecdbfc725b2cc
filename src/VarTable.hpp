// Named integer variables of the scripts.
#pragma once

struct Var {
    char *name;
    int value;
    Var *next;
};

struct VarTable {
    int nbuckets;
    Var **buckets;
};

extern VarTable *global_variables;
extern VarTable *special_variables;

int getHash(int nbuckets, const char *name);
int setVar(VarTable *table, const char *name, int value);
int getVar(const VarTable *table, const char *name);
Var *newVar(const char *name, int value);
int freeVar(Var *var);
VarTable *newVarTable(int nbuckets);
int freeVarTable(VarTable *table);

int interpVar(VarTable *table, const char *line);
int checkVar(VarTable *table, const char *condition);

// The start-up step: creates global_variables (128) and special_variables (32).
int newVarTables();

// A heap string naming every variable whose value is not 0, in name order,
// so two tables that read alike give equal strings.
char *snapshotVars(const VarTable *table);
