/*
 * Builds a table of clock bounds per location and combines its rows into the bounds of a state.
 * The property's constants are merged into every row at construction, so compute only has to take
 * maxima over the state's processes. If useMaxima is wanted, it must run before compute.
 */
#include "search/local_bounds.h"

#include <algorithm>

#include "base/exceptions.h"
#include "model/location.h"
#include "model/symbolic_state.h"
#include "model/system.h"

ExtrapolationInfo localBoundInfo(const ExtrapolationInfo& expressionInfo, const Location& location)
{
    ExtrapolationInfo info;
    info.merge(expressionInfo);
    info.merge(location.getBounds());
    if (info.hasDifferenceConstraints())
        throw RuntimeException("$Local_extrapolation_is_used_with_diagonal_constraints");
    return info;
}

LocalBounds::LocalBounds(System& system, const ExtrapolationInfo& expressionInfo)
    : table(system.getLocationTable().size()), clockCount(system.getClockCount())
{
    for (size_t id = 0; id < table.size(); ++id) {
        const ExtrapolationInfo info = localBoundInfo(expressionInfo, system.getLocationTable().at(id));
        std::vector<Bound>& list = table[id];
        if (std::max(info.getLowerBound(0), info.getUpperBound(0)) > 0)
            list.push_back({0, info.getLowerBound(0), info.getUpperBound(0)});
        for (uint32_t i = 1; i < clockCount; ++i) {
            const int32_t lower = info.getLowerBound(i), upper = info.getUpperBound(i);
            if (std::max(lower, upper) > ExtrapolationInfo::MINUS_INFINITY)
                list.push_back({i, lower, upper});
        }
    }
}

void LocalBounds::useMaxima(int64_t tau)
{
    for (std::vector<Bound>& list : table)
        for (Bound& b : list)
            if (int64_t(b.clock) != tau)
                b.lower = b.upper = std::max(b.lower, b.upper);
}

void LocalBounds::compute(const SymbolicState& state, int32_t* lower, int32_t* upper) const
{
    std::fill_n(lower, clockCount, ExtrapolationInfo::MINUS_INFINITY);
    std::fill_n(upper, clockCount, ExtrapolationInfo::MINUS_INFINITY);
    if (clockCount > 0)
        lower[0] = upper[0] = 0;
    for (uint32_t p = 0; p < state.getProcessCount(); ++p)
        for (const Bound& b : table[size_t(state.getLocationOf(p)->getId())]) {
            // The two sides are maximized separately: bounds (2, 9) and (5, 4) for one clock give
            // lower 5 and upper 9, but 9 for both after useMaxima.
            lower[b.clock] = std::max(lower[b.clock], b.lower);
            upper[b.clock] = std::max(upper[b.clock], b.upper);
        }
}
