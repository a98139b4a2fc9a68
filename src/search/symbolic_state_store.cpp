#include "search/symbolic_state_store.h"

#include <algorithm>
#include <bit>
#include <cassert>

#include "base/hash.h"
#include "dbm/scratch.h"
#include "model/errors.h"
#include "model/location.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "search/local_bounds.h"

namespace {

/// Entries per block of the entry pool (56 KiB blocks).
constexpr size_t BLOCK_ENTRIES = 1024;

}  // namespace

uint32_t hashLocations(const SymbolicState& state)
{
    // Ids rather than addresses, so that hashes (and bit-state tables) do not
    // depend on where the location table landed in memory.
    return base_hash_words(base_words(state.getLocationIds()), state.getProcessCount(), 0);
}

uint32_t hashVariables(const SymbolicState& state, uint32_t initial)
{
    const IntArray& values = state.getVariables();
    return base_hash_words(base_words(values.data()), static_cast<size_t>(values.size()), initial);
}

uint32_t hashZone(const dbm::dbm_t& zone, uint32_t initial)
{
    if (zone.isEmpty()) {
        uint32_t word = zone.getDimension() * 2 + 1;
        return base_hash_words(&word, 1, initial);
    }
    const size_t n = zone.getDimension();
    return base_hash_words(base_words(zone.getMatrix()), n * n, initial);
}

// ---- IndexSet ----

CSS::IndexSet::IndexSet(std::initializer_list<uint32_t> list)
{
    for (uint32_t i : list)
        insert(i);
}

void CSS::IndexSet::insert(uint32_t index)
{
    auto at = std::lower_bound(indices.begin(), indices.end(), index);
    if (at == indices.end() || *at != index)
        indices.insert(at, index);
}

const CSS::IndexSet& CSS::everyIndex()
{
    static const IndexSet every;
    return every;
}

// ---- Handle ----

CSS::Handle::Handle(SymbolicState* state)
    : locationHash(state->getLocationKey()), variableHash(hashVariables(*state)), state(state)
{
    assert(locationHash == state->computeLocationKey());
}

uint32_t CSS::Handle::hash() const { return base_hash_pair(locationHash, variableHash); }

// ---- Iterators ----

CSS::Iterator::Iterator(const HashTable& table, const IndexSet& indices)
    : table(&table), indices(&indices), bucket(0), current(nullptr)
{
    advance();
}

void CSS::Iterator::advance()
{
    Entry* e = current != nullptr ? current->next() : nullptr;
    for (;;) {
        for (; e != nullptr; e = e->next())
            if (indices->matches(e->index())) {
                current = e;
                return;
            }
        if (bucket >= table->getBucketCount()) {
            current = nullptr;
            return;
        }
        e = fromNode(table->getBucket(bucket++));
    }
}

void CSS::CanvasIterator::advance()
{
    // The entries of one discrete part follow one another in their chain.
    const Entry* from = current;
    for (Entry* e = current->next(); e != nullptr && sameDiscrete(e, from, fields); e = e->next())
        if (indices->matches(e->index())) {
            current = e;
            return;
        }
    current = nullptr;
}

// ---- The store ----

CSS::CSS(System* system, bool compact)
    : system(system),
      processCount(static_cast<uint32_t>(system->getProcessCount())),
      variableCount(system->getStateWordCount()),
      metaCount(system->getMetaWordCount()),
      counts{0xffffffffu},
      allocator(new base::DataAllocator),
      discrete(storage::createDiscreteStorage(allocator, 0, compact ? 1 : 0)),
      zones(storage::createZoneStorage(allocator, 0, compact ? 3 : 1)),
      blockUsed(BLOCK_ENTRIES)
{
    // A process's ids are those of its locations; the vector fits the entry
    // when the words not needed for handles (meta values, a zone) hold it.
    uint32_t bits = 0;
    for (uint32_t p = 0; p < processCount; ++p) {
        int32_t least = INT32_MAX, most = INT32_MIN;
        for (const Location* l : system->getProcess(p)->getLocations())
            if (l != nullptr) {
                least = std::min(least, l->getId());
                most = std::max(most, l->getId());
            }
        if (least > most) {
            bits = UINT32_MAX;  // no location: leave the vector to the storage
            break;
        }
        const auto width = static_cast<uint8_t>(std::bit_width(uint64_t(most) - uint64_t(least)));
        locationBase.push_back(least);
        locationBits.push_back(width);
        bits += width;
    }
    const uint32_t room = 64 * (metaCount > 0 ? 1 : system->getClockCount() > 1 ? 2 : 3);
    packed = bits <= room;
    locationFields = packed ? std::max(1u, (bits + 63) / 64) : 1;
}

CSS::~CSS()
{
    // The storages and their allocator go with the store, so the entries'
    // parts need not be released one by one.
    for (Entry* block : blocks)
        delete[] block;
}

CSS::Entry* CSS::allocateEntry()
{
    if (freeList != nullptr) {
        Entry* e = freeList;
        freeList = fromNode(e->node.next);
        return e;
    }
    if (blockUsed == BLOCK_ENTRIES) {
        blocks.reserve(blocks.size() + 1);
        blocks.push_back(new Entry[BLOCK_ENTRIES]);
        blockUsed = 0;
    }
    return &blocks.back()[blockUsed++];
}

void CSS::freeEntry(Entry* entry)
{
    entry->info = 0;
    entry->node.next = freeList != nullptr ? &freeList->node : nullptr;
    freeList = entry;
}

uint32_t CSS::newIndex()
{
    if (nextIndex > MAX_INDEX)
        throw Bug("Too many indices in CSS::newIndex");
    counts.push_back(0);
    return nextIndex++;
}

uint32_t CSS::getCount(uint32_t index) const
{
    return index == 0 || index >= counts.size() ? 0 : counts[index];
}

void CSS::packLocations(const int32_t* ids, storage::stored_t* words) const
{
    // The fields fill each word from bit 0; one that does not fit its word
    // goes on in the next.
    uint64_t word = 0, stray = 0;
    uint32_t used = 0, k = 0;
    for (uint32_t p = 0; p < processCount; ++p) {
        const uint32_t width = locationBits[p];
        const uint64_t v = static_cast<uint64_t>(static_cast<int64_t>(ids[p]) - locationBase[p]);
        stray |= v >> width;
        word |= v << used;  // used < 64
        used += width;
        if (used >= 64) {
            words[k++] = static_cast<storage::stored_t>(word);
            used -= 64;
            word = used == 0 ? 0 : v >> (width - used);
        }
    }
    if (stray != 0)
        throw Bug("Location of another process in CSS");
    if (k < locationFields)
        words[k++] = static_cast<storage::stored_t>(word);
    while (k < locationFields)
        words[k++] = 0;
}

void CSS::unpackLocations(const storage::stored_t* words, int32_t* ids) const
{
    uint64_t word = words[0];
    uint32_t used = 0, k = 0;
    for (uint32_t p = 0; p < processCount; ++p) {
        const uint32_t width = locationBits[p];
        uint64_t v = word >> used;
        used += width;
        if (used >= 64) {
            used -= 64;
            word = ++k < locationFields ? static_cast<uint64_t>(words[k]) : 0;
            if (used > 0)
                v |= word << (width - used);
        }
        if (width < 64)
            v &= (uint64_t(1) << width) - 1;
        ids[p] = static_cast<int32_t>(locationBase[p] + static_cast<int64_t>(v));
    }
}

CSS::Entry* CSS::insertEntry(const Handle& key, const dbm::dbm_t& zone, uint32_t index)
{
    if (index >= counts.size())
        throw Bug("Unknown index in CSS::add");
    SymbolicState* s = key.state;
    Entry* e = allocateEntry();
    e->variables = e->words[0] = e->words[1] = e->words[2] = 0;
    try {
        if (packed)
            packLocations(s->getLocationIds(), e->words);
        else
            e->words[0] = discrete->storeLocations(s->getLocationIds(), int32_t(processCount), key.locationHash);
        e->variables = discrete->store(s->getVariableValues(), variableCount, key.variableHash);
        // Words that hold locations hold no handle: the store has no meta
        // values then, or no clocks either.
        const int32_t* meta = s->getMetaValues();
        if (locationFields < 2)
            e->words[1] = discrete->store(meta, metaCount, base_hash_words(base_words(meta), size_t(metaCount), 0));
        if (locationFields < 3)
            e->words[2] = zones->store(zone, hashZone(zone));
    } catch (...) {
        releaseParts(e);
        freeEntry(e);
        throw;
    }
    e->setCost(SymbolicState::getCriterionValue(s));
    e->info = index | HELD;
    e->node.hash = key.hash();
    // In front of the entries of the same discrete part, so that they stay
    // together (the newest first, as at the head of the bucket).
    table.addAt(discreteRun(e), &e->node);
    ++counts[index];
    return e;
}

void CSS::releaseParts(Entry* e)
{
    if (!packed)
        discrete->release(e->words[0]);
    discrete->release(e->variables);
    if (const storage::stored_t meta = metaOf(e))
        discrete->release(meta);
    if (const storage::stored_t zone = zoneOf(e))
        zones->release(zone);
    if (locationFields < 2)
        e->words[1] = 0;
    if (locationFields < 3)
        e->words[2] = 0;
}

bool CSS::equalDiscrete(const Handle& key, const Entry* e)
{
    SymbolicState* s = key.state;
    if (packed) {
        storage::stored_t words[3];
        packLocations(s->getLocationIds(), words);
        for (uint32_t k = 0; k < locationFields; ++k)
            if (words[k] != e->words[k])
                return false;
    } else if (!discrete->equalsLocations(s->getLocationIds(), int32_t(processCount), e->words[0])) {
        return false;
    }
    return discrete->equals(s->getVariableValues(), variableCount, e->variables);
}

CSS::CanvasIterator CSS::findEntry(const Handle& key, const IndexSet& indices)
{
    const uint32_t h = key.hash();
    for (HashTable::Node* n = table.getBucket(table.bucketOf(h)); n != nullptr; n = n->next) {
        Entry* e = fromNode(n);
        if (e->hash() == h && indices.matches(e->index()) && equalDiscrete(key, e))
            return CanvasIterator(indices, e, locationFields);
    }
    return CanvasIterator(indices, nullptr, locationFields);
}

CSS::Iterator CSS::first(const IndexSet& indices)
{
    return Iterator(table, indices);
}

bool CSS::contains(const Handle& key, const void* trailer)
{
    const Entry* target = entryOf(trailer);
    CanvasIterator it = findEntry(key, everyIndex());
    for (; it.current != nullptr; it.advance())
        if (it.current == target)
            return true;
    return false;
}

void CSS::removeEntry(Entry* e)
{
    assert(e->index() != 0);
    --counts[e->index()];
    table.remove(&e->node);
    releaseParts(e);
    if ((e->info & HELD) != 0)
        e->info &= ~INDEX_MASK;
    else
        freeEntry(e);
}

void CSS::moveEntry(const void* trailer, uint32_t index, const IndexSet* covers)
{
    Entry* e = entryOf(trailer);
    const uint32_t old = e->index();
    if (old == 0 || index == old)
        return;
    if (index == 0) {
        removeEntry(e);
        return;
    }
    if (index >= counts.size())
        throw Bug("Unknown index in CSS::moveEntry");
    --counts[old];
    ++counts[index];
    e->setIndex(index);
    if ((e->info & MERGEABLE) != 0)
        merge(e, nullptr, covers);
}

void CSS::relabel(const IndexSet& indices, uint32_t target)
{
    bool any = false;
    for (uint32_t i : indices)
        any = any || getCount(i) > 0;
    if (!any)
        return;
    if (target >= counts.size())
        throw Bug("Unknown index in CSS::relabel");
    for (uint32_t b = 0; b < table.getBucketCount(); ++b) {
        Entry* e = fromNode(table.getBucket(b));
        while (e != nullptr) {
            Entry* next = e->next();
            const uint32_t index = e->index();
            if (indices.contains(index)) {
                if (target == 0) {
                    removeEntry(e);
                } else {
                    --counts[index];
                    ++counts[target];
                    e->setIndex(target);
                }
            }
            e = next;
        }
    }
}

void CSS::releaseHold(const void* trailer)
{
    Entry* e = entryOf(trailer);
    if (e->index() != 0)
        e->info &= ~HELD;
    else
        freeEntry(e);
}

void CSS::loadEntry(const void* trailer, SymbolicState* state)
{
    const Entry* e = entryOf(trailer);
    if (packed)
        unpackLocations(e->words, state->getLocationIdsToWrite());
    else
        discrete->loadLocations(state->getLocationIdsToWrite(), e->words[0]);
    state->locationIdsWritten();
    discrete->load(state->getVariableValues(), e->variables);
    if (metaOf(e) != 0 || metaCount == 0) {
        discrete->load(state->getMetaValues(), metaOf(e));
    } else {
        // Dropped after exploration: zeros rather than what the state held before.
        std::fill_n(state->getMetaValues(), metaCount, 0);
    }
    dbm::dbm_t zone;
    zones->load(zone, zoneOf(e));
    state->getZone().assignZone(zone);
    SymbolicState::validate(state);
}

void CSS::loadZone(const void* trailer, dbm::dbm_t& zone)
{
    zones->load(zone, zoneOf(entryOf(trailer)));
}

void CSS::releaseMeta(const void* trailer)
{
    Entry* e = entryOf(trailer);
    if (const storage::stored_t meta = metaOf(e)) {
        discrete->release(meta);
        e->words[1] = 0;
    }
}

void CSS::hullWithEntry(dbm::fed_t& fed, const void* trailer)
{
    const Entry* e = entryOf(trailer);
    fed.mergeToHull();
    if (fed.isEmpty()) {
        dbm::dbm_t zone;
        zones->load(zone, zoneOf(e));
        fed.assignZone(zone);
        return;
    }
    zones->hull(fed.getPrivateHead()->first->zone, zoneOf(e));
}

bool CSS::relationWithNode(const dbm::fed_t& fed, int32_t cost, const Entry* e)
{
    if (e->cost() > cost)
        return false;
    for (const dbm::dbm_t& z : fed) {
        switch (zones->relation(z, zoneOf(e))) {
        case DBM_DIFFERENT:
        case DBM_SUPERSET:
            break;
        case DBM_SUBSET:
        case DBM_EQUAL:
            return true;
        default:
            throw Bug("Invalid relation in CSS::relationWithNode");
        }
    }
    return false;
}

int CSS::relateAndEliminate(dbm::fed_t& fed, int32_t cost, const Entry* e, const int32_t* lower,
                            const int32_t* upper)
{
    // Without clocks every zone is the one zone of dimension 1: each zone of
    // fed equals the stored one, so the costs alone decide.
    if (fed.getDimension() == 1) {
        if (!fed.isEmpty() && cost < e->cost())
            return 1;
        fed.makeEmpty();
        return 2;
    }
    dbm::fedhead_t* head = fed.getPrivateHead();
    dbm::fdbm_t** link = &head->first;
    // A zone the stored one does not include may still lie in its abstraction.
    auto subsumed = [&](const dbm::dbm_t& z) {
        return lower != nullptr && cost >= e->cost() && zones->includedInLowerUpper(z, zoneOf(e), lower, upper);
    };
    // And the stored zone may lie in the abstraction of a new one.
    bool covers = false;
    auto subsumes = [&](const dbm::dbm_t& z) {
        return lower != nullptr && cost <= e->cost() && zones->coversInLowerUpper(zoneOf(e), z, lower, upper);
    };
    while (*link != nullptr) {
        dbm::fdbm_t* node = *link;
        bool drop = false;
        switch (zones->relation(node->zone, zoneOf(e))) {
        case DBM_SUPERSET:
            if (e->cost() >= cost)
                return 1;
            drop = subsumed(node->zone);
            break;
        case DBM_DIFFERENT:
            drop = subsumed(node->zone);
            covers = covers || (!drop && subsumes(node->zone));
            break;
        case DBM_SUBSET:
            drop = cost >= e->cost();
            break;
        case DBM_EQUAL:
            if (cost < e->cost())
                return 1;
            drop = true;
            break;
        default:
            throw Bug("Invalid relation in CSS::relateAndEliminate");
        }
        if (drop) {
            *link = node->next;
            dbm::fdbm_t::recycle(node);
            --head->size;
        } else {
            link = &node->next;
        }
    }
    return head->size == 0 ? 2 : covers ? 1 : 0;
}

bool CSS::eliminate(const Handle& key, dbm::fed_t& fed, const IndexSet& removable, const IndexSet& related,
                    const IndexSet& searched)
{
    const int32_t cost = SymbolicState::getCriterionValue(key.state);
    CanvasIterator it = findEntry(key, searched);
    if (it.current == nullptr)
        return false;
    const cindex_t n = fed.getDimension();
    dbm::ScratchArray<int32_t, 64> lower(n), upper(n);
    const bool abstracted = subsumption != nullptr && n > 1;
    if (abstracted)
        subsumption->compute(*key.state, lower.get(), upper.get());
    // The entry after e is read only once e is done with (most often e covers
    // the state and the walk ends); e's part and successor are kept, as e may go.
    const Entry part = *it.current;
    for (Entry* e = it.current; e != nullptr;) {
        Entry* following = e->next();
        if (n > 1)  // without clocks relating costs nothing to wait for
            prefetchAfter(e);
        if (related.contains(e->index())) {
            const int r = abstracted ? relateAndEliminate(fed, cost, e, lower.get(), upper.get())
                                     : relateAndEliminate(fed, cost, e);
            if (r == 1 && removable.contains(e->index()))
                removeEntry(e);
            else if (r == 2)
                return true;
        } else if (relationWithNode(fed, cost, e)) {
            removeEntry(e);
        }
        e = following;
        while (e != nullptr && sameDiscrete(e, &part) && !searched.matches(e->index()))
            e = e->next();
        if (e != nullptr && !sameDiscrete(e, &part))
            e = nullptr;
    }
    return abstracted && coveredByUnion(key, fed, cost, related, searched);
}

bool CSS::coveredByUnion(const Handle& key, const dbm::fed_t& fed, int32_t cost, const IndexSet& related,
                         const IndexSet& searched)
{
    // A zone that no stored zone includes alone may lie in the union of
    // several: each of its points then lies in a zone explored or to be.
    CanvasIterator it = findEntry(key, searched);
    if (it.current == nullptr)
        return false;
    std::vector<storage::stored_t>& zonesOfPart = unionScratch;
    zonesOfPart.clear();
    const Entry part = *it.current;
    for (Entry* e = it.current; e != nullptr && sameDiscrete(e, &part); e = e->next())
        if (searched.matches(e->index()) && related.contains(e->index()) && e->cost() <= cost)
            zonesOfPart.push_back(zoneOf(e));
    if (!newZones.worthTesting(zonesOfPart.size()))
        return false;
    return newZones.record(zones->unionCovers(fed, zonesOfPart.data(), zonesOfPart.size(), MAX_UNION_PARTS));
}

bool CSS::coveredByOthers(const void* trailer, const IndexSet& indices)
{
    // The other zones of an entry's discrete part, most of them stored after
    // it, may cover it together where none did alone when it came.
    Entry* e = entryOf(trailer);
    if (subsumption == nullptr || zoneOf(e) == 0)
        return false;
    std::vector<storage::stored_t>& zonesOfPart = unionScratch;
    zonesOfPart.clear();
    for (HashTable::Node** link = discreteRun(e); *link != nullptr && sameDiscrete(fromNode(*link), e);
         link = &(*link)->next) {
        const Entry* r = fromNode(*link);
        if (r != e && indices.contains(r->index()) && r->cost() <= e->cost())
            zonesOfPart.push_back(zoneOf(r));
    }
    if (!storedZones.worthTesting(zonesOfPart.size()))
        return false;
    dbm::dbm_t zone;
    zones->load(zone, zoneOf(e));
    const dbm::fed_t fed(zone);
    return storedZones.record(zones->unionCovers(fed, zonesOfPart.data(), zonesOfPart.size(), MAX_UNION_PARTS));
}

void CSS::mergeEntry(const void* trailer, const dbm::dbm_t* zone, const IndexSet* covers)
{
    Entry* e = entryOf(trailer);
    if ((e->info & MERGEABLE) != 0)
        return;
    e->info |= MERGEABLE;
    merge(e, zone, covers);
}

void CSS::prefetchAfter(const Entry* e) const
{
    // Walks of a discrete part wait on memory: the next entry's zone and the
    // entry after it are fetched while this one is tested.
    if (const Entry* following = e->next()) {
        zones->prefetch(zoneOf(following));
        if (following->node.next != nullptr)
            __builtin_prefetch(following->node.next);
    }
}

HashTable::Node** CSS::discreteRun(const Entry* e)
{
    HashTable::Node** link = &table.getBuckets()[table.bucketOf(e->hash())];
    for (HashTable::Node** l = link; *l != nullptr; l = &(*l)->next)
        if (sameDiscrete(fromNode(*l), e))
            return l;
    return link;
}

void CSS::merge(Entry* e, const dbm::dbm_t* zone, const IndexSet* covers)
{
    // Handle 0 is the zone without clocks: it unites with nothing.
    if (e->index() == 0 || zoneOf(e) == 0)
        return;
    dbm::dbm_t merged;
    bool loaded = false;
    bool grown = false;
    // Only the entries of e's discrete part can merge with it, and they
    // follow one another in the chain.
    auto candidate = [this, e](const Entry* r) {
        return (r->info & MERGEABLE) != 0 && r->index() == e->index() && r != e && r->cost() == e->cost() &&
               metaOf(r) == metaOf(e);
    };
    HashTable::Node** link = discreteRun(e);
    while (*link != nullptr && sameDiscrete(fromNode(*link), e)) {
        Entry* r = fromNode(*link);
        prefetchAfter(r);
        if (!candidate(r)) {
            link = &(*link)->next;
            continue;
        }
        if (!loaded) {
            if (zone != nullptr)
                merged = *zone;
            else
                zones->load(merged, zoneOf(e));
            loaded = true;
        }
        if (grown || (e->info & MERGED) != 0 || (r->info & MERGED) != 0) {
            const relation_t relation = zones->relation(merged, zoneOf(r));
            if (relation == DBM_SUBSET) {
                removeEntry(e);
                return;
            }
            if (relation == DBM_SUPERSET || relation == DBM_EQUAL) {
                removeEntry(r);  // *link now holds the entry after r
                continue;
            }
            if (relation != DBM_DIFFERENT)
                throw Bug("Invalid relation in CSS::merge");
        }
        if (zones->uniteExact(merged, zoneOf(r))) {
            removeEntry(r);
            grown = true;
            link = discreteRun(e);
        } else {
            link = &(*link)->next;
        }
    }
    if (!grown)
        return;
    zones->release(e->words[2]);  // a zone handle: merging needs one
    e->words[2] = zones->store(merged, hashZone(merged));
    e->info |= MERGED;
    if (covers == nullptr)
        return;
    // Entries the union now covers (a waiting one would only be explored
    // again); the candidates were related to the final union above.
    link = discreteRun(e);
    while (*link != nullptr && sameDiscrete(fromNode(*link), e)) {
        Entry* r = fromNode(*link);
        if (r != e && !candidate(r) && r->cost() >= e->cost() && covers->contains(r->index())) {
            const relation_t relation = zones->relation(merged, zoneOf(r));
            if (relation == DBM_SUPERSET || relation == DBM_EQUAL) {
                removeEntry(r);  // *link now holds the entry after r
                continue;
            }
        }
        link = &(*link)->next;
    }
}

double CSS::getMeanChainLength() const
{
    uint64_t entries = 0, squares = 0;
    for (uint32_t b = 0; b < table.getBucketCount(); ++b) {
        uint64_t length = 0;
        for (HashTable::Node* n = table.getBucket(b); n != nullptr; n = n->next)
            ++length;
        entries += length;
        squares += length * length;
    }
    return entries == 0 ? 0 : double(squares) / double(entries);
}
