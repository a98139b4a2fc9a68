/*
 * Collects the transitions of one state as records with edges arrive, then decides on the record
 * without edges which of them reach the sink. Channel and priority are computed on arrival, so
 * later comparisons use stored numbers. One of four routines then runs, chosen by whether the
 * priority order is total and whether the zone has clocks. Without clocks an outranked transition
 * is dropped; with clocks it may still pass, under the condition that the higher ones are
 * disabled. The collection is emptied before the next state.
 */
#include "search/priority_filter.h"

#include <algorithm>
#include <cstdlib>

#include "model/clock_expression.h"
#include "model/edge.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"

namespace {

// The sign is dropped, so -3 and 3 both mean channel 3. Widening to 64 bits first keeps abs
// defined even for the most negative 32-bit value. At least one edge is required.
uint32_t channelOf(PublicState* state, Edge* const* edges)
{
    return uint32_t(std::abs(int64_t(edges[0]->evalSync(state))));
}

// The array ends with a null pointer. Starting from 0 makes 0 the floor: priorities 2 and 5 give
// 5, while -1 alone gives 0.
int32_t priorityOf(Edge* const* edges)
{
    int32_t best = 0;
    for (Edge* const* e = edges; *e != nullptr; ++e)
        best = std::max(best, (*e)->getProcess()->getPriority());
    return best;
}

/// The channel relation decides where it orders the two; otherwise the
/// process priorities do.
bool outranks(const System& system, uint32_t channelA, int32_t priorityA, uint32_t channelB, int32_t priorityB)
{
    if (system.hasChannelPriority(channelA, channelB))
        return true;
    // The reverse direction must be asked before priorities count: if B's channel is above A's, A
    // loses even with priority 9 against 1.
    if (system.hasChannelPriority(channelB, channelA))
        return false;
    return priorityA > priorityB;
}

}  // namespace

pipeline::Connectable* PriorityFilter::newInstance(const FilterConfiguration*)
{
    return new PriorityFilter;
}

void PriorityFilter::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    if (key == &pipeline::key::SYSTEM)
        partial = !static_cast<const System*>(value)->isPriorityTotal();
}

bool PriorityFilter::hasPriority(PublicState* state, Edge* const* a, Edge* const* b)
{
    if (ConstEdgeArray(a).equals(ConstEdgeArray(b)))
        return false;
    return outranks(*state->getSystem(), channelOf(state, a), priorityOf(a), channelOf(state, b), priorityOf(b));
}

// A transition is disabled as soon as one guard fails, so the negated guards are joined by "or": x
// <= 5 and y > 2 become x > 5 or y <= 2.
base::Pointer<Expression> PriorityFilter::escape(Edge* const* edges)
{
    base::Pointer<Expression> result;
    for (Edge* const* e = edges; *e != nullptr; ++e) {
        const base::Pointer<Expression>& guard = (*e)->getClockGuard();
        if (!guard)
            continue;  // an absent guard always holds: it cannot fail
        base::Pointer<Expression> fails = guard->negate();
        result = result ? base::Pointer<Expression>(new OrExpr(result, fails)) : fails;
    }
    return result ? result : base::Pointer<Expression>(new Constant(0));
}

bool PriorityFilter::higher(const System& system, const Transition& a, const Transition& b) const
{
    // Duplicates of one transition must not block each other, whatever the channel relation
    // answers for a channel and itself.
    if (a.edges == b.edges)
        return false;
    return outranks(system, a.channel, a.priority, b.channel, b.priority);
}

void PriorityFilter::sortByPriority(const System& system)
{
    // A stable insertion sort: the collection of one state is short, and the
    // order among equal priorities stays the arrival order.
    for (size_t i = 1; i < collected.size(); ++i) {
        // The copy is needed because shifting overwrites slot i. On equal channels, priorities 1,
        // 3, 3 become 3, 3, 1.
        Transition moving = collected[i];
        size_t j = i;
        // Stopping at the first neighbour that is not outranked relies on a total order; the
        // partial routines compare all pairs instead.
        while (j > 0 && higher(system, moving, collected[j - 1])) {
            collected[j] = collected[j - 1];
            --j;
        }
        collected[j] = moving;
    }
}

void PriorityFilter::putCopy(SymbolicState* state, const ConstEdgeArray& edges,
                             const base::Pointer<Expression>& blocking)
{
    // The clone leaves with the record, while the caller keeps its own state and stays responsible
    // for it.
    Successor record(state->clone(), edges.get(), blocking);
    sink->tryPut(&record);
}

bool PriorityFilter::tryPut(Successor* successor)
{
    SymbolicState* state = successor->state;
    if (successor->hasEdges()) {
        // The state is only read here, not released; it is still needed for the final record.
        ConstEdgeArray edges = ConstEdgeArray::intern(successor->edges);
        collected.push_back({edges, channelOf(state, edges.get()), priorityOf(edges.get())});
        return true;
    }
    try {
        // Dimension 1 holds just the reference clock, so real clocks start at 2.
        const bool timed = state->getZone().getDimension() >= 2;
        if (partial)
            timed ? partialTimed(state) : partialUntimed(state);
        else
            timed ? totalTimed(state) : totalUntimed(state);
    } catch (...) {
        // Without this, transitions of the failed state would be compared with those of the next
        // one.
        collected.clear();
        SymbolicState::release(state);
        throw;
    }
    collected.clear();
    SymbolicState::release(state);
    return true;
}

void PriorityFilter::totalUntimed(SymbolicState*& state)
{
    const System& system = *state->getSystem();
    sortByPriority(system);
    for (size_t i = 0; i < collected.size(); ++i) {
        // After sorting, the first entry below the top ends the top level: priorities 3, 3, 1 send
        // two copies.
        if (i > 0 && higher(system, collected[0], collected[i]))
            break;
        putCopy(state, collected[i].edges, nullptr);
    }
}

void PriorityFilter::partialUntimed(SymbolicState*& state)
{
    const System& system = *state->getSystem();
    ConstEdgeArray pending;
    for (const Transition& candidate : collected) {
        bool maximal = true;
        for (const Transition& other : collected)
            if (higher(system, other, candidate)) {
                maximal = false;
                break;
            }
        if (!maximal)
            continue;
        // Each maximal transition waits until another is found, so only the last one can take the
        // state itself and save a clone.
        if (!pending.isNull())
            putCopy(state, pending, nullptr);
        pending = candidate.edges;
    }
    if (!pending.isNull()) {
        Successor last(state, pending.get());
        // Cleared before the put, so that tryPut does not release a state the sink has received,
        // even if the sink throws.
        state = nullptr;  // handed over with the last record
        sink->tryPut(&last);
    }
}

void PriorityFilter::totalTimed(SymbolicState*& state)
{
    const System& system = *state->getSystem();
    sortByPriority(system);
    base::Pointer<Expression> blocking;  // no transition of a higher level is enabled
    base::Pointer<Expression> level;     // no transition of the current level is enabled
    size_t head = 0;
    for (size_t i = 0; i < collected.size(); ++i) {
        if (i > 0 && higher(system, collected[head], collected[i])) {
            // A lower level: only where every higher one is disabled by its clocks.
            blocking = blocking ? conjoinExpressions(blocking, level) : level;
            // If no part of the state escapes the level just finished, all lower levels are
            // blocked too and the loop can end. With priorities 5, 5, 2, the escapes of both 5s
            // are conjoined and tested before the 2 is sent.
            if (level->evaluate(state) == 0)
                return;
            level = nullptr;
            head = i;
        }
        // The escape joins the current level only; transitions of equal priority do not block each
        // other, so the copy below carries just the condition from higher levels.
        base::Pointer<Expression> fails = escape(collected[i].edges.get());
        level = level ? conjoinExpressions(level, fails) : fails;
        putCopy(state, collected[i].edges, blocking);
    }
}

void PriorityFilter::partialTimed(SymbolicState*& state)
{
    const System& system = *state->getSystem();
    for (const Transition& candidate : collected) {
        base::Pointer<Expression> blocking;
        for (const Transition& other : collected)
            if (higher(system, other, candidate)) {
                base::Pointer<Expression> fails = escape(other.edges.get());
                blocking = blocking ? conjoinExpressions(blocking, fails) : fails;
            }
        // The condition is evaluated on the clone, so the shared state stays as it was for the
        // next candidate. Until the put, the clone belongs to this loop, which releases it on
        // failure or when blocked.
        Successor record(state->clone(), candidate.edges.get(), blocking);
        bool enabled;
        try {
            enabled = !blocking || blocking->evaluate(record.state) != 0;
        } catch (...) {
            SymbolicState::release(record.state);
            throw;
        }
        if (enabled)
            sink->tryPut(&record);
        else
            SymbolicState::release(record.state);
    }
}
