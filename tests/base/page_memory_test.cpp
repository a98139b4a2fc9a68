// Blocks from the system and from the heap: zeroed, usable to their last
// byte, and after a discard zero exactly on the whole pages of the range.
#include "base/page_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

namespace {

TEST(PageMemory, BlocksComeZeroedAndHoldTheirBytes)
{
    for (const size_t bytes : {size_t(24), size_t(100000), base::HUGE_PAGE_BYTES, 3 * base::HUGE_PAGE_BYTES + 40,
                               16 * base::HUGE_PAGE_BYTES + 8}) {
        auto* block = static_cast<unsigned char*>(base::allocatePages(bytes));
        ASSERT_NE(nullptr, block);
        size_t nonzero = 0;
        for (size_t k = 0; k < bytes; k += 997)
            nonzero += block[k] != 0;
        EXPECT_EQ(0u, nonzero + block[bytes - 1]) << bytes;
        if (bytes >= base::HUGE_PAGE_BYTES)
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % base::HUGE_PAGE_BYTES) << bytes;
        block[0] = 1;
        block[bytes - 1] = 2;
        EXPECT_EQ(1, block[0]);
        EXPECT_EQ(2, block[bytes - 1]);
        base::freePages(block, bytes);
    }
    base::freePages(nullptr, 10);
}

TEST(PageMemory, DiscardingZeroesOnlyWholePagesOfTheRange)
{
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t bytes = base::HUGE_PAGE_BYTES + 3 * page;
    auto* block = static_cast<unsigned char*>(base::allocatePages(bytes));
    std::memset(block, 7, bytes);
    // From the middle of page 1 to the middle of page 5: pages 2 to 4 go.
    base::discardPages(block, bytes, page + page / 2, 5 * page + page / 2);
    for (size_t k = 0; k < 6 * page; k += page / 4) {
        const bool gone = k >= 2 * page && k < 5 * page;
        ASSERT_EQ(gone ? 0 : 7, block[k]) << "byte " << k;
    }
    EXPECT_EQ(7, block[bytes - 1]);
    base::freePages(block, bytes);

    // A heap block keeps its bytes.
    const size_t small = 8 * page;
    auto* heap = static_cast<unsigned char*>(base::allocatePages(small));
    std::memset(heap, 7, small);
    base::discardPages(heap, small, 0, small);
    EXPECT_EQ(7, heap[3 * page]);
    base::freePages(heap, small);
}

}  // namespace
