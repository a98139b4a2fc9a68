// Interned storage of zones for the symbolic-state store: the ZoneStorage
// interface, the hash table of stored zones (AbstractZoneStorage), zones as
// full matrices without the diagonal (DBMStorage) or as minimal constraint
// graphs (MinDBMStorage), and the factory that picks a kind by number.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/data_allocator.h"
#include "base/object.h"
#include "dbm/bound.h"
#include "dbm/dbm.h"
#include "model/storage/discrete_storage.h"

namespace storage {

/// The property key that switches exact relations (compared by identity).
extern const char* const EXACT_RELATION;

/// Interned, reference-counted zones. Handle 0 stands for the zone of
/// dimension 1, which is never stored. Zones handed in are closed and
/// non-empty; handles are trusted.
class ZoneStorage : public base::Object {
public:
    /// Handles a configuration key; the base ignores every key.
    virtual void setProperty(const char* key, const void* value);
    /// Makes zone a private copy of the stored zone; answers its dimension.
    virtual cindex_t load(dbm::dbm_t& zone, stored_t stored) = 0;
    /// Whether the stored zone holds the point where every clock is 0.
    virtual bool containsOrigin(stored_t stored) = 0;
    /// Interns the zone: an equal stored zone gets one more reference.
    virtual stored_t store(const dbm::dbm_t& zone, uint32_t hash) = 0;
    /// Drops one reference; the item is freed at zero.
    virtual void release(stored_t stored) = 0;
    /// Forgets every item (their memory stays with the allocator).
    virtual void clear() = 0;
    /// 0 different, 1 zone includes the stored zone, 2 zone is included, 3
    /// equal; only 2 or 0 when relations are not exact.
    virtual relation_t relation(const dbm::dbm_t& zone, stored_t stored) = 0;
    /// The same for two stored zones.
    virtual relation_t relationStored(stored_t a, stored_t b) = 0;
    /// When the union of zone and the stored zone is convex, zone becomes it (true).
    virtual bool uniteExact(dbm::dbm_t& zone, stored_t stored) = 0;
    /// Whether the zone lies in the lower/upper abstraction of the stored
    /// zone for the bounds given (one per clock; see
    /// dbm_included_in_lower_upper). Zones of other dimensions: false.
    virtual bool includedInLowerUpper(const dbm::dbm_t& zone, stored_t stored, const int32_t* lower,
                                      const int32_t* upper) = 0;
    /// The other way round: whether the stored zone lies in the lower/upper
    /// abstraction of zone.
    virtual bool coversInLowerUpper(stored_t stored, const dbm::dbm_t& zone, const int32_t* lower,
                                    const int32_t* upper) = 0;
    virtual bool isExactRelation() const = 0;
    /// zone becomes the convex hull of itself and the stored zone.
    virtual void hull(dbm::dbm_t& zone, stored_t stored) = 0;
    /// The stored zone's dimension (1 for handle 0).
    virtual cindex_t dimension(stored_t stored) = 0;
    /// A hint that the stored zone is about to be read: the storage may
    /// start fetching it (the base does nothing).
    virtual void prefetch(stored_t stored) const {}
    /// Whether the union of the count stored zones includes every zone of
    /// fed (of their dimension). May answer false when the subtraction would
    /// split fed into more than maxParts zones.
    virtual bool unionCovers(const dbm::fed_t& fed, const stored_t* stored, size_t count, uint32_t maxParts) = 0;
};

/// The chained hash table of stored zones. Item: next item, the address of
/// the link pointing at it, an info word (hash tag in bits 16-31, reference
/// count in bits 0-15, 65535 saturated), then the encoded zone, whose address
/// is the handle.
class AbstractZoneStorage : public ZoneStorage {
public:
    AbstractZoneStorage(const base::Pointer<base::DataAllocator>& allocator, uint32_t growthShift);
    ~AbstractZoneStorage() override;

    /// Number of stored items and of buckets (figures for tests and statistics).
    uint32_t itemCount() const { return count; }
    uint32_t bucketCount() const { return mask + 1; }

protected:
    struct Item {
        Item* next;
        Item** back;
        uint32_t info;
    };
    static constexpr size_t HEADER_WORDS = sizeof(Item) / sizeof(uint32_t);

    static Item* itemOf(stored_t stored)
    {
        return reinterpret_cast<Item*>(reinterpret_cast<uint32_t*>(stored) - HEADER_WORDS);
    }
    static stored_t handleOf(Item* item) { return reinterpret_cast<stored_t>(reinterpret_cast<uint32_t*>(item) + HEADER_WORDS); }
    static const uint32_t* encodedOf(stored_t stored) { return reinterpret_cast<const uint32_t*>(stored); }

    Item* bucket(uint32_t hash) const { return buckets[hash & mask]; }
    /// Links a new item at the front of its chain, counts it and grows the table.
    void insert(Item* item, uint32_t hash);
    /// Unlinks an item and gives its words back to the allocator.
    void remove(Item* item);
    void forgetAll();

    base::Pointer<base::DataAllocator> allocator;

private:
    Item** buckets;  // owned, mask + 1 chains
    uint32_t mask = FIRST_BUCKETS - 1;
    UsedChains used;  // while the array is of the first size
    uint32_t count = 0;
    uint32_t shift;
    bool growth = true;
};

/// Zones encoded as full copies without the diagonal, 16-bit bounds when
/// allowed and they fit; with a cache of decoded matrices.
class DBMStorage : public AbstractZoneStorage {
public:
    DBMStorage(const base::Pointer<base::DataAllocator>& allocator, uint32_t growthShift, bool use16);

    /// Takes EXACT_RELATION: exact relations from the value's first byte.
    void setProperty(const char* key, const void* value) override;
    cindex_t load(dbm::dbm_t& zone, stored_t stored) override;
    bool containsOrigin(stored_t stored) override;
    stored_t store(const dbm::dbm_t& zone, uint32_t hash) override;
    void release(stored_t stored) override;
    void clear() override;
    relation_t relation(const dbm::dbm_t& zone, stored_t stored) override;
    relation_t relationStored(stored_t a, stored_t b) override;
    bool uniteExact(dbm::dbm_t& zone, stored_t stored) override;
    bool includedInLowerUpper(const dbm::dbm_t& zone, stored_t stored, const int32_t* lower,
                              const int32_t* upper) override;
    bool coversInLowerUpper(stored_t stored, const dbm::dbm_t& zone, const int32_t* lower,
                            const int32_t* upper) override;
    bool isExactRelation() const override { return exact; }
    void hull(dbm::dbm_t& zone, stored_t stored) override;
    cindex_t dimension(stored_t stored) override;
    bool unionCovers(const dbm::fed_t& fed, const stored_t* stored, size_t count, uint32_t maxParts) override;
    /// Fetches the cache slot of the zone ahead, every line of it (tests of a
    /// cached zone read it all, mostly).
    void prefetch(stored_t stored) const override
    {
        const char* slot = reinterpret_cast<const char*>(slotOf(stored));
        const char* end = slot + slotStride * sizeof(raw_t);
        for (const char* line = slot; line < end; line += 64) __builtin_prefetch(line);
        __builtin_prefetch(end - 1);
    }

protected:
    /// The cache of decoded zones: a power of two of slots, the fewest until
    /// the storage holds that many zones, then as many as hold CACHE_BYTES of
    /// matrices of the first stored zone's dimension (a discrete part can
    /// hold hundreds of zones, all read on every insertion); zones of
    /// another dimension are not cached. A slot holds the handle it belongs
    /// to (0 for none) in its first two words, then the matrix, so that a
    /// lookup that finds its zone reads on where it looked. The slot of a
    /// handle is the top bits of its product with a large odd number
    /// (handles are addresses of aligned items).
    static constexpr uint32_t FEWEST_SLOT_BITS = 9;
    static constexpr uint32_t MOST_SLOT_BITS = 16;
    static constexpr size_t CACHE_BYTES = size_t(4) << 20;
    raw_t* slotOf(stored_t stored) const
    {
        const uint64_t slot = (static_cast<uint64_t>(stored) * 0x9e3779b97f4a7c15ull) >> (64 - slotBits);
        return cacheSlots.get() + slot * slotStride;
    }
    static stored_t holder(const raw_t* slot)
    {
        stored_t handle;
        std::memcpy(&handle, slot, sizeof handle);
        return handle;
    }
    static void setHolder(raw_t* slot, stored_t handle) { std::memcpy(slot, &handle, sizeof handle); }
    /// The cached matrix of a stored zone, or null.
    const raw_t* cached(stored_t stored) const
    {
        const raw_t* slot = slotOf(stored);
        return stored != 0 && holder(slot) == stored ? slot + HOLDER_WORDS : nullptr;
    }
    /// The same for a zone of dimension n: null also when n is not the
    /// cache's, without reading the stored zone.
    const raw_t* cached(stored_t stored, cindex_t n) const { return n == cacheDimension ? cached(stored) : nullptr; }

    /// Interns an encoding found equal by equal(enc), else makes one with encode().
    template <typename Equal, typename Encode>
    stored_t intern(const dbm::dbm_t& zone, uint32_t hash, Equal equal, Encode encode);
    /// The full matrix of a stored zone, from the cache or decoded into it (borrowed until the next call).
    const raw_t* fullMatrix(stored_t stored);
    /// zone in the abstraction of the stored zone, or (storedInside) the
    /// other way round; zone is not empty.
    bool lowerUpperInclusion(const dbm::dbm_t& zone, stored_t stored, bool storedInside, const int32_t* lower,
                             const int32_t* upper);
    /// Sets the cache up for zones of dimension n with the fewest slots, and
    /// grows it once the storage holds that many zones.
    void sizeCache(cindex_t n);
    /// Allocates the slots for slotBits and slotStride, without holders.
    void allocateCache();
    /// Puts a matrix into the cache slot of the handle.
    void cache(stored_t stored, const raw_t* matrix, cindex_t n);
    /// Scratch room for n x n bounds.
    raw_t* scratchFor(cindex_t n);

    bool use16;

private:

    bool exact = true;
    std::vector<raw_t> scratch;
    std::vector<raw_t> uncached;  // fullMatrix's room for zones the cache does not take
    std::vector<stored_t> unionMeeting;  // unionCovers' room, kept between calls
    std::vector<size_t> unionMeets, unionPending;
    std::vector<raw_t> unionMatrices;
    static constexpr size_t HOLDER_WORDS = sizeof(stored_t) / sizeof(raw_t);
    struct Free {
        void operator()(raw_t* block) const { std::free(block); }
    };
    // The slots, from calloc: zero (no holder) and, when large, not touched until used.
    std::unique_ptr<raw_t, Free> cacheSlots;
    uint32_t slotBits = FEWEST_SLOT_BITS;
    size_t slotStride = HOLDER_WORDS;  // words per slot
    cindex_t cacheDimension = 0;       // 0 until the first zone is stored
    size_t cacheCells = 0;
    bool cacheGrown = false;
};

/// Zones encoded from their minimal constraint graph (the smallest layout).
class MinDBMStorage : public DBMStorage {
public:
    MinDBMStorage(const base::Pointer<base::DataAllocator>& allocator, uint32_t growthShift, bool use16)
        : DBMStorage(allocator, growthShift, use16) {}
    stored_t store(const dbm::dbm_t& zone, uint32_t hash) override;
};

/// A zone storage of a kind: 0 full copy 32-bit, 1 full copy 16-bit, 2
/// minimal graph 32-bit, 3 minimal graph 16-bit; any other kind gives 1.
base::Pointer<ZoneStorage> createZoneStorage(const base::Pointer<base::DataAllocator>& allocator,
                                             uint32_t growthShift, int32_t kind);
/// The name of a kind, unknown kinds mapped as the factory does.
const char* zoneStorageName(int32_t kind);

} // namespace storage
