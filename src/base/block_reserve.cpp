#include "base/block_reserve.h"

#include <cassert>
#include <new>

namespace base {

BlockReserve::BlockReserve(size_t bytes, size_t keep) : bytes(bytes), keep(keep < CAPACITY ? keep : CAPACITY) {}

BlockReserve::~BlockReserve()
{
    while (kept > 0)
        ::operator delete[](blocks[--kept]);
}

void* BlockReserve::take()
{
    if (kept > 0)
        return blocks[--kept];
    return ::operator new[](bytes);
}

void BlockReserve::give(void* block)
{
    assert(block != nullptr);
    if (kept < keep)
        blocks[kept++] = block;
    else
        ::operator delete[](block);
}

} // namespace base
