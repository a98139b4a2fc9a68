/*
 * Checks a pool allocator that counts in 32-bit words, mostly by comparing the addresses it
 * returns. A block freed at the pool's end is taken back into the pool, while others wait in free
 * lists by exact size. The caller passes the size again on release, so it must match the request.
 * A guard block allocated last decides which of the two paths a test takes.
 */
#include "base/data_allocator.h"

#include <gtest/gtest.h>

#include <new>
#include <sstream>

namespace {

std::string stats(const base::DataAllocator& a)
{
    std::ostringstream out;
    a.printStats(out);
    return out.str();
}

TEST(DataAllocator, TheMostRecentBlockGoesBackToThePool)
{
    base::DataAllocator a;
    uint32_t* first = a.allocate(3);
    a.deallocate(first, 3);
    EXPECT_EQ(a.allocate(3), first);
    EXPECT_EQ(a.allocate(0), nullptr);
}

TEST(DataAllocator, FreedBlocksAreReusedBySize)
{
    base::DataAllocator a;
    uint32_t* x = a.allocate(4);
    uint32_t* y = a.allocate(4);
    uint32_t* z = a.allocate(200);  // beyond the initial free-list table
    // Keeps z from being the newest block, so that freeing it goes to a free list instead of back
    // to the pool.
    a.allocate(1);
    a.deallocate(x, 4);
    a.deallocate(z, 200);
    EXPECT_FALSE(a.isLiveBlock(x, 4));
    EXPECT_TRUE(a.isLiveBlock(y, 4));
    EXPECT_EQ(a.allocate(5), y + 4 + 200 + 1);  // other sizes do not take it
    EXPECT_EQ(a.allocate(4), x);
    EXPECT_EQ(a.allocate(200), z);
    EXPECT_TRUE(a.isLiveBlock(x, 4));
    int outside = 0;
    EXPECT_FALSE(a.isLiveBlock(reinterpret_cast<uint32_t*>(&outside), 4));
}

TEST(DataAllocator, OneWordBlocksAreNeverListed)
{
    // A one-word block cannot hold a link on a 64-bit machine.
    base::DataAllocator a;
    uint32_t* x = a.allocate(1);
    // Without this second block, x would be the newest and return to the pool, and the next
    // request would get it again.
    a.allocate(1);
    a.deallocate(x, 1);
    EXPECT_NE(a.allocate(1), x);
}

TEST(DataAllocator, FreshStatistics)
{
    base::DataAllocator a;
    EXPECT_EQ(stats(a),
              "DataAllocator stats: 1 pools allocated\n"
              "Total memory             : 16777216B\t= 16.0MB\n"
              "Memory allocated         : 0B\n"
              "Available in current pool: 16777216B\t= 16.0MB\n"
              "Deallocated available    : 0B\n"
              "Details of deallocated memory:\n");
}

TEST(DataAllocator, ANewPoolKeepsTheOldTailAsAFreeBlock)
{
    base::DataAllocator a;
    const size_t big = base::DataAllocator::POOL_WORDS - 10;
    uint32_t* first = a.allocate(big);
    uint32_t* second = a.allocate(20);  // does not fit in the 10 words left
    EXPECT_EQ(a.allocate(10), first + big);  // the tail, from its free list
    a.deallocate(first + big, 10);
    a.allocate(3);
    // Allocated are POOL_WORDS - 10 + 20 + 3 = 4194317 words, or 16777268 bytes. The new pool has
    // lost 23 words, 92 bytes, and the ten-word tail makes up the 40B, so the three figures add up
    // to the total.
    EXPECT_EQ(stats(a),
              "DataAllocator stats: 2 pools allocated\n"
              "Total memory             : 33554432B\t= 32.0MB\n"
              "Memory allocated         : 16777268B\t= 16.0MB\n"
              "Available in current pool: 16777124B\t= 16.0MB\n"
              "Deallocated available    : 40B\n"
              "Details of deallocated memory: [10]=40B\n");
    EXPECT_TRUE(a.isLiveBlock(second, 20));
    EXPECT_TRUE(a.isLiveBlock(first, big));
    a.reset();
    EXPECT_FALSE(a.isLiveBlock(first, big));
    // The reset must also empty the free lists, or the old tail would come back here.
    EXPECT_NE(a.allocate(10), first + big);
}

TEST(DataAllocator, RequestsLargerThanAPoolAreRefused)
{
    base::DataAllocator a;
    EXPECT_THROW(a.allocate(base::DataAllocator::POOL_WORDS + 1), std::bad_alloc);
    uint32_t* whole = a.allocate(base::DataAllocator::POOL_WORDS);
    ASSERT_NE(whole, nullptr);
    whole[base::DataAllocator::POOL_WORDS - 1] = 1;  // the whole pool is usable
}

} // namespace
