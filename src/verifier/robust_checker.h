// Robust reachability: E<>* p (and A[]* p as E<>* not p) when clocks may
// drift. A depth-first search with extrapolation in drift mode detects loops
// on its stack along which drift accumulates, enlarges a loop's state by the
// zone that can be traversed for ever, and explores enlarged states again.
// The stacked entries are grouped in robust_groups.h, the steps of loops are
// in robust_loop_steps.h, the loop checks in robust_loop_check.h,
// robust_last_steps.h and robust_rows.h; doc/robust_search.md gives the
// reasons behind them.
#pragma once

#include <cstdint>
#include <deque>

#include "base/hash.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "pipeline/filter.h"
#include "search/successor.h"
#include "verifier/robust_groups.h"
#include "verifier/robust_loop_check.h"
#include "verifier/robust_rows.h"
#include "verifier/search_stack.h"
#include "verifier/search_stages.h"

class FilterConfiguration;
class PassedList;

/// Whether a transition's budget stops at RobustDFSStack::MAX_BUDGET; off,
/// it grows along the whole path. Tests switch it off to compare the answers.
extern bool robustSearchBounded;

/// The item of the robust search: a successor, its edges an interned array,
/// with the number of transitions enumerated with it, how often the same
/// transition may meet an including stacked state, and whether its source
/// met one. The Successor stages see only the Successor part and pass the
/// same record on.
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

/// The search stack of the robust search: a new state is tested for the
/// loops it closes through the stacked states of its locations and variables
/// that include it, alone (LoopCheck) and in rows (LoopRows), and is stacked,
/// enlarged (onto the enlarged stack) or dropped by its transition's budget.
class RobustDFSStack : public pipeline::CompoundFilter<Successor, Successor>, public SearchStack<RobustEntry> {
public:
    /// How often one transition may meet an including stacked state before
    /// the state it reaches is dropped. The budget of a state met for the
    /// first time grows by its siblings up to this: a transition that meets
    /// an including stacked state is followed once more, so that the loops
    /// through the state it reaches close there too and go into rows.
    static constexpr int32_t MAX_BUDGET = 2;

    /// passed, waiting and enlarged are the checker's (borrowed).
    RobustDFSStack(const FilterConfiguration* registry, PassedList* passed, RWaitingStack* waiting,
                   RWaitingStack* enlarged);
    ~RobustDFSStack() override;

    /// Every key goes to the loop check's stages; "verifier:SYSTEM" is kept.
    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    void prepare() override;
    void unprepare() override;
    /// Takes an RSuccessor's state: stacks it and passes it on, enlarges it
    /// (to the enlarged stack) when it closes a drifting loop, or drops it.
    bool tryPut(Successor* successor) override;
    /// Passes the successor (an RSuccessor) on to next (the passed list);
    /// where next drops it, tests a copy's loops through the stacked states
    /// that include it as tryPut does, without the budget: an enlarged copy
    /// goes to the enlarged stack.
    bool probe(Successor* successor, pipeline::Sink<Successor>* next);
    /// Readies the stack for a new search.
    void startSearch();
    /// Removes every entry without storing them and forgets what the loop
    /// tests of the search learnt.
    void endSearch();
    /// Whether the search so far left a loop it met untested (a limit of
    /// RobustLoopLimits was met, or a fixpoint cut short).
    bool leftLoopsUntested() const { return rows.leftUntested() || loopCheck.cutShort(); }

private:
    enum class LoopOutcome { STACK, ENLARGED, DROPPED };
    /// The loop tests and the budget test of the successor (edges: its
    /// interned transition) against the stacked states of its group (null:
    /// none) that include it, from the top down; found tells whether there
    /// was one.
    LoopOutcome testLoops(RSuccessor& successor, ConstEdgeArray edges, RobustGroup* group, bool& found);
    /// The tests of one entry in testLoops; STACK goes on to the next.
    LoopOutcome testEntry(RobustEntry* entry, RSuccessor& successor, ConstEdgeArray edges, int32_t& matches,
                          bool& found);
    /// The budget test alone over the group's entries from position last down
    /// to first (their loop tests find nothing), found as testLoops says.
    /// same is the next entry down that the successor's transition reached.
    LoopOutcome countMatches(RSuccessor& successor, const RobustGroup& group, size_t first, size_t last,
                             RobustEntry*& same, int32_t& matches, bool& found);
    /// Whether the loop from the entry up to the successor enlarges the
    /// successor's zone (and then its zone is enlarged).
    bool checkCycle(RobustEntry* entry, RSuccessor& successor);
    void unlink(RobustEntry& entry) override;

    StackedGroups groups;  // the stacked entries
    base::Pointer<System> system;
    RWaitingStack* waiting;
    RWaitingStack* enlarged;
    LoopCheck loopCheck;
    LoopRows rows;
    bool reached = false;   // tryPut was called since probe passed a successor on
    bool heldOnly = false;  // the loops tested are those of a state the passed list holds (no budget)
};

/// The E<>* checker. Goal states go, as copies, through the query filter to
/// the checker's sink. Its members are mostly the stages of the pipeline it
/// wires, one each (owned through members).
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
    bool cut = false;  // a fuzz target's step limit ended the search early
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
