#include "verifier/suprema.h"

#include <algorithm>

#include "dbm/bound.h"
#include "model/edge.h"
#include "model/extrapolation_info.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "verifier/abstract_job.h"
#include "verifier/state_hash.h"

namespace {

/// Whether clock c lies above the plain bound in every zone of the federation.
bool above(const dbm::fed_t& zones, cindex_t c, int32_t bound)
{
    if (bound <= ExtrapolationInfo::MINUS_INFINITY)
        return true;
    for (const dbm::dbm_t& zone : zones)
        if (zone(0, c) > dbm_raw_lt(-int64_t(bound)))
            return false;
    return true;
}

void addBits(std::vector<uint32_t>& bits, const std::vector<uint32_t>& more)
{
    for (size_t w = 0; w < bits.size() && w < more.size(); ++w)
        bits[w] |= more[w];
}

}  // namespace

std::vector<int32_t> loopThresholds(System& system)
{
    ExtrapolationInfo bounds;
    system.accept(bounds);
    std::vector<int32_t> thresholds(system.getClockCount(), ExtrapolationInfo::MINUS_INFINITY);
    for (uint32_t c = 1; c < thresholds.size(); ++c) {
        thresholds[c] = bounds.getUpperBound(c);
        if (system.hasPriorities())
            thresholds[c] = std::max(thresholds[c], bounds.getLowerBound(c));
    }
    return thresholds;
}

// ---- SupremumStage ----

void SupremumStage::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    if (key == &pipeline::key::SUP_FEEDBACK)
        results = static_cast<SupResult*>(const_cast<void*>(value));
    else if (key == &pipeline::key::JOB)
        job = jobOf(value);
    else if (key == &pipeline::key::SYSTEM)
        system = static_cast<System*>(const_cast<void*>(value));
}

int32_t SupremumStage::expressions() const
{
    return results != nullptr && job != nullptr ? job->getExpressionCount() : 0;
}

// ---- ReachabilitySup ----

ReachabilitySup::~ReachabilitySup()
{
    releaseKept();
}

void ReachabilitySup::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    if (key == &pipeline::key::TRACESTORE)
        traceStore = static_cast<TraceStore*>(const_cast<void*>(value));
    else
        SupremumStage::setProperty(key, value);
}

void ReachabilitySup::prepare()
{
    releaseKept();
    loops = false;
    assigns.clear();
    touches.clear();
    if (results == nullptr || job == nullptr || !system || !traceStore)
        return;
    for (int32_t i = 0; i < expressions(); ++i)
        loops = loops || results[i].loopClock >= 0;
    if (!loops)
        return;
    thresholds = loopThresholds(*system);
    const size_t words = dbm_bit_words(system->getClockCount());
    for (const base::Pointer<Process>& process : system->getProcesses())
        for (const base::Pointer<Edge>& edge : process->getEdges()) {
            std::vector<uint32_t> bits(words, 0);
            bool any = false;
            for (uint32_t c : system->selectClocks(edge->getWrittenVariables()))
                if (c < system->getClockCount()) {
                    dbm_set_bit(bits.data(), c);
                    any = true;
                }
            if (any)
                assigns.emplace(edge.get(), std::move(bits));
        }
    for (const base::Pointer<Process>& process : system->getProcesses())
        for (Location* location : process->getLocations()) {
            if (location == nullptr)
                continue;
            ExtrapolationInfo invariant;
            location->accept(invariant);
            std::vector<uint32_t> bits(words, 0);
            for (const auto& bound : invariant.getUpperBounds())
                dbm_set_bit(bits.data(), bound.first);
            for (const auto& bound : invariant.getLowerBounds())
                dbm_set_bit(bits.data(), bound.first);
            for (const base::Pointer<Edge>& edge : process->getOutgoing(size_t(location->getNumber())))
                addBits(bits, edge->getClocks());
            touches.emplace(location, std::move(bits));
        }
}

void ReachabilitySup::unprepare()
{
    releaseKept();
}

void ReachabilitySup::releaseKept()
{
    for (SymbolicState* state : kept)
        SymbolicState::release(state);
    kept.clear();
    claimed.clear();
    keptParts.clear();
    parentValues.clear();
}

void ReachabilitySup::explored(SymbolicState* state)
{
    parentValues.clear();
    int32_t index = state->getTraceIndex();
    if (!loops || index < 0)
        return;
    const int32_t n = job->getExpressionCount();
    parentValues.assign(size_t(n), DBM_INFINITY);
    // The zones of one successor (and the parts a split makes of it) are
    // explored apart under one record: each gets a record of its own, so
    // that a state's parent is the one zone it was computed from.
    if (claimed.size() <= size_t(index))
        claimed.resize(size_t(index) + 1, false);
    if (claimed[size_t(index)]) {
        index = traceStore->push(traceStore->getEdges(index), traceStore->getParent(index));
        state->setTraceIndex(index);
        claimed.resize(size_t(index) + 1, false);
    }
    claimed[size_t(index)] = true;
    bool keep = false;
    for (int32_t i = 0; i < n; ++i) {
        const SupResult& r = results[i];
        if (r.loopClock < 0 || r.value == r.limit)
            continue;
        parentValues[size_t(i)] = job->getCompiledExpression(i)->evaluate(state);
        keep = keep || above(state->getZone(), cindex_t(r.loopClock), thresholds[size_t(r.loopClock)]);
    }
    if (!keep)
        return;
    if (kept.size() <= size_t(index))
        kept.resize(size_t(index) + 1, nullptr);
    if (kept[size_t(index)] == nullptr)
        ++keptParts[discreteHash(*state)];
    SymbolicState::release(kept[size_t(index)]);
    kept[size_t(index)] = state->clone();
}

bool ReachabilitySup::holdsShifted(const SymbolicState& a, const SymbolicState& s, cindex_t c,
                                   const uint32_t* shifted) const
{
    const uint32_t n = system->getClockCount();
    auto inside = [&](int32_t by) {
        dbm::fed_t moved = a.getZone();
        for (cindex_t k = 1; k < n; ++k)
            if (dbm_bit_is_set(shifted, k))
                moved.updateClock(k, k, by);
        return moved.includedIn(s.getZone());
    };
    const raw_t from = a.getZone().largestUpperBound(c);
    const raw_t to = s.getZone().largestUpperBound(c);
    const int32_t growth =
        dbm_raw_is_finite(from) && dbm_raw_is_finite(to) ? dbm_raw_bound(to) - dbm_raw_bound(from) : 0;
    return (growth > 1 && inside(growth)) || inside(1);
}

bool ReachabilitySup::growsForEver(int32_t i, const SymbolicState* state)
{
    if (keptParts.count(discreteHash(*state)) == 0)
        return false;
    const cindex_t c = cindex_t(results[i].loopClock);
    const uint32_t clocks = system->getClockCount();
    const size_t words = dbm_bit_words(clocks);
    // Walking up from the state: the clocks the transitions assign, and the
    // clocks that the invariants and the guards of the outgoing edges of
    // the locations passed read or write.
    std::vector<uint32_t> assigned(words, 0), touched(words, 0), shifted(words, 0);
    std::vector<const Location*> at(state->getProcessCount());
    auto pass = [&](const Location* location) {
        const auto found = touches.find(location);
        if (found != touches.end())
            addBits(touched, found->second);
    };
    for (uint32_t p = 0; p < at.size(); ++p) {
        at[p] = state->getLocationOf(p);
        pass(at[p]);
    }
    for (int32_t index = state->getTraceIndex(); index >= 0;) {
        ConstEdgeArray edges = traceStore->getEdges(index);
        for (size_t k = 0; edges.get() != nullptr && edges[k] != nullptr; ++k) {
            const auto found = assigns.find(edges[k]);
            if (found != assigns.end())
                addBits(assigned, found->second);
            const Location* source = edges[k]->getSource();
            if (at[uint32_t(edges[k]->getProcess()->getIndex())] != source) {
                at[uint32_t(edges[k]->getProcess()->getIndex())] = source;
                pass(source);
            }
        }
        if (dbm_bit_is_set(assigned.data(), c))
            return false;
        index = traceStore->getParent(index);
        if (index < 0 || size_t(index) >= kept.size() || kept[size_t(index)] == nullptr)
            continue;
        const SymbolicState& from = *kept[size_t(index)];
        if (!SymbolicState::equalDiscrete(from, *state) || !above(from.getZone(), c, thresholds[c]))
            continue;
        // Shifted with c: the clocks not assigned on the way that lie above
        // their thresholds or that nothing on the way reads.
        std::fill(shifted.begin(), shifted.end(), 0u);
        for (cindex_t k = 1; k < clocks; ++k)
            if (!dbm_bit_is_set(assigned.data(), k) &&
                (!dbm_bit_is_set(touched.data(), k) || above(from.getZone(), k, thresholds[k])))
                dbm_set_bit(shifted.data(), k);
        if (holdsShifted(from, *state, c, shifted.data()))
            return true;
    }
    return false;
}

bool ReachabilitySup::tryPut(Successor* record)
{
    SymbolicState* state = record->state;
    bool all = true;
    bool clockReached = false;
    try {
        const int32_t n = expressions();
        for (int32_t i = 0; i < n; ++i) {
            SupResult& r = results[i];
            const bool wasAtLimit = r.value == r.limit;
            const int32_t v = job->getCompiledExpression(i)->evaluate(state);
            // A state that grew in the clock over the one explored may close
            // a loop that repeats for ever.
            const bool grew = r.loopClock >= 0 && !wasAtLimit && v != r.limit && size_t(i) < parentValues.size() &&
                              parentValues[size_t(i)] < v;
            if (r.value < v)
                r.value = v;
            if (grew && growsForEver(i, state))
                r.value = r.limit;
            if (r.value == r.limit && r.clockExpression && !wasAtLimit)
                clockReached = true;
            if (all)
                all = r.value == r.limit;
        }
    } catch (...) {
        SymbolicState::release(state);
        throw;
    }
    if (!all && !clockReached) {
        SymbolicState::release(state);
        return false;
    }
    return sink->tryPut(record);
}

// ---- SupremumSplit ----

void SupremumSplit::prepare()
{
    thresholds.clear();
    if (system)
        thresholds = loopThresholds(*system);
}

bool SupremumSplit::tryPut(Successor* successor)
{
    order.clear();
    const int32_t n = expressions();
    for (int32_t i = 0; i < n; ++i) {
        const SupResult& r = results[i];
        if (r.loopClock >= 0 && r.value != r.limit && size_t(r.loopClock) < thresholds.size() &&
            std::find(order.begin(), order.end(), cindex_t(r.loopClock)) == order.end())
            order.push_back(cindex_t(r.loopClock));
    }
    loopClocks = order.size();
    if (loopClocks == 0)
        return sink->tryPut(successor);
    for (cindex_t k = 1; k < thresholds.size(); ++k)
        if (std::find(order.begin(), order.begin() + ptrdiff_t(loopClocks), k) == order.begin() + ptrdiff_t(loopClocks))
            order.push_back(k);
    return split(successor, 0);
}

bool SupremumSplit::split(Successor* successor, size_t k)
{
    for (; k < order.size(); ++k) {
        const cindex_t c = order[k];
        const int32_t bound = thresholds[c];
        dbm::fed_t& zone = successor->state->getZone();
        if (k == loopClocks) {
            // The other clocks matter only where a loop clock is above its threshold.
            bool any = false;
            for (size_t l = 0; l < loopClocks && !any; ++l)
                any = above(zone, order[l], thresholds[order[l]]);
            if (!any)
                break;
        }
        if (bound <= ExtrapolationInfo::MINUS_INFINITY)
            continue;
        dbm::fed_t over = zone;
        dbm::fed_t rest = zone;
        if (!over.constrainOne(0, c, dbm_raw_lt(-int64_t(bound))) || !rest.constrainOne(c, 0, dbm_raw_le(bound)))
            continue;
        zone = rest;
        SymbolicState* part = successor->state->cloneDiscrete();
        part->setZone(over);
        Successor upper(part, successor->edges, successor->blocking);
        const bool taken = split(&upper, k + 1);
        return split(successor, k + 1) || taken;
    }
    return sink->tryPut(successor);
}
