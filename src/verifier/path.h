// Trace reconstruction: a diagnostic trace holds transitions only, so it is
// replayed symbolically from the initial state with the search's transition,
// priority, successor and delay stages into a chain of Path steps, each with
// the state reached.
// A chain can be narrowed backwards (refine) and turned into a timed run
// (generateConcrete), with the two state decorators that needs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/object.h"
#include "dbm/fed.h"
#include "model/edge_array.h"
#include "model/expression.h"
#include "model/state_decorators.h"

class FilterConfiguration;
class SymbolicState;
class System;
class Trace;

/// One step of a reconstructed trace: the transition into it and the
/// symbolic state (one zone) it reaches. Steps keep their parents alive.
class Path : public base::Object {
public:
    /// parent may be null (the first step); takes ownership of state.
    Path(base::Pointer<Path> parent, ConstEdgeArray edges, SymbolicState* state);
    /// Returns the state to its pool; releases the chain of parents.
    ~Path() override;
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;

    /// On the last step: sets every step's next link and answers the first step.
    Path* linkForward();
    /// On the last step: narrows each earlier step's zone to the part from
    /// which the rest of the chain can be followed. Bug from stepBack passes.
    void refine();
    /// On the last step, with a valuation (one double per clock, reference
    /// clock first) in its zone: sets the delay of every step and rewrites the
    /// valuation into the one at the start of the first step. Throws
    /// std::out_of_range "Failed to generate trace" when no run fits.
    void generateConcrete(double* valuation, size_t n);
    /// The time the run stayed in the state before reaching the valuation v,
    /// taken off v's running clocks; margin keeps strict lower bounds apart.
    static double retractDelay(SymbolicState* state, System* system, double* v, size_t n, double margin);

    Path* getParent() const { return parent.get(); }
    Path* getNext() const { return next; }
    ConstEdgeArray getEdges() const { return edges; }
    SymbolicState* getState() const { return state; }
    double getDelay() const { return delay; }
    const base::Pointer<Expression>& getBlocking() const { return blocking; }
    void setBlocking(const base::Pointer<Expression>& expression) { blocking = expression; }

private:
    base::Pointer<Path> parent;
    Path* next = nullptr;  // set by linkForward
    ConstEdgeArray edges;
    base::Pointer<Expression> blocking;
    SymbolicState* state;  // owned
    double delay = 0;
};

/// The last step of the trace replayed from initial (borrowed, not changed)
/// through the registry's "transition-filter", "copy-filter" (the priority
/// rule, when the model has priorities), "successor-filter" and
/// "delay-filter": among the candidates of the last step, the first on which
/// target holds (the first one when target is null); null when there is none,
/// or when some step of the trace cannot be followed.
base::Pointer<Path> generatePath(const FilterConfiguration* registry, SymbolicState* initial,
                                 const base::Pointer<Trace>& trace, const base::Pointer<Expression>& target);

/// Records which clocks a transition resets: a flag per clock and a count
/// of distinct clocks (both the creator's); everything else is neutral.
class ResetRecorder : public SimulatingStateDecorator {
public:
    /// The scratch arrays are as long as the state's variable and meta arrays.
    ResetRecorder(PublicState* state, int32_t* variables, int32_t* meta, bool* flags, int32_t* counter)
        : SimulatingStateDecorator(state, variables, meta), flags(flags), counter(counter)
    {
    }
    void reset(cindex_t x, int32_t) override;

private:
    bool* flags;
    int32_t* counter;
};

/// A state whose clocks live in a separate federation (the creator's): clock
/// constraints and resets go there, everything else to the wrapped state. It
/// shows no symbolic view, so that no evaluation reaches the wrapped zone.
class ProxyState : public StateDecorator {
public:
    ProxyState(PublicState* state, dbm::fed_t* federation) : StateDecorator(state), federation(federation) {}
    bool tighten(const constraint_t* constraints, size_t n) override;
    void reset(cindex_t x, int32_t value) override { federation->assignClockValue(x, value); }
    SymbolicState* getSymbolicState() override { return nullptr; }

private:
    dbm::fed_t* federation;
};
