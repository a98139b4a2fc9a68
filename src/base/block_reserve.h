// Large blocks kept for reuse once their owner is gone: a search that follows
// another (a front end's list of queries) takes the same memory again instead
// of mapping it, faulting its pages in and unmapping it once more.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define VELTAR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELTAR_ADDRESS_SANITIZER 1
#endif
#endif

namespace base {

/// Whether this build runs under the address sanitizer.
#ifdef VELTAR_ADDRESS_SANITIZER
constexpr bool ADDRESS_SANITIZER = true;
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

/// A reserve of blocks of one size (operator new[] storage), keeping at most
/// CAPACITY of them. Single-threaded, as the engine is. Under the address
/// sanitizer a kept block is poisoned, so that a stale pointer into it is
/// still reported as it would be once the block was freed.
class BlockReserve {
public:
    static constexpr size_t CAPACITY = 4;

    /// A reserve of blocks of bytes each, keeping at most keep (<= CAPACITY).
    BlockReserve(size_t bytes, size_t keep);
    BlockReserve(const BlockReserve&) = delete;
    BlockReserve& operator=(const BlockReserve&) = delete;
    /// Frees the kept blocks.
    ~BlockReserve();

    /// A kept block, or else a new one (std::bad_alloc when there is none);
    /// owned by the caller, its contents those its last holder left.
    void* take();
    /// Takes back a block of take() whose first used bytes its holder may
    /// have written (the rest it never handed out): kept while there is
    /// room, else freed.
    void give(void* block, size_t used);
    void give(void* block) { give(block, bytes); }

    size_t blockBytes() const { return bytes; }
    /// Blocks kept now.
    size_t keptCount() const { return kept; }

private:
    const size_t bytes;
    const size_t keep;
    struct Kept {
        void* block;
        size_t used;  // the bytes poisoned
    };
    size_t kept = 0;
    Kept blocks[CAPACITY];
};

} // namespace base
