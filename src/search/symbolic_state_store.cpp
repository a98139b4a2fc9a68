/*
 * Stores symbolic states as pool records grouped by discrete part (locations and variables), so
 * that a new state is compared with just the zones that share its part. A Handle hashes the state,
 * find() turns that hash into a table slot, and the slot heads a linked list of records, newest
 * first, whose fields are handles into the discrete and zone storages. Each record carries an
 * index as its label, counted in counts; index 0 marks a record that is free, removed or not yet
 * complete. Removal is two steps, unlink() from the list and then dispose() of the parts, and a
 * record still marked HELD is freed later by releaseHold(). eliminate() weighs a new state against
 * its part, insertEntry() adds it, and merge() joins zones of equal index, cost and meta values.
 */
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

uint32_t hashLocations(const SymbolicState& state)
{
    // Ids rather than addresses, so that hashes (and bit-state tables) do not
    // depend on where the location table landed in memory.
    return base_hash_words(base_words(state.getLocationIds()), state.getProcessCount(), 0);
}

uint32_t hashVariables(const SymbolicState& state, uint32_t initial)
{
    // hashOf() recomputes this value from the stored variables, so both must hash the same words
    // in the same order, or slotOf() would miss the entry.
    const IntArray& values = state.getVariables();
    return base_hash_words(base_words(values.data()), static_cast<size_t>(values.size()), initial);
}

uint32_t hashZone(const dbm::dbm_t& zone, uint32_t initial)
{
    // An empty zone is hashed by its dimension alone, without reading the matrix: dimension 3
    // gives the single word 7. Empty zones of one dimension thus hash alike whatever their
    // matrices hold.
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
    // The vector stays sorted and free of duplicates: adding 3 to {1, 3, 5} changes nothing,
    // adding 4 puts it before the 5. relabel() relies on this when it sums the counts of a set.
    auto at = std::lower_bound(indices.begin(), indices.end(), index);
    if (at == indices.end() || *at != index)
        indices.insert(at, index);
}

const CSS::IndexSet& CSS::everyIndex()
{
    // One default-constructed set, built on the first call and shared by later ones, acts as the
    // filter that lets every index through, as contains() needs.
    static const IndexSet every;
    return every;
}

// ---- Handle ----

CSS::Handle::Handle(SymbolicState* state)
    : locationHash(state->getLocationKey()),
      variableHash(hashVariables(*state)),
      state(state),
      discreteHash(base_hash_pair(locationHash, variableHash))
{
    // The key is taken from the state as it stands. Debug builds recompute it, because a stale key
    // would start find() at the wrong slot and an existing part would look absent.
    assert(locationHash == state->computeLocationKey());
}


// ---- Iterators ----

CSS::Iterator::Iterator(const CSS& store, const IndexSet& indices)
    : store(&store), indices(&indices), number(1), current(nullptr)
{
    // Numbering starts at 1, as record number 0 means "no entry" in the links. Advancing here puts
    // the new iterator on its first match, or on null when there is none.
    advance();
}

void CSS::Iterator::advance()
{
    // Free records and removed ones still held read index 0.
    while (number < store->pool.end()) {
        // The number is already past e when e is returned, so the current entry may be removed
        // before the next advance() without disturbing the walk.
        Entry* e = store->entry(number++);
        const uint32_t index = e->index();
        if (index != 0 && indices->matches(index)) {
            current = e;
            return;
        }
    }
    current = nullptr;
}

void CSS::CanvasIterator::advance()
{
    // The walk goes through the link of the current entry, which must therefore be non-null and
    // still in its list. unlink() zeroes that link, so removing the current entry first would end
    // the walk early.
    for (uint32_t n = store->nextOf(current); n != 0;) {
        Entry* e = store->entry(n);
        if (indices->matches(e->index())) {
            current = e;
            return;
        }
        n = store->nextOf(e);
    }
    current = nullptr;
}

// ---- The store ----

CSS::CSS(System* system, bool compact, bool costs)
    : system(system),
      processCount(static_cast<uint32_t>(system->getProcessCount())),
      variableCount(system->getStateWordCount()),
      metaCount(system->getMetaWordCount()),
      packing(system->getLocationPacking()),
      layout(planLayout(costs)),
      pool(layout.bytes, LINK),
      counts{0xffffffffu},
      allocator(new base::DataAllocator),
      discrete(storage::createDiscreteStorage(allocator, 0, compact ? 1 : 0)),
      zones(storage::createZoneStorage(allocator, 0, compact ? 3 : 1))
{
}

// The storages and their allocator go with the store, so the entries' parts
// need not be released one by one.
CSS::~CSS() = default;

namespace {

/// Whether n words (a few) are equal, without a library call.
bool sameWords(const uint32_t* a, const uint32_t* b, uint32_t n)
{
    // Differing bits are gathered over all words and tested once at the end, with no branch per
    // word. Zero words count as equal.
    uint32_t differ = 0;
    for (uint32_t k = 0; k < n; ++k)
        differ |= a[k] ^ b[k];
    return differ == 0;
}

}  // namespace

CSS::Layout CSS::planLayout(bool costs)
{
    // Besides returning the layout this sets packed, and it reads packing, variableCount and
    // metaCount, which have to be initialised before layout. In the result an offset of 0 means
    // that records lack the field.
    packed = packing->fits();
    const uint32_t locationWords = packing->words();
    // A store with clocks keeps each entry's successor in its part and the
    // part's hash in the record: there a part has many zones, and a record
    // its zone's handle anyway. Without clocks a part has one entry per
    // index, so the record holds little beyond the discrete part; the hash
    // takes a word only where handles leave one spare.
    const bool clocks = system->getClockCount() > 1;
    // The number of 8-byte handles in a record. Just whether it is zero matters to align():
    // without handles, 4-byte alignment is enough.
    const uint32_t handles =
        uint32_t(variableCount > 0) + uint32_t(metaCount > 0) + uint32_t(clocks) + uint32_t(!packed);
    Layout l;
    uint32_t at = LINK;
    auto word = [&at](uint32_t& field) {
        field = at;
        at += 4;
    };
    // Pads to a multiple of 8, but gives the first spare word to the hash if it has no place yet.
    // With at = 12 and no hash so far, the hash lands at 12 and the next field at 16.
    auto align = [&] {
        if (handles > 0 && at % 8 != 0) {
            if (l.hash == 0)
                word(l.hash);
            else
                at += 4;
        }
    };
    if (clocks) {
        word(l.next);
        word(l.hash);
    }
    if (costs)
        word(l.cost);
    // Handles follow each other in steps of 8, so aligning once before the first of them aligns
    // them all.
    align();
    auto handle = [&at](uint32_t& field) {
        field = at;
        at += 8;
    };
    if (!packed)
        handle(l.locations);
    if (variableCount > 0)
        handle(l.variables);
    if (metaCount > 0)
        handle(l.meta);
    if (clocks)
        handle(l.zone);
    // Packed locations are plain 4-byte words and can come after the handles. layout.locations is
    // then the offset of those words and not of a handle, so each use has to check packed first.
    if (packed) {
        l.locations = at;
        l.locationWords = locationWords;
        at += 4 * l.locationWords;
    }
    // The size is rounded up as well, so that handles stay aligned from one record to the next in
    // the pool.
    align();
    // dispose() writes a record number into the word at LINK, so even a record with no other
    // fields must have room for that word.
    l.bytes = std::max(at, LINK + 4);
    return l;
}

void CSS::setNext(Entry* e, uint32_t number)
{
    // Without a field for the link, nonzero links live in a map and a missing key stands for 0, so
    // parts with a single entry cost nothing there. The check for an empty map spares the erase in
    // the usual case.
    if (layout.next != 0)
        setWord(e, layout.next, number);
    else if (number != 0)
        spilledNext[e] = number;
    else if (!spilledNext.empty())
        spilledNext.erase(e);
}

void CSS::setCost(Entry* e, int32_t cost)
{
    // Works like setNext(): a spilled cost of 0 is simply absent. freeRecord() drops the spilled
    // value, or the next user of the record would inherit it.
    if (layout.cost != 0)
        setWord(e, layout.cost, static_cast<uint32_t>(cost));
    else if (cost != 0)
        spilledCost[e] = cost;
    else if (!spilledCost.empty())
        spilledCost.erase(e);
}

uint32_t CSS::newIndex()
{
    // The index shares the info word with flags such as HELD and MERGED, so a larger one would run
    // into their bits.
    if (nextIndex > MAX_INDEX)
        throw Bug("Too many indices in CSS::newIndex");
    // counts grows by one with each index handed out, which lets other methods recognise an
    // unknown index by comparing it with counts.size().
    counts.push_back(0);
    return nextIndex++;
}

uint32_t CSS::getCount(uint32_t index) const
{
    // Slot 0 of counts holds a placeholder and not a count, so it is not read. Unknown indices
    // also answer 0, and relabel() treats them as having no entries.
    return index == 0 || index >= counts.size() ? 0 : counts[index];
}

const uint32_t* CSS::packedKey(const Handle& key) const
{
    // The words are cached in the handle together with the store that packed them. A handle used
    // with another store is packed anew, since the cached words belong to the first one's packing.
    if (key.packedBy != this) {
        // A state keeps its packed vector up to date once it has one.
        if (const uint32_t* words = key.state->getPackedLocations(packing)) {
            std::copy_n(words, layout.locationWords, key.packed);
        } else {
            // The result is also given back to the state, so that a later handle on the same state
            // can copy it instead of packing again.
            packing->pack(key.state->getLocationIds(), key.packed);
            key.state->setPackedLocations(packing, key.packed);
        }
        key.packedBy = this;
    }
    return key.packed;
}

bool CSS::equalDiscrete(const Handle& key, const Entry* e) const
{
    // The key's values are compared with the stored ones directly. Nothing is interned for the
    // lookup, so searching for an absent state adds nothing to the storages.
    SymbolicState* s = key.state;
    if (packed) {
        if (!sameWords(packedKey(key), packedLocations(e), layout.locationWords))
            return false;
    } else if (!discrete->equalsLocations(s->getLocationIds(), int32_t(processCount), handle(e, layout.locations))) {
        return false;
    }
    return layout.variables == 0 || discrete->equals(s->getVariableValues(), variableCount, handle(e, layout.variables));
}

bool CSS::sameDiscrete(const Entry* a, const Entry* b) const
{
    // The storages intern: equal parts have equal handles.
    if (packed) {
        if (!sameWords(packedLocations(a), packedLocations(b), layout.locationWords))
            return false;
    } else if (handle(a, layout.locations) != handle(b, layout.locations)) {
        return false;
    }
    return handle(a, layout.variables) == handle(b, layout.variables);
}

uint32_t CSS::hashOf(const Entry* e) const
{
    if (layout.hash != 0)
        return word(e, layout.hash);
    // As a Handle hashes the state: the locations' key terms and the values.
    dbm::ScratchArray<int32_t, 64> ids(processCount);
    if (packed)
        packing->unpack(packedLocations(e), ids.get());
    else
        discrete->loadLocations(ids.get(), handle(e, layout.locations));
    const LocationTable& locations = system->getLocationTable();
    // The sum wraps modulo 2^32 and has to equal the location key that a Handle takes from its
    // state. Otherwise the entry would be sought under a hash it was never stored with.
    uint32_t locationHash = 0;
    for (uint32_t p = 0; p < processCount; ++p)
        locationHash += locations.at(static_cast<uint32_t>(ids[p])).getKeyTerm();
    dbm::ScratchArray<int32_t, 64> values{size_t(variableCount)};
    if (layout.variables != 0)
        discrete->load(values.get(), handle(e, layout.variables));
    return base_hash_pair(locationHash, base_hash_words(base_words(values.get()), size_t(variableCount), 0));
}

uint32_t CSS::find(const Handle& key) const
{
    // A key is often looked up again before the table changes (to store
    // what was not found).
    if (key.foundBy == this && key.foundVersion == table.version())
        return key.foundSlot;
    // The table is never full, so a free slot ends every run.
    const uint32_t h = key.hash();
    uint32_t p = table.home(h);
    for (;; p = table.after(p)) {
        const DiscreteTable::Slot& slot = table.at(p);
        if (slot.head == 0) {
            p = NOWHERE;
            break;
        }
        // The slot's full hash is compared first, so the record and its parts are read from memory
        // only when all 32 bits agree.
        if (slot.hash == h && equalDiscrete(key, entry(slot.head)))
            break;
    }
    // A failed search is remembered too, as NOWHERE. The slot number holds only for this version
    // of the table, since slots can move when it changes.
    key.foundBy = this;
    key.foundVersion = table.version();
    key.foundSlot = p;
    return p;
}

void CSS::prefetchEntries(const Handle& key) const
{
    // Only hashes are compared here, as testing the parts would read the very records being
    // fetched. The first and last byte are both requested because a record may straddle two cache
    // lines.
    const uint32_t h = key.hash();
    for (uint32_t p = table.home(h); table.at(p).head != 0; p = table.after(p))
        if (table.at(p).hash == h) {
            const auto* record = reinterpret_cast<const unsigned char*>(entry(table.at(p).head));
            __builtin_prefetch(record);
            __builtin_prefetch(record + layout.bytes - 1);
        }
}

uint32_t CSS::slotOf(const Entry* e) const
{
    // Finds the slot from the entry alone, without a Handle. The entry's location and variable
    // handles must still be in place, so this has to run before dispose(). It compares with the
    // head of each list, whose discrete part all its entries share.
    const uint32_t h = hashOf(e);
    for (uint32_t p = table.home(h);; p = table.after(p)) {
        const DiscreteTable::Slot& slot = table.at(p);
        if (slot.head == 0)
            throw Bug("Entry not stored in CSS");
        if (slot.hash == h && sameDiscrete(entry(slot.head), e))
            return p;
    }
}

void CSS::unlink(uint32_t slot, Entry* prev, Entry* e, uint32_t n)
{
    assert(following(slot, prev) == n && entry(n) == e);
    // The successor is read before anything changes. If e was the only entry of its part the slot
    // itself is erased, after which other slots may have moved and slot numbers held by a caller
    // are stale.
    const uint32_t after = nextOf(e);
    if (prev != nullptr)
        setNext(prev, after);
    else if (after != 0)
        table.at(slot).head = after;
    else
        table.erase(slot);
    // Clears the link, including one kept in spilledNext, so that no old successor stays with the
    // record. Callers that walk on must have read nextOf(e) beforehand.
    setNext(e, 0);
}

uint32_t CSS::unlink(uint32_t slot, Entry* e)
{
    // The list is singly linked, so the predecessor is found by walking from the head. The record
    // number comes out of the same walk and is what dispose() needs.
    Entry* prev = nullptr;
    uint32_t n = table.at(slot).head;
    while (entry(n) != e) {
        prev = entry(n);
        n = nextOf(prev);
        if (n == 0)
            throw Bug("Entry not stored in CSS");
    }
    unlink(slot, prev, e, n);
    return n;
}

void CSS::dispose(Entry* e, uint32_t n)
{
    // The count is taken down while the record still carries its index. The entry must be out of
    // its list by now, unless the whole table is cleared afterwards as in relabel().
    --counts[e->index()];
    --entryCount;
    releaseParts(e);
    // A held record is still pointed to from outside, so it keeps its memory and only turns to
    // index 0. Its parts are gone, which leaves the word at LINK free for the record number.
    if ((e->info & HELD) != 0) {
        e->info &= ~INDEX_MASK;
        setWord(e, LINK, n);  // for releaseHold
    } else {
        freeRecord(e, n);
    }
}

void CSS::freeRecord(Entry* e, uint32_t n)
{
    if (!spilledCost.empty())
        spilledCost.erase(e);
    // Index 0 makes the scans over the pool pass over the record until it is used again.
    e->info = 0;
    pool.free(n);
}

CSS::Entry* CSS::insertEntry(const Handle& key, const dbm::dbm_t& zone, uint32_t index)
{
    if (index >= counts.size())
        throw Bug("Unknown index in CSS::add");
    if (layout.zone == 0 && zone.getDimension() > 1)
        throw Bug("Zone with clocks in a CSS without clocks");
    SymbolicState* s = key.state;
    const uint32_t hash = key.hash();
    const uint32_t* packedWords = packed ? packedKey(key) : nullptr;
    // The table grows before a record is taken, so a failure to grow leaves nothing to undo. It
    // also has to precede find() below, as growing may give the part another slot.
    table.reserve();
    const uint32_t n = pool.allocate();
    Entry* e = entry(n);
    // A reused record holds old data. Zeroing it keeps releaseParts() from releasing handles of an
    // earlier entry if storing fails midway.
    std::memset(e, 0, layout.bytes);
    try {
        if (packed)
            std::memcpy(reinterpret_cast<unsigned char*>(e) + layout.locations, packedWords, 4 * size_t(layout.locationWords));
        else
            setHandle(e, layout.locations,
                      discrete->storeLocations(s->getLocationIds(), int32_t(processCount), key.locationHash));
        if (layout.variables != 0)
            setHandle(e, layout.variables, discrete->store(s->getVariableValues(), variableCount, key.variableHash));
        if (layout.meta != 0) {
            const int32_t* meta = s->getMetaValues();
            setHandle(e, layout.meta, discrete->store(meta, metaCount, base_hash_words(base_words(meta), size_t(metaCount), 0)));
        }
        if (layout.zone != 0)
            setHandle(e, layout.zone, zones->store(zone, hashZone(zone)));
        if (layout.hash != 0)
            setWord(e, layout.hash, hash);
        setCost(e, SymbolicState::getCriterionValue(s));
        // In front of the entries of the same discrete part: the newest first.
        const uint32_t slot = find(key);
        if (slot == NOWHERE) {
            table.insert(hash, n);
        } else {
            // The new entry takes over the old head before it becomes the head itself. In the
            // other order the rest of the list would be lost.
            setNext(e, table.at(slot).head);
            table.at(slot).head = n;
        }
    } catch (...) {
        releaseParts(e);
        freeRecord(e, n);
        throw;
    }
    // The index is set last: until here the record reads index 0, and the counts change only once
    // nothing can fail any more. The entry starts out held, and releaseHold() must be called
    // before its record can be reused.
    e->info = index | HELD;
    ++counts[index];
    ++entryCount;
    return e;
}

void CSS::releaseParts(Entry* e)
{
    if (!packed)
        discrete->release(handle(e, layout.locations));
    if (layout.variables != 0)
        discrete->release(handle(e, layout.variables));
    if (layout.meta != 0) {
        // The handle may be 0 already, after releaseMeta(). Zeroing it below keeps a record that
        // stays held from being released twice.
        if (const storage::stored_t meta = metaOf(e))
            discrete->release(meta);
        setHandle(e, layout.meta, 0);
    }
    if (layout.zone != 0) {
        if (const storage::stored_t zone = zoneOf(e))
            zones->release(zone);
        setHandle(e, layout.zone, 0);
    }
}

CSS::CanvasIterator CSS::findEntry(const Handle& key, const IndexSet& indices)
{
    // The match returned is the newest one, as lists are kept newest first. An iterator whose
    // current is null means that the part is absent or has no entry of these indices.
    const uint32_t slot = find(key);
    if (slot != NOWHERE)
        for (uint32_t n = table.at(slot).head; n != 0;) {
            Entry* e = entry(n);
            if (indices.matches(e->index()))
                return CanvasIterator(*this, indices, e);
            n = nextOf(e);
        }
    return CanvasIterator(*this, indices, nullptr);
}

CSS::Iterator CSS::first(const IndexSet& indices)
{
    return Iterator(*this, indices);
}

bool CSS::contains(const Handle& key, const void* trailer)
{
    const Entry* target = entryOf(trailer);
    CanvasIterator it = findEntry(key, everyIndex());
    // Identity counts here, not content: another entry of the same part with an equal zone is no
    // match.
    for (; it.current != nullptr; it.advance())
        if (it.current == target)
            return true;
    return false;
}

void CSS::removeEntry(Entry* e)
{
    assert(e->index() != 0);
    // The slot is sought while the entry's parts are intact, and unlink() runs before dispose()
    // because its result is the argument.
    const uint32_t slot = slotOf(e);
    dispose(e, unlink(slot, e));
}

void CSS::moveEntry(const void* trailer, uint32_t index, const IndexSet* covers)
{
    Entry* e = entryOf(trailer);
    const uint32_t old = e->index();
    // An entry removed while held reads index 0 and stays removed; moving it does not revive it.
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
    // merge() considers only entries with the same index, so a new index brings new partners. The
    // entry itself may be removed here, when another one includes it.
    if ((e->info & MERGEABLE) != 0)
        merge(e, nullptr, covers);
}

void CSS::relabel(const IndexSet& indices, uint32_t target)
{
    bool any = false;
    // If no entry carries any of the indices the call ends here, before target is checked.
    for (uint32_t i : indices)
        any = any || getCount(i) > 0;
    if (!any)
        return;
    if (target >= counts.size())
        throw Bug("Unknown index in CSS::relabel");
    // Giving entries another index touches no list and no slot, so a plain scan of the pool does.
    // Unlike moveEntry(), this does not try to merge them afterwards.
    if (target != 0) {
        for (uint32_t n = 1; n < pool.end(); ++n) {
            Entry* e = entry(n);
            const uint32_t index = e->index();
            if (index != 0 && indices.contains(index)) {
                --counts[index];
                ++counts[target];
                e->setIndex(target);
            }
        }
        return;
    }
    uint64_t removing = 0;
    for (uint32_t i : indices)
        removing += getCount(i);
    // The set has no duplicates, so the sum counts no entry twice. With counts 3 and 4 and seven
    // entries in the store, all of them go.
    if (removing == entryCount) {
        // Everything goes (a list clearing a store it has alone): record by
        // record, in memory order, and the table at once.
        for (uint32_t n = 1; n < pool.end(); ++n) {
            Entry* e = entry(n);
            if (e->index() != 0)
                dispose(e, n);
        }
        // The records were disposed of without being unlinked, so the slots and spilled links that
        // still name them have to be dropped together here.
        table.clear();
        spilledNext.clear();
        return;
    }
    // Part by part. When a part's last entry goes, a later slot may move back
    // into its slot, which is looked at again; one from the table's start may
    // so move to its end and be looked at twice, with nothing left to remove.
    for (uint32_t p = 0; p < table.capacity();) {
        bool erased = false;
        Entry* prev = nullptr;
        for (uint32_t n = table.at(p).head; n != 0 && !erased;) {
            Entry* e = entry(n);
            const uint32_t after = nextOf(e);
            if (indices.contains(e->index())) {
                // Entries removed earlier in the list leave prev null, so this holds exactly when
                // e is the last one left in its part. unlink() then erases the slot, and p must
                // stay to see what moved into it.
                erased = prev == nullptr && after == 0;
                unlink(p, prev, e, n);
                dispose(e, n);
            } else {
                prev = e;
            }
            n = after;
        }
        if (!erased)
            ++p;
    }
}

void CSS::releaseHold(const void* trailer)
{
    Entry* e = entryOf(trailer);
    // Two cases: an entry still stored merely loses its mark, while one removed in the meantime is
    // freed now, using the number that dispose() left in its LINK word.
    if (e->index() != 0)
        e->info &= ~HELD;
    else
        freeRecord(e, word(e, LINK));
}

void CSS::loadEntry(const void* trailer, SymbolicState* state)
{
    const Entry* e = entryOf(trailer);
    if (packed) {
        packing->unpack(packedLocations(e), state->getLocationIdsToWrite());
        state->locationIdsWritten();
        // The stored words are in packed form already, so the state takes them as they are and
        // packedKey() need not pack its locations again.
        state->setPackedLocations(packing, packedLocations(e));
    } else {
        discrete->loadLocations(state->getLocationIdsToWrite(), handle(e, layout.locations));
        state->locationIdsWritten();
    }
    discrete->load(state->getVariableValues(), handle(e, layout.variables));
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
    // Once zeroed, the handle makes a second call do nothing and tells loadEntry() to fill in
    // zeros.
    if (const storage::stored_t meta = metaOf(e)) {
        discrete->release(meta);
        setHandle(e, layout.meta, 0);
    }
}

void CSS::hullWithEntry(dbm::fed_t& fed, const void* trailer)
{
    const Entry* e = entryOf(trailer);
    fed.mergeToHull();
    // An empty federation has no zone to widen, so the stored zone becomes the result. Otherwise
    // mergeToHull() has left one zone, which is widened in place.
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
    if (costOf(e) > cost)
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
        // Answers 1 if the new state dominates the entry and 2 if nothing is left of fed. With a
        // stored cost of 5, a new cost of 3 gives 1; a new cost of 5 empties fed and gives 2, so a
        // tie keeps the stored entry.
        if (!fed.isEmpty() && cost < costOf(e))
            return 1;
        fed.makeEmpty();
        return 2;
    }
    dbm::fedhead_t* head = fed.getPrivateHead();
    // Points at the pointer that leads to the current zone, so the first and later zones are
    // removed alike, without tracking a predecessor.
    dbm::fdbm_t** link = &head->first;
    // A zone the stored one does not include may still lie in its abstraction.
    auto subsumed = [&](const dbm::dbm_t& z) {
        return lower != nullptr && cost >= costOf(e) && zones->includedInLowerUpper(z, zoneOf(e), lower, upper);
    };
    // And the stored zone may lie in the abstraction of a new one.
    bool covers = false;
    auto subsumes = [&](const dbm::dbm_t& z) {
        return lower != nullptr && cost <= costOf(e) && zones->coversInLowerUpper(zoneOf(e), z, lower, upper);
    };
    while (*link != nullptr) {
        dbm::fdbm_t* node = *link;
        bool drop = false;
        switch (zones->relation(node->zone, zoneOf(e))) {
        case DBM_SUPERSET:
            // Zones dropped earlier in this loop by plain inclusion lie in the stored zone and so
            // in this one, which means nothing is lost when the caller removes the entry.
            if (costOf(e) >= cost)
                return 1;
            drop = subsumed(node->zone);
            break;
        case DBM_DIFFERENT:
            drop = subsumed(node->zone);
            // Only a zone that stays may cover the entry. If a zone dropped because of the entry
            // also counted against it, both could go and neither would be left to represent the
            // other.
            covers = covers || (!drop && subsumes(node->zone));
            break;
        case DBM_SUBSET:
            drop = cost >= costOf(e);
            break;
        case DBM_EQUAL:
            // For equal zones the cheaper side wins, and at equal cost the stored one does, which
            // avoids replacing an entry with its own copy.
            if (cost < costOf(e))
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
    // 2 means that fed is empty, 1 that the entry is dominated and 0 that both remain. covers is
    // set only by a zone that stayed, so it does not clash with an empty fed.
    return head->size == 0 ? 2 : covers ? 1 : 0;
}

bool CSS::eliminate(const Handle& key, dbm::fed_t& fed, const IndexSet& removable, const IndexSet& related,
                    const IndexSet& searched)
{
    const int32_t cost = SymbolicState::getCriterionValue(key.state);
    const uint32_t slot = find(key);
    if (slot == NOWHERE)
        return false;
    uint32_t number = table.at(slot).head;
    Entry* prev = nullptr;
    // Entries outside searched are skipped before the bounds are computed, so a part without a
    // relevant entry costs no more than the walk. prev is carried along because unlink() needs it.
    for (; number != 0 && !searched.matches(entry(number)->index()); number = nextOf(prev))
        prev = entry(number);
    if (number == 0)
        return false;
    const cindex_t n = fed.getDimension();
    dbm::ScratchArray<int32_t, 64> lower(n), upper(n);
    const bool abstracted = subsumption != nullptr && n > 1;
    if (abstracted)
        subsumption->compute(*key.state, lower.get(), upper.get());
    // The entry after e is read only once e is done with (most often e covers
    // the state and the walk ends).
    while (number != 0) {
        Entry* e = entry(number);
        const uint32_t after = nextOf(e);
        if (!searched.matches(e->index())) {
            prev = e;
            number = after;
            continue;
        }
        if (n > 1)  // without clocks relating costs nothing to wait for
            prefetchAfter(e);
        bool dominated = false;
        if (related.contains(e->index())) {
            const int r = abstracted ? relateAndEliminate(fed, cost, e, lower.get(), upper.get())
                                     : relateAndEliminate(fed, cost, e);
            // Nothing of the state is left to store. Zones removed from fed and entries removed
            // from the store up to this point stay removed.
            if (r == 2)
                return true;
            dominated = r == 1 && removable.contains(e->index());
        } else {
            dominated = relationWithNode(fed, cost, e);
        }
        if (dominated) {
            // If this was the last entry of the part its slot is erased, but then after is 0 and
            // the loop ends without using slot again. coveredByUnion() looks the slot up afresh
            // for the same reason.
            unlink(slot, prev, e, number);
            dispose(e, number);
        } else {
            prev = e;
        }
        number = after;
    }
    return abstracted && coveredByUnion(key, fed, cost, related, searched);
}

bool CSS::coveredByUnion(const Handle& key, const dbm::fed_t& fed, int32_t cost, const IndexSet& related,
                         const IndexSet& searched)
{
    // A zone that no stored zone includes alone may lie in the union of
    // several: each of its points then lies in a zone explored or to be.
    const uint32_t slot = find(key);
    if (slot == NOWHERE)
        return false;
    // The vector is a member that keeps its memory between calls and is shared with
    // coveredByOthers(), so neither method may run while the other is using it.
    std::vector<storage::stored_t>& zonesOfPart = unionScratch;
    zonesOfPart.clear();
    for (uint32_t n = table.at(slot).head; n != 0;) {
        const Entry* e = entry(n);
        // Dearer entries are left out: a point reached at cost 4 is not covered by a stored zone
        // that reaches it at cost 6.
        if (searched.matches(e->index()) && related.contains(e->index()) && costOf(e) <= cost)
            zonesOfPart.push_back(zoneOf(e));
        n = nextOf(e);
    }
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
    for (uint32_t n = table.at(slotOf(e)).head; n != 0;) {
        const Entry* r = entry(n);
        // The entry itself is left out, as it would trivially cover its own zone. This method only
        // answers the question; removing the entry is up to the caller.
        if (r != e && indices.contains(r->index()) && costOf(r) <= costOf(e))
            zonesOfPart.push_back(zoneOf(r));
        n = nextOf(r);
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
    // The mark is set once, so repeated calls do nothing. From then on other marked entries may
    // unite with this one, and moveEntry() tries again after a change of index. A zone passed in
    // must equal the stored one, as it is used in its place.
    if ((e->info & MERGEABLE) != 0)
        return;
    e->info |= MERGEABLE;
    merge(e, zone, covers);
}

void CSS::prefetchAfter(const Entry* e, bool few) const
{
    // Walks of a discrete part wait on memory: the next entry's zone and the
    // entry after it are fetched while this one is tested.
    if (const uint32_t n = nextOf(e)) {
        const Entry* following = entry(n);
        if (few)
            zones->prefetchFew(zoneOf(following));
        else
            zones->prefetch(zoneOf(following));
        if (const uint32_t m = nextOf(following))
            __builtin_prefetch(entry(m));
    }
}

void CSS::merge(Entry* e, const dbm::dbm_t* zone, const IndexSet* covers)
{
    // Handle 0 is the zone without clocks: it unites with nothing.
    if (e->index() == 0 || zoneOf(e) == 0)
        return;
    dbm::dbm_t merged;
    bool loaded = false;
    bool grown = false;
    // The united record keeps a single cost and a single meta handle, so entries that differ in
    // either cannot be joined without losing one of the values.
    auto candidate = [this, e](const Entry* r) {
        return (r->info & MERGEABLE) != 0 && r->index() == e->index() && r != e && costOf(r) == costOf(e) &&
               metaOf(r) == metaOf(e);
    };
    // Only the entries of e's discrete part can merge with it. Removing one
    // of them other than e leaves the part (and so its slot) in place.
    const uint32_t slot = slotOf(e);
    unionSubject.start(zoneOf(e));
    Entry* prev = nullptr;
    // following() gives the successor of prev, or the head of the slot when prev is null. After a
    // removal the same call therefore yields the next entry with prev unchanged.
    for (uint32_t n = following(slot, prev); n != 0; n = following(slot, prev)) {
        Entry* r = entry(n);
        prefetchAfter(r, true);
        if (!candidate(r)) {
            prev = r;
            continue;
        }
        // The zone is loaded at the first candidate only, since many parts have none.
        if (!loaded) {
            if (zone != nullptr)
                merged = *zone;
            else
                zones->load(merged, zoneOf(e));
            loaded = true;
        }
        // Inclusion is tested only once a union is involved on either side; for two zones that
        // were never merged, uniteExact() decides alone.
        if (grown || (e->info & MERGED) != 0 || (r->info & MERGED) != 0) {
            const relation_t relation = zones->relation(merged, zoneOf(r));
            if (relation == DBM_SUBSET) {
                // Another entry includes everything gathered so far, so e goes instead. The grown
                // zone was not stored yet and can simply be dropped, but the caller's entry is no
                // longer in the store.
                dispose(e, unlink(slot, e));
                return;
            }
            if (relation == DBM_SUPERSET || relation == DBM_EQUAL) {
                unlink(slot, prev, r, n);
                dispose(r, n);
                continue;
            }
            if (relation != DBM_DIFFERENT)
                throw Bug("Invalid relation in CSS::merge");
        }
        // A zone is convex, so not every pair fits: x in [0, 2] and x in [2, 5] become [0, 5],
        // while [0, 1] and [3, 4] stay apart because one zone over both would add the points
        // between.
        if (zones->uniteExact(merged, zoneOf(r), unionSubject)) {
            unlink(slot, prev, r, n);
            dispose(r, n);
            grown = true;
            // An entry refused before may fit the larger zone, so the walk restarts. Each restart
            // has removed an entry, so it comes to an end.
            prev = nullptr;  // from the first entry again
        } else {
            prev = r;
        }
    }
    if (!grown)
        return;
    // The union is stored before the old zone is released, so e keeps a valid handle if storing
    // throws.
    const storage::stored_t united = zones->store(merged, hashZone(merged));
    zones->release(zoneOf(e));
    setHandle(e, layout.zone, united);
    e->info |= MERGED;
    if (covers == nullptr)
        return;
    // Entries the union now covers (a waiting one would only be explored
    // again); the candidates were related to the final union above.
    prev = nullptr;
    for (uint32_t n = following(slot, prev); n != 0; n = following(slot, prev)) {
        Entry* r = entry(n);
        // Only entries at least as costly as e may go, since a cheaper one still offers something
        // the union does not. e stays in the list throughout, so slot remains valid.
        if (r != e && !candidate(r) && costOf(r) >= costOf(e) && covers->contains(r->index())) {
            const relation_t relation = zones->relation(merged, zoneOf(r));
            if (relation == DBM_SUPERSET || relation == DBM_EQUAL) {
                unlink(slot, prev, r, n);
                dispose(r, n);
                continue;
            }
        }
        prev = r;
    }
}

double CSS::getMeanChainLength() const
{
    uint64_t reads = 0;
    for (uint32_t p = 0; p < table.capacity(); ++p) {
        const DiscreteTable::Slot& slot = table.at(p);
        if (slot.head == 0)
            continue;
        uint64_t entries = 0;
        for (uint32_t n = slot.head; n != 0; n = nextOf(entry(n)))
            ++entries;
        // Every entry of a part is charged the slots read to reach it, its place in the list
        // aside. The mask handles wrap-around and needs a capacity that is a power of two: with
        // capacity 8, home 6 and slot 1, (1 - 6) & 7 is 3, so 4 slots are read, and two entries
        // add 8.
        reads += entries * (((p - table.home(slot.hash)) & (table.capacity() - 1)) + 1);
    }
    return entryCount == 0 ? 0 : double(reads) / double(entryCount);
}
