/*
 * Couples a shared zone store with a search order: an accepted zone becomes an entry under a
 * waiting index, and the order keeps a pointer to it, backed by a hold. Entries that are dominated
 * or pruned later move to index 0 but stay queued, so tryGet sorts out such leftovers and gives
 * back their holds. The search must release the entry it got before asking for the next, as
 * current has room for one. Store and order must be set before successors are put. The bit-state
 * variant replaces an explored entry by one bit.
 */
#include "search/passed_waiting_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

#include "model/errors.h"
#include "model/symbolic_state.h"
#include "model/system.h"

namespace {

// Pruning works only with bounds below this value; clear() returns to it.
constexpr int32_t NO_BOUND = 0x3fffffff;
constexpr const char* CATEGORY = "Passed/Waiting set";

SymbolicState* symbolic(PublicState* state)
{
    // A null state and one that is not symbolic fail alike, so callers use the result without a
    // test.
    SymbolicState* s = state != nullptr ? state->getSymbolicState() : nullptr;
    if (s == nullptr)
        throw Bug("A stored state loads only into a symbolic state");
    return s;
}

/// Unlinks the node behind link from the federation's list (a private head).
void dropNode(dbm::fedhead_t* head, dbm::fdbm_t** link)
{
    // The node's successor is read before the node is recycled. Afterwards *link is the following
    // node, so the caller must not advance link.
    dbm::fdbm_t* node = *link;
    *link = node->next;
    dbm::fdbm_t::recycle(node);
    --head->size;
}

/// Stores each zone of the state as a waiting entry under index. A state
/// without a trace merges each new entry with the stored ones it can (covers
/// as for mergeEntry); a zone merged away leaves the state's federation. The
/// rest are handed to queue(zone, entry), which takes the entry over.
/// entry holds the one stored but not yet queued, for the caller to undo.
template <typename Key, typename Queue>
void storeZones(CSS& store, const CSS::Handle& key, SymbolicState* state, uint32_t index,
                const CSS::IndexSet* covers, Key*& entry, Queue queue)
{
    // Nodes are unlinked in place below, so the list must belong to this state alone.
    dbm::fedhead_t* head = state->getZone().getPrivateHead();
    for (dbm::fdbm_t** link = &head->first; *link != nullptr;) {
        dbm::fdbm_t* node = *link;
        store.add(key, node->zone, index, entry);
        if (state->getTraceIndex() < 0) {
            store.mergeEntry(entry, &node->zone, covers);
            // Index 0 after merging means that other entries now stand for this zone. It leaves
            // the federation too, so it is neither queued nor sent downstream, and its hold goes
            // back.
            if (CSS::indexOf(entry) == 0) {
                dropNode(head, link);
                store.releaseHold(entry);
                entry = nullptr;
                continue;
            }
        }
        queue(node->zone, entry);
        // From here the order owns the hold. If a later zone fails, the caller must not undo this
        // entry, so zones queued before a failure stay queued.
        entry = nullptr;
        link = &node->next;
    }
}

}  // namespace

// ---- PassedWaitingList ----

void PassedWaitingList::passOn(Successor* successor)
{
    if (sink != nullptr)
        sink->tryPut(successor);
    else
        SymbolicState::release(successor->state);
}

bool PassedWaitingList::passOnUnlessEmpty(Successor* successor)
{
    if (successor->state->getZone().isEmpty()) {
        SymbolicState::release(successor->state);
        return false;
    }
    passOn(successor);
    return true;
}

void PassedWaitingList::dropUnqueued(CSS& store, const void* entry)
{
    if (entry == nullptr)
        return;
    // The entry is taken out of use while the hold still protects it; after releaseHold the
    // pointer may no longer be valid.
    store.moveEntry(entry, 0);
    store.releaseHold(entry);
}

// ---- CSSPassedWaitingList ----

pipeline::Connectable* CSSPassedWaitingList::newInstance(const FilterConfiguration*)
{
    return new CSSPassedWaitingList;
}

void CSSPassedWaitingList::key_t::take(const SymbolicState& state)
{
    // The largest value of a signed 31-bit field, 1073741823. One more would turn negative in
    // traceIndex and read as a state without a trace, so it is refused.
    constexpr int32_t LARGEST = (1 << 30) - 1;
    const int32_t trace = state.getTraceIndex();
    if (trace < -1 || trace > LARGEST) throw std::bad_alloc();
    traceIndex = trace;
    // The field has one bit: a keep value of 2 assigned directly would be stored as 0.
    keep = state.getKeep() != 0 ? 1u : 0u;
}

CSSPassedWaitingList::~CSSPassedWaitingList()
{
    // The queue's pointers each carry a hold, and clear() gives those back; the entry being
    // explored is no longer queued, so its hold is released separately below.
    if (store && order != nullptr)
        clear();
    if (store && current != nullptr)
        store->releaseHold(current);
}

void CSSPassedWaitingList::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    if (key == &pipeline::key::COLOR_STATE_SET) {
        // The queued pointers lead into the old store, so they are drained before it is replaced.
        // As clear() also resets costBound, a bound given earlier is lost when a store or order is
        // exchanged.
        if (store && order != nullptr)
            clear();
        if (store && current != nullptr)  // the entry being explored belongs to the old store
            store->releaseHold(current);
        current = nullptr;
        store = static_cast<CSS*>(const_cast<void*>(value));
        if (store) {
            passed = store->newIndex();
            waiting = store->newIndex();
            indices = CSS::IndexSet{passed, waiting};
        } else {
            passed = waiting = 0;
            indices.clear();
        }
    } else if (key == &pipeline::key::STATE_ORDER) {
        // Entries queued in the old order would never come out once order points elsewhere, so the
        // list starts empty.
        if (store && order != nullptr)
            clear();
        StateOrder<key_t*>* made = newStateOrder<key_t*>(*static_cast<const int32_t*>(value));
        members.add(made);
        order = made;
    } else if (key == &pipeline::key::MINCOST) {
        costBound = *static_cast<const int32_t*>(value);
        // Each new bound restarts the countdown, so the sweep over stored entries is put off while
        // bounds keep arriving. New successors are tested against the bound at once.
        if (costBound <= NO_BOUND - 1)
            pruneCountdown = countdownStart;
    } else if (key == &pipeline::key::PRUNING) {
        cost = pipeline::valueFunction(value);
    } else if (key == &pipeline::key::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    } else if (key == &pipeline::key::STATISTICS) {
        setCollector(static_cast<StatisticsCollector*>(const_cast<void*>(value)));
        offer(1, CATEGORY, "Size", "states");
        offer(2, CATEGORY, "Load", "states");
    }
    // Comes last, so that an order created above receives this key as well.
    CompoundPassedWaitingList::setProperty(key, value);
}

void CSSPassedWaitingList::checkConfigured() const
{
    if (!store || order == nullptr)
        throw Bug("Passed/waiting list without store or search order");
}

bool CSSPassedWaitingList::prunes(SymbolicState* state) const
{
    // Reaching the bound is enough: with bound 100 a state of cost 100 is pruned and one of cost
    // 99 stays.
    return cost != nullptr && costBound < NO_BOUND && cost(state) >= costBound;
}

namespace {

// Successors held back before a batch is put early; a state has fewer.
constexpr size_t MOST_HELD = 256;

}  // namespace

bool CSSPassedWaitingList::tryPut(Successor* successor)
{
    checkConfigured();
    if (!batching)
        return put(successor, CSS::Handle(successor->state));
    try {
        // held takes over the state only when push_back succeeds; if it throws, the state is
        // released here. The answer true below says nothing about coverage, which is decided when
        // the batch is put.
        held.push_back(Held{*successor, CSS::Handle(successor->state)});
    } catch (...) {
        SymbolicState::release(successor->state);
        throw;
    }
    store->prefetchSlots(held.back().key);
    // The 256th successor empties the buffer, while batching stays on for those that follow.
    if (held.size() == MOST_HELD)
        putHeld();
    return true;
}

void CSSPassedWaitingList::endBatch()
{
    // Switched off first, so that an exception from putHeld does not leave the list holding back
    // later successors.
    batching = false;
    putHeld();
}

void CSSPassedWaitingList::putHeld()
{
    // The slots were fetched when the successors came; the entries their
    // hashes meet are all fetched before the first is put, so that the
    // batch's misses overlap rather than follow one another.
    taking.swap(held);
    size_t next = 0;  // the first successor not yet put: the rest are still ours
    try {
        for (const Held& h : taking)
            store->prefetchEntries(h.key);
        while (next < taking.size()) {
            // next moves on before put, because put disposes of its state even when it throws. If
            // the third of five throws, next is 3 and the handler releases only the states at 3
            // and 4.
            Held& h = taking[next++];
            put(&h.successor, h.key);
        }
    } catch (...) {
        for (size_t k = next; k < taking.size(); ++k)
            SymbolicState::release(taking[k].successor.state);
        taking.clear();
        throw;
    }
    taking.clear();
}

void CSSPassedWaitingList::dropHeld()
{
    for (const Held& h : held)
        SymbolicState::release(h.successor.state);
    held.clear();
    batching = false;
}

void CSSPassedWaitingList::prepare()
{
    dropHeld();
    CompoundPassedWaitingList::prepare();
}

void CSSPassedWaitingList::unprepare()
{
    dropHeld();
    CompoundPassedWaitingList::unprepare();
}

bool CSSPassedWaitingList::put(Successor* successor, const CSS::Handle& key)
{
    SymbolicState* s = successor->state;
    key_t* entry = nullptr;
    try {
        // The cost test comes first, as a pruned state must not remove any stored zone it
        // dominates.
        if (prunes(s)) {
            SymbolicState::release(s);
            return false;
        }
        dbm::fed_t& fed = s->getZone();
        // Works both ways: covered zones leave fed, and stored zones, passed or waiting, that the
        // new ones dominate leave the store. True means nothing is left to store.
        if (store->eliminate(key, fed, indices, indices, indices)) {
            SymbolicState::release(s);
            return false;
        }
        storeZones(*store, key, s, waiting, &indices, entry, [&](const dbm::dbm_t& zone, key_t* stored) {
            // The trailer is filled before queueing. If either step throws, entry still points to
            // the stored zone and the handler below takes it out again.
            stored->take(*s);
            addToOrder(*order, s, zone, stored);
        });
    } catch (...) {
        // entry is null unless the failure came between storing a zone and queueing it.
        dropUnqueued(*store, entry);
        SymbolicState::release(s);
        throw;
    }
    return passOnUnlessEmpty(successor);
}

bool CSSPassedWaitingList::tryGet(SymbolicStateReference** out)
{
    if (!store || order == nullptr)
        return false;
    // The sweep runs once per bound: from 1000, the first call leaves 999, the 1001st finds 0 and
    // prunes, and the counter then rests at -1 until a new bound arrives.
    const int32_t old = pruneCountdown;
    if (old >= 0)  // spent countdowns stay at -1
        pruneCountdown = old - 1;
    if (old == 0)
        pruneByCost();
    key_t* entry;
    while (order->remove(entry)) {
        // An entry dominated, merged or pruned since it was queued no longer has the waiting
        // index; only its hold remains to be given back.
        if (CSS::indexOf(entry) == waiting) {
            // A waiting zone that the other zones of its discrete part cover
            // together (only under the lower/upper subsumption, as at
            // insertion) would only reach what they do.
            if (!store->coveredByOthers(entry, indices)) {
                // The hold passes from the order to current. The entry stays under the waiting
                // index while it is explored, and release() moves it.
                current = entry;
                *out = this;
                return true;
            }
            store->moveEntry(entry, 0);
        }
        store->releaseHold(entry);
    }
    return false;
}

int CSSPassedWaitingList::pruneByCost()
{
    if (!store || cost == nullptr || costBound > NO_BOUND - 1)
        return 0;
    System* owner = system ? system.get() : store->getSystem();
    // The cost function takes a state, not an entry, so one scratch state is refilled for each
    // entry and released on both ways out.
    SymbolicState* scratch = SymbolicState::allocate(owner);
    int removed = 0;
    try {
        CSS::Iterator it = store->first(CSS::everyIndex());
        CSS::NoTrailer* entry;
        while (store->next(it, entry)) {
            store->loadEntry(entry, scratch);
            if (cost(scratch) >= costBound) {
                // The order may still hold a pointer to this entry; tryGet drops it later because
                // its index has changed.
                store->moveEntry(entry, 0);
                ++removed;
            }
        }
    } catch (...) {
        SymbolicState::release(scratch);
        throw;
    }
    SymbolicState::release(scratch);
    return removed;
}

unsigned CSSPassedWaitingList::getSize()
{
    return store ? store->getCount(waiting) : 0;
}

pipeline::Source<SymbolicStateReference*>* CSSPassedWaitingList::enumerate()
{
    return store ? new Enum(*this) : nullptr;
}

void CSSPassedWaitingList::clear()
{
    dropHeld();
    if (store) {
        key_t* entry;
        // Drained before relabelling so that no queued pointer outlives its entry. The entry in
        // current is not queued and keeps its hold.
        if (order != nullptr)
            while (order->remove(entry))
                store->releaseHold(entry);
        store->relabel(indices, 0);
    }
    // The bound belongs to the search just forgotten; kept, it would prune states of the next one.
    costBound = NO_BOUND;
    pruneCountdown = -1;
}

int CSSPassedWaitingList::getStoredCount()
{
    return store ? int(store->getCount(passed) + store->getCount(waiting)) : 0;
}

int32_t CSSPassedWaitingList::loadKey(key_t* entry, PublicState* state)
{
    SymbolicState* s = symbolic(state);
    // Keep flag and trace index live in the entry's trailer, not in the stored state, so they are
    // copied separately.
    store->loadEntry(entry, s);
    s->setKeep(entry->keep);
    s->setTraceIndex(entry->traceIndex);
    return entry->traceIndex;
}

int32_t CSSPassedWaitingList::load(PublicState* state)
{
    if (current == nullptr)
        throw Bug("No current state to load");
    return loadKey(current, state);
}

void CSSPassedWaitingList::release(bool remove)
{
    // Without a current entry, as after an earlier release, there is nothing to do.
    if (current == nullptr)
        return;
    if (remove) {
        store->moveEntry(current, 0);
    } else {
        store->releaseMeta(current);
        store->moveEntry(current, passed, &indices);
        // A union's entry keeps one trace record, which leads into its own
        // zone only: a search that starts again from the stored states (the
        // next query of a reused list) would return traces that do not
        // replay. Entries with a trace stay apart, as when they are stored.
        if (current->traceIndex < 0)
            store->mergeEntry(current, nullptr, &indices);
    }
    // The hold goes last, since merging may take the entry out of use while its pointer is still
    // needed here.
    store->releaseHold(current);
    current = nullptr;
}

int32_t CSSPassedWaitingList::get(int32_t id)
{
    // The numbers must match those offered under STATISTICS in setProperty.
    switch (id) {
    case 1:
        return getStoredCount();
    case 2:
        return int32_t(getSize());
    default:
        throw Bug("Unknown statistics ID");
    }
}

CSSPassedWaitingList::Enum::Enum(CSSPassedWaitingList& list)
    : list(list), iterator(list.store->first(list.indices))
{
}

bool CSSPassedWaitingList::Enum::tryGet(SymbolicStateReference** out)
{
    // Each call replaces current, and out is the same object every time, so a state must be loaded
    // before the next one is fetched.
    if (!list.store->next(iterator, current))
        return false;
    *out = this;
    return true;
}

int32_t CSSPassedWaitingList::Enum::load(PublicState* state)
{
    if (current == nullptr)
        throw Bug("No current state to load");
    return list.loadKey(current, state);
}

// ---- CHPassedWaitingList ----

pipeline::Connectable* CHPassedWaitingList::newInstance(const FilterConfiguration*)
{
    return new CHPassedWaitingList;
}

bool CHPassedWaitingList::tryPut(Successor* successor)
{
    // Unlike the exact list, this one does not look at batching: the successor is stored at once
    // even within a batch.
    checkConfigured();
    SymbolicState* s = successor->state;
    try {
        dbm::fed_t& fed = s->getZone();
        // An empty federation would have no front() to store below.
        if (fed.isEmpty()) {
            SymbolicState::release(s);
            return false;
        }
        CSS::Handle key(s);
        CSS::CanvasIterator it = store->findEntry(key, indices);
        // Leaves a single zone, so front() further down is the whole federation.
        fed.mergeToHull();
        key_t* found;
        if (store->next(it, found)) {
            // For one clock and equal costs, with [0,2] stored: [5,6] is incomparable (0) and
            // [0,6] is stored instead; [0,5] contains the old hull (1) and replaces it; [1,2] is
            // covered and dropped.
            switch (store->relateAndEliminate(fed, SymbolicState::getCriterionValue(s), found)) {
            case 0:
                store->hullWithEntry(fed, found);
                // The old hull goes whether passed or waiting. If it was still queued, tryGet
                // skips it by its index.
                store->moveEntry(found, 0);
                break;
            case 1:
                store->moveEntry(found, 0);
                break;
            default:
                SymbolicState::release(s);
                return false;
            }
        }
        // storeAndQueue undoes its own entry on failure, so the handler below has only the state
        // to release.
        storeAndQueue(*store, key, fed.front(), waiting, s, *order);
    } catch (...) {
        SymbolicState::release(s);
        throw;
    }
    passOn(successor);
    return true;
}

// ---- CSSBitStateHashingPassedWaitingList ----

pipeline::Connectable* CSSBitStateHashingPassedWaitingList::newInstance(const FilterConfiguration*)
{
    return new CSSBitStateHashingPassedWaitingList;
}

CSSBitStateHashingPassedWaitingList::~CSSBitStateHashingPassedWaitingList()
{
    // The bits go with their pages: clearing them first would touch every page.
    if (store && order != nullptr)
        dropEntries();
    if (store && current.entry != nullptr)
        store->releaseHold(current.entry);
    freeBits();
}

void CSSBitStateHashingPassedWaitingList::freeBits()
{
    // munmap needs the length that was mapped, which bitBytes records.
    if (bits != nullptr)
        ::munmap(bits, bitBytes);
    bits = nullptr;
    bitBytes = 0;
}

void CSSBitStateHashingPassedWaitingList::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    // Comes first here, so an order created below does not see the key that created it.
    CompoundPassedWaitingList::setProperty(key, value);
    if (key == &pipeline::key::COLOR_STATE_SET) {
        if (store && order != nullptr)
            clear();
        if (store && current.entry != nullptr)  // the entry being explored belongs to the old store
            store->releaseHold(current.entry);
        current = Element{0, 0, nullptr, -1};
        store = static_cast<CSS*>(const_cast<void*>(value));
        if (store) {
            waiting = store->newIndex();
            indices = CSS::IndexSet{waiting};
        } else {
            waiting = 0;
            indices.clear();
        }
    } else if (key == &pipeline::key::STATE_ORDER) {
        if (store && order != nullptr)
            clear();
        StateOrder<Element>* made = newStateOrder<Element>(*static_cast<const int32_t*>(value));
        members.add(made);
        order = made;
    } else if (key == &pipeline::key::PASSEDSIZE) {
        // The bit index is a 32-bit hash shifted right by 32 - b.
        const int32_t b = std::clamp(*static_cast<const int32_t*>(value), 5, 32);
        // A new size forgets the passed states. Until prepare() maps a new array, isBitSet answers
        // false and release() records nothing.
        if (b != hashBits) {
            freeBits();
            hashBits = b;
        }
    } else if (key == &pipeline::key::STATISTICS) {
        setCollector(static_cast<StatisticsCollector*>(const_cast<void*>(value)));
        offer(1, CATEGORY, "Load", "states");
    } else if (key == &pipeline::key::MINCOST) {
        // The bound is tested only when successors are put; entries already waiting are not swept.
        costBound = *static_cast<const int32_t*>(value);
    } else if (key == &pipeline::key::PRUNING) {
        cost = pipeline::valueFunction(value);
    }
}

void CSSBitStateHashingPassedWaitingList::prepare()
{
    CompoundPassedWaitingList::prepare();
    if (bits == nullptr) {
        // Each word holds 32 bits: b = 27 takes 2^22 words or 16 MiB, and b = 32 takes 512 MiB of
        // address space.
        const size_t bytes = (size_t(1) << (hashBits - 5)) * sizeof(uint32_t);
        void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        // mmap reports failure by MAP_FAILED, which is not a null pointer.
        if (pages == MAP_FAILED)
            throw std::bad_alloc();
        bits = static_cast<uint32_t*>(pages);
        bitBytes = bytes;
    }
}

bool CSSBitStateHashingPassedWaitingList::isBitSet(uint32_t i) const
{
    return bits != nullptr && (bits[i >> 5] & (1u << (i & 31))) != 0;
}

bool CSSBitStateHashingPassedWaitingList::tryPut(Successor* successor)
{
    if (!store || order == nullptr)
        throw Bug("Passed/waiting list without store or search order");
    SymbolicState* s = successor->state;
    CSS::NoTrailer* entry = nullptr;
    try {
        if (cost != nullptr && costBound <= NO_BOUND - 1 && cost(s) >= costBound) {
            SymbolicState::release(s);
            return false;
        }
        CSS::Handle key(s);
        dbm::fed_t& fed = s->getZone();
        // Compares with waiting entries only; states already explored are known by their bits,
        // which tryGet tests.
        if (store->eliminate(key, fed, indices, indices, indices)) {
            SymbolicState::release(s);
            return false;
        }
        const uint32_t h = hashVariables(*s, hashLocations(*s));
        storeZones(*store, key, s, waiting, nullptr, entry, [&](const dbm::dbm_t& zone, CSS::NoTrailer* stored) {
            const uint32_t hz = hashZone(zone, h);
            // The bit is worked out once, while the zone is at hand, and travels with the element.
            // Keep flag and trace index do too, as these entries have no trailer.
            const Element element{hashBits == 32 ? hz : hz >> (32 - hashBits), s->getKeep(), stored,
                                  s->getTraceIndex()};
            addToOrder(*order, s, zone, element);
        });
    } catch (...) {
        dropUnqueued(*store, entry);
        SymbolicState::release(s);
        throw;
    }
    return passOnUnlessEmpty(successor);
}

bool CSSBitStateHashingPassedWaitingList::tryGet(SymbolicStateReference** out)
{
    if (!store || order == nullptr)
        return false;
    Element element;
    while (order->remove(element)) {
        // Testing the bit here rather than in tryPut also catches states explored since this one
        // was queued.
        if (CSS::indexOf(element.entry) == waiting && !isBitSet(element.bit)) {
            current = element;
            *out = this;
            return true;
        }
        store->releaseHold(element.entry);
    }
    return false;
}

unsigned CSSBitStateHashingPassedWaitingList::getSize()
{
    return store ? store->getCount(waiting) : 0;
}

void CSSBitStateHashingPassedWaitingList::dropEntries()
{
    if (store) {
        Element element;
        if (order != nullptr)
            while (order->remove(element))
                store->releaseHold(element.entry);
        store->relabel(indices, 0);
    }
}

void CSSBitStateHashingPassedWaitingList::clear()
{
    dropEntries();
    // Handing the pages back to the kernel zeroes them on their next touch.
    if (bits != nullptr && ::madvise(bits, bitBytes, MADV_DONTNEED) != 0)
        std::memset(bits, 0, bitBytes);
    // As in the exact list, the bound goes with the states it was found for.
    costBound = NO_BOUND;
}

int32_t CSSBitStateHashingPassedWaitingList::load(PublicState* state)
{
    if (current.entry == nullptr)
        throw Bug("No current state to load");
    SymbolicState* s = symbolic(state);
    store->loadEntry(current.entry, s);
    s->setKeep(current.keep);
    s->setTraceIndex(current.traceIndex);
    return current.keep;
}

void CSSBitStateHashingPassedWaitingList::release(bool remove)
{
    if (current.entry == nullptr)
        return;
    // Only an explored state that is kept leaves a mark; a removed one may be stored and explored
    // again.
    if (!remove && bits != nullptr)
        bits[current.bit >> 5] |= 1u << (current.bit & 31);
    store->moveEntry(current.entry, 0);
    store->releaseHold(current.entry);
    // An empty element makes a second release do nothing and a load without a new tryGet throw.
    current = Element{0, 0, nullptr, -1};
}

int32_t CSSBitStateHashingPassedWaitingList::get(int32_t id)
{
    if (id == 1)
        return int32_t(getSize());
    // Only number 1 is offered in setProperty, so other numbers are a caller's mistake.
    throw Bug("Unknown statistics ID");
}
