// Federation reductions heavier than the pairwise merge (inclusion in the
// rest, hull and pair reductions, partitions), faces at non-strict bounds,
// and the backward operations: predecessors avoiding a set, subtract-then-past.
#include "dbm/clocks.h"
#include "dbm/fed.h"
#include "dbm/fed_list.h"
#include "dbm/relations.h"
#include "dbm/scratch.h"

namespace dbm {

using fedlist::drop;
using fedlist::endLink;
using fedlist::push;

namespace {

// Entry-by-entry comparison of two zones as in the merge reduction, with the
// two equality flags of the pair reduction.
struct PairTest {
    // Once this is set the scan has stopped, so the other flags describe only the entries read
    // before it and must not be used.
    bool gap;
    bool aInB;
    bool bInA;
    // Some pair of opposite entries (i, j) and (j, i) is equal in both zones, whereas entryEqual
    // needs just one of the two.
    bool pairEqual;
    bool entryEqual;
};

// The sum is odd (non-strict) as soon as one operand is, so two zones that touch without a missing
// point between them do not count as apart. With x <= 1 (raw 3) and x > 1 (raw -2) it gives 1, no
// gap; with x < 1 (raw 2) and x > 1 it gives 0, a gap, since x = 1 is missing.
inline int64_t mergeSum(raw_t a, raw_t b) { return static_cast<int64_t>(a) + b - (a & b & 1); }

PairTest testPair(const raw_t* a, const raw_t* b, cindex_t dim)
{
    // With at most one clock both equality flags start true, so two zones without a gap or an
    // inclusion always get the exact hull test.
    PairTest t{false, true, true, dim <= 2, dim <= 2};
    for (cindex_t i = 1; i < dim; ++i) {
        for (cindex_t j = 0; j < i; ++j) {
            raw_t aij = a[i * dim + j], aji = a[j * dim + i];
            raw_t bij = b[i * dim + j], bji = b[j * dim + i];
            if ((dbm_raw_is_finite(aij) && dbm_raw_is_finite(bji) && mergeSum(aij, bji) <= 0) ||
                (dbm_raw_is_finite(bij) && dbm_raw_is_finite(aji) && mergeSum(bij, aji) <= 0)) {
                t.gap = true;
                return t;
            }
            // Inclusion is read off entry by entry, so one larger bound in either direction is
            // enough to refute it.
            if (aij > bij || aji > bji) t.aInB = false;
            if (bij > aij || bji > aji) t.bInA = false;
            bool first = aij == bij;
            bool second = aji == bji;
            if (first && second) t.pairEqual = true;
            if (first || second) t.entryEqual = true;
        }
    }
    return t;
}

// Moves the nodes of f (made private) behind the end of the list at *link.
void appendFed(fdbm_t** link, uint32_t& size, fed_t& f)
{
    // The nodes change owner and are not copied. f is left as a valid empty federation that can be
    // filled again, and size must be the counter of the list that link belongs to.
    fedhead_t* h = f.getPrivateHead();
    *endLink(link) = h->first;
    size += h->size;
    h->first = nullptr;
    h->size = 0;
}

// The set of points of g' (the past of zone g, restricted) from which g is
// reached by delay avoiding b: g' minus past(b), plus the past of the part of
// past(b) inside g but outside b. pastB is past(b) restricted, computed on first use.
fed_t predtPiece(const dbm_t& g, const dbm_t& gPast, const dbm_t& b, dbm_t& pastB, bool& pastReady,
                 const raw_t* r)
{
    fed_t t(gPast);
    // Every delay into g stays inside the past of g, so a zone b that does not meet that past
    // obstructs nothing and all of it is returned.
    if (gPast.isEmpty() || !gPast.intersectsZone(b)) return t;
    // The flag and the zone belong to the caller, so several calls with the same b share one
    // computation; a caller that changes b must clear the flag first.
    if (!pastReady) {
        pastReady = true;
        pastB = b;
        pastB.past();
        if (r != nullptr) pastB.intersectMatrix(r);
    }
    if (pastB.isEmpty()) return t;
    t.subtractZone(pastB);
    // Points of past(b) outside b have not yet met b, because b is convex, so stopping in g there
    // is allowed. For g = [3, 8] and b = [5, 6] on one clock, the subtraction leaves (6, 8], this
    // part is [3, 5) and its past [0, 5), giving [0, 5) and (6, 8] together.
    fed_t e(pastB);
    e.intersectZone(g);
    e.subtractZone(b);
    e.past();
    if (r != nullptr) e.intersectMatrix(r);
    uint32_t before = t.size();
    t.stealZones(e);
    t.mergeReduce(before, 0);
    return t;
}

dbm_t pastOf(const dbm_t& g, const raw_t* r)
{
    dbm_t p = g;
    p.past();
    if (r != nullptr) p.intersectMatrix(r);
    return p;
}

} // namespace

// ---- Reductions ----

void fedhead_t::removeMutuallyIncluded()
{
    // Nodes are unlinked in place, so the header must not be shared; the fed_t method of the same
    // name makes it private before calling.
    assert(refcount == 1);
    if (size < 2) return;
    // Each zone is compared only with those after it, since the earlier ones were already compared
    // with it on their own turn.
    for (fdbm_t** qlink = &first; *qlink != nullptr;) {
        fdbm_t* q = *qlink;
        bool dropQ = false;
        for (fdbm_t** rlink = &q->next; *rlink != nullptr;) {
            relation_t rel = (*rlink)->zone.compareZone(q->zone);
            if (rel & DBM_SUBSET) {
                drop(rlink, size);
            } else if (rel == DBM_SUPERSET) {
                // Zones already dropped as parts of q also lie in this larger zone, so dropping q
                // as well loses no points.
                dropQ = true;
                break;
            } else {
                rlink = &(*rlink)->next;
            }
        }
        if (dropQ) drop(qlink, size);
        else qlink = &q->next;
    }
}

void fed_t::removeMutuallyIncluded()
{
    if (ifed->size < 2) return;
    makePrivate();
    ifed->removeMutuallyIncluded();
}

// Tests each zone against the union of all the others, so it also finds zones covered only
// jointly. A dropped zone is gone before the next test, hence two zones that cover each other are
// never both removed.
void fed_t::reduceByInclusionInRest()
{
    if (ifed->size < 2) return;
    makePrivate();
    for (fdbm_t** link = &ifed->first; *link != nullptr;) {
        fdbm_t* node = *link;
        *link = node->next;  // taken out: the federation is now the rest
        --ifed->size;
        // The rest lies inside this one zone, so the node alone represents the whole federation.
        if (withinZone(node->zone)) {
            fdbm_t::recycleList(ifed->first);
            node->next = nullptr;
            setList(node, 1);
            return;
        }
        if (node->zone.includedInFed(*this)) {
            fdbm_t::recycle(node);
            // A single remaining zone has no rest that could cover it.
            if (ifed->size < 2) return;
            continue;
        }
        node->next = *link;  // put back in place
        *link = node;
        ++ifed->size;
        link = &node->next;
    }
}

void fed_t::removeIncludedInFed(const fed_t& g)
{
    // A shared header means both hold the same zones, so everything is included.
    if (ifed == g.ifed) {
        makeEmpty();
        return;
    }
    if (g.isEmpty() || isEmpty()) return;
    makePrivate();
    for (fdbm_t** link = &ifed->first; *link != nullptr;) {
        if (g.compareZone((*link)->zone) & DBM_SUPERSET) drop(link, ifed->size);
        else link = &(*link)->next;
    }
}

// Rebuilds the federation as hull minus (hull minus federation), which is the same set because the
// hull contains it, and keeps the result only if it has fewer zones. When nothing lies outside,
// the rebuilt form is the hull itself.
void fed_t::hullReduce()
{
    if (ifed->size < 2) return;
    dbm_t hull(ifed->dim);
    hull.hullWithFed(*this);
    fed_t outside(hull);
    outside.subtractFed(*this);
    // The size limits give up before the costly steps: 4 zones allow at most 20 outside pieces
    // here, and at most 4 once those are merged.
    if (outside.size() > 5 * ifed->size) return;
    outside.mergeReduce(0, 0);
    if (outside.size() > ifed->size) return;
    fed_t rebuilt(hull);
    rebuilt.subtractFed(outside);
    if (rebuilt.size() >= 3 * (ifed->size + outside.size())) return;
    rebuilt.mergeReduce(0, 0);
    if (rebuilt.size() < ifed->size) {
        makePrivate();
        fedhead_t* other = rebuilt.getPrivateHead();
        // The old zones move into rebuilt and are released with it.
        std::swap(ifed->first, other->first);
        std::swap(ifed->size, other->size);
    }
}

// For the zone at position, looks among the later zones for partners whose union with it takes
// fewer zones. Partners move to side, and v grows to the hull of the zone and its partners.
// Whatever is left of side goes back to the end of the list, so its zones get their own turn
// later.
void fed_t::expensiveReducePair()
{
    if (ifed->size < 2) return;
    makePrivate();
    cindex_t dim = ifed->dim;
    fdbm_t** position = &ifed->first;
    while (*position != nullptr) {
        fdbm_t* z = *position;
        dbm_t v = z->zone;
        fed_t side(dim);
        fedhead_t* s = side.getPrivateHead();
        bool restart = false;

        for (fdbm_t** tlink = &z->next; *tlink != nullptr;) {
            fdbm_t* t = *tlink;
            PairTest f = testPair(z->zone.getMatrix(), t->zone.getMatrix(), dim);
            if (f.gap) {
                tlink = &t->next;
                continue;
            }
            if (f.aInB) {  // z inside t
                // position now links to the zone after z, so the restart goes on there without
                // advancing.
                drop(position, ifed->size);
                appendFed(position, ifed->size, side);
                restart = true;
                break;
            }
            if (f.bInA) {
                drop(tlink, ifed->size);
                continue;
            }
            // A matching pair of bounds hints that the union may be convex, as with two boxes side
            // by side at equal height. The subtraction then decides exactly.
            if (f.pairEqual) {
                dbm_t hull = z->zone;
                hull.hullWithZone(t->zone);
                fed_t rest = hull.minusZone(z->zone);
                rest.subtractZone(t->zone);
                if (rest.isEmpty()) {
                    // z has grown, so it stays at the same position and is compared again with all
                    // later zones, including those put back from side.
                    z->zone = hull;
                    drop(tlink, ifed->size);
                    appendFed(position, ifed->size, side);
                    restart = true;
                    break;
                }
            }
            if (f.entryEqual) {
                v.hullWithZone(t->zone);
                *tlink = t->next;
                --ifed->size;
                t->next = s->first;
                s->first = t;
                ++s->size;
                continue;
            }
            tlink = &t->next;
        }
        if (restart) continue;
        if (s->size == 0) {
            position = &z->next;
            continue;
        }

        // v may have grown after a zone was passed over. Zones that now lie inside v join side
        // without enlarging it and can fill holes in the hull.
        for (fdbm_t** tlink = &z->next; *tlink != nullptr;) {
            fdbm_t* t = *tlink;
            if (!t->zone.includedIn(v)) {
                tlink = &t->next;
                continue;
            }
            *tlink = t->next;
            --ifed->size;
            t->next = s->first;
            s->first = t;
            ++s->size;
        }
        side.mergeReduce(0, 0);
        // w collects the points of the hull v that belong neither to z nor to side; if there are
        // none, v replaces them all exactly.
        fed_t w(v);
        w.subtractZone(z->zone);
        w.subtractFed(side);
        if (w.isEmpty()) {
            z->zone = v;
            side.makeEmpty();
            if (ifed->size == 1) return;
            continue;
        }
        w.mergeReduce(0, 0);
        // v without its holes is exactly the union of z and side, cut up afresh.
        fed_t y(v);
        y.subtractFed(w);
        y.mergeReduce(0, 0);
        // side does not count z, so y has to save at least one zone to be taken: with 3 zones in
        // side, z makes 4, and y may have at most 3.
        if (y.size() > side.size()) {
            dbm_t kept = z->zone;
            s = side.getPrivateHead();
            // A copy of z goes in front so that the inclusion test can also find z covered by
            // side, or parts of side covered by z.
            s->first = push(s->first, kept);
            ++s->size;
            side.reduceByInclusionInRest();
            s = side.getPrivateHead();
            // The copy survived in front, so z is still needed: it stays in the list, and only the
            // copy is removed.
            if (s->first->zone == kept) {
                drop(&s->first, s->size);
                position = &z->next;
            } else {
                drop(position, ifed->size);
            }
            appendFed(position, ifed->size, side);
        } else {
            drop(position, ifed->size);
            appendFed(position, ifed->size, y);
        }
    }
}

// Splits the zones into groups that cannot meet across their closures and reduces each one
// separately. A convex set is connected, so no single zone could replace zones from different
// groups, and the costly reductions work on shorter lists.
void fed_t::partitionReduce()
{
    if (ifed->size < 2) return;
    if (ifed->size == 2) {
        expensiveReducePair();
        return;
    }
    makePrivate();
    cindex_t dim = ifed->dim;
    ScratchArray<raw_t, 256> scratch(static_cast<size_t>(dim) * dim);
    fed_t result(dim);
    while (!isEmpty()) {
        // A group: the first zone and, transitively, every zone whose closure meets a member's.
        fdbm_t* group = ifed->first;
        ifed->first = group->next;
        group->next = nullptr;
        --ifed->size;
        uint32_t groupSize = 1;
        fdbm_t* groupLast = group;
        // The group grows at its tail while it is being walked. If A meets B and B meets C, B is
        // appended on A's turn and C on B's, even when A and C are apart.
        for (fdbm_t* member = group; member != nullptr; member = member->next) {
            for (fdbm_t** link = &ifed->first; *link != nullptr;) {
                fdbm_t* p = *link;
                if (!dbm_relaxed_intersect(scratch.get(), member->zone.getMatrix(), p->zone.getMatrix(), dim)) {
                    link = &p->next;
                    continue;
                }
                *link = p->next;
                --ifed->size;
                p->next = nullptr;
                groupLast->next = p;
                groupLast = p;
                ++groupSize;
            }
        }
        fed_t part = adoptList(dim, group, groupSize);
        part.expensiveReducePair();
        part.hullReduce();
        result.stealZonesShorterFirst(part);
    }
    swap(result);
}

void fed_t::unionWithOpened()
{
    if (isEmpty()) return;
    // The zones are copied first because widen then changes this federation's own zones in place.
    fed_t original(ifed->dim);
    fedhead_t* o = original.getPrivateHead();
    for (const fdbm_t* p = ifed->first; p != nullptr; p = p->next) {
        o->first = push(o->first, p->zone);
        ++o->size;
    }
    forEachZone([](dbm_t& z) { z.widen(); });
    stealZonesShorterFirst(original);
}

int32_t fed_t::largestValueWithOthersZero(cindex_t k)
{
    // zeroOthers works on the federation's own zones, so this call changes the federation and is
    // not a mere query.
    dropWhere([k](dbm_t& z) { return z.zeroOthers(k); });
    // Starting from 0 makes this the result for an empty federation.
    int32_t best = 0;
    cindex_t n = ifed->dim;
    for (const dbm_t& z : *this) {
        int32_t v = dbm_raw_bound(z.getMatrix()[k * n]);
        if (v > best) best = v;
    }
    return best;
}

// ---- Faces ----

fed_t fed_t::lowerFacets() const
{
    cindex_t n = ifed->dim;
    if (isEmpty() || n < 2) return *this;
    fed_t result(n);
    for (const dbm_t& z : *this) {
        fed_t faces(n);
        for (cindex_t i = 1; i < n; ++i) {
            raw_t a = z.getMatrix()[i];
            if (dbm_raw_is_strict(a)) continue;
            dbm_t face = z;
            // 2 - a turns the lower bound into the matching upper bound, which pins the clock to
            // it. For x >= 3, a is -5 and 2 - a is 7, that is x <= 3.
            if (face.constrainOne(i, 0, 2 - a)) faces.pushNode(push(nullptr, face));
        }
        uint32_t before = result.size();
        result.stealZones(faces);
        result.mergeReduce(before, 0);
    }
    // A face of one zone can lie inside another, where it does not bound the union. Subtracting
    // each zone with its lower bounds made strict removes such parts while the zone's own faces
    // stay.
    if (ifed->size >= 2) {
        for (const dbm_t& z : *this) {
            if (result.isEmpty()) break;
            dbm_t open = z;
            if (open.strictLowerBounds()) result.subtractZone(open);
        }
    }
    return result;
}

fed_t fed_t::upperFacets() const
{
    cindex_t n = ifed->dim;
    if (isEmpty()) return *this;
    fed_t result(n);
    if (n < 2) return result;
    for (const dbm_t& z : *this) {
        fed_t faces(n);
        for (cindex_t i = 1; i < n; ++i) {
            raw_t b = z.getMatrix()[i * n];
            if (dbm_raw_is_strict(b)) continue;
            dbm_t face = z;
            // The mirror case: for x <= 4, b is 9 and 2 - b is -7, that is x >= 4.
            if (face.constrainOne(0, i, 2 - b)) faces.pushNode(push(nullptr, face));
        }
        uint32_t before = result.size();
        result.stealZones(faces);
        result.mergeReduce(before, 0);
    }
    if (ifed->size >= 2) {
        for (const dbm_t& z : *this) {
            if (result.isEmpty()) break;
            dbm_t open = z;
            if (open.strictUpperBounds()) result.subtractZone(open);
        }
    }
    return result;
}

// ---- Backward operations ----

void fed_t::predtZone(const dbm_t& b, const raw_t* r)
{
    if (b.isEmpty()) {
        past();
        if (r != nullptr) intersectMatrix(r);
        return;
    }
    if (isEmpty()) return;
    cindex_t n = ifed->dim;
    dbm_t bad = b;
    dbm_t pastB(n);
    // The bad zone is the same for every g, so its past is computed at most once for the whole
    // loop.
    bool pastReady = false;
    fed_t result(n);
    for (const dbm_t& g : fed_t(*this)) {
        fed_t t = predtPiece(g, pastOf(g, r), bad, pastB, pastReady, r);
        uint32_t before = result.size();
        result.stealZones(t);
        result.mergeReduce(before, 0);
    }
    swap(result);
}

void fed_t::predtMatrix(const raw_t* m, cindex_t d, const raw_t* r)
{
    dbm_t b(d);
    b.assignMatrix(m, d);
    predtZone(b, r);
}

void fed_t::predtFed(const fed_t& bad, const raw_t* r)
{
    // Here every goal point is itself bad, so no predecessor remains.
    if (ifed == bad.ifed) {
        makeEmpty();
        return;
    }
    if (bad.size() == 1) {
        predtZone(bad.front(), r);
        return;
    }
    if (bad.isEmpty()) {
        past();
        if (r != nullptr) intersectMatrix(r);
        return;
    }
    if (isEmpty()) return;
    cindex_t n = ifed->dim;
    fed_t result(n);
    // The pieces are intersected over the bad zones for one goal zone at a time. In a single
    // convex g, a point that can avoid each bad zone separately can avoid them all by stopping
    // soon after it enters g; with several goal zones that reasoning fails, so their results are
    // only united.
    for (const dbm_t& g : fed_t(*this)) {
        dbm_t gPast = pastOf(g, r);
        const fdbm_t* b = bad.getHead()->first;
        dbm_t pastB(n);
        bool pastReady = false;
        fed_t t = predtPiece(g, gPast, b->zone, pastB, pastReady, r);
        for (b = b->next; b != nullptr && !t.isEmpty(); b = b->next) {
            // Such a zone would yield all of gPast, which already contains t.
            if (!gPast.intersectsZone(b->zone)) continue;
            // pastB still holds the past of the previous bad zone and has to be recomputed.
            pastReady = false;
            t.intersectFed(predtPiece(g, gPast, b->zone, pastB, pastReady, r));
        }
        uint32_t before = result.size();
        result.stealZones(t);
        result.mergeReduce(before, 0);
    }
    swap(result);
}

// Inclusion is decided exactly at every step: a zone-by-zone relation misses
// a zone covered only by several zones and would call a stable federation unstable.
bool fed_t::isPredtStable(const fed_t& g, const fed_t& bad) const
{
    if (isEmpty()) return true;
    // Nothing reaches an empty goal or one that is entirely bad, so a non-empty federation cannot
    // be stable.
    if (g.isEmpty() || g.ifed == bad.ifed) return false;
    fed_t pastG = g;
    pastG.past();
    // Avoiding bad zones can only shrink the past of g, so a failure here settles the answer
    // cheaply.
    if (!includedIn(pastG)) return false;
    if (bad.isEmpty()) return true;

    // The predecessors of g avoiding one zone b of bad.
    auto avoiding = [&](const dbm_t& b) {
        dbm_t pastB = b;
        pastB.past();
        fed_t r = pastG;
        r.subtractZone(pastB);
        fed_t e = g;
        e.intersectZone(pastB);
        e.subtractZone(b);
        e.past();
        r.stealZonesReduced(e);
        return r;
    };
    const fdbm_t* b = bad.getHead()->first;
    fed_t reach = avoiding(b->zone);
    if (!includedIn(reach)) return false;
    for (b = b->next; b != nullptr; b = b->next) {
        fed_t other = avoiding(b->zone);
        if (!includedIn(other)) return false;
        reach.intersectFed(other);
    }
    return bad.size() == 1 || includedIn(reach);
}

bool fed_t::hasZoneAboveUpperBounds(const raw_t* m) const
{
    cindex_t n = ifed->dim;
    for (const dbm_t& z : *this) {
        const raw_t* d = z.getMatrix();
        bool above = true;
        // Column 0 holds the upper bounds, and all clocks must be strictly above m within the same
        // zone. Equal bounds fail: x <= 5 against x <= 5 compares 11 < 11.
        for (cindex_t i = 1; i < n && above; ++i) above = m[i * n] < d[i * n];
        if (above) return true;
    }
    return false;
}

void fed_t::subtractMatrixThenPast(const raw_t* m)
{
    if (isEmpty()) return;
    if (!hasZoneAboveUpperBounds(m)) subtractMatrixInPlace(m);
    past();
}

void fed_t::subtractZoneThenPast(const dbm_t& z)
{
    if (z.isEmpty()) {
        past();
        return;
    }
    // The copy keeps the matrix intact if z is one of this federation's own zones, which the
    // subtraction may change or free.
    dbm_t keep = z;
    subtractMatrixThenPast(keep.getMatrix());
}

void fed_t::subtractFedThenPast(const fed_t& g)
{
    if (isEmpty()) return;
    fed_t subtracted = g;  // g may share this federation's header
    for (const dbm_t& z : subtracted) {
        if (!hasZoneAboveUpperBounds(z.getMatrix())) subtractMatrixInPlace(z.getMatrix());
        // Nothing is left to subtract from, and the past of an empty federation is empty.
        if (isEmpty()) return;
    }
    past();
}

} // namespace dbm
