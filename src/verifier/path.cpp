/*
 * Replays a recorded trace into a chain of symbolic steps and gives those steps concrete clock
 * values and delays. generatePath drives reconstruct, which pushes states through a small filter
 * pipeline one transition at a time and keeps a list of candidates, since one transition can yield
 * several zones. Each step holds a counted reference to its parent, so the last step alone keeps
 * its whole chain alive. refine and generateConcrete both start at that last step and work
 * backwards: the first narrows the zones in place, the second overwrites the caller's valuation
 * and stores a delay in each step.
 */
#include "verifier/path.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <list>
#include <stdexcept>
#include <vector>

#include "dbm/scratch.h"
#include "model/edge.h"
#include "model/errors.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "pipeline/connectable_collection.h"
#include "pipeline/filter.h"
#include "search/filter_configuration.h"
#include "search/successor.h"
#include "verifier/time_passing.h"
#include "verifier/trace_store.h"

namespace {

using Candidates = std::list<base::Pointer<Path>>;

/// Turns each successor into candidates, one per zone, the first zone last;
/// their parent is the candidate at the front of the list, and they keep the
/// blocking condition of the transition into them.
struct Append {
    // Borrowed. Its front must be the step being expanded, or the null placeholder for the initial
    // state, whenever a successor arrives.
    Candidates* list;

    bool operator()(Successor* successor) const
    {
        StateHolder state(successor->state);
        const base::Pointer<Path> parent = list->front();
        ConstEdgeArray edges = ConstEdgeArray::intern(successor->edges);
        // A step owns its state from its construction on.
        auto add = [&](StateHolder& s) {
            // The holder lets go only after the step exists, so a failed allocation still releases
            // the state.
            base::Pointer<Path> step = new Path(parent, edges, s.get());
            s.take();
            step->setBlocking(successor->blocking);
            list->push_back(step);
        };
        dbm::fed_t& zones = state->getZone();
        auto zone = zones.begin();
        if (zone != zones.end())
            for (++zone; zone != zones.end(); ++zone) {
                StateHolder part(state->cloneDiscrete());
                part->getZone().assignZone(*zone);
                add(part);
            }
        if (!zones.isEmpty()) {
            // The zone is copied out first because assignZone overwrites the federation that
            // front() refers into.
            const dbm::dbm_t firstZone = zones.front();
            zones.assignZone(firstZone);
        }
        add(state);
        return true;
    }
};

/// Removes the candidates whose states another candidate covers.
void removeSubsumed(Candidates& list)
{
    // Compares each pair once. Codes 1 and 3 drop the later candidate and code 2 drops the earlier
    // one, so of two states that cover each other one remains.
    for (auto p = list.begin(); p != list.end();) {
        bool removedP = false;
        for (auto q = std::next(p); q != list.end();) {
            switch (SymbolicState::relation((*p)->getState(), (*q)->getState())) {
            case 1:
            case 3:
                q = list.erase(q);
                break;
            case 2:
                removedP = true;
                break;
            default:
                ++q;
                break;
            }
            if (removedP)
                break;
        }
        p = removedP ? list.erase(p) : std::next(p);
    }
}

/// Whether two null-terminated edge arrays hold the same edges in the same order.
bool sameEdges(Edge* const* a, Edge* const* b)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    for (; *a != nullptr && *b != nullptr; ++a, ++b)
        if (*a != *b)
            return false;
    // The loop ends when either array does, so equality here means both ended together: {a, b}
    // against {a} compares b with null and fails.
    return *a == *b;
}

/// Passes on the records of one transition only (edges, set per step), with
/// the state each record owns; returns the states of every other record.
class SelectTransition : public pipeline::AbstractFilter<Successor, Successor> {
public:
    // Borrowed from the trace; reconstruct sets it before any state of the step enters the
    // pipeline.
    Edge* const* wanted = nullptr;

    bool tryPut(Successor* successor) override
    {
        if (!successor->hasEdges() || !sameEdges(successor->edges, wanted)) {
            SymbolicState::release(successor->state);
            return false;
        }
        return sink->tryPut(successor);
    }
};

/// Replays the trace from the initial state into the candidates of its last
/// step. Each step enumerates the candidate's transitions as the search does
/// (with the priority rule of the copy stage, whose blocking conditions narrow
/// the zone) and follows the one the trace names; a step that none can follow
/// leaves the list empty.
void reconstruct(const FilterConfiguration* registry, SymbolicState* initial, Trace& trace, Candidates& list)
{
    pipeline::ConnectableCollection collection;
    pipeline::Filter<SymbolicState, Successor>* transitions = nullptr;
    pipeline::Filter<Successor, Successor>* copy = nullptr;
    pipeline::Filter<Successor, Successor>* successor = nullptr;
    pipeline::Filter<Successor, Successor>* delay = nullptr;
    collection.add(registry->createObject(transitions, "transition-filter"));
    collection.add(registry->createObject(copy, "copy-filter"));
    // The selection sits behind the copy stage, so that stage still sees the competing transitions
    // its priority rule needs, and ahead of the successor stage, so successors are computed just
    // for the wanted transition.
    auto* select = new SelectTransition;
    collection.add(select);
    collection.add(registry->createObject(successor, "successor-filter"));
    collection.add(registry->createObject(delay, "delay-filter"));
    auto* adapter = new pipeline::FunctionToSinkAdapter<Append, Successor>(Append{&list});
    collection.add(adapter);
    if (transitions == nullptr || copy == nullptr || successor == nullptr)
        throw Bug("Trace reconstruction needs transition, copy and successor filters");
    pipeline::Sink<Successor>* afterSuccessor = adapter;
    // The delay stage is optional; without it successors go straight to the adapter.
    if (delay != nullptr) {
        delay->setSink(adapter);
        afterSuccessor = delay;
    }
    transitions->setSink(copy);
    copy->setSink(select);
    select->setSink(successor);
    successor->setSink(afterSuccessor);
    collection.setProperty(&pipeline::key::SYSTEM, initial->getSystem());
    collection.prepare();

    // Declared after the collection and so destroyed before it, this unprepares the stages on the
    // early return and on exceptions too.
    struct Unprepare {
        pipeline::ConnectableCollection& c;
        ~Unprepare() { c.unprepare(); }
    } unprepare{collection};

    static Edge* const none[1] = {nullptr};
    // The null entry serves as the initial step's parent. The initial state skips the transition
    // stages but still passes the delay stage, and it is cloned because the caller keeps its own.
    list.push_back(base::Pointer<Path>());
    Successor first(initial->clone(), none);
    afterSuccessor->tryPut(&first);
    list.pop_front();

    for (trace.reset(); !trace.atEnd(); trace.next()) {
        select->wanted = trace.current().get();
        // A null entry separates this step's candidates from their successors. With [A, B, null],
        // expanding A appends C to give [B, null, C]; the loop stops at the null, which is then
        // popped to leave [C]. A candidate is popped only after its expansion, because Append
        // reads its parent from the front.
        list.push_back(base::Pointer<Path>());
        while (!list.front().isNull()) {
            transitions->tryPut(list.front()->getState()->clone());
            list.pop_front();
        }
        list.pop_front();
        removeSubsumed(list);
        if (list.empty())
            return;
    }
}

}  // namespace

// ---- Path ----

Path::Path(base::Pointer<Path> parent, ConstEdgeArray edges, SymbolicState* state)
    : parent(std::move(parent)), edges(edges), state(state)
{
}

Path::~Path()
{
    SymbolicState::release(state);
    // Long chains: let go of the parents one by one rather than recursively.
    base::Pointer<Path> p = std::move(parent);
    // A count of 1 means p is the sole holder, so the parent link can be moved out before the step
    // dies. A step shared with another chain ends the walk, as its other holders still need it.
    while (p && p->getRefCount() == 1) {
        base::Pointer<Path> up = std::move(p->parent);
        p = std::move(up);
    }
}

// Walks to the first step, setting each parent's next on the way, and returns that first step.
// Chains may share ancestors, so a later call from another last step redirects the shared links.
Path* Path::linkForward()
{
    Path* step = this;
    while (step->parent) {
        step->parent->next = step;
        step = step->parent.get();
    }
    return step;
}

// Propagates each step's zone back through its transition, including the blocking condition, and
// through any delay in the source, then intersects the source zone with the result. Working from
// the last step matters: each zone must already be narrowed before its parent is.
void Path::refine()
{
    System* system = state->getSystem();
    for (Path* t = this; t->parent; t = t->parent.get()) {
        Path* q = t->parent.get();
        dbm::fed_t z = t->state->getZone();
        system->stepBack(q->state, t->edges.get(), z, t->blocking.get(), -1);
        if (timeCanPass(q->state))
            takePast(z, q->state);
        q->state->getZone().intersectFed(z);
    }
}

// Takes back as much delay as the lower bounds of the state's first zone permit, subtracts it from
// the running clocks in v and returns it. The zone must not be empty.
double Path::retractDelay(SymbolicState* state, System* system, double* v, size_t n, double margin)
{
    if (!timeCanPass(state))
        return 0;
    // One bit per clock, rounded up to whole words: n = 33 gives 2.
    const size_t words = (n + 31) / 32;
    dbm::ScratchArray<uint32_t, 16> rates(2 * words);
    uint32_t* stopped = nullptr;
    if (system->hasClockRates() && system->computeClockRates(state, rates.cleared()))
        stopped = rates.get();
    auto isStopped = [&](size_t i) { return stopped != nullptr && dbm_bit_is_set(stopped, cindex_t(i)); };

    const dbm::dbm_t& zone = state->getZone().front();
    double d = std::numeric_limits<double>::max();
    bool running = false;
    for (size_t i = 1; i < n; ++i) {
        if (isStopped(i))
            continue;
        running = true;
        const raw_t b = zone(0, cindex_t(i));
        // The slack above the clock's lower bound, which the matrix stores negated: v = 5 with x
        // >= 2 gives 5 + (-2) = 3. For x > 2 the bound itself is excluded, so a margin of 0.5
        // leaves 2.5, and a slack of 0.3, below the margin, is halved to 0.15.
        double s = v[i] + double(b >> 1);
        if (dbm_raw_is_strict(b))
            s = margin <= s ? s - margin : s * 0.5;
        if (s < d)
            d = s;
    }
    // With no running clock d still holds the largest double, which must not be returned as a
    // delay.
    if (!running)
        return 0;
    for (size_t i = 1; i < n; ++i)
        if (!isStopped(i))
            v[i] -= d;
    return d;
}

// On entry valuation holds clock values for this last state; on success it holds those of the
// first state before its delay. With n <= 1 there are no clocks beyond the reference, and the
// delays stay untouched.
void Path::generateConcrete(double* valuation, size_t n)
{
    System* system = state->getSystem();
    if (n <= 1)
        return;
    std::vector<double> saved(valuation, valuation + n);
    dbm::ScratchArray<bool, 32> flags(n);
    double margin = 0.5;
    for (int failures = 0;;) {
        try {
            delay = retractDelay(state, system, valuation, n, margin);
            for (Path* t = this; t->parent; t = t->parent.get()) {
                Path* q = t->parent.get();
                SymbolicState* source = q->state;
                dbm::ScratchArray<int32_t, 64> variables(size_t(std::max(source->getVariables().size(), 1)));
                dbm::ScratchArray<int32_t, 16> meta(size_t(std::max(source->getMeta().size(), 1)));
                int32_t counter = 0;
                std::memset(flags.get(), 0, n * sizeof(bool));
                // The transition runs on a recorder to learn which clocks it resets. The flags are
                // cleared for every step, since they describe one transition only.
                ResetRecorder recorder(source, variables.get(), meta.get(), flags.get(), &counter);
                system->applyTransition(&recorder, t->edges.get());
                // A reset loses the clock's earlier value, so one is picked from the source zone
                // narrowed by the edges' clock guards; without the guards the pick might not
                // enable the transition. The proxy applies them to the copy f, leaving the step's
                // zone intact. With no reset the valuation carries over unchanged.
                if (counter != 0) {
                    dbm::fed_t f = source->getZone();
                    ProxyState proxy(source, &f);
                    for (Edge* const* e = t->edges.get(); *e != nullptr; ++e)
                        (*e)->evalClockGuard(&proxy);
                    f.pickValuation(valuation, cindex_t(n), flags.get());
                }
                q->delay = retractDelay(source, system, valuation, n, margin);
            }
            return;
        } catch (const std::out_of_range&) {
            // A retry starts again from the caller's values with half the margin, staying closer
            // to strict bounds. The 19th failure gives up, with valuation already restored.
            std::copy(saved.begin(), saved.end(), valuation);
            margin *= 0.5;
            if (++failures == 19)
                throw std::out_of_range("Failed to generate trace");
        }
    }
}

// ---- decorators ----

void ResetRecorder::reset(cindex_t x, int32_t)
{
    // Counts a clock once even if several edges reset it.
    if (!flags[x])
        ++*counter;
    flags[x] = true;
}

bool ProxyState::tighten(const constraint_t* constraints, size_t n)
{
    // With no constraints to apply, the answer is just whether the federation is non-empty.
    if (n == 0)
        return !federation->isEmpty();
    return federation->constrainMany(constraints, n);
}

// ---- generatePath ----

base::Pointer<Path> generatePath(const FilterConfiguration* registry, SymbolicState* initial,
                                 const base::Pointer<Trace>& trace, const base::Pointer<Expression>& target)
{
    Candidates list;
    reconstruct(registry, initial, *trace, list);
    if (list.empty())
        return base::Pointer<Path>();
    if (target.isNull())
        return list.front();
    for (const base::Pointer<Path>& candidate : list) {
        // The target is evaluated on a clone, so the candidate's state stays as replayed, and the
        // clone is released on the exception path as well.
        SymbolicState* copy = candidate->getState()->clone();
        int32_t holds;
        try {
            holds = target->evaluate(copy);
        } catch (...) {
            SymbolicState::release(copy);
            throw;
        }
        SymbolicState::release(copy);
        if (holds != 0)
            return candidate;
    }
    return base::Pointer<Path>();
}
