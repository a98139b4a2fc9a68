// Liveness checking: E[] p (and A<> p as E[] not p) by a depth-first search
// of the states satisfying p, in which time passes only while p holds. A
// witness is a confirmed cycle on the search stack, a state where time can
// diverge, or a deadlocked state; it is reported as a pair of trace indices.
#pragma once

#include <cstdint>
#include <utility>

#include "base/hash.h"
#include "base/object.h"
#include "dbm/fed.h"
#include "model/edge_array.h"
#include "model/expression.h"
#include "model/system.h"
#include "pipeline/filter.h"
#include "search/successor.h"
#include "verifier/search_stack.h"
#include "verifier/search_stages.h"

class DeadlockHelper;
class FilterConfiguration;
class PassedList;
class WaitingStack;

/// A pair of trace-store indices reported by the liveness stages.
using TracePair = std::pair<int32_t, int32_t>;

/// Whether evaluating the expression on a symbolic state keeps a convex set
/// of valuations convex (no clock disjunction, no deadlock predicate).
bool isConvex(Expression& expression);

/// Restricts each state to the predicate and lets time pass within it, for a
/// convex predicate; drops (and releases) a state that leaves nothing.
class ConvexDelayFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    /// "verifier:EXPRESSION" only.
    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    bool tryPut(Successor* successor) override;

private:
    base::Pointer<Expression> expression;
};

/// The same for any predicate: only valuations reached by delaying without
/// passing through a point where the predicate is false are kept.
class RestrictedDelayFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    /// "verifier:EXPRESSION" only; also makes its negation.
    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    bool tryPut(Successor* successor) override;

private:
    base::Pointer<Expression> expression;
    base::Pointer<Expression> notExpression;
};

/// Reports a state (pair (s, s)) in which time can pass and some zone is
/// unbounded in every clock. Always answers true.
class UnboundednessDetector : public pipeline::AbstractFilter<Successor, TracePair> {
public:
    bool tryPut(Successor* successor) override;
};

/// Reports a state (pair (s, s)) with valuations from which neither a
/// transition nor a delay out of its zone is possible. Always answers true.
class DeadlockDetector : public pipeline::CompoundFilter<Successor, TracePair> {
public:
    explicit DeadlockDetector(const FilterConfiguration* registry);
    /// Every key goes to the members; "verifier:SYSTEM" is kept.
    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    bool tryPut(Successor* successor) override;
    /// Whether the state (not changed) has deadlocked valuations.
    bool findDeadlock(SymbolicState* state);

private:
    bool subtractEnabled(dbm::fed_t* enabled);

    DeadlockHelper* enablers;  // owned through members
    base::Pointer<System> system;
    dbm::fed_t remaining;
};

/// The work the stack's cycle tests may do, in entries visited and backward
/// steps taken: what a search starts with and what each stacked state adds.
/// Verdicts do not depend on it (see DFSStack::tryPut); tests lower it to
/// check so (the search reads it when it starts).
struct CycleTestCredit {
    int64_t start = 65536;
    int64_t perState = 64;
};
extern CycleTestCredit cycleTestCredit;

struct LivenessEntry;
/// A liveness stack entry's place in the table of exact repeats.
struct RepeatNode : HashTable::Node {
    LivenessEntry* owner;
};
/// A state on the liveness stack, in its tables by the hash of its discrete
/// part and by that and the zone's.
struct LivenessEntry : StackEntry<LivenessEntry> {
    RepeatNode repeat;
};

/// The search stack of the liveness search, with a table of its entries by
/// the hash of their discrete part. Popped states go to the passed list.
class DFSStack : public pipeline::AbstractFilter<Successor, TracePair>, public SearchStack<LivenessEntry> {
public:
    /// passed is borrowed (the checker's).
    explicit DFSStack(PassedList* passed) : SearchStack(passed) {}
    ~DFSStack() override;

    /// Keeps "verifier:SYSTEM".
    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    /// Takes the successor's state onto the stack; when it closes a cycle that
    /// can be taken for ever, first reports (entry, successor) to the sink.
    bool tryPut(Successor* successor) override;
    /// Readies the cycle tests for a new search: with bounded work where the
    /// zones are abstracted (finitely many), without limit otherwise.
    void startSearch(bool abstracted);

private:
    using Entry = LivenessEntry;
    struct PreNode {
        ConstEdgeArray edges;
        Expression* extra;
        SymbolicState* state;
        dbm::fed_t federation;
    };

    void unlink(Entry& entry) override;
    bool confirmCycle(Entry* entry, const Successor& successor);
    /// W through node's transition back into state's clock space.
    void stepBackInto(const PreNode& node, SymbolicState* state, dbm::fed_t& w);
    bool closesCycle(Entry* entry, const Successor& successor);

    HashTable table;    // by the hash of the discrete part
    HashTable repeats;  // by the hashes of the discrete part and the zone
    // What the cycle tests may still do (CycleTestCredit), so that their
    // work stays linear in the stacked states; what each push adds.
    int64_t confirmCredit = 0;
    int64_t creditPerState = 0;
    base::Pointer<System> system;
};

/// The E[] checker: a compound of the registry's passed list, successor,
/// trace-store, extrapolation and transition stages with its own stack,
/// waiting stack, delay filters and detectors. Its members are those stages,
/// one each (owned through members), and the flags of the run.
class LivenessChecker : public pipeline::CompoundFilter<Successor, TracePair> {
public:
    explicit LivenessChecker(const FilterConfiguration* registry);
    /// A new checker, owned by the caller.
    static LivenessChecker* newInstance(const FilterConfiguration* registry);

    /// Every key goes to the members first; then "verifier:STOP",
    /// "verifier:EXPRESSION" (chooses the delay filter) and "verifier:TRACESTORE".
    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    /// Wires the members, then prepares them.
    void prepare() override;
    /// Clears the stack, the waiting stack and the passed list.
    void unprepare() override;
    /// Searches from the initial successor (whose state it takes) for a
    /// witness; answers true. Needs a passed list, a successor and a
    /// transition stage.
    bool tryPut(Successor* initial) override;

private:
    bool stop = false;
    bool traceStorePresent = false;
    WaitingStack* waiting = nullptr;
    DFSStack* stack = nullptr;
    PassedList* passed = nullptr;
    pipeline::Filter<SymbolicState, Successor>* transition = nullptr;
    StackedStateFilter* toState = nullptr;
    pipeline::Filter<Successor, Successor>* successor = nullptr;
    pipeline::Filter<Successor, Successor>* traceStoreFilter = nullptr;
    pipeline::Filter<Successor, Successor>* extrapolation = nullptr;
    DeadlockDetector* deadlock = nullptr;
    UnboundednessDetector* unbounded = nullptr;
    FanOut* fanOut = nullptr;
    pipeline::Filter<Successor, Successor>* selectedDelay = nullptr;
    RestrictedDelayFilter* restricted = nullptr;
    ConvexDelayFilter* convex = nullptr;
    pipeline::Sink<Successor>* entry = nullptr;  // where the initial successor enters
};
