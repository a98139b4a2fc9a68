/*
 * Checks the arithmetic of closed integer intervals: join, intersection, size and membership,
 * above all at the limits of int32_t and for empty intervals, whose lower bound exceeds the upper
 * one.
 */
#include "lang/range.h"

#include <climits>

#include <gtest/gtest.h>

using namespace ORVA;

namespace {

TEST(Range, DefaultIsEmptyNeutralElementOfJoin)
{
    range_t empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(0u, empty.size());
    for (int v : {INT_MIN, -1, 0, 1, INT_MAX})
        EXPECT_FALSE(empty.contains(v)) << v;
    EXPECT_EQ(range_t(2, 5), empty.join(range_t(2, 5)));
    // The empty range is stored as (INT_MAX, INT_MIN), so join, taking the smaller lower and the
    // larger upper bound, returns the other operand unchanged.
    EXPECT_EQ(range_t(INT_MAX, INT_MIN), empty.intersect(range_t(2, 5)));
}

TEST(Range, IntersectAndJoinOfDisjointIntervals)
{
    range_t a(1, 3), b(5, 9);
    // The larger lower bound is 5 and the smaller upper bound is 3, hence (5, 3), which is empty.
    // The join also covers 4, which neither operand contains.
    EXPECT_EQ(range_t(5, 3), a.intersect(b));
    EXPECT_TRUE(a.intersect(b).isEmpty());
    EXPECT_EQ(range_t(1, 9), a.join(b));
    EXPECT_NE(a, b);
}

// The size is upper - lower + 1 modulo 2^32, so the full range reports 0 like an empty one; a size
// of 0 alone does not prove emptiness.
TEST(Range, SizeWithoutOverflow)
{
    struct Case {
        int32_t lower, upper;
        uint32_t size;
    } cases[] = {
        {0, 0, 1u},
        {-5, 5, 11u},
        {1, 0, 0u},
        {INT_MIN, INT_MAX, 0u},         // all 2^32 values wrap to 0
        {INT_MIN, INT_MAX - 1, 0xffffffffu},
        {INT_MIN, -1, 0x80000000u},
        {0, INT_MAX, 0x80000000u},
        {INT_MAX, INT_MAX, 1u},
        {INT_MIN, INT_MIN, 1u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.size, range_t(c.lower, c.upper).size()) << "[" << c.lower << ", " << c.upper << "]";
}

TEST(Range, ContainsMatchesBruteForce)
{
    for (int lo = -3; lo <= 3; ++lo)
        for (int hi = -3; hi <= 3; ++hi) {
            range_t r(lo, hi);
            uint32_t count = 0;
            // Running two past the largest bounds on both sides lets the count reach the whole
            // interval and also tests values outside it.
            for (int v = -5; v <= 5; ++v) {
                EXPECT_EQ(lo <= v && v <= hi, r.contains(v));
                count += r.contains(v);
            }
            EXPECT_EQ(count, r.size());
            EXPECT_EQ(count == 0, r.isEmpty());
        }
}

} // namespace
