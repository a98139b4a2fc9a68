// The steps of the loops the robust search tests, and its stacked entries:
// the clocks a step resets and bounds, its step back recorded on its source
// state, and its forward image through the search's own successor, delay and
// (drift) extrapolation stages. The loop tests of robust_loop_check.h and
// robust_rows.h walk their loops through them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dbm/fed.h"
#include "model/edge_array.h"
#include "model/expression.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "pipeline/connectable_collection.h"
#include "pipeline/filter.h"
#include "search/successor.h"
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

/// A copy of a state that the loops kept through it share; the last to let
/// go returns it to its pool.
using SharedState = std::shared_ptr<SymbolicState>;
/// A new shared copy of state.
SharedState sharedCopyOf(SymbolicState& state);

/// Whether a clock of the bit set bounded (of words words) is not in reset:
/// a loop that bounds it from above and does not reset it cannot drift alone.
inline bool anyBoundedNotReset(const uint32_t* bounded, const uint32_t* reset, size_t words)
{
    for (size_t w = 0; w < words; ++w)
        if ((bounded[w] & ~reset[w]) != 0)
            return true;
    return false;
}

/// A loop whose first node ends with a zone inside zone, or apart from it,
/// cannot enlarge zone.
inline bool cannotEnlarge(const dbm::fed_t& first, const dbm::fed_t& zone)
{
    return first.includedIn(zone) || !first.overlaps(zone);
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
    // The step back through edges into the state below, recorded when a loop
    // test first builds a node for the entry.
    std::shared_ptr<const RecordedStep> back;
    // A copy of the state for the loops kept through the entry, made for
    // the first of them.
    SharedState keptCopy;

    /// Forgets what was worked out, for a new state.
    void forgetKnowledge();
    /// Whether time can pass in the state, worked out once.
    bool timePassesIn();
    /// The copy of the state that kept loops share.
    const SharedState& sharedCopy();
};

/// The steps of loops, through the search's transitions: what a step resets
/// and bounds, its steps back and its forward images, the latter two taken
/// with own successor, delay and drift extrapolation stages.
class LoopSteps {
public:
    explicit LoopSteps(const FilterConfiguration* registry);

    /// Every key goes to the own stages; "verifier:SYSTEM" is kept.
    void setProperty(const pipeline::PropertyKey* key, const void* value);
    /// Wires the own stages and switches their extrapolation to drift mode.
    void prepare();
    void unprepare();
    /// The System of the search (after "verifier:SYSTEM").
    System& getSystem() const { return *system; }

    /// Marks in the bit sets the clocks that the step through edges from
    /// state (not changed) resets and bounds from above.
    void recordClocks(SymbolicState* state, Edge* const* edges, uint32_t* resetClocks, uint32_t* boundedClocks);
    /// The node of the new state (its zone left empty).
    LoopNode nodeOf(const Successor& s) const;
    /// The node of a stacked entry (its zone left empty), with its step back.
    LoopNode nodeOf(RobustEntry* entry);
    /// W, past in node's state, stepped back through node's transition into
    /// state; the node's recorded step is used where it holds for state.
    void stepBackInto(LoopNode& node, SymbolicState* state, dbm::fed_t& w);
    /// A new state of source's locations and variables with the zone, taken
    /// through target's transition by the own stages, or none where a stage
    /// rejects it. Needs prepared stages.
    StateHolder imageOf(const LoopNode& source, const dbm::fed_t& zone, const LoopNode& target);
    /// The own extrapolation stage and the bounds it tells (null without).
    pipeline::Filter<Successor, Successor>* extrapolationStage() const { return stages.extrapolation; }
    const ExtrapolationBounds* extrapolationBounds() const { return stages.bounds; }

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

    std::shared_ptr<const RecordedStep> recordStepBack(SymbolicState* state, Edge* const* edges);
    /// The entry's step back into the state below it, recorded once.
    const std::shared_ptr<const RecordedStep>& stepBackOf(RobustEntry* entry);

    base::Pointer<System> system;
    Stages stages;
};
