/*
 * Tightens a bound matrix until no entry is looser than the sum of two entries through a third
 * clock, or checks that this holds. The closing functions combine entries by the same sum and
 * differ in the pivots and entries they visit, so the cheaper ones rely on the caller knowing what
 * has changed since the matrix was last closed. An emptied zone shows as a diagonal entry below
 * (<= 0), and some functions then also mark entry (0, 0).
 */
#include "dbm/closure.h"

namespace {

// Relaxes row i through pivot k. Sums are taken in 64 bits: only a sum below
// the current entry is stored, so only the low end can leave 32 bits, and it
// saturates there.
inline void relaxRow(raw_t* ri, const raw_t* rk, cindex_t n, raw_t dik)
{
    for (cindex_t j = 0; j < n; ++j) {
        raw_t dkj = rk[j];
        if (!dbm_raw_is_finite(dkj)) continue;
        // dik must be finite, which the callers check. (<= 3), raw 7, and (< 2), raw 4, give 10,
        // that is (< 5).
        int64_t sum = dbm_raw_sum(dik, dkj);
        if (sum < ri[j]) ri[j] = dbm_raw_clamp(sum);
    }
}

// One pivot over every row but k. False at the first row whose diagonal
// drops below (<= 0).
inline bool closeThrough(raw_t* d, cindex_t n, cindex_t k)
{
    const raw_t* rk = d + k * n;
    for (cindex_t i = 0; i < n; ++i) {
        if (i == k) continue;
        raw_t* ri = d + i * n;
        raw_t dik = ri[k];
        if (dbm_raw_is_finite(dik)) relaxRow(ri, rk, n, dik);
        if (ri[i] < DBM_LE_ZERO) return false;
    }
    return true;
}

} // namespace

bool dbm_close_all(raw_t* d, cindex_t n)
{
    for (cindex_t k = 0; k < n; ++k) {
        if (!closeThrough(d, n, k)) {
            d[0] = DBM_EMPTY_MARK;
            return false;
        }
    }
    return true;
}

bool dbm_close_touched(raw_t* d, cindex_t n, const uint32_t* touched)
{
    if (n <= 1) return true;
    cindex_t words = dbm_bit_words(n);
    for (cindex_t w = 0; w < words; ++w) {
        for (uint32_t bits = touched[w]; bits != 0; bits &= bits - 1) {
            cindex_t k = 32 * w + static_cast<cindex_t>(__builtin_ctz(bits));
            assert(k < n);
            // No mark is written here, so the caller must act on the result; the bounds may be
            // half updated.
            if (!closeThrough(d, n, k)) return false;
        }
    }
    return true;
}

bool dbm_close_through_clock(raw_t* d, cindex_t n, cindex_t k)
{
    if (!closeThrough(d, n, k)) {
        d[0] = DBM_EMPTY_MARK;
        return false;
    }
    return true;
}

void dbm_close_after_constraint(raw_t* d, cindex_t n, cindex_t i, cindex_t j)
{
    if (n < 3) return;
    raw_t c = d[i * n + j];
    assert(dbm_raw_is_finite(c));
    const raw_t* rj = d + j * n;
    relaxRow(d + i * n, rj, n, c);
    for (cindex_t r = 0; r < n; ++r) {
        raw_t* rr = d + r * n;
        raw_t dri = rr[i];
        if (!dbm_raw_is_finite(dri)) continue;
        int64_t t = dbm_raw_sum(dri, c);
        // Row i gives t = c and is skipped, having been done above. Row j would get in only if c
        // contradicted entry (j, i), which the caller has to rule out first; so the pivot row rj
        // stays unchanged through the loop.
        if (t < rr[j]) {
            raw_t tr = dbm_raw_clamp(t);
            rr[j] = tr;
            relaxRow(rr, rj, n, tr);
        }
    }
}

void dbm_close_with_unused(raw_t* d, cindex_t n, const int32_t* a, const int32_t* b)
{
    for (cindex_t k = 0; k < n; ++k) {
        // An unused clock is skipped only as a pivot; its own row and column are still tightened
        // through the others. a and b need n entries, clock 0 included.
        if (a[k] == DBM_BOUND_MINUS_INFINITY && b[k] == DBM_BOUND_MINUS_INFINITY) continue;
        const raw_t* rk = d + k * n;
        for (cindex_t i = 0; i < n; ++i) {
            if (i == k) continue;
            raw_t* ri = d + i * n;
            raw_t dik = ri[k];
            if (dbm_raw_is_finite(dik)) relaxRow(ri, rk, n, dik);
        }
    }
}

void dbm_close_loosened(raw_t* d, cindex_t n, const uint32_t* entries, size_t m)
{
    // Floyd-Warshall with the updates of all other entries left out: they
    // would change nothing. Entries come row by row, so each row's entry in
    // the pivot column is read once per run of its entries.
    for (cindex_t k = 0; k < n; ++k) {
        const raw_t* rk = d + k * n;
        for (size_t e = 0; e < m;) {
            // An entry is packed as (i << 16) | j, row in the high half, the reverse of
            // dbm_find_lower_constraint.
            const cindex_t i = entries[e] >> 16;
            raw_t* ri = d + i * n;
            const raw_t dik = ri[k];
            size_t end = e;
            while (end < m && (entries[end] >> 16) == i) ++end;
            if (i != k && dbm_raw_is_finite(dik))
                for (; e < end; ++e) {
                    const cindex_t j = entries[e] & 0xffff;
                    const raw_t dkj = rk[j];
                    if (j == k || !dbm_raw_is_finite(dkj)) continue;
                    const int64_t sum = dbm_raw_sum(dik, dkj);
                    if (sum < ri[j]) ri[j] = dbm_raw_clamp(sum);
                }
            // Also steps over a run that was skipped as a whole; without it the loop would not
            // advance.
            e = end;
        }
    }
}

bool dbm_is_closed(const raw_t* d, cindex_t n)
{
    for (cindex_t k = 0; k < n; ++k) {
        const raw_t* rk = d + k * n;
        for (cindex_t i = 0; i < n; ++i) {
            const raw_t* ri = d + i * n;
            raw_t dik = ri[k];
            if (!dbm_raw_is_finite(dik)) continue;
            for (cindex_t j = 0; j < n; ++j) {
                if (dbm_raw_is_finite(rk[j]) && dbm_raw_sum(dik, rk[j]) < ri[j]) return false;
            }
        }
    }
    return true;
}

bool dbm_is_empty_by_diagonal(const raw_t* d, cindex_t n)
{
    for (cindex_t i = 0; i < n; ++i) {
        // Catches DBM_EMPTY_MARK as well as a strict (< 0).
        if (d[i * n + i] <= DBM_LT_ZERO) return true;
    }
    return false;
}

bool dbm_diagonal_at_most_zero(const raw_t* d, cindex_t n)
{
    for (cindex_t i = 0; i < n; ++i) {
        if (d[i * n + i] >= 2) return false;
    }
    return true;
}

bool dbm_is_valid(const raw_t* d, cindex_t n)
{
    if (n == 0) return true;
    if (!dbm_is_closed(d, n) || dbm_is_empty_by_diagonal(d, n)) return false;
    for (cindex_t j = 0; j < n; ++j) {
        // Row 0 must keep every clock at 0 or above; raw 2 would be (< 1) and admit negative
        // values.
        if (d[j] >= 2) return false;
    }
    return true;
}
