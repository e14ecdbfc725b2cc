// The explorer's tables that grow with every state: kept small and in
// pieces, so that ten million states fit in a gigabyte and no table ever
// needs twice its size in one block while it grows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A growing array in blocks of a fixed size: elements never move, and
// growing touches one new block, not a copy of the whole.
template <typename T> struct Chunked {
    static constexpr size_t block = size_t{1} << 16;
    std::vector<std::unique_ptr<T[]>> blocks;
    size_t count = 0;

    T &operator[](size_t i) {
        return blocks[i / block][i % block];
    }
    const T &operator[](size_t i) const {
        return blocks[i / block][i % block];
    }
    size_t size() const {
        return count;
    }
    bool empty() const {
        return count == 0;
    }
    void push_back(const T &value) {
        if (count == blocks.size() * block) {
            blocks.push_back(std::make_unique_for_overwrite<T[]>(block));
        }
        blocks[count / block][count % block] = value;
        count += 1;
    }
    T &back() {
        return (*this)[count - 1];
    }
};

// Where runs start, each kept once in a packed form: the map and the
// pacing as variable-length numbers, then each variable that is not 0 as
// its number among the variables met and its value. A start is given and
// taken back in the plain form the explorer builds (explore_play.cpp):
// header_words 32-bit words, then pairs of a variable's node and its
// 32-bit value.
struct ContextStore {
    size_t header_words = 1;
    std::string bytes;              // every packed start, one after another
    std::vector<uint32_t> starts;   // where each begins in bytes; one more at the end
    std::vector<uint32_t> slots;    // open addressing on a hash of the packed bytes
    std::vector<const void *> vars; // by number
    std::unordered_map<const void *, uint32_t> var_ids; // by node
    std::string scratch;
};

// The number of the start in its plain form plain, added when it is new.
uint32_t internContext(ContextStore &store, std::string_view plain);
// The plain form of start id, in out (replaced).
void contextText(const ContextStore &store, uint32_t id, std::string &out);
// The starts kept.
size_t countContexts(const ContextStore &store);
// Ends the adding of starts: their lookup is freed and their tables shrink
// to what they hold; contextText still reads every start, internContext
// may no longer be called.
void closeContexts(ContextStore &store);
