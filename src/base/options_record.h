// The protocol options as the model checker receives them. The command server
// keeps one and sets it from setOptions; the model checker copies it.
#pragma once

#include <cstdint>

namespace base {

// The enumerators of each mode carry the numbers of the model checker's
// tables; the protocol's option lines name some modes by other numbers (order
// 6 is BY_DISTANCE), which server/options.cpp converts.

/// How the search stores states. The representation option takes any
/// number; one without an enumerator is refused when a store is built.
enum class Representation : int32_t {
    ZONES = 0,
    COMPACT_ZONES = 1,
    BIT_STATE = 2,    // an under-approximation
    CONVEX_HULL = 3,  // an over-approximation
};
enum class SearchOrder : int32_t {
    BREADTH_FIRST = 0,
    DEPTH_FIRST = 1,
    RANDOM_DEPTH_FIRST = 2,
    BY_CRITERION = 3,         // no option sets it: the search for an optimal trace
    DEPTH_FIRST_BY_COST = 4,  // no option sets it
    BY_DISTANCE = 5,          // the option's order 6
};
enum class TraceKind : int32_t {
    NONE = 0,
    SOME = 1,
    OPTIMAL = 2,
};
/// The criterion of an optimal trace.
enum class Optimality : int32_t {
    NONE = 0,
    FASTEST = 1,   // least time
    SLOWEST = 2,   // no option sets it
    SHORTEST = 3,  // fewest steps
};
enum class Reduction : int32_t {
    NONE = 0,
    CONSERVATIVE = 1,
    AGGRESSIVE = 2,
};
enum class Extrapolation : int32_t {
    AUTOMATIC = 0,
    NONE = 1,
    DIFFERENCE = 2,  // maximal bounds, diagonals kept exact
    LOCAL = 3,
    LOWER_UPPER = 4,
};

struct OptionsRecord {
    Representation representation = Representation::COMPACT_ZONES;
    SearchOrder searchOrder = SearchOrder::BREADTH_FIRST;
    TraceKind traceKind = TraceKind::NONE;
    Optimality optimality = Optimality::NONE;  // of an optimal trace
    Reduction reduction = Reduction::CONSERVATIVE;
    int32_t hashsize = 27;  // log2 of the bit-state table's bit count, 5 to 32
    bool reuse = false;     // reuse the state space between queries
    bool verbose = false;   // progress reports (set by getSystemInfo)
    Extrapolation extrapolation = Extrapolation::AUTOMATIC;
};

} // namespace base
