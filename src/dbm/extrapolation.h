// Extrapolation of closed, non-empty matrices: the abstractions that make the
// symbolic state space finite. Each result contains its input and is closed.
#pragma once

#include "dbm/bound.h"

// Bound arrays hold one plain bound value per clock (entry 0 for the reference
// clock, normally 0), each within DBM_MAX_CONSTANT, or DBM_BOUND_MINUS_INFINITY
// for a clock without bound, which the extrapolation frees.

/// Max-bound extrapolation with the lower-bound rules: a clock above its bound
/// loses every constraint but x > M.
void dbm_extrapolate_max(raw_t* d, cindex_t n, const int32_t* max);
/// Max-bound extrapolation with the classic per-entry rules.
void dbm_extrapolate_max_columns(raw_t* d, cindex_t n, const int32_t* max);
/// Lower/upper-bound extrapolation with the lower-bound rules.
void dbm_extrapolate_lower_upper(raw_t* d, cindex_t n, const int32_t* lower, const int32_t* upper);
/// Lower/upper-bound extrapolation with the classic per-entry rules.
void dbm_extrapolate_lower_upper_columns(raw_t* d, cindex_t n, const int32_t* lower, const int32_t* upper);

/// Whether the closed, non-empty zone z lies in the lower/upper abstraction of
/// the closed, non-empty zone a: every valuation of z is simulated by one of a
/// for the guards whose constants the bounds hold (a clock bounded below by
/// at most lower, above by at most upper). An O(n^2) test that never builds
/// the abstraction: z is outside it exactly when some clocks x, y (either may
/// be the reference clock) have z[0][x] >= (<= -upper[x]), a[y][x] < z[y][x]
/// and a[y][x] + (< -lower[y]) < z[0][x]. Bounds as for the extrapolations.
bool dbm_included_in_lower_upper(const raw_t* z, const raw_t* a, cindex_t n, const int32_t* lower,
                                 const int32_t* upper);
