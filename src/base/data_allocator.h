// Pooled allocator of 32-bit word blocks for stored state data: blocks are
// carved from 16 MiB pools by a bump pointer and recycled through exact-size
// free lists; pools are let go of only when the allocator dies (under the
// address sanitizer a few of them are then kept for the allocators that come next).
#pragma once

#include "base/object.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>

namespace base {

class BlockReserve;

class DataAllocator : public Object {
public:
    /// Words of block space in one pool (16 MiB).
    static constexpr size_t POOL_WORDS = size_t(1) << 22;

    /// Builds the free-list table (145 empty lists) and the first pool.
    DataAllocator();
    DataAllocator(const DataAllocator&) = delete;
    DataAllocator& operator=(const DataAllocator&) = delete;
    /// Lets go of every pool: to the reserve of pools while it has room, else freed.
    ~DataAllocator() override;

    /// A block of n words (null for n = 0), from the free list of size n when
    /// it holds one, else carved from the newest pool. Throws std::bad_alloc
    /// for n above POOL_WORDS.
    uint32_t* allocate(size_t n);

    /// Gives back a block of n words taken with allocate(n) for reuse by
    /// requests of the same size.
    void deallocate(uint32_t* block, size_t n);

    /// Keeps only the newest pool, emptied; lets go of the older pools as the destructor does.
    void reset();

    /// True when p is handed out (in a pool's used space and not on the free list of size n).
    bool isLiveBlock(const uint32_t* p, size_t n) const;

    /// The statistics text: pools, memory used and free, free blocks by size.
    void printStats(std::ostream& out) const;
    void printStatsToFile(FILE* file) const;

private:
    struct Pool {
        Pool* previous;
        uint32_t words[POOL_WORDS];
    };

    /// The pools that allocators gone before left for reuse.
    static BlockReserve& poolReserve();
    void push(uint32_t* block, size_t n);
    void growLists(size_t n);
    void newPool();
    static uint32_t* nextFree(const uint32_t* block);
    size_t freeWords(size_t n) const;

    uint32_t** freeLists;  // owned, freeListCount heads; entry k links free blocks of k words
    size_t freeListCount;
    Pool* pools;           // owned chain, newest first
    uint32_t* bump;
    uint32_t* end;
};

/// Allocation callbacks over an allocator (for interfaces taking plain functions).
uint32_t* allocate(size_t n, DataAllocator* allocator);
void deallocate(uint32_t* block, size_t n, DataAllocator* allocator);

} // namespace base

/// new[] storage of n words, and its release.
uint32_t* base_default_alloc(size_t n);
void base_default_free(uint32_t* p);
