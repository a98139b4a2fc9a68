#include "base/block_reserve.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/data_allocator.h"

#ifdef VELTAR_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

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

#ifdef VELTAR_ADDRESS_SANITIZER
// A stale pointer into a kept block is reported as one into a freed block
// would be; an allocator takes the pool of the one gone before.
TEST(BlockReserve, KeptBlocksArePoisonedWhereTheyWereUsed)
{
    base::BlockReserve reserve(64, 1);
    char* a = static_cast<char*>(reserve.take());
    reserve.give(a, 16);
    EXPECT_TRUE(__asan_address_is_poisoned(a));
    EXPECT_TRUE(__asan_address_is_poisoned(a + 15));
    EXPECT_EQ(a, reserve.take());
    EXPECT_EQ(nullptr, __asan_region_is_poisoned(a, 64));
    reserve.give(a);

    uint32_t* first;
    {
        base::DataAllocator allocator;
        first = allocator.allocate(5);
    }
    EXPECT_TRUE(__asan_address_is_poisoned(first));
    base::DataAllocator next;
    EXPECT_EQ(first, next.allocate(5));
    EXPECT_FALSE(__asan_address_is_poisoned(first));
}
#endif

} // namespace
