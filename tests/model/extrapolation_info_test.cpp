/*
 * Feeds clock constraints to an ExtrapolationInfo through accept and checks what it gathers: the
 * largest lower and upper bound of a clock, and the difference constraints between two clocks. The
 * constraints come from the ranged helper, a supremum expression or the walk of a small built
 * system. Visiting or merging raises a bound or leaves it, so the expected values are maxima over
 * what was seen.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "model/clock_expression.h"
#include "model/extrapolation_info.h"
#include "support/model_fixture.h"

using modeltest::SystemBuilder;

namespace {

// Stands for xi - xj <= v, or < v when strict, for each v in low..high. Clock 0 is the constant
// zero, so j = 0 bounds xi from above and i = 0 bounds xj from below. The fixture call takes low
// alone, so high is set afterwards.
base::Pointer<Expression> ranged(int32_t i, int32_t j, int32_t low, int32_t high, bool strict)
{
    Constraint c = SystemBuilder::constraint(i, j, low, strict);
    c.high = high;
    return new ClockExpr(c);
}

} // namespace

TEST(ExtrapolationInfo, UpperAndLowerBoundsOfSimpleConstraints)
{
    ExtrapolationInfo info;
    ranged(1, 0, 5, 5, false)->accept(info);
    ranged(1, 0, 7, 7, true)->accept(info);
    EXPECT_EQ(7, info.getUpperBound(1));
    EXPECT_EQ(ExtrapolationInfo::MINUS_INFINITY, info.getLowerBound(1));
    EXPECT_EQ(0u, info.getLowerBounds().count(1));
    ranged(0, 2, -3, -3, true)->accept(info);  // x2 > 3
    EXPECT_EQ(3, info.getLowerBound(2));
    EXPECT_EQ(0, info.getUpperBound(0));
}

TEST(ExtrapolationInfo, DiagonalsAddEveryBoundOfTheirRange)
{
    ExtrapolationInfo info;
    // The range -1..2 reaches 0 from both sides. Its top, 2, becomes both bounds of clock 1, and
    // its negated bottom, 1, becomes both bounds of clock 2.
    ranged(1, 2, -1, 2, false)->accept(info);
    EXPECT_EQ(2, info.getLowerBound(1));
    EXPECT_EQ(2, info.getUpperBound(1));
    EXPECT_EQ(1, info.getLowerBound(2));
    EXPECT_EQ(1, info.getUpperBound(2));
    std::set<constraint_t> expected;
    for (int v = -1; v <= 2; ++v) expected.insert({1, 2, dbm_raw_le(v)});
    // The negation of x1-x2<=v is x2-x1<-v, so turning a constraint round also flips its
    // strictness: v = 2 gives x2-x1<-2.
    for (int v = -1; v <= 2; ++v) expected.insert({2, 1, dbm_raw_lt(-v)});
    EXPECT_EQ(expected, info.getDifferenceConstraints());

    ExtrapolationInfo positive;
    ranged(1, 2, 1, 4, false)->accept(positive);
    EXPECT_EQ(4u, positive.getDifferenceConstraints().size());
    EXPECT_EQ(ExtrapolationInfo::MINUS_INFINITY, positive.getUpperBound(2));
    ExtrapolationInfo negative;
    ranged(1, 2, -4, -1, false)->accept(negative);
    for (const constraint_t& c : negative.getDifferenceConstraints()) EXPECT_EQ(2u, c.i);
}

TEST(ExtrapolationInfo, AWideRangeIsOneEntryWithTheConstantsOfTheValueByValueWalk)
{
    // One entry per value of the range took 3-8 s for a million values and
    // did not finish for a hundred million.
    ExtrapolationInfo wide;
    ranged(1, 2, -100000000, 100000000, true)->accept(wide);
    EXPECT_EQ(100000000, wide.getLowerBound(1));
    EXPECT_EQ(100000000, wide.getUpperBound(1));
    EXPECT_EQ(100000000, wide.getLowerBound(2));
    EXPECT_EQ(100000000, wide.getUpperBound(2));
    ASSERT_EQ(2u, wide.getDiagonals().size());
    // One key holds x1-x2 and the other the reversed difference. The range is symmetric about 0,
    // so negating it and swapping its ends gives the same map for both.
    for (const auto& [key, ranges] : wide.getDiagonals())
        EXPECT_EQ((std::map<int32_t, int32_t>{{-100000000, 100000000}}), ranges.values);

    // Against a walk that adds the constraint of each value one by one, for
    // ranges on either side of 0 and across it, strict and not, overlapping.
    const struct {
        int32_t low, high;
    } ranges[] = {{-3, 5}, {2, 7}, {-9, -4}, {0, 0}, {-1, 1}, {6, 12}, {20, 20}, {-30, -25}};
    for (bool strict : {false, true}) {
        ExtrapolationInfo byRange;
        std::map<uint32_t, int32_t> lower{{0, 0}}, upper{{0, 0}};
        std::set<constraint_t> constraints;
        auto raise = [](std::map<uint32_t, int32_t>& bounds, uint32_t clock, int32_t b) {
            auto [it, fresh] = bounds.emplace(clock, b);
            if (!fresh) it->second = std::max(it->second, b);
        };
        for (const auto& r : ranges) {
            ranged(1, 2, r.low, r.high, strict)->accept(byRange);
            if (r.high >= 0) {
                raise(lower, 1, r.high);
                raise(upper, 1, r.high);
                // The raw form is twice the value, plus 1 when not strict: <= 5 is 11 and < 5 is
                // 10. Once the top reaches 0 the whole range goes in, so -3..5 adds nine
                // constraints, negative values included.
                for (int32_t v = r.low; v <= r.high; ++v) constraints.insert({1, 2, 2 * v + (strict ? 0 : 1)});
            }
            if (r.low <= 0) {
                raise(lower, 2, -r.low);
                raise(upper, 2, -r.low);
                for (int32_t v = r.low; v <= r.high; ++v) constraints.insert({2, 1, -2 * v + (strict ? 1 : 0)});
            }
        }
        EXPECT_EQ(lower, byRange.getLowerBounds());
        EXPECT_EQ(upper, byRange.getUpperBounds());
        EXPECT_EQ(constraints, byRange.getDifferenceConstraints());
    }
}

TEST(ExtrapolationInfo, MergingRangesReportsOnlyNewValues)
{
    ExtrapolationInfo info;
    ranged(1, 2, 0, 10, false)->accept(info);
    ExtrapolationInfo part;
    ranged(1, 2, 3, 4, false)->accept(part);
    EXPECT_FALSE(info.merge(part)) << "3..4 lies within 0..10 (and -4..-3 within -10..0)";
    ExtrapolationInfo more;
    // As 11 lies above 0 it adds a forward constraint but no reversed one. That makes 12 forward
    // values and still 11 reversed ones, the 23 counted below.
    ranged(1, 2, 11, 11, false)->accept(more);
    EXPECT_TRUE(info.merge(more));
    EXPECT_FALSE(info.merge(more));
    EXPECT_EQ(23u, info.getDifferenceConstraints().size()) << "x1-x2<=v for v from 0 to 11, x2-x1<-v to 10";
}

TEST(ExtrapolationInfo, MergeReportsChangeAndSkipsClocks)
{
    ExtrapolationInfo info;
    ranged(1, 0, 5, 5, false)->accept(info);
    ranged(1, 2, 1, 1, false)->accept(info);
    ExtrapolationInfo copy(info);
    EXPECT_FALSE(copy.merge(info));
    EXPECT_TRUE(copy.equals(info));
    ExtrapolationInfo empty;
    // The skip set holds back the bounds of clock 1 but not the diagonals that mention it. Here
    // info has bounds on clock 1 alone, so the reported change comes from x1-x2<=1.
    EXPECT_TRUE(empty.merge(info, {1}));
    EXPECT_EQ(ExtrapolationInfo::MINUS_INFINITY, empty.getUpperBound(1));
    EXPECT_EQ(info.getDifferenceConstraints(), empty.getDifferenceConstraints());
    EXPECT_FALSE(empty.equals(info));
    EXPECT_TRUE(empty.raiseUpperBound(1, 3));
    EXPECT_FALSE(empty.raiseUpperBound(1, 3));
}

TEST(ExtrapolationInfo, SupremumClocksAreNeverExtrapolated)
{
    ExtrapolationInfo info;
    ranged(1, 0, 5, 5, false)->accept(info);
    base::Pointer<Expression> sup(new ClockSupExpr(new Constant(1), {1, 2}));
    sup->accept(info);
    // The finite upper bound seen earlier survives the supremum. The bounds that clocks 1 and 2
    // had not yet received become PLUS_INFINITY.
    EXPECT_EQ(5, info.getUpperBound(1));
    EXPECT_EQ(ExtrapolationInfo::PLUS_INFINITY, info.getLowerBound(1));
    EXPECT_EQ(ExtrapolationInfo::PLUS_INFINITY, info.getUpperBound(2));
}

TEST(ExtrapolationInfo, ModelWalkAndText)
{
    SystemBuilder b;
    ClockVariable* x = b.clock("x");
    auto p = b.process("P", {{"A"}, {"B"}});
    p[0]->setInvariant(SystemBuilder::upper(x, 4), "x <= 4");
    b.edge(p, 0, 1, nullptr, SystemBuilder::lower(x, 2));
    b.finish();
    ExtrapolationInfo info;
    b.system->accept(info);
    EXPECT_EQ(4, info.getUpperBound(1));
    EXPECT_EQ(2, info.getLowerBound(1));
    // The strict diagonal at 3 raises the lower bound of clock 1 from 2 to 3 but leaves its upper
    // bound at 4. Since 3 is above 0, clock 2 gets no bound and is missing from both printed
    // lists.
    ranged(1, 2, 3, 3, true)->accept(info);
    std::ostringstream out;
    out << info;
    EXPECT_EQ("Maximum lower bounds: (0,0) (1,3) \nMaximum upper bounds: (0,0) (1,4) \n"
              "Difference constraints: x1-x2<3 \n",
              out.str());
}
