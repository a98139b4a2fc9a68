// The test of whether the union of two closed zones is convex, over any way
// of reading their entries, shared by the matrix and encoded forms.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "dbm/bound.h"
#include "dbm/scratch.h"

namespace dbm {

/// A bound of a zone at its cell, (i << 16) | j, with its raw value.
struct CellBound {
    uint32_t cell;
    raw_t bound;
};

} // namespace dbm

namespace dbm::detail {

/// A bound of one zone tighter than the hull of the two.
using TighterBound = CellBound;

/// Whether the bound x of one zone and the opposite bound y of another keep
/// the zones apart: their raw sum less the shared strictness bit is at most
/// 0. Zones that only touch (one of the bounds strict) are not kept apart.
inline bool keepApart(raw_t x, raw_t y)
{
    return x != DBM_INFINITY && y != DBM_INFINITY && static_cast<int64_t>(x) + y - (x & y & 1) <= 0;
}

/// Whether the hull (hull(i, j) its entries, closed) holds a point beyond the
/// bound x of one zone and the bound y of the other. Hull and x beyond and y
/// beyond is empty exactly when the cycle through both negated bounds,
/// (j, i) (i, l) (l, k) (k, j), is negative: a test in constant time.
template <typename Hull>
inline bool pointBeyondBoth(const TighterBound& x, const TighterBound& y, Hull hull)
{
    const cindex_t i = x.cell >> 16, j = x.cell & 0xffff, k = y.cell >> 16, l = y.cell & 0xffff;
    const raw_t il = hull(i, l), kj = hull(k, j);
    if (!dbm_raw_is_finite(il) || !dbm_raw_is_finite(kj)) return true;
    const raw_t notX = dbm_raw_negate(x.bound), notY = dbm_raw_negate(y.bound);
    const int64_t value =
        int64_t{dbm_raw_bound(notX)} + dbm_raw_bound(il) + dbm_raw_bound(notY) + dbm_raw_bound(kj);
    return value > 0 || (value == 0 && (notX & il & notY & kj & 1) != 0);
}

/// Whether some pair of a bound of xs and a bound of ys shows a point of the hull outside both zones.
template <typename Hull>
bool somePointBeyondBoth(const TighterBound* xs, size_t xCount, const TighterBound* ys, size_t yCount, Hull hull)
{
    for (size_t p = 0; p < xCount; ++p)
        for (size_t q = 0; q < yCount; ++q)
            if (pointBeyondBoth(xs[p], ys[q], hull)) return true;
    return false;
}

/// Appends the bounds of cell (i, j) that a and b hold tighter than their
/// hull. Branch-free: the next slot of each list is written either way and
/// kept when the bound is tighter (lists of the cells off the diagonal have
/// room for one more).
template <typename A, typename B, typename Hull>
inline void addTighter(cindex_t i, cindex_t j, A a, B b, Hull hull, TighterBound* ta, size_t& ca, TighterBound* tb,
                       size_t& cb)
{
    const raw_t x = a(i, j), y = b(i, j), h = hull(i, j);
    const uint32_t cell = (i << 16) | j;
    ta[ca] = {cell, x};
    ca += x < h;
    tb[cb] = {cell, y};
    cb += y < h;
}

/// Appends the single-clock bounds (row 0 and column 0) that a and b hold
/// tighter than their hull.
template <typename A, typename B, typename Hull>
inline void addTighterClockBounds(cindex_t n, A a, B b, Hull hull, TighterBound* ta, size_t& ca, TighterBound* tb,
                                  size_t& cb)
{
    for (cindex_t j = 1; j < n; ++j) {
        addTighter(0, j, a, b, hull, ta, ca, tb, cb);
        addTighter(j, 0, a, b, hull, ta, ca, tb, cb);
    }
}

/// Room for the bounds that two zones of dimension n hold tighter than
/// their hull: a list for each, with a slot for every cell.
struct TighterRoom {
    explicit TighterRoom(cindex_t n) : a(static_cast<size_t>(n) * n), b(static_cast<size_t>(n) * n) {}
    ScratchArray<TighterBound, 800> a, b;
};

/// The pairs past those of two single-clock bounds (the first boundsA of ta
/// and boundsB of tb): whether none shows a point of the hull beyond both,
/// a's single-clock bounds against b's others first.
template <typename Hull>
bool otherPairsShowNoPoint(const TighterBound* ta, size_t ca, size_t boundsA, const TighterBound* tb, size_t cb,
                           size_t boundsB, Hull hull)
{
    return !somePointBeyondBoth(ta, boundsA, tb + boundsB, cb - boundsB, hull) &&
           !somePointBeyondBoth(ta + boundsA, ca - boundsA, tb, cb, hull);
}

/// Whether the union of the closed, non-empty zones a and b (entries read as
/// a(i, j), b(i, j), their hull's as hull(i, j)) is convex: the hull less a
/// is the union, over the bounds a tightens, of the hull beyond each, and so
/// the union is convex when no pair of a bound a tightens and one b tightens
/// has a point of the hull beyond both. The single-clock bounds (row 0 and
/// column 0) go first: where a union is not convex a pair of them mostly
/// shows it, at a cost of O(n) before any pair, and a pair with one of a's
/// among them next.
template <typename A, typename B, typename Hull>
bool unionIsConvex(cindex_t n, A a, B b, Hull hull)
{
    if (n <= 1) return true;
    TighterRoom room(n);
    TighterBound* ta = room.a.get();
    TighterBound* tb = room.b.get();
    size_t ca = 0, cb = 0;
    addTighterClockBounds(n, a, b, hull, ta, ca, tb, cb);
    const size_t boundsA = ca, boundsB = cb;
    if (somePointBeyondBoth(ta, ca, tb, cb, hull)) return false;
    for (cindex_t i = 1; i < n; ++i)
        for (cindex_t j = 1; j < n; ++j)
            if (i != j) addTighter(i, j, a, b, hull, ta, ca, tb, cb);
    return otherPairsShowNoPoint(ta, ca, boundsA, tb, cb, boundsB, hull);
}

/// The quick test before an exact union of the closed, non-empty zones a
/// and b: false when a pair of opposite bounds keeps them apart (then a
/// point between them lies in the hull and in neither).
template <typename A, typename B>
bool mayUnite(cindex_t n, A a, B b)
{
    for (cindex_t i = 0; i < n; ++i)
        for (cindex_t j = i + 1; j < n; ++j)
            if (keepApart(b(i, j), a(j, i)) || keepApart(a(i, j), b(j, i))) return false;
    return true;
}

/// Appends the bounds of the cells off row 0 and column 0 that the matrices
/// a and b (n x n) hold tighter than their hull, their entrywise maximum;
/// b's only where keepB(k) for the cell's index k. Most cells of two zones
/// that may unite are equal: each row is scanned in blocks of 16, a
/// branch-free pass per block, and only a block that holds a difference is
/// read again. False, at once, where a bound of a and the opposite bound of
/// b keep the zones apart (keepApart), which needs a bound of a tighter
/// than b's: the cheap test of mayUnite that most disjoint pairs fail, on
/// the cells that differ alone.
template <typename KeepB>
bool addTighterCells(cindex_t n, const raw_t* a, const raw_t* b, KeepB keepB, TighterBound* ta, size_t& ca,
                     TighterBound* tb, size_t& cb)
{
    constexpr cindex_t BLOCK = 16;
    for (cindex_t i = 1; i < n; ++i) {
        const raw_t* ra = a + static_cast<size_t>(i) * n;
        const raw_t* rb = b + static_cast<size_t>(i) * n;
        for (cindex_t j0 = 1; j0 < n; j0 += BLOCK) {
            const cindex_t end = j0 + BLOCK < n ? j0 + BLOCK : n;
            int any = 0;
            for (cindex_t j = j0; j < end; ++j) any |= ra[j] != rb[j];
            if (any == 0) continue;
            for (cindex_t j = j0; j < end; ++j) {
                const raw_t x = ra[j], y = rb[j];
                if (x == y) continue;
                const uint32_t cell = (i << 16) | j;
                if (x < y) {
                    if (keepApart(x, b[static_cast<size_t>(j) * n + i])) return false;
                    ta[ca++] = {cell, x};
                } else if (keepB(static_cast<size_t>(i) * n + j)) {
                    tb[cb++] = {cell, y};
                }
            }
        }
    }
    return true;
}

/// unionIsConvex on the closed, non-empty matrices a and b (n x n). The
/// pairs of single-clock bounds go first (taken as passed with
/// clockPairsPassed), then the other cells, read in blocks (where a bound
/// and the opposite one of the other zone keep them apart, at once), and
/// their pairs. Where bGraph() gives b's minimal graph (asked for once
/// the single-clock pairs pass), only its bounds are taken from b for the
/// pairs past the single-clock ones: b is the hull cut by those it tightens,
/// so that a point of the hull outside b lies beyond one of them.
template <typename BGraph>
bool unitesExactly(cindex_t n, const raw_t* a, const raw_t* b, bool clockPairsPassed, BGraph bGraph)
{
    if (n <= 1) return true;
    auto entryA = [a, n](cindex_t i, cindex_t j) { return a[static_cast<size_t>(i) * n + j]; };
    auto entryB = [b, n](cindex_t i, cindex_t j) { return b[static_cast<size_t>(i) * n + j]; };
    auto hull = [a, b, n](cindex_t i, cindex_t j) {
        const size_t k = static_cast<size_t>(i) * n + j;
        return a[k] < b[k] ? b[k] : a[k];
    };
    TighterRoom room(n);
    TighterBound* ta = room.a.get();
    TighterBound* tb = room.b.get();
    size_t ca = 0, cb = 0;
    addTighterClockBounds(n, entryA, entryB, hull, ta, ca, tb, cb);
    if (!clockPairsPassed && somePointBeyondBoth(ta, ca, tb, cb, hull)) return false;
    const uint32_t* graph = bGraph();
    auto inGraph = [graph](size_t k) { return graph == nullptr || ((graph[k >> 5] >> (k & 31)) & 1) != 0; };
    if (graph != nullptr) {
        size_t kept = 0;
        for (size_t q = 0; q < cb; ++q)
            if (inGraph(static_cast<size_t>(tb[q].cell >> 16) * n + (tb[q].cell & 0xffff))) tb[kept++] = tb[q];
        cb = kept;
    }
    const size_t boundsA = ca, boundsB = cb;
    if (!addTighterCells(n, a, b, inGraph, ta, ca, tb, cb)) return false;
    return otherPairsShowNoPoint(ta, ca, boundsA, tb, cb, boundsB, hull);
}

/// Appends to t the bounds of graph (count bounds of one zone's minimal
/// graph, values its closed entries) that the zone holds tighter than the
/// other zone's entries other(i, j), and so tighter than their hull;
/// answers their number.
template <typename Other>
size_t graphBoundsTighter(const CellBound* graph, size_t count, Other other, TighterBound* t)
{
    size_t c = 0;
    for (size_t k = 0; k < count; ++k) {
        t[c] = graph[k];
        c += graph[k].bound < other(graph[k].cell >> 16, graph[k].cell & 0xffff);
    }
    return c;
}

/// unionIsConvex of the closed, non-empty zones a and b from the bounds of
/// their minimal graphs alone: a is the hull cut by the bounds of its graph
/// that are tighter than the hull (every bound of a zone's closure follows
/// from its graph and the clocks being non-negative, which the hull keeps),
/// and so is b, so that the pairs of those bounds decide. O(aCount + bCount)
/// and the pairs, instead of O(n^2).
template <typename A, typename B>
bool graphsUnite(const CellBound* aGraph, size_t aCount, const CellBound* bGraph, size_t bCount, A a, B b)
{
    ScratchArray<TighterBound, 128> ta(aCount), tb(bCount);
    const size_t ca = graphBoundsTighter(aGraph, aCount, b, ta.get());
    if (ca == 0) return true;  // a is the hull
    const size_t cb = graphBoundsTighter(bGraph, bCount, a, tb.get());
    auto hull = [&](cindex_t i, cindex_t j) { return std::max(a(i, j), b(i, j)); };
    return !somePointBeyondBoth(ta.get(), ca, tb.get(), cb, hull);
}

/// The pairs of single-clock bounds of unionIsConvex alone: false when they
/// show the union not convex; O(n) and the pairs.
template <typename A, typename B, typename Hull>
bool clockBoundsMayUnite(cindex_t n, A a, B b, Hull hull)
{
    if (n <= 1) return true;
    ScratchArray<TighterBound, 160> roomA(2 * n), roomB(2 * n);
    size_t ca = 0, cb = 0;
    addTighterClockBounds(n, a, b, hull, roomA.get(), ca, roomB.get(), cb);
    return !somePointBeyondBoth(roomA.get(), ca, roomB.get(), cb, hull);
}

} // namespace dbm::detail
