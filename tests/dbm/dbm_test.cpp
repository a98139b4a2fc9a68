/*
 * Tests the zone handle dbm_t, whose copies share one reference-counted record until an operation
 * has to change it. The named tests check results, reference counts and which handles still share,
 * using == where they expect a shared record. The last test walks a table that pairs each handle
 * operation with the matrix function giving its expected result. It runs each operation on a
 * shared record and on an interned one with a single owner, then checks the hash-consing table
 * once per round.
 */
#include "dbm/dbm.h"

#include <gtest/gtest.h>

#include <functional>

#include "dbm/extrapolation.h"
#include "dbm/relations.h"
#include "dbm/zone_oracle.h"

using dbm::dbm_t;
using namespace zone_oracle;

namespace {

constexpr raw_t INF = DBM_INFINITY;

// Starts from an empty handle of dimension n and assigns the matrix to it. m must hold n * n
// entries, and the callers here pass closed, non-empty zones.
dbm_t zoneOf(const Matrix& m, cindex_t n)
{
    dbm_t z(n);
    z.assignMatrix(m.data(), n);
    return z;
}

// Copies all n * n entries out, so later changes to the handle do not show in the result. Callers
// make sure the zone is not empty first, because an empty one has no full matrix to copy. The cast
// makes the product a size_t.
Matrix matrixOf(const dbm_t& z)
{
    cindex_t n = z.getDimension();
    return Matrix(z.getMatrix(), z.getMatrix() + static_cast<size_t>(n) * n);
}

// A zone made while the static objects are constructed and released when they
// are destroyed: the pool must be set up on demand and still be there.
dbm_t staticZone = [] {
    dbm_t z(3);
    z.makeUnconstrained();
    z.constrainOne(1, 0, dbm_raw_le(4));
    // Interning here makes the hash-consing table, like the pool, work before main starts, when
    // the order of initialization between source files is not fixed.
    z.intern();
    return z;
}();

TEST(Zone, StaticZonesOutliveNothing)
{
    ASSERT_FALSE(staticZone.isEmpty());
    EXPECT_EQ(staticZone(1, 0), dbm_raw_le(4));
    // This static is constructed after staticZone and so destroyed before it. At exit, the shared
    // record must survive the first release and still be valid for the second.
    static dbm_t local = staticZone;
    EXPECT_EQ(local, staticZone);
}

// A handle built from a dimension alone is empty but remembers that dimension. Two empty zones are
// therefore equal in dimension 3, while dimensions 3 and 4 compare as different even though
// neither zone has a point.
TEST(Zone, EmptyZonesAndTheirRelations)
{
    dbm_t a(3), b(3), c(4);
    dbm_t u(3);
    u.makeUnconstrained();
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(a.getDimension(), 3u);
    EXPECT_EQ(a.compareZone(b), DBM_EQUAL);
    EXPECT_EQ(a.compareZone(u), DBM_SUBSET);
    EXPECT_EQ(u.compareZone(a), DBM_SUPERSET);
    EXPECT_EQ(a.compareZone(c), DBM_DIFFERENT);
    EXPECT_TRUE(a.includedIn(u));
    EXPECT_FALSE(u.includedIn(a));
    EXPECT_EQ(a.compareMatrix(u.getMatrix(), 3), DBM_SUBSET);
    // The same matrix passed with dimension 2 no longer matches the handle, so the answer is
    // different rather than subset.
    EXPECT_EQ(a.compareMatrix(u.getMatrix(), 2), DBM_DIFFERENT);
    EXPECT_FALSE(a.equalsZone(u));
    EXPECT_FALSE(a.intersectsZone(u));
    EXPECT_FALSE(a.containsOrigin());
    EXPECT_EQ(a.boundOf(1), DBM_BOUND_MINUS_INFINITY);
    // The fill value 5 shows which entries copyTo writes.
    raw_t out[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
    a.copyTo(out, 3);
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(out[1], 5) << "an empty zone writes only its first entry";
}

TEST(Zone, CopiesShareAndMovesLeaveEmptyZones)
{
    dbm_t a(3);
    a.makeUnconstrained();
    dbm_t b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.getRecord()->refcount, 2u);
    // Self-assignment must neither release the record nor count it twice.
    b = b;
    EXPECT_EQ(a.getRecord()->refcount, 2u);
    // The move leaves b empty, yet still with dimension 3, so it can be used again as a zone over
    // the same clocks.
    dbm_t c = std::move(b);
    EXPECT_TRUE(b.isEmpty());
    EXPECT_EQ(b.getDimension(), 3u);
    EXPECT_EQ(c, a);
    // Assigning over c gives up its reference to the shared record. As b was already moved from, a
    // is the one owner left.
    c = dbm_t(5);
    EXPECT_EQ(a.getRecord()->refcount, 1u);
    EXPECT_EQ(c.getDimension(), 5u);
}

// With clock 0 alone, the unconstrained zone and the origin are the same one-entry matrix, so both
// handles must point at the one library record.
TEST(Zone, OneClockZonesShareTheLibraryRecord)
{
    dbm_t a(1), b(1);
    a.makeUnconstrained();
    b.makeOrigin();
    EXPECT_EQ(a.getRecord(), dbm_one_clock_matrix());
    EXPECT_EQ(a, b);
    dbm_t big(3);
    big.makeOrigin();
    EXPECT_EQ(big(2, 1), DBM_LE_ZERO);
    EXPECT_TRUE(big.containsOrigin());
}

// Delay removes upper bounds, and the unconstrained zone has none. The operation has to notice
// this before it copies, so the count stays at 2.
TEST(Zone, FutureOfAnAlreadyDelayedSharedZoneMakesNoCopy)
{
    dbm_t a(3);
    a.makeUnconstrained();
    dbm_t b = a;
    b.future();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.getRecord()->refcount, 2u);
}

TEST(Zone, ConstrainOne)
{
    // The zone is x1 <= 5 and x2 >= 1, held by two handles.
    dbm_t a = zoneOf(closedZone(3, {{1, 0, dbm_raw_le(5)}, {0, 2, dbm_raw_le(-1)}}), 3);
    dbm_t b = a;
    EXPECT_TRUE(b.constrainOne(1, 0, dbm_raw_le(5)));
    EXPECT_EQ(a, b) << "an equal bound changes nothing";
    // x2 < 1 is raw 2 and the stored x2 >= 1 is raw -1; they sum to 0, below <=0, so the zone
    // becomes empty. Just b may lose its zone, which also brings the count of a back to 1.
    EXPECT_FALSE(b.constrainOne(2, 0, dbm_raw_lt(1)));
    EXPECT_TRUE(b.isEmpty());
    EXPECT_EQ(b.getDimension(), 3u);
    EXPECT_FALSE(a.isEmpty()) << "the other owner keeps its zone";
    EXPECT_EQ(a.getRecord()->refcount, 1u);
}

// Pins clock 1 to 5 inside the range low..high. The range 2..7 shrinks to the value, 5..5 is
// already pinned, and 6..7 and 0..3 do not contain 5, so they become empty.
TEST(Zone, PinClock)
{
    struct Case {
        int low, high;
        bool nonEmpty;
    } cases[] = {{2, 7, true}, {6, 7, false}, {5, 5, true}, {0, 3, false}};
    for (const Case& c : cases) {
        dbm_t z = zoneOf(closedZone(3, {{0, 1, dbm_raw_le(-c.low)}, {1, 0, dbm_raw_le(c.high)}}), 3);
        dbm_t other = z;
        EXPECT_EQ(z.pinClock(1, 5), c.nonEmpty) << c.low << ".." << c.high;
        EXPECT_EQ(z.isEmpty(), !c.nonEmpty);
        if (c.nonEmpty) {
            EXPECT_EQ(z(1, 0), dbm_raw_le(5));
            // A lower bound is stored negated: x1 >= 5 is the bound -5 on 0 - x1.
            EXPECT_EQ(z(0, 1), dbm_raw_le(-5));
        }
        // The second handle must keep the old upper bound; for 2..7, a write into the shared
        // record would show up here as 5.
        EXPECT_EQ(other(1, 0), dbm_raw_le(c.high));
    }
}

TEST(Zone, ChangeOfClocksWithEqualSetsWritesNoTable)
{
    dbm_t z = zoneOf(closedZone(3, {{1, 0, dbm_raw_le(5)}}), 3);
    // Bit i of a set stands for clock i, and the table receives the new index of each kept clock.
    // The fill value 9 reveals any write to it.
    uint32_t set[1] = {0b111};
    cindex_t table[4] = {9, 9, 9, 9};
    dbm_t before = z;
    z.changeClocks(set, set, 1, table);
    EXPECT_EQ(z, before);
    EXPECT_EQ(table[0], 9u);

    // Dropping clock 1 moves clock 2 down to index 1, hence table[2] == 1 and dimension 2.
    uint32_t fewer[1] = {0b101};
    z.changeClocks(set, fewer, 1, table);
    EXPECT_EQ(z.getDimension(), 2u);
    EXPECT_EQ(table[2], 1u);
    // Keeping clock 0 alone leads back to the shared one-clock record.
    uint32_t one[1] = {0b1};
    z.changeClocks(fewer, one, 1, table);
    EXPECT_EQ(z.getRecord(), dbm_one_clock_matrix());
    EXPECT_EQ(table[0], 0u);

    // An empty zone has no entries to move, so just its dimension changes, from 3 to 2.
    dbm_t empty(3);
    empty.changeClocks(set, fewer, 1, table);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.getDimension(), 2u);

    dbm_t mapped = zoneOf(closedZone(3, {{1, 0, dbm_raw_le(5)}, {0, 2, dbm_raw_le(-2)}}), 3);
    // The index is the new clock and the value the old one. New clock 1 takes over old clock 2
    // with x >= 2, and -1 makes new clock 2 a fresh clock with x >= 0 and no upper bound.
    int32_t map[3] = {0, 2, -1};
    mapped.mapClocks(map, 3);
    EXPECT_EQ(mapped(0, 1), dbm_raw_le(-2));
    EXPECT_EQ(mapped(2, 0), INF);
    EXPECT_EQ(mapped(0, 2), DBM_LE_ZERO);
}

TEST(Zone, IntersectionSharesTheSmallerZone)
{
    dbm_t big = zoneOf(closedZone(3, {{1, 0, dbm_raw_le(5)}}), 3);
    dbm_t small = zoneOf(closedZone(3, {{1, 0, dbm_raw_le(3)}, {2, 1, dbm_raw_le(0)}}), 3);
    // holder keeps a second reference to the big zone, so big could not be narrowed in place
    // without a copy.
    dbm_t holder = big;
    EXPECT_TRUE(big.intersectZone(small));
    EXPECT_EQ(big, small) << "a shared zone that includes the other takes its record";
    // holder still has x1 <= 5, which x1 > 5 contradicts. This also shows that the intersection
    // above left its zone alone.
    dbm_t disjoint = zoneOf(closedZone(3, {{0, 1, dbm_raw_lt(-5)}}), 3);
    EXPECT_FALSE(holder.intersectZone(disjoint));
    EXPECT_TRUE(holder.isEmpty());
    dbm_t inner = small;
    // x1 <= 4 is looser than the x1 <= 3 already held, so no entry gets tighter and inner can go
    // on sharing.
    EXPECT_TRUE(inner.intersectMatrix(closedZone(3, {{1, 0, dbm_raw_le(4)}}).data()));
    EXPECT_EQ(inner, small) << "intersecting with a superset changes nothing";
}

TEST(Zone, HullAndLowerBounds)
{
    // The hull of nothing and z is z itself, so the empty handle can take over its record.
    dbm_t empty(3);
    dbm_t z = zoneOf(closedZone(3, {{1, 0, dbm_raw_le(2)}}), 3);
    empty.hullWithZone(z);
    EXPECT_EQ(empty, z);
    dbm_t far = zoneOf(closedZone(3, {{0, 1, dbm_raw_le(-4)}, {1, 0, dbm_raw_le(6)}}), 3);
    // The hull keeps the looser bound of each pair. x1 in 0..2 and x1 in 4..6 become 0..6, gap
    // included.
    z.hullWithZone(far);
    EXPECT_EQ(z(1, 0), dbm_raw_le(6));
    EXPECT_EQ(z(0, 1), DBM_LE_ZERO);

    // A negative bound says no more than x >= 0 for a clock.
    int32_t lower[4] = {0, 3, DBM_BOUND_MINUS_INFINITY, -2};
    dbm_t l = dbm_t::fromLowerBounds(lower, 4);
    // The bounds are strict: 3 gives x1 > 3, stored as <-3.
    EXPECT_EQ(l(0, 1), dbm_raw_lt(-3));
    EXPECT_EQ(l(0, 2), DBM_LE_ZERO);
    EXPECT_EQ(l(0, 3), DBM_LE_ZERO);
    EXPECT_TRUE(dbm_is_valid(l.getMatrix(), 4));
    dbm_t u(4);
    u.makeUnconstrained();
    EXPECT_TRUE(l.includedIn(u));
}

// x2 has no upper bound here, yet the result is finite. From x1 <= 5 and x1 - x2 <= 1 it follows
// that x2 is at least 5 - 1 = 4 when x1 reaches 5. With no upper bound on a clock, or with clock 0
// alone, the result is infinity.
TEST(Zone, BoundOf)
{
    dbm_t z = zoneOf(closedZone(3, {{1, 0, dbm_raw_le(5)}, {1, 2, dbm_raw_le(1)}}), 3);
    EXPECT_EQ(z.boundOf(2), 5 - 1);
    dbm_t open = zoneOf(unconstrained(3), 3);
    EXPECT_EQ(open.boundOf(1), DBM_BOUND_INFINITY);
    dbm_t one(1);
    one.makeOrigin();
    EXPECT_EQ(one.boundOf(0), DBM_BOUND_INFINITY);
}

// A zone whose other clocks cannot all be 0 becomes the empty tag, like the
// result of every other operation that empties a zone.
TEST(Zone, ZeroOthersThatEmptiesGivesTheEmptyZone)
{
    // Keeping clock 1 forces x2 to 0, which x2 >= 3 rules out.
    dbm_t z = zoneOf(closedZone(3, {{0, 2, dbm_raw_le(-3)}}), 3);
    EXPECT_FALSE(z.zeroOthers(1));
    EXPECT_TRUE(z.isEmpty());
    dbm_t fine = zoneOf(closedZone(3, {{1, 0, dbm_raw_le(4)}, {2, 0, dbm_raw_le(3)}}), 3);
    EXPECT_TRUE(fine.zeroOthers(1));
    EXPECT_EQ(fine(2, 0), DBM_LE_ZERO);
    EXPECT_EQ(fine(1, 0), dbm_raw_le(4));
}

// The opened zone is the set of its opened constraints, closed again.
TEST(Zone, WidenGivesTheClosedOpenedZone)
{
    Generator gen(808);
    for (int round = 0; round < 100; ++round) {
        cindex_t n = static_cast<cindex_t>(gen.range(2, 4));
        Matrix m = gen.zone(n, 4, 5);
        Matrix opened = m;
        // Row 0 holds the lower bounds, and clearing the low bit makes them strict: x1 >= 2 is raw
        // -3 and becomes -4, x1 > 2. This has to come first, since the loop below would turn -3
        // into -2, x1 > 1. Afterwards row 0 is even and the loop passes over it.
        for (cindex_t i = 1; i < n; ++i) opened[i] &= ~1;
        for (cindex_t i = 0; i < n; ++i) {
            for (cindex_t j = 0; j < n; ++j) {
                raw_t& e = opened[i * n + j];
                // A non-strict bound moves up to the next strict one: <=3 is raw 7 and becomes 8,
                // <4. Strict and infinite entries stay, and so does the diagonal.
                if (i != j && dbm_raw_is_finite(e) && (e & 1)) e += 1;
            }
        }
        dbm_t z = zoneOf(m, n);
        z.widen();
        ASSERT_FALSE(z.isEmpty());
        Matrix got = matrixOf(z);
        ASSERT_TRUE(dbm_is_closed(got.data(), n)) << show(got, n);
        // Quarter steps put three values strictly between two integers, enough for three clocks in
        // strict order inside one unit interval. Half steps would leave such cells untested.
        forEachPoint(n, 6, 0.25, [&](const Point& p) {
            ASSERT_EQ(inMatrix(got, n, p), inMatrix(opened, n, p)) << show(p) << show(m, n);
        });
    }
}

TEST(Zone, ConstantsBeyondTheLimitAreRejectedInDebugBuilds)
{
    dbm_t z = zoneOf(unconstrained(3), 3);
    // In a build with NDEBUG this macro just runs the statement and expects no death.
    EXPECT_DEBUG_DEATH(z.assignClockValue(1, DBM_MAX_CONSTANT + 1), "");
}

// ---- Every operation on a handle against the matrix operation ----

struct Params {
    // For dimension n the test draws k and a from 1 to n - 1, so they are never the reference
    // clock, while b may also be 0. The constraints must not be empty, because one operation reads
    // the first of them.
    cindex_t k, a, b;
    int32_t c;
    uint32_t stopped[1];
    std::vector<constraint_t> constraints;
    Matrix other;
};

// Applies the handle operation; the matrix operation on a copy gives the
// expected result (false: the zone is empty). `copies` marks operations
// whose test does not avoid every needless copy.
struct Operation {
    const char* name;
    std::function<void(dbm_t&, const Params&)> zone;
    std::function<bool(Matrix&, cindex_t, const Params&)> matrix;
    // False by default, so a new operation is held to the no-copy check unless its entry opts out.
    bool copies = false;
};

// Both lambdas of an entry must apply the same change with the same parameters. The matrix side
// returns true where the operation cannot empty a zone, and passes on the result of the matrix
// function where it can. The order of entries does not matter, since the test starts each one from
// the same zone.
std::vector<Operation> operations()
{
    return {
        {"future", [](dbm_t& z, const Params&) { z.future(); },
         [](Matrix& m, cindex_t n, const Params&) { dbm_future(m.data(), n); return true; }},
        {"future stopped", [](dbm_t& z, const Params& q) { z.futureWithStopped(q.stopped); },
         [](Matrix& m, cindex_t n, const Params& q) { dbm_future_with_stopped(m.data(), n, q.stopped); return true; }, true},
        {"past", [](dbm_t& z, const Params&) { z.past(); },
         [](Matrix& m, cindex_t n, const Params&) { dbm_past(m.data(), n, 1); return true; }},
        {"past stopped", [](dbm_t& z, const Params& q) { z.pastWithStopped(q.stopped); },
         [](Matrix& m, cindex_t n, const Params& q) { dbm_past_with_stopped(m.data(), n, q.stopped); return true; }, true},
        {"unconstrain", [](dbm_t& z, const Params& q) { z.unconstrainClock(q.k); },
         [](Matrix& m, cindex_t n, const Params& q) { dbm_unconstrain_clock(m.data(), n, q.k); return true; }},
        {"free up", [](dbm_t& z, const Params& q) { z.freeUp(q.k); },
         [](Matrix& m, cindex_t n, const Params& q) { dbm_free_upper(m.data(), n, q.k); return true; }},
        {"free down", [](dbm_t& z, const Params& q) { z.freeDown(q.k); },
         [](Matrix& m, cindex_t n, const Params& q) { dbm_free_lower(m.data(), n, q.k); return true; }},
        {"free all down", [](dbm_t& z, const Params&) { z.freeAllDown(); },
         [](Matrix& m, cindex_t n, const Params&) { dbm_free_all_lower(m.data(), n); return true; }},
        {"free all up", [](dbm_t& z, const Params&) { z.freeAllUp(); },
         [](Matrix& m, cindex_t n, const Params&) { dbm_free_all_upper(m.data(), n); return true; }},
        {"swap", [](dbm_t& z, const Params& q) { z.swapClockPair(q.k, q.a); },
         [](Matrix& m, cindex_t n, const Params& q) { dbm_swap_clocks(m.data(), n, q.k, q.a); return true; },
         true}, // avoids the copy only for two equal clocks
        {"copy clock", [](dbm_t& z, const Params& q) { z.copyClock(q.a, q.b); },
         [](Matrix& m, cindex_t n, const Params& q) { dbm_copy_clock(m.data(), n, q.a, q.b); return true; }},
        {"update clock", [](dbm_t& z, const Params& q) { z.updateClock(q.a, q.b, q.c); },
         [](Matrix& m, cindex_t n, const Params& q) { dbm_update_clock(m.data(), n, q.a, q.b, q.c); return true; }},
        {"assign value", [](dbm_t& z, const Params& q) { z.assignClockValue(q.k, q.c); },
         [](Matrix& m, cindex_t n, const Params& q) { dbm_assign_clock_value(m.data(), n, q.k, q.c); return true; }},
        {"relax all", [](dbm_t& z, const Params&) { z.relaxAll(); },
         [](Matrix& m, cindex_t n, const Params&) { dbm_relax_all(m.data(), n); return true; }},
        {"relax down", [](dbm_t& z, const Params& q) { z.relaxDownClock(q.b); },
         [](Matrix& m, cindex_t n, const Params& q) { dbm_relax_column(m.data(), n, q.b); return true; }},
        {"relax up", [](dbm_t& z, const Params& q) { z.relaxUpClock(q.b); },
         [](Matrix& m, cindex_t n, const Params& q) { dbm_relax_row(m.data(), n, q.b); return true; }},
        {"hull", [](dbm_t& z, const Params& q) { z.hullWithMatrix(q.other.data()); },
         [](Matrix& m, cindex_t n, const Params& q) { dbm_hull_into(m.data(), q.other.data(), n); return true; }},
        {"constrain one", [](dbm_t& z, const Params& q) { z.constrainOne(q.constraints[0].i, q.constraints[0].j, q.constraints[0].value); },
         [](Matrix& m, cindex_t n, const Params& q) {
             return dbm_constrain_one(m.data(), n, q.constraints[0].i, q.constraints[0].j, q.constraints[0].value);
         }},
        {"constrain many", [](dbm_t& z, const Params& q) { z.constrainMany(q.constraints.data(), q.constraints.size()); },
         [](Matrix& m, cindex_t n, const Params& q) { return dbm_constrain_many(m.data(), n, q.constraints.data(), q.constraints.size()); }},
        {"constrain indexed", [](dbm_t& z, const Params& q) {
             // The identity table makes every index stand for itself, so the result must equal
             // that of constraining with the plain list. Four entries cover the largest dimension
             // drawn.
             cindex_t table[4] = {0, 1, 2, 3};
             z.constrainIndexed(table, q.constraints.data(), q.constraints.size());
         },
         [](Matrix& m, cindex_t n, const Params& q) { return dbm_constrain_many(m.data(), n, q.constraints.data(), q.constraints.size()); }},
        {"pin", [](dbm_t& z, const Params& q) { z.pinClock(q.k, q.c); },
         [](Matrix& m, cindex_t n, const Params& q) { return dbm_pin_clock(m.data(), n, q.k, q.c); }},
        {"strict upper", [](dbm_t& z, const Params&) { z.strictUpperBounds(); },
         [](Matrix& m, cindex_t n, const Params&) { return dbm_strict_upper(m.data(), n); }, true},
        {"strict lower", [](dbm_t& z, const Params&) { z.strictLowerBounds(); },
         [](Matrix& m, cindex_t n, const Params&) { return dbm_strict_lower(m.data(), n); }, true},
        {"intersect matrix", [](dbm_t& z, const Params& q) { z.intersectMatrix(q.other.data()); },
         [](Matrix& m, cindex_t n, const Params& q) { return dbm_intersect(m.data(), q.other.data(), n); }},
        {"intersect zone", [](dbm_t& z, const Params& q) { z.intersectZone(zoneOf(q.other, z.getDimension())); },
         [](Matrix& m, cindex_t n, const Params& q) { return dbm_intersect(m.data(), q.other.data(), n); }},
        {"assign matrix", [](dbm_t& z, const Params& q) { z.assignMatrix(q.other.data(), z.getDimension()); },
         [](Matrix& m, cindex_t, const Params& q) { m = q.other; return true; }},
        {"unconstrained", [](dbm_t& z, const Params&) { z.makeUnconstrained(); },
         [](Matrix& m, cindex_t n, const Params&) { dbm_set_unconstrained(m.data(), n); return true; }},
        {"origin", [](dbm_t& z, const Params&) { z.makeOrigin(); },
         [](Matrix& m, cindex_t, const Params&) { std::fill(m.begin(), m.end(), DBM_LE_ZERO); return true; }},
    };
}

// Shared: the result matches, the other owner keeps its zone, and a change
// that changes nothing keeps the shared record. Single owner (interned
// first): the result matches and the hash-consing table stays consistent.
TEST(ZoneProperty, OperationsMatchTheMatrixOperationsAndAvoidCopies)
{
    Generator gen(909);
    std::vector<Operation> ops = operations();
    for (int round = 0; round < 300; ++round) {
        cindex_t n = static_cast<cindex_t>(gen.range(2, 4));
        // Zones that operations often leave unchanged: few constraints, some delayed.
        Matrix z = gen.zone(n, 4, gen.range(1, 4));
        // A zone that is already delayed gives the future operation nothing to do, which exercises
        // the path without a copy.
        if (gen.coin()) dbm_future(z.data(), n);
        Params q;
        q.k = static_cast<cindex_t>(gen.range(1, static_cast<int>(n) - 1));
        q.a = static_cast<cindex_t>(gen.range(1, static_cast<int>(n) - 1));
        q.b = static_cast<cindex_t>(gen.range(0, static_cast<int>(n) - 1));
        q.c = gen.range(0, 3);
        // The masks drop clock 0 and the clocks beyond the dimension: for n = 3, a draw of 15
        // becomes 6, clocks 1 and 2.
        q.stopped[0] = static_cast<uint32_t>(gen.range(0, 15)) & ~1u & ((1u << n) - 1);
        q.constraints = gen.constraints(n, 4, 3);
        // Half of the time the other zone starts as z itself, so that hull, intersection and
        // assignment often change nothing.
        q.other = gen.coin() ? gen.zone(n, 4, 3) : z;
        if (gen.coin()) dbm_future(q.other.data(), n);
        std::vector<dbm_t> owners; // kept until the table is checked
        for (const Operation& op : ops) {
            Matrix expected = z;
            bool nonEmpty = op.matrix(expected, n, q);

            // The second owner makes the record shared, so an operation that changes the zone has
            // to copy it before writing.
            dbm_t keeper = zoneOf(z, n);
            dbm_t shared = keeper;
            op.zone(shared, q);
            ASSERT_EQ(matrixOf(keeper), z) << op.name << " wrote into a shared record";
            ASSERT_EQ(shared.isEmpty(), !nonEmpty) << op.name << show(z, n);
            // An empty result must keep its dimension as well, so this comes before the early
            // exit.
            ASSERT_EQ(shared.getDimension(), n);
            if (!nonEmpty) continue;
            ASSERT_EQ(matrixOf(shared), expected) << op.name << show(z, n) << "\nexpected" << show(expected, n);
            // The matrix result decides whether anything changed. If nothing did, the handle must
            // still hold the same record as keeper.
            if (expected == z && !op.copies) {
                EXPECT_EQ(shared, keeper) << op.name << " copied although nothing changed" << show(z, n);
            }

            dbm_t own = zoneOf(z, n);
            // A record that is interned and has one owner tempts an operation to write in place.
            // It must leave the table first, or it would stay filed under the hash of its old
            // contents.
            own.intern();
            op.zone(own, q);
            ASSERT_FALSE(own.isEmpty()) << op.name;
            ASSERT_EQ(matrixOf(own), expected) << op.name << " on a single owner";
            // The stored copy keeps the result alive up to the table check, so a damaged entry
            // cannot disappear with its last owner.
            owners.push_back(own);
        }
        ASSERT_TRUE(dbm_intern_table_is_consistent()) << "a record was changed while interned";
    }
}

} // namespace
