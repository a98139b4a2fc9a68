// The protocol options as the model checker receives them. The command server
// keeps one and sets it from setOptions; the model checker copies it.
#pragma once

#include <cstdint>

namespace base {

struct OptionsRecord {
    int32_t representation = 1;  // 0 zones, 1 compact zones, 2 bit-state hashing, 3 convex hull
    int32_t searchOrder = 0;     // 0 breadth-first, 1 depth-first, 2 random depth-first, 5 distance
    int32_t traceKind = 0;       // 0 none, 1 some, 2 optimal
    int32_t optimality = 0;      // 0 none, 1 least time, 3 fewest steps
    int32_t reduction = 1;       // 0 none, 1 conservative, 2 aggressive
    int32_t hashsize = 27;       // log2 of the bit-state table's bit count, 5 to 32
    bool reuse = false;          // reuse the state space between queries
    bool verbose = false;        // progress reports (set by getSystemInfo)
    int32_t extrapolation = 0;   // 0 automatic, 1 none, 2 difference, 3 local, 4 lower/upper
};

} // namespace base
