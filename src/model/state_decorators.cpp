/*
 * Evaluates invariants and guards on wrapper states that note clock constraints and resets down
 * instead of applying them. The collect functions put a ConstraintRecorder on the stack, hand it
 * to the expressions and gather what reaches tighten in the caller's list, which they extend
 * without clearing. The simulating constructor copies the variables first, so that updates show in
 * later reads of the scratch arrays only.
 */
#include "model/state_decorators.h"

#include <algorithm>

#include "model/edge.h"
#include "model/location.h"
#include "model/system.h"

SimulatingStateDecorator::SimulatingStateDecorator(PublicState* state, int32_t* variables, int32_t* meta)
    : ConstStateDecorator(state), variables(variables), meta(meta)
{
    System* system = state->getSystem();
    const int32_t* from = state->getVariableValues();
    // Copies only when both arrays exist; otherwise the scratch array keeps the content it came
    // with.
    if (from && variables) std::copy_n(from, system->getStateWordCount(), variables);
    const int32_t* fromMeta = state->getMetaValues();
    if (fromMeta && meta) std::copy_n(fromMeta, system->getMetaWordCount(), meta);
}

bool StepBackRecorder::tighten(const constraint_t* list, size_t n)
{
    out.constraints.insert(out.constraints.end(), list, list + n);
    return true;
}

void StepBackRecorder::reset(cindex_t x, int32_t value) { out.resets.push_back({x, value}); }

// Takes the wrapped state's own arrays, not copies, so a write through them would land in that
// state.
ConstraintRecorder::ConstraintRecorder(PublicState* state, std::vector<constraint_t>& list)
    : ConstStateDecorator(state), variables(state->getVariableValues()), meta(state->getMetaValues()), list(list)
{
}

bool ConstraintRecorder::tighten(const constraint_t* constraints, size_t n)
{
    list.insert(list.end(), constraints, constraints + n);
    return true;
}

void ConstraintRecorder::collectSourceInvariant(PublicState* state, std::vector<constraint_t>& list,
                                                Edge* const* edges)
{
    ConstraintRecorder recorder(state, list);
    const base::Pointer<Expression>& invariant = edges[0]->getSource()->getInvariant();
    if (invariant) invariant->evaluate(&recorder);
}

void ConstraintRecorder::collectInvariants(PublicState* state, std::vector<constraint_t>& list, int32_t group)
{
    ConstraintRecorder recorder(state, list);
    System* system = state->getSystem();
    for (size_t p = 0; p < system->getProcessCount(); ++p) {
        // A negative group switches the filter off, while 0 is a real group that keeps only
        // processes of priority 0.
        if (group >= 0 && system->getProcess(p)->getPriority() != group) continue;
        const base::Pointer<Expression>& invariant = state->getLocation(static_cast<uint32_t>(p))->getInvariant();
        if (invariant) invariant->evaluate(&recorder);
    }
}

void ConstraintRecorder::collectGuards(PublicState* state, std::vector<constraint_t>& list, Edge* const* edges)
{
    ConstraintRecorder recorder(state, list);
    for (size_t k = 0; edges[k]; ++k) edges[k]->evalClockGuard(&recorder);
}
