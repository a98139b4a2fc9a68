#include "base/page_memory.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace base {

namespace {

// Anonymous mappings come zeroed and leave no hole in the C library's heap
// when they go; smaller blocks come from the heap.
bool mapped(size_t bytes) { return bytes >= HUGE_PAGE_BYTES; }

size_t roundUp(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

const size_t PAGE_BYTES = size_t(::sysconf(_SC_PAGESIZE));
constexpr size_t HUGE_PAGE_BLOCK_BYTES = 8 * HUGE_PAGE_BYTES;

} // namespace

void* allocatePages(size_t bytes)
{
    if (!mapped(bytes)) {
        void* block = std::calloc(1, bytes);
        if (block == nullptr)
            throw std::bad_alloc();
        return block;
    }
    // Map a huge page more than asked, keep the aligned part, unmap the rest.
    const size_t length = roundUp(bytes, PAGE_BYTES);
    void* area = ::mmap(nullptr, length + HUGE_PAGE_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<uintptr_t>(area);
    const uintptr_t aligned = roundUp(start, HUGE_PAGE_BYTES);
    if (aligned > start)
        ::munmap(area, aligned - start);
    if (const size_t tail = start + HUGE_PAGE_BYTES - aligned)
        ::munmap(reinterpret_cast<void*>(aligned + length), tail);
#ifdef MADV_HUGEPAGE
    // Only advice: without huge pages the block works the same. A block
    // filled in order holds a huge page from its first byte in it, so huge
    // pages are asked for where that is little beside the block, and not for
    // the tail short of one, so that a block filled to its end holds no more
    // than its own bytes.
    if (bytes >= HUGE_PAGE_BLOCK_BYTES)
        ::madvise(reinterpret_cast<void*>(aligned), bytes / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

void freePages(void* block, size_t bytes)
{
    if (block == nullptr)
        return;
    if (mapped(bytes))
        ::munmap(block, roundUp(bytes, PAGE_BYTES));
    else
        std::free(block);
}

void discardPages(void* block, size_t bytes, size_t from, size_t to)
{
    // Heap blocks share pages with the heap's own records: left alone.
    if (block == nullptr || !mapped(bytes))
        return;
    const size_t first = roundUp(from, PAGE_BYTES);
    const size_t end = to / PAGE_BYTES * PAGE_BYTES;
    if (first < end)
        ::madvise(static_cast<char*>(block) + first, end - first, MADV_DONTNEED);
}

} // namespace base
