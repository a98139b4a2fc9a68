// CSS: the hashed store of symbolic states that passed lists, passed/waiting
// lists and the model checker's colour set share. One entry per stored zone:
// its location vector packed into the entry where it fits, else interned
// through a discrete storage as its variables are, and its zone interned
// through a zone storage; each list looks only at the entries of its own indices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <vector>

#include "base/data_allocator.h"
#include "base/hash.h"
#include "base/object.h"
#include "dbm/fed.h"
#include "model/storage/discrete_storage.h"
#include "model/storage/zone_storage.h"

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

/// The symbolic-state store. Entries are taken from pools of the store and
/// carry a trailer of the caller's type (at most TRAILER_BYTES, trivially
/// copyable) right behind them; callers hold entries through the trailer.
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

    /// The key of a lookup: the hashes of the state's discrete part (its
    /// location key, which the state keeps up to date, and the hash of its
    /// variables) and the state itself (borrowed).
    struct Handle {
        uint32_t locationHash;
        uint32_t variableHash;
        SymbolicState* state;

        explicit Handle(SymbolicState* state);
        /// The hash of the entries of this discrete part.
        uint32_t hash() const;
    };

    /// The trailer of entries that need none (passed lists, bit-state lists).
    struct NoTrailer {};

private:
    static constexpr uint32_t INDEX_MASK = MAX_INDEX;
    static constexpr uint32_t HELD = 1u << 29;
    static constexpr uint32_t MERGEABLE = 1u << 30;
    static constexpr uint32_t MERGED = 1u << 31;

    // Standard layout, so that the node (first member) and the entry convert
    // into each other and the trailer has a fixed offset.
    struct Entry {
        HashTable::Node node;  // chain link and entry hash; the spare word holds the cost
        storage::stored_t variables;
        // The handles of the location vector, the meta values (0 once dropped
        // by releaseMeta) and the zone; where the store packs location
        // vectors into the entry they take the first locationFields words
        // instead (of the meta values' only without meta variables, of the
        // zone's only without clocks).
        storage::stored_t words[3];
        uint32_t info;  // index in bits 0-28, held, mergeable, merged
        alignas(4) unsigned char trailer[TRAILER_BYTES];

        int32_t cost() const { return static_cast<int32_t>(node.spare); }
        void setCost(int32_t value) { node.spare = static_cast<uint32_t>(value); }
        uint32_t hash() const { return node.hash; }
        Entry* next() const { return fromNode(node.next); }
        uint32_t index() const { return info & INDEX_MASK; }
        void setIndex(uint32_t i) { info = (info & ~INDEX_MASK) | i; }
    };
    static_assert(sizeof(void*) != 8 || sizeof(Entry) == 56, "an entry is 56 bytes on a 64-bit build");

    static Entry* fromNode(HashTable::Node* node) { return reinterpret_cast<Entry*>(node); }
    /// Whether two entries hold the same discrete part (meta values aside),
    /// with the locations in the first fields words.
    static bool sameDiscrete(const Entry* a, const Entry* b, uint32_t fields)
    {
        if (a->hash() != b->hash() || a->variables != b->variables) return false;
        for (uint32_t k = 0; k < fields; ++k)
            if (a->words[k] != b->words[k]) return false;
        return true;
    }
    bool sameDiscrete(const Entry* a, const Entry* b) const { return sameDiscrete(a, b, locationFields); }
    /// The entry's meta-value and zone handles (0 where its words hold locations).
    storage::stored_t metaOf(const Entry* e) const { return locationFields > 1 ? 0 : e->words[1]; }
    storage::stored_t zoneOf(const Entry* e) const { return locationFields > 2 ? 0 : e->words[2]; }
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
    /// A walk over every entry of the table whose index matches the set
    /// (which must outlive the iterator). Removing the entry just answered is safe.
    class Iterator {
    public:
        bool hasEntry() const { return current != nullptr; }

    private:
        friend class CSS;
        Iterator(const HashTable& table, const IndexSet& indices);
        void advance();

        const HashTable* table;
        const IndexSet* indices;
        uint32_t bucket;  // next bucket to look at
        Entry* current;
    };

    /// A walk over the stored zones of one discrete part whose index matches
    /// the set (which must outlive the iterator); the entries of a discrete
    /// part follow one another in their chain. Removing the entry just
    /// answered is safe.
    class CanvasIterator {
    public:
        bool hasEntry() const { return current != nullptr; }

    private:
        friend class CSS;
        CanvasIterator(const IndexSet& indices, Entry* current, uint32_t fields)
            : indices(&indices), current(current), fields(fields)
        {
        }
        void advance();

        const IndexSet* indices;
        Entry* current;
        uint32_t fields;  // the store's locationFields
    };

    /// A store for the states of system (borrowed; it must outlive the
    /// store). Compact: bit-packed discrete parts and minimal-graph zones.
    CSS(System* system, bool compact);
    /// Releases every entry's stored parts and frees every entry, held or not.
    ~CSS() override;
    CSS(const CSS&) = delete;
    CSS& operator=(const CSS&) = delete;

    /// A fresh index (never reused) with no entries.
    uint32_t newIndex();
    /// Number of stored entries under index (0 for index 0 and unknown indices).
    uint32_t getCount(uint32_t index) const;
    /// Number of stored entries.
    uint32_t size() const { return table.size(); }
    /// The mean length of the hash chain that holds an entry (entries of one
    /// discrete part share a chain); 0 for an empty store.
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
    static int32_t costOf(const void* trailer) { return entryOf(trailer)->cost(); }
    static bool isHeld(const void* trailer) { return (entryOf(trailer)->info & HELD) != 0; }
    static bool isMergeable(const void* trailer) { return (entryOf(trailer)->info & MERGEABLE) != 0; }
    static bool isMerged(const void* trailer) { return (entryOf(trailer)->info & MERGED) != 0; }
    /// The entry's zone, loaded into zone.
    void loadZone(const void* trailer, dbm::dbm_t& zone);

    storage::DiscreteStorage& getDiscreteStorage() { return *discrete; }
    storage::ZoneStorage& getZoneStorage() { return *zones; }
    System* getSystem() const { return system; }

private:
    Entry* insertEntry(const Handle& key, const dbm::dbm_t& zone, uint32_t index);
    /// The chain link at the first entry of e's discrete part (in e's bucket),
    /// or the bucket's head when there is none.
    HashTable::Node** discreteRun(const Entry* e);
    /// Starts fetching what a walk along e's chain reads next.
    void prefetchAfter(const Entry* e) const;
    void removeEntry(Entry* entry);
    void releaseParts(Entry* entry);
    bool equalDiscrete(const Handle& key, const Entry* entry);
    /// Packs a location vector (one id per process) into locationFields words.
    void packLocations(const int32_t* ids, storage::stored_t* words) const;
    void unpackLocations(const storage::stored_t* words, int32_t* ids) const;
    bool relationWithNode(const dbm::fed_t& fed, int32_t cost, const Entry* entry);
    /// lower and upper: the bounds of the lower/upper subsumption, or null.
    /// Whether fed lies in the union of the zones of the key's discrete part
    /// in searched and related, at no higher cost.
    bool coveredByUnion(const Handle& key, const dbm::fed_t& fed, int32_t cost, const IndexSet& related,
                        const IndexSet& searched);
    int relateAndEliminate(dbm::fed_t& fed, int32_t cost, const Entry* entry, const int32_t* lower = nullptr,
                           const int32_t* upper = nullptr);
    void merge(Entry* entry, const dbm::dbm_t* zone, const IndexSet* covers);

    Entry* allocateEntry();
    void freeEntry(Entry* entry);

    System* system;  // borrowed
    const LocalBounds* subsumption = nullptr;  // borrowed
    uint32_t nextIndex = 1;
    uint32_t processCount;
    int32_t variableCount;
    int32_t metaCount;
    // Location vectors are packed into the entries when they fit: each
    // process's id less the least id of its locations, in as many bits as
    // its locations need (locationBase and locationBits per process). Then
    // locationFields is the number of words they take (1 to 3); else it is 1
    // and the first word is a handle of the discrete storage.
    std::vector<int32_t> locationBase;
    std::vector<uint8_t> locationBits;
    uint32_t locationFields = 1;  // words compared as the locations
    bool packed = false;
    HashTable table;
    std::vector<uint32_t> counts;  // per index; counts[0] = 0xffffffff, never counted
    base::Pointer<base::DataAllocator> allocator;
    base::Pointer<storage::DiscreteStorage> discrete;
    base::Pointer<storage::ZoneStorage> zones;
    std::vector<storage::stored_t> unionScratch;  // the zones coveredByUnion looks at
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

    // Entry pool: blocks of entries, recycled through a free list.
    std::vector<Entry*> blocks;  // owned, new[] arrays of BLOCK_ENTRIES
    Entry* freeList = nullptr;   // linked through the node's next field
    size_t blockUsed;            // entries handed out of the newest block
};
