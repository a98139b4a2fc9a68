#include "base/block_reserve.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/data_allocator.h"

namespace {

TEST(BlockReserve, KeepsBlocksUpToItsLimitAndHandsTheLastOneOutFirst)
{
    base::BlockReserve reserve(64, 2);
    void* a = reserve.take();
    void* b = reserve.take();
    void* c = reserve.take();
    std::memset(a, 7, 64);  // every block has its full size
    std::memset(c, 7, 64);
    EXPECT_EQ(0u, reserve.keptCount());
    reserve.give(a);
    reserve.give(b);
    reserve.give(c);  // no room: freed
    EXPECT_EQ(2u, reserve.keptCount());
    EXPECT_EQ(b, reserve.take());
    EXPECT_EQ(a, reserve.take());
    EXPECT_EQ(0u, reserve.keptCount());
    reserve.give(a);
    reserve.give(b);  // the kept blocks go with the reserve
}

TEST(BlockReserve, AnAllocatorTakesThePoolOfTheOneGoneBefore)
{
    uint32_t* first;
    {
        base::DataAllocator a;
        first = a.allocate(5);
        first[4] = 1;
    }
    base::DataAllocator b;
    EXPECT_EQ(first, b.allocate(5));
}

} // namespace
