/*
 * Answers questions about zones by comparing raw bounds directly: a larger raw value is a looser
 * bound, so inclusion, hull and equality become entrywise comparisons or maxima. Entry (i, j)
 * bounds x_i - x_j, with index 0 as the reference clock, and the low bit of a raw marks it
 * non-strict. The functions that change strictness work in place and must keep the matrix closed,
 * either by leaving alone entries that a path still implies or by closing again afterwards. The
 * entrywise answers rely on closed input, where each bound is already as tight as the others make
 * it.
 */
#include "dbm/relations.h"

#include <algorithm>

#include "dbm/blocks.h"
#include "dbm/clocks.h"
#include "dbm/lower_upper_inclusion.h"
#include "dbm/scratch.h"
#include "dbm/union_convexity.h"

#include "dbm/closure.h"

relation_t dbm_compare(const raw_t* a, const raw_t* b, cindex_t n)
{
    if (n <= 1 || a == b) return DBM_EQUAL;
    // The first and last entries are diagonal: (<= 0) in every non-empty zone.
    size_t end = static_cast<size_t>(n) * n - 1;
    // The first difference fixes the direction, and the rest is scanned just for one that points
    // the other way. For n = 2, a = {1, 1, 11, 1} and b = {1, 1, 7, 1} differ at k = 2, where <=5
    // is looser than <=3, so a is the superset.
    size_t k = 1;
    while (k < end && a[k] == b[k]) ++k;
    if (k == end) return DBM_EQUAL;
    if (b[k] < a[k]) {
        for (++k; k < end; ++k) {
            if (b[k] > a[k]) return DBM_DIFFERENT;
        }
        return DBM_SUPERSET;
    }
    for (++k; k < end; ++k) {
        if (a[k] > b[k]) return DBM_DIFFERENT;
    }
    return DBM_SUBSET;
}

const char* dbm_compare_name(uint32_t code)
{
    switch (code) {
    case DBM_DIFFERENT: return "Different";
    case DBM_SUPERSET: return "Superset";
    case DBM_SUBSET: return "Subset";
    case DBM_EQUAL: return "Equal";
    default: return "Error";
    }
}

bool dbm_included_in(const raw_t* a, const raw_t* b, cindex_t n)
{
    if (n <= 1 || a == b) return true;
    size_t end = static_cast<size_t>(n) * n - 1;
    for (size_t k = 1; k < end; ++k) {
        // One looser bound in a settles the answer, so this can stop earlier than dbm_compare,
        // which must also tell the other relations apart.
        if (b[k] < a[k]) return false;
    }
    return true;
}

bool dbm_union_is_convex(const raw_t* h, const raw_t* a, const raw_t* b, cindex_t n)
{
    return dbm::detail::unionIsConvex(
        n, [a, n](cindex_t i, cindex_t j) { return a[i * n + j]; }, [b, n](cindex_t i, cindex_t j) { return b[i * n + j]; },
        [h, n](cindex_t i, cindex_t j) { return h[i * n + j]; });
}

bool dbm_union_of_is_convex(const raw_t* a, const raw_t* b, cindex_t n)
{
    return dbm::detail::unionIsConvex(
        n, [a, n](cindex_t i, cindex_t j) { return a[i * n + j]; }, [b, n](cindex_t i, cindex_t j) { return b[i * n + j]; },
        [a, b, n](cindex_t i, cindex_t j) { return std::max(a[i * n + j], b[i * n + j]); });
}

bool dbm_may_intersect(const raw_t* a, const raw_t* b, cindex_t n)
{
    return dbm::detail::mayIntersect(a, n, [&](cindex_t i, cindex_t j) { return b[i * n + j]; });
}

bool dbm_may_intersect_transposed(const raw_t* at, const raw_t* b, cindex_t n)
{
    // b[i][j] + a[j][i] <= 1 in halves, which cannot overflow: the bound
    // values add up, and the shared strictness bit counts once. The
    // diagonal, (<= 0) in both, never contradicts; infinity (with any entry
    // at least DBM_RAW_MIN) neither.
    const size_t cells = static_cast<size_t>(n) * n;
    // With x1-x0<=3 (7) in a and x0-x1<=-3 (-5) in b the sum is 3 - 3 + 1 = 1, and the zones meet
    // at 3. Making the first strict (6) gives 3 - 3 + 0 = 0, so they are apart.
    const auto apart = [&](size_t k) { return (at[k] >> 1) + (b[k] >> 1) + (at[k] & b[k] & 1) <= 0; };
    return dbm::detail::firstInBlocks(cells, apart) == cells;
}

void dbm_hull_into(raw_t* d, const raw_t* e, cindex_t n)
{
    // Besides having nothing to merge, n = 0 would make end wrap round to a huge count.
    if (n < 2) return;
    size_t end = static_cast<size_t>(n) * n - 1;
    for (size_t k = 1; k < end; ++k) d[k] = std::max(d[k], e[k]);
}

void dbm_relax_all(raw_t* d, cindex_t n)
{
    size_t end = static_cast<size_t>(n) * n;
    for (size_t k = 1; k < end; ++k) {
        // Infinity is itself stored as strict, so without the finite test it would turn into a
        // different value.
        if (dbm_raw_is_strict(d[k]) && dbm_raw_is_finite(d[k])) d[k] |= 1;
    }
}

namespace {
// True when the strict entry x_a - x_b (relaxed: its non-strict raw) is still
// implied by a path a -> j -> b whose second leg is taken non-strict: relaxing
// it would break closure.
inline bool impliedStrict(const raw_t* d, cindex_t n, cindex_t a, cindex_t b, cindex_t skip, raw_t relaxed)
{
    for (cindex_t j = 0; j < n; ++j) {
        // A path through skip would use its diagonal entry and give back the strict bound itself,
        // which is below relaxed, so nothing would ever be relaxed.
        if (j == skip) continue;
        raw_t first = d[a * n + j];
        raw_t second = d[j * n + b];
        if (!dbm_raw_is_finite(first) || !dbm_raw_is_finite(second)) continue;
        // The sum of two raws, the second non-strict, is first + second - 1. Legs <2 (4) and <3
        // (6, taken as 7) give 10, which is <5 and below the relaxed 11, so the entry stays
        // strict; a first leg <=2 (5) gives 11 and lets it relax. The 64-bit sum cannot overflow.
        if (static_cast<int64_t>(first) + (second | 1) - 1 < relaxed) return true;
    }
    return false;
}
} // namespace

void dbm_relax_column(raw_t* d, cindex_t n, cindex_t k)
{
    for (cindex_t i = 0; i < n; ++i) {
        raw_t raw = d[i * n + k];
        if (!dbm_raw_is_finite(raw) || !dbm_raw_is_strict(raw)) continue;
        raw_t relaxed = raw | 1;
        // The second leg lies in this same column and may be relaxed too, so taking it as
        // non-strict makes the outcome independent of the order of i.
        if (!impliedStrict(d, n, i, k, k, relaxed)) d[i * n + k] = relaxed;
    }
}

void dbm_relax_row(raw_t* d, cindex_t n, cindex_t k)
{
    for (cindex_t i = 0; i < n; ++i) {
        raw_t raw = d[k * n + i];
        if (!dbm_raw_is_finite(raw) || !dbm_raw_is_strict(raw)) continue;
        raw_t relaxed = raw | 1;
        // Paths k -> j -> i with the first leg relaxed: the same test with the
        // legs swapped.
        bool implied = false;
        for (cindex_t j = 0; j < n && !implied; ++j) {
            if (j == k) continue;
            raw_t first = d[k * n + j];
            raw_t second = d[j * n + i];
            if (!dbm_raw_is_finite(first) || !dbm_raw_is_finite(second)) continue;
            implied = static_cast<int64_t>(second) + (first | 1) - 1 < relaxed;
        }
        if (!implied) d[k * n + i] = relaxed;
    }
}

namespace {
// Makes the entries (0, i) (lower) or (i, 0) (upper) strict and closes.
bool makeStrict(raw_t* d, cindex_t n, bool lower)
{
    if (n <= 1) return true;
    dbm::ScratchArray<uint32_t, 32> bits(dbm_bit_words(n));
    uint32_t* touched = bits.cleared();
    size_t changes = 0;
    cindex_t last = 0;
    for (cindex_t i = 1; i < n; ++i) {
        raw_t& entry = lower ? d[i] : d[i * n];
        raw_t opposite = lower ? d[i * n] : d[i];
        if (!dbm_raw_is_finite(entry) || !(entry & 1)) continue;
        entry &= ~1;
        // A clock fixed to one value fails here: x0-x1<=-3 turned strict against x1-x0<=3 leaves
        // no point. Entries tightened before this one are not restored.
        if (dbm_raw_contradicts(entry, opposite)) {
            d[0] = DBM_EMPTY_MARK;
            return false;
        }
        dbm_set_bit(touched, i);
        ++changes;
        last = i;
    }
    if (changes == 0) return true;
    // In a closed matrix, one tightened entry can only contradict its opposite, which was tested
    // above, so this path needs no emptiness check after closing.
    if (changes == 1) {
        if (lower) dbm_close_after_constraint(d, n, 0, last);
        else dbm_close_after_constraint(d, n, last, 0);
        return true;
    }
    // Clock 0 is an endpoint of each changed entry, so it belongs to the touched set as well.
    dbm_set_bit(touched, 0);
    return dbm_close_touched(d, n, touched);
}
} // namespace

bool dbm_strict_lower(raw_t* d, cindex_t n) { return makeStrict(d, n, true); }

bool dbm_strict_upper(raw_t* d, cindex_t n) { return makeStrict(d, n, false); }

bool dbm_satisfies_point(const double* v, const raw_t* d, cindex_t n)
{
    for (cindex_t i = 0; i < n; ++i) {
        for (cindex_t j = 0; j < n; ++j) {
            raw_t raw = d[i * n + j];
            if (!dbm_raw_is_finite(raw)) continue;
            double c = dbm_raw_bound(raw);
            // The tolerance works in opposite directions: a strict bound needs a gap above 1e-14,
            // while a non-strict one may be exceeded by less than that. A difference of exactly 5
            // fails <5 and passes <=5.
            if (dbm_raw_is_strict(raw)) {
                if ((v[j] + c) - v[i] <= 1e-14) return false;
            } else if (v[i] - (v[j] + c) >= 1e-14) {
                return false;
            }
        }
    }
    return true;
}

bool dbm_contains_int_point(const int32_t* v, const raw_t* d, cindex_t n)
{
    for (cindex_t i = 0; i < n; ++i) {
        for (cindex_t j = 0; j < n; ++j) {
            raw_t raw = d[i * n + j];
            if (!dbm_raw_is_finite(raw)) continue;
            // The smallest raw that admits a difference of 3 is 7: <=3 (7) and <4 (8) pass, <3 (6)
            // fails. Widening first keeps the difference of two 32-bit values from overflowing.
            int64_t needed = 2 * (static_cast<int64_t>(v[i]) - v[j]) + 1;
            if (raw < needed) return false;
        }
    }
    return true;
}

bool dbm_contains_origin(const raw_t* d, cindex_t n)
{
    // Row 0 is enough when none of its entries exceeds (<= 0), that is, when clocks are
    // non-negative: closure gives d[0][j] <= d[0][i] + d[i][j], so a negative d[i][j] would show
    // up as a negative d[0][j].
    for (cindex_t j = 1; j < n; ++j) {
        if (d[j] < DBM_LE_ZERO) return false;
    }
    return true;
}

bool dbm_all_upper_infinite(const raw_t* d, cindex_t n)
{
    for (cindex_t i = 1; i < n; ++i) {
        if (d[i * n] != DBM_INFINITY) return false;
    }
    return true;
}

uint32_t dbm_magnitude_mask(const raw_t* d, cindex_t n)
{
    // Entries in pairs from the start: with n * n odd the last diagonal entry
    // is not read (it equals the first, which is).
    size_t end = (static_cast<size_t>(n) * n) & ~static_cast<size_t>(1);
    uint32_t mask = 0;
    for (size_t k = 0; k < end; ++k) {
        raw_t v = d[k];
        // The shift yields 0 or -1, so a non-negative v is kept and a negative one becomes -v - 1:
        // 7 stays 7 and -5 becomes 4. Infinity is left out because it would swamp the mask.
        if (v != DBM_INFINITY) mask |= static_cast<uint32_t>(v ^ (v >> 31));
    }
    return mask;
}

void dbm_bits_to_pairs(const uint32_t* bits, size_t count, uint32_t* out, cindex_t n)
{
    size_t written = 0;
    size_t words = (static_cast<size_t>(n) * n + 31) / 32;
    for (size_t w = 0; w < words && written < count; ++w) {
        // b & (b - 1) clears the lowest set bit, so pairs come out in row order. For n = 3, bit 5
        // is row 1, column 2 and is written as 0x20001. With fewer than count bits set, the rest
        // of out is left untouched.
        for (uint32_t b = bits[w]; b != 0 && written < count; b &= b - 1) {
            size_t bit = 32 * w + static_cast<size_t>(__builtin_ctz(b));
            out[written++] = static_cast<uint32_t>(bit / n) | static_cast<uint32_t>((bit % n) << 16);
        }
    }
}
