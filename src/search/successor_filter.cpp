/*
 * Works in place on the state inside each record and settles who answers for it. A rejection or an
 * exception inside a try block releases the state; the call to the sink stands outside, since from
 * there on the receiving stage owns it. The delay stage reads the locations the successor stage
 * has set, so it belongs after it.
 */
#include "search/successor_filter.h"

#include "base/options_record.h"
#include "model/edge.h"
#include "model/symbolic_state.h"
#include "model/system.h"

pipeline::Connectable* SuccessorFilter::newInstance(const FilterConfiguration*)
{
    return new SuccessorFilter;
}

void SuccessorFilter::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    if (key == &pipeline::key::SPACEOPT)
        reductionLevel = *static_cast<const base::Reduction*>(value);
    else if (key == &pipeline::key::TURN_ACTION)
        turnAction = value;
}

bool SuccessorFilter::tryPut(Successor* successor)
{
    SymbolicState* state = successor->state;
    Edge* const* edges = successor->edges;
    // Replaces a null edge pointer, so that the loops and applyTransition see an empty array; the
    // record itself keeps its null.
    static Edge* const noEdges[1] = {nullptr};
    if (edges == nullptr)
        edges = noEdges;
    try {
        for (Edge* const* e = edges; *e != nullptr; ++e)
            if (!(*e)->evalClockGuard(state)) {
                SymbolicState::release(state);
                return false;
            }
        for (Edge* const* e = edges; *e != nullptr; ++e)
            state->setLocation(uint32_t((*e)->getProcess()->getIndex()), (*e)->getTarget());
        state->getSystem()->applyTransition(state, edges);
        switch (reductionLevel) {
        case base::Reduction::NONE:
            state->setKeep(1);
            break;
        case base::Reduction::CONSERVATIVE:
            // Keep becomes 0 only when both tests hold; the aggressive level drops the first test
            // and so keeps fewer states.
            state->setKeep(!(state->hasCommitted(-1) && state->avoidsLoopEntries(edges)));
            break;
        case base::Reduction::AGGRESSIVE:
        default:
            state->setKeep(!state->avoidsLoopEntries(edges));
            break;
        }
    } catch (...) {
        SymbolicState::release(state);
        throw;
    }
    return sink->tryPut(successor);
}

pipeline::Connectable* DelayFilter::newInstance(const FilterConfiguration*)
{
    return new DelayFilter;
}

bool DelayFilter::tryPut(Successor* successor)
{
    SymbolicState* state = successor->state;
    try {
        // Time passes before the invariants are applied, so that they also bound the delayed zone.
        if (!state->hasCommittedOrUrgent(-1) && !state->hasUrgentSync(-1))
            state->delay();
        if (!state->getSystem()->checkInvariants(state)) {
            SymbolicState::release(state);
            return false;
        }
    } catch (...) {
        SymbolicState::release(state);
        throw;
    }
    return sink->tryPut(successor);
}
