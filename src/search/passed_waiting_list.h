// Passed/waiting lists, the stores of forward searches: successors come in
// through tryPut and, unless covered, are stored as waiting entries of a CSS
// and queued in a search order; the search takes them out through tryGet as
// SymbolicStateReferences, loads, explores and releases them. Exact zones
// (CSSPassedWaitingList), one convex hull per discrete part
// (CHPassedWaitingList), and passed states kept as bits of a hash array
// (CSSBitStateHashingPassedWaitingList).
#pragma once

#include <cstdint>
#include <vector>

#include "base/object.h"
#include "model/symbolic_state.h"
#include "pipeline/connectable_collection.h"
#include "pipeline/filter.h"
#include "search/state_order.h"
#include "search/statistics.h"
#include "search/successor.h"
#include "search/symbolic_state_store.h"

class FilterConfiguration;
class PublicState;
class System;

/// The handle of one stored state handed out by a store.
class SymbolicStateReference : public base::Object {
public:
    /// Writes the stored state into state (a symbolic state); answers the
    /// stored trace index (keep flag for the bit-state list).
    virtual int32_t load(PublicState* state) = 0;
    /// Lets go of the stored state, removing it from the store when remove is true.
    virtual void release(bool remove) = 0;
};

/// The interface of every passed/waiting list. Putting a successor hands its
/// state over: it goes on to the downstream sink with the successor or back to
/// its System's pool (answer false).
class PassedWaitingList : public pipeline::Generator<Successor>,
                          public pipeline::Buffer<Successor, SymbolicStateReference*> {
public:
    /// The downstream sink of accepted successors (not owned).
    void setSink(pipeline::Sink<Successor>* next) override { sink = next; }
    /// A new enumeration of the stored states, owned by the caller, or null.
    virtual pipeline::Source<SymbolicStateReference*>* enumerate() = 0;
    /// Forgets every stored and waiting state.
    virtual void clear() = 0;
    /// Number of stored states (0 for lists that do not count them).
    virtual int getStoredCount() { return 0; }
    /// Brackets the successors of one state. In between, a list may hold the
    /// successors put back (tryPut answering true) and store them, in the
    /// order they came, by endBatch; these do nothing.
    virtual void beginBatch() {}
    virtual void endBatch() {}

protected:
    /// Hands the successor to the sink (its answer is not used); without a
    /// sink the state goes back to its pool.
    void passOn(Successor* successor);
    /// passOn, unless storing emptied the state's zone (every zone of it was
    /// merged away): the state is then released. Answers whether it went on.
    bool passOnUnlessEmpty(Successor* successor);
    /// Adds element to order for one zone of state: an order that reads the
    /// state sees a copy of it holding that zone alone.
    template <typename T>
    static void addToOrder(StateOrder<T>& order, SymbolicState* state, const dbm::dbm_t& zone, const T& element)
    {
        if (!order.readsState() || state->getZone().size() == 1) {
            order.add(state, element);
            return;
        }
        SymbolicState* copy = state->cloneDiscrete();
        try {
            copy->getZone().assignZone(zone);
            order.add(copy, element);
        } catch (...) {
            SymbolicState::release(copy);
            throw;
        }
        SymbolicState::release(copy);
    }
    /// Lets go of an entry that was stored but not queued (null: nothing):
    /// no one else would.
    static void dropUnqueued(CSS& store, const void* entry);
    /// Stores zone of the state as one entry under index, takes the state's
    /// trailer values into it and queues it in order; undoes the entry when
    /// queueing fails.
    template <typename Key>
    static void storeAndQueue(CSS& store, const CSS::Handle& key, const dbm::dbm_t& zone, uint32_t index,
                              SymbolicState* state, StateOrder<Key*>& order)
    {
        Key* entry = nullptr;
        store.add(key, zone, index, entry);
        try {
            entry->take(*state);
            addToOrder(order, state, zone, entry);
        } catch (...) {
            dropUnqueued(store, entry);
            throw;
        }
    }

    pipeline::Sink<Successor>* sink = nullptr;
};

/// A passed/waiting list built from member stages (its orders), which it owns
/// and to which it forwards settings and run bracketing, newest first.
class CompoundPassedWaitingList : public PassedWaitingList {
public:
    void prepare() override { members.prepare(); }
    void unprepare() override { members.unprepare(); }
    void setProperty(const pipeline::PropertyKey* key, const void* value) override
    {
        members.setProperty(key, value);
    }

protected:
    pipeline::ConnectableCollection members;
};

/// Exact zones: covered zones are dropped, dominated stored zones removed.
/// A stored zone is waiting until explored, then passed (or removed).
class CSSPassedWaitingList : public CompoundPassedWaitingList,
                             public AbstractStatisticsProvider,
                             public SymbolicStateReference {
public:
    /// The trailer of each entry, one word: stored states are many.
    struct key_t {
        int32_t traceIndex : 31;  // -1 when the state has none
        uint32_t keep : 1;        // set: stays passed after exploration

        /// Takes the state's trace index and keep flag; throws std::bad_alloc
        /// for a trace index beyond 31 bits (the trace store would be full).
        void take(const SymbolicState& state);
    };
    static_assert(sizeof(key_t) == 4, "one word per stored state");

    /// The enumeration of the stored states (both indices). It refers to the
    /// list and its store without holding them and must not outlive them.
    class Enum : public pipeline::Source<SymbolicStateReference*>, public SymbolicStateReference {
    public:
        explicit Enum(CSSPassedWaitingList& list);
        bool tryGet(SymbolicStateReference** out) override;
        int32_t load(PublicState* state) override;
        /// Does nothing: enumerated states stay as they are.
        void release(bool) override {}

    private:
        CSSPassedWaitingList& list;
        CSS::Iterator iterator;
        key_t* current = nullptr;
    };

    /// A list without store or order (the factory of the exact list).
    static pipeline::Connectable* newInstance(const FilterConfiguration* registry);

    CSSPassedWaitingList() = default;
    /// Clears the list, then lets go of the store and the collector.
    ~CSSPassedWaitingList() override;

    /// "verifier:COLOR_STATE_SET", "verifier:STATE_ORDER", "verifier:MINCOST",
    /// "verifier:PRUNING", "verifier:SYSTEM", "verifier:STATISTICS"; then every
    /// key goes to the orders.
    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    /// Needs a store and an order. Within a batch the successor waits.
    bool tryPut(Successor* successor) override;
    /// Successors put until endBatch wait; endBatch then fetches what their
    /// lookups read first for all of them at once, and puts them in order.
    void beginBatch() override { batching = true; }
    void endBatch() override;
    /// Both release what a run ended by an exception left held back, then
    /// reach the orders.
    void prepare() override;
    void unprepare() override;
    /// The next waiting entry (out: the list itself, standing for it).
    bool tryGet(SymbolicStateReference** out) override;
    /// Entries under the waiting index.
    unsigned getSize() override;

    pipeline::Source<SymbolicStateReference*>* enumerate() override;
    void clear() override;
    int getStoredCount() override;

    /// The current entry into state; its keep flag and trace index too.
    int32_t load(PublicState* state) override;
    /// Removes the current entry, or keeps it as passed (merged when possible).
    void release(bool remove) override;

    /// 1 "Size" (passed and waiting), 2 "Load" (waiting).
    int32_t get(int32_t id) override;

    /// Removes every entry of the store (every index) whose cost reaches the
    /// bound; answers how many.
    int pruneByCost();

    CSS* getStore() const { return store.get(); }
    uint32_t getPassedIndex() const { return passed; }
    uint32_t getWaitingIndex() const { return waiting; }

protected:
    /// Checks that the list has a store and an order.
    void checkConfigured() const;
    /// Whether the cost function prunes the state at the current bound.
    bool prunes(SymbolicState* state) const;
    /// Loads an entry's state with its trailer's flags; answers the trace index.
    int32_t loadKey(key_t* entry, PublicState* state);
    /// tryPut's work on a successor whose key is made.
    bool put(Successor* successor, const CSS::Handle& key);
    /// Puts the successors held back.
    void putHeld();
    /// Releases the states of the successors held back.
    void dropHeld();

    base::Pointer<CSS> store;
    StateOrder<key_t*>* order = nullptr;  // a member of the collection
    key_t* current = nullptr;
    CSS::IndexSet indices;
    uint32_t passed = 0;
    uint32_t waiting = 0;
    base::Pointer<System> system;
    pipeline::StateFunction cost = nullptr;
    int32_t pruneCountdown = -1;
    int32_t costBound = 0x3fffffff;
    int32_t countdownStart = 1000;

private:
    // A successor held back in a batch, with its key (and so its hashes)
    // made when it came, when the lookup's first fetch was started.
    struct Held {
        Successor successor;
        CSS::Handle key;
    };
    std::vector<Held> held;
    std::vector<Held> taking;  // the batch being put, so that a put may hold new ones
    bool batching = false;
};

/// One convex hull per discrete part: a new zone widens the stored hull, and
/// the grown hull waits again, passed or not.
class CHPassedWaitingList : public CSSPassedWaitingList {
public:
    /// A list without store or order (the factory of the hull list).
    static pipeline::Connectable* newInstance(const FilterConfiguration* registry);

    bool tryPut(Successor* successor) override;
};

/// Waiting states are stored exactly; passed ones only as bits of a 2^b-bit
/// array indexed by a hash of the state (collisions are accepted).
class CSSBitStateHashingPassedWaitingList : public CompoundPassedWaitingList,
                                            public AbstractStatisticsProvider,
                                            public SymbolicStateReference {
public:
    /// An element of the order.
    struct Element {
        uint32_t bit;            // index in the bit array
        int32_t keep;            // the state's keep flag
        CSS::NoTrailer* entry;   // the waiting entry
        int32_t traceIndex;      // the state's trace record, -1 for none
    };

    /// A list with b = 27, without store, order or bit array (the factory).
    static pipeline::Connectable* newInstance(const FilterConfiguration* registry);

    CSSBitStateHashingPassedWaitingList() = default;
    /// Clears the list, frees the bit array, lets go of store and collector.
    ~CSSBitStateHashingPassedWaitingList() override;

    /// Every key goes to the orders first; then "verifier:COLOR_STATE_SET",
    /// "verifier:STATE_ORDER", "verifier:PASSEDSIZE" (5 to 32),
    /// "verifier:STATISTICS", "verifier:MINCOST", "verifier:PRUNING".
    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    /// Prepares the orders and builds the bit array when there is none.
    void prepare() override;
    bool tryPut(Successor* successor) override;
    /// The next waiting entry whose bit is clear.
    bool tryGet(SymbolicStateReference** out) override;
    unsigned getSize() override;

    /// Null: stored states cannot be enumerated.
    pipeline::Source<SymbolicStateReference*>* enumerate() override { return nullptr; }
    void clear() override;

    /// The current entry into state with its keep flag and trace index;
    /// answers the keep flag.
    int32_t load(PublicState* state) override;
    /// Sets the entry's bit unless removing; the entry leaves the store either way.
    void release(bool remove) override;

    /// 1 "Load" (waiting).
    int32_t get(int32_t id) override;

    int32_t getHashBits() const { return hashBits; }
    /// Whether bit i of the array is set (false without array).
    bool isBitSet(uint32_t i) const;

private:
    /// Takes every element out of the order and every entry out of the store.
    void dropEntries();
    void freeBits();

    base::Pointer<CSS> store;
    int32_t hashBits = 27;
    // Owned: anonymous pages of 2^(b-5) words that the kernel zeroes on first
    // touch, so neither building nor clearing a large table costs its size.
    uint32_t* bits = nullptr;
    size_t bitBytes = 0;
    StateOrder<Element>* order = nullptr;  // a member of the collection
    Element current{0, 0, nullptr, -1};
    int32_t costBound = 0x3fffffff;
    pipeline::StateFunction cost = nullptr;
    uint32_t waiting = 0;
    CSS::IndexSet indices;
};
