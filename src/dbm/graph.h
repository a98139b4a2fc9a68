// The minimal constraint graph of a closed, non-empty zone: the fewest entries
// from which closure rebuilds the matrix, marked in an n x n bit matrix (entry
// (i, j) is bit i * n + j of ceil(n * n / 32) words).
#pragma once

#include "dbm/bound.h"

/// Marks the minimal graph of the closed, non-empty matrix d in bits and
/// returns the number of marked entries. With n < 2 only the first word is cleared.
size_t dbm_analyse_graph(const raw_t* d, cindex_t n, uint32_t* bits);

/// Clears the marked lower bounds (0, i) that non-negative clocks imply
/// (d[0][i] above raw 0) and returns count less the bits cleared. Callers
/// rebuild such a graph on top of the unconstrained zone.
size_t dbm_graph_drop_trivial_lower(const raw_t* d, cindex_t n, uint32_t* bits, size_t count);
