/*
 * Remembers explored zones for a search and takes out of each new successor the zones already
 * remembered. States enter through add, which leaves them with the caller; tryPut takes over its
 * successor's state, compares its federation with what is stored, and hands it on or gives it
 * back. Two lists keep entries in a shared store under an index of their own, while the third
 * keeps only hashed bits. Configuration comes first: the store-backed lists throw without a store,
 * and the bit list throws until prepare has run.
 */
#include "search/passed_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "model/errors.h"
#include "model/symbolic_state.h"

namespace {

SymbolicState* symbolic(PublicState* state)
{
    SymbolicState* s = state != nullptr ? state->getSymbolicState() : nullptr;
    if (s == nullptr)
        throw Bug("A passed list stores only symbolic states");
    return s;
}

}  // namespace

void PassedList::passOn(Successor* successor)
{
    if (sink != nullptr)
        sink->tryPut(successor);
    else
        SymbolicState::release(successor->state);
}

// ---- CSSPassedList ----

pipeline::Connectable* CSSPassedList::newInstance(const FilterConfiguration*)
{
    return new CSSPassedList;
}

CSSPassedList::~CSSPassedList()
{
    clear();
}

void CSSPassedList::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    if (key != &pipeline::key::COLOR_STATE_SET)
        return;
    // Runs while store and indices are still the old ones, since clear() relabels through both;
    // afterwards this list's old entries could no longer be reached.
    clear();
    store = static_cast<CSS*>(const_cast<void*>(value));
    index = store ? store->newIndex() : 0;
    indices = store ? CSS::IndexSet{index} : CSS::IndexSet{};
}

void CSSPassedList::checkConfigured() const
{
    if (!store)
        throw Bug("Passed list without store");
}

void CSSPassedList::clear()
{
    // Index 0 stands for entries out of use, so moving them there takes them out of lookups under
    // this list's index; entries under the store's other indices stay.
    if (store)
        store->relabel(indices, 0);
}

bool CSSPassedList::tryPut(Successor* successor)
{
    checkConfigured();
    SymbolicState* s = successor->state;
    bool covered;
    try {
        // True means that no zone of the successor is left; otherwise s keeps just the uncovered
        // ones, and those travel on.
        covered = store->eliminate(CSS::Handle(s), s->getZone(), removable, indices, indices);
    } catch (...) {
        // A failed lookup still uses up the state: it is released here, so the caller must not
        // release it again.
        SymbolicState::release(s);
        throw;
    }
    if (covered) {
        SymbolicState::release(s);
        return false;
    }
    passOn(successor);
    return true;
}

void CSSPassedList::add(PublicState* state)
{
    checkConfigured();
    SymbolicState* s = symbolic(state);
    CSS::Handle key(s);
    // With the list's own indices as third argument, unlike in tryPut, the call also removes
    // stored zones that the new ones dominate.
    if (store->eliminate(key, s->getZone(), indices, indices, indices))
        return;
    for (const dbm::dbm_t& zone : s->getZone()) {
        CSS::NoTrailer* entry = nullptr;
        store->add(key, zone, index, entry);
        // No queue keeps a pointer to the entry, so the hold that comes with a new entry is given
        // back at once.
        store->releaseHold(entry);
    }
}

// ---- CHPassedList ----

pipeline::Connectable* CHPassedList::newInstance(const FilterConfiguration*)
{
    return new CHPassedList;
}

bool CHPassedList::tryPut(Successor* successor)
{
    checkConfigured();
    SymbolicState* s = successor->state;
    try {
        CSS::Handle key(s);
        CSS::CanvasIterator it = store->findEntry(key, indices);
        CSS::NoTrailer* found;
        // One look is enough, as add() keeps one entry per discrete part. Answer 0 widens the
        // successor by the stored hull, 1 lets it pass as it is, and the others mean it is
        // covered.
        if (store->next(it, found)) {
            dbm::fed_t& fed = s->getZone();
            switch (store->relateAndEliminate(fed, SymbolicState::getCriterionValue(s), found)) {
            case 0:
                store->hullWithEntry(fed, found);
                break;
            case 1:
                break;
            default:
                SymbolicState::release(s);
                return false;
            }
        }
    } catch (...) {
        SymbolicState::release(s);
        throw;
    }
    passOn(successor);
    return true;
}

void CHPassedList::add(PublicState* state)
{
    checkConfigured();
    SymbolicState* s = symbolic(state);
    CSS::Handle key(s);
    CSS::CanvasIterator it = store->findEntry(key, indices);
    dbm::fed_t& fed = s->getZone();
    // Changes the caller's state: its zones become one hull, which is why front() below stands for
    // the whole federation.
    fed.mergeToHull();
    CSS::NoTrailer* found;
    if (store->next(it, found)) {
        switch (store->relateAndEliminate(fed, SymbolicState::getCriterionValue(s), found)) {
        case 0:
            // The old hull is folded into fed before its entry leaves the store, so the new entry
            // covers what the old one did.
            store->hullWithEntry(fed, found);
            store->moveEntry(found, 0);
            break;
        case 1:
            store->moveEntry(found, 0);
            break;
        default:
            return;
        }
    }
    // An empty federation has no first zone to store.
    if (fed.isEmpty())
        return;
    CSS::NoTrailer* entry = nullptr;
    store->add(key, fed.front(), index, entry);
    store->releaseHold(entry);
}

// ---- BitStatePassedList ----

pipeline::Connectable* BitStatePassedList::newInstance(const FilterConfiguration*)
{
    return new BitStatePassedList;
}

BitStatePassedList::~BitStatePassedList()
{
    freeBits();
}

void BitStatePassedList::freeBits()
{
    std::free(bits);
    bits = nullptr;
}

void BitStatePassedList::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    if (key != &pipeline::key::PASSEDSIZE)
        return;
    // The bit index is a 32-bit hash shifted right by 32 - b.
    const int32_t b = std::clamp(*static_cast<const int32_t*>(value), 5, 32);
    // A new size throws the marks away, and prepare() must run again before the next tryPut or
    // add; the same size keeps them.
    if (b != hashBits) {
        freeBits();
        hashBits = b;
    }
}

void BitStatePassedList::prepare()
{
    if (bits != nullptr)
        return;
    bits = static_cast<uint32_t*>(std::calloc(size_t(1) << (hashBits - 5), sizeof(uint32_t)));
    if (bits == nullptr)
        throw std::bad_alloc();
}

void BitStatePassedList::clear()
{
    if (bits != nullptr)
        std::memset(bits, 0, (size_t(1) << (hashBits - 5)) * sizeof(uint32_t));
}

uint32_t BitStatePassedList::bitOf(const dbm::dbm_t& zone, uint32_t h) const
{
    // The top b bits of the hash pick the bit: with b = 27, hash 0xffffffff gives 0x07ffffff,
    // which is bit 31 of word 4194303, the last of 2^22.
    const uint32_t hz = hashZone(zone, h);
    return hashBits == 32 ? hz : hz >> (32 - hashBits);
}

bool BitStatePassedList::tryPut(Successor* successor)
{
    if (bits == nullptr)
        throw Bug("Bit-state passed list used before prepare");
    SymbolicState* s = successor->state;
    // Must be computed just as in add(), or stored zones would not be found again.
    const uint32_t h = hashVariables(*s, hashLocations(*s));
    dbm::fedhead_t* head = s->getZone().getPrivateHead();
    // link is the pointer that leads to the current node, so unlinking the first node needs no
    // special case; it advances only when the node stays.
    for (dbm::fdbm_t** link = &head->first; *link != nullptr;) {
        dbm::fdbm_t* node = *link;
        const uint32_t bit = bitOf(node->zone, h);
        // Bit 37, for example, is bit 5 of word 1.
        if ((bits[bit >> 5] & (1u << (bit & 31))) != 0) {
            *link = node->next;
            dbm::fdbm_t::recycle(node);
            --head->size;
        } else {
            link = &node->next;
        }
    }
    if (head->size == 0) {
        SymbolicState::release(s);
        return false;
    }
    passOn(successor);
    return true;
}

void BitStatePassedList::add(PublicState* state)
{
    if (bits == nullptr)
        throw Bug("Bit-state passed list used before prepare");
    SymbolicState* s = symbolic(state);
    const uint32_t h = hashVariables(*s, hashLocations(*s));
    for (const dbm::dbm_t& zone : s->getZone()) {
        const uint32_t bit = bitOf(zone, h);
        bits[bit >> 5] |= 1u << (bit & 31);
    }
}
