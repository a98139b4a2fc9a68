// The enumeration of value combinations that select parameters, gantt-chart
// parameters and their selects share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lang/range.h"

/// Calls visit with every combination of values over the ranges, the first
/// value varying fastest. The first combination (all lower bounds) is always
/// produced, also when a range is empty.
template <typename Visit>
void forEachCombination(const std::vector<ORVA::range_t>& ranges, Visit visit)
{
    std::vector<int32_t> values;
    for (const ORVA::range_t& r : ranges)
        values.push_back(r.lower);
    while (true) {
        visit(values);
        size_t k = 0;
        for (; k < ranges.size(); ++k) {
            if (values[k] < ranges[k].upper) {
                ++values[k];
                break;
            }
            values[k] = ranges[k].lower;
        }
        if (k == ranges.size())
            return;
    }
}
