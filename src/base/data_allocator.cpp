#include "base/data_allocator.h"

#include "base/block_reserve.h"
#include "base/file_stream_buffer.h"
#include "base/print.h"

#include <cstring>
#include <new>

namespace base {

namespace {
constexpr size_t INITIAL_LISTS = 145;
// A free block holds the link to the next one in its first words; blocks
// smaller than a link are never listed (they stay unused until reset).
constexpr size_t LINK_WORDS = (sizeof(void*) + 3) / 4;
// Pools kept for the stores of the next searches: two, since a search's
// store is made before the last search's store is gone. Only the address
// sanitizer's allocator needs them kept: it maps and unmaps every pool,
// where the C library serves a freed pool's size from its heap from then on
// (and keeping pools would stop it from adapting so for other large blocks).
constexpr size_t KEPT_POOLS = ADDRESS_SANITIZER ? 2 : 0;
} // namespace

BlockReserve& DataAllocator::poolReserve()
{
    static BlockReserve reserve(sizeof(Pool), KEPT_POOLS);
    return reserve;
}

DataAllocator::DataAllocator()
    : freeLists(new uint32_t*[INITIAL_LISTS]()), freeListCount(INITIAL_LISTS), pools(nullptr), bump(nullptr),
      end(nullptr)
{
    newPool();
}

DataAllocator::~DataAllocator()
{
    // Of the newest pool only the words below the bump pointer are in use.
    Pool* older = pools->previous;
    poolReserve().give(pools, static_cast<size_t>(reinterpret_cast<char*>(bump) - reinterpret_cast<char*>(pools)));
    while (older) {
        Pool* previous = older->previous;
        poolReserve().give(older);
        older = previous;
    }
    delete[] freeLists;
}

void DataAllocator::newPool()
{
    Pool* pool = static_cast<Pool*>(poolReserve().take());
    pool->previous = pools;
    pools = pool;
    bump = pool->words;
    end = pool->words + POOL_WORDS;
}

uint32_t* DataAllocator::nextFree(const uint32_t* block)
{
    uint32_t* next;
    memcpy(&next, block, sizeof(next));  // blocks are only word-aligned
    return next;
}

void DataAllocator::growLists(size_t n)
{
    if (n < freeListCount) return;
    size_t count = n + 8;
    uint32_t** lists = new uint32_t*[count]();
    memcpy(lists, freeLists, freeListCount * sizeof(uint32_t*));
    delete[] freeLists;
    freeLists = lists;
    freeListCount = count;
}

void DataAllocator::push(uint32_t* block, size_t n)
{
    if (n < LINK_WORDS) return;
    growLists(n);
    memcpy(block, &freeLists[n], sizeof(uint32_t*));
    freeLists[n] = block;
}

uint32_t* DataAllocator::allocate(size_t n)
{
    if (n == 0) return nullptr;
    if (n > POOL_WORDS) throw std::bad_alloc();
    if (n < freeListCount && freeLists[n] != nullptr) {
        uint32_t* block = freeLists[n];
        freeLists[n] = nextFree(block);
        return block;
    }
    if (static_cast<size_t>(end - bump) >= n) {
        uint32_t* result = bump;
        bump += n;
        return result;
    }
    // The rest of the pool cannot hold the block: keep the tail as a free block.
    size_t tail = static_cast<size_t>(end - bump);
    if (tail > 0) push(bump, tail);
    newPool();
    uint32_t* result = bump;
    bump += n;
    return result;
}

void DataAllocator::deallocate(uint32_t* block, size_t n)
{
    if (n == 0) return;
    if (block + n == bump) {
        bump = block;  // the most recent block goes back to its pool
        return;
    }
    push(block, n);
}

void DataAllocator::reset()
{
    Pool* older = pools->previous;
    while (older) {
        Pool* previous = older->previous;
        poolReserve().give(older);
        older = previous;
    }
    pools->previous = nullptr;
    bump = pools->words;
    end = pools->words + POOL_WORDS;
    memset(freeLists, 0, freeListCount * sizeof(uint32_t*));
}

bool DataAllocator::isLiveBlock(const uint32_t* p, size_t n) const
{
    bool inPool = p >= pools->words && p < bump;
    for (const Pool* pool = pools->previous; pool && !inPool; pool = pool->previous) {
        inPool = p >= pool->words && p < pool->words + POOL_WORDS;
    }
    if (!inPool) return false;
    if (n >= freeListCount) return true;
    for (const uint32_t* block = freeLists[n]; block; block = nextFree(block)) {
        if (block == p) return false;
    }
    return true;
}

size_t DataAllocator::freeWords(size_t n) const
{
    size_t words = 0;
    for (const uint32_t* block = freeLists[n]; block; block = nextFree(block)) words += n;
    return words;
}

void DataAllocator::printStats(std::ostream& out) const
{
    size_t poolCount = 0;
    for (const Pool* pool = pools; pool; pool = pool->previous) ++poolCount;
    size_t deallocated = 0;
    for (size_t k = 0; k < freeListCount; ++k) deallocated += freeWords(k);
    uint64_t total = poolCount * POOL_WORDS * 4;
    uint64_t available = static_cast<uint64_t>(end - bump) * 4;
    auto line = [&out](const char* label, uint64_t value) {
        out << label << ": " << value << "B";
        if (value > 1024) {
            out << "\t= ";
            base_print_size(out, value);
        }
        out << "\n";
    };
    out << "DataAllocator stats: " << poolCount << " pools allocated\n";
    line("Total memory             ", total);
    line("Memory allocated         ", total - available - 4 * deallocated);
    line("Available in current pool", available);
    line("Deallocated available    ", 4 * deallocated);
    out << "Details of deallocated memory:";
    for (size_t k = 0; k < freeListCount; ++k) {
        size_t words = freeWords(k);
        if (words) {
            out << " [" << k << "]=";
            base_print_size(out, 4 * words);
        }
    }
    out << "\n";
}

void DataAllocator::printStatsToFile(FILE* file) const
{
    io::printToFile(file, [this](std::ostream& out) { printStats(out); });
}

uint32_t* allocate(size_t n, DataAllocator* allocator)
{
    return allocator->allocate(n);
}

void deallocate(uint32_t* block, size_t n, DataAllocator* allocator)
{
    allocator->deallocate(block, n);
}

} // namespace base

uint32_t* base_default_alloc(size_t n)
{
    return new uint32_t[n];
}

void base_default_free(uint32_t* p)
{
    delete[] p;
}
