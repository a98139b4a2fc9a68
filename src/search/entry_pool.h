// EntryPool: the records of the state store's entries, all of one size, held
// by 32-bit numbers. Records are carved in order from chunks that double in
// size (a small store stays small, a large one takes few, large chunks) and
// freed records are handed out again first; a record never moves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class EntryPool {
public:
    /// Numbers of records run from 1; 0 stands for no record.
    static constexpr uint32_t NONE = 0;

    /// Records of bytes each (a multiple of 4, at least linkOffset + 4); a
    /// free record keeps the number of the next free one in the word at linkOffset.
    EntryPool(uint32_t bytes, uint32_t linkOffset);
    ~EntryPool();
    EntryPool(const EntryPool&) = delete;
    EntryPool& operator=(const EntryPool&) = delete;

    /// The record of a number handed out (and not beyond end()).
    unsigned char* at(uint32_t number) const
    {
        const uint32_t chunk = chunkOf(number);
        return chunks[chunk] + size_t(number - firstOf(chunk)) * bytes;
    }
    /// A record (zeroed when it was never used, else as it was freed) and
    /// its number; throws std::bad_alloc when memory or numbers run out.
    uint32_t allocate();
    /// Takes back the record of a number for reuse.
    void free(uint32_t number)
    {
        std::memcpy(at(number) + linkOffset, &freeList, sizeof freeList);
        freeList = number;
    }
    /// One past the largest number handed out so far.
    uint32_t end() const { return next; }
    uint32_t recordBytes() const { return bytes; }

private:
    // Chunk k holds FIRST << k records, the numbers FIRST * (2^k - 1) on.
    static constexpr uint32_t FIRST_BITS = 10;
    static constexpr uint32_t CHUNKS = 23;  // enough for every 32-bit number
    static uint32_t chunkOf(uint32_t number)
    {
        const uint32_t q = (number >> FIRST_BITS) + 1;
        return uint32_t(31 - __builtin_clz(q));
    }
    static uint32_t firstOf(uint32_t chunk) { return ((uint32_t(1) << chunk) - 1) << FIRST_BITS; }
    static size_t chunkRecords(uint32_t chunk) { return size_t(1) << (chunk + FIRST_BITS); }

    const uint32_t bytes;
    const uint32_t linkOffset;
    unsigned char* chunks[CHUNKS] = {};  // owned (base::allocatePages)
    uint32_t next = 1;                   // number 0 is never handed out
    uint32_t freeList = NONE;
};
