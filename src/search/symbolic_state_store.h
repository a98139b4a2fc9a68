// CSS: the hashed store of symbolic states that passed lists, passed/waiting
// lists and the model checker's colour set share. One entry per stored zone,
// a record whose fields the store lays out for its system: the location
// vector packed into the record where it fits, else interned through a
// discrete storage as the variables are, and the zone interned through a zone
// storage. An open-addressed table finds the entries of a discrete part; each
// list looks only at the entries of its own indices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "base/data_allocator.h"
#include "base/hash.h"
#include "base/object.h"
#include "dbm/fed.h"
#include "model/location_packing.h"
#include "model/storage/discrete_storage.h"
#include "model/storage/zone_storage.h"
#include "search/discrete_table.h"
#include "search/entry_pool.h"

class LocalBounds;
class SymbolicState;
class System;

/// The word hash of a state's location vector (over the locations' ids,
/// initial 0), for the bit tables, whose bits it selects.
uint32_t hashLocations(const SymbolicState& state);
/// The hash of a state's state-variable values, chained through initial.
uint32_t hashVariables(const SymbolicState& state, uint32_t initial = 0);
/// The hash of a zone's dim x dim bounds chained through initial; a zone
/// without matrix hashes its handle word (dimension x 2 + 1).
uint32_t hashZone(const dbm::dbm_t& zone, uint32_t initial = 0);

/// The symbolic-state store. Entries are records of the store's pool and
/// carry a trailer of the caller's type (at most TRAILER_BYTES, trivially
/// copyable); callers hold entries through the trailer, which never moves.
/// It holds many members because it lays out records for one system: that
/// system's counts and location packing, the record layout, the table, the
/// pool, the storages of the parts and the few fields a layout leaves out.
class CSS : public base::Object {
public:
    /// Room behind every entry for the caller's trailer.
    static constexpr size_t TRAILER_BYTES = 4;
    /// Largest index (29 bits); newIndex throws Bug beyond it.
    static constexpr uint32_t MAX_INDEX = (1u << 29) - 1;

    /// A small ordered set of indices. In lookups and iteration the empty
    /// set stands for every index; in relabel it matches nothing.
    class IndexSet {
    public:
        IndexSet() = default;
        IndexSet(std::initializer_list<uint32_t> indices);
        void insert(uint32_t index);
        void clear() { indices.clear(); }
        bool contains(uint32_t index) const
        {
            for (uint32_t i : indices)
                if (i == index)
                    return true;
            return false;
        }
        /// Plain membership, except that the empty set matches every index.
        bool matches(uint32_t index) const { return indices.empty() || contains(index); }
        bool empty() const { return indices.empty(); }
        size_t size() const { return indices.size(); }
        std::vector<uint32_t>::const_iterator begin() const { return indices.begin(); }
        std::vector<uint32_t>::const_iterator end() const { return indices.end(); }

    private:
        std::vector<uint32_t> indices;  // ascending
    };

    /// The process-wide empty set, standing for every index.
    static const IndexSet& everyIndex();

    /// Most words a packed location vector takes.
    static constexpr uint32_t MOST_PACKED_WORDS = LocationPacking::MOST_WORDS;

    /// The key of a lookup: the hashes of the state's discrete part (its
    /// location key, which the state keeps up to date, and the hash of its
    /// variables) and the state itself (borrowed, unchanged while the key is
    /// used). A store that packs location vectors packs the key's once.
    struct Handle {
        uint32_t locationHash;
        uint32_t variableHash;
        SymbolicState* state;

        explicit Handle(SymbolicState* state);
        /// The hash of the entries of this discrete part.
        uint32_t hash() const { return discreteHash; }

    private:
        friend class CSS;
        uint32_t discreteHash;
        mutable const CSS* packedBy = nullptr;  // the store whose packing packed holds
        mutable uint32_t packed[MOST_PACKED_WORDS];
        // The slot the last lookup found (or NOWHERE), valid while the
        // store's table has the version it had then.
        mutable const CSS* foundBy = nullptr;
        mutable uint32_t foundVersion;
        mutable uint32_t foundSlot;
    };

    /// The trailer of entries that need none (passed lists, bit-state lists).
    struct NoTrailer {};

private:
    static constexpr uint32_t INDEX_MASK = MAX_INDEX;
    static constexpr uint32_t HELD = 1u << 29;
    static constexpr uint32_t MERGEABLE = 1u << 30;
    static constexpr uint32_t MERGED = 1u << 31;

    // The fixed front of every record: the info word (index in bits 0-28,
    // held, mergeable, merged) and the caller's trailer. The fields of the
    // store's layout follow (see Layout).
    struct Entry {
        uint32_t info;
        alignas(4) unsigned char trailer[TRAILER_BYTES];

        uint32_t index() const { return info & INDEX_MASK; }
        void setIndex(uint32_t i) { info = (info & ~INDEX_MASK) | i; }
    };
    static_assert(sizeof(Entry) == 8 && offsetof(Entry, trailer) == 4);
    // The word behind the front: a field of the layout while the entry is
    // stored; once it is removed, its own number (held) or the free list's link.
    static constexpr uint32_t LINK = sizeof(Entry);

    static Entry* entryOf(const void* trailer)
    {
        return reinterpret_cast<Entry*>(static_cast<unsigned char*>(const_cast<void*>(trailer)) -
                                        offsetof(Entry, trailer));
    }
    template <typename T>
    static T* trailerOf(Entry* entry)
    {
        return reinterpret_cast<T*>(entry->trailer);
    }

public:
    /// A walk over every entry whose index matches the set (which must
    /// outlive the iterator), in the order of their records. Removing the
    /// entry just answered is safe.
    class Iterator {
    public:
        bool hasEntry() const { return current != nullptr; }

    private:
        friend class CSS;
        Iterator(const CSS& store, const IndexSet& indices);
        void advance();

        const CSS* store;
        const IndexSet* indices;
        uint32_t number;  // the next record to look at
        Entry* current;
    };

    /// A walk over the stored zones of one discrete part whose index matches
    /// the set (which must outlive the iterator), newest first. Removing the
    /// entry just answered is safe.
    class CanvasIterator {
    public:
        bool hasEntry() const { return current != nullptr; }

    private:
        friend class CSS;
        CanvasIterator(const CSS& store, const IndexSet& indices, Entry* current)
            : store(&store), indices(&indices), current(current)
        {
        }
        void advance();

        const CSS* store;
        const IndexSet* indices;
        Entry* current;
    };

    /// A store for the states of system (borrowed; it must outlive the
    /// store). Compact: bit-packed discrete parts and minimal-graph zones.
    /// costs: the searches over the store compare states by an optimality
    /// criterion, so each record keeps a cost word (without, a cost is kept
    /// apart from its record).
    CSS(System* system, bool compact, bool costs = false);
    /// Releases every entry's stored parts and frees every entry, held or not.
    ~CSS() override;
    CSS(const CSS&) = delete;
    CSS& operator=(const CSS&) = delete;

    /// A fresh index (never reused) with no entries.
    uint32_t newIndex();
    /// Number of stored entries under index (0 for index 0 and unknown indices).
    uint32_t getCount(uint32_t index) const;
    /// Number of stored entries.
    uint32_t size() const { return entryCount; }
    /// The mean number of table slots a lookup of a stored entry's discrete
    /// part reads, over the entries; 0 for an empty store.
    double getMeanChainLength() const;

    /// Stores zone (closed, non-empty, of the system's dimension) with the
    /// key's discrete part under index, held by the caller, and points out at
    /// its (uninitialised) trailer. Index 0 stores nothing and leaves out.
    template <typename T>
    void add(const Handle& key, const dbm::dbm_t& zone, uint32_t index, T*& out)
    {
        static_assert(sizeof(T) <= TRAILER_BYTES || std::is_empty_v<T>, "trailer too large");
        static_assert(alignof(T) <= alignof(uint32_t), "trailer too strictly aligned");
        if (index == 0)
            return;
        out = trailerOf<T>(insertEntry(key, zone, index));
    }

    /// The entries with the key's discrete part (meta values not compared)
    /// whose index matches the set.
    CanvasIterator findEntry(const Handle& key, const IndexSet& indices);
    /// Every entry whose index matches the set.
    Iterator first(const IndexSet& indices);
    /// Whether the entry of trailer is stored with the key's discrete part.
    bool contains(const Handle& key, const void* trailer);
    /// Points out at the current entry's trailer and advances; false at the end.
    template <typename T>
    bool next(Iterator& iterator, T*& out)
    {
        if (iterator.current == nullptr)
            return false;
        out = trailerOf<T>(iterator.current);
        iterator.advance();
        return true;
    }
    template <typename T>
    bool next(CanvasIterator& iterator, T*& out)
    {
        if (iterator.current == nullptr)
            return false;
        out = trailerOf<T>(iterator.current);
        iterator.advance();
        return true;
    }

    /// Removes a stored entry: its parts are released and, unless it is held,
    /// its memory is freed; a held entry keeps its memory with index 0.
    void removeEntry(const void* trailer) { removeEntry(entryOf(trailer)); }
    /// Index 0 removes the entry; another index moves it there and merges it
    /// when it is mergeable (covers as for mergeEntry).
    void moveEntry(const void* trailer, uint32_t index, const IndexSet* covers = nullptr);
    /// Moves every entry of the set to target (0 removes them); no merging.
    /// The empty set changes nothing.
    void relabel(const IndexSet& indices, uint32_t target);
    /// Lets go of a held entry: a stored one stays, a removed one is freed.
    void releaseHold(const void* trailer);

    /// Writes the entry's locations, variables, meta values (zeros once
    /// dropped) and zone (as the whole federation) into the state.
    void loadEntry(const void* trailer, SymbolicState* state);
    /// Drops the entry's meta-variable values.
    void releaseMeta(const void* trailer);
    /// fed becomes one zone: the hull of its zones and the entry's zone.
    void hullWithEntry(dbm::fed_t& fed, const void* trailer);
    /// Whether, with the entry's cost at most cost, some zone of fed is
    /// included in the entry's zone. fed is not changed.
    bool relationWithNode(const dbm::fed_t& fed, int32_t cost, const void* trailer)
    {
        return relationWithNode(fed, cost, entryOf(trailer));
    }
    /// Removes from fed the zones the entry covers at no higher cost. Answers
    /// 1 when a zone of fed covers the entry (the caller may remove it), 2 when
    /// fed is left empty, else 0.
    int relateAndEliminate(dbm::fed_t& fed, int32_t cost, const void* trailer)
    {
        return relateAndEliminate(fed, cost, entryOf(trailer));
    }
    /// Under the lower/upper subsumption: whether the union of the other
    /// zones of the entry's discrete part in indices, at no higher cost,
    /// covers the entry's zone (a waiting entry is then not worth exploring).
    bool coveredByOthers(const void* trailer, const IndexSet& indices);
    /// Relates fed to every entry of the key's discrete part in searched:
    /// covered zones leave fed, dominated entries of removable are removed.
    /// True when fed is left empty (the state is covered).
    bool eliminate(const Handle& key, dbm::fed_t& fed, const IndexSet& removable, const IndexSet& related,
                   const IndexSet& searched);
    /// With bounds (borrowed, outliving their use here; null switches it off),
    /// eliminate also drops a zone that lies in the lower/upper abstraction of
    /// a stored zone of the same discrete part, at no lower cost, or in the
    /// union of several: for searches of reachability under the lower/upper
    /// abstraction, where such a zone reaches nothing that the stored ones do not.
    void setLowerUpperSubsumption(const LocalBounds* bounds) { subsumption = bounds; }
    const LocalBounds* getLowerUpperSubsumption() const { return subsumption; }

    /// Makes the entry mergeable (once) and merges it with its neighbours;
    /// zone is its zone when the caller has it at hand (may be null). When
    /// the merge grows the zone, the entries of covers (if given) that the
    /// grown zone covers at no higher cost are removed, as eliminate would
    /// have removed them had the grown zone come in whole.
    void mergeEntry(const void* trailer, const dbm::dbm_t* zone, const IndexSet* covers = nullptr);

    // ---- The entry of a trailer ----
    static uint32_t indexOf(const void* trailer) { return entryOf(trailer)->index(); }
    int32_t costOf(const void* trailer) const { return costOf(entryOf(trailer)); }
    static bool isHeld(const void* trailer) { return (entryOf(trailer)->info & HELD) != 0; }
    static bool isMerged(const void* trailer) { return (entryOf(trailer)->info & MERGED) != 0; }
    /// The entry's zone, loaded into zone.
    void loadZone(const void* trailer, dbm::dbm_t& zone);

    System* getSystem() const { return system; }


    /// Starts fetching the table slots a lookup of the key reads first.
    void prefetchSlots(const Handle& key) const { table.prefetch(key.hash()); }
    /// Starts fetching the entries whose hash the key's meets: those a
    /// lookup compares with it (best once the slots are at hand).
    void prefetchEntries(const Handle& key) const;

private:
    // Where the fields of a record lie (byte offsets; 0 for a field the
    // layout leaves out). Handles are 8-aligned, the rest are words.
    struct Layout {
        uint32_t bytes = 0;       // the record's size
        uint32_t next = 0;        // the next entry of the discrete part
        uint32_t cost = 0;        // the cost
        uint32_t hash = 0;        // the discrete part's hash
        uint32_t variables = 0;   // handle of the state-variable values
        uint32_t meta = 0;        // handle of the meta values (0 once dropped)
        uint32_t zone = 0;        // handle of the zone
        uint32_t locations = 0;   // handle of the location vector, or the packed words
        uint32_t locationWords = 0;  // packed words (0: a handle)
    };

    // Where a discrete part was found: its slot, or none.
    static constexpr uint32_t NOWHERE = UINT32_MAX;

    Entry* entry(uint32_t number) const { return reinterpret_cast<Entry*>(pool.at(number)); }
    static uint32_t word(const Entry* e, uint32_t offset)
    {
        uint32_t w;
        std::memcpy(&w, reinterpret_cast<const unsigned char*>(e) + offset, sizeof w);
        return w;
    }
    static void setWord(Entry* e, uint32_t offset, uint32_t w)
    {
        std::memcpy(reinterpret_cast<unsigned char*>(e) + offset, &w, sizeof w);
    }
    static storage::stored_t handle(const Entry* e, uint32_t offset)
    {
        storage::stored_t h = 0;
        if (offset != 0)
            std::memcpy(&h, reinterpret_cast<const unsigned char*>(e) + offset, sizeof h);
        return h;
    }
    static void setHandle(Entry* e, uint32_t offset, storage::stored_t h)
    {
        std::memcpy(reinterpret_cast<unsigned char*>(e) + offset, &h, sizeof h);
    }
    const uint32_t* packedLocations(const Entry* e) const
    {
        return reinterpret_cast<const uint32_t*>(reinterpret_cast<const unsigned char*>(e) + layout.locations);
    }
    storage::stored_t zoneOf(const Entry* e) const { return handle(e, layout.zone); }
    storage::stored_t metaOf(const Entry* e) const { return handle(e, layout.meta); }
    /// The next entry of e's discrete part (0 at the end).
    uint32_t nextOf(const Entry* e) const
    {
        if (layout.next != 0)
            return word(e, layout.next);
        if (spilledNext.empty())
            return 0;
        const auto at = spilledNext.find(e);
        return at != spilledNext.end() ? at->second : 0;
    }
    void setNext(Entry* e, uint32_t number);
    int32_t costOf(const Entry* e) const
    {
        if (layout.cost != 0)
            return static_cast<int32_t>(word(e, layout.cost));
        if (spilledCost.empty())
            return 0;
        const auto at = spilledCost.find(e);
        return at != spilledCost.end() ? at->second : 0;
    }
    void setCost(Entry* e, int32_t cost);

    /// The key's packed location vector.
    const uint32_t* packedKey(const Handle& key) const;
    /// The slot of the key's discrete part, or NOWHERE.
    uint32_t find(const Handle& key) const;
    /// The slot of e's discrete part (e must be stored).
    uint32_t slotOf(const Entry* e) const;
    bool equalDiscrete(const Handle& key, const Entry* e) const;
    /// Whether two stored entries hold the same discrete part (meta values aside).
    bool sameDiscrete(const Entry* a, const Entry* b) const;
    uint32_t hashOf(const Entry* e) const;
    /// The first entry of e's part that follows prev (null: the first of the part).
    uint32_t following(uint32_t slot, const Entry* prev) const
    {
        return prev != nullptr ? nextOf(prev) : table.at(slot).head;
    }
    /// Takes e (number n, after prev) out of its part's list; the part's slot
    /// goes when e was its only entry.
    void unlink(uint32_t slot, Entry* prev, Entry* e, uint32_t n);
    /// The same for an entry whose place in the list is not known; answers its number.
    uint32_t unlink(uint32_t slot, Entry* e);
    /// After unlinking: counts, parts released, record freed unless held.
    void dispose(Entry* e, uint32_t n);
    void freeRecord(Entry* e, uint32_t n);
    /// The layout for the system, with the location vector packed where it
    /// fits and, with costs, a cost word.
    Layout planLayout(bool costs);

    Entry* insertEntry(const Handle& key, const dbm::dbm_t& zone, uint32_t index);
    /// Starts fetching what a walk along a part's list reads after e.
    void prefetchAfter(const Entry* e, bool few = false) const;
    void removeEntry(Entry* entry);
    void releaseParts(Entry* entry);
    bool relationWithNode(const dbm::fed_t& fed, int32_t cost, const Entry* entry);
    /// Whether fed lies in the union of the zones of the key's discrete part
    /// in searched and related, at no higher cost.
    bool coveredByUnion(const Handle& key, const dbm::fed_t& fed, int32_t cost, const IndexSet& related,
                        const IndexSet& searched);
    /// lower and upper: the bounds of the lower/upper subsumption, or null.
    int relateAndEliminate(dbm::fed_t& fed, int32_t cost, const Entry* entry, const int32_t* lower = nullptr,
                           const int32_t* upper = nullptr);
    void merge(Entry* entry, const dbm::dbm_t* zone, const IndexSet* covers);

    System* system;  // borrowed
    const LocalBounds* subsumption = nullptr;  // borrowed
    uint32_t nextIndex = 1;
    uint32_t processCount;
    int32_t variableCount;
    int32_t metaCount;
    // The packing of location vectors kept in the records (the System's), or
    // null where they do not fit and are interned instead.
    const LocationPacking* packing;
    bool packed = false;
    Layout layout;
    DiscreteTable table;
    EntryPool pool;
    uint32_t entryCount = 0;
    // Fields a layout leaves out, for the few entries that need them: the
    // next entry of a part in a store without clocks (where a part seldom
    // has a second entry), and costs in a store made for searches without a
    // criterion. By record; absent means 0.
    std::unordered_map<const Entry*, uint32_t> spilledNext;
    std::unordered_map<const Entry*, int32_t> spilledCost;
    std::vector<uint32_t> counts;  // per index; counts[0] = 0xffffffff, never counted
    base::Pointer<base::DataAllocator> allocator;
    base::Pointer<storage::DiscreteStorage> discrete;
    base::Pointer<storage::ZoneStorage> zones;
    std::vector<storage::stored_t> unionScratch;  // the zones coveredByUnion looks at
    storage::UnionSubject unionSubject;           // the zone merge grows
    // Subtraction can split a zone into many parts: past a few the union
    // test gives up (the zone is kept, which is only a cost).
    static constexpr uint32_t MAX_UNION_PARTS = 16;
    // The union tests of one kind, those that covered and those skipped.
    // Where unions almost never cover (most depth-first searches) a test is
    // only a cost: below one success in 64 tests, only every 32nd runs.
    struct UnionTally {
        uint64_t tests = 0, covered = 0, skipped = 0;
        bool worthTesting(size_t zones)
        {
            return zones >= 2 && (tests < 512 || covered * 64 >= tests || ++skipped % 32 == 0);
        }
        bool record(bool result)
        {
            ++tests;
            covered += result;
            return result;
        }
    };
    UnionTally newZones;     // coveredByUnion
    UnionTally storedZones;  // coveredByOthers
};
