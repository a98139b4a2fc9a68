/*
 * Runs a forward search as a ring of stages: a state pulled from the passed/waiting list enters at
 * head, its successors run through the chain back into the list, and what the list lets through
 * reaches the goal test and the sink. setProperty only records switches that prepare turns into
 * wiring, so the settings must arrive before prepare, and prepare must run before tryPut. STOP is
 * the exception: it may arrive during a run, and both loops of tryPut watch the flag it sets.
 */
#include "verifier/reachability_filter.h"

#include <memory>

#include "base/fuzzing.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "search/filter_configuration.h"
#include "search/passed_waiting_list.h"
#include "search/sweepline.h"
#include "search/sorting_filter.h"
#include "verifier/abstract_job.h"
#include "verifier/search_budget.h"

// ---- ReachabilityFilter ----

ReachabilityFilter::ReachabilityFilter(const FilterConfiguration* registry)
{
    own(registry->createObject(canonize, "canonize-filter"));
    own(registry->createObject(extrapolation, "extrapolation-filter"));
    own(registry->createObject(expansion, "expansion-filter"));
    own(registry->createObject(delay, "delay-filter"));
    own(registry->createObject(query, "query-filter"));
    own(registry->createObject(successor, "successor-filter"));
    own(registry->createObject(transition, "transition-filter"));
    own(registry->createObject(progress, "progress-filter"));
    own(registry->createObject(traceStoreFilter, "tracestore-filter"));
    own(registry->createObject(sorting, "sorting-filter"));
    own(registry->createObject(copy, "copy-filter"));
    own(registry->createObject(symmetry, "symmetry-filter"));
    own(registry->createObject(passedWaiting, "passed-waiting-list"));
    own(registry->createObject(distance, "distance-filter"));
    // A dynamic_cast of a null pointer gives null, so a missing list counts as not joined here and
    // is refused only in prepare.
    const bool joined = dynamic_cast<CHPassedWaitingList*>(passedWaiting) != nullptr ||
                        dynamic_cast<CHSweepLinePassedWaitingList*>(passedWaiting) != nullptr;
    sup = own(new ReachabilitySup(joined));
    supSplit = own(new SupremumSplit());
    observable = own(new pipeline::ObservableFilter<SymbolicState>(sorting));
}

pipeline::Connectable* ReachabilityFilter::newInstance(const FilterConfiguration* registry)
{
    return new ReachabilityFilter(registry);
}

void ReachabilityFilter::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    // STOP and TARGET_ORDER count by their arrival and their value is not read. TRACESTORE and
    // SUP_FEEDBACK are switched by a null or non-null pointer, while SILENT is dereferenced and
    // must point to a bool.
    if (key == &pipeline::key::STOP)
        stop = true;
    else if (key == &pipeline::key::SILENT)
        silent = *static_cast<const bool*>(value);
    else if (key == &pipeline::key::SYSTEM)
        system = static_cast<System*>(const_cast<void*>(value));
    else if (key == &pipeline::key::TRACESTORE)
        traceStorePresent = value != nullptr;
    else if (key == &pipeline::key::TARGET_ORDER)
        targetOrder = true;
    else if (key == &pipeline::key::SUP_FEEDBACK)
        supFeedback = value != nullptr;
    members.setProperty(key, value);
}

void ReachabilityFilter::prepare()
{
    if (passedWaiting == nullptr || transition == nullptr)
        throw Bug("The reachability search needs a passed/waiting list and a transition filter");

    // The popped state: the observer of the sorting filter, then progress.
    const bool reporting = !silent && progress != nullptr;
    // The variable before is the last stage ahead of the transitions: the observer alone, or
    // progress behind the observer when reporting.
    pipeline::Generator<SymbolicState>* before = observable;
    if (reporting) {
        observable->setSink(progress);
        before = progress;
    }
    before->setSink(transition);
    // Without a sorting filter there is nothing to observe, so head skips the observer and starts
    // at progress or directly at the transitions.
    head = sorting != nullptr ? static_cast<pipeline::Sink<SymbolicState>*>(observable)
           : reporting        ? static_cast<pipeline::Sink<SymbolicState>*>(progress)
                              : static_cast<pipeline::Sink<SymbolicState>*>(transition);

    // The forward step, from the transitions into the list. A successor that
    // comes from no transition (the initial one) enters at the first stage
    // from the delay on.
    pipeline::StageChain<Successor> chain(transition);
    // The flag tells whether the initial successor may enter at that stage. With no delay stage,
    // for instance, it enters at canonize.
    chain.append(copy, false);
    chain.append(successor, false);
    if (targetOrder)
        chain.append(distance, false);
    chain.append(sorting, false);
    if (traceStorePresent)
        chain.append(traceStoreFilter, false);
    chain.append(delay, true);
    chain.append(canonize, true);
    chain.append(symmetry, true);
    chain.append(extrapolation, true);
    if (supFeedback)
        chain.append(supSplit, true);
    chain.end(passedWaiting);
    entry = chain.getEntry();

    // New states go through the goal test to the checker's sink.
    goal = supFeedback ? static_cast<pipeline::Filter<Successor, Successor>*>(sup) : query;
    // The goal is held as a sink only, so its output side has to be set through the original sup
    // or query pointer.
    if (goal != nullptr) {
        passedWaiting->setSink(goal);
        static_cast<pipeline::Generator<Successor>*>(supFeedback ? sup : query)->setSink(sink);
    } else {
        passedWaiting->setSink(sink);
    }
    // The expansion stage is used by recheck alone and shares the goal test with the states coming
    // from the list.
    if (expansion != nullptr)
        expansion->setSink(goal != nullptr ? goal : sink);

    // The stages are prepared last, when their sinks are already in place.
    members.prepare();
}

void ReachabilityFilter::recheck(SymbolicState* state)
{
    if (expansion != nullptr) {
        expansion->tryPut(state);
        return;
    }
    // Without an expansion stage the state goes to the goal as a bare record with no edges.
    pipeline::Sink<Successor>* target = goal != nullptr ? goal : sink;
    Successor record(state, nullptr);
    target->tryPut(&record);
}

bool ReachabilityFilter::tryPut(Successor* initial)
{
    // A stop left from an earlier run would end this one before it began.
    stop = false;
    // The holder keeps the initial state during the re-check, so an early return or an exception
    // there still releases it.
    StateHolder start(initial->state);
    std::unique_ptr<pipeline::Source<SymbolicStateReference*>> stored(passedWaiting->enumerate());
    if (stored) {
        SymbolicStateReference* reference = nullptr;
        while (!stop && stored->tryGet(&reference)) {
            StateHolder state(SymbolicState::allocate(system.get()));
            reference->load(state.get());
            reference->release(false);
            recheck(state.take());
        }
        // A goal met among the stored states ends the run before the initial state enters the
        // list.
        if (stop)
            return true;
    }

    // The keep mark decides what the main loop passes to release: false for a kept state, true
    // when the mark is 0.
    start->setKeep(1);
    start.take();  // goes on with the initial successor
    entry->tryPut(initial);

    SymbolicStateReference* reference = nullptr;
    int32_t explored = 0;
    // stop is tested first, so no reference is pulled that would then be neither loaded nor
    // released.
    while (!stop && passedWaiting->tryGet(&reference)) {
        // Reaching the limit does not skip the state already pulled: it is still expanded, and the
        // loop ends at its next test.
        if (base::fuzzingStepLimitReached(explored, base::FUZZING_SEARCH_STATES))
            stop = true;
        spendSearchStep();
        StateHolder state(SymbolicState::allocate(system.get()));
        reference->load(state.get());
        reference->release(state->getKeep() == 0);
        // The supremum stage must see the state now, because head takes it away below.
        if (supFeedback)
            sup->explored(state.get());
        // The list may hold the successors back and look them up together.
        passedWaiting->beginBatch();
        head->tryPut(state.take());
        // The batch has to end before the next tryGet, or successors still held back could make
        // the list look empty.
        passedWaiting->endBatch();
    }
    return true;
}
