/*
 * Ends the pipelines by taking over the states offered: a sink keeps one, releasing its
 * predecessor, or lets it go on return. Settings go upstream as pointers, for MINCOST to the
 * sink's own cost field.
 */
#include "verifier/sinks.h"

#include "model/edge_array.h"

namespace {

const bool TRUE_VALUE = true;
constexpr int32_t NO_BOUND = 0x3fffffff;

}  // namespace

StopSink::StopSink(pipeline::Connectable* upstream, pipeline::StateFunction cost)
    : upstream(upstream), costFunction(cost)
{
}

StopSink::~StopSink()
{
    SymbolicState::release(state);
}

void StopSink::keep(SymbolicState* newState)
{
    SymbolicState::release(state);
    state = newState;
}

bool StopSink::tryPut(Successor* successor)
{
    // Kept before the cost is computed, so the sink owns the state even if costFunction throws.
    keep(successor->state);
    if (costFunction != nullptr)
        cost = costFunction(state);
    upstream->setProperty(&pipeline::key::STOP, &TRUE_VALUE);
    return true;
}

MinCostSink::MinCostSink(pipeline::Connectable* upstream, pipeline::StateFunction cost, int32_t bound)
    : StopSink(upstream, cost)
{
    this->cost = bound;
    upstream->setProperty(&pipeline::key::MINCOST, &this->cost);
}

bool MinCostSink::tryPut(Successor* successor)
{
    StateHolder offered(successor->state);
    const int32_t c = costFunction != nullptr ? costFunction(offered.get()) : 0;
    // Strictly cheaper, so the first of equals stays: with bound 10, costs 10, 7, 7 keep only the
    // first 7.
    if (c < cost) {
        cost = c;
        upstream->setProperty(&pipeline::key::MINCOST, &cost);
        keep(offered.take());
    }
    return true;
}

MaxCostSink::MaxCostSink(pipeline::Connectable* upstream, pipeline::StateFunction cost) : StopSink(upstream, cost)
{
    // Starting from 0 would reject goals of zero or negative cost.
    this->cost = -NO_BOUND;
}

bool MaxCostSink::tryPut(Successor* successor)
{
    StateHolder offered(successor->state);
    const int32_t c = costFunction != nullptr ? costFunction(offered.get()) : 0;
    if (c > cost) {
        cost = c;
        keep(offered.take());
    }
    return true;
}

bool TraceStopSink::tryPut(std::pair<int32_t, int32_t>* pair)
{
    first = pair->first;
    second = pair->second;
    found = true;
    upstream->setProperty(&pipeline::key::STOP, &TRUE_VALUE);
    return true;
}

bool CollectSuccessorSink::tryPut(Successor* successor)
{
    StateHolder offered(successor->state);
    // The holder lets go only after the append, so the state is released if this throws.
    successors->emplace_back(offered.get(), ConstEdgeArray::intern(successor->edges).get());
    offered.take();  // the vector's now
    return true;
}
