#include "dbm/relations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "dbm/clocks.h"
#include "dbm/encoded.h"
#include "dbm/extrapolation.h"
#include "dbm/fed.h"
#include "dbm/zone_oracle.h"

using namespace zone_oracle;

namespace {

constexpr raw_t INF = DBM_INFINITY;
constexpr int32_t NONE = DBM_BOUND_MINUS_INFINITY;

/// Random lower and upper bounds (one in six missing, else -1 to top) and
/// the larger of each pair.
struct Bounds {
    std::vector<int32_t> lower, upper, max;
};
Bounds randomBounds(Generator& gen, cindex_t n, int top)
{
    Bounds b{std::vector<int32_t>(n, 0), std::vector<int32_t>(n, 0), std::vector<int32_t>(n, 0)};
    for (cindex_t i = 1; i < n; ++i) {
        b.lower[i] = gen.range(0, 5) == 0 ? NONE : gen.range(-1, top);
        b.upper[i] = gen.range(0, 5) == 0 ? NONE : gen.range(-1, top);
        b.max[i] = std::max(b.lower[i], b.upper[i]);
    }
    return b;
}

TEST(Relations, CompareItselfOrDimensionOneWithoutReading)
{
    EXPECT_EQ(dbm_compare(nullptr, nullptr, 1), DBM_EQUAL);
    Matrix m = closedZone(3, {{1, 0, dbm_raw_le(3)}});
    EXPECT_EQ(dbm_compare(m.data(), m.data(), 3), DBM_EQUAL);
    EXPECT_TRUE(dbm_included_in(nullptr, nullptr, 0));
}

TEST(Relations, InsideOutsideAndOverlapping)
{
    Matrix inner = closedZone(3, {{1, 0, dbm_raw_le(2)}, {0, 1, dbm_raw_le(-1)}});
    Matrix outer = closedZone(3, {{1, 0, dbm_raw_le(4)}});
    Matrix other = closedZone(3, {{0, 1, dbm_raw_le(-1)}, {2, 0, dbm_raw_le(1)}});
    EXPECT_EQ(dbm_compare(inner.data(), outer.data(), 3), DBM_SUBSET);
    EXPECT_EQ(dbm_compare(outer.data(), inner.data(), 3), DBM_SUPERSET);
    EXPECT_EQ(dbm_compare(outer.data(), other.data(), 3), DBM_DIFFERENT);
    EXPECT_TRUE(dbm_included_in(inner.data(), outer.data(), 3));
    EXPECT_FALSE(dbm_included_in(outer.data(), inner.data(), 3));
    EXPECT_TRUE(dbm_may_intersect(outer.data(), other.data(), 3));
    Matrix far = closedZone(3, {{0, 1, dbm_raw_lt(-4)}});
    EXPECT_FALSE(dbm_may_intersect(outer.data(), far.data(), 3));
}

TEST(Relations, Names)
{
    const char* names[] = {"Different", "Superset", "Subset", "Equal", "Error"};
    for (uint32_t code = 0; code < 5; ++code) EXPECT_STREQ(dbm_compare_name(code), names[code]);
    EXPECT_STREQ(dbm_compare_name(7), "Error");
}

TEST(Relations, PointsWithTolerance)
{
    Matrix le = closedZone(2, {{1, 0, dbm_raw_le(3)}});
    Matrix lt = closedZone(2, {{1, 0, dbm_raw_lt(3)}});
    struct Case {
        const Matrix& zone;
        double x;
        bool inside;
    } cases[] = {{le, 3.0, true},  {le, 3.00000001, false}, {lt, 3.0, false},
                 {lt, 2.999999999999999, false}, {lt, 2.9999999999, true}};
    for (const Case& c : cases) {
        double v[2] = {0, c.x};
        EXPECT_EQ(dbm_satisfies_point(v, c.zone.data(), 2), c.inside) << c.x;
    }
    // The reference value shifts every clock.
    double moved[2] = {-1, 2.5};
    EXPECT_FALSE(dbm_satisfies_point(moved, le.data(), 2));
    int32_t ints[2] = {0, 3};
    EXPECT_TRUE(dbm_contains_int_point(ints, le.data(), 2));
    EXPECT_FALSE(dbm_contains_int_point(ints, lt.data(), 2));
    EXPECT_TRUE(dbm_satisfies_point(nullptr, nullptr, 0));
}

TEST(Relations, OriginUpperBoundsAndMagnitude)
{
    Matrix low = closedZone(3, {{0, 1, dbm_raw_lt(0)}});
    Matrix free = unconstrained(3);
    EXPECT_FALSE(dbm_contains_origin(low.data(), 3));
    EXPECT_TRUE(dbm_contains_origin(free.data(), 3));
    EXPECT_TRUE(dbm_all_upper_infinite(free.data(), 3));
    EXPECT_FALSE(dbm_all_upper_infinite(closedZone(3, {{2, 0, dbm_raw_lt(7)}}).data(), 3));
    // An OR, not a maximum: 1 | 4 | (-4 ^ -1 = 3) = 7.
    raw_t m[4] = {1, -4, 4, 1};
    EXPECT_EQ(dbm_magnitude_mask(m, 2), 7u);
    raw_t odd[9] = {1, 1, 1, INF, 1, INF, INF, INF, 0x4000};
    EXPECT_EQ(dbm_magnitude_mask(odd, 3), 1u) << "the last entry of an odd count is not read";
}

TEST(Relations, BitsToPairs)
{
    uint32_t bits[1] = {(1u << 1) | (1u << 5) | (1u << 7)}; // (0,1) (1,2) (2,1) in dimension 3
    uint32_t out[3] = {};
    dbm_bits_to_pairs(bits, 2, out, 3);
    EXPECT_EQ(out[0], 0u | (1u << 16));
    EXPECT_EQ(out[1], 1u | (2u << 16));
    EXPECT_EQ(out[2], 0u) << "stops after count pairs";
}

TEST(Relations, StrictnessChanges)
{
    Matrix z = closedZone(3, {{0, 1, dbm_raw_le(-1)}, {1, 0, dbm_raw_le(3)}, {2, 1, dbm_raw_lt(1)}});
    Matrix upper = z;
    EXPECT_TRUE(dbm_strict_upper(upper.data(), 3));
    EXPECT_EQ(upper[3], dbm_raw_lt(3));
    EXPECT_TRUE(dbm_is_closed(upper.data(), 3));
    Matrix lower = z;
    EXPECT_TRUE(dbm_strict_lower(lower.data(), 3));
    EXPECT_EQ(lower[1], dbm_raw_lt(-1));
    EXPECT_TRUE(dbm_is_closed(lower.data(), 3));
    // A point zone has no room left once its bounds are strict.
    Matrix point = closedZone(2, {{0, 1, dbm_raw_le(-2)}, {1, 0, dbm_raw_le(2)}});
    EXPECT_FALSE(dbm_strict_upper(point.data(), 2));
    EXPECT_EQ(point[0], DBM_EMPTY_MARK);

    Matrix relaxed = z;
    dbm_relax_row(relaxed.data(), 3, 2);
    EXPECT_EQ(relaxed[2 * 3 + 1], dbm_raw_le(1));
}

TEST(Extrapolation, MaxBoundsAboveTheBound)
{
    // x1 >= 7 with M[1] = 5: x1 > 5 and nothing else on x1.
    Matrix m = closedZone(3, {{0, 1, dbm_raw_le(-7)}, {1, 0, dbm_raw_le(9)}, {2, 1, dbm_raw_le(1)}});
    int32_t max[3] = {0, 5, 10};
    dbm_extrapolate_max(m.data(), 3, max);
    EXPECT_EQ(m[1], -10);
    EXPECT_EQ(m[1 * 3 + 0], INF);
    EXPECT_EQ(m[1 * 3 + 2], INF);
    EXPECT_TRUE(dbm_is_closed(m.data(), 3)) << show(m, 3);

    Matrix c = closedZone(2, {{0, 1, dbm_raw_le(-6)}, {1, 0, dbm_raw_le(7)}});
    int32_t max2[2] = {0, 5};
    dbm_extrapolate_max_columns(c.data(), 2, max2);
    EXPECT_EQ(c[1], -10);
    EXPECT_EQ(c[2], INF);
}

TEST(Extrapolation, ClockWithoutBoundIsFreed)
{
    Matrix z = closedZone(3, {{0, 2, dbm_raw_le(-2)}, {2, 0, dbm_raw_lt(4)}, {1, 2, dbm_raw_le(1)}, {1, 0, dbm_raw_le(3)}});
    ASSERT_FALSE(z.empty());
    int32_t bounds[3] = {0, 6, NONE};
    using Variant = std::function<void(raw_t*)>;
    std::pair<const char*, Variant> variants[] = {
        {"max", [&](raw_t* d) { dbm_extrapolate_max(d, 3, bounds); }},
        {"max columns", [&](raw_t* d) { dbm_extrapolate_max_columns(d, 3, bounds); }},
        {"lower upper", [&](raw_t* d) { dbm_extrapolate_lower_upper(d, 3, bounds, bounds); }},
        {"lower upper columns", [&](raw_t* d) { dbm_extrapolate_lower_upper_columns(d, 3, bounds, bounds); }},
    };
    for (auto& [name, run] : variants) {
        Matrix m = z;
        run(m.data());
        EXPECT_EQ(m[2], DBM_LE_ZERO) << name;
        EXPECT_EQ(m[2 * 3 + 0], INF) << name;
        EXPECT_EQ(m[2 * 3 + 1], INF) << name;
        EXPECT_EQ(m[1 * 3 + 2], m[1 * 3 + 0]) << name << ": x1 - x2 bounded only through x2 >= 0";
    }
}

TEST(Extrapolation, AClockBeyondItsBoundOnlyByStrictnessIsNotPastIt)
{
    // x1 <= 1 and x1 < x2, so x2 > 0, with bound 0 for x2: x2 is not past it
    // (the extrapolations go by the bound), and x1 - x2 < 0 stays. A zone
    // inside with x2 > 1 is past it, loses the column of x2 and holds
    // x1 - x2 = 0.5: the zone's extrapolation does not nest, and its cover
    // holds that point.
    const int32_t bounds[3] = {0, 3, 0};
    const Matrix z = closedZone(3, {{1, 0, dbm_raw_le(1)}, {1, 2, dbm_raw_lt(0)}});
    const Matrix y = closedZone(3, {{1, 0, dbm_raw_le(1)}, {1, 2, dbm_raw_lt(0)}, {0, 2, dbm_raw_lt(-1)}});
    ASSERT_FALSE(z.empty());
    ASSERT_FALSE(y.empty());
    Matrix whole = z, inside = y;
    dbm_extrapolate_max(whole.data(), 3, bounds);
    dbm_extrapolate_max(inside.data(), 3, bounds);
    EXPECT_EQ(whole[1 * 3 + 2], dbm_raw_lt(0));
    EXPECT_TRUE(inMatrix(inside, 3, {0, 1, 0.5}));
    EXPECT_FALSE(dbm_included_in(inside.data(), whole.data(), 3));
    EXPECT_FALSE(dbm_extrapolation_nests(whole.data(), 3, bounds, bounds));
    std::vector<raw_t> cover;
    dbm_extrapolation_cover(z.data(), 3, bounds, bounds, cover);
    dbm::fed_t f(3);
    for (size_t at = 0; at < cover.size(); at += 9) f.addMatrixReduced(cover.data() + at);
    EXPECT_TRUE(f.coversMatrix(inside.data(), 3));
}

Matrix transposed(const Matrix& a, cindex_t n)
{
    Matrix t(a.size());
    for (cindex_t i = 0; i < n; ++i)
        for (cindex_t j = 0; j < n; ++j) t[j * n + i] = a[i * n + j];
    return t;
}

// The intersection test from a transposed zone agrees with the plain one at
// the ends of the raw range too, where the sums of two bounds leave 32 bits.
TEST(Relations, IntersectionFromATransposedZoneAtTheEndsOfTheRange)
{
    const raw_t top = DBM_MAX_FINITE, bottom = DBM_RAW_MIN;
    struct Case {
        raw_t ab, ba;  // x1 - x2 in a, x2 - x1 in b
        bool meets;
    } cases[] = {
        {top, bottom, false},          // (<= h) and (< -h): apart
        {top, bottom + 1, true},       // (<= h) and (<= -h): touch
        {top - 1, bottom + 1, false},  // (< h) and (<= -h)
        {top, top, true},
        {bottom, bottom, false},
        {DBM_INFINITY, bottom, true},
    };
    for (const Case& c : cases) {
        const Matrix a = closedZone(3, {{1, 2, c.ab}}), b = closedZone(3, {{2, 1, c.ba}});
        ASSERT_FALSE(a.empty() || b.empty());
        for (bool swapped : {false, true}) {
            const Matrix& x = swapped ? b : a;
            const Matrix& y = swapped ? a : b;
            EXPECT_EQ(c.meets, dbm_may_intersect(x.data(), y.data(), 3)) << c.ab << " " << c.ba;
            EXPECT_EQ(c.meets, dbm_may_intersect_transposed(transposed(x, 3).data(), y.data(), 3)) << c.ab << " " << c.ba;
        }
    }
}

// Relations agree with an independent test: a is in b exactly when a meets
// the complement of no constraint of b. Inclusion claims also hold on the grid.
TEST(RelationsProperty, CompareAgreesWithComplementTests)
{
    Generator gen(505);
    for (int round = 0; round < 400; ++round) {
        cindex_t n = static_cast<cindex_t>(gen.range(2, 4));
        Matrix a = gen.zone(n, 4, 4);
        Matrix b = gen.coin() ? gen.zone(n, 4, 4) : a;
        if (gen.coin()) {
            // A zone inside a: a tightened further.
            constraint_t c = gen.constraint(n, 4);
            Matrix t = a;
            if (dbm_constrain_one(t.data(), n, c.i, c.j, c.value)) b = t;
        }
        auto inside = [n](const Matrix& x, const Matrix& y) {
            for (cindex_t i = 0; i < n; ++i) {
                for (cindex_t j = 0; j < n; ++j) {
                    raw_t bound = y[i * n + j];
                    if (i == j || !dbm_raw_is_finite(bound)) continue;
                    Matrix t = x;
                    if (dbm_constrain_one(t.data(), n, j, i, dbm_raw_negate(bound))) return false;
                }
            }
            return true;
        };
        bool aInB = inside(a, b), bInA = inside(b, a);
        uint32_t expected = (aInB ? 2u : 0u) | (bInA ? 1u : 0u);
        ASSERT_EQ(dbm_compare(a.data(), b.data(), n), expected) << show(a, n) << show(b, n);
        EXPECT_EQ(dbm_included_in(a.data(), b.data(), n), aInB);
        Matrix both = a;
        EXPECT_EQ(dbm_may_intersect(a.data(), b.data(), n), dbm_intersect(both.data(), b.data(), n));
        EXPECT_EQ(dbm_may_intersect(a.data(), b.data(), n), dbm_may_intersect_transposed(transposed(a, n).data(), b.data(), n));

        Matrix hull = a;
        dbm_hull_into(hull.data(), b.data(), n);
        EXPECT_TRUE(dbm_is_closed(hull.data(), n));
        forEachPoint(n, 5.5, 0.5, [&](const Point& p) {
            bool inA = inMatrix(a, n, p), inB = inMatrix(b, n, p);
            if (aInB && inA) {
                ASSERT_TRUE(inB) << show(p);
            }
            if (inA || inB) {
                ASSERT_TRUE(inMatrix(hull, n, p)) << "hull lost " << show(p);
            }
            ASSERT_EQ(dbm_satisfies_point(p.data(), a.data(), n), inA) << show(p);
            bool integral = true;
            std::vector<int32_t> ints(n);
            for (cindex_t i = 0; i < n; ++i) {
                ints[i] = static_cast<int32_t>(p[i]);
                integral = integral && ints[i] == p[i];
            }
            if (integral) {
                ASSERT_EQ(dbm_contains_int_point(ints.data(), a.data(), n), inA) << show(p);
            }
        });
    }
}

// Unions decided by every kind of pair of bounds: of single clocks, of
// differences, and one of each (from either zone), both ways round.
TEST(Relations, ConvexUnionsByKindOfBound)
{
    const UnionCase cases[] = {
        {"overlapping intervals", 2, {{1, 0, dbm_raw_le(2)}}, {{0, 1, dbm_raw_le(-1)}, {1, 0, dbm_raw_le(3)}}, true},
        {"intervals with a gap", 2, {{1, 0, dbm_raw_le(1)}}, {{0, 1, dbm_raw_le(-2)}, {1, 0, dbm_raw_le(3)}}, false},
        {"intervals touching", 2, {{1, 0, dbm_raw_le(1)}}, {{0, 1, dbm_raw_lt(-1)}, {1, 0, dbm_raw_le(3)}}, true},
        {"intervals missing a point", 2, {{1, 0, dbm_raw_lt(1)}}, {{0, 1, dbm_raw_lt(-1)}, {1, 0, dbm_raw_le(3)}}, false},
        {"a difference beside a bound", 3, {{1, 2, dbm_raw_le(0)}}, {{1, 0, dbm_raw_le(1)}}, false},
        {"halves along a difference", 3, {{1, 2, dbm_raw_le(1)}}, {{2, 1, dbm_raw_le(-1)}}, true},
        {"halves without their border", 3, {{1, 2, dbm_raw_lt(1)}}, {{2, 1, dbm_raw_lt(-1)}}, false},
        {"a box and its extension along a difference", 3,
         {{1, 0, dbm_raw_le(2)}, {2, 0, dbm_raw_le(2)}},
         {{1, 0, dbm_raw_le(4)}, {2, 0, dbm_raw_le(2)}, {1, 2, dbm_raw_le(2)}, {0, 1, dbm_raw_le(-2)}}, true},
    };
    for (const UnionCase& c : cases) {
        const Matrix a = closedZone(c.n, c.a), b = closedZone(c.n, c.b);
        ASSERT_FALSE(a.empty() || b.empty()) << c.name;
        Matrix hull = a;
        dbm_hull_into(hull.data(), b.data(), c.n);
        for (bool swapped : {false, true}) {
            const Matrix& x = swapped ? b : a;
            const Matrix& y = swapped ? a : b;
            EXPECT_EQ(c.convex, dbm_union_of_is_convex(x.data(), y.data(), c.n)) << c.name << (swapped ? ", swapped" : "");
            EXPECT_EQ(c.convex, dbm_union_is_convex(hull.data(), x.data(), y.data(), c.n)) << c.name;
            if (!dbm_union_bounds_may_be_convex(x.data(), y.data(), c.n)) {
                EXPECT_FALSE(c.convex) << c.name << ": the single-clock bounds rejected a convex union";
            }
            EXPECT_EQ(c.convex, dbm_unites_exactly(x.data(), y.data(), c.n)) << c.name;
            if (!dbm_may_unite(x.data(), y.data(), c.n)) {
                EXPECT_FALSE(c.convex) << c.name << ": the quick test rejected a convex union";
            }
        }
    }
}

// The convexity of a union agrees with the subtraction of federations (the
// hull less a lies in b), and a grid point of the hull outside both zones
// always makes it non-convex.
TEST(RelationsProperty, UnionIsConvexExactlyWhenTheHullAddsNoPoint)
{
    Generator gen(707);
    int convex = 0, rejectedByBounds = 0;
    for (int round = 0; round < 900; ++round) {
        // The grid check runs up to three clocks; beyond, the subtraction decides.
        cindex_t n = static_cast<cindex_t>(round < 600 ? gen.range(2, 4) : gen.range(5, 7));
        Matrix a = gen.zone(n, 4, 4);
        Matrix b = gen.zone(n, 4, 4);
        if (gen.coin()) {
            // A neighbour: a with one bound moved.
            b = a;
            constraint_t c = gen.constraint(n, 4);
            Matrix moved = a;
            moved[c.i * n + c.j] = c.value;
            moved[c.j * n + c.i] = std::max(moved[c.j * n + c.i], dbm_raw_negate(c.value) + 2);
            if (dbm_close_all(moved.data(), n)) b = moved;
        }
        Matrix hull = a;
        dbm_hull_into(hull.data(), b.data(), n);
        bool added = false;
        if (n <= 4) forEachPoint(n, 5.5, 0.25, [&](const Point& p) {
            added = added || (inMatrix(hull, n, p) && !inMatrix(a, n, p) && !inMatrix(b, n, p));
        });
        const bool result = dbm_union_is_convex(hull.data(), a.data(), b.data(), n);
        convex += result;
        dbm::dbm_t hullZone(n), aZone(n);
        hullZone.assignMatrix(hull.data(), n);
        aZone.assignMatrix(a.data(), n);
        dbm::fed_t rest(hullZone);
        rest.subtractZone(aZone);
        ASSERT_EQ(rest.liesWithinMatrix(b.data()), result) << show(a, n) << show(b, n);
        if (added) {
            ASSERT_FALSE(result) << show(a, n) << show(b, n);
        }
        ASSERT_EQ(result, dbm_union_is_convex(hull.data(), b.data(), a.data(), n));
        ASSERT_EQ(result, dbm_union_of_is_convex(a.data(), b.data(), n));
        // The pairs of single-clock bounds alone, and the quick test, never
        // reject a convex union; the walk that stops at the first failing
        // pair answers as the whole test.
        if (!dbm_union_bounds_may_be_convex(a.data(), b.data(), n)) {
            ASSERT_FALSE(result) << show(a, n) << show(b, n);
            ++rejectedByBounds;
        }
        if (!dbm_may_unite(a.data(), b.data(), n)) {
            ASSERT_FALSE(result) << show(a, n) << show(b, n);
        }
        ASSERT_EQ(result, dbm_unites_exactly(a.data(), b.data(), n)) << show(a, n) << show(b, n);
        ASSERT_EQ(dbm_unites_exactly(a.data(), b.data(), n), dbm_unites_exactly(b.data(), a.data(), n))
            << show(a, n) << show(b, n);
    }
    EXPECT_GT(convex, 60) << "the cases cover convex unions too";
    EXPECT_GT(rejectedByBounds, 60) << "and unions the single-clock bounds show not convex";
}

// The exact union test reads the cells past the single-clock bounds a row
// at a time in blocks of 16: from 18 clocks on a row spans blocks, the last
// one short. There it answers as the subtraction, which the quick test
// never contradicts, on
// halves of a zone cut along one bound (overlapping, touching, or kept
// apart by a gap, mostly along a difference of two clocks), zones with one
// bound moved and unrelated zones; and so it does with the single-clock
// pairs taken as passed where they pass.
TEST(RelationsProperty, ExactUnionAtManyClocksAnswersAsTheSubtraction)
{
    Generator gen(4141);
    int unites = 0, rejectedQuickly = 0;
    for (int round = 0; round < 240; ++round) {
        const cindex_t n = static_cast<cindex_t>(gen.range(17, 41));
        const Matrix z = gen.zone(n, 6, gen.range(1, 3 * static_cast<int>(n)));
        Matrix a = z, b = round % 3 == 2 ? gen.zone(n, 6, gen.range(1, 3 * static_cast<int>(n))) : z;
        const constraint_t c = gen.constraint(n, 6);
        // Halves that overlap, meet, or leave a gap of one or two raw steps.
        cutOrMoveBound(z, n, c, round % 3, [&] { return gen.range(-2, 1); }, a, b);
        if (gen.coin()) std::swap(a, b);
        Matrix hull = a;
        dbm_hull_into(hull.data(), b.data(), n);
        dbm::dbm_t hullZone(n), aZone(n);
        hullZone.assignMatrix(hull.data(), n);
        aZone.assignMatrix(a.data(), n);
        dbm::fed_t rest(hullZone);
        rest.subtractZone(aZone);
        const bool quick = dbm_may_unite(a.data(), b.data(), n);
        const bool expected = rest.liesWithinMatrix(b.data());
        if (!quick) {
            ASSERT_FALSE(expected) << "the quick test rejected a convex union" << show(a, n) << show(b, n);
        }
        unites += expected;
        rejectedQuickly += !quick;
        ASSERT_EQ(expected, dbm_unites_exactly(a.data(), b.data(), n)) << show(a, n) << show(b, n);
        ASSERT_EQ(expected, dbm_unites_exactly(b.data(), a.data(), n)) << show(a, n) << show(b, n);
        if (dbm_union_bounds_may_be_convex(a.data(), b.data(), n)) {
            ASSERT_EQ(expected, dbm_unites_exactly(a.data(), b.data(), n, nullptr, true)) << show(a, n) << show(b, n);
        }
    }
    EXPECT_GT(unites, 40) << "the cases cover exact unions";
    EXPECT_GT(rejectedQuickly, 20) << "and zones the quick tests keep apart";
}

// Inclusion in the lower/upper abstraction agrees with its definition: z lies
// in it when every point v of z has a point v' of a that simulates it, one
// with v'(x) < v(x) only above L_x and v'(x) > v(x) only when v(x) is above
// U_x. Constants are scaled by 2 so that the points checked (integers) fall
// between the zones' own constants, on a grid reaching past all of them.
TEST(ExtrapolationProperty, InclusionInTheLowerUpperAbstractionAgreesWithSimulation)
{
    Generator gen(808);
    constexpr int SCALE = 2;
    auto scaled = [](Matrix m) {
        for (raw_t& r : m)
            if (dbm_raw_is_finite(r)) r = dbm_raw_of(dbm_raw_bound(r) * SCALE, dbm_raw_is_strict(r));
        return m;
    };
    int included = 0, outside = 0;
    for (int round = 0; round < 300; ++round) {
        const cindex_t n = static_cast<cindex_t>(gen.range(2, round < 200 ? 3 : 4));
        const Matrix z = gen.zone(n, 4, 4);
        // a: z itself, a zone around it, one inside it or another zone.
        Matrix a = gen.zone(n, 4, 4);
        switch (gen.range(0, 3)) {
        case 0: a = z; break;
        case 1: dbm_hull_into(a.data(), z.data(), n); break;
        case 2: {
            Matrix inside = z;
            if (dbm_intersect(inside.data(), a.data(), n)) a = inside;
            break;
        }
        default: break;
        }
        std::vector<int32_t> lower(n, 0), upper(n, 0), lowerScaled(n, 0), upperScaled(n, 0);
        for (cindex_t i = 1; i < n; ++i) {
            lower[i] = gen.range(0, 4) == 0 ? NONE : gen.range(0, 4);
            upper[i] = gen.range(0, 4) == 0 ? NONE : gen.range(0, 4);
            lowerScaled[i] = lower[i] == NONE ? NONE : lower[i] * SCALE;
            upperScaled[i] = upper[i] == NONE ? NONE : upper[i] * SCALE;
        }
        const Matrix zs = scaled(z), as = scaled(a);
        const bool answer = dbm_included_in_lower_upper(z.data(), a.data(), n, lower.data(), upper.data());
        ASSERT_EQ(answer, dbm_included_in_lower_upper(zs.data(), as.data(), n, lowerScaled.data(), upperScaled.data()))
            << "the test does not depend on the scale";
        bool simulated = true;
        forEachPoint(n, 14.0 * SCALE, 1.0, [&](const Point& p) {
            if (!simulated || !inMatrix(zs, n, p)) return;
            // The points of a that simulate p form a box.
            Matrix box = as;
            bool nonEmpty = true;
            for (cindex_t x = 1; x < n && nonEmpty; ++x) {
                const int32_t v = static_cast<int32_t>(p[x]);
                if (lowerScaled[x] == NONE || v > lowerScaled[x]) {
                    if (lowerScaled[x] != NONE) nonEmpty = dbm_constrain_one(box.data(), n, 0, x, dbm_raw_lt(-lowerScaled[x]));
                } else {
                    nonEmpty = dbm_constrain_one(box.data(), n, 0, x, dbm_raw_le(-v));
                }
                if (nonEmpty && upperScaled[x] != NONE && v <= upperScaled[x])
                    nonEmpty = dbm_constrain_one(box.data(), n, x, 0, dbm_raw_le(v));
            }
            simulated = nonEmpty;
        });
        std::string bounds;
        for (cindex_t i = 1; i < n; ++i)
            bounds += " L" + std::to_string(i) + "=" + (lower[i] == NONE ? "none" : std::to_string(lower[i])) + " U" +
                      std::to_string(i) + "=" + (upper[i] == NONE ? "none" : std::to_string(upper[i]));
        ASSERT_EQ(simulated, answer) << show(z, n) << show(a, n) << bounds;
        ++(answer ? included : outside);
    }
    EXPECT_GT(included, 30);
    EXPECT_GT(outside, 30);
}

// The lower-bound extrapolations reclose only what they widened: the result
// equals their rules applied entry by entry (as written out here) and then a
// full closure. The zones have up to nine clocks, some delayed, with bounds
// that leave clocks past them, so that rows, columns and single entries are
// widened and closure brings back finite bounds.
TEST(ExtrapolationProperty, WideningThenClosingAgreesWithTheFullClosure)
{
    Generator gen(909);
    auto lo = [](const Matrix& m, cindex_t j) { return dbm_raw_bound(m[j]); };
    auto above = [](int32_t bound) { return bound >= 0 ? dbm_raw_lt(-bound) : DBM_LE_ZERO; };
    auto lowerUpperRules = [&](const Matrix& m, cindex_t n, const std::vector<int32_t>& lower,
                               const std::vector<int32_t>& upper) {
        Matrix r = m;
        for (cindex_t i = 1; i < n; ++i)
            for (cindex_t j = 0; j < n; ++j) {
                if (j == i) continue;
                if (lo(m, i) < -lower[i] || dbm_raw_bound(m[i * n + j]) > lower[i] || (j > 0 && lo(m, j) < -upper[j]))
                    r[i * n + j] = INF;
            }
        for (cindex_t j = 1; j < n; ++j)
            if (lo(m, j) < -upper[j]) r[j] = above(upper[j]);
        return r;
    };
    auto maxRules = [&](const Matrix& m, cindex_t n, const std::vector<int32_t>& max) {
        Matrix r = m;
        for (cindex_t i = 1; i < n; ++i) {
            if (lo(m, i) < -max[i]) {
                r[i] = above(max[i]);
                for (cindex_t k = 0; k < n; ++k)
                    if (k != i) {
                        r[i * n + k] = INF;
                        if (k > 0) r[k * n + i] = INF;
                    }
            } else {
                for (cindex_t j = 0; j < n; ++j)
                    if (j != i && dbm_raw_is_finite(m[i * n + j]) && dbm_raw_bound(m[i * n + j]) > max[i])
                        r[i * n + j] = INF;
            }
        }
        return r;
    };
    int restored = 0;  // cases where closing brought a widened entry back
    for (int round = 0; round < 3000; ++round) {
        const cindex_t n = static_cast<cindex_t>(gen.range(2, round < 1500 ? 5 : 9));
        Matrix z = gen.zone(n, 8, 3 * static_cast<int>(n));
        if (gen.coin()) dbm_future(z.data(), n);
        const Bounds bounds = randomBounds(gen, n, 6);
        const std::vector<int32_t>& lower = bounds.lower;
        const std::vector<int32_t>& upper = bounds.upper;
        const std::vector<int32_t>& max = bounds.max;
        struct Case {
            const char* name;
            Matrix rules;
            std::function<void(raw_t*)> run;
        } cases[] = {
            {"lower upper", lowerUpperRules(z, n, lower, upper),
             [&](raw_t* d) { dbm_extrapolate_lower_upper(d, n, lower.data(), upper.data()); }},
            {"max", maxRules(z, n, max), [&](raw_t* d) { dbm_extrapolate_max(d, n, max.data()); }},
        };
        for (Case& c : cases) {
            Matrix expected = c.rules;
            ASSERT_TRUE(dbm_close_all(expected.data(), n));
            Matrix m = z;
            c.run(m.data());
            ASSERT_EQ(m, expected) << c.name << show(z, n) << "\ngave" << show(m, n) << "\nnot" << show(expected, n);
            restored += expected != c.rules;
        }
    }
    EXPECT_GT(restored, 300) << "closing restores widened entries in many cases";
}

// No extrapolation is monotone: a zone inside another may have a clock past
// a bound that the larger one does not and lose its row or column. The
// cover of a zone holds what each extrapolation makes of every zone inside
// it, and where the cover says no zone of it is unbounded in every clock,
// none of those extrapolations is either; where an extrapolation says it
// nests, it holds them itself.
TEST(ExtrapolationProperty, CoverHoldsTheExtrapolationOfEveryZoneInside)
{
    Generator gen(707);
    int beyond = 0;   // smaller zones extrapolated outside the larger zone's extrapolation
    int nesting = 0;  // extrapolations that say they nest
    for (int round = 0; round < 1500; ++round) {
        const cindex_t n = static_cast<cindex_t>(gen.range(2, 4));
        Matrix z = gen.zone(n, 6, 5);
        if (gen.coin()) dbm_future(z.data(), n);
        const Bounds bounds = randomBounds(gen, n, 5);
        const std::vector<int32_t>& lower = bounds.lower;
        const std::vector<int32_t>& upper = bounds.upper;
        const std::vector<int32_t>& max = bounds.max;
        std::vector<raw_t> lowerUpperCover, maxCover;
        const bool lowerUpperUnbounded = dbm_extrapolation_cover(z.data(), n, lower.data(), upper.data(), lowerUpperCover);
        const bool maxUnbounded = dbm_extrapolation_cover(z.data(), n, max.data(), max.data(), maxCover);
        const auto federation = [&](const std::vector<raw_t>& matrices) {
            dbm::fed_t f(n);
            for (size_t at = 0; at < matrices.size(); at += size_t(n) * n) {
                EXPECT_TRUE(dbm_is_closed(matrices.data() + at, n));
                f.addMatrixReduced(matrices.data() + at);
            }
            return f;
        };
        const dbm::fed_t lowerUpperFed = federation(lowerUpperCover), maxFed = federation(maxCover);
        struct Variant {
            const char* name;
            std::function<void(raw_t*)> run;
            const dbm::fed_t& cover;
            bool unbounded;
        } variants[] = {
            {"max", [&](raw_t* d) { dbm_extrapolate_max(d, n, max.data()); }, maxFed, maxUnbounded},
            {"max columns", [&](raw_t* d) { dbm_extrapolate_max_columns(d, n, max.data()); }, maxFed, maxUnbounded},
            {"lower upper", [&](raw_t* d) { dbm_extrapolate_lower_upper(d, n, lower.data(), upper.data()); },
             lowerUpperFed, lowerUpperUnbounded},
            {"lower upper columns",
             [&](raw_t* d) { dbm_extrapolate_lower_upper_columns(d, n, lower.data(), upper.data()); }, lowerUpperFed,
             lowerUpperUnbounded},
        };
        for (int inner = 0; inner < 4; ++inner) {
            Matrix y = z;
            for (const constraint_t& c : gen.constraints(n, 6, 3))
                if (c.value < y[c.i * n + c.j]) y[c.i * n + c.j] = c.value;
            if (!dbm_close_all(y.data(), n)) continue;
            for (const Variant& v : variants) {
                Matrix e = y, whole = z;
                v.run(e.data());
                v.run(whole.data());
                beyond += !dbm_included_in(e.data(), whole.data(), n);
                const bool nests = &v.cover == &maxFed
                                       ? dbm_extrapolation_nests(whole.data(), n, max.data(), max.data())
                                       : dbm_extrapolation_nests(whole.data(), n, lower.data(), upper.data());
                nesting += nests;
                if (nests) {
                    ASSERT_TRUE(dbm_included_in(e.data(), whole.data(), n))
                        << v.name << " nests" << show(z, n) << "\ninside it" << show(y, n) << "\ngave" << show(e, n);
                }
                ASSERT_TRUE(v.cover.coversMatrix(e.data(), n))
                    << v.name << show(z, n) << "\ninside it" << show(y, n) << "\ngave" << show(e, n);
                if (!v.unbounded) { ASSERT_FALSE(dbm_all_upper_infinite(e.data(), n)) << v.name << show(y, n); }
            }
        }
    }
    EXPECT_GT(beyond, 100) << "smaller zones often cross a bound that the larger one does not";
    EXPECT_GT(nesting, 300) << "many extrapolations nest";
}

// Every extrapolation contains the zone and is closed; strictness changes
// match their definitions on the grid; relaxing keeps closure and the zone.
TEST(ExtrapolationProperty, SoundAndClosed)
{
    Generator gen(606);
    for (int round = 0; round < 400; ++round) {
        cindex_t n = static_cast<cindex_t>(gen.range(2, 4));
        Matrix z = gen.zone(n, 6, 5);
        const Bounds bounds = randomBounds(gen, n, 5);
        const std::vector<int32_t>& lower = bounds.lower;
        const std::vector<int32_t>& upper = bounds.upper;
        const std::vector<int32_t>& max = bounds.max;
        std::pair<const char*, std::function<void(raw_t*)>> variants[] = {
            {"max", [&](raw_t* d) { dbm_extrapolate_max(d, n, max.data()); }},
            {"max columns", [&](raw_t* d) { dbm_extrapolate_max_columns(d, n, max.data()); }},
            {"lower upper", [&](raw_t* d) { dbm_extrapolate_lower_upper(d, n, lower.data(), upper.data()); }},
            {"lower upper columns", [&](raw_t* d) { dbm_extrapolate_lower_upper_columns(d, n, lower.data(), upper.data()); }},
            {"relax all", [&](raw_t* d) { dbm_relax_all(d, n); }},
            {"relax column", [&](raw_t* d) { dbm_relax_column(d, n, static_cast<cindex_t>(round) % n); }},
            {"relax row", [&](raw_t* d) { dbm_relax_row(d, n, static_cast<cindex_t>(round) % n); }},
        };
        for (auto& [name, run] : variants) {
            Matrix m = z;
            run(m.data());
            ASSERT_TRUE(dbm_is_closed(m.data(), n)) << name << show(z, n) << "\ngave" << show(m, n);
            ASSERT_TRUE(dbm_included_in(z.data(), m.data(), n)) << name << show(z, n) << "\ngave" << show(m, n);
        }

        Matrix upperStrict = z, lowerStrict = z;
        bool upperNonEmpty = dbm_strict_upper(upperStrict.data(), n);
        bool lowerNonEmpty = dbm_strict_lower(lowerStrict.data(), n);
        forEachPoint(n, 7, 0.5, [&](const Point& p) {
            bool inZ = inMatrix(z, n, p);
            bool off = true, above = true;
            for (cindex_t i = 1; i < n; ++i) {
                raw_t u = z[i * n];
                if (dbm_raw_is_finite(u)) off = off && p[i] < dbm_raw_bound(u);
                above = above && -p[i] < dbm_raw_bound(z[i]);
            }
            if (upperNonEmpty) {
                ASSERT_EQ(inMatrix(upperStrict, n, p), inZ && off) << show(p);
            } else {
                ASSERT_FALSE(inZ && off) << show(p);
            }
            if (lowerNonEmpty) {
                ASSERT_EQ(inMatrix(lowerStrict, n, p), inZ && above) << show(p);
            } else {
                ASSERT_FALSE(inZ && above) << show(p);
            }
        });
    }
}

} // namespace
