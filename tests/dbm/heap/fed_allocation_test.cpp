// Heap use of federation subtraction, inclusion and the backward operation:
// none once the pools are warm, up to 40 clocks. This binary replaces the
// global allocation functions to count every heap allocation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "dbm/closure.h"
#include "dbm/fed.h"
#include "dbm/graph.h"

namespace {

size_t allocations = 0;

void* allocate(size_t size)
{
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using Matrix = std::vector<raw_t>;

// The closed zone of the points within width of p in every difference
// x_i - x_j: no constraint follows from the others, so its minimal graph
// holds about n (n - 1) of them.
Matrix around(const std::vector<int32_t>& p, int32_t width)
{
    const cindex_t n = static_cast<cindex_t>(p.size());
    Matrix m(static_cast<size_t>(n) * n);
    for (cindex_t i = 0; i < n; ++i)
        for (cindex_t j = 0; j < n; ++j)
            m[i * n + j] = i == j ? dbm_raw_le(0) : dbm_raw_le(p[i] - p[j] + (i == 0 || j == 0 ? width : width + 1));
    EXPECT_TRUE(dbm_close_all(m.data(), n));
    return m;
}

dbm::dbm_t zoneOf(const Matrix& m, cindex_t n)
{
    dbm::dbm_t z(n);
    z.assignMatrix(m.data(), n);
    return z;
}

// A zone Z of n clocks with a large minimal graph, and two zones that cover
// it together but not alone: Z with clock 1 at most p1 + 1, and Z with
// clock 1 at least p1 + 1.
struct Cover {
    explicit Cover(cindex_t n) : n(n)
    {
        std::vector<int32_t> p(n, 0);
        for (cindex_t i = 1; i < n; ++i) p[i] = 10 + static_cast<int32_t>((i * 7) % 23);
        Matrix z = around(p, 2);
        Matrix low = z, high = z;
        low[1 * n] = dbm_raw_le(p[1] + 1);
        high[1] = dbm_raw_le(-(p[1] + 1));
        EXPECT_TRUE(dbm_close_all(low.data(), n));
        EXPECT_TRUE(dbm_close_all(high.data(), n));
        zone = zoneOf(z, n);
        lowZone = zoneOf(low, n);
        cover = dbm::fed_t(n);
        for (const Matrix* m : {&high, &low}) {
            dbm::fdbm_t* node = dbm::fdbm_t::create();
            node->zone = zoneOf(*m, n);
            cover.pushNode(node);
        }
        std::vector<uint32_t> bits((static_cast<size_t>(n) * n + 31) / 32);
        graphSize = dbm_analyse_graph(low.data(), n, bits.data());
    }
    cindex_t n;
    dbm::dbm_t zone;
    dbm::dbm_t lowZone;
    dbm::fed_t cover = dbm::fed_t(1);
    size_t graphSize = 0;
};

// The heap allocations of one call of op, after one call that warms the pools.
template <typename Op>
size_t allocationsOf(Op op)
{
    op();
    const size_t before = allocations;
    op();
    return allocations - before;
}

TEST(FedHeap, SubtractionInclusionAndPredecessorsAllocateNothingUpTo40Clocks)
{
    for (cindex_t n : {3u, 10u, 20u, 30u, 40u}) {
        Cover c(n);
        ASSERT_EQ(2u, c.cover.size()) << n;
        if (n >= 20) {
            EXPECT_GT(c.graphSize, 128u) << "dimension " << n << ": the subtracted zones have large minimal graphs";
        }
        bool included = false;
        EXPECT_EQ(0u, allocationsOf([&] { included = dbm::fed_t(c.zone).includedIn(c.cover); }))
            << "includedIn at dimension " << n;
        EXPECT_TRUE(included) << n;
        EXPECT_EQ(0u, allocationsOf([&] { included = c.zone.includedInFed(c.cover); }))
            << "includedInFed at dimension " << n;
        EXPECT_TRUE(included) << n;
        size_t pieces = 0;
        EXPECT_EQ(0u, allocationsOf([&] {
            dbm::fed_t f(c.zone);
            f.subtractZone(c.lowZone);
            pieces = f.size();
        })) << "subtractZone at dimension " << n;
        EXPECT_EQ(1u, pieces) << n;
        EXPECT_EQ(0u, allocationsOf([&] {
            dbm::fed_t f(c.zone);
            f.subtractFed(c.cover);
            pieces = f.size();
        })) << "subtractFed at dimension " << n;
        EXPECT_EQ(0u, pieces) << n;
        EXPECT_EQ(0u, allocationsOf([&] {
            dbm::fed_t f(c.zone);
            f.predtZone(c.lowZone);
        })) << "predtZone at dimension " << n;
    }
}

} // namespace
