#include "dbm/extrapolation.h"

#include <algorithm>

#include "dbm/closure.h"
#include "dbm/lower_upper_inclusion.h"
#include "dbm/relations.h"
#include "dbm/scratch.h"

namespace {

// x > bound for a clock past its bound; a clock without bound (or a negative
// one) keeps only x >= 0.
inline raw_t aboveBound(int32_t bound)
{
    assert(bound == DBM_BOUND_MINUS_INFINITY || dbm_constant_in_range(bound));
    return bound >= 0 ? dbm_raw_lt(-static_cast<int64_t>(bound)) : DBM_LE_ZERO;
}

// Closes d again after an extrapolation widened it. A kept entry is still
// the shortest path it was (every path is at least as long as before). Of
// the widened ones:
// - a row made infinite whole stays so: no path leaves its clock;
// - a column emptied below row 0 (the clocks `gone`) is reached only from
//   the reference clock, so once column 0 is closed its entries are
//   d[i][0] + d[0][j], O(n) each;
// - the m entries listed (as (i << 16) | j, grouped by row) are closed
//   through the other clocks: through those entries alone when they are
//   few, else through every pivot of a bounded clock. A path through a gone
//   clock need not be tried for them: it leaves the reference clock for that
//   clock, and the reference clock's own entry in their column is shorter.
inline void closeWidened(raw_t* d, cindex_t n, const uint32_t* loosened, size_t m, const cindex_t* gone,
                         size_t g, const int32_t* a, const int32_t* b)
{
    if (m > 0) {
        if (3 * m < static_cast<size_t>(n) * n) dbm_close_loosened(d, n, loosened, m);
        else dbm_close_with_unused(d, n, a, b);
    }
    if (g == 0) return;
    for (cindex_t i = 1; i < n; ++i) {
        raw_t* ri = d + i * n;
        const raw_t upperBound = ri[0];
        if (!dbm_raw_is_finite(upperBound)) continue;
        for (size_t k = 0; k < g; ++k) {
            const cindex_t j = gone[k];
            if (j != i) ri[j] = dbm_raw_clamp(dbm_raw_sum(upperBound, d[j]));
        }
    }
}

// The plain bound value of entry (i, j).
inline int32_t value(const raw_t* d, cindex_t n, cindex_t i, cindex_t j) { return dbm_raw_bound(d[i * n + j]); }

// The clocks whose lower bound in row 0 lies past bound: listed in gone and
// flagged in isGone (n flags, the reference clock's 0); answers how many.
inline size_t clocksPastBound(const raw_t* d, cindex_t n, const int32_t* bound, cindex_t* gone, char* isGone)
{
    size_t g = 0;
    isGone[0] = 0;
    for (cindex_t j = 1; j < n; ++j) {
        isGone[j] = value(d, n, 0, j) < -bound[j];
        if (isGone[j]) gone[g++] = j;
    }
    return g;
}

} // namespace

void dbm_extrapolate_max(raw_t* d, cindex_t n, const int32_t* max)
{
    // The maximal bounds are lower and upper bounds alike.
    dbm_extrapolate_lower_upper(d, n, max, max);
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
    // The clocks past their upper bound, read before row 0 changes: their
    // columns below row 0 become infinite and row 0 holds x > U.
    dbm::ScratchArray<cindex_t, 40> gone(n);
    dbm::ScratchArray<char, 40> isGone(n);
    const size_t g = clocksPastBound(d, n, upper, gone.get(), isGone.get());
    dbm::ScratchArray<uint32_t, 1600> loosened(size_t(n) * n);  // on the stack up to 40 clocks
    size_t m = 0;
    for (cindex_t i = 1; i < n; ++i) {
        raw_t* ri = d + i * n;
        if (value(d, n, 0, i) < -lower[i]) {  // past its lower bound: the whole row goes
            for (cindex_t j = 0; j < n; ++j)
                if (j != i) ri[j] = DBM_INFINITY;
            continue;
        }
        for (cindex_t j = 0; j < n; ++j) {
            if (j == i || !dbm_raw_is_finite(ri[j])) continue;
            if (isGone[j]) {
                ri[j] = DBM_INFINITY;
            } else if (dbm_raw_bound(ri[j]) > lower[i]) {
                loosened[m++] = (i << 16) | j;
                ri[j] = DBM_INFINITY;
            }
        }
    }
    for (size_t k = 0; k < g; ++k) d[gone[k]] = aboveBound(upper[gone[k]]);
    closeWidened(d, n, loosened.get(), m, gone.get(), g, lower, upper);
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

bool dbm_extrapolation_cover(const raw_t* d, cindex_t n, const int32_t* lower, const int32_t* upper,
                             std::vector<raw_t>& out)
{
    constexpr int32_t NONE = DBM_BOUND_MINUS_INFINITY;
    constexpr size_t MAX_PIECES = 16;
    const size_t cells = static_cast<size_t>(n) * n;
    // The cases a zone inside d may be in for each clock: past its lower
    // bound (it loses the row), past its upper one (it loses the column),
    // each with the bound it then lies beyond. A zone not past a bound may
    // still hold values beyond it: no bound narrows those cases.
    struct Case {
        bool row, column;
        int32_t beyond;
    };
    dbm::ScratchArray<Case, 64> cases(4 * static_cast<size_t>(n));  // four per clock
    dbm::ScratchArray<uint8_t, 16> count(n), pick(n);
    size_t pieces = 1;
    for (cindex_t k = 1; k < n; ++k) {
        const int32_t l = lower[k], u = upper[k];
        const auto reaches = [&](int32_t b) { return b == NONE || d[k * n] > dbm_raw_le(b); };
        count[k] = 0;
        for (const bool row : {false, true})
            for (const bool column : {false, true}) {
                if ((row && !reaches(l)) || (column && !reaches(u)) || (!row && l == NONE) || (!column && u == NONE))
                    continue;
                // Past one bound and not past the other: the other is the larger.
                if (l != NONE && u != NONE && ((row && !column && l >= u) || (column && !row && u >= l)))
                    continue;
                cases[4 * k + count[k]++] = {row, column, std::max(row ? l : NONE, column ? u : NONE)};
            }
        pieces *= count[k];
        pick[k] = 0;
    }
    if (pieces > MAX_PIECES)
        for (cindex_t k = 1; k < n; ++k) {  // one piece losing all that any case loses
            Case all{false, false, NONE};
            for (uint8_t c = 0; c < count[k]; ++c) {
                all.row = all.row || cases[4 * k + c].row;
                all.column = all.column || cases[4 * k + c].column;
            }
            cases[4 * k] = all;
            count[k] = 1;
        }
    const size_t words = (n + 31) / 32;
    dbm::ScratchArray<uint32_t, 4> touched(words);
    bool unbounded = false;
    for (bool more = true; more;) {
        const size_t at = out.size();
        out.insert(out.end(), d, d + cells);
        raw_t* p = out.data() + at;
        const auto chosen = [&](cindex_t k) -> const Case& { return cases[4 * k + pick[k]]; };
        uint32_t* bits = touched.cleared();
        bool any = false;
        for (cindex_t k = 1; k < n; ++k)
            if (const int32_t b = chosen(k).beyond; b != NONE && aboveBound(b) < p[k]) {
                p[k] = aboveBound(b);
                bits[k / 32] |= 1u << (k % 32);
                any = true;
            }
        if (any && !dbm_close_touched(p, n, bits)) {
            out.resize(at);
        } else {
            for (cindex_t i = 1; i < n; ++i)
                for (cindex_t j = 0; j < n; ++j) {
                    if (j == i) continue;
                    raw_t& e = p[i * n + j];
                    if (chosen(i).row || (j != 0 && chosen(j).column) || (e != DBM_INFINITY && dbm_raw_bound(e) > lower[i]))
                        e = DBM_INFINITY;
                    else if (j != 0 && e < dbm_raw_lt(-static_cast<int64_t>(upper[j])))
                        e = dbm_raw_lt(-static_cast<int64_t>(upper[j]));
                }
            for (cindex_t j = 1; j < n; ++j)
                if (chosen(j).column) p[j] = std::max(p[j], aboveBound(upper[j]));
            dbm_close_all(p, n);
            unbounded = unbounded || dbm_all_upper_infinite(p, n);
        }
        more = false;
        for (cindex_t k = 1; k < n && !more; ++k) {
            if (++pick[k] < count[k]) more = true;
            else pick[k] = 0;
        }
    }
    return unbounded;
}

bool dbm_extrapolation_nests(const raw_t* d, cindex_t n, const int32_t* lower, const int32_t* upper)
{
    // Extrapolation only widens: a lower bound past b in d was past it
    // before, in every zone inside too; an upper bound within b keeps every
    // zone inside within it.
    for (cindex_t i = 1; i < n; ++i)
        for (const int32_t b : {lower[i], upper[i]})
            if (b != DBM_BOUND_MINUS_INFINITY && dbm_raw_bound(d[i]) >= -b && d[i * n] > dbm_raw_le(b)) return false;
    return true;
}
