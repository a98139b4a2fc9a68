// The single loop check of the robust search: whether a loop on the search
// stack, from a stacked state up to a new state of the same locations and
// variables that the stacked state's zone includes, enlarges the new state's
// zone once clocks drift. Its parts: the clock test, which tells from counts
// kept on the entries whether a loop can drift at all, and the prefix its
// checks of one new state share. Why each step of the check holds is set out
// in doc/robust_search.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "dbm/fed.h"
#include "search/successor.h"
#include "verifier/robust_last_steps.h"
#include "verifier/robust_loop_steps.h"

class FilterConfiguration;

/// The clock test of the loops from stacked entries up to a new state: the
/// clocks their steps reset and bound from above, and whether time passes
/// in one of their states. It works from counts over the steps from the
/// root, kept on the entries, and from the new state's own step.
class ClockTest {
public:
    /// steps is borrowed.
    explicit ClockTest(LoopSteps& steps) : steps(steps) {}

    /// Starts the tests of a new state.
    void beginState() { ownStep.clear(); }
    /// The entry's counts (see RobustEntry), worked out once, with those of
    /// every entry below it.
    const uint32_t* countsOf(RobustEntry* entry);
    /// The clocks of the loop from e up to s (top the stack's top entry):
    /// fills the clocks its steps reset and bound from above (words words
    /// each) and answers whether time can pass in one of its states.
    bool loopClocks(RobustEntry* e, RobustEntry* top, const Successor& s, size_t words, uint32_t* resetClocks,
                    uint32_t* boundedClocks);
    /// loopClocks without e's own state: whether time passes in a state
    /// above e up to the top.
    bool clocksAbove(RobustEntry* e, RobustEntry* top, const Successor& s, size_t words, uint32_t* resetClocks,
                     uint32_t* boundedClocks);

private:
    LoopSteps& steps;
    std::vector<uint32_t> ownStep;         // the new state's step: 2 bit sets, empty until needed
    std::vector<RobustEntry*> countChain;  // scratch of countsOf
};

/// The prefix the loop checks of one new state share: the nodes stepped back
/// from its zone with the clocks reset freed (the new state's, then one per
/// entry from the top down), extended as longer loops need them, with what
/// the last-steps bound showed for them. It depends only on the new state,
/// the clocks reset and the stack above the including state.
class SharedPrefix {
public:
    /// steps is borrowed.
    explicit SharedPrefix(LoopSteps& steps) : steps(steps) {}

    /// Makes the prefix the one of s (top the stack's top entry) for the
    /// clocks reset, unless it already is.
    void select(const uint32_t* resetClocks, size_t words, const Successor& s, RobustEntry* top);
    /// Whether the first node's zone lies in the new state's: no loop of the
    /// prefix can enlarge it.
    bool inside() const { return prefix.inside; }
    /// The first length nodes; valid until beginState or another selection.
    const std::vector<LoopNode>& nodes(size_t length);
    /// Whether the last-steps bound shows that no loop of n nodes of the
    /// prefix enlarges zone, by its first levels or by later ones too.
    bool excludes(size_t n, const dbm::fed_t& zone, bool later)
    {
        return lastSteps.excludes(*this, steps, n, zone, later);
    }
    /// The length past which loops of the prefix are sure to enlarge nothing
    /// from what is known, or NO_LENGTH: 0 where it lies inside, else the
    /// steps of the first level of the last-steps bound worked out already
    /// that excludes a loop.
    size_t findsNothingPast() const;
    static constexpr size_t NO_LENGTH = SIZE_MAX;

    /// Forgets the prefix, for a new state.
    void beginState();
    /// Forgets what the last-steps bound learnt over the search.
    void endSearch();

private:
    /// Extends the prefix to length nodes.
    void extend(size_t length);

    LoopSteps& steps;
    struct Prefix {
        std::vector<LoopNode> nodes;
        std::vector<uint32_t> reset;
        RobustEntry* top = nullptr;
        RobustEntry* tail = nullptr;  // the entry of the last node; null for the new state's alone
        bool inside = false;          // nodes[0]'s zone lies in the new state's
    } prefix;
    LastStepsBound lastSteps;
};

/// The single loop check, with its own successor, delay and (drift)
/// extrapolation stages for the loop's forward images. The loop from a
/// stacked entry e up to the new state s has the nodes s, then the entries
/// from the top down to e (exclusive); each step is the transition of the
/// search, recorded on its source state.
class LoopCheck {
public:
    explicit LoopCheck(const FilterConfiguration* registry) : steps(registry), clocks(steps), prefix(steps) {}

    /// The steps of loops, whose stages take the search's settings.
    LoopSteps& getSteps() { return steps; }
    ClockTest& getClockTest() { return clocks; }

    /// Readies the checks for a new search.
    void startSearch() { cut = false; }
    /// Starts the loop checks of a new state.
    void beginState();
    /// Forgets what the checks of a whole search learnt.
    void endSearch();

    /// Whether the loops from e up to s and from the entries below e whose
    /// counts differ from the top's where e's do (a run) pass the clock test:
    /// they let time pass in a state above e and reset every clock they
    /// bound. Their checks then share the prefix, which this selects.
    bool runPassesClockTest(RobustEntry* e, RobustEntry* top, const Successor& s);
    /// After runPassesClockTest, while no other loop is checked: the length
    /// past which the run's loop checks are sure to find nothing
    /// (SharedPrefix::findsNothingPast).
    size_t findsNothingPast() const { return prefix.findsNothingPast(); }
    /// For a loop that passes the clock test, with resetClocks as
    /// ClockTest::loopClocks gave them: whether it enlarges s's zone, which
    /// it then joins.
    bool enlarges(RobustEntry* e, RobustEntry* top, Successor& s, const uint32_t* resetClocks, size_t words);
    /// Whether the loop of the nodes, their zones stepped back from the first
    /// one's, ends with a zone K that enlarges zone; path's first federation
    /// is then K. After the first step of the fixpoints, which ends many of
    /// them, excluded may show that K cannot enlarge zone. Needs prepared steps.
    bool loopEnlarges(std::vector<LoopNode>& path, const dbm::fed_t& zone,
                      const std::function<bool()>& excluded = nullptr);

    /// Whether a fixpoint was given up before its end (only in a fuzz target,
    /// which bounds them) since the search started.
    bool cutShort() const { return cut; }

private:
    LoopSteps steps;
    ClockTest clocks;
    SharedPrefix prefix;
    bool cut = false;
};
