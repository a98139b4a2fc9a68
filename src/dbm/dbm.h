// dbm::dbm_t, the zone value of the engine: a one-word copy-on-write handle on
// a shared matrix record holding a closed, non-empty zone, or the empty zone of
// a dimension; changes that leave a shared zone as it is make no copy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbm/bound.h"
#include "dbm/matrix.h"

namespace dbm {

class fed_t;

/// The names of clocks 1..n-1, for the constraint text of a zone.
class ClockNames {
public:
    virtual ~ClockNames() = default;
    /// The name of clock i (i >= 1; clock 0 is never asked for).
    virtual std::string getName(cindex_t i) const = 0;
};

/// A zone over a fixed number of clocks (the dimension, clock 0 included): a
/// pointer to a record, or (n << 1) | 1 for the empty zone of dimension n.
/// Operations marked (any) accept an empty zone; the others require a
/// non-empty one. Clock indices, bit sets and dimensions are trusted.
/// Equality of handles (==) is identity of the record or of the empty tag.
class dbm_t {
public:
    /// The empty zone of dimension dim.
    explicit dbm_t(cindex_t dim = 1) : word(emptyTag(dim)) {}
    dbm_t(const dbm_t& other) : word(other.word) { other.take(); }
    /// Leaves other the empty zone of its dimension.
    dbm_t(dbm_t&& other) noexcept : word(other.word) { other.word = emptyTag(getDimension()); }
    ~dbm_t() { release(); }
    /// Takes the new reference before releasing the old one.
    dbm_t& operator=(const dbm_t& other)
    {
        other.take();
        release();
        word = other.word;
        return *this;
    }
    dbm_t& operator=(dbm_t&& other) noexcept
    {
        if (this != &other) {
            release();
            word = other.word;
            other.word = emptyTag(getDimension());
        }
        return *this;
    }

    friend bool operator==(const dbm_t& a, const dbm_t& b) { return a.word == b.word; }
    friend bool operator!=(const dbm_t& a, const dbm_t& b) { return a.word != b.word; }

    /// A zone with only the lower bounds x_i > lower[i], i = 1..n-1 (a negative
    /// bound or DBM_BOUND_MINUS_INFINITY: only x_i >= 0).
    static dbm_t fromLowerBounds(const int32_t* lower, cindex_t n);

    // ---- Access (any unless noted) ----
    cindex_t getDimension() const
    {
        return isEmpty() ? static_cast<cindex_t>(word >> 1) : record()->getDimension();
    }
    bool isEmpty() const { return (word & 1) != 0; }
    /// Entry (i, j) of a non-empty zone.
    raw_t operator()(cindex_t i, cindex_t j) const
    {
        assert(!isEmpty() && i < getDimension() && j < getDimension());
        return record()->getMatrix()[i * getDimension() + j];
    }
    /// The bounds of a non-empty zone (borrowed; valid until the zone changes).
    const raw_t* getMatrix() const
    {
        assert(!isEmpty());
        return record()->getMatrix();
    }
    /// The record, or null for an empty zone (borrowed).
    const matrix_t* getRecord() const { return isEmpty() ? nullptr : record(); }
    /// Makes the record of a non-empty zone private and returns its bounds for
    /// writing. The caller must leave them closed and non-empty.
    raw_t* getCopy();
    /// Hash-conses the record of a non-empty zone (no change of value); no-op when empty.
    void intern();

    // ---- Construction and assignment (any) ----
    /// Becomes the zone where clocks are only non-negative.
    void makeUnconstrained();
    /// Becomes the zone where every clock is 0.
    void makeOrigin();
    /// Becomes a copy of the closed, non-empty matrix m of dimension n.
    void assignMatrix(const raw_t* m, cindex_t n);
    /// Writes the n x n bounds into out; an empty zone writes out[0] = -1 only.
    void copyTo(raw_t* out, cindex_t n) const;
    /// Moves the zone from the clocks of oldSet to those of newSet (bit sets
    /// of words words, bit 0 set) and writes table[c] = new index of each
    /// clock c of newSet. Equal sets change nothing (the table is not written).
    void changeClocks(const uint32_t* oldSet, const uint32_t* newSet, cindex_t words, cindex_t* table);
    /// Becomes the zone of dimension m whose clock i is old clock map[i], or a
    /// new unconstrained clock when map[i] = -1.
    void mapClocks(const int32_t* map, cindex_t m);

    // ---- Queries (any) ----
    /// Relation of this zone to z (both of one dimension, else Different).
    relation_t compareZone(const dbm_t& z) const;
    /// Relation of this zone to the matrix m of dimension k.
    relation_t compareMatrix(const raw_t* m, cindex_t k) const;
    bool includedIn(const dbm_t& z) const;
    bool strictlyIncludesMatrix(const raw_t* m) const;
    bool strictlyInsideMatrix(const raw_t* m) const;
    bool equalsMatrix(const raw_t* m) const;
    bool equalsZone(const dbm_t& z) const;
    /// True when the zone meets the closed matrix m of dimension n.
    bool intersectsMatrix(const raw_t* m, cindex_t n) const;
    bool intersectsZone(const dbm_t& z) const;
    bool containsOrigin() const;
    /// True when the real point (n doubles, point[0] the reference value)
    /// lies in the zone, with tolerance 1e-14; false when n is not the dimension.
    bool holdsRealPoint(const double* point, cindex_t n) const;
    bool holdsRealValuation(const std::vector<double>& point) const;
    /// As holdsRealPoint for an integer point, exactly.
    bool holdsIntPoint(const int32_t* point, cindex_t n) const;
    bool holdsIntValuation(const std::vector<int32_t>& point) const;
    /// The largest (d[i][0] >> 1) - (d[i][k] >> 1) over the clocks i >= 1 with
    /// a finite upper bound; DBM_BOUND_INFINITY when none or n <= 1,
    /// DBM_BOUND_MINUS_INFINITY when empty.
    int32_t boundOf(cindex_t k) const;

    // ---- Changes of a non-empty zone ----
    /// Delay: every upper bound removed.
    void future();
    /// Delay with the clocks of stopped (a bit set; null: none) kept still.
    void futureWithStopped(const uint32_t* stopped);
    /// Past: lower bounds relaxed as far as the differences allow.
    void past();
    /// Past with the clocks of stopped (null: none) kept still.
    void pastWithStopped(const uint32_t* stopped);
    /// Removes every constraint on clock k but x_k >= 0.
    void unconstrainClock(cindex_t k);
    void freeUp(cindex_t k);
    void freeDown(cindex_t k);
    void freeAllDown();
    void freeAllUp();
    /// Exchanges clocks a and b.
    void swapClockPair(cindex_t a, cindex_t b);
    /// x_a := x_b.
    void copyClock(cindex_t a, cindex_t b);
    /// x_a := x_b + c, for a != b and c != 0.
    void updateClockOffset(cindex_t a, cindex_t b, int32_t c);
    /// x_i := x_j + c (any; nothing for an empty zone).
    void updateClock(cindex_t i, cindex_t j, int32_t c);
    /// x_k := v.
    void assignClockValue(cindex_t k, int32_t v);
    void relaxAll();
    /// Relaxes the strict lower bounds of clock k (column k).
    void relaxDownClock(cindex_t k);
    /// Relaxes the strict upper bounds of clock k (row k).
    void relaxUpClock(cindex_t k);
    /// Becomes the convex hull of itself and the closed matrix m of dimension n.
    void hullWithMatrixOfDim(const raw_t* m, cindex_t n);
    /// Opens the zone: non-strict lower bounds of clocks become strict and
    /// every non-strict bound (<= c) becomes (< c + 1); the result is closed.
    void widen();

    // ---- Changes that can empty the zone: false when it became empty, the
    // handle then holding the empty zone of its dimension ----
    bool constrainOne(cindex_t i, cindex_t j, raw_t raw);
    bool constrainMany(const constraint_t* constraints, size_t count);
    /// As constrainMany, each constraint's i and j looked up in table.
    bool constrainIndexed(const cindex_t* table, const constraint_t* constraints, size_t count);
    /// Adds x_k = v.
    bool pinClock(cindex_t k, int32_t v);
    bool strictUpperBounds();
    bool strictLowerBounds();
    /// Makes every clock other than k equal to 0 (any; false when empty).
    bool zeroOthers(cindex_t k);
    /// Intersects with m (dimension n). True only in the case where the zone
    /// is shared and strictly includes m: the zone is then left unchanged and
    /// the caller takes m instead. Otherwise false, with the zone intersected
    /// (possibly empty).
    bool intersectMatrixCore(const raw_t* m, cindex_t n);
    /// Becomes the intersection with the closed matrix m (any); true when non-empty.
    bool intersectMatrix(const raw_t* m);
    /// Becomes the intersection with z (any); true when non-empty.
    bool intersectZone(const dbm_t& z);
    /// Becomes the convex hull with the closed matrix m (any).
    void hullWithMatrix(const raw_t* m);
    /// Becomes the convex hull with z (any).
    void hullWithZone(const dbm_t& z);

    // ---- Valuations, delays and text ----
    /// Gives the clocks i >= 1 with freeFlags[i] set values in the zone
    /// (integers where the bounds allow), clearing their flags; the other
    /// clocks keep theirs and point[0] becomes 0. True when the point lies in the zone.
    bool chooseValuation(double* point, bool* freeFlags) const;
    /// chooseValuation with every clock free when freeFlags is null (any).
    /// Throws std::out_of_range "No clock valuation for empty DBMs" for an
    /// empty zone and "Clock valuation" when no point fits (or n is not the dimension).
    void pickValuation(double* point, cindex_t n, bool* freeFlags = nullptr) const;
    std::vector<double>& pickValuation(std::vector<double>& point, bool* freeFlags = nullptr) const;
    /// The least delay after which the point lies in the zone, with the bound
    /// and strictness it comes from (when both are given). False when none (any).
    bool entryDelay(double* point, cindex_t n, double* delay, double* bound = nullptr,
                    bool* strict = nullptr) const;
    /// The largest delay, at most limit, by which the point can move back in
    /// time and stay in the zone. True when positive (any).
    bool pastDelay(double* point, cindex_t n, double* delay, double limit) const;
    /// The delay left before the point leaves the zone through an upper bound (any).
    bool exitDelay(double* point, cindex_t n, double* delay, double* bound = nullptr,
                   bool* strict = nullptr) const;
    /// The zone's minimal constraints as text, e.g. "(3<=x && x-y<2)"; "true"
    /// for the unconstrained zone, "false" for an empty one (any).
    std::string describe(const ClockNames& names) const;

    // ---- With federations (defined beside fed_t, dbm/fed.h) ----
    /// True when the zone meets some zone of f (any).
    bool intersectsFed(const fed_t& f) const;
    /// True when the zone lies in the union of f's zones, decided exactly (any).
    bool includedInFed(const fed_t& f) const;
    /// Becomes the convex hull of itself (possibly empty) and f's zones.
    void hullWithFed(const fed_t& f);
    /// The zone minus the closed matrix m of its dimension, as a new federation (any).
    fed_t minusMatrix(const raw_t* m) const;
    /// The zone minus z (any).
    fed_t minusZone(const dbm_t& z) const;

private:
    static uintptr_t emptyTag(cindex_t n) { return (static_cast<uintptr_t>(n) << 1) | 1; }
    matrix_t* record() const { return reinterpret_cast<matrix_t*>(word); }
    void setRecord(matrix_t* r) { word = reinterpret_cast<uintptr_t>(r); }
    bool isShared() const { return record()->refcount > 1; }
    void take() const
    {
        if (!isEmpty()) ++record()->refcount;
    }
    void release()
    {
        if (isEmpty()) return;
        matrix_t* r = record();
        if (--r->refcount == 0) dbm_matrix_drop(r);
    }
    /// Releases the record and becomes the empty zone of dimension n.
    void becomeEmpty(cindex_t n)
    {
        release();
        word = emptyTag(n);
    }
    /// Shares the record r (adds a reference) after releasing the own one.
    void share(matrix_t* r)
    {
        ++r->refcount;
        release();
        setRecord(r);
    }
    raw_t* makePrivate();
    raw_t* makePrivateUninitialised();
    void discardPrivate();
    static matrix_t* newRecord(cindex_t n);
    /// constrainMany (table null) or constrainIndexed.
    bool constrainWith(const cindex_t* table, const constraint_t* constraints, size_t count);

    uintptr_t word;
};

} // namespace dbm
