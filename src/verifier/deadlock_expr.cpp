/*
 * Computes which clock valuations of a symbolic state can still take a transition, now or after a
 * delay, and narrows the state to the others or to exactly those. An evaluate call loads the
 * accumulator and puts the state into the helper, which collects the transitions, sends them
 * through the copy stage and turns the target zones into federations over the source. A callback
 * subtracts these from the accumulator or unites them in it, and evaluate writes the outcome back.
 * Accumulator and source serve one call at a time, so evaluations of one expression must not nest.
 */
#include "verifier/deadlock_expr.h"

#include "model/edge.h"
#include "model/errors.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "search/filter_configuration.h"
#include "verifier/time_passing.h"

namespace {

/// The symbolic state an expression is evaluated on.
SymbolicState* symbolicOf(PublicState* state)
{
    SymbolicState* symbolic = state != nullptr ? state->getSymbolicState() : nullptr;
    if (symbolic == nullptr)
        throw Bug("The deadlock predicate needs a symbolic state");
    return symbolic;
}

/// Whether no edge of the transition constrains clocks in its guard.
bool hasTrivialClockGuards(Edge* const* edges)
{
    // The edge array ends with a null pointer. An edge without a clock guard object counts as
    // trivial, so one non-trivial guard is what it takes to put a transition in the other group.
    for (Edge* const* e = edges; *e != nullptr; ++e) {
        const base::Pointer<Expression>& guard = (*e)->getClockGuard();
        if (guard && !guard->isTrivial())
            return false;
    }
    return true;
}

/// Builds the helper of a deadlock expression, wires it to the sink and
/// prepares the collection for the System.
template <typename Adapter>
DeadlockHelper* buildHelper(const FilterConfiguration* registry, pipeline::ConnectableCollection& collection,
                            Adapter* adapter, System* system)
{
    auto* helper = new DeadlockHelper(registry);
    collection.add(helper);
    collection.add(adapter);
    helper->setSink(adapter);
    // Both stages must be in the collection and wired by now, so that they receive the System and
    // are prepared with it; a member added later would miss both calls.
    collection.setProperty(&pipeline::key::SYSTEM, system);
    collection.prepare();
    return helper;
}

}  // namespace

// ---- DeadlockHelper ----

DeadlockHelper::DeadlockHelper(const FilterConfiguration* registry)
{
    registry->createObject(transition, "transition-filter");
    own(transition);
    pipeline::Filter<Successor, Successor>* successor = nullptr;
    registry->createObject(successor, "successor-filter");
    own(successor);
    registry->createObject(copy, "copy-filter");
    own(copy);
    auto* collector = own(pipeline::makeFunctionSink<Successor>([this](Successor* s) { return collect(s); }));
    auto* image = own(pipeline::makeFunctionSink<Successor>([this](Successor* s) { return preImage(s); }));
    // The successor stage is optional, so only the other two are required; without it the copy
    // stage feeds preImage directly.
    if (transition == nullptr || copy == nullptr)
        throw Bug("The deadlock predicate needs a transition filter and a copy filter");

    transition->setSink(collector);
    if (successor != nullptr) {
        copy->setSink(successor);
        successor->setSink(image);
    } else {
        copy->setSink(image);
    }
}

void DeadlockHelper::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    members.setProperty(key, value);
    if (key == &pipeline::key::SYSTEM)
        system = static_cast<System*>(const_cast<void*>(value));
}

bool DeadlockHelper::collect(Successor* successor)
{
    if (!successor->hasEdges()) {
        // The final record hands over the state given to the transition stage.
        SymbolicState::release(successor->state);
        return true;
    }
    ConstEdgeArray edges = ConstEdgeArray::intern(successor->edges);
    if (hasTrivialClockGuards(successor->edges))
        trivialGuards.push_back(edges);
    else
        clockGuards.push_back(edges);
    return true;
}

bool DeadlockHelper::tryPut(SymbolicState* state)
{
    trivialGuards.clear();
    clockGuards.clear();
    // The transition stage owns what it is given (and releases it when a
    // guard fails to evaluate), so it gets a copy sharing the zone.
    transition->tryPut(state->duplicate());

    stop = false;
    if (trivialGuards.empty() && clockGuards.empty())
        return true;
    source = state;
    try {
        auto offer = [&](const ConstEdgeArray& edges) {
            // preImage records a refusal by the sink in this flag and itself answers true, so the
            // remaining transitions are skipped here.
            if (stop)
                return;
            Successor record(state, edges.get());
            copy->tryPut(&record);
        };
        for (auto it = trivialGuards.rbegin(); it != trivialGuards.rend(); ++it)
            offer(*it);
        for (const ConstEdgeArray& edges : clockGuards)
            offer(edges);
        const ConstEdgeArray none = ConstEdgeArray::intern(nullptr);
        // The copy stage may still hold back the last transition, and this record without edges
        // makes it let go. It is sent even after a stop, so that nothing of this state is carried
        // into the next one.
        Successor flush(state->clone(), none.get());
        copy->tryPut(&flush);
    } catch (...) {
        // Forget a transition the copy stage still holds back for this state.
        copy->prepare();
        source = nullptr;
        throw;
    }
    source = nullptr;
    return !stop;
}

bool DeadlockHelper::preImage(Successor* successor)
{
    SymbolicState* target = successor->state;
    try {
        if (!system->checkInvariants(target)) {
            SymbolicState::release(target);
            return true;
        }
        dbm::fed_t& zone = target->getZone();
        // The zone is rewritten in place: first back over the edges into the source, then, if time
        // can pass there, down to what reaches that part by waiting. With one clock and a guard x
        // >= 5, the pre-image x >= 5 grows to include the smaller values of x as well.
        system->stepBack(source, successor->edges, zone, successor->blocking.get(), -1);
        if (timeCanPass(source))
            takePast(zone, source);
        if (!sink->tryPut(&zone))
            stop = true;
    } catch (...) {
        SymbolicState::release(target);
        throw;
    }
    SymbolicState::release(target);
    return true;
}

// ---- DeadlockExpr ----

DeadlockExpr::DeadlockExpr(const FilterConfiguration* registry, System* system)
    : Expression(false), registry(registry), system(system)
{
    auto* adapter = pipeline::makeFunctionSink<dbm::fed_t>([this](dbm::fed_t* f) { return subtract(f); });
    helper = buildHelper(registry, collection, adapter, system);
}

DeadlockExpr::~DeadlockExpr()
{
    collection.unprepare();
}

base::Pointer<Expression> DeadlockExpr::negate()
{
    return new NotDeadlockExpr(registry, system.get());
}

bool DeadlockExpr::subtract(dbm::fed_t* enabled)
{
    // Subtraction never brings a valuation back, so once nothing remains the false answer spares
    // the helper the other transitions.
    accumulator.subtractFed(*enabled);
    return !accumulator.isEmpty();
}

int32_t DeadlockExpr::evaluate(PublicState* state)
{
    SymbolicState* s = symbolicOf(state);
    // What is left after the subtractions is the deadlocked part. With a zone 0 <= x <= 10 and one
    // transition that can be taken until x = 7, the helper sends x <= 7, so 7 < x <= 10 remains
    // and the answer is 1.
    accumulator = s->getZone();
    try {
        helper->tryPut(s);
    } catch (...) {
        accumulator = dbm::fed_t();
        throw;
    }
    s->setZone(accumulator);
    accumulator = dbm::fed_t();
    return s->getZone().isEmpty() ? 0 : 1;
}

void DeadlockExpr::normalise()
{
    throw Bug("DeadlockExpr::normalise() is not implemented");
}

// ---- NotDeadlockExpr ----

NotDeadlockExpr::NotDeadlockExpr(const FilterConfiguration* registry, System* system)
    : Expression(false), registry(registry), system(system), accumulator(system->getClockCount())
{
    auto* adapter = pipeline::makeFunctionSink<dbm::fed_t>([this](dbm::fed_t* f) { return unite(f); });
    helper = buildHelper(registry, collection, adapter, system);
}

NotDeadlockExpr::~NotDeadlockExpr()
{
    collection.unprepare();
}

base::Pointer<Expression> NotDeadlockExpr::negate()
{
    return new DeadlockExpr(registry, system.get());
}

bool NotDeadlockExpr::unite(dbm::fed_t* enabled)
{
    // Any later transition can still add valuations, so this callback does not ask the helper to
    // stop.
    accumulator.addFedReduced(*enabled);
    return true;
}

int32_t NotDeadlockExpr::evaluate(PublicState* state)
{
    SymbolicState* s = symbolicOf(state);
    accumulator = dbm::fed_t(s->getZone().getDimension());
    try {
        helper->tryPut(s);
    } catch (...) {
        accumulator = dbm::fed_t();
        throw;
    }
    // The pasts of the pre-images reach below the state's zone: keep only
    // the state's own valuations.
    accumulator.intersectFed(s->getZone());
    s->setZone(accumulator);
    accumulator = dbm::fed_t();
    return s->getZone().isEmpty() ? 0 : 1;
}

void NotDeadlockExpr::normalise()
{
    throw Bug("NotDeadlockExpr::normalise() is not implemented");
}
