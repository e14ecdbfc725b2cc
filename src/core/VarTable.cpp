#include "core/VarTable.hpp"

#include "core/Word.hpp"
#include "core/game.hpp"
#include "core/string.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int getHash(int nbuckets, const char *name) {
    if (nbuckets <= 0) {
        return 0;
    }
    uint32_t hash = 2166136261u;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p != '\0'; p++) {
        hash = (hash ^ *p) * 16777619u;
    }
    // Mixed, so that the low bits a power-of-two count of buckets keeps
    // depend on every byte.
    hash ^= hash >> 16;
    hash *= 0x85ebca6bu;
    hash ^= hash >> 13;
    hash *= 0xc2b2ae35u;
    hash ^= hash >> 16;
    return static_cast<int>(hash % static_cast<uint32_t>(nbuckets));
}

Var *newVar(const char *name, int value) {
    Var *var = static_cast<Var *>(malloc(sizeof(Var)));
    size_t n = strlen(name);
    var->name = static_cast<char *>(malloc(n + 1));
    memcpy(var->name, name, n + 1);
    var->value = value;
    var->next = nullptr;
    return var;
}

int freeVar(Var *var) {
    free(var->name);
    free(var);
    return 0;
}

VarTable *newVarTable(int nbuckets) {
    VarTable *table = static_cast<VarTable *>(malloc(sizeof(VarTable)));
    nbuckets = nbuckets > 0 ? nbuckets : 1;
    table->nbuckets = nbuckets;
    table->count = 0;
    table->log = nullptr;
    auto count = static_cast<size_t>(nbuckets);
    table->buckets = static_cast<Var **>(malloc(count * sizeof(Var *)));
    for (size_t i = 0; i < count; i++) {
        table->buckets[i] = nullptr;
    }
    return table;
}

int freeVarTable(VarTable *table) {
    for (int i = 0; i < table->nbuckets; i++) {
        Var *var = table->buckets[i];
        while (var != nullptr) {
            Var *next = var->next;
            freeVar(var);
            var = next;
        }
    }
    free(table->buckets);
    free(table);
    return 0;
}

namespace {

// Four times the buckets, each variable moved to its new bucket in the
// order of its old chain, so a chain keeps the order of creation of the
// variables it holds. A table that cannot get the memory stays as it is.
void growTable(VarTable *table) {
    if (table->nbuckets > (1 << 28)) {
        return;
    }
    const int grown = table->nbuckets * 4;
    auto **buckets = static_cast<Var **>(calloc(static_cast<size_t>(grown), sizeof(Var *)));
    if (buckets == nullptr) {
        return;
    }
    std::vector<Var **> ends(static_cast<size_t>(grown));
    for (int i = 0; i < grown; i++) {
        ends[static_cast<size_t>(i)] = &buckets[i];
    }
    for (int i = 0; i < table->nbuckets; i++) {
        Var *var = table->buckets[i];
        while (var != nullptr) {
            Var *next = var->next;
            var->next = nullptr;
            Var **&end = ends[static_cast<size_t>(getHash(grown, var->name))];
            *end = var;
            end = &var->next;
            var = next;
        }
    }
    free(table->buckets);
    table->buckets = buckets;
    table->nbuckets = grown;
}

} // namespace

int setVar(VarTable *table, const char *name, int value) {
    Var **link = &table->buckets[getHash(table->nbuckets, name)];
    for (; *link != nullptr; link = &(*link)->next) {
        if (strcmp((*link)->name, name) == 0) {
            if (table->log != nullptr) {
                table->log->accesses.push_back({*link, (*link)->value, value, true, -1});
            }
            (*link)->value = value;
            return 0;
        }
    }
    // New Vars go at the end so that a chain keeps the order of creation.
    *link = newVar(name, value);
    if (table->log != nullptr) {
        table->log->accesses.push_back({*link, 0, value, true, -1});
    }
    table->count += 1;
    if (table->count / 2 > table->nbuckets) {
        growTable(table);
    }
    return 1;
}

Var *findVar(const VarTable *table, const char *name) {
    for (Var *var = table->buckets[getHash(table->nbuckets, name)]; var != nullptr;
         var = var->next) {
        if (strcmp(var->name, name) == 0) {
            return var;
        }
    }
    return nullptr;
}

int getVar(const VarTable *table, const char *name) {
    const Var *var = findVar(table, name);
    if (table->log != nullptr) {
        VarLog &log = *table->log;
        int named = -1;
        if (var == nullptr) {
            named = static_cast<int>(log.names.size());
            log.names.emplace_back(name);
        }
        int value = var != nullptr ? var->value : 0;
        log.accesses.push_back({var, value, value, false, named});
    }
    return var != nullptr ? var->value : 0;
}

int interpVar(VarTable *table, const char *line) {
    size_t end = strcspn(line, "\n");
    const char *space = static_cast<const char *>(memchr(line, ' ', end));
    size_t name_len = space != nullptr ? static_cast<size_t>(space - line) : end;

    char *name = static_cast<char *>(malloc(name_len + 1));
    memcpy(name, line, name_len);
    name[name_len] = '\0';

    int value = 1;
    if (space != nullptr) {
        // The value text is copied out: atoi would otherwise skip the newline
        // that ends the line and read a number from the line after it.
        size_t value_len = end - name_len - 1;
        char *text = static_cast<char *>(malloc(value_len + 1));
        memcpy(text, space + 1, value_len);
        text[value_len] = '\0';
        value = atoi(text);
        free(text);
    }

    setVar(table, name, value);
    free(name);
    return value;
}

int checkVar(VarTable *table, const char *condition) {
    size_t first = strcspn(condition, "&=");
    char form = condition[first];
    if (form == '\0') {
        return getVar(table, condition);
    }

    WordList *pieces = newWordList(8);
    explodeString(pieces, form, condition);
    int result = 0;
    if (form == '&') {
        // Values may be any int, so the sum wraps as 32-bit two's complement;
        // unsigned arithmetic gives that without undefined overflow.
        uint32_t sum = 0;
        for (Word *piece = readWordList(pieces); piece != nullptr; piece = readWordList(pieces)) {
            sum += static_cast<uint32_t>(getVar(table, piece->data));
        }
        result = sum == static_cast<uint32_t>(pieces->count) ? 1 : 0;
    } else {
        // The text holds an "=", so both pieces fit the first 8 slots; the
        // check only guards against a list that could not take them.
        const char *name = pieces->count > 0 ? pieces->items[0]->data : "";
        int number = pieces->count > 1 ? atoi(pieces->items[1]->data) : 0;
        result = getVar(table, name) == number ? 1 : 0;
    }
    freeWordList(pieces);
    return result;
}

void newVarTables() {
    game.variables = newVarTable(128);
    game.special_variables = newVarTable(32);
}

static int compareVarNames(const void *a, const void *b) {
    const Var *left = *static_cast<const Var *const *>(a);
    const Var *right = *static_cast<const Var *const *>(b);
    return strcmp(left->name, right->name);
}

char *snapshotVars(const VarTable *table) {
    char *out = copyString(nullptr, "");
    if (table == nullptr) {
        return out;
    }
    size_t count = 0;
    for (int i = 0; i < table->nbuckets; i++) {
        for (const Var *var = table->buckets[i]; var != nullptr; var = var->next) {
            count += var->value != 0 ? 1 : 0;
        }
    }
    if (count == 0) {
        return out;
    }
    const Var **set = static_cast<const Var **>(malloc(count * sizeof(Var *)));
    size_t n = 0;
    for (int i = 0; i < table->nbuckets; i++) {
        for (const Var *var = table->buckets[i]; var != nullptr; var = var->next) {
            if (var->value != 0) {
                set[n++] = var;
            }
        }
    }
    qsort(set, count, sizeof(Var *), compareVarNames);
    // The length prefix keeps the string unambiguous whatever bytes a name
    // holds, "=" and newlines included. Measured first and written once: a
    // game may hold hundreds of thousands of variables.
    size_t total = 1;
    char number[48];
    for (size_t i = 0; i < count; i++) {
        total += static_cast<size_t>(snprintf(number, sizeof number, "%zu:=%d\n",
                                              strlen(set[i]->name), set[i]->value)) +
                 strlen(set[i]->name);
    }
    char *whole = static_cast<char *>(realloc(out, total));
    if (whole == nullptr) {
        free(set);
        return out;
    }
    out = whole;
    char *at = out;
    for (size_t i = 0; i < count; i++) {
        at += snprintf(at, static_cast<size_t>(out + total - at), "%zu:%s=%d\n",
                       strlen(set[i]->name), set[i]->name, set[i]->value);
    }
    free(set);
    return out;
}
