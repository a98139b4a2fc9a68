/*
 * Checks the clock operations on difference bound matrices, first on small worked examples and
 * then on generated zones compared with a definition point by point. A zone over n clocks is a
 * flat row-major matrix: entry i * n + j bounds x_i - x_j, and clock 0 is the constant zero, so
 * column 0 holds upper bounds and row 0 negated lower bounds. A raw bound is 2c + 1 for <= c and
 * 2c for < c. The property tests apply an operation to a copy and ask an oracle about the zone as
 * it was before.
 */
#include "dbm/clocks.h"

#include <gtest/gtest.h>

#include <functional>

#include "dbm/zone_oracle.h"

using namespace zone_oracle;

namespace {

constexpr raw_t INF = DBM_INFINITY;

// With each difference bounded by (<= 0) in both directions, the only point left is the one where
// all clocks are 0.
Matrix origin(cindex_t n) { return Matrix(static_cast<size_t>(n) * n, DBM_LE_ZERO); }

TEST(ClockOps, FutureOfTheOriginAndItsPast)
{
    Matrix m = origin(3);
    dbm_future(m.data(), 3);
    // Delay removes the upper bounds in column 0 and leaves the differences alone, so x1 and x2
    // grow together and stay equal.
    Matrix expected = {1, 1, 1, INF, 1, 1, INF, 1, 1};
    EXPECT_EQ(m, expected) << show(m, 3);
    dbm_past(m.data(), 3, 1);
    EXPECT_EQ(m, expected) << "both lower bounds are already (<= 0)";
}

TEST(ClockOps, IdentityAssignmentsChangeNothing)
{
    Matrix m = closedZone(3, {{1, 0, dbm_raw_le(4)}, {0, 2, dbm_raw_lt(-1)}, {1, 2, dbm_raw_le(2)}});
    Matrix before = m;
    // These are x1 := x1, x2 := x2 + 0 and x1 := x1 + 0. An operation that first released the
    // target clock would lose its bounds here, so equal operands need a path of their own.
    dbm_copy_clock(m.data(), 3, 1, 1);
    dbm_shift_clock(m.data(), 3, 2, 0);
    dbm_update_clock(m.data(), 3, 1, 1, 0);
    EXPECT_EQ(m, before);
}

TEST(ClockOps, AssignValueOnTheUnconstrainedZone)
{
    for (cindex_t k = 1; k < 3; ++k) {
        Matrix m = unconstrained(3);
        dbm_assign_clock_value(m.data(), 3, k, 5);
        // The other clock: 2 when k is 1, and 1 when k is 2.
        cindex_t j = 3 - k;
        // The raw value is 2 * 5 + 1 = 11 for x_k <= 5, and the lower bound -x_k <= -5 is 2 * -5 +
        // 1 = -9.
        EXPECT_EQ(m[k * 3 + 0], 11);
        EXPECT_EQ(m[k], -9);
        // x_j is at least 0, so x_k - x_j is at most 5. The opposite difference has no bound,
        // because x_j can be as large as it likes.
        EXPECT_EQ(m[k * 3 + j], 11);
        EXPECT_EQ(m[j * 3 + k], INF);
        EXPECT_EQ(m[k * 3 + k], DBM_LE_ZERO);
        EXPECT_TRUE(dbm_is_closed(m.data(), 3));
    }
}

TEST(ClockOps, PinClock)
{
    struct Case {
        int low, high;
        bool nonEmpty;
    } cases[] = {{2, 7, true}, {5, 5, true}, {6, 7, false}, {0, 4, false}};
    // The intervals for x1 cover 5 strictly inside, 5 as the only value, and intervals wholly
    // above and wholly below 5.
    for (const Case& c : cases) {
        Matrix m = closedZone(3, {{0, 1, dbm_raw_le(-c.low)}, {1, 0, dbm_raw_le(c.high)}, {2, 1, dbm_raw_le(1)}});
        bool result = dbm_pin_clock(m.data(), 3, 1, 5);
        EXPECT_EQ(result, c.nonEmpty) << c.low << ".." << c.high;
        if (!result) {
            // An empty result is marked in the first entry, and the other entries are not read
            // after that.
            EXPECT_EQ(m[0], DBM_EMPTY_MARK);
            continue;
        }
        EXPECT_EQ(m[3], dbm_raw_le(5));
        EXPECT_EQ(m[1], dbm_raw_le(-5));
        // Pinning has to tighten the other clocks too: x2 <= x1 + 1 with x1 = 5 gives x2 <= 6.
        EXPECT_EQ(m[2 * 3], dbm_raw_le(6)) << "x2 <= x1 + 1 closes to x2 <= 6";
    }
}

TEST(ClockOps, ConstraintArrays)
{
    // The zone is x1 <= 4 and x2 >= 1; the blocks below each work on their own copy of it.
    Matrix zone = closedZone(3, {{1, 0, dbm_raw_le(4)}, {0, 2, dbm_raw_le(-1)}});
    {
        Matrix m = zone;
        constraint_t loose[] = {{1, 0, dbm_raw_le(9)}, {0, 2, dbm_raw_le(0)}, {1, 2, INF}};
        EXPECT_TRUE(dbm_constrain_many(m.data(), 3, loose, 3));
        EXPECT_EQ(m, zone) << "looser constraints leave the zone as it is";
    }
    {
        Matrix m = zone;
        // The first constraint is x1 >= 5, which contradicts x1 <= 4, so the result is empty
        // whatever the second one says.
        constraint_t contradicting[] = {{0, 1, dbm_raw_le(-5)}, {2, 0, dbm_raw_le(3)}};
        EXPECT_FALSE(dbm_constrain_many(m.data(), 3, contradicting, 2));
        EXPECT_EQ(m[0], DBM_EMPTY_MARK);
    }
    {
        // Constraints in the caller's numbering: its clock 7 is matrix clock 1.
        Matrix m = zone;
        // The table also has to map 0 to 0, because the second index of the constraint is the
        // reference clock and goes through the same translation.
        cindex_t table[8] = {0, 0, 0, 0, 0, 0, 0, 1};
        constraint_t indexed[] = {{7, 0, dbm_raw_lt(2)}};
        EXPECT_TRUE(dbm_constrain_indexed(m.data(), 3, table, indexed, 1));
        EXPECT_EQ(m[3], dbm_raw_lt(2));
        // An empty list is allowed and reports the zone as non-empty.
        EXPECT_TRUE(dbm_constrain_indexed(m.data(), 3, table, indexed, 0));
    }
    {
        Matrix m = zone;
        // The marks gather the clocks named by new bounds, so that one closing at the end can
        // serve several constraints. The bound x2 - x1 <= 0 sets bits 2 and 1, giving 0b110.
        uint32_t touched[1] = {0};
        EXPECT_TRUE(dbm_constrain_mark(m.data(), 3, 2, 1, dbm_raw_le(0), touched));
        EXPECT_EQ(touched[0], 0b110u);
        EXPECT_TRUE(dbm_close_touched(m.data(), 3, touched));
        // x1 >= 5 against x1 <= 4 sums to -5 + 4 = -1, a negative cycle, so the contradiction is
        // reported by the call that adds the bound.
        EXPECT_FALSE(dbm_constrain_mark(m.data(), 3, 0, 1, dbm_raw_le(-5), touched));
    }
}

TEST(ClockOps, ChangeOfClockSet)
{
    // Old clocks {0, 1, 2}; x1 in [1, 3], x2 - x1 <= 2.
    Matrix old = closedZone(3, {{0, 1, dbm_raw_le(-1)}, {1, 0, dbm_raw_le(3)}, {2, 1, dbm_raw_le(2)}});
    {
        // Bit i of a set stands for clock i. The new set adds clock 3, and the table receives each
        // clock's row in the new matrix.
        uint32_t oldSet[1] = {0b0111}, newSet[1] = {0b1111};
        cindex_t table[32] = {};
        Matrix added(16);
        EXPECT_EQ(dbm_change_clocks(added.data(), old.data(), 3, oldSet, newSet, 1, table), 4u);
        EXPECT_EQ(table[3], 3u);
        for (cindex_t i = 0; i < 3; ++i) {
            for (cindex_t j = 0; j < 3; ++j) EXPECT_EQ(added[i * 4 + j], old[i * 3 + j]);
            // The new clock is only known to be at least 0, so x_i - x_3 is at most the upper
            // bound of x_i, which is what column 0 holds.
            EXPECT_EQ(added[i * 4 + 3], old[i * 3]) << "the new clock's column copies column 0";
        }
        EXPECT_EQ(added[3], DBM_LE_ZERO);
        // The new clock has no upper bound, while its lower bound and its diagonal entry are (<=
        // 0).
        EXPECT_EQ(added[3 * 4 + 0], INF);
        EXPECT_EQ(added[3 * 4 + 3], DBM_LE_ZERO);
        EXPECT_TRUE(dbm_is_closed(added.data(), 4));
    }
    {
        uint32_t oldSet[1] = {0b0111}, newSet[1] = {0b0101};
        cindex_t table[32] = {};
        Matrix removed(4);
        EXPECT_EQ(dbm_change_clocks(removed.data(), old.data(), 3, oldSet, newSet, 1, table), 2u);
        EXPECT_EQ(table[2], 1u);
        // Dropping clock 1 keeps the rows and columns of clocks 0 and 2, that is entries (0,0),
        // (0,2), (2,0) and (2,2). The old matrix is closed, so x2 <= 3 + 2 = 5 is already stored
        // and survives without x1.
        Matrix expected = {old[0], old[2], old[6], old[8]};
        EXPECT_EQ(removed, expected);
    }
}

TEST(ClockOps, ClockMapOverSeveralWords)
{
    uint32_t oldSet[2] = {0x00000003u, 0x00000001u}; // clocks 0, 1, 32
    uint32_t newSet[2] = {0x00000005u, 0x00000003u}; // clocks 0, 2, 32, 33
    cindex_t table[64] = {};
    int32_t map[64] = {};
    // The table gives a clock its rank among the bits of the new set: clocks 0, 2, 32 and 33
    // become 0, 1, 2 and 3.
    EXPECT_EQ(dbm_clock_map_from_bits(oldSet, newSet, 2, table, map), 4u);
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[2], 1u);
    EXPECT_EQ(table[32], 2u);
    EXPECT_EQ(table[33], 3u);
    // The map goes from a new index to the old one, with -1 for a clock that was not there. Clock
    // 32 had old index 2, after 0 and 1, while 2 and 33 are new.
    int32_t expected[4] = {0, -1, 2, -1};
    for (int m = 0; m < 4; ++m) EXPECT_EQ(map[m], expected[m]) << m;
}

TEST(ClockOps, PastWithStoppedClocksAtTheExtremes)
{
    Matrix z = closedZone(4, {{0, 1, dbm_raw_le(-2)}, {1, 0, dbm_raw_le(4)}, {0, 3, dbm_raw_lt(-1)}, {2, 3, dbm_raw_le(1)}});
    ASSERT_FALSE(z.empty());
    // The set of all stopped clocks leaves out bit 0, the reference clock. With all of them
    // stopped no time can be undone, and with none stopped the result has to equal the ordinary
    // past.
    uint32_t all[1] = {0b1110}, none[1] = {0};
    Matrix stopped = z;
    dbm_past_with_stopped(stopped.data(), 4, all);
    EXPECT_EQ(stopped, z);
    Matrix running = z, plain = z;
    dbm_past_with_stopped(running.data(), 4, none);
    dbm_past(plain.data(), 4, 1);
    EXPECT_EQ(running, plain);
}

// x1 runs, x2 is stopped; x2 <= x1 <= 5. The point x1 = 3, x2 = 3 moves back
// to x1 = 0, x2 = 3 although x1's lower bound is already 0.
TEST(ClockOps, PastWithStoppedClocksLetsTheRunningClockFallBehind)
{
    Matrix z = closedZone(3, {{1, 0, dbm_raw_le(5)}, {2, 1, dbm_raw_le(0)}});
    // Bit 2 stops x2. In the point checked below x2 - x1 is 3, so the old bound of 0 on that
    // difference has to be given up.
    uint32_t stopped[1] = {0b100};
    dbm_past_with_stopped(z.data(), 3, stopped);
    EXPECT_TRUE(inMatrix(z, 3, {0, 0, 3})) << show(z, 3);
}

TEST(ClockOps, FreeingAndItsTests)
{
    Matrix z = closedZone(3, {{0, 1, dbm_raw_le(-1)}, {1, 0, dbm_raw_le(3)}, {2, 1, dbm_raw_lt(2)}});
    // The result packs the position of the entry, row in the low 16 bits and column in the high
    // ones. Position (0, 0) is the diagonal and no clock bound, which leaves 0 free to mean that
    // nothing was found.
    EXPECT_EQ(dbm_find_lower_constraint(z.data(), 3), 0u | (1u << 16)) << "(0, 1) holds x1 >= 1";
    Matrix lower = z;
    dbm_free_all_lower(lower.data(), 3);
    EXPECT_EQ(dbm_find_lower_constraint(lower.data(), 3), 0u);
    EXPECT_FALSE(dbm_is_free_all_upper(z.data(), 3));
    Matrix upper = z;
    dbm_free_all_upper(upper.data(), 3);
    EXPECT_TRUE(dbm_is_free_all_upper(upper.data(), 3));
    EXPECT_EQ(upper[1], z[1]) << "lower bounds stay";
    Matrix u = unconstrained(3);
    EXPECT_TRUE(dbm_is_unconstrained(u.data(), 3));
    EXPECT_FALSE(dbm_is_unconstrained(z.data(), 3));
    // A matrix of dimension 1 holds only the reference clock, so there is nothing to constrain.
    raw_t one[1] = {DBM_LE_ZERO};
    EXPECT_TRUE(dbm_is_unconstrained(one, 1));
}

// Repeated shifts by the largest constant push x1 past the raw range: the
// bounds saturate (upper bound infinity, lower bound the raw minimum) instead
// of wrapping round into a false emptiness.
TEST(ClockOps, ShiftsBeyondTheRawRangeSaturate)
{
    Matrix m = closedZone(3, {{0, 1, dbm_raw_le(-DBM_MAX_CONSTANT)}, {1, 0, dbm_raw_le(DBM_MAX_CONSTANT)}});
    // x1 starts at exactly DBM_MAX_CONSTANT, so after three shifts it would be four times that
    // constant.
    for (int k = 0; k < 3; ++k) dbm_shift_clock(m.data(), 3, 1, DBM_MAX_CONSTANT);
    EXPECT_EQ(m[3], INF);
    EXPECT_EQ(m[1], DBM_RAW_MIN);
    EXPECT_TRUE(dbm_close_all(m.data(), 3)) << show(m, 3);
    Matrix v = unconstrained(3);
    dbm_assign_clock_value(v.data(), 3, 1, DBM_MAX_CONSTANT);
    dbm_update_clock(v.data(), 3, 2, 1, DBM_MAX_CONSTANT);
    EXPECT_TRUE(dbm_close_all(v.data(), 3));
    // x1 is set to the constant and x2 to x1 plus the constant. The factors are doubles, so the
    // coordinates are not computed in integer arithmetic.
    EXPECT_TRUE(inMatrix(v, 3, {0, 1.0 * DBM_MAX_CONSTANT, 2.0 * DBM_MAX_CONSTANT})) << show(v, 3);
}

// Bit sets and clock maps beyond the stack scratch space come from the heap.
TEST(ClockOps, LargeDimensionsUseHeapScratch)
{
    const cindex_t n = 1100;
    Matrix m = unconstrained(n);
    // The guard is x1 <= 5 and x_(n-1) - x1 <= 2, so closing gives x_(n-1) <= 7, a bound that
    // exists only by way of clock 1.
    constraint_t guard[] = {{1, 0, dbm_raw_le(5)}, {n - 1, 1, dbm_raw_le(2)}};
    ASSERT_TRUE(dbm_constrain_many(m.data(), n, guard, 2));
    EXPECT_EQ(m[(n - 1) * n], dbm_raw_le(7));

    const cindex_t words = dbm_bit_words(n);
    std::vector<uint32_t> oldSet(words, ~0u), newSet(words, ~0u);
    // 1100 is 34 * 32 + 12, so the last word has only its low 12 bits set, for clocks 1088 to
    // 1099. Bits beyond the dimension have to be clear; this mask suits an n that is not a
    // multiple of 32.
    oldSet[words - 1] = newSet[words - 1] = (1u << (n % 32)) - 1;
    newSet[0] &= ~(1u << 1); // drop clock 1
    std::vector<cindex_t> table(32 * words);
    Matrix smaller(static_cast<size_t>(n - 1) * (n - 1));
    ASSERT_EQ(dbm_change_clocks(smaller.data(), m.data(), n, oldSet.data(), newSet.data(), words, table.data()), n - 1);
    // The last clock moves from index n - 1 to n - 2 and the row length is now n - 1, so this
    // entry is its upper bound.
    EXPECT_EQ(smaller[(n - 2) * (n - 1)], dbm_raw_le(7)) << "the bound through the dropped clock stays";
}

// ---- Brute-force comparison on a grid ----

struct Params {
    cindex_t k, a, b;
    int32_t c;
    uint32_t stopped[1];
};

constexpr double TOP = 6.5;   // grid values of each clock
constexpr double SEARCH = 20; // how far the existential searches go (past every bound)
constexpr double FINE = 0.25; // their step (valid for one free variable)

using Apply = std::function<void(raw_t*, cindex_t, const Params&)>;
using Oracle = std::function<bool(const Matrix&, cindex_t, const Params&, Point&)>;

// Pairs a matrix operation with its definition. The oracle is given the zone before the operation
// and decides whether a point belongs to the result, without looking at the computed matrix.
struct Operation {
    const char* name;
    Apply apply;
    Oracle oracle;
    bool exact; // otherwise the result only has to contain the oracle's points
};

// p - t * running stays non-negative and lies in z for some t >= 0.
bool delayedIn(const Matrix& z, cindex_t n, Point& p, const uint32_t* stopped, double sign)
{
    // Reusing the buffer saves an allocation on each call. It is overwritten from p first, so
    // nothing carries over, and stopped clocks keep their value from p through the whole loop.
    thread_local Point q;
    q = p;
    for (double t = 0; t <= SEARCH + 1e-9; t += FINE) {
        bool ok = true;
        for (cindex_t i = 1; i < n && ok; ++i) {
            if (stopped && dbm_bit_is_set(stopped, i)) continue;
            // The sign sets the direction of the search: -1 looks for an earlier point in the
            // zone, as the future needs, and +1 for a later one, as the past needs.
            q[i] = p[i] + sign * t;
            ok = q[i] >= 0;
        }
        if (!ok) return false; // going further back only makes it more negative
        if (inMatrix(z, n, q)) return true;
    }
    return false;
}

// The oracles work backwards: given a point of the result, they look for a point of the old zone
// that the operation would take there.
std::vector<Operation> operations()
{
    auto inZ = [](const Matrix& z, cindex_t n, const Point& q) { return inMatrix(z, n, q); };
    return {
        {"future", [](raw_t* d, cindex_t n, const Params&) { dbm_future(d, n); },
         [](const Matrix& z, cindex_t n, const Params&, Point& p) { return delayedIn(z, n, p, nullptr, -1); }, true},
        {"past", [](raw_t* d, cindex_t n, const Params&) { dbm_past(d, n, 1); },
         [](const Matrix& z, cindex_t n, const Params&, Point& p) { return delayedIn(z, n, p, nullptr, +1); }, true},
        {"future with stopped", [](raw_t* d, cindex_t n, const Params& q) { dbm_future_with_stopped(d, n, q.stopped); },
         [](const Matrix& z, cindex_t n, const Params& q, Point& p) { return delayedIn(z, n, p, q.stopped, -1); }, false},
        {"past with stopped", [](raw_t* d, cindex_t n, const Params& q) { dbm_past_with_stopped(d, n, q.stopped); },
         [](const Matrix& z, cindex_t n, const Params& q, Point& p) { return delayedIn(z, n, p, q.stopped, +1); }, false},
        {"assign value", [](raw_t* d, cindex_t n, const Params& q) { dbm_assign_clock_value(d, n, q.k, q.c); },
         [inZ](const Matrix& z, cindex_t n, const Params& q, Point& p) {
             // After x_k := c the point must have x_k = c, while the old value of x_k is forgotten
             // and may have been anything in the searched range.
             return p[q.k] == q.c && existsValue(p, q.k, 0, SEARCH, FINE, [&](const Point& r) { return inZ(z, n, r); });
         }, true},
        {"copy clock", [](raw_t* d, cindex_t n, const Params& q) { dbm_copy_clock(d, n, q.a, q.b); },
         [inZ](const Matrix& z, cindex_t n, const Params& q, Point& p) {
             // For x_a := x_a the old value is not forgotten, so the search below would accept too
             // many points.
             if (q.a == q.b) return inZ(z, n, p);
             return p[q.a] == p[q.b] && existsValue(p, q.a, 0, SEARCH, FINE, [&](const Point& r) { return inZ(z, n, r); });
         }, true},
        {"update clock", [](raw_t* d, cindex_t n, const Params& q) { dbm_update_clock(d, n, q.a, q.b, q.c); },
         [inZ](const Matrix& z, cindex_t n, const Params& q, Point& p) {
             // With equal operands this is a shift, which is undone by subtracting c; no search is
             // needed. With different operands the old x_a is lost and has to be searched for.
             if (q.a == q.b) {
                 Point r = p;
                 r[q.a] -= q.c;
                 return inZ(z, n, r);
             }
             return p[q.a] == p[q.b] + q.c &&
                    existsValue(p, q.a, 0, SEARCH, FINE, [&](const Point& r) { return inZ(z, n, r); });
         }, true},
        {"unconstrain clock", [](raw_t* d, cindex_t n, const Params& q) { dbm_unconstrain_clock(d, n, q.k); },
         [inZ](const Matrix& z, cindex_t n, const Params& q, Point& p) {
             return existsValue(p, q.k, 0, SEARCH, FINE, [&](const Point& r) { return inZ(z, n, r); });
         }, true},
        {"free upper", [](raw_t* d, cindex_t n, const Params& q) { dbm_free_upper(d, n, q.k); },
         [inZ](const Matrix& z, cindex_t n, const Params& q, Point& p) {
             // Freeing the upper bound lets x_k grow, so the old value was at most the present
             // one. Freeing the lower bound below is the mirror case and searches upwards from it.
             return existsValue(p, q.k, 0, p[q.k], FINE, [&](const Point& r) { return inZ(z, n, r); });
         }, true},
        {"free lower", [](raw_t* d, cindex_t n, const Params& q) { dbm_free_lower(d, n, q.k); },
         [inZ](const Matrix& z, cindex_t n, const Params& q, Point& p) {
             return existsValue(p, q.k, p[q.k], SEARCH, FINE, [&](const Point& r) { return inZ(z, n, r); });
         }, true},
        {"free all lower", [](raw_t* d, cindex_t n, const Params&) { dbm_free_all_lower(d, n); },
         [inZ](const Matrix& z, cindex_t n, const Params&, Point& p) { return inZ(z, n, p); }, false},
        {"free all upper", [](raw_t* d, cindex_t n, const Params&) { dbm_free_all_upper(d, n); },
         [inZ](const Matrix& z, cindex_t n, const Params&, Point& p) { return inZ(z, n, p); }, false},
        {"swap clocks", [](raw_t* d, cindex_t n, const Params& q) { dbm_swap_clocks(d, n, q.a, q.b); },
         [inZ](const Matrix& z, cindex_t n, const Params& q, Point& p) {
             Point r = p;
             std::swap(r[q.a], r[q.b]);
             return inZ(z, n, r);
         }, true},
    };
}

TEST(ClockOpsProperty, AgreeWithTheirDefinitionsOnAGrid)
{
    Generator gen(202);
    std::vector<Operation> ops = operations();
    for (int round = 0; round < 120; ++round) {
        cindex_t n = static_cast<cindex_t>(gen.range(2, 4));
        Matrix z = gen.zone(n, 5, 5);
        Params q;
        q.k = static_cast<cindex_t>(gen.range(1, static_cast<int>(n) - 1));
        q.a = static_cast<cindex_t>(gen.range(1, static_cast<int>(n) - 1));
        // The source may be clock 0, which turns a copy into a reset to 0 and an update into x_a
        // := c. The targets start at 1, since the reference clock is not assigned.
        q.b = static_cast<cindex_t>(gen.range(0, static_cast<int>(n) - 1));
        q.c = gen.range(0, 4);
        // The masks remove the reference clock and the clocks beyond the dimension: for n = 3 a
        // draw of 15 becomes 0b110.
        q.stopped[0] = static_cast<uint32_t>(gen.range(0, 15)) & ~1u & ((1u << n) - 1);
        for (const Operation& op : ops) {
            Matrix r = z;
            op.apply(r.data(), n, q);
            // Closedness is tested apart from the points, because a matrix that is not closed can
            // still describe the right set.
            ASSERT_TRUE(dbm_is_closed(r.data(), n)) << op.name << show(z, n) << "\ngave" << show(r, n);
            forEachPoint(n, TOP, 0.5, [&](const Point& point) {
                // The oracle takes its point by non-const reference, so it gets a copy of its own.
                Point p = point;
                bool wanted = op.oracle(z, n, q, p);
                bool got = inMatrix(r, n, p);
                if (op.exact) {
                    // ASSERT leaves only the lambda, so a mismatch is reported and the walk goes
                    // on with the next grid point.
                    ASSERT_EQ(got, wanted) << op.name << " at " << show(p) << " of" << show(z, n) << "\ngave" << show(r, n);
                } else if (wanted) {
                    ASSERT_TRUE(got) << op.name << " lost " << show(p) << " of" << show(z, n) << "\ngave" << show(r, n);
                }
            });
        }
    }
}

TEST(ConstraintProperty, ConstrainAndIntersectAgreeWithTheGrid)
{
    Generator gen(303);
    for (int round = 0; round < 300; ++round) {
        cindex_t n = static_cast<cindex_t>(gen.range(2, 4));
        Matrix z = gen.zone(n, 5, 4);
        std::vector<constraint_t> cs = gen.constraints(n, 5, 3);
        Matrix many = z;
        bool manyNonEmpty = dbm_constrain_many(many.data(), n, cs.data(), cs.size());
        Matrix one = z;
        bool oneNonEmpty = true;
        // The && stops further calls once the zone is empty, so dbm_constrain_one is not given a
        // matrix that is already marked as empty.
        for (const constraint_t& c : cs) oneNonEmpty = oneNonEmpty && dbm_constrain_one(one.data(), n, c.i, c.j, c.value);
        Matrix e = gen.zone(n, 5, 4);
        Matrix both = z;
        bool bothNonEmpty = dbm_intersect(both.data(), e.data(), n);

        // The reference: the entrywise minimum closed in full.
        Matrix reference = withConstraints(n, cs);
        // The smaller raw value is the tighter bound, because 2c for < c lies just below 2c + 1
        // for <= c. The entrywise minimum therefore describes the intersection, and closing it
        // gives the reference form.
        for (size_t k = 0; k < reference.size(); ++k) reference[k] = std::min(reference[k], z[k]);
        bool referenceNonEmpty = dbm_close_all(reference.data(), n);
        EXPECT_EQ(manyNonEmpty, referenceNonEmpty);
        EXPECT_EQ(oneNonEmpty, referenceNonEmpty);
        // A non-empty zone has just one closed matrix, so the entries can be compared directly.
        // For an empty zone only the returned flags are compared.
        if (referenceNonEmpty) {
            EXPECT_EQ(many, reference) << show(many, n) << show(reference, n);
            EXPECT_EQ(one, reference);
        }
        forEachPoint(n, TOP, 0.5, [&](const Point& p) {
            bool wanted = inMatrix(z, n, p);
            for (const constraint_t& c : cs) wanted = wanted && satisfies(c, p);
            if (!manyNonEmpty) {
                ASSERT_FALSE(wanted) << "false emptiness at " << show(p);
            } else {
                ASSERT_EQ(inMatrix(many, n, p), wanted) << show(p);
            }
            bool inBoth = inMatrix(z, n, p) && inMatrix(e, n, p);
            if (!bothNonEmpty) {
                ASSERT_FALSE(inBoth) << "false emptiness at " << show(p);
            } else {
                ASSERT_EQ(inMatrix(both, n, p), inBoth) << show(p);
            }
        });

        // The relaxed intersection is the intersection of the relaxed zones.
        Matrix relaxed(z.size());
        bool relaxedNonEmpty = dbm_relaxed_intersect(relaxed.data(), z.data(), e.data(), n);
        Matrix expected(z.size());
        for (size_t k = 0; k < z.size(); ++k) {
            // Setting the low bit turns < c into <= c: a raw 6 for < 3 becomes 7 for <= 3.
            // Infinity is left as it is, since it is no finite bound.
            auto relax = [](raw_t r) { return dbm_raw_is_finite(r) ? (r | 1) : r; };
            expected[k] = std::min(relax(z[k]), relax(e[k]));
        }
        // This call also closes expected in place, which the entrywise comparison below depends
        // on.
        ASSERT_EQ(relaxedNonEmpty, dbm_close_all(expected.data(), n));
        if (relaxedNonEmpty) {
            EXPECT_EQ(relaxed, expected) << show(relaxed, n) << show(expected, n);
        }
    }
}

TEST(ClockOpsProperty, ChangeOfClockSetProjectsAndExtends)
{
    Generator gen(404);
    for (int round = 0; round < 150; ++round) {
        Matrix z = gen.zone(4, 5, 5);
        uint32_t oldSet[1] = {0b1111};
        // Drop at most one clock, and maybe add clock 4.
        uint32_t newSet[1] = {0b1111};
        // A draw of 0 means that no clock is dropped, since the reference clock has to stay.
        cindex_t dropped = static_cast<cindex_t>(gen.range(0, 3));
        if (dropped) newSet[0] &= ~(1u << dropped);
        bool added = gen.coin();
        if (added) newSet[0] |= 1u << 4;
        cindex_t table[32] = {};
        // Room for the largest result, five clocks when none is dropped and clock 4 is added. The
        // matrix is then cut to the m * m entries in use, with m from 3 to 5.
        Matrix r(25);
        cindex_t m = dbm_change_clocks(r.data(), z.data(), 4, oldSet, newSet, 1, table);
        r.resize(static_cast<size_t>(m) * m);
        ASSERT_TRUE(dbm_is_closed(r.data(), m));
        forEachPoint(m, TOP, 0.5, [&](const Point& p) {
            Point old(4, 0.0);
            for (cindex_t c = 1; c < 4; ++c) {
                // The table translates an old clock number to its coordinate in the new point.
                // With clock 1 dropped, clock 2 is read from coordinate 1.
                if (c != dropped) old[c] = p[table[c]];
            }
            // A dropped clock is projected away, so the point belongs to the result if some value
            // of that clock puts it in z. An added clock is not consulted, because z says nothing
            // about it and any value on the grid has to be accepted.
            bool wanted = dropped ? existsValue(old, dropped, 0, SEARCH, FINE,
                                                [&](const Point& q) { return inMatrix(z, 4, q); })
                                  : inMatrix(z, 4, old);
            ASSERT_EQ(inMatrix(r, m, p), wanted) << show(p) << show(z, 4) << show(r, m);
        });
    }
}

} // namespace
