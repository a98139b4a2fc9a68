/*
 * Runs a reduced exploration from each incoming state before passing that state on. tryPut sends a
 * clone through the transition and copy stages to expand, which moves the locations and either
 * drops the result or sends it through the successor, trace store and delay stages into the
 * passed/waiting list. States taken back from the list are expanded the same way until none is
 * left. Whether traces are wanted must be known before prepare, which links the stages.
 */
#include "search/expansion_filter.h"

#include "base/options_record.h"
#include "model/edge.h"
#include "model/errors.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "search/filter_configuration.h"
#include "search/passed_waiting_list.h"
#include "search/state_filters.h"

ExpansionFilter::ExpansionFilter(const FilterConfiguration* registry)
{
    members.add(registry->createObject(transition, "transition-filter"));
    members.add(registry->createObject(copy, "copy-filter"));
    if (copy == nullptr) {
        // The transition filter only lends its state to all records but the
        // last: the expansion step needs states of its own.
        auto* fallback = new LazyCopyFilter;
        copy = fallback;
        members.add(fallback);
    }
    members.add(registry->createObject(successor, "successor-filter"));
    members.add(registry->createObject(delay, "delay-filter"));
    members.add(registry->createObject(traceStore, "tracestore-filter"));
    members.add(registry->createObject(list, "passed-waiting-list"));
}

pipeline::Connectable* ExpansionFilter::newInstance(const FilterConfiguration* registry)
{
    return new ExpansionFilter(registry);
}

void ExpansionFilter::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    // Held back from the inner stages, which get every other property.
    if (key == &pipeline::key::STATISTICS)
        return;
    members.setProperty(key, value);
    if (key == &pipeline::key::SYSTEM)
        system = static_cast<System*>(const_cast<void*>(value));
    else if (key == &pipeline::key::TRACESTORE)
        traceWanted = value != nullptr;
    else if (key == &pipeline::key::SPACEOPT)
        reductionLevel = *static_cast<const base::Reduction*>(value);
}

void ExpansionFilter::prepare()
{
    members.prepare();
    if (transition != nullptr) {
        auto* step = pipeline::makeFunctionSink<Successor>([this](Successor* s) { return expand(s); });
        transition->setSink(copy);
        copy->setSink(step);
        copy->setAuxiliary(step);  // owned by the copy stage, replacing an earlier one
    }
    // Absent stages are skipped: with traces wanted but no delay stage, successor feeds traceStore
    // and traceStore feeds the list.
    pipeline::Generator<Successor>* last = successor;
    auto chain = [&last](pipeline::Filter<Successor, Successor>* stage) {
        if (stage == nullptr)
            return;
        if (last != nullptr)
            last->setSink(stage);
        last = stage;
    };
    if (traceWanted)
        chain(traceStore);
    chain(delay);
    if (list != nullptr) {
        if (last != nullptr)
            last->setSink(list);
        list->setSink(sink);
    }
}

bool ExpansionFilter::expand(Successor* record)
{
    SymbolicState* state = record->state;
    Edge* const* edges = record->edges;
    // The edge list ends with a null pointer; locations move first so that the tests below see the
    // state after the step.
    if (edges != nullptr)
        for (Edge* const* e = edges; *e != nullptr; ++e)
            state->setLocation(uint32_t((*e)->getProcess()->getIndex()), (*e)->getTarget());
    // AGGRESSIVE waives only the hasCommitted test; a state failing avoidsLoopEntries is released
    // at either level.
    if ((reductionLevel == base::Reduction::AGGRESSIVE || state->hasCommitted(-1)) && state->avoidsLoopEntries(edges))
        return successor->tryPut(record);
    SymbolicState::release(state);
    return false;
}

bool ExpansionFilter::tryPut(SymbolicState* state)
{
    if (reductionLevel != base::Reduction::NONE) {
        try {
            if (transition == nullptr || successor == nullptr || list == nullptr)
                throw Bug("Expansion filter without transition, successor or passed/waiting stage");
            // The transition stage gets a clone because the original still has to reach the sink.
            transition->tryPut(state->clone());
            SymbolicStateReference* reference = nullptr;
            // Expanding one state can put more into the list, so this ends only when the list
            // yields nothing.
            while (list->tryGet(&reference)) {
                StateHolder next(SymbolicState::allocate(system.get()));
                reference->load(next.get());
                reference->release(true);
                transition->tryPut(next.take());
            }
        } catch (...) {
            // Only clones and fresh states were handed on, so the original is still owned here.
            SymbolicState::release(state);
            throw;
        }
    }
    Successor record(state, nullptr);
    return sink->tryPut(&record);
}
