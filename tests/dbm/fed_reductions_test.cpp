/*
 * Checks the operations that simplify a federation or move it back in time: reductions,
 * predecessors that avoid a forbidden set, facets, and subtraction followed by the past. Random
 * federations are compared point by point with the original union or with a brute-force search
 * over delays, and small fixed cases pin down exact zones. The operations change their object in
 * place, apart from the facet functions, whose results are used directly, so most tests work on
 * copies and keep the original as the reference.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbm/fed.h"
#include "dbm/fed_oracle.h"

using dbm::dbm_t;
using dbm::fed_t;
using namespace fed_oracle;
using zone_oracle::closedZone;
using zone_oracle::Generator;

namespace {

// A zone of the single clock x1 from low to up. A negative up leaves it without an upper bound,
// and the flags exclude the respective end.
Matrix interval(int low, int up, bool lowStrict = false, bool upStrict = false)
{
    // The lower bound is written as 0 - x1 <= -low, so low = 3 is stored as -3.
    std::vector<constraint_t> cs{{0, 1, dbm_raw_of(-low, lowStrict)}};
    if (up >= 0) cs.push_back({1, 0, dbm_raw_of(up, upStrict)});
    return closedZone(2, cs);
}

// A zone of two clocks, x1 in [x0, x1] and x2 in [y0, y1], with all ends included.
Matrix box(int x0, int x1, int y0, int y1)
{
    return closedZone(3, {{0, 1, dbm_raw_le(-x0)}, {1, 0, dbm_raw_le(x1)}, {0, 2, dbm_raw_le(-y0)}, {2, 0, dbm_raw_le(y1)}});
}

// The parameter is the dimension with the reference clock included, so 2 means one real clock.
class FedReductionProperty : public ::testing::TestWithParam<cindex_t> {};

// Every reduction keeps the union of the zones.
TEST_P(FedReductionProperty, ReductionsKeepTheUnion)
{
    cindex_t n = GetParam();
    Grid g = gridFor(n);
    Generator gen(5000 + n);
    int trials = n == 5 ? 6 : 25;
    for (int t = 0; t < trials; ++t) {
        // Overlapping and touching zones, so that the reductions find work.
        fed_t a = randomFed(gen, n, g.constant, 5);
        // The reductions share the signature void(), so the table can hold member pointers and one
        // loop can apply each to a fresh copy of a.
        struct Case {
            const char* name;
            void (fed_t::*reduce)();
        };
        const Case cases[] = {
            {"removeMutuallyIncluded", &fed_t::removeMutuallyIncluded},
            {"reduceByInclusionInRest", &fed_t::reduceByInclusionInRest},
            {"hullReduce", &fed_t::hullReduce},
            {"expensiveReducePair", &fed_t::expensiveReducePair},
            {"partitionReduce", &fed_t::partitionReduce},
        };
        for (const Case& c : cases) {
            fed_t r = a;
            (r.*c.reduce)();
            // The grid sees neither empty zones nor superfluous ones, so these two checks cover
            // what it misses: no empty zone stays in the list, and the list does not grow.
            ASSERT_FALSE(r.hasEmptyNode()) << c.name;
            ASSERT_LE(r.size(), a.size()) << c.name;
            std::string diff = firstDifference(g, [&](const GridPoint& p) { return holds(r, p, g.q); },
                                               [&](const GridPoint& p) { return holds(a, p, g.q); });
            ASSERT_EQ("", diff) << c.name << " in dimension " << n << ", trial " << t;
        }
    }
}

// Predecessors avoiding a zone: p is in the result when some delay reaches the
// federation without meeting the forbidden zone on the way (its end included).
TEST_P(FedReductionProperty, PredecessorsAvoidTheForbiddenZone)
{
    cindex_t n = GetParam();
    // Each grid point starts a search along its delays, so dimensions 4 and 5 use a coarser grid
    // than the reductions above.
    Grid g = coarseGridFor(n);
    // A grid point crosses integer bounds at delays that are multiples of 1/q, and differences
    // between clocks do not change with delay. Steps of 1/(2q) therefore visit each crossing and
    // one point between each two, which is what strict bounds need.
    int32_t fine = 2 * g.q;
    // The limit is counted in fine steps. In dimension 3 it is (5 + 2 * 3 + 2) * 6 = 78 steps, a
    // delay of 13 units.
    int32_t reach = (g.top + 2 * g.constant + 2) * fine;
    Generator gen(6000 + n);
    int trials = n >= 4 ? 6 : 20;
    for (int t = 0; t < trials; ++t) {
        fed_t a = randomFed(gen, n, g.constant, 3);
        fed_t bad = randomFed(gen, n, g.constant, 2);
        // Some delay reaches zone set `goal` with no delay up to it meeting `avoid`.
        auto reaches = [&](GridPoint p, const std::function<bool(const GridPoint&)>& goal,
                           const std::function<bool(const GridPoint&)>& avoid) {
            // Grid points come in units of 1/q and the search uses 1/(2q), so the values are
            // doubled. p is passed by value, which leaves the caller's point unchanged.
            for (cindex_t i = 1; i < n; ++i) p[i] *= 2;
            for (int32_t d = 0; d <= reach; ++d) {
                // The forbidden set is tested before the goal, so a point in both counts as
                // failed, and so does a start inside the forbidden set.
                if (avoid(p)) return false;
                if (goal(p)) return true;
                // Time advances all clocks equally; entry 0 is the reference and has to stay 0.
                for (cindex_t i = 1; i < n; ++i) ++p[i];
            }
            return false;
        };
        auto inA = [&](const GridPoint& p) { return holds(a, p, fine); };
        // b refers to a zone held by bad, so bad must keep its first zone until the end of the
        // trial.
        const dbm_t& b = bad.front();

        fed_t byZone = a;
        byZone.predtZone(b);
        std::string diff = firstDifference(
            g, [&](const GridPoint& p) { return holds(byZone, p, g.q); },
            [&](const GridPoint& p) { return reaches(p, inA, [&](const GridPoint& q) { return holds(b, q, fine); }); });
        ASSERT_EQ("", diff) << "predtZone in dimension " << n << ", trial " << t;

        fed_t byMatrix = a;
        byMatrix.predtMatrix(b.getMatrix(), n);
        // The two forms may list their zones differently, so only the sets are compared.
        EXPECT_EQ(DBM_EQUAL, byMatrix.compareFedExact(byZone));

        // Against several zones: for some zone of a, every forbidden zone can be avoided.
        fed_t byFed = a;
        byFed.predtFed(bad);
        diff = firstDifference(g, [&](const GridPoint& p) { return holds(byFed, p, g.q); },
                               [&](const GridPoint& p) {
                                   for (const dbm_t& z : a) {
                                       bool all = true;
                                       for (const dbm_t& y : bad) {
                                           // Each forbidden zone gets its own search, which may
                                           // end at a different delay. That is enough: at the
                                           // smallest of those delays z is reached, and up to it
                                           // none of the forbidden zones has been met.
                                           all = all && reaches(p, [&](const GridPoint& q) { return holds(z, q, fine); },
                                                                [&](const GridPoint& q) { return holds(y, q, fine); });
                                       }
                                       if (all) return true;
                                   }
                                   return false;
                               });
        ASSERT_EQ("", diff) << "predtFed in dimension " << n << ", trial " << t;

        // Stability: the predecessors themselves, and a part of them, are stable.
        fed_t one(b);
        EXPECT_TRUE(byZone.isPredtStable(a, one)) << "trial " << t;
        fed_t part = byZone;
        part.intersectZone(zoneOf(randomZone(gen, n, g.constant, false), n));
        EXPECT_TRUE(part.isPredtStable(a, one)) << "trial " << t;
        // Points of b are not predecessors, because the search rejects them at delay 0. The
        // expected answer is derived from inclusion: the enlarged set is stable exactly when it
        // still lies within byZone.
        fed_t beyond = byZone;
        beyond.addFedReduced(bad);
        EXPECT_EQ(beyond.includedIn(byZone), beyond.isPredtStable(a, one)) << "trial " << t;
        EXPECT_TRUE(byFed.isPredtStable(a, bad)) << "trial " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Dimensions, FedReductionProperty, ::testing::Values(2u, 3u, 4u, 5u));

TEST(FedReductions, MutualInclusionKeepsTheFirstOfEqualZones)
{
    fed_t f = fedOf(2, {interval(1, 2), interval(1, 2), interval(0, 5), interval(6, 7), interval(6, 6)});
    const dbm::matrix_t* first = f.front().getRecord();
    fed_t two = fedOf(2, {interval(1, 2), interval(1, 2)});
    // The two zones have equal contents, so only the record's address shows which one survived.
    const dbm::matrix_t* keep = two.front().getRecord();
    two.removeMutuallyIncluded();
    ASSERT_EQ(1u, two.size());
    EXPECT_EQ(keep, two.front().getRecord());

    f.removeMutuallyIncluded();
    // Both copies of [1,2] lie in [0,5] and [6,6] lies in [6,7], so the zone that was at the front
    // is gone.
    EXPECT_EQ((std::vector<Matrix>{interval(0, 5), interval(6, 7)}), zonesOf(f));
    EXPECT_NE(first, f.front().getRecord());
}

TEST(FedReductions, InclusionInTheRestIsExact)
{
    // [1,3] lies in [0,2] u [2,4] though in neither zone alone.
    fed_t f = fedOf(2, {interval(1, 3), interval(0, 2), interval(2, 4)});
    f.reduceByInclusionInRest();
    EXPECT_EQ((std::vector<Matrix>{interval(0, 2), interval(2, 4)}), zonesOf(f));
    fed_t g = fedOf(2, {interval(1, 2), interval(0, 5), interval(3, 4)});
    g.reduceByInclusionInRest();
    EXPECT_EQ(std::vector<Matrix>{interval(0, 5)}, zonesOf(g));

    fed_t h = fedOf(2, {interval(1, 2), interval(4, 5), interval(7, 8)});
    // [1,2] lies in [0,3] and [7,8] in [6,9]. [4,5] falls in the gap between them and stays.
    h.removeIncludedInFed(fedOf(2, {interval(0, 3), interval(6, 9)}));
    EXPECT_EQ(std::vector<Matrix>{interval(4, 5)}, zonesOf(h));
    // The argument is the object itself; every zone is included in it, so the list must end up
    // empty.
    h.removeIncludedInFed(h);
    EXPECT_TRUE(h.isEmpty());
}

TEST(FedReductions, HullReduceOfAConvexUnionIsTheHull)
{
    // The three boxes fill [0,2]x[0,2] completely, so the hull adds no point and can replace them
    // all.
    fed_t f = fedOf(3, {box(0, 1, 0, 2), box(1, 2, 0, 1), box(1, 2, 1, 2)});
    f.hullReduce();
    EXPECT_EQ(std::vector<Matrix>{box(0, 2, 0, 2)}, zonesOf(f));

    // An L-shape: the hull minus one corner is no fewer zones.
    std::vector<Matrix> shape{box(0, 1, 0, 2), box(1, 2, 0, 1)};
    fed_t l = fedOf(3, shape);
    l.hullReduce();
    // Only the count is checked, which leaves open how the L-shape is cut.
    EXPECT_EQ(2u, l.size());
}

TEST(FedReductions, PairAndPartitionReductions)
{
    // The boxes share the edge x1 = 1 and have the same x2 range, so their hull is exactly their
    // union.
    fed_t pair = fedOf(3, {box(0, 1, 0, 2), box(1, 2, 0, 2)});
    pair.expensiveReducePair();
    EXPECT_EQ(std::vector<Matrix>{box(0, 2, 0, 2)}, zonesOf(pair));

    // Two groups of touching zones far apart: each group becomes one zone.
    fed_t groups = fedOf(3, {box(0, 1, 0, 1), box(5, 6, 5, 6), box(1, 2, 0, 1), box(6, 7, 5, 6)});
    groups.partitionReduce();
    ASSERT_EQ(2u, groups.size());
    fed_t expected = fedOf(3, {box(0, 2, 0, 1), box(5, 7, 5, 6)});
    // compareFed works zone by zone, so this accepts either order of the two zones but not the
    // same union cut differently.
    EXPECT_EQ(DBM_EQUAL, groups.compareFed(expected));
}

TEST(FedReductions, OpenedUnionAndValuesWithOthersZero)
{
    fed_t f = fedOf(2, {interval(1, 2)});
    f.unionWithOpened();
    // The added zone 1 < x1 < 3 comes first. [1,2] is still needed, since the value 1 belongs to
    // it alone.
    EXPECT_EQ((std::vector<Matrix>{interval(1, 3, true, true), interval(1, 2)}), zonesOf(f));

    // x - y <= 1, y <= 4: with y = 0, x is at most 1.
    fed_t g = fedOf(3, {closedZone(3, {{1, 2, dbm_raw_le(1)}, {2, 0, dbm_raw_le(4)}}),
                        closedZone(3, {{0, 2, dbm_raw_le(-1)}})});
    EXPECT_EQ(1, g.largestValueWithOthersZero(1));
    // The query changes the federation: a zone with x2 >= 1 has no point where x2 is 0, and it
    // does not remain in the list.
    EXPECT_EQ(1u, g.size()) << "the zone with y >= 1 is dropped";
    fed_t u = fedOf(2, {interval(3, -1)});
    EXPECT_EQ(DBM_BOUND_INFINITY, u.largestValueWithOthersZero(1));
}

TEST(FedReductions, Facets)
{
    fed_t f = fedOf(2, {interval(1, 3)});
    // A facet is the part of a zone lying on a bound: x1 = 3 for the upper side of [1,3] and x1 =
    // 1 for the lower.
    EXPECT_EQ(std::vector<Matrix>{interval(3, 3)}, zonesOf(f.upperFacets()));
    EXPECT_EQ(std::vector<Matrix>{interval(1, 1)}, zonesOf(f.lowerFacets()));
    // The face shared by two zones is inside the union, not on its border.
    fed_t two = fedOf(2, {interval(1, 3), interval(3, 5)});
    EXPECT_EQ(std::vector<Matrix>{interval(5, 5)}, zonesOf(two.upperFacets()));
    EXPECT_EQ(std::vector<Matrix>{interval(1, 1)}, zonesOf(two.lowerFacets()));
    // Strict bounds are not reached by any point of the zone, so an open interval has no facet on
    // either side.
    fed_t strict = fedOf(2, {interval(1, 3, true, true)});
    EXPECT_TRUE(strict.upperFacets().isEmpty());
    EXPECT_TRUE(strict.lowerFacets().isEmpty());
    // Without real clocks the two sides differ: there is no upper facet, but one lower facet is
    // returned.
    fed_t one(1);
    one.makeUnconstrained();
    EXPECT_TRUE(one.upperFacets().isEmpty());
    EXPECT_EQ(1u, one.lowerFacets().size());
}

TEST(FedReductions, PredecessorEdges)
{
    // A forbidden zone that no zone's past meets: the plain past.
    fed_t f = fedOf(2, {interval(2, 3), interval(5, 6)});
    fed_t expected = f;
    // The plain past is [0,3] together with [0,6]. An empty forbidden zone, tried further down,
    // must give the same set.
    expected.past();
    fed_t g = f;
    g.predtZone(zoneOf(interval(8, 9), 2));
    EXPECT_EQ(DBM_EQUAL, g.compareFedExact(expected));
    fed_t h = f;
    h.predtZone(dbm_t(2));
    EXPECT_EQ(DBM_EQUAL, h.compareFedExact(expected));

    // Avoiding x = 4: [5,6] is reached only from above 4.
    fed_t k = f;
    k.predtZone(zoneOf(interval(4, 4), 2));
    // The stretch from just above 3 up to 4 is in neither zone: from 3.5 the interval [2,3] is
    // already over, and [5,6] is reached only through 4.
    EXPECT_EQ(DBM_EQUAL, k.compareFedExact(fedOf(2, {interval(0, 3), interval(4, 6, true)})));

    // With a restriction x <= 1 of every past.
    fed_t r = f;
    // Of the result above, [0,3] is cut down to [0,1] and (4,6] vanishes. The limit is passed as a
    // raw pointer, so its matrix must outlive the call.
    Matrix limit = interval(0, 1);
    r.predtZone(zoneOf(interval(4, 4), 2), limit.data());
    EXPECT_EQ(DBM_EQUAL, r.compareFedExact(fedOf(2, {interval(0, 1)})));

    fed_t self = f;
    // Every target point is itself forbidden here, so no point can arrive. The argument is also
    // the object being changed.
    self.predtFed(self);
    EXPECT_TRUE(self.isEmpty());
    // An empty set is stable whatever the goal, while a set with points is not when there is no
    // goal to reach.
    EXPECT_TRUE(fed_t(2).isPredtStable(f, f));
    EXPECT_FALSE(f.isPredtStable(fed_t(2), fed_t(2)));
}

TEST(FedReductions, SubtractThenPast)
{
    // [3,6] takes [2,5] down to [2,3), which [0,3] then empties: no past.
    fed_t f = fedOf(2, {interval(2, 5)});
    // The zones are applied in list order, and one is skipped when the current zone reaches above
    // its upper bounds. After [3,6] has cut the zone to [2,3), the bound 3 of [0,3] is no longer
    // exceeded.
    f.subtractFedThenPast(fedOf(2, {interval(3, 6), interval(0, 3)}));
    EXPECT_TRUE(f.isEmpty()) << "emptied before the past";
    // In the other order [0,3] is not subtracted: [2,5] reaches above it.
    fed_t other = fedOf(2, {interval(2, 5)});
    other.subtractFedThenPast(fedOf(2, {interval(0, 3), interval(3, 6)}));
    EXPECT_EQ(std::vector<Matrix>{interval(0, 3, false, true)}, zonesOf(other));

    fed_t g = fedOf(2, {interval(2, 5)});
    // [2,5] does not reach above 5, so the subtraction happens and leaves [2,4), whose past is
    // [0,4).
    Matrix top = interval(4, 5);
    g.subtractMatrixThenPast(top.data());
    EXPECT_EQ(std::vector<Matrix>{interval(0, 4, false, true)}, zonesOf(g));

    // A zone reaching above every upper bound of the matrix: no subtraction, only the past.
    fed_t h = fedOf(2, {interval(2, 5)});
    // 5 is above the bound 3, so nothing is subtracted. The result agrees with a real subtraction
    // here, since (3,5] has the same past [0,5].
    Matrix low = interval(1, 3);
    EXPECT_TRUE(h.hasZoneAboveUpperBounds(low.data()));
    h.subtractMatrixThenPast(low.data());
    EXPECT_EQ(std::vector<Matrix>{interval(0, 5)}, zonesOf(h));

    fed_t k = fedOf(2, {interval(2, 5)});
    // Subtracting an empty zone takes nothing away, but the past is still applied.
    k.subtractZoneThenPast(dbm_t(2));
    EXPECT_EQ(std::vector<Matrix>{interval(0, 5)}, zonesOf(k));
}

} // namespace
