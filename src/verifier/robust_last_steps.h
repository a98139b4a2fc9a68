// The last-steps bound of the robust search's loop tests: before a loop
// test computes its fixpoints, the forward images along the loop's last 1,
// 2, 4, ... steps, widened wherever extrapolation could widen a smaller
// zone more, may already show that the loop cannot enlarge the new state.
// A shortcut: it changes no answer, only the steps a check takes (why it
// holds: doc/robust_search.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dbm/fed.h"

class LoopSteps;
class SharedPrefix;
struct LoopNode;

/// Whether loop tests use the bound. Searches and verdicts do not depend on
/// it; tests switch it off to check so.
extern bool robustLastStepsBound;

/// Level L of the bound follows the last 2^L steps of a loop and costs that
/// many image bounds, once for each new state that needs it. The first
/// levels are cheap and worked out for every loop longer than their steps;
/// a later one only for a loop at least twice as long, so that the levels a
/// loop test works out cost fewer image bounds than the loop has nodes.
class LastStepsBound {
public:
    /// The first levels.
    static constexpr size_t FIRST = 3;

    /// Whether the images along the last steps (through steps) of every loop
    /// of n nodes of the prefix show that its zone cannot enlarge zone: by
    /// the first levels alone, or by later ones too where later is set.
    bool excludes(SharedPrefix& prefix, LoopSteps& steps, size_t n, const dbm::fed_t& zone, bool later);
    /// The steps of the first level worked out for the prefix that excludes
    /// its loops longer than them; 0 where none does. A loop test of such a
    /// loop finds nothing.
    size_t fewestExcludingSteps() const;
    /// Forgets what the levels showed for the last prefix.
    void beginPrefix() { shown.clear(); }
    /// Forgets the counts of the whole search.
    void endSearch()
    {
        shown.clear();
        tries.clear();
        hits.clear();
    }

private:
    /// Whether level's steps, from the prefix's node k = 2^level back, show
    /// that no zone survives them or that the one left cannot enlarge zone.
    bool levelExcludes(SharedPrefix& prefix, LoopSteps& steps, size_t k, const dbm::fed_t& zone);
    /// A federation such that what the steps' stages make of a zone inside one of
    /// zone's, taken from source's state through target's transition, lies
    /// zone by zone in its zones; needs the stage's extrapolation bounds.
    dbm::fed_t imageBound(LoopSteps& steps, const LoopNode& source, const dbm::fed_t& zone, const LoopNode& target);

    /// Whether a later level (of k steps) is worth working out for a loop
    /// of n nodes, from what it showed for the prefixes of the search so far.
    bool pays(size_t level, size_t k, size_t n) const;

    std::vector<int8_t> shown;    // per level for the prefix: 1 no enlargement, 0 nothing shown
    std::vector<uint32_t> tries;  // per later level, the prefixes it was worked out for in this search
    std::vector<uint32_t> hits;   // and those it excluded
};
