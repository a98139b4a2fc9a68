// The test of inclusion in the lower/upper abstraction, and the quick
// intersection test, over any way of reading the zones' entries, shared by
// the matrix and encoded forms.
#pragma once

#include <cstdint>

#include "dbm/bound.h"

namespace dbm::detail {

/// dbm_may_intersect of a and the zone whose entry (i, j) is bEntry(i, j).
template <typename BEntry>
bool mayIntersect(const raw_t* a, cindex_t n, BEntry bEntry)
{
    for (cindex_t i = 1; i < n; ++i) {
        for (cindex_t j = 0; j < i; ++j) {
            const raw_t aij = a[i * n + j], bij = bEntry(i, j);
            if (dbm_raw_is_finite(aij) && dbm_raw_contradicts(aij, bEntry(j, i))) return false;
            if (dbm_raw_is_finite(bij) && dbm_raw_contradicts(bij, a[j * n + i])) return false;
        }
    }
    return true;
}

/// The two halves of the test of dbm_included_in_lower_upper for clocks x
/// and y (either may be the reference clock): whether z lets x below its
/// upper bound, z[0][x] >= (<= -U) ...
inline bool belowUpperBound(cindex_t x, int64_t z0x, const int32_t* upper)
{
    const int32_t ux = x == 0 ? 0 : upper[x];
    // (<= -U) would be infinite without a bound.
    return ux != DBM_BOUND_MINUS_INFINITY && z0x >= -2 * static_cast<int64_t>(ux) + 1;
}

/// ... and, for such an x, whether a[y][x] < z[y][x] and a[y][x] + (< -L) <
/// z[0][x]: then z is outside the abstraction of a.
inline bool breaksLowerUpper(cindex_t y, raw_t ayx, raw_t zyx, int64_t z0x, const int32_t* lower)
{
    if (!dbm_raw_is_finite(ayx) || !(ayx < zyx)) return false;
    const int32_t ly = y == 0 ? 0 : lower[y];
    if (ly == DBM_BOUND_MINUS_INFINITY) return false;  // (< -L) would be infinite
    // Raw bounds compare as integers; the sum is taken in 64 bits, since the
    // bounds of clocks the model never tests reach the edge of the raw range.
    // a[y][x] + (< -L): the values add up, and the sum is strict.
    const int64_t sum = (static_cast<int64_t>(ayx) & ~int64_t(1)) - 2 * static_cast<int64_t>(ly);
    return sum < z0x;
}

/// dbm_included_in_lower_upper with z's entry (i, j) read as zEntry(i, j)
/// and a's as aEntry(i, j).
template <typename ZEntry, typename AEntry>
bool includedInLowerUpper(cindex_t n, ZEntry zEntry, AEntry aEntry, const int32_t* lower, const int32_t* upper)
{
    for (cindex_t x = 0; x < n; ++x) {
        const int64_t zx = zEntry(0, x);
        if (!belowUpperBound(x, zx, upper)) continue;
        for (cindex_t y = 0; y < n; ++y)
            if (y != x && breaksLowerUpper(y, aEntry(y, x), zEntry(y, x), zx, lower)) return false;
    }
    return true;
}

/// The same with z a matrix.
template <typename AEntry>
bool includedInLowerUpper(const raw_t* z, cindex_t n, AEntry aEntry, const int32_t* lower, const int32_t* upper)
{
    return includedInLowerUpper(n, [&](cindex_t i, cindex_t j) { return z[i * n + j]; }, aEntry, lower, upper);
}

} // namespace dbm::detail
