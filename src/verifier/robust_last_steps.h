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
/// many image bounds for each new state that needs it. The first levels are
/// always used; a later one only while it pays, as counted over the search.
class LastStepsBound {
public:
    /// Levels always worked out.
    static constexpr size_t ALWAYS = 3;
    /// A later level is given up, with the levels after it, once it has been
    /// worked out for TRIAL tests and excluded fewer than one in RATE.
    static constexpr uint32_t TRIAL = 32;
    static constexpr uint32_t RATE = 8;

    /// Whether the images along the last steps (through steps) of every loop
    /// of n nodes of the prefix show that its zone cannot enlarge zone.
    bool excludes(SharedPrefix& prefix, LoopSteps& steps, size_t n, const dbm::fed_t& zone);
    /// The steps (1, 2 or 4) of the first of the levels always used that
    /// excludes the loops of the prefix longer than them, of the levels
    /// worked out already; 0 where none does. A loop test of such a loop
    /// finds nothing and works nothing out (the counts of these levels
    /// decide nothing).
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

    std::vector<int8_t> shown;   // per level for the prefix: 1 no enlargement, 0 nothing shown
    std::vector<uint32_t> tries;  // per level, the loop tests that looked at it in this search
    std::vector<uint32_t> hits;   // and those it excluded
};
