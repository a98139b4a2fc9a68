// A direct-mapped cache of what the zone storage works out of its stored
// zones, by handle: their decoded matrices, or their single-clock bounds.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "dbm/bound.h"
#include "model/storage/discrete_storage.h"

namespace storage {

/// Slots of wordsPerZone(n) bounds for zones of one dimension n, the first
/// the cache is sized for (zones of another dimension are not cached): a
/// power of two of them, the fewest until the storage holds that many
/// zones, then as many as hold `bytes`. A slot holds the handle it belongs
/// to (0 for none) in its first two words, then the bounds, so that a
/// lookup that finds its zone reads on where it looked. The slot of a
/// handle is the top bits of its product with a large odd number (handles
/// are addresses of aligned items).
class ZoneCache {
public:
    using WordsPerZone = size_t (*)(cindex_t n);

    ZoneCache(WordsPerZone wordsPerZone, size_t bytes) : wordsPerZone(wordsPerZone), bytes(bytes) { allocate(); }

    /// Sets the cache up for zones of dimension n unless it is already, and
    /// grows it once held (the storage's zones) reaches the fewest slots.
    void size(cindex_t n, size_t held)
    {
        if (grown) return;
        if (dimension == 0) {
            dimension = n;
            words = wordsPerZone(n);
            stride = HOLDER_WORDS + ((words + 1) & ~size_t(1));  // even: the holders stay aligned
            allocate();
        }
        // Until the storage holds as many zones as the fewest slots, those
        // do: a small search does not set up (and fault in) a large cache.
        if (held < (size_t(1) << FEWEST_SLOT_BITS)) return;
        grown = true;
        const size_t fit = bytes / (sizeof(raw_t) * stride);
        const uint32_t fewest = slotBits;
        while (slotBits < MOST_SLOT_BITS && (size_t(2) << slotBits) <= fit) ++slotBits;
        if (slotBits != fewest) allocate();
    }

    /// The cached bounds of a stored zone, or null.
    const raw_t* find(stored_t stored) const
    {
        const raw_t* slot = slotOf(stored);
        return stored != 0 && holder(slot) == stored ? slot + HOLDER_WORDS : nullptr;
    }
    /// The same for a zone of dimension n: null also when n is not the
    /// cache's, without reading the stored zone.
    const raw_t* find(stored_t stored, cindex_t n) const { return n == dimension ? find(stored) : nullptr; }
    /// The slot for a stored zone of dimension n, now held by it, to be
    /// filled by the caller; null when the cache takes no zone of dimension n.
    raw_t* claim(stored_t stored, cindex_t n)
    {
        if (n != dimension || stored == 0) return nullptr;
        raw_t* slot = slotOf(stored);
        setHolder(slot, stored);
        return slot + HOLDER_WORDS;
    }
    /// Empties the slot of a stored zone that goes, when it holds it.
    void forget(stored_t stored)
    {
        raw_t* slot = slotOf(stored);
        if (stored != 0 && holder(slot) == stored) setHolder(slot, 0);
    }
    /// Empties every slot (fresh zero pages rather than writing each).
    void clear() { allocate(); }
    /// The bounds a zone of the cache's dimension takes.
    size_t wordsOfZone() const { return words; }

    /// Fetches the head of the slot of a stored zone, or every line of it.
    void prefetch(stored_t stored, bool whole) const
    {
        const char* slot = reinterpret_cast<const char*>(slotOf(stored));
        __builtin_prefetch(slot);
        if (!whole) return;
        const char* end = slot + stride * sizeof(raw_t);
        for (const char* line = slot + 64; line < end; line += 64) __builtin_prefetch(line);
        __builtin_prefetch(end - 1);
    }

private:
    static constexpr uint32_t FEWEST_SLOT_BITS = 9;
    static constexpr uint32_t MOST_SLOT_BITS = 16;
    static constexpr size_t HOLDER_WORDS = sizeof(stored_t) / sizeof(raw_t);

    raw_t* slotOf(stored_t stored) const
    {
        const uint64_t slot = (static_cast<uint64_t>(stored) * 0x9e3779b97f4a7c15ull) >> (64 - slotBits);
        return slots.get() + slot * stride;
    }
    static stored_t holder(const raw_t* slot)
    {
        stored_t handle;
        std::memcpy(&handle, slot, sizeof handle);
        return handle;
    }
    static void setHolder(raw_t* slot, stored_t handle) { std::memcpy(slot, &handle, sizeof handle); }
    /// Allocates the slots for slotBits and stride, without holders.
    void allocate()
    {
        raw_t* fresh = static_cast<raw_t*>(std::calloc(size_t(1) << slotBits, stride * sizeof(raw_t)));
        if (fresh == nullptr) throw std::bad_alloc();
        slots.reset(fresh);
    }

    struct Free {
        void operator()(raw_t* block) const { std::free(block); }
    };
    WordsPerZone wordsPerZone;
    size_t bytes;
    // The slots, from calloc: zero (no holder) and, when large, not touched until used.
    std::unique_ptr<raw_t, Free> slots;
    uint32_t slotBits = FEWEST_SLOT_BITS;
    size_t stride = HOLDER_WORDS;  // words per slot
    size_t words = 0;              // bounds per zone
    cindex_t dimension = 0;        // 0 until the first zone is stored
    bool grown = false;
};

} // namespace storage
