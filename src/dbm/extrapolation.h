// Extrapolation of closed, non-empty matrices: the abstractions that make the
// symbolic state space finite. Each result contains its input and is closed.
#pragma once

#include <vector>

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

/// Zones whose union holds what each extrapolation above, by lower and
/// upper, makes of every non-empty zone inside the closed, non-empty d.
/// None of them is monotone: a smaller zone may have a clock past a bound
/// that d does not (it then loses the clock's row or column), so each case
/// of the clocks it may be in gives a zone, d narrowed to that case and
/// widened by what the case loses and by the rules that widen every zone
/// (an entry beyond its row clock's lower bound goes, one below minus its
/// column clock's upper bound is raised to it); past 16 cases one zone loses
/// all that any case loses. Appends their matrices (closed, n * n entries
/// each) to out and answers whether one of them is unbounded above in every
/// clock.
bool dbm_extrapolation_cover(const raw_t* d, cindex_t n, const int32_t* lower, const int32_t* upper,
                             std::vector<raw_t>& out);

/// Whether the extrapolation d (by lower and upper) of a zone has every clock
/// past each of its bounds throughout or nowhere, as the extrapolations test
/// it (by the bound, not by its strictness): each extrapolation above then
/// treats every zone inside that zone alike and maps it into d.
bool dbm_extrapolation_nests(const raw_t* d, cindex_t n, const int32_t* lower, const int32_t* upper);
