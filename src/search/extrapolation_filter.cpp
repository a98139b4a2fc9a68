/*
 * Widens the zones of each successor beyond the bounds its clocks are compared with, then hands
 * the successor to the sink. Prepare gathers the bounds from the property and the system, so both
 * must be set before it; tryPut checks the zone's dimension, extrapolates the zone in place and,
 * with drift on, enlarges it. One variant uses bounds of the whole system and keeps diagonals,
 * while the other two use the bounds of the state's current locations and refuse diagonals in
 * prepare.
 */
#include "search/extrapolation_filter.h"

#include <algorithm>
#include <climits>

#include "base/exceptions.h"
#include "base/fuzzing.h"
#include "dbm/fed.h"
#include "dbm/scratch.h"
#include "model/errors.h"
#include "model/location.h"
#include "model/symbolic_state.h"
#include "model/system.h"

namespace {

constexpr int32_t MINUS_INFINITY = ExtrapolationInfo::MINUS_INFINITY;

/// Drift: a zone unbounded in every clock gains the zone of lower bounds.
void applyDrift(dbm::fed_t& zone, const int32_t* bounds)
{
    if (zone.hasUnboundedZone())
        zone.addZoneReduced(zone.lowerBoundZone(bounds));
}

// The bounds are handed on as bare pointers without a length, so a zone of another dimension would
// be paired with an array of the wrong size.
void checkDimension(const dbm::fed_t& zone, uint32_t clockCount)
{
    if (zone.getDimension() != clockCount)
        throw Bug("Extrapolation of a zone whose dimension is not the system's");
}

}  // namespace

// ---- ExtrapolationFilter ----

pipeline::Connectable* ExtrapolationFilter::newInstance(const FilterConfiguration*)
{
    return new ExtrapolationFilter;
}

void ExtrapolationFilter::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    if (key == &pipeline::key::KALDE_DRIFT)
        drift = *static_cast<const bool*>(value);
    else
        ActiveClockReductionFilter::setProperty(key, value);
}

void ExtrapolationFilter::prepare()
{
    ActiveClockReductionFilter::prepare();
    // The system's constants are gathered into a copy, so expressionInfo keeps only what it was
    // given and a repeated prepare starts afresh.
    ExtrapolationInfo info = expressionInfo;
    system->accept(info);
    maxBounds.assign(clockCount, MINUS_INFINITY);
    for (uint32_t i = 0; i < clockCount; ++i)
        maxBounds[i] = std::max(info.getLowerBound(i), info.getUpperBound(i));
    diagonals.clear();
    wide.clear();
    // A pair goes to wide as a whole once one of its ranges spans several values: [2,2] and [5,5]
    // become two fixed diagonals, whereas [2,2] and [5,9] are left for diagonalsFor.
    for (const auto& [key, ranges] : info.getDiagonals()) {
        bool single = true;
        for (const auto& [low, high] : ranges.values) single = single && low == high;
        if (!single) {
            wide.push_back(ranges);
            continue;
        }
        for (const auto& [low, high] : ranges.values) diagonals.push_back({ranges.i, ranges.j, ranges.rawOf(low)});
    }
    std::sort(diagonals.begin(), diagonals.end());
}

void ExtrapolationFilter::diagonalsFor(const dbm::fed_t& zone, std::vector<constraint_t>& out) const
{
    out.assign(diagonals.begin(), diagonals.end());
    const cindex_t n = zone.getDimension();
    for (const DiagonalRanges& range : wide) {
        // A clock outside the zone's dimension would index past its matrix.
        if (range.i >= n || range.j >= n) continue;
        // The hull's bounds on x_i - x_j and on x_j - x_i.
        raw_t upper = INT32_MIN, lower = INT32_MIN;
        // Entry i * n + j bounds x_i - x_j, and the largest over the zones is the hull's. Without
        // a zone both would stay at INT32_MIN, so tryPut does not call this for an empty one.
        for (const dbm::dbm_t& z : zone) {
            const raw_t* m = z.getMatrix();
            upper = std::max(upper, m[range.i * n + range.j]);
            lower = std::max(lower, m[range.j * n + range.i]);
        }
        // Every zone lies beyond the values up to below (their negations
        // hold) and within those from above: below is the largest v with
        // raw(v) <= 1 - lower, above the smallest with raw(v) >= upper.
        const int64_t t = range.strict ? 0 : 1;
        // Integer division rounds toward zero, so negative numbers need their own case: -3 must
        // give -2, not -1.
        auto floorHalf = [](int64_t a) { return a >= 0 ? a / 2 : -((1 - a) / 2); };
        // With weak constraints and zones where x_i - x_j runs from 3 to 7 inclusive, upper is 15
        // and lower is -5, so below is 2 and above is 7. From a range of 0 to 10 this keeps 2, the
        // cutting values 3 to 6, and 7.
        const int64_t below = floorHalf(int64_t(1) - lower - t);
        const int64_t above = -floorHalf(t - int64_t(upper));
        // The run of this pair, in increasing order (rawOf grows with the
        // value), is merged into the sorted list: a zone spanning a wide
        // range meets every value of it, so no sort of the whole list.
        const size_t runStart = out.size();
        auto add = [&](int64_t v) { out.push_back({range.i, range.j, range.rawOf(v)}); };
        const auto& values = range.values;
        // The nearest value at or below below, every value in between, and
        // the nearest at or above above.
        auto next = values.upper_bound(static_cast<int32_t>(std::clamp<int64_t>(below, INT32_MIN, INT32_MAX)));
        // When below falls into a gap, the end of the preceding range is the nearest value: with
        // ranges 0 to 1 and 5 to 9, a below of 2 gives 1.
        if (next != values.begin()) add(std::min<int64_t>(std::prev(next)->second, below));
        // The ranges that meet (below, above): from the one holding below on.
        for (auto it = next != values.begin() ? std::prev(next) : next;
             it != values.end() && int64_t(it->first) < above; ++it)
            for (int64_t v = std::max<int64_t>(it->first, below + 1); v <= std::min<int64_t>(it->second, above - 1); ++v) {
                if (base::fuzzing && out.size() - runStart > static_cast<size_t>(base::FUZZING_DIAGONAL_SPLITS))
                    break;
                add(v);
            }
        // If a range contains above, above itself is added; otherwise the next range's first value
        // is, and after the last range nothing.
        auto after = values.upper_bound(static_cast<int32_t>(std::clamp<int64_t>(above, INT32_MIN, INT32_MAX)));
        if (after != values.begin() && std::prev(after)->second >= above)
            add(std::max<int64_t>(std::prev(after)->first, above));
        else if (after != values.end())
            add(after->first);
        // The merge needs both parts sorted, which is why prepare sorts diagonals, and it restores
        // the order that the next pair and the final unique rely on.
        std::inplace_merge(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(runStart), out.end());
    }
    out.erase(std::unique(out.begin(), out.end()), out.end());
    if (base::fuzzing && out.size() > static_cast<size_t>(base::FUZZING_DIAGONAL_SPLITS))
        out.resize(static_cast<size_t>(base::FUZZING_DIAGONAL_SPLITS));
}

// If a step before the handover throws, the state is released here and the exception passes on.
// The sink is called outside the try block, so a failure there does not release a state already
// handed on.
bool ExtrapolationFilter::tryPut(Successor* successor)
{
    SymbolicState* state = successor->state;
    try {
        dbm::fed_t& zone = state->getZone();
        checkDimension(zone, clockCount);
        if (wide.empty() || zone.isEmpty()) {
            zone.splitExtrapolateKeepDiagonals(diagonals.data(), diagonals.data() + diagonals.size(), maxBounds.data());
        } else {
            diagonalsFor(zone, chosen);
            zone.splitExtrapolateKeepDiagonals(chosen.data(), chosen.data() + chosen.size(), maxBounds.data());
        }
        if (drift)
            applyDrift(zone, maxBounds.data());
        reduce(state);
    } catch (...) {
        SymbolicState::release(state);
        throw;
    }
    return sink->tryPut(successor);
}

// Both arrays get the same values, as there is one bound per clock; a clock whose bit activeClocks
// leaves clear gets MINUS_INFINITY.
void ExtrapolationFilter::boundsFor(const SymbolicState& state, int32_t* lower, int32_t* upper) const
{
    dbm::ScratchArray<uint32_t, 8> keep(activeWords());
    uint32_t* flags = keep.cleared();
    activeClocks(state, flags);
    for (uint32_t i = 0; i < clockCount; ++i)
        lower[i] = upper[i] = dbm_bit_is_set(flags, i) ? maxBounds[i] : MINUS_INFINITY;
}

// ---- LocalExtrapolationFilter ----

pipeline::Connectable* LocalExtrapolationFilter::newInstance(const FilterConfiguration*)
{
    return new LocalExtrapolationFilter;
}

void LocalExtrapolationFilter::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    if (key == &pipeline::key::KALDE_DRIFT) {
        drift = *static_cast<const bool*>(value);
    } else if (key == &pipeline::key::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
        // At least 1, because boundsFor writes entry 0 unconditionally.
        clockCount = system ? std::max<uint32_t>(system->getClockCount(), 1) : 1;
    } else if (key == &pipeline::key::EXPRESSION_INFO) {
        expressionInfo = *static_cast<const ExtrapolationInfo*>(value);
    }
}

void LocalExtrapolationFilter::prepare()
{
    if (!system)
        throw Bug("Local extrapolation prepared without a system");
    clockCount = std::max<uint32_t>(system->getClockCount(), 1);
    // The visits started by accept index this table by location id, so it needs its full size
    // first. Assigning empty lists also keeps a repeated prepare from adding pairs twice.
    bounds.assign(system->getLocationTable().size(), {});
    system->accept(*this);
}

void LocalExtrapolationFilter::visitLocation(Location* location)
{
    ExtrapolationInfo info = localBoundInfo(expressionInfo, *location);
    std::vector<std::pair<uint32_t, int32_t>>& list = bounds[size_t(location->getId())];
    const int32_t reference = std::max(info.getLowerBound(0), info.getUpperBound(0));
    if (reference > 0)
        list.emplace_back(0, reference);
    for (uint32_t i = 1; i < clockCount; ++i) {
        const int32_t bound = std::max(info.getLowerBound(i), info.getUpperBound(i));
        if (bound > MINUS_INFINITY)
            list.emplace_back(i, bound);
    }
}

bool LocalExtrapolationFilter::tryPut(Successor* successor)
{
    SymbolicState* state = successor->state;
    try {
        dbm::fed_t& zone = state->getZone();
        checkDimension(zone, system->getClockCount());
        // boundsFor writes clockCount entries, which is 1 even for a system without clocks, so the
        // zone's dimension alone could be too small.
        dbm::ScratchArray<int32_t, 64> max(std::max(zone.getDimension(), clockCount));
        boundsFor(*state, max.get(), max.get());
        zone.extrapolateMax(max.get());
        if (drift)
            applyDrift(zone, max.get());
    } catch (...) {
        SymbolicState::release(state);
        throw;
    }
    return sink->tryPut(successor);
}

void LocalExtrapolationFilter::boundsFor(const SymbolicState& state, int32_t* lower, int32_t* upper) const
{
    std::fill_n(upper, clockCount, MINUS_INFINITY);
    upper[0] = 0;
    // If one process's location bounds a clock by 3 and another's by 8, the clock gets 8; a clock
    // that no current location lists stays at MINUS_INFINITY.
    for (uint32_t p = 0; p < state.getProcessCount(); ++p)
        for (const auto& [clock, bound] : bounds[size_t(state.getLocationOf(p)->getId())])
            upper[clock] = std::max(upper[clock], bound);
    // tryPut passes one array for both, and copy_n must not copy a range onto itself.
    if (lower != upper)
        std::copy_n(upper, clockCount, lower);
}

// ---- LULocalExtrapolationFilter ----

pipeline::Connectable* LULocalExtrapolationFilter::newInstance(const FilterConfiguration*)
{
    return new LULocalExtrapolationFilter;
}

void LULocalExtrapolationFilter::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    if (key == &pipeline::key::KALDE_DRIFT) {
        drift = *static_cast<const bool*>(value);
    } else if (key == &pipeline::key::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
        clockCount = system ? system->getClockCount() : 0;
    } else if (key == &pipeline::key::EXPRESSION_INFO) {
        expressionInfo = *static_cast<const ExtrapolationInfo*>(value);
    } else if (key == &pipeline::key::EXTRAPOLATE_LU) {
        lowerUpper = *static_cast<const bool*>(value);
    }
}

void LULocalExtrapolationFilter::prepare()
{
    if (!system)
        throw Bug("Local extrapolation prepared without a system");
    clockCount = system->getClockCount();
    // Built anew on each prepare, because useMaxima overwrites the separate bounds and the table
    // cannot give them back.
    bounds = LocalBounds(*system, expressionInfo);
    if (!lowerUpper)
        bounds.useMaxima(SymbolicState::getTauClock());
}

bool LULocalExtrapolationFilter::tryPut(Successor* successor)
{
    SymbolicState* state = successor->state;
    try {
        dbm::fed_t& zone = state->getZone();
        checkDimension(zone, clockCount);
        const uint32_t n = zone.getDimension();
        if (n > 1)  // else no clock to extrapolate
            extrapolate(state, zone, n);
    } catch (...) {
        SymbolicState::release(state);
        throw;
    }
    return sink->tryPut(successor);
}

void LULocalExtrapolationFilter::boundsFor(const SymbolicState& state, int32_t* lower, int32_t* upper) const
{
    bounds.compute(state, lower, upper);
}

// The dimension check has made n equal to clockCount, so arrays of n entries hold all that compute
// writes.
void LULocalExtrapolationFilter::extrapolate(SymbolicState* state, dbm::fed_t& zone, uint32_t n)
{
    dbm::ScratchArray<int32_t, 64> lower(n), upper(n);
    bounds.compute(*state, lower.get(), upper.get());
    zone.extrapolateLowerUpper(lower.get(), upper.get());
    if (drift)
        applyDrift(zone, upper.get());
}
