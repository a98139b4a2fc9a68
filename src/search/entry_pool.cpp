/*
 * Hands out fixed-size records by number, reusing the most recently freed one first and otherwise
 * carving new ones in order, so a chunk's pages are allocated only when its first number comes up.
 */
#include "search/entry_pool.h"

#include <cassert>
#include <new>

#include "base/page_memory.h"

EntryPool::EntryPool(uint32_t bytes, uint32_t linkOffset) : bytes(bytes), linkOffset(linkOffset)
{
    assert(bytes % 4 == 0 && bytes >= linkOffset + 4);
}

EntryPool::~EntryPool()
{
    for (uint32_t k = 0; k < CHUNKS; ++k)
        base::freePages(chunks[k], chunkRecords(k) * bytes);
}

uint32_t EntryPool::allocate()
{
    if (freeList != NONE) {
        const uint32_t number = freeList;
        std::memcpy(&freeList, at(number) + linkOffset, sizeof freeList);
        return number;
    }
    // Stopping here keeps next from wrapping to 0, which is NONE.
    if (next == UINT32_MAX)
        throw std::bad_alloc();
    // Number 1023 still lies in chunk 0; 1024 opens chunk 1.
    const uint32_t chunk = chunkOf(next);
    if (chunks[chunk] == nullptr)
        chunks[chunk] = static_cast<unsigned char*>(base::allocatePages(chunkRecords(chunk) * bytes));
    return next++;
}
