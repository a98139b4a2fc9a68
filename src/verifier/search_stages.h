// Two general stages of the depth-first searches' pipelines (liveness and
// robust): one that offers each successor to several sinks in turn, and one
// that hands the states a search stack owns to the transition enumeration.
#pragma once

#include <vector>

#include "model/symbolic_state.h"
#include "pipeline/filter.h"
#include "search/successor.h"

/// Offers each successor to every sink in order, stopping at the first that
/// rejects it; its sinks can be cleared for a new wiring.
class FanOut : public pipeline::Filter<Successor, Successor> {
public:
    /// Appends a sink (not owned).
    void setSink(pipeline::Sink<Successor>* sink) override { sinks.push_back(sink); }
    void clearSinks() { sinks.clear(); }
    bool tryPut(Successor* successor) override;

private:
    std::vector<pipeline::Sink<Successor>*> sinks;
};

/// Hands the state of each successor, owned by a search stack, to the
/// transition enumeration. The enumeration returns a state it fails on to its
/// pool; the callback then lets the stack forget it, so that it is not
/// released twice.
class StackedStateFilter : public pipeline::AbstractFilter<Successor, SymbolicState> {
public:
    using Forget = void (*)(void* stack, SymbolicState* state);
    StackedStateFilter(Forget forget, void* stack) : forget(forget), stack(stack) {}
    bool tryPut(Successor* successor) override;

private:
    Forget forget;
    void* stack;  // not owned
};
