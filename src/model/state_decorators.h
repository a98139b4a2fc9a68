// State decorators: PublicStates that wrap another state to forward,
// neutralise or record what an evaluation does (the stepping back of a
// transition, constraint collection, reset indication). A decorator never
// owns the wrapped state and lives on the stack of the evaluation using it.
#pragma once

#include <cstdint>
#include <vector>

#include "dbm/bound.h"
#include "model/public_state.h"

class Edge;

/// Forwards every operation to the wrapped state.
class StateDecorator : public PublicState {
public:
    explicit StateDecorator(PublicState* state) : state(state) {}
    int32_t* getVariableValues() override { return state->getVariableValues(); }
    int32_t* getMetaValues() override { return state->getMetaValues(); }
    bool tighten(const constraint_t* constraints, size_t n) override { return state->tighten(constraints, n); }
    bool satisfies(cindex_t i, cindex_t j, raw_t raw) override { return state->satisfies(i, j, raw); }
    void reset(cindex_t x, int32_t value) override { state->reset(x, value); }
    const Location* getLocation(uint32_t process) override { return state->getLocation(process); }
    System* getSystem() override { return state->getSystem(); }
    SymbolicState* getSymbolicState() override { return state->getSymbolicState(); }
    ConcreteState* getConcreteState() override { return state->getConcreteState(); }

protected:
    PublicState* state;
};

/// A neutral state: no variable arrays, clock constraints always hold and
/// change nothing, resets do nothing; locations and System come from the
/// wrapped state.
class ConstStateDecorator : public PublicState {
public:
    explicit ConstStateDecorator(PublicState* state) : state(state) {}
    int32_t* getVariableValues() override { return nullptr; }
    int32_t* getMetaValues() override { return nullptr; }
    bool tighten(const constraint_t*, size_t) override { return true; }
    bool satisfies(cindex_t, cindex_t, raw_t) override { return true; }
    void reset(cindex_t, int32_t) override {}
    const Location* getLocation(uint32_t process) override { return state->getLocation(process); }
    System* getSystem() override { return state->getSystem(); }

protected:
    PublicState* state;
};

/// A neutral state whose variables live in two caller-supplied scratch arrays
/// (as long as the System's state and meta word counts), filled from the
/// wrapped state: evaluations write there, never into the wrapped state.
class SimulatingStateDecorator : public ConstStateDecorator {
public:
    SimulatingStateDecorator(PublicState* state, int32_t* variables, int32_t* meta);
    int32_t* getVariableValues() override { return variables; }
    int32_t* getMetaValues() override { return meta; }

protected:
    int32_t* variables;
    int32_t* meta;
};

/// What stepping back through a transition does to a zone: the clocks reset
/// (in the order of the updates) and the clock constraints of the source
/// invariants, the guards and the updates.
struct StepBackRecord {
    struct Reset {
        uint32_t clock;
        int32_t value;
    };
    std::vector<Reset> resets;
    std::vector<constraint_t> constraints;
};

/// Records the clock constraints and resets of a transition (System::stepBack).
class StepBackRecorder : public SimulatingStateDecorator {
public:
    /// Records into out (borrowed), which starts empty.
    StepBackRecorder(PublicState* state, int32_t* variables, int32_t* meta, StepBackRecord& out)
        : SimulatingStateDecorator(state, variables, meta), out(out) {}
    /// Appends the constraints; true.
    bool tighten(const constraint_t* constraints, size_t n) override;
    /// Appends (clock, value).
    void reset(cindex_t x, int32_t value) override;

private:
    StepBackRecord& out;
};

/// Tells which clocks a transition resets: a reset writes its value into the
/// caller's clock-value array (borrowed, one double per clock).
class ResetIndicator : public SimulatingStateDecorator {
public:
    ResetIndicator(PublicState* state, int32_t* variables, int32_t* meta, double* clockValues)
        : SimulatingStateDecorator(state, variables, meta), clockValues(clockValues) {}
    void reset(cindex_t x, int32_t value) override { clockValues[x] = value; }

private:
    double* clockValues;
};

/// Collects the clock constraints an evaluation makes into a caller's list
/// (borrowed); variable values are read from the wrapped state's arrays.
class ConstraintRecorder : public ConstStateDecorator {
public:
    ConstraintRecorder(PublicState* state, std::vector<constraint_t>& list);
    int32_t* getVariableValues() override { return variables; }
    int32_t* getMetaValues() override { return meta; }
    /// Appends the constraints in order; true.
    bool tighten(const constraint_t* constraints, size_t n) override;

    /// The invariant of the source location of the first edge (at least one edge).
    static void collectSourceInvariant(PublicState* state, std::vector<constraint_t>& list, Edge* const* edges);
    /// The invariants of the current locations of the processes of a priority
    /// group (every process when group is negative).
    static void collectInvariants(PublicState* state, std::vector<constraint_t>& list, int32_t group);
    /// The clock guards of the null-terminated edges, in order.
    static void collectGuards(PublicState* state, std::vector<constraint_t>& list, Edge* const* edges);

private:
    int32_t* variables;
    int32_t* meta;
    std::vector<constraint_t>& list;
};
