/*
 * Searches depth first for a run that stays within an expression forever or gets stuck there, and
 * reports a cycle, a deadlock or an unbounded wait as a trace pair. A new state passes the delay
 * filter chosen for the expression and is fanned out to the passed list, the two detectors and the
 * transition stage. The stack behind the passed list tests for cycles, while transitions collect
 * in the waiting stack. The loop in tryPut takes the next transition, pops back to its source and
 * fires it on a copy. Set the expression before prepare, which wires in the chosen filter.
 */
#include "verifier/liveness_checker.h"

#include "base/fuzzing.h"

#include "model/clock_expression.h"
#include "model/errors.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "search/filter_configuration.h"
#include "search/passed_list.h"
#include "search/state_filters.h"
#include "search/waiting_stack.h"
#include "verifier/deadlock_expr.h"
#include "verifier/search_budget.h"
#include "verifier/state_hash.h"
#include "verifier/time_passing.h"

namespace {

/// Finds what makes an expression non-convex on zones.
class ConvexityVisitor : public ExpressionVisitor {
public:
    void visitOrExpr(OrExpr* e) override
    {
        // A trivial disjunction does not split a zone, whereas x <= 3 or x >= 6 can leave two
        // separate pieces.
        if (!e->isTrivial())
            convex = false;
    }
    void visitDeadlockExpr(DeadlockExpr*) override { convex = false; }
    void visitNotDeadlockExpr(NotDeadlockExpr*) override { convex = false; }
    bool convex = true;
};

/// Drops a state: back to its pool, answer false.
bool drop(SymbolicState* state)
{
    SymbolicState::release(state);
    return false;
}

/// Runs f; on an exception the state goes back to its pool first.
template <typename F>
bool guarded(SymbolicState* state, F f)
{
    try {
        return f();
    } catch (...) {
        SymbolicState::release(state);
        throw;
    }
}

}  // namespace

bool isConvex(Expression& expression)
{
    if (expression.isTrivial())
        return true;
    ConvexityVisitor visitor;
    expression.accept(visitor);
    return visitor.convex;
}

// ---- delay filters ----

void ConvexDelayFilter::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    if (key == &pipeline::key::EXPRESSION)
        expression = static_cast<Expression*>(const_cast<void*>(value));
}

bool ConvexDelayFilter::tryPut(Successor* successor)
{
    SymbolicState* s = successor->state;
    bool keep = guarded(s, [&] {
        // The first test drops valuations that violate the expression already, the second cuts off
        // those reached by waiting too long. Two tests are enough for a convex expression, since a
        // delay that starts and ends inside it cannot leave it in between.
        if (expression->evaluate(s) == 0)
            return false;
        if (timeCanPass(s)) {
            s->delay();
            if (expression->evaluate(s) == 0)
                return false;
        }
        return s->getSystem()->checkInvariants(s);
    });
    if (!keep)
        return drop(s);
    // The sink call stands outside guarded, so that a failure downstream does not make this filter
    // release a state it has already handed on.
    return sink->tryPut(successor);
}

void RestrictedDelayFilter::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    if (key == &pipeline::key::EXPRESSION) {
        expression = static_cast<Expression*>(const_cast<void*>(value));
        // The negation is built once per expression, because tryPut needs it again for the zones
        // of each delayed state.
        notExpression = expression ? expression->negate() : base::Pointer<Expression>();
    }
}

bool RestrictedDelayFilter::tryPut(Successor* successor)
{
    SymbolicState* s = successor->state;
    bool keep = guarded(s, [&] {
        if (expression->evaluate(s) == 0)
            return false;
        if (timeCanPass(s)) {
            s->delay();
            // This has to be a copy, because the state's own zone is overwritten below to evaluate
            // the expression on one zone at a time.
            const dbm::fed_t delayed = s->getZone();
            dbm::fed_t kept(delayed.getDimension());
            for (const dbm::dbm_t& z : delayed) {
                s->getZone().assignZone(z);
                if (expression->evaluate(s) == 0)
                    continue;
                // y is the satisfying part of the zone, from which the future of the violating
                // part is removed. For a delayed zone x >= 0 and the expression x <= 3 or x >= 6,
                // the violating part 3 < x < 6 has the future x > 3, so only x <= 3 is kept: the
                // values from 6 on are reached by waiting through a violation.
                dbm::fed_t y = s->getZone();
                s->getZone().assignZone(z);
                if (notExpression->evaluate(s) != 0) {
                    dbm::fed_t escape = s->getZone();
                    escape.future();
                    y.subtractFed(escape);
                }
                kept.addFedReduced(y);
            }
            s->setZone(kept);
            if (kept.isEmpty())
                return false;
        }
        return s->getSystem()->checkInvariants(s);
    });
    if (!keep)
        return drop(s);
    return sink->tryPut(successor);
}

// ---- detectors ----

bool UnboundednessDetector::tryPut(Successor* successor)
{
    SymbolicState* s = successor->state;
    // If time can pass and the zone sets it no upper bound, a run can wait here forever without
    // needing a cycle. Both ends of the pair are therefore the same trace index.
    if (timeCanPass(s) && s->getZone().hasUnboundedZone()) {
        TracePair pair(s->getTraceIndex(), s->getTraceIndex());
        sink->tryPut(&pair);
    }
    return true;
}

DeadlockDetector::DeadlockDetector(const FilterConfiguration* registry)
{
    enablers = own(new DeadlockHelper(registry));
    auto* adapter = own(pipeline::makeFunctionSink<dbm::fed_t>([this](dbm::fed_t* f) { return subtractEnabled(f); }));
    enablers->setSink(adapter);
}

void DeadlockDetector::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    members.setProperty(key, value);
    if (key == &pipeline::key::SYSTEM)
        system = static_cast<System*>(const_cast<void*>(value));
}

bool DeadlockDetector::subtractEnabled(dbm::fed_t* enabled)
{
    remaining.subtractFed(*enabled);
    return !remaining.isEmpty();
}

bool DeadlockDetector::findDeadlock(SymbolicState* s)
{
    SymbolicState* c = s->clone();
    bool found;
    try {
        const bool canDelay = timeCanPass(c);
        if (canDelay) {
            c->delay();
            // Called for its effect of cutting the delayed zone down to the invariants; the answer
            // is not needed.
            system->checkInvariants(c);
        }
        // Only the valuations of s are judged, but the helper works on the delayed copy, so a
        // transition that opens after waiting beyond s counts as well.
        remaining = s->getZone();
        enablers->tryPut(c);
        if (remaining.isEmpty()) {
            found = false;
        } else {
            // A valuation that can wait until it leaves s is not stuck there, so the past of the
            // part outside s is removed too. With s at x <= 3, an invariant x <= 5 and no
            // transitions, the outside part is 3 < x <= 5, its past covers s and no deadlock is
            // found.
            c->getZone().subtractFed(s->getZone());
            if (canDelay)
                takePast(c->getZone(), c);
            remaining.subtractFed(c->getZone());
            found = !remaining.isEmpty();
        }
    } catch (...) {
        remaining = dbm::fed_t();
        SymbolicState::release(c);
        throw;
    }
    remaining = dbm::fed_t();
    SymbolicState::release(c);
    return found;
}

bool DeadlockDetector::tryPut(Successor* successor)
{
    SymbolicState* s = successor->state;
    if (findDeadlock(s)) {
        TracePair pair(s->getTraceIndex(), s->getTraceIndex());
        sink->tryPut(&pair);
    }
    return true;
}

// ---- DFSStack ----

DFSStack::~DFSStack()
{
    clear();
}

void DFSStack::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    if (key == &pipeline::key::SYSTEM)
        system = static_cast<System*>(const_cast<void*>(value));
}

CycleTestCredit cycleTestCredit;

namespace {
uint32_t repeatHash(uint32_t discrete, const SymbolicState& s) { return base_hash_pair(discrete, s.getZone().hash()); }
}  // namespace

bool DFSStack::closesCycle(Entry* e, const Successor& successor)
{
    if (!confirmCycle(e, successor))
        return false;
    TracePair pair(e->state->getTraceIndex(), successor.state->getTraceIndex());
    sink->tryPut(&pair);
    return true;
}

void DFSStack::startSearch(bool abstracted)
{
    // Without an abstraction the zones are unbounded in number, and only
    // the tests of every stacked zone end some searches (a zone growing at
    // each turn of a loop includes the one before).
    constexpr int64_t UNBOUNDED = INT64_MAX;
    confirmCredit = abstracted ? cycleTestCredit.start : UNBOUNDED;
    creditPerState = abstracted ? cycleTestCredit.perState : 0;
}

// The credit bounds only the early cycle tests, through a stacked zone that
// the successor overlaps or that lies strictly inside it. Under an
// abstraction with exact passed lists no verdict depends on them: the stacked
// states are finitely many, every successor is stacked, and one met again
// (always tested, through the table of repeats) closes its own cycle;
// approximate passed lists answer "maybe" anyway. Without the bound, a long
// loop that runs out after many turns (a clock never reset) costs the cube
// of its length.
bool DFSStack::tryPut(Successor* successor)
{
    // Stacked in every case, so that the state has an owner until the end;
    // until then the holder owns it.
    StateHolder held(successor->state);
    SymbolicState* s = held.get();
    // The addition is skipped when it would overflow. In the unbounded case the rate is 0, so the
    // credit stays as it is apart from what the tests spend.
    if (confirmCredit <= INT64_MAX - creditPerState)
        confirmCredit += creditPerState;
    const uint32_t h = discreteHash(*s);
    const uint32_t r = repeatHash(h, *s);
    bool scanned = true;
    for (HashTable::Node* node = table.getBucket(table.bucketOf(h)); node != nullptr; node = node->next) {
        // A visited node costs one credit even when its hash differs, so a crowded bucket is
        // bounded too. Running out leaves scanned false and sends the search to the table of
        // repeats; stopping at a confirmed cycle leaves it true and skips that table.
        if (confirmCredit <= 0) {
            scanned = false;
            break;
        }
        --confirmCredit;
        auto* e = static_cast<Entry*>(node);
        if (e->hash != h || e->state == nullptr || !SymbolicState::equalDiscrete(*e->state, *s) ||
            !e->state->getZone().overlaps(s->getZone()))
            continue;
        if (closesCycle(e, *successor))
            break;
    }
    if (!scanned) {
        for (HashTable::Node* node = repeats.getBucket(repeats.bucketOf(r)); node != nullptr; node = node->next) {
            Entry* e = static_cast<RepeatNode*>(node)->owner;
            // A stacked zone contained in the successor's is the case confirmCycle accepts at
            // once, without spending credit, so this look-up still works when none is left.
            if (node->hash == r && e->state != nullptr && SymbolicState::equalDiscrete(*e->state, *s) &&
                e->state->getZone().includedIn(s->getZone()) && closesCycle(e, *successor))
                break;
        }
    }
    // Pushing comes after both look-ups, so that the successor is not compared with itself.
    const ConstEdgeArray edges = ConstEdgeArray::intern(successor->edges);
    Entry* entry = push(held.take(), h, edges, successor->blocking);
    entry->repeat.hash = r;
    entry->repeat.owner = entry;
    table.add(entry);
    repeats.add(&entry->repeat);
    return true;
}

void DFSStack::unlink(Entry& e)
{
    // The entry hangs in both tables through nodes that are part of it, so it must leave both
    // before its memory goes; otherwise a bucket would keep a dangling node.
    table.remove(&e);
    repeats.remove(&e.repeat);
}

void DFSStack::stepBackInto(const PreNode& node, SymbolicState* state, dbm::fed_t& w)
{
    // Zones are stored after their delay, so walking backwards undoes the waiting first and the
    // edges second.
    if (timeCanPass(node.state))
        takePast(w, node.state);
    system->stepBack(state, node.edges.get(), w, node.extra, -1);
}

bool DFSStack::confirmCycle(Entry* e, const Successor& s)
{
    const dbm::fed_t& first = e->state->getZone();
    // When the successor covers the whole stacked zone, the loop can be repeated from any
    // valuation in it. Stacked 2 <= x <= 3 against successor 1 <= x <= 5 is confirmed here; with
    // the two swapped, the overlap 2 <= x <= 3 needs the backward walk below.
    if (first.includedIn(s.state->getZone()))
        return true;
    dbm::fed_t z = s.state->getZone();
    z.intersectFed(first);
    if (z.isEmpty())
        return false;

    std::vector<PreNode> path;
    // Node 0 is the successor cut to the overlap. The entries from the top of the stack down to
    // just above e follow, cut to what can reach the node before them. Node 0 also stands for e,
    // which has the same discrete state; if e is the top, the path is this one node and its edges
    // lead back to itself.
    path.push_back({ConstEdgeArray(s.edges), s.blocking.get(), s.state, z});
    for (Entry* t = topEntry; t != nullptr && t != e; t = t->below) {
        if (confirmCredit <= 0)
            return false;
        --confirmCredit;
        dbm::fed_t w = path.back().federation;
        stepBackInto(path.back(), t->state, w);
        w.intersectFed(t->state->getZone());
        path.push_back({t->edges, t->extra.get(), t->state, w});
    }

    // Around the loop backwards until a node's zone is stable (a fixpoint)
    // or some zone runs empty.
    const size_t n = path.size();
    int32_t steps = 0;
    // With three nodes the updates run 0 from 2, 1 from 0, 2 from 1, then 0 from 2 again, and
    // zones only shrink. One stable node is enough, because the others were last cut against the
    // zones their predecessors still have, so the remaining valuations can go round again.
    for (size_t current = 0, pred = n - 1;; pred = current, current = (current + 1) % n) {
        if (base::fuzzingStepLimitReached(steps, base::FUZZING_STACK_STEPS))
            return false;
        spendSearchStep();
        // Running out of credit answers false, which means that the cycle was not confirmed, not
        // that there is none.
        if (confirmCredit <= 0)
            return false;
        --confirmCredit;
        dbm::fed_t w = path[pred].federation;
        stepBackInto(path[pred], path[current].state, w);
        if (path[current].federation.includedIn(w))
            return true;
        path[current].federation.intersectFed(w);
        if (path[current].federation.isEmpty())
            return false;
    }
}

// ---- LivenessChecker ----

LivenessChecker::LivenessChecker(const FilterConfiguration* registry)
{
    own(registry->createObject(passed, "passed-list"));
    own(registry->createObject(successor, "successor-filter"));
    own(registry->createObject(traceStoreFilter, "tracestore-filter"));
    own(registry->createObject(extrapolation, "extrapolation-filter"));
    own(registry->createObject(transition, "transition-filter"));
    stack = new DFSStack(passed);
    toState = own(new StackedStateFilter([](void* s, SymbolicState* state) { static_cast<DFSStack*>(s)->disown(state); },
                                         stack));
    waiting = own(new WaitingStack());
    restricted = own(new RestrictedDelayFilter());
    convex = own(new ConvexDelayFilter());
    own(stack);
    deadlock = own(new DeadlockDetector(registry));
    unbounded = own(new UnboundednessDetector());
    fanOut = own(new FanOut());
}

LivenessChecker* LivenessChecker::newInstance(const FilterConfiguration* registry)
{
    return new LivenessChecker(registry);
}

void LivenessChecker::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    members.setProperty(key, value);
    if (key == &pipeline::key::STOP) {
        // This only sets a flag, read once per round by the loop in tryPut, which clears it at the
        // start of a run.
        stop = true;
    } else if (key == &pipeline::key::EXPRESSION) {
        auto* expression = static_cast<Expression*>(const_cast<void*>(value));
        // The choice takes effect in prepare, where the chain is built. The convex filter
        // evaluates a state at most twice, while the restricted one works through the delayed
        // zones one by one.
        if (expression == nullptr)
            selectedDelay = nullptr;
        else if (isConvex(*expression))
            selectedDelay = convex;
        else
            selectedDelay = restricted;
    } else if (key == &pipeline::key::TRACESTORE) {
        traceStorePresent = value != nullptr;
    }
}

void LivenessChecker::prepare()
{
    if (passed == nullptr || successor == nullptr || transition == nullptr)
        throw Bug("The liveness search needs a passed list, a successor filter and a transition filter");
    // Setting a sink on the fan-out adds one instead of replacing the last, so those of an earlier
    // prepare have to go first.
    fanOut->clearSinks();
    pipeline::StageChain<Successor> chain(successor);
    if (traceStorePresent)
        chain.append(traceStoreFilter, false);
    chain.append(selectedDelay, true);
    chain.append(extrapolation, true);
    chain.end(fanOut);
    entry = chain.getEntry();

    fanOut->setSink(passed);
    fanOut->setSink(deadlock);
    fanOut->setSink(unbounded);
    fanOut->setSink(toState);
    passed->setSink(stack);
    stack->setSink(sink);
    toState->setSink(transition);
    transition->setSink(waiting);
    unbounded->setSink(sink);
    deadlock->setSink(sink);
    members.prepare();
}

void LivenessChecker::unprepare()
{
    stack->clear();
    waiting->clear();
    passed->clear();
    members.unprepare();
}

bool LivenessChecker::tryPut(Successor* initial)
{
    stop = false;
    // Without an extrapolation stage the cycle tests get unlimited credit.
    stack->startSearch(extrapolation != nullptr);
    entry->tryPut(initial);
    Successor next;
    int32_t steps = 0;
    while (!stop) {
        if (base::fuzzingStepLimitReached(steps, base::FUZZING_STACK_STEPS))
            break;
        spendSearchStep();
        // With no transition left the search is complete. The answer is true whatever was found,
        // since findings have already gone to the sink as trace pairs.
        if (!waiting->tryGet(&next)) {
            while (!stack->empty())
                stack->pop();
            return true;
        }
        // The entries above the source have no transitions waiting any more. With A, B and C
        // stacked and the next transition leaving B, C is popped and B stays, so the stack is
        // again the path to the state being expanded.
        while (!stack->empty() && stack->top() != next.state)
            stack->pop();
        if (stack->empty())
            throw Bug("Liveness search lost the source of a transition");
        // The stack keeps the source for later cycle tests and for its other transitions, so the
        // successor stage gets a copy to change.
        next.state = next.state->clone();
        successor->tryPut(&next);
    }
    // A stopped search still has states on both stacks, which are dropped here so that the next
    // run starts empty.
    stack->clear();
    waiting->clear();
    return true;
}
