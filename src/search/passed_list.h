// Passed lists, for searches that keep their own waiting structure (the
// depth-first liveness and robust searches): as filters they take out of each
// successor the zones already stored and pass the rest on; the search stores
// an explored state explicitly with add. Exact zones (CSSPassedList), one
// convex hull per discrete part (CHPassedList) or hash bits (BitStatePassedList).
#pragma once

#include <cstdint>

#include "pipeline/filter.h"
#include "search/successor.h"
#include "search/symbolic_state_store.h"

class FilterConfiguration;
class PublicState;

/// A filter of successors that knows the states stored with add. Putting a
/// successor hands its state over: it goes on or back to its pool (false).
class PassedList : public pipeline::AbstractFilter<Successor, Successor> {
public:
    /// Forgets every stored state.
    virtual void clear() = 0;
    /// Stores the state's zones as passed; the state stays the caller's (its
    /// federation may lose the zones found covered).
    virtual void add(PublicState* state) = 0;

protected:
    /// Hands the successor to the sink (its answer is not used); without a
    /// sink the state goes back to its pool.
    void passOn(Successor* successor);
};

/// Exact zones in a shared CSS under one index of its own.
class CSSPassedList : public PassedList {
public:
    /// A list without store (the factory for representations 0 and 1).
    static pipeline::Connectable* newInstance(const FilterConfiguration* registry);

    CSSPassedList() = default;
    ~CSSPassedList() override;

    /// "verifier:COLOR_STATE_SET" only: clears, then takes the store and a new index.
    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    /// Drops the zones covered by stored zones at no lower cost; stores nothing.
    bool tryPut(Successor* successor) override;
    void clear() override;
    /// Removes the stored zones a zone of the state dominates and stores the rest.
    void add(PublicState* state) override;

    CSS* getStore() const { return store.get(); }
    uint32_t getIndex() const { return index; }

protected:
    /// Checks that the list has a store.
    void checkConfigured() const;

    base::Pointer<CSS> store;
    CSS::IndexSet indices;
    CSS::IndexSet removable;  // stays empty: filtering never removes stored zones
    uint32_t index = 0;
};

/// One convex hull per discrete part.
class CHPassedList : public CSSPassedList {
public:
    /// A list without store (the factory for representation 3).
    static pipeline::Connectable* newInstance(const FilterConfiguration* registry);

    /// A successor incomparable with the stored hull is widened to the hull of both.
    bool tryPut(Successor* successor) override;
    /// Replaces the stored hull by the hull with the state's zones.
    void add(PublicState* state) override;
};

/// Passed states as bits of a 2^b-bit array indexed by a hash of each zone
/// with its discrete part; colliding zones count as passed.
class BitStatePassedList : public PassedList {
public:
    /// A list with b = 27 and no array (the factory for representation 2).
    static pipeline::Connectable* newInstance(const FilterConfiguration* registry);

    BitStatePassedList() = default;
    ~BitStatePassedList() override;
    BitStatePassedList(const BitStatePassedList&) = delete;
    BitStatePassedList& operator=(const BitStatePassedList&) = delete;

    /// "verifier:PASSEDSIZE" only (5 to 32).
    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    /// Builds the bit array when there is none.
    void prepare() override;
    /// Drops the zones whose bit is set.
    bool tryPut(Successor* successor) override;
    void clear() override;
    /// Sets the bit of every zone of the state.
    void add(PublicState* state) override;

    int32_t getHashBits() const { return hashBits; }
    /// The bit of a zone of a state whose discrete part hashes to h.
    uint32_t bitOf(const dbm::dbm_t& zone, uint32_t h) const;

private:
    void freeBits();

    int32_t hashBits = 27;
    uint32_t* bits = nullptr;  // owned (calloc), 2^(b-5) words
};
