// Large zeroed blocks for the state store's tables and entry records, which
// a search touches at random and keeps for its whole run. Blocks of a huge
// page or more come straight from the system, aligned to the huge-page size;
// those of several are offered to the kernel for huge pages: a store of
// gigabytes then takes a page fault per 2 MiB rather than per 4 KiB, and far
// fewer TLB misses.
#pragma once

#include <cstddef>

namespace base {

/// The size of a huge page, the alignment of the blocks that large.
constexpr size_t HUGE_PAGE_BYTES = size_t(2) << 20;

/// A zeroed block of bytes (> 0), owned by the caller; throws
/// std::bad_alloc when there is no memory.
void* allocatePages(size_t bytes);
/// Gives back a block of allocatePages(bytes) (null: nothing).
void freePages(void* block, size_t bytes);
/// Lets the system take back the pages wholly inside bytes [from, to) of a
/// block of allocatePages(bytes) that its owner reads no more: a block being
/// copied elsewhere then need not stay whole until the copy ends. Those
/// bytes read as zero afterwards (or as they were, for a block on the heap).
void discardPages(void* block, size_t bytes, size_t from, size_t to);

} // namespace base
