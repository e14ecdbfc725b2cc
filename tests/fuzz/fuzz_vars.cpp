// Drives the variable table with arbitrary assignment lines and conditions
// and checks every answer against a plain map that models the same rules.
//
// Input: the first byte picks the bucket count; the rest is split at NUL
// bytes into pieces. A piece starting with '?' is a condition, one starting
// with '!' names a variable set directly, any other is an assignment line.
#include "core/VarTable.hpp"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Model = std::map<std::string, int>;

// Aborts on a failed property, so the fuzzer stops on that input. The text goes out through %s,
// which ends at a NUL; the pieces checked here hold none, having been split at NUL.
void require(bool holds, const char *what, const std::string &text) {
    if (!holds) {
        fprintf(stderr, "fuzz_vars: %s (text of %zu bytes: \"%s\")\n", what, text.size(),
                text.c_str());
        abort();
    }
}

// Looks up with find rather than operator[], which would add the name and upset the count
// checkTable compares. A name never assigned reads as 0.
int modelGet(const Model &model, const std::string &name) {
    auto it = model.find(name);
    return it != model.end() ? it->second : 0;
}

// Keeps empty pieces: "a&&b" gives "a", "" and "b", and an empty text gives one empty piece, so
// the result is never empty.
std::vector<std::string> splitAll(const std::string &text, char delim) {
    std::vector<std::string> pieces(1);
    for (char c : text) {
        if (c == delim) {
            pieces.emplace_back();
        } else {
            pieces.back() += c;
        }
    }
    return pieces;
}

// Only the text before the first newline counts, and the first space ends the name. "hp 5 6" sets
// hp to 5, "hp" alone sets 1, "hp " sets 0, and an empty line sets the empty name to 1.
int modelAssign(Model &model, const std::string &line) {
    std::string whole = line.substr(0, line.find('\n'));
    size_t space = whole.find(' ');
    std::string name = whole.substr(0, space);
    int value = 1;
    if (space != std::string::npos) {
        value = atoi(whole.substr(space + 1).c_str());
    }
    model[name] = value;
    return value;
}

int modelCheck(const Model &model, const std::string &condition) {
    // Whichever of the two signs comes first decides the kind of condition; the other is then
    // ordinary text, so "a&b=1" asks about variables "a" and "b=1". With neither sign the answer
    // is the value itself, not just 0 or 1.
    size_t first = condition.find_first_of("&=");
    if (first == std::string::npos) {
        return modelGet(model, condition);
    }
    std::vector<std::string> pieces = splitAll(condition, condition[first]);
    if (condition[first] == '=') {
        // The sign was found, so there are at least two pieces; later ones are ignored, and
        // "a=3=4" compares a with 3.
        return modelGet(model, pieces[0]) == atoi(pieces[1].c_str()) ? 1 : 0;
    }
    // The values are added up, not tested one by one: with a at 2 and b at 0, "a&b" holds, since 2
    // equals the number of pieces. Unsigned, so that large values wrap instead of overflowing an
    // int.
    uint32_t sum = 0;
    for (const std::string &piece : pieces) {
        sum += static_cast<uint32_t>(modelGet(model, piece));
    }
    return sum == static_cast<uint32_t>(pieces.size()) ? 1 : 0;
}

int modelHash(int nbuckets, const std::string &name) {
    uint32_t hash = 2166136261u; // FNV-1a
    for (size_t i = 0; i < name.size(); i++) {
        // The cast keeps bytes above 0x7f from being sign-extended into the upper bits of the
        // hash.
        hash = (hash ^ static_cast<unsigned char>(name[i])) * 16777619u;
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

void checkHash(const std::string &name) {
    static const int counts[] = {1, 2, 3, 7, 31, 32, 128, 1000, INT_MAX};
    for (int n : counts) {
        int bucket = getHash(n, name.c_str());
        require(bucket >= 0 && bucket < n, "bucket out of range", name);
        require(bucket == modelHash(n, name), "bucket is not the hash", name);
    }
}

void checkTable(const VarTable *table, const Model &model) {
    size_t count = 0;
    Model seen;
    for (int i = 0; i < table->nbuckets; i++) {
        for (const Var *var = table->buckets[i]; var != nullptr; var = var->next) {
            std::string name = var->name;
            require(getHash(table->nbuckets, var->name) == i, "variable in the wrong bucket", name);
            require(seen.emplace(name, var->value).second, "variable stored twice", name);
            // Must come before the at() below, which throws on a missing name.
            require(model.count(name) == 1, "variable that was never assigned", name);
            require(model.at(name) == var->value, "stored value differs", name);
            count++;
        }
    }
    // Names stored are by now known to be distinct and in the model, so equal counts mean that
    // none is missing.
    require(count == model.size(), "assigned variable missing", "");
    require(static_cast<size_t>(table->count) == count, "the table miscounts", "");

    std::string expected;
    for (const auto &[name, value] : model) {
        // Variables at 0 are left out of the snapshot; the rest follow in the map's byte order, hp
        // at 5 as "2:hp=5".
        if (value != 0) {
            expected +=
                std::to_string(name.size()) + ":" + name + "=" + std::to_string(value) + "\n";
        }
    }
    char *snapshot = snapshotVars(table);
    require(expected == snapshot, "snapshot differs", snapshot);
    free(snapshot);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    static const int bucket_counts[] = {1, 2, 7, 32, 128};
    VarTable *table = newVarTable(bucket_counts[data[0] % 5]);
    Model model;

    std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    for (const std::string &piece : splitAll(rest, '\0')) {
        checkHash(piece);
        if (!piece.empty() && piece[0] == '?') {
            std::string condition = piece.substr(1);
            int got = checkVar(table, condition.c_str());
            require(got == modelCheck(model, condition), "condition evaluates wrongly", condition);
        } else if (!piece.empty() && piece[0] == '!') {
            std::string name = piece.substr(1);
            // Ranges from -7 upwards, so short names get negative values and a name of seven bytes
            // gets 0, stored yet absent from the snapshot.
            int value = static_cast<int>(name.size()) - 7;
            int created = setVar(table, name.c_str(), value);
            // Compared before the model learns the name on the next statement; afterwards it would
            // always look already present.
            require(created == (model.count(name) == 0 ? 1 : 0), "setVar misreports creation",
                    name);
            model[name] = value;
            require(getVar(table, name.c_str()) == value, "setVar value not read back", name);
        } else {
            int value = interpVar(table, piece.c_str());
            // modelAssign also updates the model here, so it must run exactly once for each
            // assignment.
            require(value == modelAssign(model, piece), "assignment returns another value", piece);
            std::string name = piece.substr(0, piece.find('\n'));
            name = name.substr(0, name.find(' '));
            require(getVar(table, name.c_str()) == value, "assignment not read back", piece);
        }
    }
    // Conditions leave the model untouched, so a variable that checkVar had created would show up
    // here as never assigned.
    checkTable(table, model);
    freeVarTable(table);
    return 0;
}
