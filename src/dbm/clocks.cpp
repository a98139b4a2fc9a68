/*
 * Changes a zone stored as a row-major n by n matrix of raw bounds, where entry (i, j) bounds x_i
 * - x_j, so row 0 holds the negated lower bounds and column 0 the upper bounds. Delays, freeing
 * and assignments rewrite rows and columns from entries already closed, so they need no closure
 * pass. Constraints and intersections instead store each tighter entry, test it against the
 * opposite entry and close afterwards. After a false result the matrix is only partly updated and
 * no longer describes a zone.
 */
#include "dbm/clocks.h"

#include "base/bits.h"
#include "base/hash.h"
#include "dbm/closure.h"
#include "dbm/scratch.h"

namespace {

// Records a tightened entry for the final closure: bits of both clocks, the
// number of changes and the last changed entry.
struct Touched {
    explicit Touched(cindex_t n) : bits(dbm_bit_words(n)), words(bits.cleared()) {}

    void mark(cindex_t i, cindex_t j)
    {
        dbm_set_bit(words, i);
        dbm_set_bit(words, j);
        ++changes;
        lastI = i;
        lastJ = j;
    }

    // Closes after the recorded changes with the cheapest closure.
    bool close(raw_t* d, cindex_t n)
    {
        if (changes == 0) return true;
        // A single tightened entry that passed the contradiction test cannot empty a closed
        // matrix, since its opposite entry is already the tightest way back, so this branch has no
        // failure to report.
        if (changes == 1) {
            dbm_close_after_constraint(d, n, lastI, lastJ);
            return true;
        }
        // With several changes a contradiction may run through three or more clocks, such as x_1 -
        // x_2, x_2 - x_3 and x_3 - x_1 all bounded by (<= -1), and only the closure finds it.
        return dbm_close_touched(d, n, words);
    }

    dbm::ScratchArray<uint32_t, 32> bits;
    uint32_t* words;
    size_t changes = 0;
    cindex_t lastI = 0;
    cindex_t lastJ = 0;
};

// Tightens entry (i, j) to raw when that is tighter. False on a contradiction,
// after marking d[0][0].
inline bool tighten(raw_t* d, cindex_t n, cindex_t i, cindex_t j, raw_t raw, Touched& touched)
{
    assert(i < n && j < n);
    assert(dbm_raw_in_range(raw));
    if (raw >= d[i * n + j]) return true;
    d[i * n + j] = raw;
    // With (<= 3), raw 7, against an opposite (<= -3), raw -5, the sum 2 leaves exactly the
    // difference 3; with (< 3), raw 6, the sum 1 leaves nothing.
    if (dbm_raw_contradicts(raw, d[j * n + i])) {
        d[0] = DBM_EMPTY_MARK;
        return false;
    }
    touched.mark(i, j);
    return true;
}

} // namespace

void dbm_set_unconstrained(raw_t* d, cindex_t n)
{
    uint32_t* w = reinterpret_cast<uint32_t*>(d);
    base_fill_words(w, n, DBM_LE_ZERO);
    if (n < 2) return;
    base_fill_words(w + n, static_cast<size_t>(n) * (n - 1), DBM_INFINITY);
    for (cindex_t i = 1; i < n; ++i) d[i * n + i] = DBM_LE_ZERO;
}

bool dbm_is_unconstrained(const raw_t* d, cindex_t n)
{
    if (base_any_word_differs(reinterpret_cast<const uint32_t*>(d), n, DBM_LE_ZERO)) return false;
    return n < 2 || dbm_is_free_all_upper(d, n);
}

void dbm_future(raw_t* d, cindex_t n)
{
    for (cindex_t i = 1; i < n; ++i) d[i * n] = DBM_INFINITY;
}

void dbm_future_with_stopped(raw_t* d, cindex_t n, const uint32_t* stopped)
{
    for (cindex_t i = 1; i < n; ++i) {
        if (!dbm_bit_is_set(stopped, i)) {
            d[i * n] = DBM_INFINITY;
            continue;
        }
        // A running clock drifts away from a stopped one.
        for (cindex_t j = 1; j < n; ++j) {
            // The reverse entry, x_i - x_j, keeps its bound because x_j only grows while x_i
            // stands still.
            if (j != i && !dbm_bit_is_set(stopped, j)) d[j * n + i] = DBM_INFINITY;
        }
    }
}

void dbm_past(raw_t* d, cindex_t n, cindex_t first)
{
    for (cindex_t j = first; j < n; ++j) {
        if (d[j] > DBM_LT_ZERO) continue;
        raw_t low = DBM_LE_ZERO;
        for (cindex_t i = 1; i < n; ++i) {
            // The run back ends when some clock reaches 0, so a difference can still hold x_j up:
            // if x_2 - x_1 is (<= -2), raw -3, then x_1 stays at least 2 even when it was at least
            // 5 before.
            if (d[i * n + j] < low) low = d[i * n + j];
        }
        d[j] = low;
    }
}

// Every running clock gets its relaxed lower bound; every stopped clock k then
// gets x_k - x_i bounded by x_k's upper bound minus x_i's new lower bound, for
// every running clock i, also those whose lower bound was already 0: points
// where all running clocks are positive still move back, so keeping the old,
// tighter entries would lose them. The result is closed.
void dbm_past_with_stopped(raw_t* d, cindex_t n, const uint32_t* stopped)
{
    if (n <= 1) return;
    for (cindex_t i = 1; i < n; ++i) {
        if (dbm_bit_is_set(stopped, i)) continue;
        if (d[i] <= DBM_LT_ZERO) {
            raw_t low = DBM_LE_ZERO;
            for (cindex_t j = 1; j < n; ++j) {
                // Stopped clocks are left out: they do not move back with x_i, so their difference
                // to it gives no lower bound for the earlier points.
                if (!dbm_bit_is_set(stopped, j) && d[j * n + i] < low) low = d[j * n + i];
            }
            d[i] = low;
        }
        for (cindex_t k = 1; k < n; ++k) {
            // Uses the d[i] just written, so the lower bound has to be relaxed first; an infinite
            // upper bound of x_k gives an infinite entry.
            if (dbm_bit_is_set(stopped, k)) d[k * n + i] = dbm_raw_add(d[k * n], d[i]);
        }
    }
}

void dbm_unconstrain_clock(raw_t* d, cindex_t n, cindex_t k)
{
    assert(k > 0 && k < n);
    raw_t* rk = d + k * n;
    for (cindex_t i = 0; i < n; ++i) {
        if (i == k) continue;
        rk[i] = DBM_INFINITY;
        // With x_k free down to 0, the best bound on x_i - x_k is the upper bound of x_i. For i =
        // 0 this copies d[0], which gives x_k >= 0.
        d[i * n + k] = d[i * n];
    }
}

void dbm_free_upper(raw_t* d, cindex_t n, cindex_t k)
{
    assert(k > 0 && k < n);
    raw_t* rk = d + k * n;
    for (cindex_t i = 0; i < n; ++i) {
        if (i != k) rk[i] = DBM_INFINITY;
    }
}

void dbm_free_lower(raw_t* d, cindex_t n, cindex_t k)
{
    assert(k > 0 && k < n);
    for (cindex_t i = 0; i < n; ++i) {
        if (i != k) d[i * n + k] = d[i * n];
    }
}

void dbm_free_all_lower(raw_t* d, cindex_t n)
{
    for (cindex_t i = 0; i < n; ++i) {
        raw_t* ri = d + i * n;
        for (cindex_t j = 1; j < n; ++j) {
            if (j != i) ri[j] = ri[0];
        }
    }
}

uint32_t dbm_find_lower_constraint(const raw_t* d, cindex_t n)
{
    for (cindex_t i = 0; i < n; ++i) {
        const raw_t* ri = d + i * n;
        for (cindex_t j = 1; j < n; ++j) {
            // j is at least 1, so a hit is never 0 and cannot be mistaken for none; i = 2, j = 3
            // gives 0x30002. Both indices fit in 16 bits because of DBM_MAX_DIMENSION.
            if (j != i && ri[j] != ri[0]) return i | (j << 16);
        }
    }
    return 0;
}

void dbm_free_all_upper(raw_t* d, cindex_t n)
{
    if (n < 2) return;
    base_fill_words(reinterpret_cast<uint32_t*>(d + n), static_cast<size_t>(n) * (n - 1), DBM_INFINITY);
    for (cindex_t i = 1; i < n; ++i) d[i * n + i] = DBM_LE_ZERO;
}

bool dbm_is_free_all_upper(const raw_t* d, cindex_t n)
{
    if (d[0] != DBM_LE_ZERO) return false;
    if (n < 2) return true;
    if (d[n] != DBM_INFINITY) return false;
    // Row i's diagonal, then the n words up to row i + 1's diagonal.
    for (cindex_t i = 1; i + 1 < n; ++i) {
        const raw_t* diag = d + i * n + i;
        if (diag[0] != DBM_LE_ZERO) return false;
        // Diagonals lie n + 1 apart, so one scan covers the end of this row and the start of the
        // next: for n = 3 it reads entries 5 to 7 between the diagonals 4 and 8.
        if (base_any_word_differs(reinterpret_cast<const uint32_t*>(diag + 1), n, DBM_INFINITY)) return false;
    }
    return d[n * n - 1] == DBM_LE_ZERO;
}

void dbm_copy_clock(raw_t* d, cindex_t n, cindex_t a, cindex_t b)
{
    assert(a > 0 && a < n && b < n);
    if (a == b) return;
    raw_t* ra = d + a * n;
    const raw_t* rb = d + b * n;
    for (cindex_t i = 0; i < n; ++i) {
        if (i == a) continue;
        // b may be 0, which sets x_a to 0. At i = b both entries copy b's diagonal (<= 0), which
        // is what ties x_a and x_b together.
        ra[i] = rb[i];
        d[i * n + a] = d[i * n + b];
    }
}

void dbm_shift_clock(raw_t* d, cindex_t n, cindex_t a, int32_t c)
{
    assert(a > 0 && a < n);
    assert(dbm_constant_in_range(c));
    if (c == 0) return;
    int64_t delta = 2 * static_cast<int64_t>(c);
    raw_t* ra = d + a * n;
    // The diagonal entry would take +2c and -2c: it stays.
    for (cindex_t i = 0; i < n; ++i) {
        if (i == a) continue;
        // Adding 2c moves the value and leaves the strictness bit alone. With c = 3 an upper bound
        // (<= 5) goes from raw 11 to 17, and x_a >= 2 goes from raw -3 to -9, that is x_a >= 5.
        ra[i] = dbm_raw_shift(ra[i], delta);
        d[i * n + a] = dbm_raw_shift(d[i * n + a], -delta);
    }
}

void dbm_update_clock(raw_t* d, cindex_t n, cindex_t x, cindex_t y, int32_t c)
{
    assert(x > 0 && x < n && y < n);
    assert(dbm_constant_in_range(c));
    if (x == y) {
        dbm_shift_clock(d, n, x, c);
        return;
    }
    if (c == 0) {
        dbm_copy_clock(d, n, x, y);
        return;
    }
    int64_t delta = 2 * static_cast<int64_t>(c);
    raw_t* rx = d + x * n;
    const raw_t* ry = d + y * n;
    for (cindex_t i = 0; i < n; ++i) {
        if (i == x) continue;
        // At i = y the diagonal (<= 0) of y becomes 2c + 1 here and 1 - 2c below, which fixes x_x
        // - x_y at exactly c. A y of 0 assigns the constant c.
        rx[i] = dbm_raw_shift(ry[i], delta);
        d[i * n + x] = dbm_raw_shift(d[i * n + y], -delta);
    }
    rx[x] = DBM_LE_ZERO;
}

void dbm_assign_clock_value(raw_t* d, cindex_t n, cindex_t k, int32_t v)
{
    assert(k > 0 && k < n);
    assert(dbm_constant_in_range(v));
    raw_t* rk = d + k * n;
    raw_t up = dbm_raw_le(v);
    raw_t low = dbm_raw_le(-static_cast<int64_t>(v));
    rk[0] = up;
    d[k] = low;
    for (cindex_t i = 1; i < n; ++i) {
        // Each difference runs through the reference clock, as the old differences of x_k no
        // longer count: with v = 4, raw 9, and x_i >= 1, raw -1, the sum is 7, so x_k - x_i <= 3.
        rk[i] = dbm_raw_add(up, d[i]);
        d[i * n + k] = dbm_raw_add(low, d[i * n]);
    }
    rk[k] = DBM_LE_ZERO;
}

bool dbm_pin_clock(raw_t* d, cindex_t n, cindex_t k, int32_t v)
{
    assert(k > 0 && k < n);
    assert(dbm_constant_in_range(v));
    raw_t up = dbm_raw_le(v);
    raw_t low = dbm_raw_le(-static_cast<int64_t>(v));
    bool changed = false;
    auto contradiction = [&] {
        d[0] = DBM_EMPTY_MARK;
        d[k * n + k] = DBM_EMPTY_MARK;
        return false;
    };
    if (up < d[k * n]) {
        d[k * n] = up;
        changed = true;
        if (dbm_raw_contradicts(up, d[k])) return contradiction();
    }
    if (low < d[k]) {
        d[k] = low;
        changed = true;
        if (dbm_raw_contradicts(low, d[k * n])) return contradiction();
    }
    if (!changed) return true;
    // The changed entries all lie between clock 0 and clock k, so these two pivots are enough to
    // close the matrix again.
    return dbm_close_through_clock(d, n, 0) && dbm_close_through_clock(d, n, k);
}

void dbm_swap_clocks(raw_t* d, cindex_t n, cindex_t a, cindex_t b)
{
    assert(a < n && b < n);
    if (a == b) return;
    for (cindex_t i = 0; i < n; ++i) {
        raw_t* ri = d + i * n;
        raw_t t = ri[a];
        ri[a] = ri[b];
        ri[b] = t;
    }
    raw_t* ra = d + a * n;
    raw_t* rb = d + b * n;
    for (cindex_t j = 0; j < n; ++j) {
        raw_t t = ra[j];
        ra[j] = rb[j];
        rb[j] = t;
    }
}

cindex_t dbm_clock_map_from_bits(const uint32_t* oldSet, const uint32_t* newSet, cindex_t words,
                                 cindex_t* table, int32_t* map)
{
    cindex_t m = 0;
    int32_t o = 0;
    for (cindex_t w = 0; w < words; ++w) {
        uint32_t oldBits = oldSet[w];
        uint32_t newBits = newSet[w];
        // m counts new clocks and o old ones, in ascending clock order. Old {0, 1, 3} and new {0,
        // 2, 3} give map = 0, -1, 2 and table[0] = 0, table[2] = 1, table[3] = 2; table entries of
        // clocks outside newSet are not written.
        for (cindex_t p = 0; (oldBits | newBits) != 0; ++p, oldBits >>= 1, newBits >>= 1) {
            if (newBits & 1) {
                table[32 * w + p] = m;
                map[m] = (oldBits & 1) ? o : -1;
                ++m;
            }
            if (oldBits & 1) ++o;
        }
    }
    return m;
}

// newd and old must not overlap, since old is still read while newd is filled. map[0] is not
// looked at: clock 0 is taken to be clock 0 on both sides.
void dbm_copy_mapped(raw_t* newd, const raw_t* old, cindex_t newN, cindex_t oldN, const int32_t* map)
{
    newd[0] = DBM_LE_ZERO;
    for (cindex_t j = 1; j < newN; ++j) newd[j] = map[j] < 0 ? DBM_LE_ZERO : old[map[j]];
    for (cindex_t i = 1; i < newN; ++i) {
        raw_t* ri = newd + i * newN;
        if (map[i] < 0) {
            base_fill_words(reinterpret_cast<uint32_t*>(ri), newN, DBM_INFINITY);
        } else {
            const raw_t* r = old + static_cast<cindex_t>(map[i]) * oldN;
            ri[0] = r[0];
            for (cindex_t j = 1; j < newN; ++j) ri[j] = map[j] < 0 ? r[0] : r[map[j]];
        }
        ri[i] = DBM_LE_ZERO;
    }
}

cindex_t dbm_change_clocks(raw_t* newd, const raw_t* old, cindex_t oldN, const uint32_t* oldSet,
                           const uint32_t* newSet, cindex_t words, cindex_t* table)
{
    dbm::ScratchArray<int32_t, 32 * 8> map(32 * static_cast<size_t>(words));
    cindex_t m = dbm_clock_map_from_bits(oldSet, newSet, words, table, map.get());
    dbm_copy_mapped(newd, old, m, oldN, map.get());
    return m;
}

bool dbm_constrain_one(raw_t* d, cindex_t n, cindex_t i, cindex_t j, raw_t raw)
{
    assert(i < n && j < n);
    assert(dbm_raw_in_range(raw));
    if (raw >= d[i * n + j]) return true;
    d[i * n + j] = raw;
    if (dbm_raw_contradicts(raw, d[j * n + i])) {
        d[0] = DBM_EMPTY_MARK;
        return false;
    }
    dbm_close_after_constraint(d, n, i, j);
    return true;
}

bool dbm_constrain_mark(raw_t* d, cindex_t n, cindex_t i, cindex_t j, raw_t raw, uint32_t* touched)
{
    assert(i < n && j < n);
    assert(dbm_raw_in_range(raw));
    if (raw >= d[i * n + j]) return true;
    d[i * n + j] = raw;
    if (dbm_raw_contradicts(raw, d[j * n + i])) return false;
    // Bits are only added to touched, so one set can gather several calls before the caller closes
    // through it.
    dbm_set_bit(touched, i);
    dbm_set_bit(touched, j);
    return true;
}

bool dbm_constrain_many(raw_t* d, cindex_t n, const constraint_t* constraints, size_t count)
{
    if (count == 0) return true;
    Touched touched(n);
    for (size_t c = 0; c < count; ++c) {
        if (!tighten(d, n, constraints[c].i, constraints[c].j, constraints[c].value, touched)) return false;
    }
    return touched.close(d, n);
}

bool dbm_constrain_indexed(raw_t* d, cindex_t n, const cindex_t* table,
                           const constraint_t* constraints, size_t count)
{
    if (count == 0) return true;
    Touched touched(n);
    for (size_t c = 0; c < count; ++c) {
        const constraint_t& k = constraints[c];
        if (!tighten(d, n, table[k.i], table[k.j], k.value, touched)) return false;
    }
    return touched.close(d, n);
}

bool dbm_intersect(raw_t* d, const raw_t* e, cindex_t n)
{
    if (n < 2) return true;
    Touched touched(n);
    for (cindex_t i = 0; i < n; ++i) {
        for (cindex_t j = 0; j < n; ++j) {
            raw_t b = e[i * n + j];
            if (b >= d[i * n + j]) continue;
            d[i * n + j] = b;
            if (dbm_raw_contradicts(b, d[j * n + i])) {
                d[0] = DBM_EMPTY_MARK;
                return false;
            }
            touched.mark(i, j);
        }
    }
    return touched.close(d, n);
}

bool dbm_relaxed_intersect(raw_t* out, const raw_t* a, const raw_t* b, cindex_t n)
{
    if (n == 0) return true;
    // Setting bit 0 turns (< 3), raw 6, into (<= 3), raw 7. Infinity is even and would become a
    // raw above DBM_INFINITY, so it is kept apart.
    auto relaxed = [](raw_t raw) { return dbm_raw_is_finite(raw) ? (raw | 1) : DBM_INFINITY; };
    Touched touched(n);
    for (cindex_t i = 0; i < n; ++i) {
        for (cindex_t j = 0; j < n; ++j) {
            raw_t r = relaxed(a[i * n + j]);
            raw_t s = relaxed(b[i * n + j]);
            out[i * n + j] = r;
            if (s >= r) continue;
            out[i * n + j] = s;
            // out at (j, i) is not written yet when j > i, so the opposite bound is taken from a.
            if (dbm_raw_contradicts(s, relaxed(a[j * n + i]))) {
                out[0] = DBM_EMPTY_MARK;
                return false;
            }
            // Relaxing keeps a closed matrix closed, so out would be closed with a's bounds alone
            // and only the entries taken from b need marking.
            touched.mark(i, j);
        }
    }
    return touched.close(out, n);
}
