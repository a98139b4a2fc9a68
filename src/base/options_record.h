// The protocol options as the model checker receives them. The command server
// keeps one and sets it from setOptions; the model checker copies it.
#pragma once

#include <cstdint>

namespace base {

/// The values of the record's modes, by name.
struct Representation {
    static constexpr int32_t ZONES = 0;
    static constexpr int32_t COMPACT_ZONES = 1;
    static constexpr int32_t BIT_STATE = 2;    // an under-approximation
    static constexpr int32_t CONVEX_HULL = 3;  // an over-approximation
};
struct SearchOrder {
    static constexpr int32_t BREADTH_FIRST = 0;
    static constexpr int32_t DEPTH_FIRST = 1;
    static constexpr int32_t RANDOM_DEPTH_FIRST = 2;
    static constexpr int32_t BY_CRITERION = 3;         // no option sets it: the search for an optimal trace
    static constexpr int32_t DEPTH_FIRST_BY_COST = 4;  // no option sets it
    static constexpr int32_t BY_DISTANCE = 5;          // the option's order 6
};
struct TraceKind {
    static constexpr int32_t NONE = 0;
    static constexpr int32_t SOME = 1;
    static constexpr int32_t OPTIMAL = 2;
};
struct Optimality {
    static constexpr int32_t NONE = 0;
    static constexpr int32_t FASTEST = 1;   // least time
    static constexpr int32_t SLOWEST = 2;   // no option sets it
    static constexpr int32_t SHORTEST = 3;  // fewest steps
};
struct Reduction {
    static constexpr int32_t NONE = 0;
    static constexpr int32_t CONSERVATIVE = 1;
    static constexpr int32_t AGGRESSIVE = 2;
};
struct Extrapolation {
    static constexpr int32_t AUTOMATIC = 0;
    static constexpr int32_t NONE = 1;
    static constexpr int32_t DIFFERENCE = 2;  // maximal bounds, diagonals kept exact
    static constexpr int32_t LOCAL = 3;
    static constexpr int32_t LOWER_UPPER = 4;
};

struct OptionsRecord {
    int32_t representation = Representation::COMPACT_ZONES;
    int32_t searchOrder = SearchOrder::BREADTH_FIRST;
    int32_t traceKind = TraceKind::NONE;
    int32_t optimality = Optimality::NONE;  // of an optimal trace
    int32_t reduction = Reduction::CONSERVATIVE;
    int32_t hashsize = 27;       // log2 of the bit-state table's bit count, 5 to 32
    bool reuse = false;          // reuse the state space between queries
    bool verbose = false;        // progress reports (set by getSystemInfo)
    int32_t extrapolation = Extrapolation::AUTOMATIC;
};

} // namespace base
