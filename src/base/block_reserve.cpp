/*
 * Keeps returned blocks on a small stack, so the last one given is the first taken again. Each
 * entry remembers how many bytes were poisoned, and that same range is unpoisoned before the block
 * is reused or freed.
 */
#include "base/block_reserve.h"

#include <cassert>
#include <new>

#include <sanitizer/asan_interface.h>

namespace base {

BlockReserve::BlockReserve(size_t bytes, size_t keep) : bytes(bytes), keep(keep < CAPACITY ? keep : CAPACITY) {}

BlockReserve::~BlockReserve()
{
    while (kept > 0) {
        const Kept& k = blocks[--kept];
        ASAN_UNPOISON_MEMORY_REGION(k.block, k.used);
        ::operator delete[](k.block);
    }
}

void* BlockReserve::take()
{
    if (kept > 0) {
        const Kept& k = blocks[--kept];
        ASAN_UNPOISON_MEMORY_REGION(k.block, k.used);
        return k.block;
    }
    // The array form matches the operator delete[] used elsewhere.
    return ::operator new[](bytes);
}

void BlockReserve::give(void* block, size_t used)
{
    assert(block != nullptr && used <= bytes);
    if (kept < keep) {
        ASAN_POISON_MEMORY_REGION(block, used);
        blocks[kept++] = Kept{block, used};
    } else {
        ::operator delete[](block);
    }
}

} // namespace base
