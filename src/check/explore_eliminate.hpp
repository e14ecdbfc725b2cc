// The exact solve of one strongly connected part of the chain, by
// elimination: for parts small enough that their fill stays within a bound
// of work.
#pragma once

#include "check/explore_parts.hpp"

#include <cstdint>
#include <vector>

namespace chain {

// Solves part k of parts for its expected visits, from the readers arriving
// held in visits (by menu, the caller's), into visits; returns false, with
// visits as they were, when the part fills in past its bound of work (at
// most work_left). The work spent is taken off work_left either way.
bool solveByElimination(const ChainGraph &g, const Parts &parts, uint32_t k,
                        std::vector<double> &visits, double &work_left);

} // namespace chain
