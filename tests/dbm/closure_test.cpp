/*
 * Tests the raw bound arithmetic and the closure routines for difference bound matrices, where
 * entry d[i * n + j] bounds xi - xj and index 0 stands for the constant 0. A raw is twice the
 * constant, plus one when the bound is not strict. Small hand-made cases cover edge dimensions,
 * empty zones and huge constants. Two property tests then draw random zones and compare the
 * partial closures with dbm_close_all, which the first of them also checks point by point against
 * the constraints. The closures work in place, so each comparison starts from its own copy.
 */
#include "dbm/closure.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dbm/zone_oracle.h"

using namespace zone_oracle;

namespace {

// The constants add, but the two low bits must not. As raws, <=3 is 7 and <=2 is 5; they add up to
// 12, while <=5 is 11. With <2, which is 4, the plain sum 11 would read as <=5, so the result has
// to drop to 10.
TEST(RawBound, SumAddsValuesAndIsStrictUnlessBothAreNot)
{
    struct Case {
        raw_t a, b, sum;
    } cases[] = {
        {dbm_raw_le(3), dbm_raw_lt(2), 10},   // (<5)
        {dbm_raw_le(3), dbm_raw_le(2), 11},   // (<=5)
        {dbm_raw_lt(3), dbm_raw_lt(-1), 4},   // (<2)
        {dbm_raw_le(0), dbm_raw_le(0), DBM_LE_ZERO},
    };
    for (const Case& c : cases) EXPECT_EQ(dbm_raw_sum(c.a, c.b), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(dbm_raw_add(dbm_raw_le(3), DBM_INFINITY), DBM_INFINITY);
}

// Two opposite bounds contradict when their sum is below <=0, which is raw 1. Raw 5 with -5 gives
// -1 and with -4 gives 0, so both are empty; with -3 it gives exactly 1, which leaves the single
// value x1 = 2.
TEST(RawBound, ContradictionTestAgainstTheOppositeEntry)
{
    // Tightening x1 <= 2 (raw 5) against the lower bound in d[0][1].
    struct Case {
        raw_t lower;
        bool empty;
    } cases[] = {{-5, true} /* x1 >= 3 */, {-3, false} /* x1 >= 2 */, {-4, true} /* x1 > 2 */};
    for (const Case& c : cases) EXPECT_EQ(dbm_raw_contradicts(5, c.lower), c.empty) << c.lower;
    // With no bound on the opposite side, even the lowest raw leaves the zone non-empty.
    EXPECT_FALSE(dbm_raw_contradicts(DBM_RAW_MIN, DBM_INFINITY));
}

TEST(RawBound, ArithmeticSaturatesInsteadOfWrapping)
{
    raw_t big = dbm_raw_le(DBM_MAX_CONSTANT);
    EXPECT_LE(dbm_raw_sum(big, big), DBM_MAX_FINITE) << "two maximal constants must sum to a finite raw";
    // A third maximal constant leaves the finite range, so the sum must stop at infinity, or at
    // DBM_RAW_MIN for the negated values.
    EXPECT_EQ(dbm_raw_add(dbm_raw_sum(big, big), big), DBM_INFINITY);
    EXPECT_EQ(dbm_raw_add(-dbm_raw_sum(big, big), -big), DBM_RAW_MIN);
    EXPECT_EQ(dbm_raw_le(int64_t{1} << 40), DBM_INFINITY);
    // Infinity has to absorb a shift; plain subtraction would turn it into a finite bound.
    EXPECT_EQ(dbm_raw_shift(DBM_INFINITY, -10), DBM_INFINITY);
}

// With clock 0 alone the matrix is one diagonal entry, so there is no path to shorten, even though
// touched names clock 0 as a pivot.
TEST(Closure, DimensionOneChangesNothing)
{
    raw_t d[1] = {DBM_LE_ZERO};
    uint32_t touched[1] = {1};
    int32_t bounds[1] = {0};
    EXPECT_TRUE(dbm_close_all(d, 1));
    EXPECT_TRUE(dbm_close_touched(d, 1, touched));
    EXPECT_TRUE(dbm_close_through_clock(d, 1, 0));
    dbm_close_after_constraint(d, 1, 0, 0);
    dbm_close_with_unused(d, 1, bounds, bounds);
    EXPECT_EQ(d[0], DBM_LE_ZERO);
}

// A tightened entry spreads along paths through a third index, and dimension 2 has none.
TEST(Closure, AfterConstraintInDimensionTwoChangesNothing)
{
    Matrix m = withConstraints(2, {{0, 1, dbm_raw_le(-2)}, {1, 0, dbm_raw_lt(5)}});
    Matrix before = m;
    dbm_close_after_constraint(m.data(), 2, 1, 0);
    EXPECT_EQ(m, before);
}

TEST(Closure, InfinitePivotRowAndColumnChangeNothing)
{
    // Clock 2 is unconstrained apart from x2 >= 0; pivoting through it is useless.
    Matrix m = closedZone(3, {{1, 0, dbm_raw_le(4)}, {0, 1, dbm_raw_le(-1)}});
    ASSERT_FALSE(m.empty());
    Matrix before = m;
    // Bit 2 selects clock 2. Its row is infinite off the diagonal, so a path i-2-j is infinite as
    // well and cannot undercut an entry.
    uint32_t touched[1] = {1u << 2};
    EXPECT_TRUE(dbm_close_touched(m.data(), 3, touched));
    EXPECT_TRUE(dbm_close_through_clock(m.data(), 3, 2));
    EXPECT_TRUE(dbm_close_all(m.data(), 3));
    EXPECT_EQ(m, before) << show(m, 3);
}

TEST(Closure, NoTouchedClockChangesNothing)
{
    // x1 <= 2 and x2 - x1 <= 1 imply x2 <= 3, which is not written here. With no bit set the gap
    // must stay, so this matrix would expose a stray pivot.
    Matrix m = withConstraints(3, {{1, 0, dbm_raw_le(2)}, {2, 1, dbm_raw_le(1)}});
    Matrix before = m;
    uint32_t touched[1] = {0};
    EXPECT_TRUE(dbm_close_touched(m.data(), 3, touched));
    EXPECT_EQ(m, before);
}

TEST(Closure, InconsistentMatrixIsMarkedEmpty)
{
    // The cycle x1 - x2 <= -1 and x2 - x1 <= 0 sums to -1, below <=0, so no point is left.
    Matrix m = withConstraints(3, {{1, 2, dbm_raw_le(-1)}, {2, 1, dbm_raw_le(0)}});
    EXPECT_FALSE(dbm_close_all(m.data(), 3));
    EXPECT_EQ(m[0], DBM_EMPTY_MARK);
    EXPECT_TRUE(dbm_is_empty_by_diagonal(m.data(), 3));

    // x1 <= 1 and x1 > 1 are raws 3 and -2, which sum to 0, or <0. Pivoting through clock 1 alone
    // brings that onto the diagonal.
    Matrix pinned = withConstraints(2, {{1, 0, dbm_raw_le(1)}, {0, 1, dbm_raw_lt(-1)}});
    EXPECT_FALSE(dbm_close_through_clock(pinned.data(), 2, 1));
    EXPECT_EQ(pinned[0], DBM_EMPTY_MARK);
}

TEST(Closure, ValidityTests)
{
    Matrix m = closedZone(3, {{1, 0, dbm_raw_le(3)}, {0, 2, dbm_raw_lt(-1)}});
    ASSERT_FALSE(m.empty());
    EXPECT_TRUE(dbm_is_closed(m.data(), 3));
    EXPECT_TRUE(dbm_is_valid(m.data(), 3));
    EXPECT_TRUE(dbm_diagonal_at_most_zero(m.data(), 3));
    // Dimension 0 has no entries, so the null pointer must not be read.
    EXPECT_TRUE(dbm_is_valid(nullptr, 0));
    EXPECT_TRUE(dbm_diagonal_at_most_zero(nullptr, 0));

    Matrix open = withConstraints(3, {{1, 0, dbm_raw_le(3)}, {2, 1, dbm_raw_le(1)}});
    EXPECT_FALSE(dbm_is_closed(open.data(), 3)) << "x2 <= 4 is implied but not written";
    m[1] = dbm_raw_le(2); // x1 >= -2: a negative clock
    EXPECT_FALSE(dbm_is_valid(m.data(), 3));
}

// Constraints with the largest admitted constants: each sum of two is finite,
// but the closure paths add three. Computed in 32 bits they would wrap round
// to negative bounds and report the zone empty.
TEST(Closure, ChainsOfMaximalConstantsStayNonEmpty)
{
    const int32_t c = DBM_MAX_CONSTANT;
    struct Case {
        const char* name;
        std::vector<constraint_t> constraints;
        Point inside;
    } cases[] = {
        {"upper chain", {{1, 0, dbm_raw_le(c)}, {2, 1, dbm_raw_le(c)}, {3, 2, dbm_raw_le(c)}}, {0, 1.0 * c, 2.0 * c, 3.0 * c}},
        {"lower chain", {{0, 1, dbm_raw_le(-c)}, {1, 2, dbm_raw_le(-c)}, {2, 3, dbm_raw_le(-c)}}, {0, 1.0 * c, 2.0 * c, 3.0 * c}},
    };
    for (const Case& k : cases) {
        Matrix m = withConstraints(4, k.constraints);
        Matrix copy = m;
        EXPECT_TRUE(dbm_close_all(m.data(), 4)) << k.name;
        // The point lies exactly on all three bounds of its chain, so a derived bound that came
        // out too tight would exclude it.
        EXPECT_TRUE(inMatrix(m, 4, k.inside)) << k.name << show(m, 4);
        // Four bits mark clocks 0 to 3, so the touched closure has every clock as a pivot. It runs
        // on the copy because m is already closed.
        uint32_t all[1] = {0xf};
        EXPECT_TRUE(dbm_close_touched(copy.data(), 4, all)) << k.name;
    }
}

// The closures restricted to touched clocks, one pivot or one constraint must
// agree with the full closure, which must agree with the constraints on every
// grid point and report emptiness only when no point satisfies them.
TEST(ClosureProperty, AgreesWithTheConstraintsAndTheFullClosure)
{
    Generator gen(101);
    for (int round = 0; round < 400; ++round) {
        cindex_t n = static_cast<cindex_t>(gen.range(2, 4));
        std::vector<constraint_t> cs = gen.constraints(n, 5, 6);
        Matrix m = withConstraints(n, cs);
        bool nonEmpty = dbm_close_all(m.data(), n);
        // Half steps tell x < 3 from x <= 2, which agree on whole numbers: 2.5 satisfies just the
        // first.
        forEachPoint(n, 6.5, 0.5, [&](const Point& p) {
            bool wanted = true;
            for (const constraint_t& c : cs) wanted = wanted && satisfies(c, p);
            if (nonEmpty) {
                ASSERT_EQ(inMatrix(m, n, p), wanted) << show(p) << show(m, n);
            } else {
                ASSERT_FALSE(wanted) << "closure reported empty but " << show(p) << " satisfies all";
            }
        });
        if (!nonEmpty) continue;
        EXPECT_TRUE(dbm_is_closed(m.data(), n));
        EXPECT_TRUE(dbm_is_valid(m.data(), n));

        // One more constraint through the incremental closures.
        constraint_t c = gen.constraint(n, 5);
        Matrix full = m;
        // The minimum keeps the tighter bound; a plain store could loosen the entry.
        full[c.i * n + c.j] = std::min(full[c.i * n + c.j], c.value);
        bool fullNonEmpty = dbm_close_all(full.data(), n);

        Matrix touched = m;
        // A path that the new bound shortens must use the edge from c.i to c.j, so these two
        // pivots are enough on a closed matrix.
        uint32_t bits[1] = {(1u << c.i) | (1u << c.j)};
        touched[c.i * n + c.j] = std::min(touched[c.i * n + c.j], c.value);
        EXPECT_EQ(dbm_close_touched(touched.data(), n, bits), fullNonEmpty);

        Matrix pivots = m;
        pivots[c.i * n + c.j] = std::min(pivots[c.i * n + c.j], c.value);
        // The && skips the second pivot once the first has found the zone empty and marked the
        // matrix.
        bool pivotNonEmpty = dbm_close_through_clock(pivots.data(), n, c.i) &&
                             dbm_close_through_clock(pivots.data(), n, c.j);
        EXPECT_EQ(pivotNonEmpty, fullNonEmpty);

        if (!fullNonEmpty) {
            // In a closed zone d[j][i] is already the shortest way back from j to i, so the new
            // edge makes a negative cycle exactly when it contradicts that entry.
            EXPECT_TRUE(dbm_raw_contradicts(std::min(m[c.i * n + c.j], c.value), m[c.j * n + c.i]))
                << "one constraint on a closed zone empties it only by contradicting the opposite entry";
            continue;
        }
        EXPECT_EQ(touched, full) << show(touched, n) << show(full, n);
        EXPECT_EQ(pivots, full);
        Matrix single = m;
        // The call follows a real tightening of a zone known to be non-empty; its result is not
        // used here.
        if (c.value < single[c.i * n + c.j]) {
            single[c.i * n + c.j] = c.value;
            dbm_close_after_constraint(single.data(), n, c.i, c.j);
        }
        EXPECT_EQ(single, full) << show(single, n) << show(full, n);
    }
}

// Loosening entries of a closed zone and closing only them must agree with
// the full closure, in dimensions up to the size of real models.
TEST(ClosureProperty, ClosingTheLoosenedEntriesAgreesWithTheFullClosure)
{
    Generator gen(202);
    for (int round = 0; round < 600; ++round) {
        // The first 400 rounds use dimensions 2 to 5, the last 200 use 6 to 12.
        cindex_t n = static_cast<cindex_t>(round < 400 ? gen.range(2, 5) : gen.range(6, 12));
        Matrix z = gen.zone(n, 8, 3 * static_cast<int>(n));
        Matrix loose = z;
        std::vector<uint32_t> entries;
        // A draw may be skipped or may hit an entry again, so the list can be empty or hold
        // duplicates.
        for (int k = gen.range(1, static_cast<int>(n * n) / 2); k > 0; --k) {
            cindex_t i = static_cast<cindex_t>(gen.range(0, static_cast<int>(n) - 1));
            cindex_t j = static_cast<cindex_t>(gen.range(0, static_cast<int>(n) - 1));
            raw_t& e = loose[i * n + j];
            if (i == j || (i == 0 && !dbm_raw_is_finite(e)))
                continue;
            // Lower bounds stay at most 0; other entries may become infinite.
            e = i == 0 ? std::min<raw_t>(DBM_LE_ZERO, e + 2 * gen.range(1, 3))
                       : gen.coin() ? DBM_INFINITY : dbm_raw_is_finite(e) ? e + 2 * gen.range(1, 3) : e;
            // The row sits in the high half, so a plain sort orders the list by row, then column.
            entries.push_back((i << 16) | j);
        }
        // Row by row, as the extrapolations list them.
        std::sort(entries.begin(), entries.end());
        Matrix full = loose;
        // Loosening keeps every point of the zone, so this closure cannot find it empty. It may
        // pull a loosened entry back down to what the other entries imply.
        ASSERT_TRUE(dbm_close_all(full.data(), n));
        dbm_close_loosened(loose.data(), n, entries.data(), entries.size());
        ASSERT_EQ(loose, full) << show(z, n) << "loosened and closed" << show(loose, n) << "full" << show(full, n);
    }
}

} // namespace
