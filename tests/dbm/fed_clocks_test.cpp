/*
 * Checks the clock operations, delay queries, extrapolation, hulls and clock renumbering of
 * dbm::fed_t against independently computed answers. The parameterized tests draw random
 * federations from fixed seeds and compare each result point by point with a brute-force search
 * over a grid. The split extrapolation test builds its expected federation with plain matrices and
 * compares the two as point sets. The remaining tests use zones small enough to work out by hand,
 * mostly intervals of one clock. Federations share storage when copied, so several tests also keep
 * a copy and check that changing one leaves the other alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbm/extrapolation.h"
#include "dbm/fed.h"
#include "dbm/fed_oracle.h"
#include "dbm/relations.h"

using dbm::dbm_t;
using dbm::fed_t;
using namespace fed_oracle;
using zone_oracle::closedZone;
using zone_oracle::Generator;

namespace {

// z tightened by the constraints and closed (z closed, the result non-empty).
Matrix closedWith(Matrix z, cindex_t n, const std::vector<constraint_t>& constraints)
{
    // Taking the minimum means a constraint can only tighten its entry; one looser than the
    // present bound has no effect. The closure must follow, since the changed entries may imply
    // tighter bounds elsewhere.
    for (const constraint_t& c : constraints) z[c.i * n + c.j] = std::min(z[c.i * n + c.j], c.value);
    // An empty result is reported as a test failure here but the matrix is still returned, so
    // callers have to pass constraints that z can satisfy.
    EXPECT_TRUE(dbm_close_all(z.data(), n));
    return z;
}

constexpr double INF = std::numeric_limits<double>::infinity();

// One-clock zone low <= x <= up. A negative up leaves x without an upper bound, so interval(2, -1)
// is x >= 2. The lower bound is stored as 0 - x <= -low, hence the negated value.
Matrix interval(int low, int up, bool lowStrict = false, bool upStrict = false)
{
    std::vector<constraint_t> cs{{0, 1, dbm_raw_of(-low, lowStrict)}};
    if (up >= 0) cs.push_back({1, 0, dbm_raw_of(up, upStrict)});
    return closedZone(2, cs);
}

class Names : public dbm::ClockNames {
public:
    std::string getName(cindex_t i) const override { return i == 1 ? "x" : i == 2 ? "y" : "z"; }
};

// The clock operations zone by zone against the grid. The expected sets
// search clock values and delays at twice the grid resolution (so that an
// open interval between grid values is not missed) and beyond the grid.
class FedClockProperty : public ::testing::TestWithParam<cindex_t> {};

// Each operation is described by the set it should produce, written as a membership test on the
// federation before the operation. The result and that description must then agree on every grid
// point.
TEST_P(FedClockProperty, ClockOperationsMatchTheGrid)
{
    cindex_t n = GetParam();
    Grid g = coarseGridFor(n);
    // Expected sets are searched in steps of 1/fine, half a grid step. Coordinates are integers at
    // that scale, so a clock value v appears as v * fine.
    int32_t fine = 2 * g.q;
    int32_t reach = (g.top + 2 * g.constant + 2) * fine;
    // The seed depends on the dimension only, so a failing trial number can be reproduced.
    Generator gen(3000 + n);
    int trials = n >= 4 ? 10 : 20;
    for (int t = 0; t < trials; ++t) {
        fed_t a = randomFed(gen, n, g.constant, 3);
        cindex_t k = static_cast<cindex_t>(gen.range(1, static_cast<int>(n) - 1));
        cindex_t j = static_cast<cindex_t>(gen.range(0, static_cast<int>(n) - 2));
        // The draw has n - 1 outcomes and stepping over k keeps them evenly spread: with n = 4 and
        // k = 2, draws 0, 1, 2 become 0, 1, 3. In dimension 2 the other clock is necessarily the
        // reference.
        if (j >= k) ++j;  // another clock, possibly the reference
        int v = gen.range(0, g.constant);
        constraint_t c = gen.constraint(n, g.constant);
        std::vector<constraint_t> many = gen.constraints(n, g.constant, 3);
        auto inA = [&](const GridPoint& p) { return holds(a, p, fine); };
        // Doubling turns a point at scale g.q into the same point at scale fine. Index 0 is the
        // reference clock and is left out here and in the shifts.
        auto refine = [&](GridPoint p) {
            for (cindex_t i = 1; i < n; ++i) p[i] *= 2;
            return p;
        };
        // Some value u of clock i in [0, reach] puts the point in a.
        auto someValue = [&](GridPoint p, cindex_t i) {
            for (int32_t u = 0; u <= reach; ++u) {
                p[i] = u;
                if (inA(p)) return true;
            }
            return false;
        };
        auto shifted = [&](GridPoint p, int32_t by) {
            for (cindex_t i = 1; i < n; ++i) p[i] += by;
            return p;
        };

        // run changes the federation in place; expected takes a point already at scale fine. Both
        // capture this trial's variables by reference, so the cases must not outlive the loop
        // body.
        struct Case {
            std::string name;
            std::function<void(fed_t&)> run;
            std::function<bool(const GridPoint&)> expected;
        };
        const Case cases[] = {
            {"future", [](fed_t& f) { f.future(); },
             [&](const GridPoint& p) {
                 // A point is in the future if going back by some delay lands in a. All clocks
                 // move together, so differences between clocks are preserved.
                 for (int32_t d = 0; d <= reach; ++d) {
                     if (inA(shifted(p, -d))) return true;
                 }
                 return false;
             }},
            {"past", [](fed_t& f) { f.past(); },
             [&](const GridPoint& p) {
                 // The mirror image of the future: going forward by some delay must reach a. The
                 // search stops at reach, which lies beyond the largest grid value plus the
                 // constants used.
                 for (int32_t d = 0; d <= reach; ++d) {
                     if (inA(shifted(p, d))) return true;
                 }
                 return false;
             }},
            {"freeUp", [&](fed_t& f) { f.freeUp(k); },
             [&](GridPoint p) {
                 // The original value is saved first because p[k] is overwritten by the search.
                 // Raising k freely means that a held some value of k at or below this one.
                 int32_t top = p[k];
                 for (int32_t u = 0; u <= top; ++u) {
                     p[k] = u;
                     if (inA(p)) return true;
                 }
                 return false;
             }},
            {"freeDown", [&](fed_t& f) { f.freeDown(k); },
             [&](GridPoint p) {
                 // The start value is read once, before p[k] is overwritten. Lowering k freely
                 // means that a held some value of k at or above this one.
                 for (int32_t u = p[k]; u <= reach; ++u) {
                     p[k] = u;
                     if (inA(p)) return true;
                 }
                 return false;
             }},
            {"unconstrainClock", [&](fed_t& f) { f.unconstrainClock(k); },
             [&](const GridPoint& p) { return someValue(p, k); }},
            {"assignClockValue", [&](fed_t& f) { f.assignClockValue(k, v); },
             [&](const GridPoint& p) { return p[k] == v * fine && someValue(p, k); }},
            {"copyClock", [&](fed_t& f) { f.copyClock(k, j); },
             [&](const GridPoint& p) { return p[k] == p[j] && someValue(p, k); }},
            {"updateClock", [&](fed_t& f) { f.updateClock(k, j, v); },
             [&](const GridPoint& p) { return p[k] == p[j] + v * fine && someValue(p, k); }},
            {"incrementClock", [&](fed_t& f) { f.incrementClock(k, v); },
             [&](GridPoint p) {
                 // Incrementing is undone on the point: the result holds p exactly if a held p
                 // with v taken off clock k.
                 p[k] -= v * fine;
                 return inA(p);
             }},
            {"swapClockPair", [&](fed_t& f) { f.swapClockPair(k, j == 0 ? k : j); },
             [&](GridPoint p) {
                 std::swap(p[k], p[j == 0 ? k : j]);  // with the reference clock: no swap
                 return inA(p);
             }},
            {"constrainOne", [&](fed_t& f) { f.constrainOne(c.i, c.j, c.value); },
             [&](const GridPoint& p) { return inA(p) && holds(zone_oracle::withConstraints(n, {c}).data(), n, p, fine); }},
            {"constrainMany", [&](fed_t& f) { f.constrainMany(many.data(), many.size()); },
             [&](const GridPoint& p) {
                 return inA(p) && holds(zone_oracle::withConstraints(n, many).data(), n, p, fine);
             }},
            {"pinClock", [&](fed_t& f) { f.pinClock(k, v); },
             [&](const GridPoint& p) { return inA(p) && p[k] == v * fine; }},
        };
        for (const Case& cs : cases) {
            // The copy matters: expected keeps reading a after the operation has run, so an
            // operation writing through shared storage would alter its own reference answer.
            fed_t r = a;
            cs.run(r);
            // Zones that a constraint makes empty have to be removed, not kept as empty nodes. A
            // grid comparison alone would not notice them, as they hold no points.
            ASSERT_FALSE(r.hasEmptyNode()) << cs.name;
            // The same point is tested at two scales: r at g.q, the expected set at twice that
            // after refine. A coordinate 3 on one side is 6 on the other and denotes the same
            // clock value.
            std::string diff = firstDifference(g, [&](const GridPoint& p) { return holds(r, p, g.q); },
                                               [&](const GridPoint& p) { return cs.expected(refine(p)); });
            ASSERT_EQ("", diff) << cs.name << " in dimension " << n << ", trial " << t << ", clock " << k
                                << ", other " << j << ", value " << v;
        }
    }
}

// Delays of real-valued points on the grid into and along a federation.
TEST_P(FedClockProperty, DelaysOfPointsMatchTheGrid)
{
    cindex_t n = GetParam();
    Grid grid = coarseGridFor(n);
    // Points are walked on the coarse grid, while delays advance in steps of 1 / g.q, half as
    // long. This finds delays that end strictly between two grid values.
    Grid g{n, 2 * grid.q, grid.top, grid.constant};
    Generator gen(4000 + n);
    int trials = 6;
    for (int t = 0; t < trials; ++t) {
        fed_t a = randomFed(gen, n, grid.constant, 3);
        everyPoint(grid, [&](const GridPoint& p) {
            std::vector<double> point(n);
            for (cindex_t i = 0; i < n; ++i) point[i] = static_cast<double>(p[i]) / grid.q;
            // The queries take a mutable pointer to the point, so a copy is kept to check that it
            // comes back unchanged.
            std::vector<double> saved = point;
            // Delay t (at the check scale) of the point.
            auto inAfter = [&](int32_t d) {
                GridPoint q(n);
                // 2 * p[i] brings the coordinate to scale g.q, where d can be added directly.
                for (cindex_t i = 1; i < n; ++i) q[i] = 2 * p[i] + d;
                return holds(a, q, g.q);
            };
            int32_t reach = (grid.top + 2 * grid.constant + 2) * g.q;
            // -1 means that no tested delay enters the federation. Since 0 is a valid first delay,
            // for a point already inside, it could not serve as the marker.
            int32_t firstIn = -1;
            for (int32_t d = 0; d <= reach && firstIn < 0; ++d) {
                if (inAfter(d)) firstIn = d;
            }

            double entry, exit, limit;
            bool strict;
            bool enters = a.realPointEntryDelay(point.data(), n, &entry, &limit, &strict);
            EXPECT_EQ(saved, point) << "the point is restored";
            EXPECT_EQ(firstIn >= 0, enters) << show(p, grid.q);
            // The outputs are looked at only after a successful query.
            if (!enters) return true;
            // No grid delay clearly below the entry reaches the federation; the entry itself does.
            EXPECT_LE(entry, firstIn / static_cast<double>(g.q) + 1e-9) << show(p, grid.q);
            // The margin of 1e-6 leaves out delays next to the boundary, where rounding or a
            // strict bound could decide the answer.
            for (int32_t d = 0; d / static_cast<double>(g.q) < entry - 1e-6; ++d) {
                EXPECT_FALSE(inAfter(d)) << show(p, grid.q) << " delayed by " << d << "/" << g.q;
            }
            std::vector<double> moved = point;
            // Lowering the reference by entry delays every other clock by the same amount, because
            // bounds are on differences. For {0, 1} and entry 1 this gives {-1, 1}, where the
            // clock reads 2.
            moved[0] -= entry;
            EXPECT_TRUE(a.holdsRealPoint(moved.data(), n)) << show(p, grid.q);

            double entry2, exitLimit, entryLimit;
            bool entryStrict, exitStrict;
            EXPECT_TRUE(a.realPointDelayWindow(point.data(), n, &entry2, &exit, &entryLimit, &entryStrict,
                                               &exitLimit, &exitStrict));
            EXPECT_EQ(saved, point);
            // Exact equality on purpose: both queries must arrive at the same double for the
            // entry, not merely a close one.
            EXPECT_EQ(entry, entry2);
            EXPECT_GE(exit, entry);
            // Every grid delay inside the window lies in the federation.
            for (int32_t d = 0; d <= reach && d / static_cast<double>(g.q) < exit - 1e-6; ++d) {
                // Both ends are kept at a distance of 1e-6, so that the check covers the interior
                // only; whether the ends belong to the window depends on strictness.
                if (d / static_cast<double>(g.q) > entry + 1e-6) {
                    EXPECT_TRUE(inAfter(d)) << show(p, grid.q) << " delayed by " << d << "/" << g.q
                                            << " inside the window [" << entry << ", " << exit << "]";
                }
            }
            return true;
        });
    }
}

INSTANTIATE_TEST_SUITE_P(Dimensions, FedClockProperty, ::testing::Values(2u, 3u, 4u, 5u));

// Copying a clock to itself, adding 0 and assigning x := x + 0 leave the set unchanged and must
// not detach the shared header. Adding 1 is a real change and must.
TEST(FedClocks, NoOpsDoNotCopyASharedHeader)
{
    fed_t f = fedOf(3, {closedZone(3, {{1, 0, dbm_raw_le(3)}})});
    fed_t g = f;
    g.copyClock(1, 1);
    g.incrementClock(2, 0);
    g.updateClock(1, 1, 0);
    EXPECT_TRUE(g.sharesHeadWith(f));
    g.incrementClock(2, 1);
    EXPECT_FALSE(g.sharesHeadWith(f));
}

TEST(FedClocks, ConstrainingAwayEveryZoneKeepsTheDimension)
{
    fed_t f = fedOf(2, {interval(1, 2), interval(4, 6)});
    // x < 1 excludes both intervals. The result false reports that nothing is left, yet the empty
    // federation still has dimension 2.
    EXPECT_FALSE(f.constrainOne(1, 0, dbm_raw_lt(1)));
    EXPECT_TRUE(f.isEmpty());
    EXPECT_EQ(2u, f.getDimension());
    fed_t g = fedOf(2, {interval(1, 2), interval(4, 6)});
    // x <= 3 empties [4, 6] and leaves [1, 2] whole, so one zone survives and the result is true.
    EXPECT_TRUE(g.constrainOne(1, 0, dbm_raw_le(3)));
    EXPECT_EQ(std::vector<Matrix>{interval(1, 2)}, zonesOf(g));
    fed_t h = fedOf(2, {interval(1, 2), interval(4, 6)});
    EXPECT_TRUE(h.strictUpperBounds());
    EXPECT_EQ((std::vector<Matrix>{interval(1, 2, false, true), interval(4, 6, false, true)}), zonesOf(h));
    // Making the lower bound of x = 3 strict asks for x > 3 and x <= 3 at once, so no zone is
    // left.
    fed_t point = fedOf(2, {interval(3, 3)});
    EXPECT_FALSE(point.strictLowerBounds());
}

TEST(FedClocks, SplitExtrapolationKeepsEachSideOfTheDiagonal)
{
    // y < 5 and y - x < 5 straddles x - y < -2. Extrapolated with bound 4,
    // the part with x - y >= -2 loses every bound but its side; the other
    // keeps x < 3 and its side: their union is not convex, so both stay.
    Matrix zone = closedZone(3, {{2, 0, dbm_raw_lt(5)}, {2, 1, dbm_raw_lt(5)}});
    constraint_t diagonal{1, 2, dbm_raw_lt(-2)};
    const int32_t max[] = {0, 4, 4};
    fed_t f = fedOf(3, {zone});
    // The constraints are a half-open pointer range; &diagonal + 1 is the end of a list of one.
    f.splitExtrapolateKeepDiagonals(&diagonal, &diagonal + 1, max);
    // In the second part y < 5 and x < y - 2 give x < 3 by closure. That bound is within 4 and
    // survives, whereas y < 5 exceeds 4 and is dropped.
    EXPECT_EQ((std::vector<Matrix>{closedZone(3, {{2, 1, dbm_raw_le(2)}}),
                                   closedZone(3, {{1, 0, dbm_raw_lt(3)}, {1, 2, dbm_raw_lt(-2)}})}),
              zonesOf(f))
        << "first the part violating the constraint, then the part satisfying it";

    // Without constraints: a private copy, extrapolated and merge-reduced.
    fed_t g = fedOf(3, {zone, zone});
    fed_t shared = g;
    g.splitExtrapolateKeepDiagonals(nullptr, nullptr, max);
    EXPECT_FALSE(g.sharesHeadWith(shared));
    ASSERT_EQ(1u, g.size());
    Matrix expected = zone;
    dbm_extrapolate_max_columns(expected.data(), 3, max);
    EXPECT_EQ(expected, matrixOf(g.front()));
    EXPECT_EQ(zone, zonesOf(shared)[0]);
}

// The split on whole runs of constraints of one clock pair gives the zones
// of the direct method: split on each constraint in turn over every zone,
// then restore the side of every constraint on each extrapolated part.
TEST(FedClocksProperty, SplitExtrapolationOnRunsAgreesWithConstraintByConstraint)
{
    Generator gen(9191);
    for (int round = 0; round < 400; ++round) {
        const cindex_t n = static_cast<cindex_t>(gen.range(2, 4));
        std::vector<Matrix> zones;
        for (int k = gen.range(1, 3); k > 0; --k) zones.push_back(gen.zone(n, 8, 4));
        std::vector<constraint_t> constraints;
        // A count of 0 is possible, so rounds without any constraint, and thus without splitting,
        // are covered too.
        for (int k = gen.range(0, 3); k > 0; --k) {
            constraint_t c = gen.constraint(n, 6);
            // Runs of neighbouring values on one pair, as wide bounds give.
            for (int v = gen.range(1, 6); v > 0; --v, c.value += gen.range(1, 3)) constraints.push_back(c);
        }
        // unique removes only neighbouring duplicates, so sorting has to come first. It also puts
        // the constraints into the order in which both methods receive them.
        std::sort(constraints.begin(), constraints.end());
        constraints.erase(std::unique(constraints.begin(), constraints.end()), constraints.end());
        std::vector<int32_t> max(n, 0);
        for (cindex_t i = 1; i < n; ++i) max[i] = gen.range(-1, 6);

        // The direct method.
        std::vector<Matrix> parts = zones;
        for (const constraint_t& c : constraints) {
            std::vector<Matrix> next;
            for (const Matrix& z : parts) {
                // True only if c cuts z in two non-empty parts. 1 - c.value is the raw bound of
                // the negation: the opposite of x - y < -2 is y - x <= 2. On 1 <= x <= 6, the
                // constraint x <= 3 is tighter than 6 and its opposite x > 3 is tighter than x >=
                // 1, so it splits. Otherwise z lies on one side and passes through unchanged.
                if (c.value < z[c.i * n + c.j] && 1 - c.value < z[c.j * n + c.i]) {
                    next.push_back(closedWith(z, n, {{c.j, c.i, 1 - c.value}}));
                    next.push_back(closedWith(z, n, {{c.i, c.j, c.value}}));
                } else {
                    next.push_back(z);
                }
            }
            parts = next;
        }
        for (Matrix& z : parts) {
            std::vector<constraint_t> sides;
            for (const constraint_t& c : constraints) {
                // After the splits each part lies wholly on one side of every constraint, and this
                // finds which. It must be read before the extrapolation, which can loosen the very
                // bounds it looks at.
                const bool holds = c.value >= z[c.i * n + c.j] || 1 - c.value < z[c.j * n + c.i];
                sides.push_back(holds ? c : constraint_t{c.j, c.i, 1 - c.value});
            }
            dbm_extrapolate_max_columns(z.data(), n, max.data());
            // Extrapolation may have let the part spill over a constraint; adding its sides back
            // cuts it off again. The part before extrapolation met all of them, so the result is
            // not empty.
            z = closedWith(z, n, sides);
        }
        fed_t expected = fedOf(n, parts);
        expected.mergeReduce();

        fed_t f = fedOf(n, zones);
        f.splitExtrapolateKeepDiagonals(constraints.data(), constraints.data() + constraints.size(), max.data());
        // The same points; neighbouring parts may have been united in
        // another order, so the zones need not be the same ones.
        ASSERT_EQ(DBM_EQUAL, f.compareFedExact(expected)) << "round " << round;
    }
}

TEST(FedClocks, BoundsAndQueries)
{
    fed_t f = fedOf(3, {closedZone(3, {{1, 0, dbm_raw_lt(4)}, {0, 2, dbm_raw_le(-2)}}),
                        closedZone(3, {{1, 0, dbm_raw_le(6)}, {2, 0, dbm_raw_le(1)}, {0, 1, dbm_raw_le(-1)}})});
    // The second zone allows x up to 6, more than the first zone's x < 4. For y the first zone has
    // no upper bound, and that outweighs y <= 1 in the second.
    EXPECT_EQ(dbm_raw_le(6), f.largestUpperBound(1));
    EXPECT_EQ(DBM_INFINITY, f.largestUpperBound(2));
    // With no zone to take a maximum over, the results are the lowest markers, not 0, which would
    // look like a real bound.
    EXPECT_EQ(INT32_MIN, fed_t(3).largestUpperBound(1));
    EXPECT_EQ(DBM_BOUND_MINUS_INFINITY, fed_t(3).largestBoundOf(1));
    // y is unbounded in the first zone, but x < 4 still limits how long time can pass there. An
    // unbounded zone needs every clock free to grow.
    EXPECT_FALSE(f.hasUnboundedZone());
    EXPECT_TRUE(fedOf(2, {interval(2, -1)}).hasUnboundedZone());
    EXPECT_FALSE(f.containsOrigin());
    EXPECT_TRUE(fedOf(2, {interval(3, 4), interval(0, 1)}).containsOrigin());
    const int32_t inside[] = {0, 5, 1};
    // x = 5 fits only the second zone and y = 2 only the first, so no single zone holds the point.
    // Testing bounds clock by clock across zones would wrongly accept it.
    const int32_t outside[] = {0, 5, 2};
    EXPECT_TRUE(f.holdsIntPoint(inside, 3));
    EXPECT_FALSE(f.holdsIntPoint(outside, 3));

    // Lower bounds tightened to the tightest lower bound of each clock in any zone.
    const int32_t lower[] = {0, 0, DBM_BOUND_MINUS_INFINITY};
    dbm_t low = f.lowerBoundZone(lower);
    // x gets 1 from the second zone, above the 0 passed in; y gets 2 from the first. Upper bounds
    // stay infinite, so this zone may hold points outside the federation.
    EXPECT_EQ(dbm_raw_le(-1), low(0, 1));
    EXPECT_EQ(dbm_raw_le(-2), low(0, 2));
    EXPECT_EQ(DBM_INFINITY, low(1, 0));
}

TEST(FedClocks, Hulls)
{
    fed_t f = fedOf(2, {interval(1, 2), interval(5, 6), interval(3, 3)});
    fed_t g = f;
    // The hull is one convex zone, so the gaps between the intervals are filled: [1, 2], [3, 3]
    // and [5, 6] become [1, 6].
    g.mergeToHull();
    EXPECT_EQ(std::vector<Matrix>{interval(1, 6)}, zonesOf(g));
    fed_t h = f;
    h.hullWithZone(zoneOf(interval(0, 1), 2));
    EXPECT_EQ(std::vector<Matrix>{interval(0, 6)}, zonesOf(h));
    fed_t k = f;
    Matrix m = interval(7, 8);
    k.hullWithMatrix(m.data());
    EXPECT_EQ(std::vector<Matrix>{interval(1, 8)}, zonesOf(k));
    fed_t e(2);
    // The hull with an empty federation is the matrix itself. Nothing is stretched towards the
    // origin.
    e.hullWithMatrix(m.data());
    EXPECT_EQ(std::vector<Matrix>{m}, zonesOf(e));
    fed_t w = fedOf(2, {interval(4, 4)});
    w.hullWithFed(fedOf(2, {interval(9, 9), interval(2, 2)}));
    EXPECT_EQ(std::vector<Matrix>{interval(2, 9)}, zonesOf(w));
    EXPECT_EQ(3u, f.size()) << "the shared original is untouched";
}

TEST(FedClocks, ClockSets)
{
    fed_t f = fedOf(3, {closedZone(3, {{1, 0, dbm_raw_le(3)}, {0, 2, dbm_raw_le(-2)}})});
    // Bit i stands for clock i, with the reference at bit 0. The first set describes the clocks
    // the federation has now, the second those it should have afterwards.
    uint32_t all = 0b111;
    uint32_t same = 0b111;
    cindex_t table[32];
    // 99 is no valid index here, so an entry that still holds it was not written.
    std::fill(table, table + 32, 99u);
    f.changeClocks(&all, &same, 1, table);
    EXPECT_EQ(99u, table[0]) << "equal sets write nothing";
    EXPECT_EQ(3u, f.getDimension());

    uint32_t dropSecond = 0b011;
    // Dropping y leaves 0 <= x <= 3; the bound y >= 2 disappears with its clock. The table maps
    // old indices to new ones.
    f.changeClocks(&all, &dropSecond, 1, table);
    EXPECT_EQ(2u, f.getDimension());
    EXPECT_EQ(std::vector<Matrix>{interval(0, 3)}, zonesOf(f));
    EXPECT_EQ(0u, table[0]);
    EXPECT_EQ(1u, table[1]);

    uint32_t onlyReference = 0b001;
    // The old set is now dropSecond, since the previous call already reduced the federation to two
    // clocks.
    f.changeClocks(&dropSecond, &onlyReference, 1, table);
    ASSERT_EQ(1u, f.size());
    EXPECT_EQ(dbm_one_clock_matrix(), f.front().getRecord());

    fed_t empty(3);
    uint32_t twoOfThree = 0b101;
    empty.changeClocks(&all, &twoOfThree, 1, table);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(2u, empty.getDimension());
    // Clock 2 moves down to index 1 once clock 1 is gone. The table has to be filled even when
    // there are no zones to convert.
    EXPECT_EQ(1u, table[2]);

    fed_t m = fedOf(2, {interval(1, 2)});
    // Indexed by new clock, giving the old one: clock 2 takes over the bounds of old clock 1, and
    // -1 introduces clock 1 without constraints.
    const int32_t map[] = {0, -1, 1};
    m.mapClocks(map, 3);
    EXPECT_EQ(std::vector<Matrix>{closedZone(3, {{0, 2, dbm_raw_le(-1)}, {2, 0, dbm_raw_le(2)}})}, zonesOf(m));
}

TEST(FedClocks, ValuationsAndText)
{
    fed_t empty(3);
    std::vector<double> point(3, 0.0);
    try {
        empty.pickValuation(point);
        // Reached only if nothing was thrown; without it the test would pass silently in that
        // case.
        FAIL() << "expected std::out_of_range";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ("No clock valuation for empty federations", e.what());
    }
    fed_t f = fedOf(2, {interval(1, 2, true, true), interval(4, 5)});
    std::vector<double> v(2, 0.0);
    f.pickValuation(v);
    // Both bounds of 1 < x < 2 are strict, so no integer fits and the midpoint is expected.
    EXPECT_EQ(1.5, v[1]) << "from the first zone";

    Names names;
    EXPECT_EQ("false", empty.describe(names));
    EXPECT_EQ("(1<x && x<2) || (4<=x && x<=5)", f.describe(names));
}

TEST(FedClocks, DelayWindowEdges)
{
    // No zone's future holds the point: false and a zero exit.
    fed_t below = fedOf(3, {closedZone(3, {{1, 2, dbm_raw_le(0)}, {2, 0, dbm_raw_le(3)}})});
    double point[] = {0, 2, 1};  // x - y = 1 stays 1
    double entry, exit, entryLimit, exitLimit;
    bool entryStrict, exitStrict;
    // The zone needs x <= y, but delaying keeps x - y at 1, so no delay can ever enter it.
    EXPECT_FALSE(below.realPointDelayWindow(point, 3, &entry, &exit, &entryLimit, &entryStrict, &exitLimit, &exitStrict));
    EXPECT_EQ(0.0, exit);
    EXPECT_EQ(0.0, exitLimit);
    EXPECT_FALSE(exitStrict);

    // A zone unbounded above: the exit is +infinity, not the largest double.
    fed_t open = fedOf(2, {interval(2, -1)});
    double p[] = {0, 1};
    EXPECT_TRUE(open.realPointDelayWindow(p, 2, &entry, &exit, &entryLimit, &entryStrict, &exitLimit, &exitStrict));
    EXPECT_EQ(1.0, entry);
    EXPECT_EQ(INF, exit);
    EXPECT_EQ(INF, exitLimit);
    EXPECT_TRUE(exitStrict);
    // The limit and strictness outputs can be left out; entry and exit must not depend on them.
    EXPECT_TRUE(open.realPointDelayWindow(p, 2, &entry, &exit));
    EXPECT_EQ(INF, exit);

    // Consecutive zones carry the window on; overlapping zones that share
    // their upper boundary end it without looping.
    fed_t chain = fedOf(2, {interval(0, 3), interval(3, 6, false, true)});
    double zero[] = {0, 0};
    EXPECT_TRUE(chain.realPointDelayWindow(zero, 2, &entry, &exit, &entryLimit, &entryStrict, &exitLimit, &exitStrict));
    EXPECT_EQ(0.0, entry);
    EXPECT_LT(exit, 6.0);
    EXPECT_GT(exit, 6.0 - 1e-5);
    EXPECT_EQ(6.0, exitLimit);
    EXPECT_TRUE(exitStrict);
    fed_t same = fedOf(2, {interval(0, 5), interval(2, 5)});
    EXPECT_TRUE(same.realPointDelayWindow(zero, 2, &entry, &exit));
    EXPECT_EQ(5.0, exit);

    // Entry limits: the strict lower bound x > 2 from x = 1.
    fed_t strict = fedOf(2, {interval(2, 4, true)});
    double one[] = {0, 1};
    EXPECT_TRUE(strict.realPointEntryDelay(one, 2, &entry, &entryLimit, &entryStrict));
    EXPECT_GT(entry, 1.0);
    EXPECT_EQ(1.0, entryLimit);
    EXPECT_TRUE(entryStrict);
}

TEST(FedClocks, PastDelayAndSlack)
{
    fed_t f = fedOf(2, {interval(2, 5)});
    double p[] = {0, 4};
    double delay;
    // From x = 4 the zone allows going back to 2, a delay of 2, well under the cap of 10. With a
    // cap of 1 the cap decides.
    EXPECT_TRUE(f.largestPastDelay(p, 2, &delay, 10));
    EXPECT_EQ(2.0, delay);
    EXPECT_TRUE(f.largestPastDelay(p, 2, &delay, 1));
    EXPECT_EQ(1.0, delay);
    // The point is 4 - 2 = 2 from the lower bound and 5 - 4 = 1 from the upper; the larger
    // distance is expected.
    EXPECT_EQ(2.0L, f.maxSlackOfPoint(p, 2));
    double outside[] = {0, 7};
    EXPECT_EQ(0.0L, f.maxSlackOfPoint(outside, 2));
    // A point whose length does not match the dimension gives 0, the same answer as a point
    // outside.
    EXPECT_EQ(0.0L, f.maxSlackOfPoint(p, 1));
}

} // namespace
