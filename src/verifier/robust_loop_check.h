// The single loop test of the robust search: whether a loop on the search
// stack, from a stacked state up to a new state of the same locations and
// variables that the stacked state's zone includes, enlarges the new state's
// zone once clocks drift. Why each step of the test holds is set out in
// doc/robust_search.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dbm/fed.h"
#include "model/edge_array.h"
#include "model/expression.h"
#include "model/system.h"
#include "pipeline/connectable_collection.h"
#include "pipeline/filter.h"
#include "search/successor.h"
#include "verifier/robust_last_steps.h"
#include "verifier/search_stack.h"

class ExtrapolationBounds;
class FilterConfiguration;

/// A step back recorded on a state, with a copy of the state's locations and
/// values (owned).
struct RecordedStep {
    StepBackRecord step;
    SymbolicState* origin = nullptr;
    RecordedStep() = default;
    RecordedStep(const RecordedStep&) = delete;
    RecordedStep& operator=(const RecordedStep&) = delete;
    ~RecordedStep();
    /// Whether the step holds for state: the same locations and values, meta
    /// variables too (not part of a state's identity, but read by guards and
    /// updates).
    bool recordedFor(const SymbolicState& state) const;
};

/// One node of a loop: a state (borrowed) with the transition that leaves
/// it for the node before it in the list (the first node's leaves for the
/// last), and the zone the test keeps for it.
struct LoopNode {
    ConstEdgeArray edges;
    Expression* extra;
    SymbolicState* state;
    dbm::fed_t federation;
    bool delays;  // time can pass in state
    // The step back through edges into the state the transition leaves: the
    // entry's for a node built from one, else recorded when first used.
    std::shared_ptr<const RecordedStep> back;
};

struct RobustGroup;

/// Whether a clock of the bit set bounded (of words words) is not in reset:
/// a loop that bounds it from above and does not reset it cannot drift alone.
inline bool anyBoundedNotReset(const uint32_t* bounded, const uint32_t* reset, size_t words)
{
    for (size_t w = 0; w < words; ++w)
        if ((bounded[w] & ~reset[w]) != 0)
            return true;
    return false;
}

/// A state on the robust search's stack, with what loop tests work out about
/// it once and keep.
struct RobustEntry : StackEntry<RobustEntry> {
    // Where the stack keeps it: the group of the entries of its locations and
    // variables, its place there, and the entry below it in the group that
    // the same transition reached.
    RobustGroup* group = nullptr;
    uint32_t position = 0;
    RobustEntry* sameEdgesBelow = nullptr;
    // Whether time can pass in the state; -1 not known yet.
    int8_t timePasses = -1;
    // Over the steps into this entry and the entries below it: how many
    // reset each clock, how many bound each clock from above, and in how
    // many states time can pass (one count per clock, then one per clock,
    // then one); valid once countsKnown.
    bool countsKnown = false;
    std::vector<uint32_t> counts;
    // The number of its locations and variables in the search; -1 not known yet.
    int32_t discreteId = -1;
    // The step back through edges into the state below, recorded when a loop
    // test first builds a node for the entry.
    std::shared_ptr<const RecordedStep> back;

    /// Forgets what was worked out, for a new state.
    void forgetKnowledge();
};

/// The single loop test, with its own successor, delay and (drift)
/// extrapolation stages for the loop's forward images. The loop from a
/// stacked entry e up to the new state s has the nodes s, then the entries
/// from the top down to e (exclusive); each step is the transition of the
/// search, recorded on its source state.
///
/// The loop tests of one new state share what depends only on it and the
/// stack above the including state: its own step's clocks and the nodes
/// stepped back from its zone (the prefix); beginState forgets them.
class LoopTest {
public:
    explicit LoopTest(const FilterConfiguration* registry);

    /// Every key goes to the own stages; "verifier:SYSTEM" is kept.
    void setProperty(const pipeline::PropertyKey* key, const void* value);
    /// Wires the own stages and switches their extrapolation to drift mode.
    void prepare();
    void unprepare();
    /// Readies the tests for a new search.
    void startSearch() { cut = false; }
    /// Starts the loop tests of a new state.
    void beginState();
    /// Forgets what the tests of a whole search learnt.
    void endSearch();

    /// The clock test's data of the loop from e up to s (top the stack's top
    /// entry): fills the clocks its steps reset and bound from above (words
    /// words each) and answers whether time can pass in one of its states.
    bool loopClocks(RobustEntry* e, RobustEntry* top, const Successor& s, size_t words, uint32_t* resetClocks,
                    uint32_t* boundedClocks);
    /// Whether the loops from e up to s and from the entries below e whose
    /// counts differ from the top's where e's do (a run) pass the clock test:
    /// they let time pass in a state above e and reset every clock they
    /// bound. Their tests then share the prefix, which this selects.
    bool runPassesClockTest(RobustEntry* e, RobustEntry* top, const Successor& s);
    /// After runPassesClockTest, while no other loop is tested: the length
    /// past which the run's loop tests are sure to find nothing from what is
    /// known, or NO_LENGTH. It is 0 where s's zone with the clocks reset freed
    /// lies in s's, else the steps of the first level of the last-steps bound
    /// that excludes a loop (of those it always uses, worked out already).
    size_t findsNothingPast() const;
    static constexpr size_t NO_LENGTH = SIZE_MAX;
    /// The entry's counts (see RobustEntry), worked out once, with those of
    /// every entry below it.
    const uint32_t* countsOf(RobustEntry* entry);
    /// For a loop that passes the clock test, with resetClocks as loopClocks
    /// gave them: whether it enlarges s's zone, which it then joins.
    bool enlarges(RobustEntry* e, RobustEntry* top, Successor& s, const uint32_t* resetClocks, size_t words);
    /// Whether the loop of the nodes, their zones stepped back from the first
    /// one's, ends with a zone K that enlarges zone; path's first federation
    /// is then K. Needs a prepared test.
    bool loopEnlarges(std::vector<LoopNode>& path, const dbm::fed_t& zone);

    /// The node of the new state (its zone left empty).
    LoopNode nodeOf(const Successor& s) const;
    /// The node of a stacked entry (its zone left empty), with its step back.
    LoopNode nodeOf(RobustEntry* entry);
    /// W, past in node's state, stepped back through node's transition into
    /// state; the node's recorded step is used where it holds for state.
    void stepBackInto(LoopNode& node, SymbolicState* state, dbm::fed_t& w);
    /// Whether time can pass in the entry's state, worked out once.
    bool timePassesIn(RobustEntry* entry);

    /// A new state of source's locations and variables with the zone, taken
    /// through target's transition by the own stages (owned by the caller),
    /// or null where a stage rejects it.
    SymbolicState* imageOf(const LoopNode& source, const dbm::fed_t& zone, const LoopNode& target);
    /// The first length nodes of the prefix (the new state's, then one per
    /// entry from the top down), stepped back from its zone with the clocks
    /// reset freed; valid until beginState or another set of clocks.
    const std::vector<LoopNode>& prefixOf(size_t length);
    /// The own extrapolation stage and the bounds it tells (null without).
    pipeline::Filter<Successor, Successor>* extrapolationStage() const { return stages.extrapolation; }
    const ExtrapolationBounds* extrapolationBounds() const { return stages.bounds; }

    /// Whether a fixpoint was given up before its end (only in a fuzz target,
    /// which bounds them) since the search started.
    bool cutShort() const { return cut; }

private:
    /// The stages, owned by collection.
    struct Stages {
        pipeline::ConnectableCollection collection;
        pipeline::Filter<Successor, Successor>* successor = nullptr;
        pipeline::Filter<Successor, Successor>* delay = nullptr;
        pipeline::Filter<Successor, Successor>* extrapolation = nullptr;
        pipeline::Sink<Successor>* dummy = nullptr;
        const ExtrapolationBounds* bounds = nullptr;  // extrapolation's, when it tells them
    };
    /// The nodes stepped back from the new state's zone with the clocks of
    /// reset freed; the last one is tail's.
    struct Prefix {
        std::vector<LoopNode> nodes;
        std::vector<uint32_t> reset;
        RobustEntry* top = nullptr;
        RobustEntry* tail = nullptr;
        bool inside = false;  // nodes[0]'s zone lies in the new state's
    };

    /// Makes the prefix the one for the clocks reset, unless it already is.
    void selectPrefix(const uint32_t* resetClocks, size_t words, const Successor& s, RobustEntry* top);
    /// Extends the prefix to length nodes.
    void extendPrefix(size_t length);
    /// loopClocks without e's own state: whether time passes in a state
    /// above e up to the top.
    bool clocksAbove(RobustEntry* e, RobustEntry* top, const Successor& s, size_t words, uint32_t* resetClocks,
                     uint32_t* boundedClocks);
    /// Marks in the bit sets the clocks that the step through edges from
    /// state (not changed) resets and bounds from above.
    void recordStep(SymbolicState* state, Edge* const* edges, uint32_t* resetClocks, uint32_t* boundedClocks);
    std::shared_ptr<const RecordedStep> recordStepBack(SymbolicState* state, Edge* const* edges);
    /// The entry's step back into the state below it, recorded once.
    const std::shared_ptr<const RecordedStep>& stepBackOf(RobustEntry* entry);

    base::Pointer<System> system;
    Stages stages;
    Prefix prefix;
    std::vector<uint32_t> ownStep;  // the new state's step: 2 bit sets, empty until needed
    std::vector<RobustEntry*> countChain;  // scratch of countsOf
    LastStepsBound lastSteps;
    bool cut = false;
};
