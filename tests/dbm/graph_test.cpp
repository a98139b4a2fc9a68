/*
 * Tests the reduction of a closed zone to a minimal set of bounds, returned as a bit matrix with
 * one bit per matrix entry. Small zones with known answers pin down the exact entries chosen, and
 * random zones check the two defining properties: the marked bounds close back to the same zone,
 * and none can be spared. The analysis must run before dbm_graph_drop_trivial_lower, which takes
 * its bits and count, clears the bounds that non-negative clocks imply anyway, and returns the new
 * count. Rebuilding therefore has two modes, with and without x >= 0 as a starting point.
 */
#include "dbm/graph.h"

#include <gtest/gtest.h>

#include "dbm/zone_oracle.h"

using namespace zone_oracle;

namespace {

using Bits = std::vector<uint32_t>;

// The words start out non-zero, so an analysis that only set bits without clearing the rest would
// leave stray marks and fail the comparisons.
Bits bitsFor(cindex_t n) { return Bits((static_cast<size_t>(n) * n + 31) / 32 + 1, 0xdeadbeefu); }

// Entries are numbered row by row. For n = 6, entry (5, 3) is number 33, which is bit 1 of word 1.
bool isSet(const Bits& bits, cindex_t n, cindex_t i, cindex_t j)
{
    size_t k = static_cast<size_t>(i) * n + j;
    return (bits[k >> 5] >> (k & 31)) & 1;
}

// The pairs come out in row order, so they can be compared directly with a sorted list.
std::vector<std::pair<cindex_t, cindex_t>> marked(const Bits& bits, cindex_t n)
{
    std::vector<std::pair<cindex_t, cindex_t>> out;
    for (cindex_t i = 0; i < n; ++i) {
        for (cindex_t j = 0; j < n; ++j) {
            if (isSet(bits, n, i, j)) out.emplace_back(i, j);
        }
    }
    return out;
}

// The zone rebuilt from the marked entries on top of the unconstrained zone,
// or with negative clocks allowed when the graph has to say x >= 0 itself.
Matrix rebuild(const Matrix& d, cindex_t n, const Bits& bits, bool nonNegative = true)
{
    Matrix m = unconstrained(n);
    // Entries 1 to n - 1 of row 0 hold the lower bounds of the clocks. Setting them to infinity
    // means that x >= 0 survives only if the graph marks it; the diagonal entry (0, 0) is left
    // alone.
    if (!nonNegative) std::fill(m.begin() + 1, m.begin() + n, DBM_INFINITY);
    // A smaller raw value is a tighter bound, so the minimum never loosens what the starting zone
    // already says.
    for (auto [i, j] : marked(bits, n)) m[i * n + j] = std::min(m[i * n + j], d[i * n + j]);
    dbm_close_all(m.data(), n);
    return m;
}

// Without other constraints, only x_i >= 0 is left to record, one entry (0, i) for each of the n -
// 1 clocks, and all of them can be dropped.
TEST(Graph, UnconstrainedZoneKeepsOnlyTrivialLowerBounds)
{
    for (cindex_t n = 3; n <= 5; ++n) {
        Matrix u = unconstrained(n);
        Bits bits = bitsFor(n);
        size_t count = dbm_analyse_graph(u.data(), n, bits.data());
        EXPECT_EQ(count, n - 1);
        for (cindex_t i = 1; i < n; ++i) EXPECT_TRUE(isSet(bits, n, 0, i)) << i;
        EXPECT_EQ(dbm_graph_drop_trivial_lower(u.data(), n, bits.data(), count), 0u);
    }
}

TEST(Graph, ZeroCycleAndItsRepresentative)
{
    // x1 = x2, 0 <= x1 <= 5.
    Matrix z = closedZone(3, {{1, 2, dbm_raw_le(0)}, {2, 1, dbm_raw_le(0)}, {1, 0, dbm_raw_le(5)}});
    Bits bits = bitsFor(3);
    size_t count = dbm_analyse_graph(z.data(), 3, bits.data());
    // Clocks 1 and 2 form one class, tied by (1, 2) and (2, 1), and clock 1 speaks for both
    // towards clock 0. The bound x2 <= 5 is left out since it follows from x2 - x1 <= 0 and x1 <=
    // 5. Dropping x1 >= 0 then leaves 3 of the 4 entries.
    std::vector<std::pair<cindex_t, cindex_t>> expected = {{0, 1}, {1, 0}, {1, 2}, {2, 1}};
    EXPECT_EQ(marked(bits, 3), expected);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(dbm_graph_drop_trivial_lower(z.data(), 3, bits.data(), count), 3u);
}

// All differences are 0, so every clock is in the class of clock 0. One cycle through the n clocks
// is enough, for n = 3 the entries (0, 1), (1, 2) and (2, 0).
TEST(Graph, OriginIsOneCycle)
{
    for (cindex_t n = 3; n <= 5; ++n) {
        Matrix o(static_cast<size_t>(n) * n, DBM_LE_ZERO);
        Bits bits = bitsFor(n);
        EXPECT_EQ(dbm_analyse_graph(o.data(), n, bits.data()), n);
        std::vector<std::pair<cindex_t, cindex_t>> expected;
        for (cindex_t i = 0; i + 1 < n; ++i) expected.emplace_back(i, i + 1);
        expected.emplace_back(n - 1, 0);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(marked(bits, n), expected);
    }
}

TEST(Graph, SmallDimensions)
{
    Matrix one = {DBM_LE_ZERO};
    Bits bits = bitsFor(1);
    // A single clock has only its diagonal entry, which is never part of the graph, yet the word
    // must still be cleared.
    EXPECT_EQ(dbm_analyse_graph(one.data(), 1, bits.data()), 0u);
    EXPECT_EQ(bits[0], 0u);

    Matrix open = unconstrained(2);
    Bits two = bitsFor(2);
    size_t count = dbm_analyse_graph(open.data(), 2, two.data());
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(isSet(two, 2, 0, 1));
    EXPECT_EQ(dbm_graph_drop_trivial_lower(open.data(), 2, two.data(), count), 0u);

    // This is 1 <= x1 < 4. The lower bound is stronger than x1 >= 0, so dropping trivial bounds
    // must keep both entries. The bits of the previous zone are reused on purpose of the same size
    // and are overwritten.
    Matrix bounded = closedZone(2, {{1, 0, dbm_raw_lt(4)}, {0, 1, dbm_raw_le(-1)}});
    EXPECT_EQ(dbm_analyse_graph(bounded.data(), 2, two.data()), 2u);
    EXPECT_EQ(dbm_graph_drop_trivial_lower(bounded.data(), 2, two.data(), 2), 2u);
}

TEST(Graph, LargeDimensionUsesHeapScratch)
{
    const cindex_t n = 70;
    std::vector<constraint_t> chain;
    // Each clock may exceed the one before by at most 1, and x1 <= 3. That is 68 differences and
    // one upper bound, so 69 = n - 1 entries remain once the trivial lower bounds are gone; all
    // other upper bounds follow along the chain.
    for (cindex_t i = 1; i + 1 < n; ++i) chain.push_back({i + 1, i, dbm_raw_le(1)});
    chain.push_back({1, 0, dbm_raw_le(3)});
    Matrix z = closedZone(n, chain);
    Bits bits = bitsFor(n);
    size_t count = dbm_analyse_graph(z.data(), n, bits.data());
    EXPECT_EQ(dbm_graph_drop_trivial_lower(z.data(), n, bits.data(), count), n - 1);
    EXPECT_EQ(rebuild(z, n, bits), z);
}

// The graph of z rebuilds it, no marked entry can be left out, and dropping
// the implied lower bounds keeps what non-negative clocks give back.
void expectRebuildsAndMinimal(const Matrix& z, cindex_t n)
{
    Bits bits = bitsFor(n);
    size_t count = dbm_analyse_graph(z.data(), n, bits.data());
    std::vector<std::pair<cindex_t, cindex_t>> entries = marked(bits, n);
    ASSERT_EQ(entries.size(), count);
    ASSERT_EQ(rebuild(z, n, bits, false), z) << show(z, n);
    for (auto [i, j] : entries) {
        // One bit is cleared in a fresh copy, so each entry is tested against the full rest.
        // Negative clocks stay allowed here, otherwise a marked x >= 0 would look redundant.
        Bits fewer = bits;
        size_t k = static_cast<size_t>(i) * n + j;
        fewer[k >> 5] &= ~(1u << (k & 31));
        ASSERT_NE(rebuild(z, n, fewer, false), z) << "(" << i << "," << j << ") is redundant in" << show(z, n);
    }
    // This call edits bits in place, so it has to come after the minimality loop, which needs the
    // complete graph.
    size_t kept = dbm_graph_drop_trivial_lower(z.data(), n, bits.data(), count);
    ASSERT_EQ(marked(bits, n).size(), kept);
    ASSERT_EQ(rebuild(z, n, bits), z) << "dropping x >= 0 bounds lost something" << show(z, n);
}

TEST(GraphProperty, RebuildsTheZoneAndIsMinimal)
{
    Generator gen(707);
    for (int round = 0; round < 500; ++round) {
        cindex_t n = static_cast<cindex_t>(gen.range(2, 6));
        expectRebuildsAndMinimal(gen.zone(n, 5, 2 * n), n);
    }
}

// The same with many classes of clocks, where the bounds between their
// representatives are tested on compact copies of the rows: with clocks tied
// to others by zero-weight cycles, and with bounds too large for the copies.
TEST(GraphProperty, ManyClassesRebuildTheZoneAndStayMinimal)
{
    Generator gen(1717);
    int tested = 0;
    for (int round = 0; round < 60; ++round) {
        const cindex_t n = static_cast<cindex_t>(gen.range(16, 22));
        // Bounds around a point, so that the zone holds it.
        std::vector<int> point(n, 0);
        for (cindex_t i = 1; i < n; ++i) point[i] = gen.range(0, 6);
        // Draws two different clocks: j comes from a range one shorter and skips over i. With i =
        // 4, a drawn 3 stays 3 and a drawn 4 becomes 5.
        auto pair = [&] {
            const cindex_t i = static_cast<cindex_t>(gen.range(0, static_cast<int>(n) - 1));
            const cindex_t j = static_cast<cindex_t>(gen.range(0, static_cast<int>(n) - 2));
            return std::pair<cindex_t, cindex_t>{i, j >= i ? j + 1 : j};
        };
        std::vector<constraint_t> constraints;
        for (int k = 3 * static_cast<int>(n); k > 0; --k) {
            const auto [i, j] = pair();
            // A slack of at least 1 keeps the point inside even when the bound is strict.
            const int slack = gen.range(1, 3);
            constraints.push_back({i, j, dbm_raw_of(point[i] - point[j] + slack, gen.coin())});
        }
        // The two bounds add up to 0, which fixes the difference x_i - x_j and merges the classes
        // of both clocks. The point still satisfies them because they are taken from it.
        for (int tied = gen.range(0, 3); tied > 0; --tied) {
            const auto [i, j] = pair();
            constraints.push_back({i, j, dbm_raw_le(point[i] - point[j])});
            constraints.push_back({j, i, dbm_raw_le(point[j] - point[i])});
        }
        if (round % 4 == 0) constraints.push_back({1, 0, dbm_raw_le((1 << 28) + gen.range(0, 5))});
        const Matrix z = closedZone(n, constraints);
        ASSERT_FALSE(z.empty());
        std::vector<cindex_t> reps(n);
        std::vector<int32_t> next(n);
        // Ties can push a zone below 16 classes, for example 16 clocks with one tie between
        // different clocks. The count makes sure that more than half of the 60 rounds reach the
        // intended case.
        tested += dbm_zero_cycle_classes(z.data(), n, reps.data(), next.data()) >= 16;
        expectRebuildsAndMinimal(z, n);
    }
    EXPECT_GT(tested, 30) << "most zones have many classes";
}

} // namespace
