#include "search/extrapolation_filter.h"

#include <algorithm>

#include "base/exceptions.h"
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
    ExtrapolationInfo info = expressionInfo;
    system->accept(info);
    maxBounds.assign(clockCount, MINUS_INFINITY);
    for (uint32_t i = 0; i < clockCount; ++i)
        maxBounds[i] = std::max(info.getLowerBound(i), info.getUpperBound(i));
    const auto& differences = info.getDifferenceConstraints();
    diagonals.assign(differences.begin(), differences.end());
}

bool ExtrapolationFilter::tryPut(Successor* successor)
{
    SymbolicState* state = successor->state;
    try {
        dbm::fed_t& zone = state->getZone();
        checkDimension(zone, clockCount);
        zone.splitExtrapolateKeepDiagonals(diagonals.data(), diagonals.data() + diagonals.size(), maxBounds.data());
        if (drift)
            applyDrift(zone, maxBounds.data());
        reduce(state);
    } catch (...) {
        SymbolicState::release(state);
        throw;
    }
    return sink->tryPut(successor);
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
        const uint32_t n = zone.getDimension();
        dbm::ScratchArray<int32_t, 64> max(n);
        std::fill_n(max.get(), n, MINUS_INFINITY);
        max[0] = 0;
        for (uint32_t p = 0; p < state->getProcessCount(); ++p)
            for (const auto& [clock, bound] : bounds[size_t(state->getLocationOf(p)->getId())])
                max[clock] = std::max(max[clock], bound);
        zone.extrapolateMax(max.get());
        if (drift)
            applyDrift(zone, max.get());
    } catch (...) {
        SymbolicState::release(state);
        throw;
    }
    return sink->tryPut(successor);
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

void LULocalExtrapolationFilter::extrapolate(SymbolicState* state, dbm::fed_t& zone, uint32_t n)
{
    dbm::ScratchArray<int32_t, 64> lower(n), upper(n);
    bounds.compute(*state, lower.get(), upper.get());
    zone.extrapolateLowerUpper(lower.get(), upper.get());
    if (drift)
        applyDrift(zone, upper.get());
}
