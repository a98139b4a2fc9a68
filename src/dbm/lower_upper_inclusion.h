// The test of inclusion in the lower/upper abstraction over any way of
// reading the stored zone's entries, shared by the matrix and encoded forms.
#pragma once

#include <cstdint>

#include "dbm/bound.h"

namespace dbm::detail {

/// dbm_included_in_lower_upper with a's entry (i, j) read as entry(i, j).
template <typename Entry>
bool includedInLowerUpper(const raw_t* z, cindex_t n, Entry entry, const int32_t* lower, const int32_t* upper)
{
    // Raw bounds compare as integers; sums are taken in 64 bits, since the
    // bounds of clocks the model never tests reach the edge of the raw range.
    for (cindex_t x = 0; x < n; ++x) {
        const int32_t ux = x == 0 ? 0 : upper[x];
        if (ux == DBM_BOUND_MINUS_INFINITY) continue;  // (<= -U) would be infinite
        const int64_t zx = z[x];                        // z[0][x]
        if (zx < -2 * static_cast<int64_t>(ux) + 1) continue;  // below (<= -U)
        for (cindex_t y = 0; y < n; ++y) {
            if (y == x) continue;
            const raw_t ayx = entry(y, x);
            if (!dbm_raw_is_finite(ayx) || !(ayx < z[y * n + x])) continue;
            const int32_t ly = y == 0 ? 0 : lower[y];
            if (ly == DBM_BOUND_MINUS_INFINITY) continue;  // (< -L) would be infinite
            // a[y][x] + (< -L): the values add up, and the sum is strict.
            const int64_t sum = (static_cast<int64_t>(ayx) & ~int64_t(1)) - 2 * static_cast<int64_t>(ly);
            if (sum < zx) return false;
        }
    }
    return true;
}

} // namespace dbm::detail
