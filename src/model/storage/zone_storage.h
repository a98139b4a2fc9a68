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
#include "dbm/union_convexity.h"
#include "model/storage/discrete_storage.h"
#include "model/storage/zone_cache.h"

namespace storage {

/// The property key that switches exact relations (compared by identity).
extern const char* const EXACT_RELATION;

/// The zone that a walk over many stored zones unites with them (a merge),
/// as the exact union tests read it: the bounds of its minimal graph, worked
/// out at its first test and again after it grows. The caller keeps one
/// between walks, so that its room is reused.
class UnionSubject {
public:
    /// Starts a walk for a zone that is stored as own (0 when it is not
    /// stored), whose minimal graph is read from there when it is so stored.
    void start(stored_t own)
    {
        this->own = own;
        ready = false;
    }

private:
    friend class DBMStorage;
    std::vector<dbm::CellBound> graph;  // room for n x n bounds, the first count of them the graph's
    size_t count = 0;
    stored_t own = 0;
    bool ready = false;
};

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
    /// The same within a walk of subject, which zone is (started for it and
    /// not changed since but by this call).
    virtual bool uniteExact(dbm::dbm_t& zone, stored_t stored, UnionSubject& subject) = 0;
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
    /// The same where only a few of its bounds are about to be read, as the
    /// exact union test reads them.
    virtual void prefetchFew(stored_t stored) const {}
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
    bool uniteExact(dbm::dbm_t& zone, stored_t stored, UnionSubject& subject) override;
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
    void prefetch(stored_t stored) const override { matrices.prefetch(stored, true); }
    /// Fetches the heads of the zone's cache slots and of its stored form.
    void prefetchFew(stored_t stored) const override
    {
        matrices.prefetch(stored, false);
        clockBounds.prefetch(stored, false);
        if (stored != 0) __builtin_prefetch(encodedOf(stored));
    }

protected:
    /// The decoded zones (a discrete part can hold hundreds of zones, all
    /// read on every insertion), and the single-clock bounds (row 0, then
    /// column 0) of many more, which the tests of a minimal graph read
    /// before they would decode it.
    static constexpr size_t CACHE_BYTES = size_t(4) << 20;
    /// The cached matrix of a stored zone, or null.
    const raw_t* cached(stored_t stored) const { return matrices.find(stored); }
    /// The same for a zone of dimension n: null also when n is not the
    /// cache's, without reading the stored zone.
    const raw_t* cached(stored_t stored, cindex_t n) const { return matrices.find(stored, n); }
    /// Row 0 and column 0 of a stored zone of dimension n (n bounds each, one
    /// after the other), from the cache or worked out into it (borrowed until
    /// the next call).
    const raw_t* clockBoundsOf(stored_t stored, cindex_t n);

    /// Interns an encoding found equal by equal(enc), else makes one with encode().
    template <typename Equal, typename Encode>
    stored_t intern(const dbm::dbm_t& zone, uint32_t hash, Equal equal, Encode encode);
    /// The full matrix of a stored zone, from the cache or decoded into it (borrowed until the next call).
    const raw_t* fullMatrix(stored_t stored);
    /// zone in the abstraction of the stored zone, or (storedInside) the
    /// other way round; zone is not empty.
    bool lowerUpperInclusion(const dbm::dbm_t& zone, stored_t stored, bool storedInside, const int32_t* lower,
                             const int32_t* upper);
    /// Puts a matrix into the cache slot of the handle.
    void cache(stored_t stored, const raw_t* matrix, cindex_t n);
    /// Scratch room for n x n bounds.
    raw_t* scratchFor(cindex_t n);
    /// Room for the rows and columns of a closure the exact union test works out (2 x n x n bounds).
    raw_t* unionRoom(cindex_t n);

    bool use16;

private:

    bool exact = true;
    std::vector<raw_t> scratch;
    std::vector<raw_t> uncached;  // fullMatrix's room for zones the cache does not take
    std::vector<raw_t> closureRoom;  // unionRoom
    // unionCovers in three steps, over room kept between calls.
    /// Puts into unionMeeting the stored zones that meet fed, in the order
    /// given; false where they cannot cover fed (none meets it, or fed leaves
    /// their hull).
    bool gatherMeeting(const dbm::fed_t& fed, const stored_t* stored, size_t count);
    /// Decodes unionMeeting into unionMatrices.
    void decodeMeeting(cindex_t n);
    /// Whether some point of fed that a covering union must hold (somePointUncovered) lies in no meeting zone.
    bool somePointOutsideMeeting(const dbm::fed_t& fed);
    /// Whether subtracting the meeting zones one by one empties fed within maxParts zones.
    bool meetingSubtractsFed(const dbm::fed_t& fed, uint32_t maxParts);
    std::vector<stored_t> unionMeeting;
    std::vector<size_t> unionMeets, unionPending;
    std::vector<raw_t> unionMatrices;
    ZoneCache matrices;
    ZoneCache clockBounds;
    std::vector<raw_t> uncachedBounds;  // clockBoundsOf's room for zones the cache does not take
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
