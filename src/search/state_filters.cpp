/*
 * Stages that control who owns a state as successor records pass. The lazy copy stage delays each
 * transition by one record, so that the last can take the original state instead of a copy. The
 * query stage runs the optional query, then tests the predicate and releases rejected states.
 */
#include "search/state_filters.h"

#include "model/errors.h"
#include "model/symbolic_state.h"

pipeline::Connectable* LazyCopyFilter::newInstance(const FilterConfiguration*)
{
    return new LazyCopyFilter;
}

SymbolicState* LazyCopyFilter::copy(SymbolicState* state)
{
    return state->clone();
}

bool LazyCopyFilter::tryPut(Successor* successor)
{
    SymbolicState* state = successor->state;
    if (successor->hasEdges()) {
        // For t1, t2 and the final record, t2's arrival sends t1 with a copy, and the final record
        // sends t2 with the state itself.
        if (!pending.empty()) {
            Successor held(copy(state), pending.get());
            sink->tryPut(&held);
        }
        pending = ConstEdgeArray::intern(successor->edges);
        return true;
    }
    // No transition arrived, so nobody downstream will take the state.
    if (pending.empty()) {
        SymbolicState::release(state);
        return true;
    }
    Successor last(state, pending.get());
    // Emptied before the put, so a throwing sink leaves no transition behind for the next state.
    pending = ConstEdgeArray();
    sink->tryPut(&last);
    return true;
}

pipeline::Connectable* ReducingLazyCopyFilter::newInstance(const FilterConfiguration*)
{
    return new ReducingLazyCopyFilter;
}

SymbolicState* ReducingLazyCopyFilter::copy(SymbolicState* state)
{
    return state->duplicate();
}

pipeline::Connectable* QueryFilter::newInstance(const FilterConfiguration*)
{
    return new QueryFilter;
}

void QueryFilter::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    if (key == &pipeline::key::EXPRESSION) {
        predicate = static_cast<Expression*>(const_cast<void*>(value));
    } else if (key == &pipeline::key::JOB) {
        const QueryJob* job = static_cast<const QueryJob*>(value);
        // A null job also clears the query of an earlier job.
        query = job != nullptr ? job->getStateSetQuery() : nullptr;
    }
}

bool QueryFilter::tryPut(Successor* successor)
{
    SymbolicState* state = successor->state;
    try {
        // Runs before the predicate, so the query also sees states that are then rejected.
        if (query)
            query->evaluate(state);
        if (!predicate)
            throw Bug("Query filter without a predicate");
        if (predicate->evaluate(state) == 0) {
            SymbolicState::release(state);
            return false;
        }
    } catch (...) {
        SymbolicState::release(state);
        throw;
    }
    // Outside the try block, because the sink now owns the state and releasing it here after an
    // exception would be a second release.
    return sink->tryPut(successor);
}

pipeline::Connectable* SuccessorToSymbolicStateFilter::newInstance(const FilterConfiguration*)
{
    return new SuccessorToSymbolicStateFilter;
}

pipeline::Connectable* CanonizeZoneFilter::newInstance(const FilterConfiguration*)
{
    return new CanonizeZoneFilter;
}
