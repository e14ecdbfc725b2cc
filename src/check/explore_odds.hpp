// The odds of a reader who takes every option of every menu with equal
// chance, on the explorer's graph of menus: an absorbing Markov chain whose
// transient states are the menus and whose absorbing states are the endings.
#pragma once

#include "check/explore_store.hpp"

#include <cstdint>
#include <vector>

// The graph as the explorer keeps it: menu i offers options(i) options,
// whose targets are edges[edge_start(i) ...]: a menu's index, or an
// ending's index with ending_bit set.
struct ChainGraph {
    const Chunked<uint32_t> *edges = nullptr;
    std::vector<uint32_t> first; // menu i's edges are edges[first[i], first[i + 1])
    uint32_t ending_bit = 0x80000000u;
    size_t endings = 0;
    // Edges (by index in edges) that lead out of the chain instead of to
    // their target: a reader taking one is counted in ChainOdds::taken.
    const std::vector<uint8_t> *cut = nullptr;
    // Whether solveChain is to give the visits by menu (ChainOdds::visits);
    // without them, a chain of one ending that every menu can come back to
    // is solved for its expected choices alone.
    bool visits = true;
};

struct ChainOdds {
    std::vector<double> ending; // the chance of each ending, by index
    // The chance of never ending: of being caught in menus from which no
    // ending can be reached.
    double never = 0;
    // The expected number of choices of a reader who comes to an ending;
    // 0 when none does.
    double choices = 0;
    // By menu: how often a reader is expected to be at it (expected
    // visits, counting the menus from which no ending can be reached only
    // as far as the first arrival); empty when ChainGraph::visits is not
    // set and none was needed for the rest.
    std::vector<double> visits;
    // The chance of taking one of the graph's cut edges.
    double taken = 0;
    // False when the solve's bound of work ran out before every chance was
    // within 1e-9: then no figure above is to be told (ending, never and
    // choices are left unfinished).
    bool settled = true;
};

// Solves the chain from menu 0, to within 1e-9 of each chance, with work
// bounded by a fixed number of passes over the menus and their options;
// settled is false when that bound was not enough (a chain where a reader
// needs an astronomical number of tries). Menus from which no ending can be
// reached are taken out first, their chance counted as never ending.
ChainOdds solveChain(const ChainGraph &graph);

// For each set of menus, the chance that a reader from menu 0 comes to one
// of them at least once (1 when menu 0 is one of them), to the same
// tolerance as solveChain; -1 for a set whose solve was not settled. Each
// set costs a solve of the chain.
std::vector<double> chancesOfMeeting(const ChainGraph &graph,
                                     const std::vector<std::vector<uint32_t>> &sets);

// For each set of edges (by index in edges), the chance that a reader from
// menu 0 takes one of them at least once, to the same tolerance; -1 for a
// set whose solve was not settled. Each set costs a solve of the chain.
std::vector<double> chancesOfTaking(const ChainGraph &graph,
                                    const std::vector<std::vector<uint32_t>> &sets);
