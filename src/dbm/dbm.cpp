#include "dbm/dbm.h"

#include "base/bits.h"
#include "base/hash.h"
#include "dbm/closure.h"
#include "dbm/clocks.h"
#include "dbm/relations.h"
#include "dbm/scratch.h"

namespace dbm {

namespace {

inline size_t cells(cindex_t n) { return static_cast<size_t>(n) * n; }

inline const uint32_t* words(const raw_t* d) { return reinterpret_cast<const uint32_t*>(d); }

cindex_t countBits(const uint32_t* bits, cindex_t words)
{
    cindex_t count = 0;
    for (cindex_t w = 0; w < words; ++w) count += static_cast<cindex_t>(__builtin_popcount(bits[w]));
    return count;
}

} // namespace

// ---- Record management ----

matrix_t* dbm_t::newRecord(cindex_t n)
{
    matrix_t* r = dbm_matrix_new(n);
    r->info = n;
    r->refcount = 1;
    return r;
}

// A single owner changes its record in place (out of the table first); a
// shared record is left to its other owners and copied.
raw_t* dbm_t::makePrivate()
{
    matrix_t* r = record();
    if (r->refcount < 2) {
        if (r->isInterned()) dbm_matrix_unlink(r);
        return r->getMatrix();
    }
    --r->refcount;
    cindex_t n = r->getDimension();
    matrix_t* copy = newRecord(n);
    dbm_copy_matrix(copy->getMatrix(), r->getMatrix(), cells(n));
    setRecord(copy);
    return copy->getMatrix();
}

// As makePrivate for a caller that overwrites every entry.
raw_t* dbm_t::makePrivateUninitialised()
{
    matrix_t* r = record();
    if (r->refcount < 2) {
        if (r->isInterned()) dbm_matrix_unlink(r);
        return r->getMatrix();
    }
    --r->refcount;
    matrix_t* fresh = newRecord(r->getDimension());
    setRecord(fresh);
    return fresh->getMatrix();
}

// The private record (not in the table) turned out empty: recycle it.
void dbm_t::discardPrivate()
{
    matrix_t* r = record();
    assert(r->refcount == 1 && !r->isInterned());
    cindex_t n = r->getDimension();
    dbm_matrix_recycle(r);
    word = emptyTag(n);
}

raw_t* dbm_t::getCopy()
{
    assert(!isEmpty());
    return makePrivate();
}

void dbm_t::intern()
{
    if (isEmpty()) return;
    matrix_t* r = record();
    dbm_matrix_intern(r);
    setRecord(r);
}

// ---- Construction and assignment ----

dbm_t dbm_t::fromLowerBounds(const int32_t* lower, cindex_t n)
{
    dbm_t zone(n);
    matrix_t* r = newRecord(n);
    raw_t* d = r->getMatrix();
    dbm_set_unconstrained(d, n);
    // Clocks are non-negative: a bound below 0 says no more than x >= 0.
    for (cindex_t i = 1; i < n; ++i) {
        if (lower[i] >= 0) {
            assert(dbm_constant_in_range(lower[i]));
            d[i] = dbm_raw_lt(-static_cast<int64_t>(lower[i]));
        }
    }
    zone.setRecord(r);
    return zone;
}

void dbm_t::makeUnconstrained()
{
    cindex_t n = getDimension();
    if (isEmpty()) {
        if (n == 1) {
            share(dbm_one_clock_matrix());
            return;
        }
        matrix_t* r = newRecord(n);
        dbm_set_unconstrained(r->getMatrix(), n);
        setRecord(r);
        return;
    }
    if (isShared() && dbm_is_unconstrained(getMatrix(), n)) return;
    dbm_set_unconstrained(makePrivateUninitialised(), n);
}

void dbm_t::makeOrigin()
{
    cindex_t n = getDimension();
    if (isEmpty()) {
        if (n == 1) {
            share(dbm_one_clock_matrix());
            return;
        }
        matrix_t* r = newRecord(n);
        base_fill_words(reinterpret_cast<uint32_t*>(r->getMatrix()), cells(n), DBM_LE_ZERO);
        setRecord(r);
        return;
    }
    if (isShared() && base_any_word_differs(words(getMatrix()), cells(n), DBM_LE_ZERO) == 0) return;
    base_fill_words(reinterpret_cast<uint32_t*>(makePrivateUninitialised()), cells(n), DBM_LE_ZERO);
}

void dbm_t::assignMatrix(const raw_t* m, cindex_t n)
{
    if (!isEmpty() && getDimension() == n) {
        if (base_equal_words(words(getMatrix()), words(m), cells(n))) return;
        dbm_copy_matrix(makePrivateUninitialised(), m, cells(n));
        return;
    }
    matrix_t* r = newRecord(n);
    dbm_copy_matrix(r->getMatrix(), m, cells(n));
    release();
    setRecord(r);
}

void dbm_t::copyTo(raw_t* out, cindex_t n) const
{
    if (isEmpty()) {
        out[0] = DBM_EMPTY_MARK;
        return;
    }
    assert(n == getDimension());
    dbm_copy_matrix(out, getMatrix(), cells(n));
}

void dbm_t::changeClocks(const uint32_t* oldSet, const uint32_t* newSet, cindex_t words, cindex_t* table)
{
    if (base_equal_words(oldSet, newSet, words)) return;
    cindex_t m = countBits(newSet, words);
    if (isEmpty()) {
        base_bits_to_index_table(newSet, words, table);
        word = emptyTag(m);
        return;
    }
    if (m < 2) {
        share(dbm_one_clock_matrix());
        table[0] = 0;
        return;
    }
    matrix_t* r = newRecord(m);
    dbm_change_clocks(r->getMatrix(), getMatrix(), getDimension(), oldSet, newSet, words, table);
    release();
    setRecord(r);
}

void dbm_t::mapClocks(const int32_t* map, cindex_t m)
{
    if (isEmpty()) {
        word = emptyTag(m);
        return;
    }
    if (m < 2) {
        share(dbm_one_clock_matrix());
        return;
    }
    matrix_t* r = newRecord(m);
    dbm_copy_mapped(r->getMatrix(), getMatrix(), m, getDimension(), map);
    release();
    setRecord(r);
}

// ---- Queries ----

relation_t dbm_t::compareZone(const dbm_t& z) const
{
    if (word == z.word) return DBM_EQUAL;
    if (getDimension() != z.getDimension()) return DBM_DIFFERENT;
    if (isEmpty()) return DBM_SUBSET;
    if (z.isEmpty()) return DBM_SUPERSET;
    return dbm_compare(getMatrix(), z.getMatrix(), getDimension());
}

relation_t dbm_t::compareMatrix(const raw_t* m, cindex_t k) const
{
    cindex_t n = getDimension();
    if (isEmpty()) return k == n ? DBM_SUBSET : DBM_DIFFERENT;
    if (k != n) return DBM_DIFFERENT;
    return dbm_compare(getMatrix(), m, n);
}

bool dbm_t::includedIn(const dbm_t& z) const
{
    if (word == z.word) return true;
    if (getDimension() != z.getDimension()) return false;
    if (isEmpty()) return true;
    if (z.isEmpty()) return false;
    return dbm_included_in(getMatrix(), z.getMatrix(), getDimension());
}

bool dbm_t::strictlyIncludesMatrix(const raw_t* m) const
{
    return !isEmpty() && dbm_compare(getMatrix(), m, getDimension()) == DBM_SUPERSET;
}

bool dbm_t::strictlyInsideMatrix(const raw_t* m) const
{
    return isEmpty() || dbm_compare(getMatrix(), m, getDimension()) == DBM_SUBSET;
}

bool dbm_t::equalsMatrix(const raw_t* m) const
{
    return !isEmpty() && base_equal_words(words(getMatrix()), words(m), cells(getDimension()));
}

bool dbm_t::equalsZone(const dbm_t& z) const
{
    if (word == z.word) return true;
    if (isEmpty() || z.isEmpty() || getDimension() != z.getDimension()) return false;
    return base_equal_words(words(getMatrix()), words(z.getMatrix()), cells(getDimension()));
}

bool dbm_t::intersectsMatrix(const raw_t* m, cindex_t n) const
{
    return !isEmpty() && n == getDimension() && dbm_may_intersect(getMatrix(), m, n);
}

bool dbm_t::intersectsZone(const dbm_t& z) const
{
    if (isEmpty() || z.isEmpty() || getDimension() != z.getDimension()) return false;
    return dbm_may_intersect(getMatrix(), z.getMatrix(), getDimension());
}

bool dbm_t::containsOrigin() const
{
    return !isEmpty() && dbm_contains_origin(getMatrix(), getDimension());
}

bool dbm_t::holdsRealPoint(const double* point, cindex_t n) const
{
    return !isEmpty() && n == getDimension() && dbm_satisfies_point(point, getMatrix(), n);
}

bool dbm_t::holdsRealValuation(const std::vector<double>& point) const
{
    return holdsRealPoint(point.data(), static_cast<cindex_t>(point.size()));
}

bool dbm_t::holdsIntPoint(const int32_t* point, cindex_t n) const
{
    return !isEmpty() && n == getDimension() && dbm_contains_int_point(point, getMatrix(), n);
}

bool dbm_t::holdsIntValuation(const std::vector<int32_t>& point) const
{
    return holdsIntPoint(point.data(), static_cast<cindex_t>(point.size()));
}

int32_t dbm_t::boundOf(cindex_t k) const
{
    if (isEmpty()) return DBM_BOUND_MINUS_INFINITY;
    cindex_t n = getDimension();
    if (n <= 1) return DBM_BOUND_INFINITY;
    const raw_t* d = getMatrix();
    bool found = false;
    int32_t best = 0;
    for (cindex_t i = 1; i < n; ++i) {
        if (!dbm_raw_is_finite(d[i * n])) continue;
        // Both values lie within +-0x3fffffff, so the difference fits.
        int32_t v = dbm_raw_bound(d[i * n]) - dbm_raw_bound(d[i * n + k]);
        if (!found || v > best) best = v;
        found = true;
    }
    return found ? best : DBM_BOUND_INFINITY;
}

// ---- Changes ----

void dbm_t::future()
{
    assert(!isEmpty());
    cindex_t n = getDimension();
    if (n <= 1) return;
    if (isShared() && dbm_all_upper_infinite(getMatrix(), n)) return;
    dbm_future(makePrivate(), n);
}

void dbm_t::futureWithStopped(const uint32_t* stopped)
{
    if (stopped == nullptr) {
        future();
        return;
    }
    assert(!isEmpty());
    dbm_future_with_stopped(makePrivate(), getDimension(), stopped);
}

void dbm_t::past()
{
    assert(!isEmpty());
    cindex_t n = getDimension();
    if (n <= 1) return;
    if (!isShared()) {
        dbm_past(makePrivate(), n, 1);
        return;
    }
    // Copy at the first column that changes and go on from the next one.
    const raw_t* d = getMatrix();
    for (cindex_t i = 1; i < n; ++i) {
        if (d[i] > DBM_LT_ZERO) continue;
        raw_t low = DBM_LE_ZERO;
        for (cindex_t j = 1; j < n; ++j) {
            if (d[j * n + i] < low) low = d[j * n + i];
        }
        if (low != d[i]) {
            raw_t* w = makePrivate();
            w[i] = low;
            dbm_past(w, n, i + 1);
            return;
        }
    }
}

void dbm_t::pastWithStopped(const uint32_t* stopped)
{
    if (stopped == nullptr) {
        past();
        return;
    }
    assert(!isEmpty());
    dbm_past_with_stopped(makePrivate(), getDimension(), stopped);
}

void dbm_t::unconstrainClock(cindex_t k)
{
    assert(!isEmpty());
    cindex_t n = getDimension();
    if (isShared()) {
        const raw_t* d = getMatrix();
        bool free = true;
        for (cindex_t i = 0; i < n && free; ++i) {
            if (i != k) free = d[k * n + i] == DBM_INFINITY && d[i * n + k] == d[i * n];
        }
        if (free) return;
    }
    dbm_unconstrain_clock(makePrivate(), n, k);
}

void dbm_t::freeUp(cindex_t k)
{
    assert(!isEmpty());
    cindex_t n = getDimension();
    if (isShared()) {
        const raw_t* rk = getMatrix() + k * n;
        bool free = true;
        for (cindex_t i = 0; i < n && free; ++i) {
            if (i != k) free = rk[i] == DBM_INFINITY;
        }
        if (free) return;
    }
    dbm_free_upper(makePrivate(), n, k);
}

void dbm_t::freeDown(cindex_t k)
{
    assert(!isEmpty());
    cindex_t n = getDimension();
    if (isShared()) {
        const raw_t* d = getMatrix();
        bool free = true;
        for (cindex_t i = 0; i < n && free; ++i) {
            if (i != k) free = d[i * n + k] == d[i * n];
        }
        if (free) return;
    }
    dbm_free_lower(makePrivate(), n, k);
}

void dbm_t::freeAllDown()
{
    assert(!isEmpty());
    cindex_t n = getDimension();
    if (isShared() && dbm_find_lower_constraint(getMatrix(), n) == 0) return;
    dbm_free_all_lower(makePrivate(), n);
}

void dbm_t::freeAllUp()
{
    assert(!isEmpty());
    cindex_t n = getDimension();
    if (isShared() && dbm_is_free_all_upper(getMatrix(), n)) return;
    dbm_free_all_upper(makePrivate(), n);
}

void dbm_t::swapClockPair(cindex_t a, cindex_t b)
{
    assert(!isEmpty());
    cindex_t n = getDimension();
    const raw_t* d = getMatrix();
    // Equal clocks: the swap changes nothing, whoever owns the record.
    if (d[a * n + b] == DBM_LE_ZERO && d[b * n + a] == DBM_LE_ZERO) return;
    dbm_swap_clocks(makePrivate(), n, a, b);
}

void dbm_t::copyClock(cindex_t a, cindex_t b)
{
    assert(!isEmpty());
    if (a == b) return;
    cindex_t n = getDimension();
    if (isShared()) {
        const raw_t* d = getMatrix();
        bool same = true;
        for (cindex_t i = 0; i < n && same; ++i) {
            if (i != a) same = d[a * n + i] == d[b * n + i] && d[i * n + a] == d[i * n + b];
        }
        if (same) return;
    }
    dbm_copy_clock(makePrivate(), n, a, b);
}

void dbm_t::updateClockOffset(cindex_t a, cindex_t b, int32_t c)
{
    assert(!isEmpty() && a != b && c != 0);
    assert(dbm_constant_in_range(c));
    cindex_t n = getDimension();
    if (isShared()) {
        const raw_t* d = getMatrix();
        int64_t delta = 2 * static_cast<int64_t>(c);
        bool same = true;
        for (cindex_t i = 0; i < n && same; ++i) {
            if (i == a) continue;
            same = d[a * n + i] == dbm_raw_shift(d[b * n + i], delta) &&
                   d[i * n + a] == dbm_raw_shift(d[i * n + b], -delta);
        }
        if (same) return;
    }
    dbm_update_clock(makePrivate(), n, a, b, c);
}

void dbm_t::updateClock(cindex_t i, cindex_t j, int32_t c)
{
    if (isEmpty()) return;
    if (i != j) {
        if (c != 0) updateClockOffset(i, j, c);
        else copyClock(i, j);
        return;
    }
    if (c == 0) return;
    dbm_shift_clock(makePrivate(), getDimension(), i, c);
}

void dbm_t::assignClockValue(cindex_t k, int32_t v)
{
    assert(!isEmpty());
    assert(dbm_constant_in_range(v));
    cindex_t n = getDimension();
    if (isShared()) {
        const raw_t* d = getMatrix();
        int64_t delta = 2 * static_cast<int64_t>(v);
        bool same = true;
        for (cindex_t i = 0; i < n && same; ++i) {
            same = d[k * n + i] == dbm_raw_shift(d[i], delta) && d[i * n + k] == dbm_raw_shift(d[i * n], -delta);
        }
        if (same) return;
    }
    dbm_assign_clock_value(makePrivate(), n, k, v);
}

void dbm_t::relaxAll()
{
    assert(!isEmpty());
    cindex_t n = getDimension();
    if (isShared()) {
        const raw_t* d = getMatrix();
        size_t end = cells(n) - 1;
        size_t k = 1;
        while (k < end && !(dbm_raw_is_strict(d[k]) && dbm_raw_is_finite(d[k]))) ++k;
        if (k >= end) return;
    }
    dbm_relax_all(makePrivate(), n);
}

void dbm_t::relaxDownClock(cindex_t k)
{
    assert(!isEmpty());
    cindex_t n = getDimension();
    if (isShared()) {
        ScratchArray<raw_t, 1024> scratch(cells(n));
        dbm_copy_matrix(scratch.get(), getMatrix(), cells(n));
        dbm_relax_column(scratch.get(), n, k);
        if (base_equal_words(words(scratch.get()), words(getMatrix()), cells(n))) return;
        dbm_copy_matrix(makePrivateUninitialised(), scratch.get(), cells(n));
        return;
    }
    dbm_relax_column(makePrivate(), n, k);
}

void dbm_t::relaxUpClock(cindex_t k)
{
    assert(!isEmpty());
    cindex_t n = getDimension();
    if (isShared()) {
        ScratchArray<raw_t, 1024> scratch(cells(n));
        dbm_copy_matrix(scratch.get(), getMatrix(), cells(n));
        dbm_relax_row(scratch.get(), n, k);
        if (base_equal_words(words(scratch.get()), words(getMatrix()), cells(n))) return;
        dbm_copy_matrix(makePrivateUninitialised(), scratch.get(), cells(n));
        return;
    }
    dbm_relax_row(makePrivate(), n, k);
}

void dbm_t::hullWithMatrixOfDim(const raw_t* m, cindex_t n)
{
    assert(!isEmpty() && n == getDimension());
    if (n < 2) return;
    size_t end = cells(n) - 1;
    const raw_t* d = getMatrix();
    size_t k = 1;
    while (k < end && m[k] <= d[k]) ++k;
    if (k >= end) return;
    raw_t* w = makePrivate();
    for (; k < end; ++k) {
        if (m[k] > w[k]) w[k] = m[k];
    }
}

// Opening moves every point a little forward in time, so the opened zone is
// never empty; it is closed again because tightened lower bounds and loosened
// differences need not be canonical together.
void dbm_t::widen()
{
    assert(!isEmpty());
    cindex_t n = getDimension();
    raw_t* d = makePrivate();
    for (cindex_t i = 1; i < n; ++i) d[i] &= ~1;
    for (cindex_t i = 0; i < n; ++i) {
        for (cindex_t j = 0; j < n; ++j) {
            raw_t& entry = d[i * n + j];
            if (i != j && dbm_raw_is_finite(entry) && !dbm_raw_is_strict(entry)) entry += 1;
        }
    }
    [[maybe_unused]] bool nonEmpty = dbm_close_all(d, n);
    assert(nonEmpty);
}

// ---- Changes that can empty the zone ----

bool dbm_t::constrainOne(cindex_t i, cindex_t j, raw_t raw)
{
    assert(!isEmpty());
    assert(dbm_raw_in_range(raw));
    cindex_t n = getDimension();
    assert(i < n && j < n);
    const raw_t* d = getMatrix();
    if (raw >= d[i * n + j]) return true;
    if (dbm_raw_contradicts(raw, d[j * n + i])) {
        becomeEmpty(n);
        return false;
    }
    raw_t* w = makePrivate();
    w[i * n + j] = raw;
    dbm_close_after_constraint(w, n, i, j);
    return true;
}

bool dbm_t::constrainWith(const cindex_t* table, const constraint_t* constraints, size_t count)
{
    assert(!isEmpty());
    cindex_t n = getDimension();
    if (!isShared()) {
        raw_t* d = makePrivate();
        bool nonEmpty = table ? dbm_constrain_indexed(d, n, table, constraints, count)
                              : dbm_constrain_many(d, n, constraints, count);
        if (!nonEmpty) discardPrivate();
        return nonEmpty;
    }

    if (count == 0) return true;
    auto index = [table](cindex_t c) { return table ? table[c] : c; };
    // Shared: decide against the unchanged record first.
    const raw_t* d = getMatrix();
    size_t tightening = 0;
    size_t first = 0;
    for (size_t c = 0; c < count; ++c) {
        cindex_t i = index(constraints[c].i);
        cindex_t j = index(constraints[c].j);
        raw_t raw = constraints[c].value;
        assert(dbm_raw_in_range(raw));
        if (raw >= d[i * n + j]) continue;
        if (dbm_raw_contradicts(raw, d[j * n + i])) {
            becomeEmpty(n);
            return false;
        }
        if (tightening++ == 0) first = c;
    }
    if (tightening == 0) return true;
    raw_t* w = makePrivate();
    if (tightening == 1) {
        cindex_t i = index(constraints[first].i);
        cindex_t j = index(constraints[first].j);
        w[i * n + j] = constraints[first].value;
        dbm_close_after_constraint(w, n, i, j);
        return true;
    }
    ScratchArray<uint32_t, 32> bits(dbm_bit_words(n));
    uint32_t* touched = bits.cleared();
    for (size_t c = 0; c < count; ++c) {
        cindex_t i = index(constraints[c].i);
        cindex_t j = index(constraints[c].j);
        if (constraints[c].value < w[i * n + j]) {
            w[i * n + j] = constraints[c].value;
            dbm_set_bit(touched, i);
            dbm_set_bit(touched, j);
        }
    }
    if (dbm_close_touched(w, n, touched)) return true;
    discardPrivate();
    return false;
}

bool dbm_t::constrainMany(const constraint_t* constraints, size_t count)
{
    return constrainWith(nullptr, constraints, count);
}

bool dbm_t::constrainIndexed(const cindex_t* table, const constraint_t* constraints, size_t count)
{
    return constrainWith(table, constraints, count);
}

bool dbm_t::pinClock(cindex_t k, int32_t v)
{
    assert(!isEmpty());
    assert(dbm_constant_in_range(v));
    cindex_t n = getDimension();
    const raw_t* d = getMatrix();
    raw_t up = dbm_raw_le(v);
    raw_t low = dbm_raw_le(-static_cast<int64_t>(v));
    raw_t e = d[k * n];
    raw_t f = d[k];
    if (up < e) {
        e = up;
        if (low < f) f = low;
    } else if (low >= f) {
        return true;
    } else {
        f = low;
    }
    if (dbm_raw_contradicts(e, f)) {
        becomeEmpty(n);
        return false;
    }
    raw_t* w = makePrivate();
    w[k * n] = e;
    w[k] = f;
    if (dbm_close_through_clock(w, n, 0) && dbm_close_through_clock(w, n, k)) return true;
    discardPrivate();
    return false;
}

bool dbm_t::strictUpperBounds()
{
    assert(!isEmpty());
    if (dbm_strict_upper(makePrivate(), getDimension())) return true;
    discardPrivate();
    return false;
}

bool dbm_t::strictLowerBounds()
{
    assert(!isEmpty());
    if (dbm_strict_lower(makePrivate(), getDimension())) return true;
    discardPrivate();
    return false;
}

// An emptied zone becomes the empty tag like after every other operation,
// rather than keeping its marked record.
bool dbm_t::zeroOthers(cindex_t k)
{
    if (isEmpty()) return false;
    cindex_t n = getDimension();
    raw_t* d = makePrivate();
    ScratchArray<uint32_t, 32> bits(dbm_bit_words(n));
    uint32_t* touched = bits.cleared();
    size_t changes = 0;
    cindex_t lastI = 0;
    cindex_t lastJ = 0;
    for (cindex_t i = 0; i < n; ++i) {
        if (i == k) continue;
        for (cindex_t j = 0; j < n; ++j) {
            if (j == k || j == i || d[i * n + j] <= DBM_LE_ZERO) continue;
            d[i * n + j] = DBM_LE_ZERO;
            if (d[j * n + i] <= DBM_LT_ZERO) {
                discardPrivate();
                return false;
            }
            dbm_set_bit(touched, i);
            dbm_set_bit(touched, j);
            ++changes;
            lastI = i;
            lastJ = j;
        }
    }
    if (changes == 1) {
        dbm_close_after_constraint(d, n, lastI, lastJ);
        return true;
    }
    if (changes == 0 || dbm_close_touched(d, n, touched)) return true;
    discardPrivate();
    return false;
}

bool dbm_t::intersectMatrixCore(const raw_t* m, cindex_t n)
{
    assert(!isEmpty() && n == getDimension());
    if (!isShared()) {
        if (!dbm_intersect(makePrivate(), m, n)) discardPrivate();
        return false;
    }
    const raw_t* d = getMatrix();
    relation_t relation = dbm_compare(d, m, n);
    if (relation == DBM_SUPERSET) return true;
    if (relation != DBM_DIFFERENT) return false;
    if (!dbm_may_intersect(d, m, n)) {
        becomeEmpty(n);
        return false;
    }
    if (!dbm_intersect(makePrivate(), m, n)) discardPrivate();
    return false;
}

bool dbm_t::intersectMatrix(const raw_t* m)
{
    if (isEmpty()) return false;
    cindex_t n = getDimension();
    if (intersectMatrixCore(m, n)) {
        matrix_t* r = newRecord(n);
        dbm_copy_matrix(r->getMatrix(), m, cells(n));
        release();
        setRecord(r);
    }
    return !isEmpty();
}

bool dbm_t::intersectZone(const dbm_t& z)
{
    if (isEmpty()) return false;
    assert(getDimension() == z.getDimension());
    if (z.isEmpty()) {
        becomeEmpty(getDimension());
        return false;
    }
    if (word == z.word) return true;
    if (intersectMatrixCore(z.getMatrix(), getDimension())) share(z.record());
    return !isEmpty();
}

void dbm_t::hullWithMatrix(const raw_t* m)
{
    cindex_t n = getDimension();
    if (isEmpty()) assignMatrix(m, n);
    else hullWithMatrixOfDim(m, n);
}

void dbm_t::hullWithZone(const dbm_t& z)
{
    if (z.isEmpty() || word == z.word) return;
    assert(getDimension() == z.getDimension());
    if (isEmpty()) share(z.record());
    else hullWithMatrixOfDim(z.getMatrix(), getDimension());
}

} // namespace dbm
