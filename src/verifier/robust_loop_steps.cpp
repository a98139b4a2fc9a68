/*
 * Carries zones over single transitions of a loop, backward through a recorded step and forward
 * through a private chain of search stages, and notes the clocks a transition resets or bounds.
 * Nodes take from their stack entry what is worked out once for it, so loops through one entry
 * share that until forgetKnowledge drops it. The system has to be set before steps are recorded,
 * and prepare has to wire the stages before imageOf runs.
 */
#include "verifier/robust_loop_steps.h"

#include <algorithm>

#include "dbm/scratch.h"
#include "model/edge.h"
#include "model/errors.h"
#include "model/location.h"
#include "model/process.h"
#include "model/state_decorators.h"
#include "model/symbolic_state.h"
#include "search/extrapolation_filter.h"
#include "search/filter_configuration.h"
#include "verifier/time_passing.h"

namespace {

// The stage is handed the address of this value, so it has static storage and not a place on
// prepare's stack.
const bool TRUE_VALUE = true;

/// Accepts and discards everything.
class DummySink : public pipeline::Sink<Successor> {
public:
    // It leaves the state in the record, where imageOf picks it up after the chain has run.
    bool tryPut(Successor*) override { return true; }
};

/// Records the clocks a step bounds from above and the clocks it resets.
class StepRecorder : public SimulatingStateDecorator {
public:
    /// The bit sets have one bit per clock and belong to the caller.
    StepRecorder(PublicState* state, int32_t* variables, int32_t* meta, uint32_t* resetClocks,
                 uint32_t* boundedClocks)
        : SimulatingStateDecorator(state, variables, meta), resetClocks(resetClocks), boundedClocks(boundedClocks)
    {
    }
    // A constraint with i = 2 and j = 0 bounds clock 2 from above and marks it; i = 0 and j = 2 is
    // a lower bound and i = 3 and j = 2 a difference, and neither marks anything. The answer is
    // true whatever the constraints say, as nothing is tested against a zone.
    bool tighten(const constraint_t* constraints, size_t n) override
    {
        for (size_t k = 0; k < n; ++k)
            if (constraints[k].j == 0 && constraints[k].i != 0)
                dbm_set_bit(boundedClocks, constraints[k].i);
        return true;
    }
    void reset(cindex_t x, int32_t) override { dbm_set_bit(resetClocks, x); }

private:
    uint32_t* resetClocks;
    uint32_t* boundedClocks;
};

}  // namespace

// ---- recorded steps and entries ----

RecordedStep::~RecordedStep()
{
    SymbolicState::release(origin);
}

bool RecordedStep::recordedFor(const SymbolicState& state) const
{
    // origin is dereferenced, so this is only for a record that recordStepBack has finished.
    return SymbolicState::equalDiscrete(*origin, state) && origin->getMeta() == state.getMeta();
}

SharedState sharedCopyOf(SymbolicState& state)
{
    // The copy goes back to its pool if the count cannot be allocated.
    return SharedState(state.clone(), &SymbolicState::release);
}

void RobustEntry::forgetKnowledge()
{
    // counts keeps its old numbers, which countsKnown now marks as stale. Left set, the flag would
    // let countsOf build the entries above on the counts of another state.
    timePasses = -1;
    countsKnown = false;
    back = nullptr;
    keptCopy = nullptr;
}

const SharedState& RobustEntry::sharedCopy()
{
    if (!keptCopy)
        keptCopy = sharedCopyOf(*state);
    return keptCopy;
}

bool RobustEntry::timePassesIn()
{
    if (timePasses < 0)
        timePasses = timeCanPass(state) ? 1 : 0;
    return timePasses == 1;
}

// ---- set-up ----

LoopSteps::LoopSteps(const FilterConfiguration* registry)
{
    stages.collection.add(registry->createObject(stages.successor, "successor-filter"));
    stages.collection.add(registry->createObject(stages.delay, "delay-filter"));
    stages.collection.add(registry->createObject(stages.extrapolation, "extrapolation-filter"));
    stages.dummy = new DummySink();
    stages.collection.add(stages.dummy);
    // Only this stage is required: imageOf calls it directly, while prepare leaves a null delay or
    // extrapolation out of the chain.
    if (stages.successor == nullptr)
        throw Bug("The robust search needs a successor filter");
}

void LoopSteps::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    stages.collection.setProperty(key, value);
    // Keys are told apart by address, not by name.
    if (key == &pipeline::key::SYSTEM)
        system = static_cast<System*>(const_cast<void*>(value));
}

void LoopSteps::prepare()
{
    // The chain runs successor, delay, extrapolation, dummy. Without a delay stage, for example,
    // the successor stage feeds the extrapolation directly.
    pipeline::Generator<Successor>* last = stages.successor;
    for (pipeline::Filter<Successor, Successor>* stage : {stages.delay, stages.extrapolation})
        if (stage != nullptr) {
            last->setSink(stage);
            last = stage;
        }
    last->setSink(stages.dummy);
    if (stages.extrapolation != nullptr)
        stages.extrapolation->setProperty(&pipeline::key::KALDE_DRIFT, &TRUE_VALUE);
    // Null both without an extrapolation stage and with one that does not offer its bounds.
    stages.bounds = dynamic_cast<const ExtrapolationBounds*>(stages.extrapolation);
    stages.collection.prepare();
}

void LoopSteps::unprepare()
{
    stages.collection.unprepare();
}

// ---- the clocks of a step ----

void LoopSteps::recordClocks(SymbolicState* state, Edge* const* edges, uint32_t* resetClocks, uint32_t* boundedClocks)
{
    // The step's updates run on these copies, so the state keeps its values. The length is at
    // least 1 even for a state without variables.
    dbm::ScratchArray<int32_t, 64> variables(size_t(std::max(state->getVariables().size(), 1)));
    dbm::ScratchArray<int32_t, 16> meta(size_t(std::max(state->getMeta().size(), 1)));
    std::copy_n(state->getVariables().data(), state->getVariables().size(), variables.get());
    std::copy_n(state->getMeta().data(), state->getMeta().size(), meta.get());
    StepRecorder recorder(state, variables.get(), meta.get(), resetClocks, boundedClocks);
    for (const base::Pointer<Process>& process : system->getProcesses()) {
        const Location* location = state->getLocation(uint32_t(process->getIndex()));
        if (location->getInvariant())
            location->getInvariant()->evaluate(&recorder);
    }
    for (Edge* const* e = edges; *e != nullptr; ++e)
        (*e)->evalClockGuard(&recorder);
    // The transition comes last because its updates change the copied values, while the invariants
    // and guards above must read those from before the step.
    system->applyTransition(&recorder, edges);
}

// ---- steps back and images ----

void LoopSteps::stepBackInto(LoopNode& node, SymbolicState* state, dbm::fed_t& w)
{
    // Time passes in a node after its transition has entered it, so going backward the delay is
    // undone before the transition.
    if (node.delays)
        takePast(w, node.state);
    // Where a loop closes, the last node's record was made on the stacked state e but is used for
    // the new state, whose meta values may differ. A fresh record then replaces it in this node
    // only; the entry keeps its own.
    if (!node.back || !node.back->recordedFor(*state))
        node.back = recordStepBack(state, node.edges.get());
    system->applyStepBack(node.back->step, state, w, node.extra);
}

std::shared_ptr<const RecordedStep> LoopSteps::recordStepBack(SymbolicState* state, Edge* const* edges)
{
    auto recorded = std::make_shared<RecordedStep>();
    system->recordStepBack(state, edges, -1, recorded->step);
    // The record can outlive the state, since kept loops hold nodes that share it, so it compares
    // against a copy.
    recorded->origin = state->cloneDiscrete();
    return recorded;
}

const std::shared_ptr<const RecordedStep>& LoopSteps::stepBackOf(RobustEntry* entry)
{
    // The bottom entry has no state below it and must not get here. Loops keep to this, as their
    // nodes stop above the stacked state they start from.
    if (!entry->back)
        entry->back = recordStepBack(entry->below->state, entry->edges.get());
    return entry->back;
}

LoopNode LoopSteps::nodeOf(const Successor& s) const
{
    // The step back stays null here and is recorded when stepBackInto first needs it.
    return {ConstEdgeArray(s.edges), s.blocking.get(), s.state, dbm::fed_t(), timeCanPass(s.state), nullptr};
}

LoopNode LoopSteps::nodeOf(RobustEntry* entry)
{
    return {entry->edges, entry->extra.get(), entry->state, dbm::fed_t(), entry->timePassesIn(), stepBackOf(entry)};
}

StateHolder LoopSteps::imageOf(const LoopNode& source, const dbm::fed_t& zone, const LoopNode& target)
{
    // The image starts from a copy, so the source node's state and zone stay as they are while the
    // stages work on it.
    StateHolder image(source.state->cloneDiscrete());
    image->setZone(zone);
    // The stages hold the state from here on: one that rejects it, or fails,
    // has released it.
    Successor record(image.take(), target.edges.get(), base::Pointer<Expression>(target.extra));
    // On failure the state is gone already, so the holder gets null and not the record's pointer,
    // which would be released twice.
    return StateHolder(stages.successor->tryPut(&record) ? record.state : nullptr);
}
