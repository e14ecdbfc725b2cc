// Packed starts of runs: equal plain forms always pack to equal bytes (the
// variables come in the order of their nodes, and a node is numbered once),
// so the packed bytes alone tell starts apart.
#include "check/explore_store.hpp"

#include <cstring>

namespace {

// Marks a free slot, so no start may ever get this number as its id.
constexpr uint32_t empty_slot = UINT32_MAX;
constexpr size_t pair_size = sizeof(const void *) + sizeof(uint32_t);

// Seven bits a byte, lowest first, with the high bit set on every byte but the last: 300 becomes
// 0xAC 0x02, and 0 still takes one byte.
void putNumber(std::string &out, uint64_t n) {
    while (n >= 0x80) {
        out += static_cast<char>((n & 0x7f) | 0x80);
        n >>= 7;
    }
    out += static_cast<char>(n);
}

// Leaves at just past the number, so calls in a row read neighbouring numbers; at must stand on a
// number's first byte.
uint64_t takeNumber(const std::string &in, size_t &at) {
    uint64_t n = 0;
    for (int shift = 0;; shift += 7) {
        auto byte = static_cast<unsigned char>(in[at++]);
        n |= uint64_t{byte & 0x7fu} << shift;
        if ((byte & 0x80) == 0) {
            return n;
        }
    }
}

// Small values of either sign in few bytes.
uint64_t zigzag(uint32_t word) {
    auto n = static_cast<int32_t>(word);
    // The sign moves to the lowest bit: 1 gives 2, -1 gives 1, -2 gives 3. The result can need 33
    // bits, hence the 64-bit type.
    return n < 0 ? (uint64_t{~static_cast<uint32_t>(n)} << 1) | 1 : uint64_t{word} << 1;
}

uint32_t unzigzag(uint64_t n) {
    auto half = static_cast<uint32_t>(n >> 1);
    return (n & 1) != 0 ? ~half : half;
}

uint64_t hashPacked(std::string_view bytes) {
    uint64_t h = 0xcbf29ce484222325u; // FNV-1a, then a final mix
    for (char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3u;
    }
    // Slots are picked by the low bits alone, so the high bits are folded down into them.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdu;
    h ^= h >> 33;
    return h;
}

// The view points into store.bytes and must not be kept across an append. The extra entry in
// starts gives the last id its end too.
std::string_view packedAt(const ContextStore &store, uint32_t id) {
    return std::string_view(store.bytes)
        .substr(store.starts[id], store.starts[id + 1] - store.starts[id]);
}

void pack(ContextStore &store, std::string_view plain, std::string &out) {
    out.clear();
    size_t at = 0;
    for (size_t i = 0; i < store.header_words; i++, at += 4) {
        uint32_t word = 0;
        memcpy(&word, plain.data() + at, sizeof word);
        putNumber(out, zigzag(word));
    }
    for (; at + pair_size <= plain.size(); at += pair_size) {
        const void *var = nullptr;
        uint32_t value = 0;
        memcpy(&var, plain.data() + at, sizeof var);
        memcpy(&value, plain.data() + at + sizeof var, sizeof value);
        // A node keeps the number it got when first met, which is its index in vars; both tables
        // must grow together, or contextText would name the wrong variable.
        auto [it, added] = store.var_ids.try_emplace(var, static_cast<uint32_t>(store.vars.size()));
        if (added) {
            store.vars.push_back(var);
        }
        putNumber(out, it->second);
        putNumber(out, zigzag(value));
    }
}

void growSlots(ContextStore &store) {
    // The size stays a power of two, so size - 1 works as a mask. Old slots are dropped and
    // refilled from the packed bytes, whose starts all differ, so no comparison is needed.
    store.slots.assign(store.slots.empty() ? 1024 : store.slots.size() * 2, empty_slot);
    size_t mask = store.slots.size() - 1;
    for (uint32_t id = 0; id + 1 < store.starts.size(); id++) {
        size_t slot = hashPacked(packedAt(store, id)) & mask;
        while (store.slots[slot] != empty_slot) {
            slot = (slot + 1) & mask;
        }
        store.slots[slot] = id;
    }
}

} // namespace

uint32_t internContext(ContextStore &store, std::string_view plain) {
    if (store.starts.empty()) {
        store.starts.push_back(0);
        growSlots(store);
    }
    pack(store, plain, store.scratch);
    size_t mask = store.slots.size() - 1;
    size_t slot = hashPacked(store.scratch) & mask;
    // Ends because growth below keeps some slots empty; slot is then where the new start belongs.
    for (; store.slots[slot] != empty_slot; slot = (slot + 1) & mask) {
        if (packedAt(store, store.slots[slot]) == store.scratch) {
            return store.slots[slot];
        }
    }
    // The last entry of starts already holds where this start begins, so only its end is added.
    auto id = static_cast<uint32_t>(store.starts.size() - 1);
    store.bytes += store.scratch;
    store.starts.push_back(static_cast<uint32_t>(store.bytes.size()));
    store.slots[slot] = id;
    // Grows above 70% full: 1024 slots double at the 717th start.
    if (countContexts(store) * 10 > store.slots.size() * 7) {
        growSlots(store);
    }
    return id;
}

void contextText(const ContextStore &store, uint32_t id, std::string &out) {
    out.clear();
    size_t at = store.starts[id];
    size_t end = store.starts[id + 1];
    for (size_t i = 0; i < store.header_words; i++) {
        uint32_t word = unzigzag(takeNumber(store.bytes, at));
        out.append(reinterpret_cast<const char *>(&word), sizeof word);
    }
    while (at < end) {
        const void *var = store.vars[takeNumber(store.bytes, at)];
        uint32_t value = unzigzag(takeNumber(store.bytes, at));
        out.append(reinterpret_cast<const char *>(&var), sizeof var);
        out.append(reinterpret_cast<const char *>(&value), sizeof value);
    }
}

size_t countContexts(const ContextStore &store) {
    return store.starts.empty() ? 0 : store.starts.size() - 1;
}

void closeContexts(ContextStore &store) {
    // Swapping with an empty table gives the memory back, which clear() need not do. vars stays,
    // as contextText reads nodes from it.
    std::vector<uint32_t>().swap(store.slots);
    std::unordered_map<const void *, uint32_t>().swap(store.var_ids);
    store.bytes.shrink_to_fit();
    store.starts.shrink_to_fit();
}
