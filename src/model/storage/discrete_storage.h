// Interned storage of integer vectors for the symbolic-state store: the
// DiscreteStorage interface, CopyIntStorage (plain word copies in a chained
// hash table) and the factory that picks a kind by number. Equal vectors
// stored twice give the same handle, so stored parts compare by handle.
#pragma once

#include <cstdint>

#include "base/data_allocator.h"
#include "base/hash.h"
#include "base/object.h"
#include "model/storage/bucket_arrays.h"

namespace storage {

/// The handle of a stored item: 0 for the empty item, else a value whose
/// meaning belongs to the storage that made it.
using stored_t = uintptr_t;

/// One record of a linked table for DiscreteStorage::expandLinked: it is
/// written to output[position]; next is the following record, -1 ending the chain.
struct link_t {
    uint32_t position;
    int32_t next;
};

/// Interned integer vectors. Memory comes from the allocator handed in.
/// Location vectors are stored as the locations' ids (their positions in the
/// System's location table). Handles are trusted: one from another storage
/// is not detected.
class DiscreteStorage : public base::Object {
public:
    explicit DiscreteStorage(const base::Pointer<base::DataAllocator>& allocator) : allocator(allocator) {}

    /// For each stored value v, writes the chain of records starting at
    /// records[v] into output, each at its position.
    virtual void expandLinked(const link_t** output, const link_t* records, stored_t stored) = 0;
    /// Writes the stored location ids into output; answers the length.
    virtual int32_t loadLocations(int32_t* output, stored_t stored) = 0;
    /// Interns a location vector given as the locations' ids (never negative).
    virtual stored_t storeLocations(const int32_t* ids, int32_t length, uint32_t hash) = 0;
    virtual bool equalsLocations(const int32_t* ids, int32_t length, stored_t stored) = 0;
    /// Writes the stored values into output; answers the length (0 for handle 0).
    virtual int32_t load(int32_t* output, stored_t stored) = 0;
    /// Interns the vector; length 0 gives handle 0.
    virtual stored_t store(const int32_t* values, int32_t length, uint32_t hash) = 0;
    /// Same length and values (handle 0 equals only length 0).
    virtual bool equals(const int32_t* values, int32_t length, stored_t stored) = 0;
    /// Writes 0 to output[0..length), then the stored values in order into the
    /// positions whose mask bit is set; answers the stored length.
    virtual int32_t loadMasked(int32_t* output, int32_t length, stored_t stored, const uint32_t* mask) = 0;
    /// Interns the values at the positions whose bit is set (bit i of word w
    /// is position 32w + i); no bit set gives handle 0.
    virtual stored_t storeMasked(const int32_t* values, const uint32_t* mask, int32_t maskWords, uint32_t hash) = 0;
    /// Whether the selected values equal the stored ones.
    virtual bool equalsMasked(const int32_t* values, stored_t stored, const uint32_t* mask, int32_t maskWords) = 0;
    /// Forgets every item (their memory stays with the allocator).
    virtual void clear() = 0;
    /// Does nothing: stored vectors stay until the storage is cleared or destroyed.
    virtual void release(stored_t) {}
    /// The stored length (0 for handle 0).
    virtual int32_t length(stored_t stored) = 0;

protected:
    base::Pointer<base::DataAllocator> allocator;
};

/// Vectors as plain word copies. Item: the chain link, a tag word (hash bits
/// 16-31; the length in bits 0-15 when below 32768, else 32768 and a length
/// word), then the values. The handle is the address of the tag word.
class CopyIntStorage : public DiscreteStorage {
public:
    /// growthShift s: the table doubles when (mask >> s) < items, up to 2^26 buckets.
    CopyIntStorage(const base::Pointer<base::DataAllocator>& allocator, uint32_t growthShift);
    ~CopyIntStorage() override;

    void expandLinked(const link_t** output, const link_t* records, stored_t stored) override;
    int32_t loadLocations(int32_t* output, stored_t stored) override;
    stored_t storeLocations(const int32_t* ids, int32_t length, uint32_t hash) override;
    bool equalsLocations(const int32_t* ids, int32_t length, stored_t stored) override;
    int32_t load(int32_t* output, stored_t stored) override;
    stored_t store(const int32_t* values, int32_t length, uint32_t hash) override;
    bool equals(const int32_t* values, int32_t length, stored_t stored) override;
    int32_t loadMasked(int32_t* output, int32_t length, stored_t stored, const uint32_t* mask) override;
    stored_t storeMasked(const int32_t* values, const uint32_t* mask, int32_t maskWords, uint32_t hash) override;
    bool equalsMasked(const int32_t* values, stored_t stored, const uint32_t* mask, int32_t maskWords) override;
    void clear() override;
    int32_t length(stored_t stored) override;

    /// Number of stored items and of buckets (figures for tests and statistics).
    uint32_t itemCount() const { return count; }
    uint32_t bucketCount() const { return mask + 1; }

protected:
    /// The head of the chain for a hash.
    base::BucketNode* bucket(uint32_t hash) const { return buckets[hash & mask]; }
    /// Links a new item (its tag word set) at the front of its chain and grows the table.
    void insert(base::BucketNode* item, uint32_t hash);
    /// A block of words from the allocator, 8-byte aligned (even sizes only).
    uint32_t* allocateWords(size_t words);

private:
    base::BucketNode** buckets;  // owned, mask + 1 chains
    uint32_t mask = FIRST_BUCKETS - 1;
    UsedChains used;  // while the array is of the first size
    uint32_t count = 0;
    uint32_t shift;
    bool growth = true;
};

/// A discrete storage of a kind: 0 plain copies, 1 bit-packed; any other
/// kind gives 0.
base::Pointer<DiscreteStorage> createDiscreteStorage(const base::Pointer<base::DataAllocator>& allocator,
                                                     uint32_t growthShift, int32_t kind);
/// "Copy integers" or "Compress integers", unknown kinds mapped as the factory does.
const char* discreteStorageName(int32_t kind);

} // namespace storage
