/*
 * Checks how a zone yields concrete clock values, delays and its text form. Hand-written
 * constraints pass through closedZone into a dbm_t, and fixed expectations cover strict bounds,
 * empty zones and refused points. The random tests hold the class against inMatrix, which reads
 * the source matrix instead of the dbm_t. Index 0 is the reference clock throughout, so a
 * constraint {0, 1, c} bounds x from below and {1, 0, c} from above.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "base/bits.h"
#include "dbm/dbm.h"
#include "dbm/zone_oracle.h"

using dbm::dbm_t;
using namespace zone_oracle;

namespace {

dbm_t zoneOf(cindex_t n, const std::vector<constraint_t>& constraints)
{
    Matrix m = closedZone(n, constraints);
    dbm_t z(n);
    // An empty matrix stands for contradictory constraints; z is then left as constructed, which
    // is the empty zone.
    if (!m.empty()) z.assignMatrix(m.data(), n);
    return z;
}

class Names : public dbm::ClockNames {
public:
    // Only indices 0 to 3 have a character here, so a zone described with these names can have at
    // most three real clocks.
    std::string getName(cindex_t i) const override { return std::string(1, "?xyz"[i]); }
};

TEST(Valuation, ChoosesIntegersWhereTheBoundsAllow)
{
    // A closed lower bound is taken as it is, and a strict one moves to the next integer. Between
    // 1 and 2, both strict, no integer is left, so the midpoint 1.5 is expected.
    struct Case {
        raw_t low, high;
        double chosen;
    } cases[] = {
        {dbm_raw_lt(-1), dbm_raw_lt(2), 1.5}, // 1 < x < 2
        {dbm_raw_le(-1), dbm_raw_le(3), 1},   // 1 <= x <= 3
        {dbm_raw_lt(-1), dbm_raw_le(3), 2},   // 1 < x <= 3
        {dbm_raw_lt(-2), dbm_raw_le(3), 3},   // 2 < x <= 3
    };
    for (const Case& c : cases) {
        dbm_t z = zoneOf(2, {{0, 1, c.low}, {1, 0, c.high}});
        // 7 lies outside all four zones, so the expected value can only come from the call.
        double point[2] = {7, 7};
        bool flags[2] = {false, true};
        EXPECT_TRUE(z.chooseValuation(point, flags));
        EXPECT_EQ(point[1], c.chosen);
        EXPECT_FALSE(flags[1]) << "the chosen clock's flag is cleared";
    }
}

TEST(Valuation, PickKeepsTheFixedClocks)
{
    // y - x = 1, x in [1, 4]: with y kept at 3, x must be 2.
    dbm_t z = zoneOf(3, {{2, 1, dbm_raw_le(1)}, {1, 2, dbm_raw_le(-1)}, {0, 1, dbm_raw_le(-1)}, {1, 0, dbm_raw_le(4)}});
    std::vector<double> point = {0, 0, 3};
    // A true flag marks a clock that may be changed; y keeps its 3.
    bool flags[3] = {false, true, false};
    z.pickValuation(point, flags);
    EXPECT_EQ(point[1], 2);
    std::vector<double> all(3, 9);
    // Without flags the old values 9 are ignored: x takes its lower bound 1, and y = x + 1 gives
    // 2.
    z.pickValuation(all);
    EXPECT_EQ(all[1], 1);
    EXPECT_EQ(all[2], 2);

    // y = 9 would need x = 8, above the upper bound 4.
    std::vector<double> wrong = {0, 0, 9};
    bool some[3] = {false, true, false};
    try {
        z.pickValuation(wrong, some);
        FAIL() << "no x fits y = 9";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Clock valuation");
    }
    try {
        dbm_t(3).pickValuation(all);
        FAIL() << "an empty zone has no valuation";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "No clock valuation for empty DBMs");
    }
    std::vector<double> shortPoint(2, 0);
    EXPECT_THROW(z.pickValuation(shortPoint), std::out_of_range) << "a point of the wrong length is refused";
}

TEST(Valuation, EntryDelay)
{
    // From x = 1 the bound 3 is 2 away. With a strict bound, waiting exactly 2 is not enough, so
    // the delay is nudged just above it while the reported bound stays 2.
    struct Case {
        raw_t low;
        double delay;
        bool strict;
    } cases[] = {{dbm_raw_le(-3), 2, false}, {dbm_raw_lt(-3), base_add_epsilon(2, 2e-06), true}};
    for (const Case& c : cases) {
        dbm_t z = zoneOf(2, {{0, 1, c.low}});
        double point[2] = {0, 1};
        double delay = 0, bound = 0;
        bool strict = false;
        EXPECT_TRUE(z.entryDelay(point, 2, &delay, &bound, &strict));
        EXPECT_EQ(delay, c.delay);
        EXPECT_EQ(bound, 2);
        EXPECT_EQ(strict, c.strict);
        EXPECT_EQ(point[0], 0) << "the point is restored";
    }
    dbm_t z = zoneOf(2, {{1, 0, dbm_raw_le(3)}});
    // Waiting only increases x, so a point already past the upper bound 3 can never enter.
    double late[2] = {0, 5};
    double delay = 0;
    EXPECT_FALSE(z.entryDelay(late, 2, &delay));
    EXPECT_EQ(delay, std::numeric_limits<double>::infinity());
    double inside[2] = {0, 2};
    EXPECT_TRUE(z.entryDelay(inside, 2, &delay));
    EXPECT_EQ(delay, 0);
    EXPECT_FALSE(dbm_t(2).entryDelay(inside, 2, &delay));
}

TEST(Valuation, PastAndExitDelays)
{
    dbm_t z = zoneOf(3, {{0, 1, dbm_raw_le(-2)}, {1, 0, dbm_raw_lt(6)}, {2, 0, dbm_raw_le(8)}});
    double point[3] = {0, 5, 5};
    double delay = 0, bound = 0;
    bool strict = false;
    EXPECT_TRUE(z.pastDelay(point, 3, &delay, 10));
    EXPECT_EQ(delay, 3) << "x = 5 may move back to its lower bound 2";
    // The last argument caps the delay: 3 would be possible, but 1.5 is the limit.
    EXPECT_TRUE(z.pastDelay(point, 3, &delay, 1.5));
    EXPECT_EQ(delay, 1.5);
    // x may grow by 1 before 6 and y by 3 before 8, so x decides. Its bound is strict, so the
    // delay must stay a little below 1.
    EXPECT_TRUE(z.exitDelay(point, 3, &delay, &bound, &strict));
    EXPECT_EQ(bound, 1);
    EXPECT_TRUE(strict);
    EXPECT_LT(delay, 1);
    EXPECT_GT(delay, 1 - 1e-5);
    double outside[3] = {0, 7, 0};
    EXPECT_FALSE(z.exitDelay(outside, 3, &delay));
    EXPECT_EQ(point[0], 0);
}

TEST(Valuation, Describe)
{
    Names names;
    // Bounds that follow from others are left out of the text: 3<=x and x-y<2 already give y>1, so
    // that bound is not printed.
    struct Case {
        dbm_t zone;
        const char* text;
    } cases[] = {
        {zoneOf(3, {}), "true"},
        {dbm_t(3), "false"},
        {zoneOf(2, {{0, 1, dbm_raw_le(-2)}, {1, 0, dbm_raw_le(2)}}), "(x==2)"},
        {zoneOf(3, {{0, 1, dbm_raw_le(-3)}, {1, 2, dbm_raw_lt(2)}}), "(3<=x && x-y<2)"},
        {zoneOf(3, {{1, 2, dbm_raw_le(0)}, {2, 1, dbm_raw_le(0)}, {1, 0, dbm_raw_lt(4)}}), "(x<4 && x==y)"},
        {zoneOf(3, {{1, 2, dbm_raw_lt(0)}, {2, 0, dbm_raw_le(5)}}), "(x<y && y<=5)"},
        {zoneOf(4, {{1, 2, dbm_raw_le(3)}, {2, 1, dbm_raw_le(-3)}, {0, 3, dbm_raw_lt(-1)}}), "(3<=x && 1<z && x-y==3)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.zone.describe(names), c.text);
}

// Every random zone yields a point; with some clocks kept at the values of a
// point of the zone, the others can always be completed.
TEST(ValuationProperty, ChosenPointsLieInTheZone)
{
    Generator gen(1001);
    for (int round = 0; round < 300; ++round) {
        cindex_t n = static_cast<cindex_t>(gen.range(2, 4));
        Matrix m = gen.zone(n, 5, 5);
        dbm_t z(n);
        z.assignMatrix(m.data(), n);
        std::vector<double> p(n, 0);
        z.pickValuation(p);
        ASSERT_TRUE(inMatrix(m, n, p)) << show(p) << show(m, n);

        std::vector<Point> inside;
        forEachPoint(n, 6, 0.5, [&](const Point& q) {
            if (inMatrix(m, n, q)) inside.push_back(q);
        });
        // A zone can miss the grid altogether: 0 < x < y < 1 has no point with half-unit
        // coordinates.
        if (inside.empty()) continue;
        Point q = inside[static_cast<size_t>(gen.range(0, static_cast<int>(inside.size()) - 1))];
        std::vector<bool> keep(n);
        bool flags[4] = {false, false, false, false};
        // Clocks left false stay at q's values. As q lies in the zone, at least its own values
        // complete them, so the choice must succeed.
        for (cindex_t i = 1; i < n; ++i) flags[i] = gen.coin();
        ASSERT_TRUE(z.chooseValuation(q.data(), flags)) << show(q) << show(m, n);
        ASSERT_TRUE(inMatrix(m, n, q)) << show(q) << show(m, n);
    }
}

// The entry delay is the first moment the delayed point is in the zone.
TEST(ValuationProperty, EntryDelayIsTheFirstMomentInside)
{
    Generator gen(1002);
    for (int round = 0; round < 300; ++round) {
        cindex_t n = static_cast<cindex_t>(gen.range(2, 4));
        Matrix m = gen.zone(n, 5, 4);
        dbm_t z(n);
        z.assignMatrix(m.data(), n);
        Point p(n, 0);
        for (cindex_t i = 1; i < n; ++i) p[i] = 0.5 * gen.range(0, 12);
        double first = -1;
        // Half-unit starts and integer bounds put the limits on the delay at multiples of 0.5, and
        // quarter steps also sample between them. From x = 0.5, the zone 1 < x < 2 is first seen
        // at t = 0.75.
        for (double t = 0; t <= 20 && first < 0; t += 0.25) {
            Point q = p;
            for (cindex_t i = 1; i < n; ++i) q[i] += t;
            if (inMatrix(m, n, q)) first = t;
        }
        double delay = 0;
        bool found = z.entryDelay(p.data(), n, &delay);
        if (first < 0) {
            // Strict lower bounds can open the zone between grid steps; then
            // the delay must at least lead inside.
            if (!found) continue;
        } else {
            ASSERT_TRUE(found) << show(p) << show(m, n);
            // The sampled time may come later than the true entry, so it is an upper limit; the
            // margin allows for the nudge past a strict bound.
            ASSERT_LE(delay, first + 1e-5) << show(p) << show(m, n);
        }
        Point q = p;
        // Lowering the reference clock by the delay raises each difference to it by the same
        // amount, which equals letting time pass for all clocks.
        q[0] = -delay;
        ASSERT_TRUE(z.holdsRealPoint(q.data(), n)) << "delay " << delay << " from " << show(p) << show(m, n);
        // The sample before first was outside, so the delay must exceed it: for x > 1 from x = 0,
        // first is 1.25 and the delay lies just above 1. With no sample found, first is -1 and
        // this holds for any delay from 0 up.
        ASSERT_GT(delay, first - 0.25);
    }
}

} // namespace
