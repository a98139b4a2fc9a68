#include "dbm/extrapolation.h"

#include "dbm/closure.h"
#include "dbm/lower_upper_inclusion.h"
#include "dbm/scratch.h"

namespace {

// x > bound for a clock past its bound; a clock without bound (or a negative
// one) keeps only x >= 0.
inline raw_t aboveBound(int32_t bound)
{
    assert(bound == DBM_BOUND_MINUS_INFINITY || dbm_constant_in_range(bound));
    return bound >= 0 ? dbm_raw_lt(-static_cast<int64_t>(bound)) : DBM_LE_ZERO;
}

// Closes d again after m loosened entries: through those entries alone when
// they are few, else through every pivot of a bounded clock, whose row-wise
// loops cost less once most of the matrix changed.
inline void closeLoosened(raw_t* d, cindex_t n, const uint32_t* loosened, size_t m, const int32_t* a,
                          const int32_t* b)
{
    if (m == 0) return;
    if (3 * m < static_cast<size_t>(n) * n) dbm_close_loosened(d, n, loosened, m);
    else dbm_close_with_unused(d, n, a, b);
}

// The plain bound value of entry (i, j).
inline int32_t value(const raw_t* d, cindex_t n, cindex_t i, cindex_t j) { return dbm_raw_bound(d[i * n + j]); }

} // namespace

void dbm_extrapolate_max(raw_t* d, cindex_t n, const int32_t* max)
{
    if (n < 2) return;
    bool close = false;
    for (cindex_t i = 1; i < n; ++i) {
        raw_t* ri = d + i * n;
        if (value(d, n, 0, i) < -max[i]) {
            ri[0] = DBM_INFINITY;
            d[i] = aboveBound(max[i]);
            for (cindex_t k = 1; k < n; ++k) {
                if (k == i) continue;
                ri[k] = DBM_INFINITY;
                if (dbm_raw_is_finite(d[k * n + i])) close = true;
                d[k * n + i] = DBM_INFINITY;
            }
        } else {
            for (cindex_t j = 0; j < n; ++j) {
                if (j == i || !dbm_raw_is_finite(ri[j])) continue;
                if (dbm_raw_bound(ri[j]) > max[i]) {
                    ri[j] = DBM_INFINITY;
                    close = true;
                }
            }
        }
    }
    if (close) dbm_close_with_unused(d, n, max, max);
}

namespace {

// The classic rules with `row` bounding entries from above and `column` from
// below and in row 0; max-bound extrapolation passes the same array twice.
void extrapolateColumns(raw_t* d, cindex_t n, const int32_t* row, const int32_t* column)
{
    if (n < 2) return;
    bool close = false;
    for (cindex_t j = 1; j < n; ++j) {
        if (value(d, n, 0, j) < -column[j]) {
            d[j] = aboveBound(column[j]);
            if (column[j] > DBM_BOUND_MINUS_INFINITY) close = true;
        }
    }
    for (cindex_t i = 1; i < n; ++i) {
        raw_t* ri = d + i * n;
        for (cindex_t j = 0; j < n; ++j) {
            if (j == i) continue;
            int32_t v = dbm_raw_bound(ri[j]);
            if (column[j] == DBM_BOUND_MINUS_INFINITY) {
                ri[j] = ri[0];
            } else if (v > row[i] && v != DBM_BOUND_INFINITY) {
                ri[j] = DBM_INFINITY;
                if (row[i] > DBM_BOUND_MINUS_INFINITY) close = true;
            } else if (v < -column[j]) {
                assert(dbm_constant_in_range(column[j]));
                ri[j] = dbm_raw_lt(-static_cast<int64_t>(column[j]));
                close = true;
            }
        }
    }
    if (close) dbm_close_with_unused(d, n, row, column);
}

} // namespace

void dbm_extrapolate_max_columns(raw_t* d, cindex_t n, const int32_t* max)
{
    extrapolateColumns(d, n, max, max);
}

void dbm_extrapolate_lower_upper(raw_t* d, cindex_t n, const int32_t* lower, const int32_t* upper)
{
    if (n < 2) return;
    // The finite entries made infinite, closed again afterwards; a row made
    // infinite as a whole stays so (no path leaves its clock), and so does a
    // lower bound relaxed past U (every other entry of its column is gone).
    dbm::ScratchArray<uint32_t, 1600> loosened(size_t(n) * n);  // on the stack up to 40 clocks
    size_t m = 0;
    // Row 0 is only written after every other row has read it.
    for (cindex_t i = 1; i < n; ++i) {
        raw_t* ri = d + i * n;
        bool aboveLower = value(d, n, 0, i) < -lower[i];
        for (cindex_t j = 0; j < n; ++j) {
            if (j == i) continue;
            if (aboveLower) {
                ri[j] = DBM_INFINITY;
            } else if (dbm_raw_bound(ri[j]) > lower[i] || value(d, n, 0, j) < -upper[j]) {
                if (dbm_raw_is_finite(ri[j])) loosened[m++] = (i << 16) | j;
                ri[j] = DBM_INFINITY;
            }
        }
    }
    for (cindex_t j = 1; j < n; ++j) {
        if (value(d, n, 0, j) < -upper[j]) d[j] = aboveBound(upper[j]);
    }
    closeLoosened(d, n, loosened.get(), m, lower, upper);
}

void dbm_extrapolate_lower_upper_columns(raw_t* d, cindex_t n, const int32_t* lower, const int32_t* upper)
{
    extrapolateColumns(d, n, lower, upper);
}

bool dbm_included_in_lower_upper(const raw_t* z, const raw_t* a, cindex_t n, const int32_t* lower,
                                 const int32_t* upper)
{
    return dbm::detail::includedInLowerUpper(z, n, [&](cindex_t i, cindex_t j) { return a[i * n + j]; }, lower,
                                             upper);
}
