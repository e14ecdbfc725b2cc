// The iterative solve of the chain's large parts, by BiCGSTAB: the visits
// of one part, or the expected choices of a chain that is one part. Work is
// counted in passes (products with the part), out of a bound the caller
// gives.
#pragma once

#include "check/explore_parts.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace chain {

// The vectors BiCGSTAB works in, by menu: the caller's, one for a solve,
// made for every menu on its first use and kept for the parts after.
struct Krylov {
    std::vector<double> r, p, v, t;
};

// Solves part k by BiCGSTAB, from the arrivals held in visits (by menu, the
// caller's), which is left with the part's expected visits, with at most
// passes products (passes is left with what remains); returns the residue
// left (the sum of its sizes), which is the true residue b - x (I - Q), not
// the recurrence's, which drifts from it. The tolerance aimed at is 1e-10
// of the readers arriving.
double solveByIteration(const ChainGraph &g, const Parts &parts, uint32_t k,
                        std::vector<double> &visits, Krylov &kr, size_t &passes);

// The expected choices from menu 0 of a chain whose every menu is in one
// part that reaches an ending, by BiCGSTAB on (I - Q) t = 1 with at most
// passes products; nullopt when the residue (its largest size, which bounds
// the error of t at menu 0 relative to it) is not within the tolerance by
// then. Where no figure by menu is asked for, this is all the chain needs.
// The shadow residue is the first residue, 1 at every menu, as BiCGSTAB
// has it: with every menu in the first, nothing breaks down at once.
std::optional<double> solveChoices(const ChainGraph &g, size_t passes);

} // namespace chain
