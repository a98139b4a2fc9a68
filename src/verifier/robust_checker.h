// Robust reachability: E<>* p (and A[]* p as E<>* not p) when clocks may
// drift. A depth-first search with extrapolation in drift mode detects loops
// on its stack along which drift accumulates, enlarges a loop's state by the
// zone that can be traversed for ever, and explores enlarged states again.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/hash.h"
#include "base/object.h"
#include "dbm/fed.h"
#include "model/edge_array.h"
#include "model/expression.h"
#include "model/state_decorators.h"
#include "model/system.h"
#include "pipeline/filter.h"
#include "search/successor.h"
#include "verifier/liveness_checker.h"

class ExtrapolationBounds;
class FilterConfiguration;
class PassedList;

/// Whether loop tests first bound the zone a loop ends with by the forward
/// images along its last steps (RobustDFSStack::lastStepsExclude). Searches
/// and verdicts do not depend on it; tests switch it off to check so.
extern bool robustLastStepsBound;

/// Whether a transition's budget stops at 2 (RobustDFSStack::tryPut); off,
/// it grows along the whole path. Tests switch it off to compare the answers.
extern bool robustSearchBounded;

/// The limits of the rows of kept loops (RobustDFSStack::compositeEnlarges).
/// A search that meets one leaves some loop untested and so cannot back a
/// goal it did not find. Tests lower them to meet them on small models.
struct RobustLoopLimits {
    size_t loopsPerState = 16;  // kinds of loop kept per stacked state
    size_t loopsPerRow = 32;    // kept loops taken into one row
    size_t rowsPerState = 64;   // rows tested per stacked state
    size_t keptStates = 65536;  // state copies kept in loops on the whole stack
};
extern RobustLoopLimits robustLoopLimits;

/// The item of the robust search: a successor with the number of transitions
/// enumerated with it, how often the same transition may meet an including
/// stacked state, and whether its source met one. The Successor stages see
/// only the Successor part and pass the same record on.
struct RSuccessor : Successor {
    int32_t siblings = 1;
    int32_t budget = 1;
    int32_t revisit = 0;
};

/// The transitions to explore, last in first out, gathered per enumerated
/// state: a batch gets its sibling count and revisit mark when complete.
/// It does not own the states of its records.
class RWaitingStack : public pipeline::Buffer<Successor, RSuccessor> {
public:
    /// A record with edges joins the pending batch; the end of an
    /// enumeration (no edges) moves the batch onto the stack. Always true.
    bool tryPut(Successor* successor) override;
    /// Moves the newest record into out; false when empty.
    bool tryGet(RSuccessor* out) override;
    unsigned getSize() override { return unsigned(stack.size()); }
    /// Drops the records; their states belong to others.
    void clear();
    /// Releases the states of the records, then drops them: for a stack
    /// filled by push alone, whose records own their states.
    void releaseStates();
    /// Puts a state to explore again (owned by the record) right on the stack.
    void push(SymbolicState* state);

    int32_t nextBudget = 1;
    bool nextRevisit = false;

private:
    std::deque<RSuccessor> stack;
    std::deque<RSuccessor> pending;
};

/// Records the clocks a step bounds from above and the clocks it resets.
class StepRecorder : public SimulatingStateDecorator {
public:
    /// The bit sets have one bit per clock and belong to the caller.
    StepRecorder(PublicState* state, int32_t* variables, int32_t* meta, uint32_t* resetClocks,
                 uint32_t* boundedClocks)
        : SimulatingStateDecorator(state, variables, meta), resetClocks(resetClocks), boundedClocks(boundedClocks)
    {
    }
    bool tighten(const constraint_t* constraints, size_t n) override;
    void reset(cindex_t x, int32_t) override;

private:
    uint32_t* resetClocks;
    uint32_t* boundedClocks;
};

/// Passes on a copy of each successor's state (the original stays the sender's).
class StateDuplicator : public pipeline::AbstractFilter<Successor, Successor> {
public:
    bool tryPut(Successor* successor) override;
};

class RobustDFSStack;

/// Hands each successor to the stack's probe on its way to the passed list,
/// so that a state the passed list holds still closes its loops through
/// the stacked states.
class LoopProbe : public pipeline::AbstractFilter<Successor, Successor> {
public:
    explicit LoopProbe(RobustDFSStack* stack) : stack(stack) {}
    bool tryPut(Successor* successor) override;

private:
    RobustDFSStack* stack;
};

/// The search stack of the robust search. Its own successor, delay and
/// (drift) extrapolation stages compute the forward images of loops.
class RobustDFSStack : public pipeline::CompoundFilter<Successor, Successor> {
public:
    /// passed, waiting and enlarged are the checker's (borrowed).
    RobustDFSStack(const FilterConfiguration* registry, PassedList* passed, RWaitingStack* waiting,
                   RWaitingStack* enlarged);
    ~RobustDFSStack() override;

    /// Every key goes to the own stages; "verifier:SYSTEM" is kept.
    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    /// Wires the own stages and switches their extrapolation to drift mode.
    void prepare() override;
    /// Takes an RSuccessor's state: stacks it and passes it on, enlarges it
    /// (to the enlarged stack) when it closes a drifting loop, or drops it.
    bool tryPut(Successor* successor) override;
    /// Passes the successor (an RSuccessor) on to next (the passed list);
    /// where next drops it, tests a copy's loops through the stacked states
    /// that include it as tryPut does, without the budget: an enlarged copy
    /// goes to the enlarged stack.
    bool probe(Successor* successor, pipeline::Sink<Successor>* next);
    /// Removes the top entry, storing its state in the passed list.
    void pop();
    /// Removes every entry without storing them.
    void clear();
    SymbolicState* top() const { return topEntry->state; }
    bool empty() const { return topEntry == nullptr; }
    /// Forgets the state of the entry holding it (released elsewhere).
    void disown(SymbolicState* state);
    /// Readies the stack for a new search.
    void startSearch() { untested = false; }
    /// Whether the search so far left a loop it met untested (a limit of
    /// RobustLoopLimits was met).
    bool leftLoopsUntested() const { return untested; }

private:
    /// A step back recorded on a state, with a copy of the state's
    /// locations and values (owned).
    struct RecordedStep {
        StepBackRecord step;
        SymbolicState* origin = nullptr;
        RecordedStep() = default;
        RecordedStep(const RecordedStep&) = delete;
        RecordedStep& operator=(const RecordedStep&) = delete;
        ~RecordedStep();
        /// Whether the step holds for state: the same locations and values,
        /// meta variables too (not part of a state's identity, but read by
        /// guards and updates).
        bool recordedFor(const SymbolicState& state) const;
    };
    struct PreNode {
        ConstEdgeArray edges;
        Expression* extra;
        SymbolicState* state;
        dbm::fed_t federation;
        bool delays;  // time can pass in state
        // The step back through edges into the state the transition leaves:
        // the entry's for a node built from one, else recorded when first used.
        std::shared_ptr<const RecordedStep> back;
    };
    /// A loop closed at an entry that fails the clock test alone, kept for
    /// testing it together with the entry's other such loops: its nodes as
    /// in checkCycle (copies of the states, owned), the clocks its steps
    /// reset and bound (words each) and whether time passes in it.
    struct LoopRecord {
        std::vector<PreNode> nodes;
        std::vector<base::Pointer<Expression>> extras;  // keeps the nodes' extras
        // Each number of locations and variables its nodes pass through,
        // with the first node that does, in the order of the nodes.
        std::vector<std::pair<uint32_t, uint32_t>> firstVisits;
        std::vector<uint32_t> resetClocks;
        std::vector<uint32_t> boundedClocks;
        bool delays;
        uint32_t clockKey;   // a hash of the clocks and delays
        uint32_t id;         // unique in the search
        uint32_t epoch = 0;  // the row test that last looked at it
    };
    struct Entry : HashTable::Node {
        SymbolicState* state;
        ConstEdgeArray edges;
        base::Pointer<Expression> extra;
        Entry* below;
        uint32_t depth;  // the entries below this one
        // Worked out when a loop test first needs them: whether time can pass
        // in the state, and, over the steps into this entry and the entries
        // below it, how many reset each clock, how many bound each clock from
        // above, and in how many states time can pass (one count per clock,
        // then one per clock, then one).
        int8_t timePasses;  // -1 not known yet
        bool countsKnown;
        int32_t discreteId;  // the number of its locations and variables, -1 not known yet
        std::vector<uint32_t> counts;
        // The step back through edges into the state below, recorded when a
        // loop test first builds a node for the entry.
        std::shared_ptr<const RecordedStep> back;
        // The loops closed here that fail the clock test alone, one per set
        // of clocks reset and bounded, and the rows of kept loops already
        // tested with a new loop closed here (its clocks reset and bounded,
        // then the records' ids).
        std::vector<LoopRecord> loops;
        std::vector<std::vector<uint32_t>> composites;
    };

    enum class LoopOutcome { STACK, ENLARGED, DROPPED };
    /// The loop tests and the budget test of the successor against the
    /// stacked states that include it; found tells whether there was one.
    LoopOutcome testLoops(RSuccessor& successor, bool& found);
    /// Whether the loop from the entry up to the successor enlarges the
    /// successor's zone (and then its zone is enlarged).
    bool checkCycle(Entry* entry, RSuccessor& successor);
    /// Whether the loop from the entry up to the successor, which fails the
    /// clock test alone, drifts together with other loops closed at the
    /// entry (and then the successor's zone is enlarged); keeps the loop.
    bool compositeEnlarges(Entry* entry, RSuccessor& successor, const uint32_t* resetClocks,
                           const uint32_t* boundedClocks, bool delays);
    /// Whether the loop of the nodes (each one's successor in time before
    /// it, the first node's after the last), with the zones stepped back
    /// from the first one's, ends with a zone K that enlarges zone; path's
    /// first federation is then K.
    bool loopEnlarges(std::vector<PreNode>& path, const dbm::fed_t& zone);
    /// Fills the clocks the steps of the loop from the entry up to the
    /// successor reset and bound (words words each) and answers whether time
    /// can pass in one of the loop's states.
    bool loopClocks(Entry* entry, const RSuccessor& successor, size_t words, uint32_t* resetClocks,
                    uint32_t* boundedClocks);
    /// Makes prefix the steps back from the successor's zone with the given
    /// clocks freed, unless it already is.
    void selectPrefix(const uint32_t* resetClocks, size_t words, const RSuccessor& successor);
    /// Forgets what the loop tests of the last new state shared.
    void forgetLoopTests();
    /// Extends prefix to length nodes (the length - 1 entries below the top).
    void extendPrefix(size_t length);
    /// Whether the forward images along the last steps of every loop of n
    /// nodes show that its zone cannot enlarge zone (see checkCycle).
    bool lastStepsExclude(size_t n, const dbm::fed_t& zone);
    /// A new state of source's locations and variables with the zone, taken
    /// through target's transition by the own stages (owned by the caller),
    /// or null where a stage rejects it.
    SymbolicState* imageOf(const PreNode& source, const dbm::fed_t& zone, const PreNode& target);
    /// A federation such that what the own stages make of a zone inside one
    /// of zone's, taken from source's state through target's transition,
    /// lies zone by zone in its zones (see lastStepsExclude); needs
    /// extrapolationBounds.
    dbm::fed_t imageBound(const PreNode& source, const dbm::fed_t& zone, const PreNode& target);
    /// The number of the state's locations and variables in this search
    /// (hash: theirs); of an entry's, worked out once.
    uint32_t discreteIdOf(const SymbolicState& state, uint32_t hash);
    uint32_t discreteIdOf(Entry* entry);
    /// Whether time can pass in the entry's state, worked out once.
    bool timePassesIn(Entry* entry);
    /// The entry's counts (see Entry), worked out once.
    const uint32_t* countsOf(Entry* entry);
    void recordStep(SymbolicState* state, Edge* const* edges, uint32_t* resetClocks, uint32_t* boundedClocks);
    /// W, past in node's state, stepped back through node's transition into
    /// state; the node's recorded step is used where it holds for state.
    void stepBackInto(PreNode& node, SymbolicState* state, dbm::fed_t& w);
    std::shared_ptr<const RecordedStep> recordStepBack(SymbolicState* state, Edge* const* edges);
    /// The entry's step back into the state below it, recorded once.
    const std::shared_ptr<const RecordedStep>& stepBackOf(Entry* entry);
    void removeTop(bool store);
    void forgetLoops(Entry* entry);

    pipeline::Filter<Successor, Successor>* successor = nullptr;
    pipeline::Filter<Successor, Successor>* delay = nullptr;
    pipeline::Filter<Successor, Successor>* extrapolation = nullptr;
    const ExtrapolationBounds* extrapolationBounds = nullptr;  // extrapolation's, when it tells them
    pipeline::Sink<Successor>* dummy = nullptr;
    HashTable table;
    Entry* topEntry = nullptr;
    base::Pointer<System> system;
    PassedList* passed;
    RWaitingStack* waiting;
    RWaitingStack* enlarged;
    std::vector<Entry*> spare;  // owned, recycled entries
    bool reached = false;  // tryPut was called since probe passed a successor on
    bool heldOnly = false;  // the loops tested are those of a state the passed list holds (no budget)
    bool untested = false;  // see leftLoopsUntested
    size_t keptNodes = 0;  // the nodes of every entry's loops (each has one at least)
    uint32_t nextLoopId = 0;
    // The kept loops by the numbers of locations and variables they pass
    // through.
    struct RecordRef {
        Entry* entry;
        uint32_t index;  // in its loops
    };
    std::vector<std::vector<RecordRef>> visitors;
    std::vector<uint32_t> keptResets;  // per clock, the kept loops that reset it
    std::vector<uint32_t> pivotIds;  // the numbers the row test's loop passes through
    // Where the loop of the current row test passes through each number of
    // locations and variables: valid where the stamp is the epoch.
    std::vector<uint32_t> pivotStamps;
    std::vector<size_t> pivotAt;
    uint32_t pivotEpoch = 0;
    // The loop tests of one new state against the stacked states that include
    // it share what depends only on the new state and the stack above the
    // including state: the clocks its own step resets and bounds (2 bit sets
    // of words each, empty until needed), and the nodes stepped back from
    // the same zone (the new state's first, then one per entry from the top
    // down, prefixTail's last) for the clocks reset being those of
    // prefixReset, with what the forward images along the last 1, 2, 4, ...
    // of those nodes showed (1 no enlargement, 0 nothing).
    std::vector<uint32_t> ownStep;
    std::vector<Entry*> countChain;  // scratch of countsOf
    std::vector<PreNode> prefix;
    std::vector<uint32_t> prefixReset;
    Entry* prefixTail = nullptr;
    bool prefixInside = false;  // prefix[0]'s zone lies in the new state's
    std::vector<int8_t> lastSteps;
    // Per level of lastStepsExclude, the loop tests that looked at it and
    // those it excluded, in this search.
    std::vector<uint32_t> levelTries;
    std::vector<uint32_t> levelHits;

    // The locations and variables met in this search, numbered.
    std::unordered_multimap<uint32_t, uint32_t> discreteIds;  // by hash
    std::vector<SymbolicState*> discreteStates;               // by number, owned copies
};

/// The E<>* checker. Goal states go, as copies, through the query filter to
/// the checker's sink.
class RobustReachabilityChecker : public pipeline::CompoundFilter<Successor, Successor> {
public:
    explicit RobustReachabilityChecker(const FilterConfiguration* registry);
    /// A new checker, owned by the caller.
    static RobustReachabilityChecker* newInstance(const FilterConfiguration* registry);

    /// "verifier:STOP" and "verifier:TRACESTORE" are noted; every key goes to
    /// all members.
    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    void prepare() override;
    /// Clears the stack, the waiting stacks and the passed list.
    void unprepare() override;
    /// Searches from the initial successor (whose state it takes); answers true.
    bool tryPut(Successor* initial) override;
    /// Whether the last search left a loop untested or was cut short: a goal
    /// it did not find may then be there.
    bool leftLoopsUntested() const { return cut || stack->leftLoopsUntested(); }

private:
    bool stop = false;
    bool cut = false;
    bool traceStorePresent = false;
    RWaitingStack* waiting = nullptr;
    RWaitingStack* enlarged = nullptr;
    RobustDFSStack* stack = nullptr;
    PassedList* passed = nullptr;
    pipeline::Filter<SymbolicState, Successor>* transition = nullptr;
    StackedStateFilter* toState = nullptr;
    pipeline::Filter<Successor, Successor>* successor = nullptr;
    pipeline::Filter<Successor, Successor>* extrapolation = nullptr;
    pipeline::Filter<Successor, Successor>* traceStoreFilter = nullptr;
    pipeline::Filter<Successor, Successor>* delay = nullptr;
    StateDuplicator* duplicator = nullptr;
    LoopProbe* probe = nullptr;
    pipeline::Filter<Successor, Successor>* query = nullptr;
    FanOut* fanOut = nullptr;
    pipeline::Sink<Successor>* entry = nullptr;  // where the initial successor enters
};
