/*
 * Checks the set operations and relations of federations, which are lists of zones read as the
 * union of those zones. The parameterised tests draw random operands, run an operation on copies
 * and compare the result with a plain boolean formula at the points of a finite grid. The fixed
 * tests build small federations through fedOf, which keeps the given zone order and reduces
 * nothing, and read them back with zonesOf. Comparing those vectors therefore checks list order
 * and the way zones are cut as well as the set, while compareFedExact is used where the set alone
 * matters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbm/fed.h"
#include "dbm/fed_oracle.h"
#include "dbm/relations.h"

using dbm::dbm_t;
using dbm::fed_t;
using namespace fed_oracle;
using zone_oracle::closedZone;
using zone_oracle::Generator;

namespace {

// A one-clock zone low <= x1 <= up (up < 0: unbounded), strict ends where asked.
Matrix interval(int low, int up, bool lowStrict = false, bool upStrict = false)
{
    // An entry {i, j, b} bounds xi - xj, with index 0 as the reference clock, so a lower bound is
    // stored negated: low = 2 becomes 0 - x1 <= -2.
    std::vector<constraint_t> cs{{0, 1, dbm_raw_of(-low, lowStrict)}};
    if (up >= 0) cs.push_back({1, 0, dbm_raw_of(up, upStrict)});
    return closedZone(2, cs);
}

// A two-clock box [x0, x1] x [y0, y1].
Matrix box(int x0, int x1, int y0, int y1)
{
    // Each clock needs two entries against the reference. box(1, 2, 0, 3) gives -x1 <= -1, x1 <=
    // 2, -x2 <= 0 and x2 <= 3.
    return closedZone(3, {{0, 1, dbm_raw_le(-x0)}, {1, 0, dbm_raw_le(x1)}, {0, 2, dbm_raw_le(-y0)}, {2, 0, dbm_raw_le(y1)}});
}

using Predicate = std::function<bool(const GridPoint&)>;

// One random trial of every set operation against the grid, per dimension.
class FedSetProperty : public ::testing::TestWithParam<cindex_t> {};

TEST_P(FedSetProperty, SetOperationsMatchTheGrid)
{
    cindex_t n = GetParam();
    Grid g = gridFor(n);
    // One generator feeds all trials of a dimension, so adding or removing a draw changes the
    // operands of the trials after it.
    Generator gen(1000 + n);
    // The grid has (top * q + 1)^(n - 1) points: 17^3 = 4913 in dimension 4 but 16^4 = 65536 in
    // dimension 5, hence fewer trials there.
    int trials = n == 5 ? 6 : 25;
    for (int t = 0; t < trials; ++t) {
        // randomFed returns at least one zone, which the minusMatrix case relies on when it calls
        // b.front().
        fed_t a = randomFed(gen, n, g.constant, 4);
        fed_t b = randomFed(gen, n, g.constant, 3);
        dbm_t z = zoneOf(randomZone(gen, n, g.constant, false), n);
        // The predicates hold references and test the live operands, so every case below has to
        // work on its own copies.
        Predicate inA = [&](const GridPoint& p) { return holds(a, p, g.q); };
        Predicate inB = [&](const GridPoint& p) { return holds(b, p, g.q); };
        Predicate inZ = [&](const GridPoint& p) { return holds(z, p, g.q); };

        // An operation is paired with the pointwise formula its result must satisfy. The lambdas
        // refer to this trial's operands, so the table is rebuilt in each trial.
        struct Case {
            const char* name;
            std::function<fed_t()> run;
            Predicate expected;
        };
        // stealZones and stealZonesReduced take zones out of their argument, so they get the copy
        // s instead of b. The mergeReduce cases first join both lists without reduction, to give
        // the merge something to do; the modes may merge differently but must keep the same union.
        // Subtracting b and adding it back gives (A minus B) plus B, which is A or B, not A.
        const Case cases[] = {
            {"addFedReduced", [&] { fed_t r = a; r.addFedReduced(b); return r; },
             [&](const GridPoint& p) { return inA(p) || inB(p); }},
            {"addZoneReduced", [&] { fed_t r = a; r.addZoneReduced(z); return r; },
             [&](const GridPoint& p) { return inA(p) || inZ(p); }},
            {"stealZonesReduced", [&] { fed_t r = a, s = b; r.stealZonesReduced(s); return r; },
             [&](const GridPoint& p) { return inA(p) || inB(p); }},
            {"intersectFed", [&] { fed_t r = a; r.intersectFed(b); return r; },
             [&](const GridPoint& p) { return inA(p) && inB(p); }},
            {"intersectZone", [&] { fed_t r = a; r.intersectZone(z); return r; },
             [&](const GridPoint& p) { return inA(p) && inZ(p); }},
            {"intersectMatrix", [&] { fed_t r = a; r.intersectMatrix(z.getMatrix()); return r; },
             [&](const GridPoint& p) { return inA(p) && inZ(p); }},
            {"subtractFed", [&] { fed_t r = a; r.subtractFed(b); return r; },
             [&](const GridPoint& p) { return inA(p) && !inB(p); }},
            {"subtractZone", [&] { fed_t r = a; r.subtractZone(z); return r; },
             [&](const GridPoint& p) { return inA(p) && !inZ(p); }},
            {"minusMatrix", [&] { return z.minusMatrix(b.front().getMatrix()); },
             [&](const GridPoint& p) { return inZ(p) && !holds(b.front(), p, g.q); }},
            {"subtract then add back", [&] { fed_t r = a; r.subtractFed(b); r.addFedReduced(b); return r; },
             [&](const GridPoint& p) { return inA(p) || inB(p); }},
            {"mergeReduce mode 0", [&] { fed_t r = a; fed_t s = b; r.stealZones(s); r.mergeReduce(0, 0); return r; },
             [&](const GridPoint& p) { return inA(p) || inB(p); }},
            {"mergeReduce mode 1", [&] { fed_t r = a; fed_t s = b; r.stealZones(s); r.mergeReduce(0, 1); return r; },
             [&](const GridPoint& p) { return inA(p) || inB(p); }},
            {"mergeReduce mode 2", [&] { fed_t r = a; fed_t s = b; r.stealZones(s); r.mergeReduce(0, 2); return r; },
             [&](const GridPoint& p) { return inA(p) || inB(p); }},
        };
        for (const Case& c : cases) {
            fed_t r = c.run();
            // An empty zone contributes no point, so the grid comparison below could not notice
            // one left in the list; it has to be checked separately.
            ASSERT_FALSE(r.hasEmptyNode()) << c.name;
            ASSERT_EQ(n, r.getDimension()) << c.name;
            std::string diff = firstDifference(g, [&](const GridPoint& p) { return holds(r, p, g.q); }, c.expected);
            ASSERT_EQ("", diff) << c.name << " in dimension " << n << ", trial " << t;
        }
        // The operands are untouched.
        EXPECT_EQ("", firstDifference(g, inA, [&](const GridPoint& p) { return holds(a, p, g.q); }));
    }
}

// Relations on zones bounded by the constant, where the grid decides exactly.
TEST_P(FedSetProperty, RelationsMatchTheGrid)
{
    cindex_t n = GetParam();
    Grid g = gridFor(n);
    Generator gen(2000 + n);
    int trials = n == 5 ? 8 : 40;
    for (int t = 0; t < trials; ++t) {
        // The last argument bounds every clock by the constant. Without it a zone could extend
        // beyond the grid, and two sets could differ where no point is tested.
        fed_t a = randomFed(gen, n, g.constant, 3, true);
        fed_t b = randomFed(gen, n, g.constant, 3, true);
        // Independent random federations seldom include one another, so half of the trials force a
        // relation: here a lies in b, in the next branch both unions are equal.
        if (t % 4 == 0) {  // a subset of b now and then
            b.addFedReduced(a);
        } else if (t % 4 == 1) {  // the same union cut differently
            // b becomes (a minus cut) plus (a and cut), the same set as a in other pieces. Since a
            // has a zone, at least one of the two parts is not empty, and b.front() below stays
            // valid.
            b = a;
            fed_t cut = fedOf(n, {randomZone(gen, n, g.constant, true)});
            fed_t inside = a;
            inside.intersectFed(cut);
            b.subtractFed(cut);
            fed_t s = inside;
            b.stealZones(s);
        }
        dbm_t z = b.front();
        // Inclusions start true and are refuted by a single point; the overlap starts false and is
        // proved by one.
        bool aInB = true, bInA = true, meet = false, zInA = true, aInZ = true;
        everyPoint(g, [&](const GridPoint& p) {
            bool x = holds(a, p, g.q), y = holds(b, p, g.q), w = holds(z, p, g.q);
            // Inclusion is an implication at each point: a point in a but not in b makes !x || y
            // false, and &= keeps it false from then on.
            aInB &= !x || y;
            bInA &= !y || x;
            meet |= x && y;
            zInA &= !w || x;
            aInZ &= !x || w;
            // Returning false would end the walk early, and the flags need the whole grid.
            return true;
        });
        // Equal unions set both bits; when neither side includes the other the value is 0.
        uint32_t exact = (aInB ? DBM_SUBSET : 0u) | (bInA ? DBM_SUPERSET : 0u);
        SCOPED_TRACE("dimension " + std::to_string(n) + ", trial " + std::to_string(t));
        EXPECT_EQ(exact, a.compareFedExact(b));
        EXPECT_EQ(aInB, a.includedIn(b));
        EXPECT_EQ(meet, a.overlaps(b));
        // The same question is put from the zone's side and from the federation's side, so both
        // answers must equal the one grid flag.
        EXPECT_EQ(zInA, z.includedInFed(a));
        EXPECT_EQ(zInA, a.coversMatrix(z.getMatrix(), n));
        EXPECT_EQ((aInZ ? DBM_SUBSET : 0u) | (zInA ? DBM_SUPERSET : 0u), a.compareZoneExact(z));
        EXPECT_EQ((aInZ ? DBM_SUBSET : 0u) | (zInA ? DBM_SUPERSET : 0u), a.compareMatrixExact(z.getMatrix(), n));
        // Zone by zone answers only what holds.
        uint32_t zoneByZone = a.compareFed(b);
        // The mask keeps bits claimed but not true. If a is strictly inside b, an answer of 0
        // passes as merely weaker, whereas one containing DBM_SUPERSET fails.
        EXPECT_EQ(0u, zoneByZone & ~exact);
        EXPECT_EQ(0u, a.compareZone(z) & ~((aInZ ? DBM_SUBSET : 0u) | (zInA ? DBM_SUPERSET : 0u)));
    }
}

// The dimension counts the reference clock, so these values stand for one to four real clocks.
INSTANTIATE_TEST_SUITE_P(Dimensions, FedSetProperty, ::testing::Values(2u, 3u, 4u, 5u));

TEST(FedSet, SubtractingEverythingOrItselfEmpties)
{
    fed_t f = fedOf(3, {box(0, 2, 0, 2), box(1, 3, 0, 1)});
    fed_t g = f;
    g.subtractFed(f);
    EXPECT_TRUE(g.isEmpty()) << "shared header";
    // h gets the same zones through new list nodes, so this subtraction cannot rely on both
    // operands having one header.
    fed_t h = fedOf(3, zonesOf(f));
    h.subtractFed(f);
    EXPECT_TRUE(h.isEmpty());
    Matrix all = zone_oracle::unconstrained(3);
    fed_t k = f;
    k.subtractMatrix(all.data());
    EXPECT_TRUE(k.isEmpty());
    dbm_t zone = f.front();
    fed_t one(zone);
    one.subtractZone(zone);
    EXPECT_TRUE(one.isEmpty());

    // The subtracted zone lives in the federation itself, its record held
    // only there: dropped first, its record must not be reused for the pieces.
    fed_t own = fedOf(3, {box(1, 2, 1, 2), box(0, 4, 0, 4)});
    own.subtractZone(own.front());
    // The expected set is computed with a separately built zone, so it does not depend on the
    // aliasing under test. The set is compared exactly because the number and order of the pieces
    // are not the point here.
    fed_t expected = fedOf(3, {box(0, 4, 0, 4)});
    expected.subtractZone(zoneOf(box(1, 2, 1, 2), 3));
    EXPECT_EQ(DBM_EQUAL, own.compareFedExact(expected));
    EXPECT_FALSE(own.isEmpty());
    fed_t also = fedOf(3, {box(1, 2, 1, 2), box(0, 4, 0, 4)});
    // The argument is again a zone of the list being changed. Both [1,2]x[1,2] and [0,4]x[0,4]
    // meet it in [1,2]x[1,2], and the result must hold that zone once.
    also.intersectZone(also.front());
    EXPECT_EQ(std::vector<Matrix>{box(1, 2, 1, 2)}, zonesOf(also));

    // With the reference clock alone there is no bound to split along, so subtracting the
    // unconstrained zone must leave nothing.
    fed_t clock(1);
    clock.makeUnconstrained();
    dbm_t single(1);
    single.makeUnconstrained();
    clock.subtractZone(single);
    EXPECT_TRUE(clock.isEmpty()) << "dimension 1";
}

TEST(FedSet, SubtractionResultOrders)
{
    // Disjoint: the zones come back in reverse order.
    fed_t f = fedOf(2, {interval(0, 1), interval(3, 4), interval(6, 7)});
    Matrix far = interval(9, 10);
    f.subtractMatrix(far.data());
    EXPECT_EQ((std::vector<Matrix>{interval(6, 7), interval(3, 4), interval(0, 1)}), zonesOf(f));

    // M cuts the last zone Z along one constraint: the shorter list goes in front.
    Matrix m = interval(7, 12);
    // [5,8] minus [7,12] leaves 5 <= x1 < 7; the upper end turns strict because 7 belongs to the
    // subtracted zone.
    Matrix zCut = interval(5, 7, false, true);
    fed_t two = fedOf(2, {interval(0, 1), interval(5, 8)});
    // Here one untouched zone faces one piece, and on this tie the untouched zone stays in front.
    // With three zones below, two untouched ones face one piece, so the piece leads and the other
    // two appear reversed.
    two.subtractMatrix(m.data());
    EXPECT_EQ((std::vector<Matrix>{interval(0, 1), zCut}), zonesOf(two));
    fed_t three = fedOf(2, {interval(0, 1), interval(2, 3), interval(5, 8)});
    three.subtractMatrix(m.data());
    EXPECT_EQ((std::vector<Matrix>{zCut, interval(2, 3), interval(0, 1)}), zonesOf(three));

    // One zone split on both sides: the split on the larger cut first, the last piece in front.
    dbm_t z = zoneOf(interval(0, 10), 2);
    // The upper side exceeds the middle by 10 - 5 = 5, the lower side by 3 - 0 = 3. So (5,10] is
    // split off first and [0,3), split off last, ends up in front.
    Matrix middle = interval(3, 5);
    EXPECT_EQ((std::vector<Matrix>{interval(0, 3, false, true), interval(5, 10, true)}), zonesOf(z.minusMatrix(middle.data())));
}

TEST(FedSet, SubtractionSplitsAlongAnUnboundedCutFirst)
{
    // The zone x2 >= 0 unbounded; M bounds x1 and x2 above. The unbounded
    // entry of the zone is cut first; the pieces cover exactly Z minus M.
    dbm_t z = zoneOf(zone_oracle::unconstrained(3), 3);
    Matrix m = box(0, 2, 0, 3);
    fed_t r = z.minusMatrix(m.data());
    ASSERT_EQ(2u, r.size());
    // The piece x1 > 2 was split off first and stands last. What remained had x1 <= 2, and that
    // bound shows in this second piece, x2 > 3, so the two pieces do not overlap.
    EXPECT_EQ(closedZone(3, {{1, 0, dbm_raw_le(2)}, {0, 2, dbm_raw_lt(-3)}}), zonesOf(r)[0]);
    EXPECT_EQ(closedZone(3, {{0, 1, dbm_raw_lt(-2)}}), zonesOf(r)[1]);
}

TEST(FedSet, IntersectionOrder)
{
    // The later zones of g meet a copy of this list first and end up in front.
    fed_t f = fedOf(2, {interval(0, 3), interval(6, 9)});
    fed_t g = fedOf(2, {interval(1, 2), interval(7, 8)});
    // Of the four pairs, [0,3] with [7,8] and [6,9] with [1,2] are disjoint and must leave no zone
    // behind.
    f.intersectFed(g);
    EXPECT_EQ((std::vector<Matrix>{interval(7, 8), interval(1, 2)}), zonesOf(f));

    fed_t e(2);
    e.intersectFed(g);
    EXPECT_TRUE(e.isEmpty());
    fed_t h = g;
    h.intersectFed(fed_t(2));
    EXPECT_TRUE(h.isEmpty());
}

TEST(FedSet, IntersectionTakesTheSharedZoneItIsInside)
{
    dbm_t inner = zoneOf(interval(2, 3), 2);
    fed_t f = fedOf(2, {interval(0, 5), interval(1, 4)});
    // The copy is not read again but has to stay alive, since it is the second holder of each zone
    // during the intersection.
    fed_t copy = f;  // every zone is shared now
    f.intersectZone(inner);
    ASSERT_EQ(1u, f.size());
    // Addresses are compared, not contents: [2,3] lies inside both zones, so the result must take
    // over the record of inner instead of holding an equal matrix of its own.
    EXPECT_EQ(inner.getRecord(), f.front().getRecord());
}

TEST(FedSet, ZoneByZoneAndExactRelationsDiffer)
{
    // [0,2] u [2,4] against [0,1] u [1,4]: equal unions, no zone inside another.
    fed_t a = fedOf(2, {interval(0, 2), interval(2, 4)});
    fed_t b = fedOf(2, {interval(0, 1), interval(1, 4)});
    // [0,2] fits in neither [0,1] nor [1,4], and [1,4] fits in neither zone of a, so a zone by
    // zone comparison can prove no direction.
    EXPECT_EQ(DBM_DIFFERENT, a.compareFed(b));
    EXPECT_EQ(DBM_EQUAL, a.compareFedExact(b));
    EXPECT_EQ(DBM_EQUAL, a.compareFed(a));

    // An empty federation is included in everything and equals another empty one, but overlapping
    // needs a common point, so it does not overlap even itself. A different dimension is answered
    // with DBM_DIFFERENT.
    fed_t empty(2);
    EXPECT_EQ(DBM_EQUAL, empty.compareFed(fed_t(2)));
    EXPECT_EQ(DBM_SUBSET, empty.compareFed(a));
    EXPECT_EQ(DBM_SUPERSET, a.compareFed(empty));
    EXPECT_EQ(DBM_DIFFERENT, a.compareFed(fed_t(3)));
    EXPECT_FALSE(empty.overlaps(empty));
    EXPECT_TRUE(a.overlaps(a));
    EXPECT_TRUE(empty.includedIn(a));
    EXPECT_FALSE(a.includedIn(empty));
}

TEST(FedSet, RelationsOfLargeFederations)
{
    // More zones than the relation's scratch buffer holds on the stack.
    std::vector<Matrix> zones;
    // The zones are the single points 0, 2, ... 598. None includes another, so each has exactly
    // one partner in the reversed list, and neither the comparison nor the hash may depend on
    // order.
    for (int k = 0; k < 300; ++k) zones.push_back(interval(2 * k, 2 * k));
    fed_t a = fedOf(2, zones);
    std::vector<Matrix> reversed(zones.rbegin(), zones.rend());
    fed_t b = fedOf(2, reversed);
    EXPECT_EQ(DBM_EQUAL, a.compareFed(b));
    EXPECT_EQ(a.hash(3), b.hash(3));
    fed_t c = fedOf(2, std::vector<Matrix>(zones.begin(), zones.begin() + 100));
    EXPECT_EQ(DBM_SUPERSET, a.compareFed(c));
    EXPECT_EQ(DBM_SUBSET, c.compareFed(a));

    // A zone that only a chain of 100 zones covers together, and the chain
    // with one link missing: each link taken out leaves a piece for the next.
    std::vector<Matrix> chain;
    for (int k = 0; k < 100; ++k) chain.push_back(interval(k, k + 1));
    const dbm_t whole = zoneOf(interval(0, 100), 2);
    ASSERT_EQ(100u, fedOf(2, chain).size());
    EXPECT_TRUE(whole.includedInFed(fedOf(2, chain)));
    // This removes [70,71]. Its ends still belong to the neighbouring links, so what stays
    // uncovered is just the open stretch between 70 and 71.
    chain.erase(chain.begin() + 70);
    EXPECT_FALSE(whole.includedInFed(fedOf(2, chain)));
    EXPECT_FALSE(fedOf(2, {interval(0, 100), interval(200, 201)}).includedIn(fedOf(2, chain)));
}

TEST(FedSet, AddingReducedKeepsOrDropsByInclusion)
{
    fed_t f = fedOf(2, {interval(0, 2), interval(4, 6)});
    // [1,2] lies in [0,2] and changes nothing, while [0,7] below contains both zones and replaces
    // them.
    f.addZoneReduced(zoneOf(interval(1, 2), 2));
    EXPECT_EQ((std::vector<Matrix>{interval(0, 2), interval(4, 6)}), zonesOf(f));
    f.addZoneReduced(zoneOf(interval(0, 7), 2));
    EXPECT_EQ(std::vector<Matrix>{interval(0, 7)}, zonesOf(f));

    fed_t empty(2);
    fed_t g = fedOf(2, {interval(1, 3)});
    empty.addFedReduced(g);
    EXPECT_TRUE(empty.sharesHeadWith(g)) << "an empty federation shares the other's header";

    // [0,3] has an upper bound and is left out; of the two unbounded zones, x1 >= 4 lies inside x1
    // >= 2 and is dropped.
    fed_t u = fed_t::unboundedUnion(fedOf(2, {interval(0, 3), interval(2, -1), interval(4, -1)}));
    EXPECT_EQ(std::vector<Matrix>{interval(2, -1)}, zonesOf(u));
}

TEST(FedSet, MergeReduceJoinsTouchingZonesOnly)
{
    fed_t touching = fedOf(2, {interval(0, 3), interval(3, 5)});
    touching.mergeReduce();
    EXPECT_EQ(std::vector<Matrix>{interval(0, 5)}, zonesOf(touching));

    // [0,3) and (3,5] both miss the point 3, so joining them would add it. In the next case [0,3)
    // and [3,5] share no point either, but nothing lies between them and they may merge.
    std::vector<Matrix> gap{interval(0, 3, false, true), interval(3, 5, true)};
    fed_t apart = fedOf(2, gap);
    apart.mergeReduce();
    EXPECT_EQ(gap, zonesOf(apart));

    fed_t adjacent = fedOf(2, {interval(0, 3, false, true), interval(3, 5)});
    adjacent.mergeReduce();
    EXPECT_EQ(std::vector<Matrix>{interval(0, 5)}, zonesOf(adjacent));
}

TEST(FedSet, MergeReduceModesLookAtTheOtherZones)
{
    // The second zone, 1 <= x <= 2 and y <= x, shares the range of y with the
    // first, so a merge is tried; their hull [0,2]x[0,2] is covered only with
    // the third zone's help, and no two zones merge on their own.
    Matrix lower = closedZone(3, {{0, 1, dbm_raw_le(-1)}, {1, 0, dbm_raw_le(2)}, {2, 1, dbm_raw_le(0)}});
    std::vector<Matrix> zones{box(0, 1, 0, 2), lower, box(1, 3, 1, 3)};
    std::vector<Matrix> merged{box(0, 2, 0, 2), box(1, 3, 1, 3)};
    struct Case {
        int mode;
        std::vector<Matrix> expected;
    };
    // Mode 0 leaves all three zones in place, while modes 1 and 2 accept the merge that depends on
    // the third zone.
    const Case cases[] = {{0, zones}, {1, merged}, {2, merged}};
    for (const Case& c : cases) {
        fed_t f = fedOf(3, zones);
        f.mergeReduce(0, c.mode);
        EXPECT_EQ(c.expected, zonesOf(f)) << "mode " << c.mode;
    }
}

TEST(FedSet, PointTestsAndQueries)
{
    fed_t f = fedOf(2, {interval(1, 2), interval(5, 6)});
    Matrix z = interval(5, 6);
    EXPECT_TRUE(f.equalsMatrixSomewhere(z.data(), 2));
    EXPECT_FALSE(f.equalsMatrixSomewhere(z.data(), 3));
    // A default zone is empty, and an empty zone counts as found although the list holds none.
    EXPECT_TRUE(f.equalsZoneSomewhere(dbm_t(2)));
    // One point of one zone is enough: x1 < 2 is met by 1, while x1 < 1 is met nowhere. The entry
    // (0, 1) with -6 means x1 >= 6, which the closed end of [5,6] meets; its strict form does not.
    EXPECT_TRUE(f.meetsConstraint(1, 0, dbm_raw_lt(2)));
    EXPECT_FALSE(f.meetsConstraint(1, 0, dbm_raw_lt(1)));
    EXPECT_TRUE(f.meetsConstraint(0, 1, dbm_raw_le(-6)));
    EXPECT_FALSE(f.meetsConstraint(0, 1, dbm_raw_lt(-6)));
    // The result tells whether a zone was dropped. [5,5] contains no whole zone of f, whereas
    // [4,7] contains [5,6].
    EXPECT_FALSE(f.dropIncludedZones(interval(5, 5).data()));
    EXPECT_EQ(2u, f.size());
    EXPECT_TRUE(f.dropIncludedZones(interval(4, 7).data()));
    EXPECT_EQ(std::vector<Matrix>{interval(1, 2)}, zonesOf(f));
}

TEST(FedSet, ZoneHullWithAFederation)
{
    // z starts empty, so the hull comes from the federation alone and also spans the gap between 2
    // and 5.
    dbm_t z(2);
    z.hullWithFed(fedOf(2, {interval(1, 2), interval(5, 6)}));
    EXPECT_EQ(interval(1, 6), matrixOf(z));
    EXPECT_FALSE(dbm_t(2).intersectsFed(fedOf(2, {interval(1, 2)})));
    // The first zone listed is disjoint from [0,1] and the second touches it at 1, so the search
    // must go past a miss and count a shared end point.
    EXPECT_TRUE(zoneOf(interval(0, 1), 2).intersectsFed(fedOf(2, {interval(3, 4), interval(1, 2)})));
}

} // namespace
