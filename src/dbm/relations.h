// Matrix relations (comparison, inclusion, intersection test), the convex
// hull, relaxing and tightening of strictness, clock points and the magnitude
// mask. Matrices are closed and non-empty unless said otherwise.
#pragma once

#include "dbm/bound.h"

/// The relation of a to b (both of dimension n).
relation_t dbm_compare(const raw_t* a, const raw_t* b, cindex_t n);
/// "Different", "Superset", "Subset", "Equal", or "Error" for any other code.
const char* dbm_compare_name(uint32_t code);
/// True when a is included in b.
bool dbm_included_in(const raw_t* a, const raw_t* b, cindex_t n);
/// False when some pair of clocks has contradicting bounds in a and b; on
/// closed non-empty matrices true means that the zones intersect.
bool dbm_may_intersect(const raw_t* a, const raw_t* b, cindex_t n);
/// dbm_may_intersect(a, b, n) given the transpose of a (at[i][j] = a[j][i]),
/// read in one pass over the rows: for many b against one a.
bool dbm_may_intersect_transposed(const raw_t* at, const raw_t* b, cindex_t n);
/// d := entrywise maximum of d and e (the convex hull; closed when both are).
void dbm_hull_into(raw_t* d, const raw_t* e, cindex_t n);
/// Whether the union of a and b is convex, given their hull h. It is when h
/// holds no point that breaks both a bound a tightens and a bound b tightens,
/// a negative-cycle test per such pair of bounds.
bool dbm_union_is_convex(const raw_t* h, const raw_t* a, const raw_t* b, cindex_t n);
/// The same test with the hull of a and b read entry by entry (not built).
bool dbm_union_of_is_convex(const raw_t* a, const raw_t* b, cindex_t n);

/// Every finite strict entry becomes non-strict (a closed matrix stays closed).
void dbm_relax_all(raw_t* d, cindex_t n);
/// The strict entries of column k become non-strict unless a strict path
/// through another clock still implies them (k = 0: the upper bounds).
void dbm_relax_column(raw_t* d, cindex_t n, cindex_t k);
/// The mirror image on row k (k = 0: the lower bounds).
void dbm_relax_row(raw_t* d, cindex_t n, cindex_t k);
/// Non-strict lower bounds become strict, then closes. False when empty
/// (d[0][0] marked on a direct contradiction).
bool dbm_strict_lower(raw_t* d, cindex_t n);
/// Non-strict finite upper bounds become strict, then closes. False when empty.
bool dbm_strict_upper(raw_t* d, cindex_t n);

/// True when the real valuation v (v[0] the reference value) lies in d,
/// within a tolerance of 1e-14 (a point that near a strict bound is outside).
bool dbm_satisfies_point(const double* v, const raw_t* d, cindex_t n);
/// True when the integer valuation v (v[0] the reference value) lies in d.
bool dbm_contains_int_point(const int32_t* v, const raw_t* d, cindex_t n);
/// True when the point with every clock 0 lies in the closed matrix d.
bool dbm_contains_origin(const raw_t* d, cindex_t n);
/// True when no clock has an upper bound.
bool dbm_all_upper_infinite(const raw_t* d, cindex_t n);
/// OR of v ^ (v >> 31) over the finite entries: below 32766 exactly when
/// every finite entry fits a signed 16-bit value below 32766 in magnitude.
uint32_t dbm_magnitude_mask(const raw_t* d, cindex_t n);
/// Writes the first count set bits of an n x n bit matrix as row | (column << 16).
void dbm_bits_to_pairs(const uint32_t* bits, size_t count, uint32_t* out, cindex_t n);
