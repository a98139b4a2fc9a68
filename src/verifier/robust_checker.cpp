/*
 * Searches depth first for loops that enlarge a state, and goes on from the enlarged states in
 * later rounds. The checker pulls a transition from waiting, unwinds the search stack to its
 * source, and sends the successor through the chain to the probe, the passed list and the stack.
 * There it is tested against stacked states and dropped, moved to enlarged, or pushed and fanned
 * out to transition enumeration and the goal test. The stack hands its budget to waiting just
 * before that enumeration, so this order matters. States in waiting are borrowed from the search
 * stack; those in enlarged are owned.
 */
#include "verifier/robust_checker.h"

#include <algorithm>

#include "base/fuzzing.h"
#include "dbm/scratch.h"
#include "model/errors.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "search/filter_configuration.h"
#include "search/passed_list.h"
#include "verifier/search_budget.h"
#include "verifier/state_hash.h"

namespace {

// Properties travel as pointers, so the value needs storage that outlives the call.
const bool TRUE_VALUE = true;

}  // namespace

bool robustSearchBounded = true;

// ---- RWaitingStack ----

bool RWaitingStack::tryPut(Successor* successor)
{
    // An item without edges closes the enumeration of one state. Only now is the number of
    // siblings known, so the pending records get it and move to the stack together: three
    // transitions each get siblings 3.
    if (!successor->hasEdges()) {
        const int32_t count = int32_t(pending.size());
        for (RSuccessor& r : pending) {
            r.siblings = count;
            r.revisit = nextRevisit ? 1 : 0;
            stack.push_back(r);
        }
        pending.clear();
        // Budget and revisit mark hold for one state's transitions and fall back to their
        // defaults.
        nextBudget = 1;
        nextRevisit = false;
        return true;
    }
    RSuccessor r;
    // The source state is borrowed from the search stack and shared by its siblings, which is why
    // clear releases nothing.
    r.state = successor->state;
    // The raw pointer is kept after the temporary handle is gone, so it relies on the interned
    // array staying alive.
    r.edges = ConstEdgeArray::intern(successor->edges).get();
    r.budget = nextBudget;
    pending.push_back(r);
    return true;
}

bool RWaitingStack::tryGet(RSuccessor* out)
{
    if (stack.empty())
        return false;
    *out = stack.back();
    stack.pop_back();
    return true;
}

void RWaitingStack::clear()
{
    stack.clear();
    pending.clear();
    nextBudget = 1;
    nextRevisit = false;
}

void RWaitingStack::releaseStates()
{
    // Meant for a stack filled through push, whose states are owned. On a stack of transitions it
    // would release borrowed states, once per sibling.
    for (RSuccessor& r : stack)
        SymbolicState::release(r.state);
    clear();
}

void RWaitingStack::push(SymbolicState* state)
{
    RSuccessor r;
    r.state = state;
    r.edges = ConstEdgeArray::intern(nullptr).get();
    stack.push_back(r);
}

// ---- small stages ----

bool StateDuplicator::tryPut(Successor* successor)
{
    // The goal branch gets its own clone, because the original remains on the search stack as the
    // source of later transitions.
    Successor copy(successor->state->clone(), successor->edges, successor->blocking);
    return sink->tryPut(&copy);
}

// ---- RobustDFSStack ----

RobustDFSStack::RobustDFSStack(const FilterConfiguration* registry, PassedList* passed, RWaitingStack* waiting,
                               RWaitingStack* enlarged)
    : SearchStack(passed), waiting(waiting), enlarged(enlarged), loopCheck(registry), rows(loopCheck, groups)
{
}

RobustDFSStack::~RobustDFSStack()
{
    clear();
}

void RobustDFSStack::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    members.setProperty(key, value);
    // The loop check's steps are not among the members and must be given each property separately.
    loopCheck.getSteps().setProperty(key, value);
    if (key == &pipeline::key::SYSTEM)
        system = static_cast<System*>(const_cast<void*>(value));
}

void RobustDFSStack::prepare()
{
    loopCheck.getSteps().prepare();
    members.prepare();
}

void RobustDFSStack::unprepare()
{
    members.unprepare();
    loopCheck.getSteps().unprepare();
}

void RobustDFSStack::startSearch()
{
    loopCheck.startSearch();
    rows.startSearch();
}

void RobustDFSStack::endSearch()
{
    // The entries go while the loop check is still in its search, and only then is that search
    // ended.
    clear();
    loopCheck.endSearch();
}

void RobustDFSStack::unlink(RobustEntry& e)
{
    // An entry leaving the stack must also leave its group and the row records, or a later test
    // could reach a popped state through them.
    groups.remove(e);
    e.back = nullptr;
    e.keptCopy = nullptr;
    rows.forget(&e);
}

RobustDFSStack::LoopOutcome RobustDFSStack::testEntry(RobustEntry* e, RSuccessor& s, ConstEdgeArray edges,
                                                      int32_t& matches, bool& found)
{
    SymbolicState* state = s.state;
    // A loop is closed only where the new zone lies inside the older one; an entry without a state
    // cannot be compared.
    if (e->state == nullptr || !state->getZone().includedIn(e->state->getZone()))
        return LoopOutcome::STACK;
    // An enlarged state now belongs to the enlarged stack and waits there until the current round
    // has run dry.
    if (checkCycle(e, s)) {
        enlarged->push(state);
        return LoopOutcome::ENLARGED;
    }
    // Matches are containing entries reached by the same edges. With budget 1 the first match
    // drops the state, with budget 3 the third. Copies of states held by the passed list are not
    // counted, since probe drops them anyway unless they are enlarged.
    if (!heldOnly && e->edges == edges) {
        ++matches;
        if (matches >= s.budget) {
            SymbolicState::release(state);
            return LoopOutcome::DROPPED;
        }
    }
    found = true;
    return LoopOutcome::STACK;
}

// Does the counting of testEntry for positions first to last, without the loop test. The cursor
// same only moves downwards and is kept between calls, so one pass over the same-edges links
// serves all runs of a state.
RobustDFSStack::LoopOutcome RobustDFSStack::countMatches(RSuccessor& s, const RobustGroup& group, size_t first,
                                                         size_t last, RobustEntry*& same, int32_t& matches,
                                                         bool& found)
{
    const dbm::fed_t& zone = s.state->getZone();
    // Entries above last were already counted by testEntry. With last 4 and links at 7, 5 and 3,
    // counting starts at 3.
    for (; same != nullptr && same->position > last; same = same->sameEdgesBelow) {
    }
    for (; same != nullptr && same->position >= first; same = same->sameEdgesBelow) {
        if (same->state == nullptr || !zone.includedIn(same->state->getZone()))
            continue;
        found = true;
        if (++matches >= s.budget) {
            SymbolicState::release(s.state);
            return LoopOutcome::DROPPED;
        }
    }
    // Any containing entry sets found, whatever its edges, so the full scan is needed only if the
    // links gave none. p stays one above the index, which lets the unsigned loop end at position
    // 0.
    for (size_t p = last + 1; !found && p > first; --p) {
        const RobustEntry* e = group.entries[p - 1];
        found = e->state != nullptr && zone.includedIn(e->state->getZone());
    }
    return LoopOutcome::STACK;
}

RobustDFSStack::LoopOutcome RobustDFSStack::testLoops(RSuccessor& s, ConstEdgeArray edges, RobustGroup* group,
                                                      bool& found)
{
    found = false;
    loopCheck.beginState();
    if (group == nullptr || group->entries.empty())
        return LoopOutcome::STACK;
    int32_t matches = 0;
    try {
        // From the top down, run by run: where the tests of a run's loops
        // are sure to find nothing, only the budget is counted.
        RobustEntry* same = groups.topmostReached(*group, edges.get());
        // topEntry is still the source of the new state here, since the state itself is pushed
        // only after the tests.
        const uint32_t* atTop = loopCheck.getClockTest().countsOf(topEntry);
        size_t end = group->entries.size();
        // Each run covers the positions from first up to, but not including, end. With 10 entries
        // and runs starting at 6 and 0, positions 9 to 6 come first, then 5 to 0.
        for (const size_t first : groups.runsOf(*group, atTop, 2 * size_t(system->getClockCount()) + 1)) {
            const bool passes = loopCheck.runPassesClockTest(group->entries[end - 1], topEntry, s);
            LoopOutcome outcome = LoopOutcome::STACK;
            size_t p = end;
            for (; p > first && outcome == LoopOutcome::STACK; --p) {
                // The loop's length includes the step into the new state: from an entry at depth 5
                // under a top at depth 7 it is 3. Lower entries give longer loops, so the break
                // covers the rest of the run.
                const size_t length = 1 + size_t(topEntry->depth - group->entries[p - 1]->depth);
                if (passes && length > loopCheck.findsNothingPast())
                    break;
                outcome = testEntry(group->entries[p - 1], s, edges, matches, found);
            }
            // The entries skipped by the break still count towards the budget and found.
            if (outcome == LoopOutcome::STACK && p > first && !heldOnly)
                outcome = countMatches(s, *group, first, p - 1, same, matches, found);
            if (outcome != LoopOutcome::STACK)
                return outcome;
            end = first;
        }
    } catch (...) {
        // The state is not on the stack yet, so it is released here; callers must not release it
        // again on an exception.
        SymbolicState::release(s.state);
        throw;
    }
    return LoopOutcome::STACK;
}

bool RobustDFSStack::checkCycle(RobustEntry* e, RSuccessor& s)
{
    const size_t words = dbm_bit_words(cindex_t(system->getClockCount()));
    dbm::ScratchArray<uint32_t, 8> resetBits(words);
    dbm::ScratchArray<uint32_t, 8> boundedBits(words);
    uint32_t* resetClocks = resetBits.get();
    uint32_t* boundedClocks = boundedBits.get();
    const bool delays = loopCheck.getClockTest().loopClocks(e, topEntry, s, words, resetClocks, boundedClocks);
    // A loop is tested alone only if it delays and resets each clock it bounds. Bounds on x with
    // resets of y alone go to the row test, while resets of both x and y allow the single test.
    if (!delays || anyBoundedNotReset(boundedClocks, resetClocks, words))
        return rows.enlarges(e, topEntry, s, resetClocks, boundedClocks, delays);
    return loopCheck.enlarges(e, topEntry, s, resetClocks, words);
}

bool RobustDFSStack::probe(Successor* item, pipeline::Sink<Successor>* next)
{
    // The cast is unchecked: the stages before the probe must pass on the RSuccessor they were
    // given.
    auto& s = static_cast<RSuccessor&>(*item);
    // The record is saved before the item goes on, because its state may be gone when the call
    // returns.
    RSuccessor held = s;
    // If cloning throws, this holder releases the state; once the clone exists, the item owns its
    // state again.
    StateHolder offered(s.state);  // the item's until it goes on
    StateHolder copy(s.state->clone());
    offered.take();
    // RobustDFSStack::tryPut sets this flag during the nested call. It tells that the passed list
    // let the state through, which the returned answer alone does not.
    reached = false;
    const bool answer = next->tryPut(item);
    if (reached)
        return answer;
    // The passed list held it: the loops it closes through the stacked
    // states are tested all the same, alone and in rows, on the copy, which
    // the tests take over; it is dropped unless one enlarges it.
    held.state = copy.take();
    // The flag must be reset on both ways out, or later states would no longer be counted against
    // their budget.
    heldOnly = true;
    bool found = false;
    LoopOutcome outcome = LoopOutcome::STACK;
    try {
        outcome = testLoops(held, ConstEdgeArray(held.edges), groups.find(*held.state, discreteHash(*held.state)), found);
    } catch (...) {
        heldOnly = false;
        throw;
    }
    heldOnly = false;
    // STACK means that no test took the copy over. DROPPED cannot occur here, because budgets are
    // not counted while heldOnly is set.
    if (outcome == LoopOutcome::STACK)
        SymbolicState::release(held.state);
    // An enlarged copy keeps the state's trace record.
    return answer || outcome == LoopOutcome::ENLARGED;
}

bool LoopProbe::tryPut(Successor* successor)
{
    return stack->probe(successor, sink);
}

bool RobustDFSStack::tryPut(Successor* item)
{
    auto& s = static_cast<RSuccessor&>(*item);
    SymbolicState* state = s.state;
    reached = true;
    const uint32_t h = discreteHash(*state);
    const ConstEdgeArray edges(s.edges);
    RobustGroup* group = groups.groupOf(*state, h);
    bool found = false;
    // Any other outcome has already released the state or handed it to the enlarged stack, so it
    // must not be touched again.
    if (testLoops(s, edges, group, found) != LoopOutcome::STACK)
        return true;
    // Unbounded, the budget grows along the whole path and the search goes
    // round the same loops again and again.
    if (!found && s.revisit == 0)
        s.budget = robustSearchBounded ? std::min(s.budget + s.siblings - 1, MAX_BUDGET) : s.budget + s.siblings - 1;

    // The push comes after the tests because it changes the top they measure from. Old knowledge
    // is wiped before the group makes the entry visible to later tests.
    RobustEntry* entry = push(state, h, edges, s.blocking);
    entry->forgetKnowledge();
    groups.add(entry, group);
    // These values must be set before the sink enumerates the transitions that inherit them. A
    // state reached with budget 2 among 3 siblings passes on 2 + 3 - 1 = 4 unless capped; an only
    // child leaves the budget as it was, as does a state found inside a stacked one or reached
    // from such a state.
    waiting->nextBudget = s.budget;
    waiting->nextRevisit = found;
    return sink->tryPut(item);
}

// ---- RobustReachabilityChecker ----

RobustReachabilityChecker::RobustReachabilityChecker(const FilterConfiguration* registry)
{
    own(registry->createObject(passed, "passed-list"));
    own(registry->createObject(successor, "successor-filter"));
    own(registry->createObject(traceStoreFilter, "tracestore-filter"));
    own(registry->createObject(transition, "transition-filter"));
    own(registry->createObject(delay, "delay-filter"));
    own(registry->createObject(query, "query-filter"));
    own(registry->createObject(extrapolation, "extrapolation-filter"));
    waiting = new RWaitingStack();
    enlarged = new RWaitingStack();
    stack = new RobustDFSStack(registry, passed, waiting, enlarged);
    toState = own(new StackedStateFilter(
        [](void* st, SymbolicState* state) { static_cast<RobustDFSStack*>(st)->disown(state); }, stack));
    own(waiting);
    own(enlarged);
    own(stack);
    fanOut = own(new FanOut());
    duplicator = own(new StateDuplicator());
    probe = own(new LoopProbe(stack));
}

RobustReachabilityChecker* RobustReachabilityChecker::newInstance(const FilterConfiguration* registry)
{
    return new RobustReachabilityChecker(registry);
}

void RobustReachabilityChecker::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    if (key == &pipeline::key::STOP)
        stop = true;
    else if (key == &pipeline::key::TRACESTORE)
        traceStorePresent = value != nullptr;
    members.setProperty(key, value);
}

void RobustReachabilityChecker::prepare()
{
    if (passed == nullptr || successor == nullptr || transition == nullptr)
        throw Bug("The robust search needs a passed list, a successor filter and a transition filter");
    // The probe comes directly before the passed list, so it also sees the states that the list
    // will hold. The initial state skips the successor and trace store stages.
    pipeline::StageChain<Successor> chain(successor);
    if (traceStorePresent)
        chain.append(traceStoreFilter, false);
    chain.append(delay, true);
    chain.append(extrapolation, true);
    chain.append(probe, true);
    chain.end(passed);
    entry = chain.getEntry();
    passed->setSink(stack);
    stack->setSink(fanOut);

    // Setting a sink on the fan-out adds one, so without clearing, a second prepare would feed the
    // branches twice.
    fanOut->clearSinks();
    fanOut->setSink(toState);
    fanOut->setSink(duplicator);
    toState->setSink(transition);
    transition->setSink(waiting);
    if (query != nullptr) {
        duplicator->setSink(query);
        query->setSink(sink);
    } else {
        duplicator->setSink(sink);
    }
    if (extrapolation != nullptr)
        extrapolation->setProperty(&pipeline::key::KALDE_DRIFT, &TRUE_VALUE);
    members.prepare();
}

void RobustReachabilityChecker::unprepare()
{
    // The passed list is emptied only here; tryPut leaves its contents in place when a search
    // ends.
    stack->endSearch();
    waiting->clear();
    enlarged->releaseStates();
    passed->clear();
    members.unprepare();
}

bool RobustReachabilityChecker::tryPut(Successor* initial)
{
    stop = cut = false;
    StateHolder start(initial->state);
    stack->startSearch();
    RSuccessor cur;
    cur.edges = ConstEdgeArray::intern(initial->edges).get();
    cur.state = start.take();
    entry->tryPut(&cur);
    int32_t steps = 0;
    for (;;) {
        while (!stop && waiting->tryGet(&cur)) {
            if (base::fuzzingStepLimitReached(steps, base::FUZZING_STACK_STEPS))
                stop = cut = true;
            spendSearchStep();
            // Entries above the source belong to branches already finished. With A, B and C
            // stacked and a transition from A next, C and B are popped.
            while (!stack->empty() && stack->top() != cur.state)
                stack->pop();
            if (stack->empty())
                throw Bug("Robust search lost the source of a transition");
            // The source must stay unchanged on the stack for its remaining transitions, so the
            // successor is computed on a clone.
            cur.state = cur.state->clone();
            successor->tryPut(&cur);
        }
        // The waiting stack is empty or the search stopped, so the old path goes and an enlarged
        // state starts a new one.
        while (!stack->empty())
            stack->pop();
        // stop is tested first, so no owned state is pulled and then lost; releaseStates frees
        // those left over.
        if (stop || !enlarged->tryGet(&cur))
            break;
        // An enlarged state enters at the passed list, past the delay, extrapolation and probe
        // stages.
        passed->tryPut(&cur);
    }
    stack->endSearch();
    waiting->clear();
    enlarged->releaseStates();
    return true;
}
