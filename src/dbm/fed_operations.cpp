// Federation set algebra: relations, inclusion and intersection tests, union
// with inclusion reduction, intersection, subtraction split along the minimal
// graph of the subtracted zone, and the pairwise merge reduction.
#include <algorithm>
#include <climits>

#include "dbm/closure.h"
#include "dbm/fed.h"
#include "dbm/fed_list.h"
#include "dbm/graph.h"
#include "dbm/relations.h"
#include "dbm/scratch.h"

namespace dbm {

using fedlist::drop;
using fedlist::push;

namespace {

// The cast comes before the multiplication, so the product is formed in size_t and not in the
// narrower index type.
inline size_t cells(cindex_t n) { return static_cast<size_t>(n) * n; }

// The sum used by the gap test of mergeReduce: the constants add and the
// result is non-strict when either bound is.
inline int64_t mergeSum(raw_t a, raw_t b) { return static_cast<int64_t>(a) + b - (a & b & 1); }

// Entry-by-entry facts about two zones A and B of one dimension, over the pairs i > j.
struct PairFacts {
    bool gap;         // separated along some x_i - x_j, so no merge can help
    bool aInB;
    bool bInA;
    uint32_t e;       // (1 when dim <= 2) + rows with a pair equal in both directions
    bool pairEqual;   // some pair equal in both directions (true when dim <= 2)
    bool entryEqual;  // some entry equal (true when dim <= 2)
};

// Visits i > j and reads both directions of the pair, which covers all entries off the diagonal.
// The inclusion flags start true and are cleared by the first entry that contradicts them.
PairFacts comparePair(const raw_t* a, const raw_t* b, cindex_t dim)
{
    PairFacts f{false, true, true, 0, dim <= 2, dim <= 2};
    uint32_t rows = 0;
    for (cindex_t i = 1; i < dim; ++i) {
        bool rowEqual = false;
        for (cindex_t j = 0; j < i; ++j) {
            raw_t aij = a[i * dim + j], aji = a[j * dim + i];
            raw_t bij = b[i * dim + j], bji = b[j * dim + i];
            // Raw bounds hold twice the constant, plus 1 when non-strict. With x <= 3 in A and x
            // >= 4 in B the sum is 7 + (-7) - 1 = -1, a gap. With x <= 3 and x > 3 it is 7 + (-6)
            // = 1, so the zones touch and may still merge. Infinite bounds are skipped because no
            // sum with them can separate anything.
            if ((dbm_raw_is_finite(aij) && dbm_raw_is_finite(bji) && mergeSum(aij, bji) <= 0) ||
                (dbm_raw_is_finite(bij) && dbm_raw_is_finite(aji) && mergeSum(bij, aji) <= 0)) {
                f.gap = true;
                // The other fields are not settled at this point, so a caller has to test gap
                // before reading them.
                return f;
            }
            // A larger raw value is a looser bound, so one looser entry of A is enough to refute
            // that A lies in B.
            if (aij > bij || aji > bji) f.aInB = false;
            if (bij > aij || bji > aji) f.bInA = false;
            bool first = aij == bij;
            bool second = aji == bji;
            if (first && second) rowEqual = true;
            if (first || second) f.entryEqual = true;
        }
        if (rowEqual) {
            ++rows;
            f.pairEqual = true;
        }
    }
    // For dim 3 the count is the number of rows 1 and 2 holding an equal pair; for dim 2 the extra
    // 1 makes the result at least 1.
    f.e = (dim <= 2 ? 1 : 0) + rows;
    return f;
}

// Whether the zones q and r of the list may be replaced by their hull h:
// the hull minus q must be covered by r (mode 0), or by r and the other
// zones of the list (mode 1: zone by zone, mode >= 2: exactly).
bool mergeable(const fdbm_t* list, const fdbm_t* q, const fdbm_t* r, const dbm_t& h, int mode)
{
    // The hull contains both q and r, so the replacement adds no points exactly when everything in
    // it outside q is already covered.
    fed_t rest = h.minusMatrix(q->zone.getMatrix());
    if (rest.liesWithinMatrix(r->zone.getMatrix())) return true;
    if (mode == 0) return false;
    // From here rest holds the points the hull would add beyond q and r; the zones that stay in
    // the list have to account for them.
    rest.subtractMatrix(r->zone.getMatrix());
    if (rest.isEmpty()) return true;
    for (const fdbm_t* z = list; z != nullptr; z = z->next) {
        // q and r are already taken out of rest, and they are the two zones about to be replaced.
        if (z == q || z == r) continue;
        // Mode 1 discards a piece when a single zone contains it whole, so a piece covered jointly
        // by two zones blocks the merge. Higher modes split the pieces and accept that case too.
        if (mode == 1) rest.dropIncludedZones(z->zone.getMatrix());
        else rest.subtractZone(z->zone);
        if (rest.isEmpty()) return true;
    }
    return false;
}

// The candidate (i, j) is implied, within z, by another constraint of m through a third clock.
bool impliedThroughThird(const raw_t* m, const raw_t* z, cindex_t n, cindex_t i, cindex_t j)
{
    // Setting the low bit on all three bounds leaves strictness out of the comparison, so the test
    // is about constants alone.
    int64_t d = m[i * n + j] | 1;
    for (cindex_t k = 0; k < n; ++k) {
        if (k == i || k == j) continue;
        raw_t mkj = m[k * n + j], zik = z[i * n + k];
        // The path i, k, j bounds the same difference as the candidate, and the candidate counts
        // as implied when its constant exceeds the sum along the path. With constants 5 against 2
        // + 2 the result is 11 - 5 - 5 = 1, implied; with 4 it is 9 - 5 - 5 = -1, not implied.
        if (dbm_raw_is_finite(mkj) && dbm_raw_is_finite(zik) && d - (mkj | 1) - (zik | 1) >= 0) return true;
        raw_t zkj = z[k * n + j], mik = m[i * n + k];
        if (dbm_raw_is_finite(zkj) && dbm_raw_is_finite(mik) && d - (zkj | 1) - (mik | 1) >= 0) return true;
    }
    return false;
}

// Intersects every zone of the list with m (z: the same as a zone, to share),
// keeping the order; the zones that are shared and strictly include m give
// way to m once, and are dropped after that.
void intersectList(fdbm_t*& first, uint32_t& size, cindex_t dim, const raw_t* m, const dbm_t* z)
{
    // A zone that includes m becomes m itself, so a second such node would only repeat the first.
    bool replaced = false;
    for (fdbm_t** link = &first; *link != nullptr;) {
        fdbm_t* p = *link;
        if (p->zone.intersectMatrixCore(m, dim)) {
            if (replaced) {
                drop(link, size);
                continue;
            }
            replaced = true;
            if (z != nullptr) {
                p->zone = *z;
            } else {
                // Without a ready zone to share, one is built from m, and this happens at most
                // once per call because of the flag above.
                dbm_t fresh(dim);
                fresh.assignMatrix(m, dim);
                p->zone = fresh;
            }
        } else if (p->zone.isEmpty()) {
            drop(link, size);
            continue;
        }
        // The link advances past kept nodes only; after a drop the same slot already holds the
        // following node.
        link = &p->next;
    }
}

// The minimal graph of m without the lower bounds implied by non-negative clocks.
size_t subtractionGraph(const raw_t* m, cindex_t n, uint32_t* bits)
{
    // The analysis fills bits and the second call trims it, returning the number of constraints
    // left. Zero means that m excludes no point of the non-negative space.
    return dbm_graph_drop_trivial_lower(m, n, bits, dbm_analyse_graph(m, n, bits));
}

// One bit per matrix entry, rounded up to whole words: 6 clocks give 36 entries and (36 + 31) / 32
// = 2 words.
inline size_t graphWords(cindex_t n) { return (cells(n) + 31) / 32; }

} // namespace

// ---- Relations ----

relation_t fed_t::compareMatrix(const raw_t* m) const
{
    // One zone containing m is enough for superset, while subset needs all zones to lie in m. The
    // superset half is therefore cautious: an m covered only by several zones together is not
    // reported as included.
    cindex_t n = ifed->dim;
    if (ifed->size == 1) return dbm_compare(front().getMatrix(), m, n);
    uint32_t superset = 0;
    uint32_t subset = DBM_SUBSET;
    for (const fdbm_t* p = ifed->first; p != nullptr; p = p->next) {
        relation_t r = dbm_compare(p->zone.getMatrix(), m, n);
        superset |= r & DBM_SUPERSET;
        subset &= r;
        // Superset can no longer be lost and subset can no longer be regained, so later zones
        // cannot change the answer.
        if (superset != 0 && subset == 0) break;
    }
    return static_cast<relation_t>(superset | subset);
}

// A raw matrix is taken as a non-empty zone, so an empty federation is a plain subset here and not
// equal.
relation_t fed_t::compareMatrixOfDim(const raw_t* m, cindex_t d) const
{
    if (d != ifed->dim) return DBM_DIFFERENT;
    if (isEmpty()) return DBM_SUBSET;
    return compareMatrix(m);
}

// A dbm_t can itself be empty, unlike a raw matrix, so the empty cases are settled before its
// matrix is read.
relation_t fed_t::compareZone(const dbm_t& z) const
{
    if (z.getDimension() != ifed->dim) return DBM_DIFFERENT;
    if (isEmpty()) return z.isEmpty() ? DBM_EQUAL : DBM_SUBSET;
    if (z.isEmpty()) return DBM_SUPERSET;
    return compareMatrix(z.getMatrix());
}

// Compares zone by zone: subset is reported when each zone of this lies inside a single zone of g,
// and superset the other way round. Inclusion that needs several zones together is left to
// compareFedExact.
relation_t fed_t::compareFed(const fed_t& g) const
{
    if (ifed == g.ifed) return DBM_EQUAL;
    if (ifed->dim != g.ifed->dim) return DBM_DIFFERENT;
    if (isEmpty()) return g.isEmpty() ? DBM_EQUAL : DBM_SUBSET;
    if (g.ifed->size == 1) return compareMatrix(g.front().getMatrix());
    if (g.isEmpty()) return DBM_SUPERSET;

    // Word k: bit 2 when zone k of this lies in a zone of g, bit 1 when zone k
    // of g lies in a zone of this.
    cindex_t n = ifed->dim;
    // Both lists index the same words, one bit per side, so the array is sized for the longer
    // list.
    uint32_t count = std::max(ifed->size, g.ifed->size);
    ScratchArray<uint32_t, 64> scratch(count);
    uint32_t* flags = scratch.cleared();
    uint32_t i = 0;
    for (const fdbm_t* a = ifed->first; a != nullptr; a = a->next, ++i) {
        uint32_t j = 0;
        for (const fdbm_t* b = g.ifed->first; b != nullptr; b = b->next, ++j) {
            // Both facts this pair could establish are known already, so the matrix comparison is
            // saved.
            if ((flags[j] & DBM_SUPERSET) && (flags[i] & DBM_SUBSET)) continue;
            relation_t r = dbm_compare(a->zone.getMatrix(), b->zone.getMatrix(), n);
            flags[i] |= r & DBM_SUBSET;
            flags[j] |= r & DBM_SUPERSET;
        }
    }
    uint32_t result = 0;
    uint32_t k = 0;
    while (k < ifed->size && (flags[k] & DBM_SUBSET)) ++k;
    // The scan stopped at the first zone without its bit, so reaching the size means that all
    // zones had it.
    if (k == ifed->size) result |= DBM_SUBSET;
    k = 0;
    while (k < g.ifed->size && (flags[k] & DBM_SUPERSET)) ++k;
    if (k == g.ifed->size) result |= DBM_SUPERSET;
    return static_cast<relation_t>(result);
}

// Tests inclusion in both directions with includedIn, which splits zones where needed. It costs
// more than compareFed but also finds coverage by several zones together.
relation_t fed_t::compareFedExact(const fed_t& g) const
{
    if (ifed == g.ifed) return DBM_EQUAL;
    if (ifed->dim != g.ifed->dim) return DBM_DIFFERENT;
    return static_cast<relation_t>((includedIn(g) ? uint32_t(DBM_SUBSET) : 0u) | (g.includedIn(*this) ? uint32_t(DBM_SUPERSET) : 0u));
}

// The matrix is convex, so checking the zones one at a time already decides the subset half
// exactly; the superset half needs coversMatrix, which may split.
relation_t fed_t::compareMatrixExact(const raw_t* m, cindex_t d) const
{
    if (d != ifed->dim) return DBM_DIFFERENT;
    return static_cast<relation_t>((liesWithinMatrix(m) ? uint32_t(DBM_SUBSET) : 0u) | (coversMatrix(m, d) ? uint32_t(DBM_SUPERSET) : 0u));
}

relation_t fed_t::compareZoneExact(const dbm_t& z) const
{
    if (z.getDimension() != ifed->dim) return DBM_DIFFERENT;
    return static_cast<relation_t>((withinZone(z) ? uint32_t(DBM_SUBSET) : 0u) | (z.includedInFed(*this) ? uint32_t(DBM_SUPERSET) : 0u));
}

// ---- Inclusion and intersection tests ----

bool fed_t::liesWithinMatrix(const raw_t* m) const
{
    // An empty list passes, as the empty set lies within any matrix.
    for (const fdbm_t* p = ifed->first; p != nullptr; p = p->next) {
        if (!dbm_included_in(p->zone.getMatrix(), m, ifed->dim)) return false;
    }
    return true;
}

bool fed_t::withinZone(const dbm_t& z) const
{
    if (isEmpty()) return true;
    if (z.isEmpty()) return false;
    for (const fdbm_t* p = ifed->first; p != nullptr; p = p->next) {
        if (!p->zone.includedIn(z)) return false;
    }
    return true;
}

// Sufficient for coverage but not necessary: x in [0,2] and x in [2,4] together cover [1,3], yet
// neither contains it.
bool fed_t::someZoneContainsMatrix(const raw_t* m) const
{
    for (const fdbm_t* p = ifed->first; p != nullptr; p = p->next) {
        if (dbm_included_in(m, p->zone.getMatrix(), ifed->dim)) return true;
    }
    return false;
}

bool fed_t::coversZone(const dbm_t& z) const
{
    if (z.isEmpty()) return true;
    for (const fdbm_t* p = ifed->first; p != nullptr; p = p->next) {
        if (z.includedIn(p->zone)) return true;
    }
    return false;
}

bool fed_t::equalsMatrixSomewhere(const raw_t* m, cindex_t d) const
{
    if (d != ifed->dim) return false;
    for (const fdbm_t* p = ifed->first; p != nullptr; p = p->next) {
        if (p->zone.equalsMatrix(m)) return true;
    }
    return false;
}

bool fed_t::equalsZoneSomewhere(const dbm_t& z) const
{
    if (z.getDimension() != ifed->dim) return false;
    // The empty set counts as present in any federation of the same dimension, even an empty one.
    if (z.isEmpty()) return true;
    for (const fdbm_t* p = ifed->first; p != nullptr; p = p->next) {
        if (p->zone.equalsZone(z)) return true;
    }
    return false;
}

bool fed_t::intersectsMatrix(const raw_t* m) const
{
    for (const fdbm_t* p = ifed->first; p != nullptr; p = p->next) {
        if (dbm_may_intersect(p->zone.getMatrix(), m, ifed->dim)) return true;
    }
    return false;
}

bool fed_t::intersectsZone(const dbm_t& z) const
{
    if (z.isEmpty()) return false;
    for (const fdbm_t* p = ifed->first; p != nullptr; p = p->next) {
        if (p->zone.intersectsZone(z)) return true;
    }
    return false;
}

bool fed_t::overlaps(const fed_t& g) const
{
    // A shared header means identical sets, which overlap unless they are empty.
    if (ifed == g.ifed) return !isEmpty();
    for (const fdbm_t* b = g.ifed->first; b != nullptr; b = b->next) {
        if (intersectsMatrix(b->zone.getMatrix())) return true;
    }
    return false;
}

bool fed_t::meetsConstraint(cindex_t i, cindex_t j, raw_t b) const
{
    cindex_t n = ifed->dim;
    for (const fdbm_t* p = ifed->first; p != nullptr; p = p->next) {
        const raw_t* z = p->zone.getMatrix();
        // The first test holds when the whole zone satisfies the constraint, the second when the
        // zone does not lie entirely beyond it. For x_i - x_j <= 3, b is 7 and 1 - b is -6: a zone
        // with x_i - x_j >= 3 stores -5 in the opposite entry and meets it, one with x_i - x_j > 3
        // stores -6 and does not. The subtraction is widened to 64 bits.
        if (b >= z[i * n + j] || static_cast<int64_t>(1) - b < z[j * n + i]) return true;
    }
    return false;
}

bool fed_t::coversMatrix(const raw_t* m, cindex_t d) const
{
    if (isEmpty()) return false;
    // Below dimension 2 there is no clock to constrain, so any non-empty federation covers the
    // matrix.
    if (d < 2) return true;
    dbm_t z(d);
    z.assignMatrix(m, d);
    return z.includedInFed(*this);
}

bool fed_t::includedIn(const fed_t& g) const
{
    if (isEmpty() || ifed == g.ifed) return true;
    if (g.isEmpty()) return false;
    if (ifed->size == 1) return front().includedInFed(g);
    // A cheap attempt to place everything in the first zone of g. When g has no other zone, a
    // failure here is already the final answer.
    if (liesWithinMatrix(g.front().getMatrix())) return true;
    if (g.ifed->size == 1) return false;
    // A union is included exactly when each of its zones is, whichever zones of g do the covering.
    for (const fdbm_t* p = ifed->first; p != nullptr; p = p->next) {
        if (!p->zone.includedInFed(g)) return false;
    }
    return true;
}

// ---- Zone against federation ----

namespace {

// Whether the zone z lies in the union of the zones from `from` on: z less
// the first of them it meets, piece by piece, stopping at the first piece
// that the later ones leave uncovered (a full subtraction would build every
// piece). Past a depth of MAX_DEPTH zones the rest is subtracted in place,
// which keeps the recursion off the stack for large federations.
bool coveredFrom(const dbm_t& z, fed_t::const_iterator from, fed_t::const_iterator end, uint32_t depth)
{
    constexpr uint32_t MAX_DEPTH = 64;
    if (depth == MAX_DEPTH) {
        fed_t rest(z);
        for (; from != end && !rest.isEmpty(); ++from) rest.subtractZone(*from);
        return rest.isEmpty();
    }
    const cindex_t n = z.getDimension();
    // Zones that miss z are passed over for good: the pieces of z are parts of it, so they miss
    // those zones as well.
    for (; from != end; ++from) {
        if (z.includedIn(*from)) return true;
        if (dbm_may_intersect(z.getMatrix(), from->getMatrix(), n)) break;
    }
    // No remaining zone meets z, and z is not empty, so it is uncovered.
    if (from == end) return false;
    const fed_t pieces = z.minusMatrix(from->getMatrix());
    // The pieces lie outside the zone just subtracted, so the recursion starts after it. With z =
    // [0,4] against [0,2] and [2,4], the first leaves (2,4], which the second contains, and the
    // answer is true.
    ++from;
    for (const dbm_t& piece : pieces) {
        if (!coveredFrom(piece, from, end, depth + 1)) return false;
    }
    return true;
}

}  // namespace

bool dbm_t::intersectsFed(const fed_t& f) const
{
    return !isEmpty() && f.intersectsMatrix(getMatrix());
}

// Runs the cheap tests first: containment in one zone, then the hull bounds, and the recursive
// splitting only when neither decides.
bool dbm_t::includedInFed(const fed_t& f) const
{
    if (isEmpty()) return true;
    if (f.isEmpty()) return false;
    if (f.coversZone(*this)) return true;
    if (f.size() == 1) return false;
    // Outside the hull of the zones, it is outside their union.
    const cindex_t n = getDimension();
    const raw_t* m = getMatrix();
    // For each entry some zone has to be at least as loose as this one, though different entries
    // may be served by different zones. If x reaches 5 here but the zones stop at 3 and 4, no
    // union of them can cover it.
    for (size_t k = 0; k < cells(n); ++k) {
        bool reached = false;
        for (const dbm_t& z : f) {
            if (z.getMatrix()[k] >= m[k]) {
                reached = true;
                break;
            }
        }
        if (!reached) return false;
    }
    return coveredFrom(*this, f.begin(), f.end(), 0);
}

void dbm_t::hullWithFed(const fed_t& f)
{
    // An empty zone has no bounds to widen, so it first takes over a zone of f and is widened by
    // the following ones.
    for (const dbm_t& z : f) {
        if (isEmpty()) *this = z;
        else hullWithMatrixOfDim(z.getMatrix(), getDimension());
    }
}

fed_t dbm_t::minusMatrix(const raw_t* m) const
{
    cindex_t n = getDimension();
    if (isEmpty() || n <= 1) return fed_t(n);
    // Nothing is removed when the two cannot meet, so the result shares this zone and the graph
    // analysis is avoided.
    if (!dbm_may_intersect(getMatrix(), m, n)) return fed_t(*this);
    ScratchArray<uint32_t, 64> bits(graphWords(n));
    size_t count = subtractionGraph(m, n, bits.get());
    if (count == 0) return fed_t(n);
    uint32_t pieces = 0;
    // subtractCore takes over the node it is given, so it gets a new one that shares this zone.
    fdbm_t* list = fed_t::subtractCore(push(nullptr, *this), m, bits.get(), count, pieces);
    return fed_t::adoptList(n, list, pieces);
}

fed_t dbm_t::minusZone(const dbm_t& z) const
{
    // An empty zone has no matrix to subtract and removes nothing.
    if (z.isEmpty()) return fed_t(*this);
    return minusMatrix(z.getMatrix());
}

// ---- Union ----

bool fed_t::dropIncludedZones(const raw_t* m)
{
    makePrivate();
    cindex_t n = ifed->dim;
    // Tells the caller whether m still has to be added; it turns false when some zone strictly
    // contains m.
    bool keep = true;
    for (fdbm_t** link = &ifed->first; *link != nullptr;) {
        relation_t r = dbm_compare((*link)->zone.getMatrix(), m, n);
        // An equal zone carries the subset bit too, so it is dropped here and keep stays true; the
        // caller then puts m in its place without leaving a duplicate.
        if (r & DBM_SUBSET) {
            drop(link, ifed->size);
            continue;
        }
        if (r == DBM_SUPERSET) keep = false;
        link = &(*link)->next;
    }
    return keep;
}

void fed_t::addZoneReduced(const dbm_t& z)
{
    if (isEmpty()) {
        assignZone(z);
        return;
    }
    if (z.isEmpty()) return;
    dbm_t keep = z;  // z may live in one of the nodes dropped below
    // The size is read after dropIncludedZones has counted off the dropped nodes, so adding 1
    // accounts for the new node alone.
    if (dropIncludedZones(keep.getMatrix())) setList(push(ifed->first, keep), ifed->size + 1);
}

void fed_t::addMatrixReduced(const raw_t* m)
{
    if (isEmpty()) {
        assignMatrix(m);
        return;
    }
    // m is read again below, after nodes have been dropped, so it has to outlive them and must not
    // point into a zone held by this federation alone.
    if (!dropIncludedZones(m)) return;
    dbm_t fresh(ifed->dim);
    fresh.assignMatrix(m, ifed->dim);
    setList(push(ifed->first, fresh), ifed->size + 1);
}

void fed_t::addFedReduced(const fed_t& g)
{
    if (ifed == g.ifed || g.isEmpty()) return;
    if (isEmpty()) {
        *this = g;
        return;
    }
    // Zones of g added earlier in the loop are in the list by now, so the later ones are reduced
    // against them as well.
    for (const fdbm_t* b = g.ifed->first; b != nullptr; b = b->next) {
        if (dropIncludedZones(b->zone.getMatrix())) setList(push(ifed->first, b->zone), ifed->size + 1);
    }
}

fed_t fed_t::unboundedUnion(const fed_t& g)
{
    fed_t result(g.ifed->dim);
    for (const dbm_t& z : g) {
        // Zones with a finite upper bound are left out of the result altogether, not widened.
        if (dbm_all_upper_infinite(z.getMatrix(), g.ifed->dim)) result.addZoneReduced(z);
    }
    return result;
}

void fed_t::stealZonesReduced(fed_t& g)
{
    if (&g == this || g.isEmpty()) return;
    // Both lists are edited in place below, so neither header may still be shared, not even
    // between the two operands.
    makePrivate();
    g.makePrivate();
    reduceMutual(ifed->first, ifed->size, g.ifed->first, g.ifed->size);
    stealZonesShorterFirst(g);
}

// Removes inclusions across the two lists but not within either. Of two equal zones the one in the
// second list survives, so the shared part is not lost from both.
void fed_t::reduceMutual(fdbm_t*& first1, uint32_t& size1, fdbm_t*& first2, uint32_t& size2)
{
    for (fdbm_t** p = &first1; *p != nullptr;) {
        bool dropP = false;
        for (fdbm_t** q = &first2; *q != nullptr;) {
            relation_t r = (*p)->zone.compareZone((*q)->zone);
            if (r == DBM_DIFFERENT) {
                q = &(*q)->next;
            } else if (r == DBM_SUPERSET) {
                drop(q, size2);
            } else {
                // Zones of the second list dropped earlier for lying in p stay covered, because p
                // itself lies in the zone found here.
                dropP = true;
                break;
            }
        }
        if (dropP) drop(p, size1);
        else p = &(*p)->next;
    }
}

// ---- Intersection ----

void fedhead_t::intersectZone(const dbm_t& z)
{
    // The nodes are changed in place, so the caller has to hold the sole reference; fed_t calls
    // makePrivate first.
    assert(refcount == 1 && !z.isEmpty());
    intersectList(first, size, dim, z.getMatrix(), &z);
}

void fedhead_t::intersectMatrix(const raw_t* m)
{
    assert(refcount == 1);
    intersectList(first, size, dim, m, nullptr);
}

void fed_t::intersectZone(const dbm_t& z)
{
    if (z.isEmpty()) {
        makeEmpty();
        return;
    }
    if (isEmpty()) return;
    // z may belong to a zone of this very list, which the loop changes while still reading the
    // bounds.
    dbm_t keep = z;
    makePrivate();
    ifed->intersectZone(keep);
    // Cutting the zones can make one include another or let two join, so the list is reduced from
    // its start.
    mergeReduce(ifed->first, ifed->size, ifed->dim, 0, 0);
}

void fed_t::intersectMatrix(const raw_t* m)
{
    if (isEmpty()) return;
    makePrivate();
    ifed->intersectMatrix(m);
    mergeReduce(ifed->first, ifed->size, ifed->dim, 0, 0);
}

// Each later zone of g meets a shared copy of this list, collected in front;
// the first zone of g meets the list itself.
void fed_t::intersectFed(const fed_t& g)
{
    // Intersecting a set with itself changes nothing.
    if (ifed == g.ifed) return;
    if (g.isEmpty()) {
        makeEmpty();
        return;
    }
    if (isEmpty()) return;
    makePrivate();
    cindex_t n = ifed->dim;
    fdbm_t* acc = nullptr;
    uint32_t accSize = 0;
    const fdbm_t* f = g.ifed->first;
    for (const fdbm_t* b = f->next; b != nullptr; b = b->next) {
        // The zones gathered so far were already reduced against one another, so their number
        // tells mergeReduce where the new ones begin.
        uint32_t before = accSize;
        uint32_t copySize = ifed->size;
        // The copy has its own nodes but shares the zones, and this list stays whole for the
        // remaining zones of g.
        fdbm_t* copy = fdbm_t::shareList(ifed->first);
        intersectList(copy, copySize, n, b->zone.getMatrix(), &b->zone);
        acc = fdbm_t::append(acc, copy);
        accSize += copySize;
        mergeReduce(acc, accSize, n, before, 0);
    }
    uint32_t before = accSize;
    // The original list is used up last, once no further round needs it, which saves one copy.
    intersectList(ifed->first, ifed->size, n, f->zone.getMatrix(), &f->zone);
    setList(fdbm_t::append(acc, ifed->first), accSize + ifed->size);
    mergeReduce(ifed->first, ifed->size, n, before, 0);
}

// ---- Subtraction ----

void fed_t::subtractMatrix(const raw_t* m)
{
    if (isEmpty()) return;
    // Without clocks there is nothing to split: subtracting a non-empty zone leaves nothing.
    if (ifed->dim < 2) {
        makeEmpty();
        return;
    }
    subtractMatrixInPlace(m);
}

// For callers that already hold the graph of m: bits marks the constraints to split along and
// count is how many are marked.
void fed_t::subtractMatrix(const raw_t* m, const uint32_t* bits, size_t count)
{
    if (isEmpty()) return;
    if (ifed->dim < 2) {
        makeEmpty();
        return;
    }
    subtractMatrixInPlace(m, bits, count);
}

void fed_t::subtractZone(const dbm_t& z)
{
    if (isEmpty() || z.isEmpty()) return;
    if (ifed->dim < 2) {
        makeEmpty();
        return;
    }
    dbm_t keep = z;  // z may live in one of the nodes split below
    subtractMatrixInPlace(keep.getMatrix());
}

void fed_t::subtractFed(const fed_t& g)
{
    if (ifed == g.ifed) {
        makeEmpty();
        return;
    }
    if (g.ifed->size == 1) {
        subtractZone(g.front());
        return;
    }
    if (isEmpty() || g.isEmpty()) return;
    // Each round subtracts from what the previous one left, so the loop can stop as soon as
    // nothing remains.
    for (const fdbm_t* b = g.ifed->first; b != nullptr && !isEmpty(); b = b->next) {
        subtractMatrixInPlace(b->zone.getMatrix());
    }
}

void fed_t::subtractMatrixInPlace(const raw_t* m, const uint32_t* givenBits, size_t givenCount)
{
    if (isEmpty()) return;
    cindex_t n = ifed->dim;
    if (n < 2) {
        makeEmpty();
        return;
    }
    makePrivate();
    ScratchArray<uint32_t, 64> room(givenBits != nullptr ? 0 : graphWords(n));
    const uint32_t* bits = givenBits != nullptr ? givenBits : room.get();
    size_t count = givenCount;
    // The graph is computed at the first zone that meets m, so a federation disjoint from m does
    // not pay for it.
    bool analysed = givenBits != nullptr;
    fdbm_t* result = nullptr;
    uint32_t resultSize = 0;
    fdbm_t* p = ifed->first;
    while (p != nullptr) {
        // Saved first, because p is then either relinked into result or consumed by subtractCore.
        fdbm_t* following = p->next;
        if (!dbm_may_intersect(p->zone.getMatrix(), m, n)) {
            p->next = result;
            result = p;
            ++resultSize;
        } else {
            if (!analysed) {
                analysed = true;
                count = subtractionGraph(m, n, room.get());
            }
            if (count == 0) {  // m is the whole non-negative space
                // result holds the nodes already handled and p starts the unvisited rest, so the
                // two calls release the whole list.
                fdbm_t::recycleList(result);
                fdbm_t::recycleList(p);
                setList(nullptr, 0);
                return;
            }
            uint32_t pieceCount = 0;
            fdbm_t* pieces = subtractCore(p, m, bits, count, pieceCount);
            // Zones of a federation may overlap, so a new piece can lie inside an earlier one or
            // the other way round; the counts are updated along with the lists.
            reduceMutual(result, resultSize, pieces, pieceCount);
            result = resultSize > pieceCount ? fdbm_t::append(pieces, result) : fdbm_t::append(result, pieces);
            resultSize += pieceCount;
        }
        p = following;
    }
    setList(result, resultSize);
}

// Takes ownership of node and returns a list of disjoint pieces. Each round cuts along one
// constraint, keeps the part beyond it as a piece and goes on with the part inside. For x in
// [0,10] minus [3,5] the pieces are x < 3 and x > 5, and the middle is discarded.
fdbm_t* fed_t::subtractCore(fdbm_t* node, const raw_t* m, const uint32_t* bits, size_t count, uint32_t& pieces)
{
    cindex_t n = node->zone.getDimension();
    assert(n >= 2 && count >= 1);
    pieces = 0;
    fdbm_t* result = nullptr;

    // Candidates: the graph constraints of m that cut the zone, as (j << 16) | i.
    // The stack holds the largest minimal graph up to 40 clocks (40 x 40
    // entries); nothing called from here subtracts again, so one such array is
    // on the stack at a time.
    ScratchArray<uint32_t, 40 * 40> candidates(count);
    size_t live = 0;
    {
        const raw_t* z = node->zone.getMatrix();
        size_t seen = 0;
        size_t words = graphWords(n);
        for (size_t w = 0; w < words && seen < count; ++w) {
            // Clears the lowest set bit on each pass; seen ends both loops once all count
            // constraints have been read.
            for (uint32_t b = bits[w]; b != 0 && seen < count; b &= b - 1, ++seen) {
                // The flat index gives the row by division and the column by remainder: with n =
                // 4, k = 6 is the entry (1, 2).
                size_t k = 32 * w + static_cast<size_t>(__builtin_ctz(b));
                if (m[k] < z[k]) {
                    candidates[live++] = static_cast<uint32_t>(k / n) | static_cast<uint32_t>((k % n) << 16);
                }
            }
        }
    }
    if (live == 0) {  // the zone lies inside m
        fdbm_t::recycle(node);
        return nullptr;
    }

    for (;;) {
        // Fetched anew each round, since the cut at the end of the previous one changed the matrix
        // of the node.
        const raw_t* z = node->zone.getMatrix();
        size_t best = 0;
        int64_t bestScore = 0;
        bool scored = false;
        bool unboundedChosen = false;
        for (size_t k = 0; k < live;) {
            cindex_t i = candidates[k] & 0xffff;
            cindex_t j = candidates[k] >> 16;
            raw_t d = m[i * n + j];
            if (1 - d >= z[j * n + i]) {  // the zone lies beyond the constraint: disjoint from m
                // All that is left of the zone survives, so the node itself becomes the final
                // piece.
                node->next = result;
                ++pieces;
                return node;
            }
            if (d >= z[i * n + j]) {  // no longer cuts
                // The last candidate moves into this slot, so k stays where it is and the moved
                // one is examined next.
                candidates[k] = candidates[--live];
                if (live == 0) {
                    // With no cutting constraint left, the remainder lies inside m and is thrown
                    // away; the pieces cut so far are the result.
                    fdbm_t::recycle(node);
                    return result;
                }
                continue;
            }
            // Once an unbounded entry is chosen, scoring stops, but the loop still runs on to drop
            // dead candidates and to detect a disjoint zone.
            if (!unboundedChosen) {
                raw_t zij = z[i * n + j];
                int64_t score;
                if (zij == DBM_INFINITY) {
                    score = INT64_MIN;
                    unboundedChosen = true;
                } else if (impliedThroughThird(m, z, n, i, j)) {
                    score = INT64_MAX;
                } else {
                    // The lowest score wins, so the deepest cut goes first: tightening 10 to 3
                    // scores 7 - 21 = -14, tightening 10 to 8 scores 17 - 21 = -4. Unbounded
                    // entries rank before these and implied ones after them, as an implied
                    // constraint may stop cutting once the others are applied.
                    score = static_cast<int64_t>(d | 1) - zij;
                }
                if (!scored || score < bestScore) {
                    best = k;
                    bestScore = score;
                    scored = true;
                }
            }
            ++k;
        }

        cindex_t i = candidates[best] & 0xffff;
        cindex_t j = candidates[best] >> 16;
        raw_t d = m[i * n + j];
        candidates[best] = candidates[--live];
        if (live == 0) {  // what is left of the zone beyond this constraint is the last piece
            raw_t* w = node->zone.getCopy();
            // 1 - d is the exact complement of d: for x <= 5, d is 11 and -10 says x > 5. The part
            // satisfying d lies inside m because no other constraint cuts, so the node can be
            // reused without a copy.
            w[j * n + i] = 1 - d;
            dbm_close_after_constraint(w, n, j, i);
            node->next = result;
            ++pieces;
            return node;
        }
        fdbm_t* piece = fdbm_t::create(result);
        // The zone is copied before the node is narrowed, as both halves start from the same
        // bounds.
        piece->zone.assignMatrix(z, n);
        raw_t* pw = piece->zone.getCopy();
        pw[j * n + i] = 1 - d;
        dbm_close_after_constraint(pw, n, j, i);
        result = piece;
        ++pieces;
        raw_t* w = node->zone.getCopy();
        // Neither half is empty: the checks above kept only constraints that cut the zone and left
        // part of it inside.
        w[i * n + j] = d;
        dbm_close_after_constraint(w, n, i, j);
    }
}

// ---- Merge reduction ----

void fed_t::mergeReduce(fdbm_t*& first, uint32_t& size, cindex_t dim, uint32_t from, int mode)
{
    // The first `from` zones are taken as already reduced among themselves; each later zone is
    // compared with all zones in front of it.
    if (size < 2 || size < from) return;
    bool heuristic = fedlist::mergeHeuristicOn();
    fdbm_t** qlink = &first;
    for (uint32_t k = 0; k < from; ++k) qlink = &(*qlink)->next;
    if (from == 0) qlink = &(*qlink)->next;  // the first zone has nothing before it

    while (*qlink != nullptr) {
        fdbm_t* q = *qlink;
        bool dropQ = false;
        fdbm_t** rlink = &first;
        while (*rlink != q) {
            fdbm_t* r = *rlink;
            if (dim <= 1) {
                // Without clocks all non-empty zones are equal, so one is enough.
                dropQ = true;
                break;
            }
            PairFacts f = comparePair(q->zone.getMatrix(), r->zone.getMatrix(), dim);
            if (f.gap) {
                rlink = &r->next;
                continue;
            }
            if (f.aInB) {
                dropQ = true;
                break;
            }
            bool dropR = f.bInA;
            // Building and checking a hull is costly, so pairs with too little in common are
            // passed over. Under the heuristic in mode 0 with dim 5, at least 3 of the 4 rows need
            // an equal pair; otherwise a count of 1 is enough.
            if (!dropR && ((mode == 0 && heuristic) ? f.e + 2 >= dim : f.e >= 1)) {
                // Works on a copy, because q has to keep its own zone when the merge is refused.
                dbm_t hull = q->zone;
                hull.hullWithZone(r->zone);
                if (mergeable(first, q, r, hull, mode)) {
                    q->zone = hull;
                    dropR = true;
                }
            }
            if (!dropR) {
                rlink = &r->next;
                continue;
            }
            // When r stands directly before q, qlink points into the node about to be recycled. It
            // is moved to the slot that will hold q after the drop.
            if (qlink == &r->next) qlink = rlink;
            bool merged = !f.bInA;
            drop(rlink, size);
            // The larger zone may now include or join zones that q failed against before. The
            // repetition ends because each merge removes a node.
            if (merged) rlink = &first;  // the merged zone meets every earlier one again
        }
        // After the drop qlink already refers to the next zone, so it is not advanced.
        if (dropQ) drop(qlink, size);
        else qlink = &q->next;
    }
}

void fed_t::mergeReduce(uint32_t from, int mode)
{
    // Checked before makePrivate, so a list with nothing to reduce is not copied.
    if (ifed->size < 2) return;
    makePrivate();
    mergeReduce(ifed->first, ifed->size, ifed->dim, from, mode);
}

} // namespace dbm

// Plain-matrix entry point: copies a into a zone and leaves the splitting to minusMatrix. Below
// dimension 2 the result is an empty federation of that dimension.
dbm::fed_t dbm_minus_matrix(const raw_t* a, const raw_t* b, cindex_t d)
{
    if (d < 2) return dbm::fed_t(d);
    dbm::dbm_t z(d);
    z.assignMatrix(a, d);
    return z.minusMatrix(b);
}
