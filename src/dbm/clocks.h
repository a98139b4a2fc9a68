// Matrix operations that change a zone: initial zones, delays (with stopped
// clocks), freeing, assignments, swaps, changes of the clock set, constraints.
// Each takes a closed, non-empty matrix d of dimension n and leaves it closed.
#pragma once

#include "dbm/bound.h"

// Clock sets and stopped sets are bit sets of ceil(n / 32) words, clock k
// being bit k % 32 of word k / 32.

/// Writes the zone where clocks are only non-negative.
void dbm_set_unconstrained(raw_t* d, cindex_t n);
/// True when d is exactly the unconstrained zone.
bool dbm_is_unconstrained(const raw_t* d, cindex_t n);

/// Time passes: every upper bound of clocks 1..n-1 becomes infinity.
void dbm_future(raw_t* d, cindex_t n);
/// Time passes for the clocks not in stopped; stopped clocks keep their values.
void dbm_future_with_stopped(raw_t* d, cindex_t n, const uint32_t* stopped);
/// Time runs back: the lower bounds of clocks first..n-1 are relaxed as far as
/// the differences allow (the zone handle passes first = 1).
void dbm_past(raw_t* d, cindex_t n, cindex_t first);
/// Time runs back for the clocks not in stopped; stopped clocks keep their values.
void dbm_past_with_stopped(raw_t* d, cindex_t n, const uint32_t* stopped);

/// Removes every constraint on clock k except x_k >= 0.
void dbm_unconstrain_clock(raw_t* d, cindex_t n, cindex_t k);
/// Removes the upper bounds of clock k (row k).
void dbm_free_upper(raw_t* d, cindex_t n, cindex_t k);
/// Removes the lower bounds of clock k (column k copies column 0).
void dbm_free_lower(raw_t* d, cindex_t n, cindex_t k);
/// Removes the lower bounds of every clock.
void dbm_free_all_lower(raw_t* d, cindex_t n);
/// The first entry dbm_free_all_lower would change, as i | (j << 16); 0 when none.
uint32_t dbm_find_lower_constraint(const raw_t* d, cindex_t n);
/// Removes every upper and difference bound, keeping the lower bounds.
void dbm_free_all_upper(raw_t* d, cindex_t n);
/// True when dbm_free_all_upper would change nothing (row 0 is not examined).
bool dbm_is_free_all_upper(const raw_t* d, cindex_t n);

/// x_a := x_b.
void dbm_copy_clock(raw_t* d, cindex_t n, cindex_t a, cindex_t b);
/// x_a := x_a + c (|c| <= DBM_MAX_CONSTANT); bounds beyond the raw range saturate.
void dbm_shift_clock(raw_t* d, cindex_t n, cindex_t a, int32_t c);
/// x_x := x_y + c (|c| <= DBM_MAX_CONSTANT).
void dbm_update_clock(raw_t* d, cindex_t n, cindex_t x, cindex_t y, int32_t c);
/// x_k := v (|v| <= DBM_MAX_CONSTANT).
void dbm_assign_clock_value(raw_t* d, cindex_t n, cindex_t k, int32_t v);
/// Adds x_k = v and closes. False when empty (d[0][0] and d[k][k] marked -1 on
/// a direct contradiction, d[0][0] on one found by the closure).
bool dbm_pin_clock(raw_t* d, cindex_t n, cindex_t k, int32_t v);
/// Exchanges clocks a and b (their rows and columns).
void dbm_swap_clocks(raw_t* d, cindex_t n, cindex_t a, cindex_t b);

/// Builds into newd the zone over the clocks of newSet from old (over oldSet,
/// dimension oldN); both sets have bit 0 set and span words words. Writes
/// table[c] = new index of each clock c of newSet; returns the new dimension.
/// New clocks are only non-negative; removed clocks lose their constraints.
cindex_t dbm_change_clocks(raw_t* newd, const raw_t* old, cindex_t oldN, const uint32_t* oldSet,
                           const uint32_t* newSet, cindex_t words, cindex_t* table);
/// Computes the index table of dbm_change_clocks and map[m] = old index of new
/// clock m, or -1 for a clock not in oldSet (map has room for 32 * words
/// entries). Returns the new dimension.
cindex_t dbm_clock_map_from_bits(const uint32_t* oldSet, const uint32_t* newSet, cindex_t words,
                                 cindex_t* table, int32_t* map);
/// Writes into newd (dimension newN) the zone whose clock m is old clock
/// map[m], or a new unconstrained clock when map[m] = -1. Closed when old is.
void dbm_copy_mapped(raw_t* newd, const raw_t* old, cindex_t newN, cindex_t oldN, const int32_t* map);

/// Adds x_i - x_j bounded by raw and closes. False when empty (d[0][0] marked).
bool dbm_constrain_one(raw_t* d, cindex_t n, cindex_t i, cindex_t j, raw_t raw);
/// Adds the constraint and marks i and j in touched without closing. False
/// on a direct contradiction (not marked).
bool dbm_constrain_mark(raw_t* d, cindex_t n, cindex_t i, cindex_t j, raw_t raw, uint32_t* touched);
/// Adds count constraints and closes once. False when empty: d[0][0] is
/// marked on a direct contradiction; a failing closure leaves d unmarked.
bool dbm_constrain_many(raw_t* d, cindex_t n, const constraint_t* constraints, size_t count);
/// As dbm_constrain_many, the constraint's i and j being looked up in table.
bool dbm_constrain_indexed(raw_t* d, cindex_t n, const cindex_t* table,
                           const constraint_t* constraints, size_t count);
/// d := d intersected with e (closed, same dimension). False when empty, as dbm_constrain_many.
bool dbm_intersect(raw_t* d, const raw_t* e, cindex_t n);
/// out := a intersected with b, every bound of both made non-strict first.
/// False when empty. out must not alias a or b.
bool dbm_relaxed_intersect(raw_t* out, const raw_t* a, const raw_t* b, cindex_t n);
