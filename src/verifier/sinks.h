// The sinks that end the checker pipelines: they keep the goal state or the
// counterexample pair a verdict and a trace need, and stop or bound the search
// by sending settings to the element upstream of them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "model/symbolic_state.h"
#include "pipeline/connectable.h"
#include "pipeline/property_keys.h"
#include "search/successor.h"

/// Keeps the last goal state it is given and sends "verifier:STOP" upstream.
class StopSink : public pipeline::Sink<Successor> {
public:
    /// upstream is borrowed and outlives the sink; cost may be null.
    StopSink(pipeline::Connectable* upstream, pipeline::StateFunction cost);
    /// Returns the kept state to its pool.
    ~StopSink() override;
    StopSink(const StopSink&) = delete;
    StopSink& operator=(const StopSink&) = delete;

    /// Keeps the successor's state (releasing one kept before), computes its
    /// cost when a cost function is set, sends STOP; answers true.
    bool tryPut(Successor* successor) override;

    /// The kept state (still owned by the sink), or null.
    SymbolicState* getState() const { return state; }
    int32_t getCost() const { return cost; }

protected:
    /// Keeps state, releasing the one kept before.
    void keep(SymbolicState* newState);

    SymbolicState* state = nullptr;  // owned
    int32_t cost = 0;
    pipeline::Connectable* upstream;  // not owned
    pipeline::StateFunction costFunction;
};

/// Keeps the cheapest goal state; the search runs on to the end while every
/// improvement is sent upstream as "verifier:MINCOST".
class MinCostSink : public StopSink {
public:
    /// Sends MINCOST with the minimum upstream at once: bound, by default
    /// 0x3fffffff (no bound); only goals cheaper than it are kept. Without a
    /// cost function every state costs 0.
    MinCostSink(pipeline::Connectable* upstream, pipeline::StateFunction cost, int32_t bound = 0x3fffffff);
    /// Keeps the state when it is cheaper than the one kept (and sends the new
    /// minimum), else releases it; answers true.
    bool tryPut(Successor* successor) override;
};

/// Keeps the most expensive goal state; sends nothing upstream.
class MaxCostSink : public StopSink {
public:
    MaxCostSink(pipeline::Connectable* upstream, pipeline::StateFunction cost);
    /// Keeps the state when it costs more than the one kept, else releases it;
    /// answers true.
    bool tryPut(Successor* successor) override;
};

/// Receives the pair of trace indices of a counterexample and stops the search.
class TraceStopSink : public pipeline::Sink<std::pair<int32_t, int32_t>> {
public:
    /// upstream is borrowed and outlives the sink.
    explicit TraceStopSink(pipeline::Connectable* upstream) : upstream(upstream) {}
    /// Keeps the pair, marks it found and sends STOP upstream; answers true.
    bool tryPut(std::pair<int32_t, int32_t>* pair) override;

    bool isFound() const { return found; }
    int32_t getFirst() const { return first; }
    int32_t getSecond() const { return second; }

private:
    int32_t first = -1;
    int32_t second = -1;
    pipeline::Connectable* upstream;  // not owned
    bool found = false;
};

/// Appends every successor (its state and interned edges) to a vector.
class CollectSuccessorSink : public pipeline::Sink<Successor> {
public:
    /// successors is borrowed; the states appended to it become its owner's.
    explicit CollectSuccessorSink(std::vector<Successor>* successors) : successors(successors) {}
    bool tryPut(Successor* successor) override;

private:
    std::vector<Successor>* successors;
};
