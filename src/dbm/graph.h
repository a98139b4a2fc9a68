// The minimal constraint graph of a closed, non-empty zone: the fewest entries
// from which closure rebuilds the matrix, marked in an n x n bit matrix (entry
// (i, j) is bit i * n + j of ceil(n * n / 32) words).
#pragma once

#include "dbm/bound.h"

/// The classes of clocks on zero-weight cycles of the closed, non-empty
/// matrix d (x_i - x_j bounded by c and x_j - x_i by -c): the smallest clock
/// of a class represents it. Writes the representatives in increasing order
/// into reps and, per clock, the next member of its class into next (members
/// chained in increasing order, -1 ends a chain); returns the number of
/// classes. reps and next hold n entries each.
cindex_t dbm_zero_cycle_classes(const raw_t* d, cindex_t n, cindex_t* reps, int32_t* next);

/// Marks the minimal graph of the closed, non-empty matrix d in bits and
/// returns the number of marked entries. With n < 2 only the first word is cleared.
size_t dbm_analyse_graph(const raw_t* d, cindex_t n, uint32_t* bits);

/// Clears the marked lower bounds (0, i) that non-negative clocks imply
/// (d[0][i] above raw 0) and returns count less the bits cleared. Callers
/// rebuild such a graph on top of the unconstrained zone.
size_t dbm_graph_drop_trivial_lower(const raw_t* d, cindex_t n, uint32_t* bits, size_t count);
