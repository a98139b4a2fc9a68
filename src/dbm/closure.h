// Closure (shortest paths) of difference bound matrices and the consistency
// tests. A matrix is n x n raw bounds, row-major, entry (i, j) bounding x_i - x_j;
// row 0 holds the lower bounds, column 0 the upper bounds.
#pragma once

#include "dbm/bound.h"

/// Closes d in full (Floyd-Warshall). True when non-empty; otherwise marks
/// d[0][0] = -1 and returns false.
bool dbm_close_all(raw_t* d, cindex_t n);

/// Closes d through the pivots whose bits are set in touched (ceil(n/32)
/// words); d must have been closed before the touched entries were tightened.
/// False when empty, leaving d partly closed and unmarked.
bool dbm_close_touched(raw_t* d, cindex_t n, const uint32_t* touched);

/// Closes d through the single pivot k. False when empty, after marking d[0][0] = -1.
bool dbm_close_through_clock(raw_t* d, cindex_t n, cindex_t k);

/// Restores the closure of a closed, consistent d after entry (i, j) alone
/// was tightened (the caller has ruled out a contradiction).
void dbm_close_after_constraint(raw_t* d, cindex_t n, cindex_t i, cindex_t j);

/// Closes d after extrapolation, skipping the pivots of clocks that neither
/// bound array bounds (both entries DBM_BOUND_MINUS_INFINITY).
void dbm_close_with_unused(raw_t* d, cindex_t n, const int32_t* a, const int32_t* b);

/// Restores the closure of d after the m entries listed (as (i << 16) | j,
/// grouped by row i) were loosened in a closed, non-empty matrix. Only those
/// entries can tighten again: every path is at least as long as before, and
/// the others were shortest already. O(n m) instead of O(n^3).
void dbm_close_loosened(raw_t* d, cindex_t n, const uint32_t* entries, size_t m);

/// True when no entry of d can be tightened through a third clock.
bool dbm_is_closed(const raw_t* d, cindex_t n);
/// True when some diagonal entry is <= raw 0 (a closed matrix is then empty).
bool dbm_is_empty_by_diagonal(const raw_t* d, cindex_t n);
/// True when every diagonal entry is at most (<= 0); true for n = 0.
bool dbm_diagonal_at_most_zero(const raw_t* d, cindex_t n);
/// True when d is closed, not empty by the diagonal and has no row-0 entry
/// above (<= 0) (no negative clock); true for n = 0.
bool dbm_is_valid(const raw_t* d, cindex_t n);
