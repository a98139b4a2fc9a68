#include "verifier/suprema.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "dbm/bound.h"
#include "model/channel.h"
#include "model/edge.h"
#include "model/clock_expression.h"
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

/// Whether clock c lies above the plain bound somewhere in the federation.
bool reachesAbove(const dbm::fed_t& zones, cindex_t c, int32_t bound)
{
    if (bound <= ExtrapolationInfo::MINUS_INFINITY)
        return !zones.isEmpty();
    for (const dbm::dbm_t& zone : zones)
        if (zone(c, 0) > dbm_raw_le(bound))
            return true;
    return false;
}

void clearBit(uint32_t* bits, cindex_t k)
{
    bits[k >> 5] &= ~(1u << (k & 31));
}

void addBits(std::vector<uint32_t>& bits, const std::vector<uint32_t>& more)
{
    for (size_t w = 0; w < bits.size() && w < more.size(); ++w)
        bits[w] |= more[w];
}

/// The diagonal constraints (neither clock the reference clock) met by a walk.
class DiagonalBounds : public ExtrapolationInfo {
public:
    void visitClockExpr(ClockExpr* expr) override
    {
        for (const Constraint& c : expr->getConstraints())
            for (uint32_t i : c.firstClocks)
                for (uint32_t j : c.secondClocks)
                    if (i != 0 && j != 0 && i != j)
                        found.push_back({cindex_t(i), cindex_t(j), c.strict, c.low, c.high});
        ExtrapolationInfo::visitClockExpr(expr);
    }

    std::vector<DiagonalBound> found;
};

/// The pairs (i, j) of the diagonal constraints x_i - x_j of a location's
/// invariant or an edge's guard: each holds on where x_i - x_j does not grow.
template <typename Visited>
void addDiagonals(Visited& visited, std::vector<std::pair<cindex_t, cindex_t>>& pairs)
{
    DiagonalBounds bounds;
    visited.accept(bounds);
    for (const DiagonalBound& d : bounds.found)
        pairs.emplace_back(d.i, d.j);
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
}

/// The clock guard of an edge that may outrank another, when it has a diagonal.
std::optional<OutrankingGuard> outrankingGuard(Edge& edge)
{
    DiagonalBounds diagonals;
    edge.accept(diagonals);
    if (diagonals.found.empty())
        return std::nullopt;
    OutrankingGuard guard;
    const auto* conjunction = dynamic_cast<const ClockExpr*>(edge.getClockGuard().get());
    guard.conjunction = conjunction != nullptr;
    if (conjunction != nullptr)
        for (const Constraint& c : conjunction->getConstraints()) {
            const bool single = c.firstClocks.size() <= 1 && c.secondClocks.size() <= 1;
            const cindex_t i = c.firstClocks.empty() ? 0 : cindex_t(*c.firstClocks.begin());
            const cindex_t j = c.secondClocks.empty() ? 0 : cindex_t(*c.secondClocks.begin());
            guard.conjunction = guard.conjunction && single && i != j;
            guard.bounds.push_back({i, j, c.strict, c.low, c.high});
        }
    if (!guard.conjunction)
        guard.bounds = std::move(diagonals.found);
    return guard;
}

/// How many bounds of a guard have their flags kept: two bits each.
constexpr size_t GUARD_FLAG_BOUNDS = 32;
/// Over convex hulls, the entries of the path that a loop test tries, the
/// nearest first. The hull of a discrete part grows on and on along a path
/// that never closes a loop, and each entry of its part is a candidate: trying
/// every one would cost the square of the path's length.
constexpr size_t HULL_LOOP_CANDIDATES = 16;

/// Whether x_i - x_j < v (<= v when not strict) keeps its truth, for every v
/// of its range, at every valuation of the zones moved by any amount so that
/// x_i - x_j grows (when grows is set) or shrinks: growing, it must fail in
/// all of them; shrinking, it must hold in all of them.
bool keepsTruth(const dbm::fed_t& zones, const DiagonalBound& d, bool grows)
{
    for (const dbm::dbm_t& zone : zones) {
        const bool kept = grows ? dbm_raw_contradicts(dbm_raw_of(d.high, d.strict), zone(d.j, d.i))
                                : zone(d.i, d.j) <= dbm_raw_of(d.low, d.strict);
        if (!kept)
            return false;
    }
    return true;
}

}  // namespace

std::vector<int32_t> loopThresholds(System& system)
{
    ExtrapolationInfo bounds;
    system.accept(bounds);
    std::vector<int32_t> thresholds(system.getClockCount(), ExtrapolationInfo::MINUS_INFINITY);
    for (uint32_t c = 1; c < thresholds.size(); ++c)
        thresholds[c] = bounds.getUpperBound(c);
    return thresholds;
}

bool mayLoopWithout(System& system, cindex_t c)
{
    // The edges that a cycle leaving c alone may take: each must not write c,
    // must lie on a cycle of such edges of its process, and must find a
    // partner among them for its channel (a broadcast sender needs none).
    // Removing edges until none fails keeps every edge of such a cycle.
    std::vector<const Edge*> live;
    for (const base::Pointer<Process>& process : system.getProcesses())
        for (const base::Pointer<Edge>& edge : process->getEdges()) {
            const std::set<uint32_t> written = system.selectClocks(edge->getPossibleWrites());
            if (written.count(c) == 0)
                live.push_back(edge.get());
        }
    // The targets of the edges left, by source.
    std::map<const Location*, std::vector<const Location*>> next;
    auto onCycle = [&](const Edge* e) {
        // Whether the edge's source is reached again from its target.
        std::vector<const Location*> todo{e->getTarget()};
        std::set<const Location*> seen{e->getTarget()};
        while (!todo.empty()) {
            const Location* at = todo.back();
            todo.pop_back();
            if (at == e->getSource())
                return true;
            const auto out = next.find(at);
            if (out != next.end())
                for (const Location* to : out->second)
                    if (seen.insert(to).second)
                        todo.push_back(to);
        }
        return false;
    };
    for (bool changed = true; changed && !live.empty();) {
        changed = false;
        std::set<int32_t> values;
        next.clear();
        for (const Edge* e : live) {
            values.insert(e->getChannelValues().begin(), e->getChannelValues().end());
            next[e->getSource()].push_back(e->getTarget());
        }
        auto partnered = [&](const Edge* e) {
            const std::set<int32_t>& own = e->getChannelValues();
            if (own.empty())
                return true;
            for (int32_t v : own) {
                const bool broadcastSend = v > 0 && uint32_t(v) <= ChannelInfo::count() && ChannelInfo::get(v).broadcast;
                if (broadcastSend || values.count(-v) != 0)
                    return true;
            }
            return false;
        };
        for (size_t k = live.size(); k-- > 0;)
            if (!partnered(live[k]) || !onCycle(live[k])) {
                live.erase(live.begin() + ptrdiff_t(k));
                changed = true;
            }
    }
    return !live.empty();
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
    pairs.clear();
    comparedOnEdge.clear();
    comparedAt.clear();
    outrankingAt.clear();
    outrankingProcesses.clear();
    if (results == nullptr || job == nullptr || !system || !traceStore)
        return;
    for (int32_t i = 0; i < expressions(); ++i)
        loops = loops || results[i].loopClock >= 0;
    if (!loops)
        return;
    thresholds = loopThresholds(*system);
    const size_t words = dbm_bit_words(system->getClockCount());
    std::map<std::pair<cindex_t, cindex_t>, uint32_t> pairIds;
    auto ids = [&](const std::vector<std::pair<cindex_t, cindex_t>>& found) {
        std::vector<uint32_t> out;
        for (const auto& pair : found) {
            const auto [at, added] = pairIds.emplace(pair, uint32_t(pairs.size()));
            if (added)
                pairs.push_back(pair);
            out.push_back(at->second);
        }
        return out;
    };
    for (const base::Pointer<Process>& process : system->getProcesses())
        for (const base::Pointer<Edge>& edge : process->getEdges()) {
            std::vector<uint32_t> bits(words, 0);
            bool any = false;
            for (uint32_t c : system->selectClocks(edge->getPossibleWrites()))
                if (c < system->getClockCount()) {
                    dbm_set_bit(bits.data(), c);
                    any = true;
                }
            if (any)
                assigns.emplace(edge.get(), std::move(bits));
            std::vector<std::pair<cindex_t, cindex_t>> diagonals;
            addDiagonals(*edge, diagonals);
            if (!diagonals.empty())
                comparedOnEdge.emplace(edge.get(), ids(diagonals));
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
            std::vector<std::pair<cindex_t, cindex_t>> diagonals;
            addDiagonals(*location, diagonals);
            std::vector<OutrankingGuard> outranking;
            for (const base::Pointer<Edge>& edge : process->getOutgoing(size_t(location->getNumber()))) {
                addBits(bits, edge->getClocks());
                // An edge not taken that may outrank another blocks it where
                // its guard holds: that must neither begin nor cease to hold.
                if (edge->mayOutrank())
                    if (std::optional<OutrankingGuard> guard = outrankingGuard(*edge))
                        outranking.push_back(std::move(*guard));
            }
            touches.emplace(location, std::move(bits));
            if (!diagonals.empty())
                comparedAt.emplace(location, ids(diagonals));
            if (!outranking.empty()) {
                outrankingAt.emplace(location, std::move(outranking));
                if (outrankingProcesses.empty() || outrankingProcesses.back() != uint32_t(process->getIndex()))
                    outrankingProcesses.push_back(uint32_t(process->getIndex()));
            }
        }
    lastAssigned.assign(system->getClockCount(), -1);
    lastTouched.assign(system->getClockCount(), -1);
    lastCompared.assign(pairs.size(), -1);
}

void ReachabilitySup::unprepare()
{
    releaseKept();
}

void ReachabilitySup::releaseKept()
{
    while (!path.empty())
        popPath();
    undo.clear();
    depthsOf.clear();
    metGuards.clear();
    metIds.clear();
    lastMet.clear();
    claimed.clear();
    parentValues.clear();
}

void ReachabilitySup::mark(std::vector<int32_t>& marks, uint32_t index, int32_t position)
{
    if (marks[index] >= position)
        return;
    undo.push_back({&marks, index, marks[index]});
    marks[index] = position;
}

uint32_t ReachabilitySup::metId(const OutrankingGuard* guard, uint64_t flags)
{
    const auto [at, added] = metIds[guard].emplace(flags, uint32_t(metGuards.size()));
    if (added) {
        metGuards.emplace_back(guard, flags);
        lastMet.push_back(-1);
    }
    return at->second;
}

void ReachabilitySup::popPath()
{
    PathEntry& top = path.back();
    SymbolicState::release(top.state);
    std::vector<int32_t>& depths = depthsOf[top.hash];
    depths.pop_back();
    if (depths.empty())
        depthsOf.erase(top.hash);
    while (undo.size() > top.undo) {
        const Undo& u = undo.back();
        (*u.marks)[u.index] = u.old;
        undo.pop_back();
    }
    path.pop_back();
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

    // The state goes on the path above its parent. A parent not on the path
    // (a search not depth-first) leaves the state alone on it: loops through
    // states before it are then not found.
    const int32_t parent = traceStore->getParent(index);
    while (!path.empty() && path.back().record != parent)
        popPath();
    const int32_t depth = int32_t(path.size());
    const uint32_t hash = discreteHash(*state);
    path.push_back({index, hash, nullptr, undo.size()});
    depthsOf[hash].push_back(depth);
    ConstEdgeArray edges = traceStore->getEdges(index);
    for (size_t k = 0; edges.get() != nullptr && edges[k] != nullptr; ++k) {
        const auto assigned = assigns.find(edges[k]);
        if (assigned != assigns.end())
            for (cindex_t c = 1; c < lastAssigned.size(); ++c)
                if (dbm_bit_is_set(assigned->second.data(), c))
                    mark(lastAssigned, c, 2 * depth - 1);
        const auto compared = comparedOnEdge.find(edges[k]);
        if (compared != comparedOnEdge.end())
            for (uint32_t id : compared->second)
                mark(lastCompared, id, 2 * depth - 1);
    }
    for (uint32_t p = 0; p < state->getProcessCount(); ++p) {
        const Location* location = state->getLocationOf(p);
        const auto touched = touches.find(location);
        if (touched != touches.end())
            for (cindex_t c = 1; c < lastTouched.size(); ++c)
                if (dbm_bit_is_set(touched->second.data(), c))
                    mark(lastTouched, c, 2 * depth);
        const auto compared = comparedAt.find(location);
        if (compared != comparedAt.end())
            for (uint32_t id : compared->second)
                mark(lastCompared, id, 2 * depth);
    }
    // The guards that may outrank a transition taken out of the state, with
    // what holds of their bounds in all of its zone.
    for (uint32_t p : outrankingProcesses) {
        const auto found = outrankingAt.find(state->getLocationOf(p));
        if (found == outrankingAt.end())
            continue;
        for (const OutrankingGuard& guard : found->second) {
            uint64_t flags = 0;
            for (size_t k = 0; k < guard.bounds.size() && k < GUARD_FLAG_BOUNDS; ++k) {
                flags |= uint64_t(keepsTruth(state->getZone(), guard.bounds[k], true)) << (2 * k);
                flags |= uint64_t(keepsTruth(state->getZone(), guard.bounds[k], false)) << (2 * k + 1);
            }
            const uint32_t id = metId(&guard, flags);
            mark(lastMet, id, 2 * depth);
        }
    }

    bool keep = false;
    for (int32_t i = 0; i < n; ++i) {
        const SupResult& r = results[i];
        if (r.loopClock < 0 || r.value == r.limit)
            continue;
        parentValues[size_t(i)] = job->getCompiledExpression(i)->evaluate(state);
        const cindex_t c = cindex_t(r.loopClock);
        keep = keep || (joined ? reachesAbove(state->getZone(), c, thresholds[c])
                               : above(state->getZone(), c, thresholds[c]));
    }
    if (keep)
        path.back().state = state->clone();
}

bool ReachabilitySup::aboveThreshold(dbm::fed_t& zones, cindex_t c) const
{
    const int32_t bound = thresholds[c];
    return bound <= ExtrapolationInfo::MINUS_INFINITY || zones.constrainOne(0, c, dbm_raw_lt(-int64_t(bound)));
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
    if (path.empty() || traceStore->getParent(state->getTraceIndex()) != path.back().record)
        return false;
    const auto candidates = depthsOf.find(discreteHash(*state));
    if (candidates == depthsOf.end())
        return false;
    const cindex_t c = cindex_t(results[i].loopClock);
    const uint32_t clocks = system->getClockCount();
    const size_t words = dbm_bit_words(clocks);
    // What the step into the state assigns, and what its locations touch.
    std::vector<uint32_t> stepAssigned(words, 0), stepTouched(words, 0);
    std::vector<bool> stepCompared(pairs.size(), false);
    ConstEdgeArray edges = traceStore->getEdges(state->getTraceIndex());
    for (size_t k = 0; edges.get() != nullptr && edges[k] != nullptr; ++k) {
        const auto assigned = assigns.find(edges[k]);
        if (assigned != assigns.end())
            addBits(stepAssigned, assigned->second);
        const auto compared = comparedOnEdge.find(edges[k]);
        if (compared != comparedOnEdge.end())
            for (uint32_t id : compared->second)
                stepCompared[id] = true;
    }
    if (dbm_bit_is_set(stepAssigned.data(), c))
        return false;
    for (uint32_t p = 0; p < state->getProcessCount(); ++p) {
        const Location* location = state->getLocationOf(p);
        const auto touched = touches.find(location);
        if (touched != touches.end())
            addBits(stepTouched, touched->second);
        const auto compared = comparedAt.find(location);
        if (compared != comparedAt.end())
            for (uint32_t id : compared->second)
                stepCompared[id] = true;
    }
    // From the state up to an entry of the path at depth d: the clocks the
    // transitions assign, and the clocks that the invariants and the guards
    // of the outgoing edges of the locations passed read or write.
    std::vector<uint32_t> assigned(words, 0), touched(words, 0);
    std::vector<uint32_t> shiftable(words, 0), shifted(words, 0), fewest(words, 0);
    // The diagonal constraints met on the way that must stay true: those of
    // the invariants passed and the guards taken; and the guards of edges
    // that may outrank another at the states left on the way, each with what
    // holds of its bounds there.
    std::vector<std::pair<cindex_t, cindex_t>> compared;
    std::vector<std::pair<const OutrankingGuard*, uint64_t>> met;
    const std::vector<int32_t>& depths = candidates->second;
    size_t hulls = 0;
    for (auto at = depths.rbegin(); at != depths.rend(); ++at) {
        const int32_t d = *at;
        if (lastAssigned[c] >= 2 * d)
            break;  // c is assigned after this entry, and so after every one below
        const PathEntry& entry = path[size_t(d)];
        if (entry.state == nullptr || !SymbolicState::equalDiscrete(*entry.state, *state))
            continue;
        if (joined && ++hulls > HULL_LOOP_CANDIDATES)
            break;
        assigned = stepAssigned;
        touched = stepTouched;
        for (cindex_t k = 1; k < clocks; ++k) {
            if (lastAssigned[k] >= 2 * d)
                dbm_set_bit(assigned.data(), k);
            if (lastTouched[k] >= 2 * d)
                dbm_set_bit(touched.data(), k);
        }
        compared.clear();
        for (uint32_t id = 0; id < pairs.size(); ++id)
            if (stepCompared[id] || lastCompared[id] >= 2 * d)
                compared.push_back(pairs[id]);
        met.clear();
        for (uint32_t id = 0; id < metGuards.size(); ++id)
            if (lastMet[id] >= 2 * d)
                met.push_back(metGuards[id]);
        // A hull holds more than its parts above the thresholds: the part of
        // it where c lies above its threshold, and so does each other clock
        // read on the way and not assigned wherever some of that part remains.
        StateHolder part;
        if (joined) {
            part.reset(entry.state->clone());
            if (!aboveThreshold(part->getZone(), c))
                continue;
            for (cindex_t k = 1; k < clocks; ++k)
                if (k != c && !dbm_bit_is_set(assigned.data(), k) && dbm_bit_is_set(touched.data(), k)) {
                    dbm::fed_t higher = part->getZone();
                    if (aboveThreshold(higher, k))
                        part->setZone(higher);
                }
        }
        const SymbolicState& from = joined ? *part : *entry.state;
        if (!above(from.getZone(), c, thresholds[c]))
            continue;
        // The clocks that may shift with c: those not assigned on the way that
        // lie above their thresholds or that nothing on the way reads. One
        // that does not shift keeps its values along the way.
        std::fill(shiftable.begin(), shiftable.end(), 0u);
        for (cindex_t k = 1; k < clocks; ++k)
            if (!dbm_bit_is_set(assigned.data(), k) &&
                (!dbm_bit_is_set(touched.data(), k) || above(from.getZone(), k, thresholds[k])))
                dbm_set_bit(shiftable.data(), k);
        // Calls moved(k, l) for each diagonal that the shift could falsify,
        // where k shifts and l does not. A diagonal bound x_i - x_j that must
        // stay true does unless x_i shifts and x_j does not. The guard of an
        // edge that may outrank the one taken must keep its truth in the state
        // left: a diagonal whose clocks shift apart (x_i - x_j growing, or
        // shrinking) must fail in all of its zone, or hold in all of it, for good.
        auto falsified = [&](const std::vector<uint32_t>& bits, auto&& moved) {
            for (const auto& [i, j] : compared)
                if (dbm_bit_is_set(bits.data(), i) && !dbm_bit_is_set(bits.data(), j))
                    moved(i, j);
            auto shifts = [&](cindex_t k) { return k != 0 && dbm_bit_is_set(bits.data(), k); };
            for (const auto& [guard, flags] : met) {
                // Whether bound k fails (holds) in all of the zone left.
                auto known = [&, flags = flags](size_t k, bool fails) {
                    return k < GUARD_FLAG_BOUNDS && ((flags >> (2 * k + (fails ? 0 : 1))) & 1) != 0;
                };
                // A conjunct that fails in all of the zone and that the shift
                // does not bring closer to holding keeps the guard false.
                bool fails = false;
                for (size_t k = 0; k < guard->bounds.size() && guard->conjunction && !fails; ++k) {
                    const DiagonalBound& d = guard->bounds[k];
                    fails = (shifts(d.i) || !shifts(d.j)) && known(k, true);
                }
                for (size_t k = 0; k < guard->bounds.size() && !fails; ++k) {
                    const DiagonalBound& d = guard->bounds[k];
                    const bool grows = shifts(d.i);
                    if (d.i != 0 && d.j != 0 && grows != shifts(d.j) && !known(k, grows))
                        grows ? moved(d.i, d.j) : moved(d.j, d.i);
                }
            }
        };
        // The most clocks that may shift with c: each that a diagonal
        // falsifies stays where it is.
        shifted = shiftable;
        for (bool changed = true; changed && dbm_bit_is_set(shifted.data(), c);) {
            changed = false;
            falsified(shifted, [&](cindex_t k, cindex_t) {
                clearBit(shifted.data(), k);
                changed = true;
            });
        }
        if (dbm_bit_is_set(shifted.data(), c) && holdsShifted(from, *state, c, shifted.data()))
            return true;
        // The fewest: c, and each clock that a diagonal falsified by the shift
        // of one already shifting needs beside it. Where another clock is
        // extrapolated above its threshold, its bounds against c may not have
        // come along the way.
        std::fill(fewest.begin(), fewest.end(), 0u);
        dbm_set_bit(fewest.data(), c);
        bool possible = true;
        for (bool changed = true; changed && possible;) {
            changed = false;
            falsified(fewest, [&](cindex_t, cindex_t l) {
                possible = possible && dbm_bit_is_set(shiftable.data(), l);
                dbm_set_bit(fewest.data(), l);
                changed = true;
            });
        }
        if (possible && fewest != shifted && holdsShifted(from, *state, c, fewest.data()))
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
    StateHolder state(successor->state);  // until split takes it
    order.clear();
    const int32_t n = expressions();
    for (int32_t i = 0; i < n; ++i) {
        const SupResult& r = results[i];
        if (r.loopClock >= 0 && r.value != r.limit && size_t(r.loopClock) < thresholds.size() &&
            std::find(order.begin(), order.end(), cindex_t(r.loopClock)) == order.end())
            order.push_back(cindex_t(r.loopClock));
    }
    loopClocks = order.size();
    if (loopClocks == 0) {
        state.take();
        return sink->tryPut(successor);
    }
    for (cindex_t k = 1; k < thresholds.size(); ++k)
        if (std::find(order.begin(), order.begin() + ptrdiff_t(loopClocks), k) == order.begin() + ptrdiff_t(loopClocks))
            order.push_back(k);
    state.take();
    return split(successor, 0);
}

bool SupremumSplit::split(Successor* successor, size_t k)
{
    StateHolder state(successor->state);
    for (; k < order.size(); ++k) {
        const cindex_t c = order[k];
        const int32_t bound = thresholds[c];
        dbm::fed_t& zone = state->getZone();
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
        StateHolder part(state->cloneDiscrete());
        part->setZone(over);
        Successor upper(part.take(), successor->edges, successor->blocking);
        const bool taken = split(&upper, k + 1);
        state.take();
        return split(successor, k + 1) || taken;
    }
    state.take();
    return sink->tryPut(successor);
}
