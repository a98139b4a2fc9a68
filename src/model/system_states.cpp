// The operations of System that produce or change symbolic states: the pool's
// end of life, the initial state and the stepping back of a transition.

#include <algorithm>

#include "dbm/fed.h"
#include "dbm/scratch.h"
#include "model/errors.h"
#include "model/state_decorators.h"
#include "model/symbolic_state.h"
#include "model/system.h"

// Builds the start state of a search and takes zones backwards through transitions. Stepping back
// has two phases: recordStepBack evaluates invariants, guards and updates against a recorder, then
// applyStepBack replays the recorded resets and constraints on a federation. A pool state taken
// here is released before an exception leaves.
System::System() = default;

System::~System()
{
    for (SymbolicState* state : statePool) delete state;
}

SymbolicState* System::getInitialState()
{
    SymbolicState* state = SymbolicState::allocate(this);
    try {
        // Bit variables change only their own bit, so the words start at 0 to leave no stale bits
        // from a recycled state.
        std::fill_n(state->getVariableValues(), stateWordCount, 0);
        std::fill_n(state->getMetaValues(), metaWordCount, 0);
        for (const base::Pointer<Process>& process : processes) {
            if (!process->getInitialLocation()) throw Bug("Process without initial location");
            state->setLocation(static_cast<uint32_t>(process->getIndex()), process->getInitialLocation());
        }
        state->getZone().makeOrigin();
        for (uint32_t index : discreteVariables) variables[index]->setValue(state, variables[index]->getInitialValue());
        if (initExpression) initExpression->evaluate(state);
        if (!checkInvariants(state)) throw InitialStateUndefinedException();
    } catch (...) {
        SymbolicState::release(state);
        throw;
    }
    return state;
}

void System::stepBack(SymbolicState* state, Edge* const* edges, dbm::fed_t& zone, Expression* blocking, int32_t group)
{
    StepBackRecord step;
    recordStepBack(state, edges, group, step);
    applyStepBack(step, state, zone, blocking);
}

void System::recordStepBack(SymbolicState* state, Edge* const* edges, int32_t group, StepBackRecord& out)
{
    // The updates run below assign variables; these scratch words let them do so while the source
    // state stays unchanged.
    dbm::ScratchArray<int32_t, 128> scratchVariables(static_cast<size_t>(stateWordCount));
    dbm::ScratchArray<int32_t, 64> scratchMeta(static_cast<size_t>(metaWordCount));
    StepBackRecorder recorder(state, scratchVariables.get(), scratchMeta.get(), out);
    for (const base::Pointer<Process>& process : processes) {
        // The group filters invariants only: the guards and updates of all edges are recorded
        // whatever it is.
        if (group >= 0 && process->getPriority() != group) continue;
        const Location* location = state->getLocation(static_cast<uint32_t>(process->getIndex()));
        if (location->getInvariant()) location->getInvariant()->evaluate(&recorder);
    }
    // Guards come before the updates because they must see the variable values of the source.
    for (size_t k = 0; edges[k]; ++k) edges[k]->evalClockGuard(&recorder);
    applyTransition(&recorder, edges);
}

void System::applyStepBack(const StepBackRecord& step, SymbolicState* state, dbm::fed_t& zone, Expression* blocking)
{
    // With x set to 1 and then to 2, the target has x = 2: pinning 2 and freeing x keeps the zone,
    // whereas pinning 1 first would empty it.
    for (size_t k = step.resets.size(); k-- > 0;) {
        zone.pinClock(step.resets[k].clock, step.resets[k].value);
        zone.unconstrainClock(step.resets[k].clock);
    }
    // Guards and source invariants speak of clock values before the resets, so they apply only
    // once the resets are undone.
    if (!step.constraints.empty()) zone.constrainMany(step.constraints.data(), step.constraints.size());

    if (blocking) {
        SymbolicState* copy = state->cloneDiscrete();
        copy->setZone(zone);
        try {
            if (blocking->evaluate(copy) == 0) throw Bug("stepBack failed due to inconsistent blocking.");
        } catch (...) {
            SymbolicState::release(copy);
            throw;
        }
        zone = copy->getZone();
        SymbolicState::release(copy);
    }
}
