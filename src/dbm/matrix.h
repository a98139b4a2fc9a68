// Matrix records: the pooled, reference-counted storage behind every zone, the
// per-dimension free lists and the hash-consing table. The pool is set up on
// first use and never torn down, so zones held by static objects stay valid.
#pragma once

#include <cstddef>

#include "dbm/bound.h"

namespace dbm {

/// Dimension, hash and in-table bits of matrix_t::info.
constexpr uint32_t MATRIX_DIM_MASK = 0x7fff;
constexpr uint32_t MATRIX_HASH_MASK = 0x7fff8000;
constexpr uint32_t MATRIX_INTERNED = 0x80000000;

/// One matrix record: this header, then the n x n raw bounds. Records come
/// from dbm_matrix_new and go back through dbm_matrix_drop or dbm_matrix_recycle.
struct matrix_t {
    matrix_t* next;   ///< next record of the hash chain (interned) or the free list (free)
    matrix_t** back;  ///< the slot pointing at this record, while interned
    uint32_t info;    ///< bits 0-14 dimension, 15-30 hash bits 15-30, 31 interned
    uint32_t refcount;

    raw_t* getMatrix() { return reinterpret_cast<raw_t*>(this + 1); }
    const raw_t* getMatrix() const { return reinterpret_cast<const raw_t*>(this + 1); }
    cindex_t getDimension() const { return info & MATRIX_DIM_MASK; }
    bool isInterned() const { return (info & MATRIX_INTERNED) != 0; }
};
static_assert(sizeof(matrix_t) % alignof(raw_t) == 0);

/// Figures of the matrix pool, for tests and debugging.
struct MatrixPoolFigures {
    uint32_t interned;        ///< records in the hash-consing table
    uint32_t buckets;         ///< bucket count of the table
    uint32_t freeListLength;  ///< entries of the per-dimension free-list array
};

} // namespace dbm

/// A record with room for n x n bounds (1 <= n <= DBM_MAX_DIMENSION), from the
/// free list of its dimension when it has one. The header is not initialised:
/// the caller sets info = n and refcount = 1.
dbm::matrix_t* dbm_matrix_new(cindex_t n);
/// Puts a record that is not in the table on the free list of its dimension.
void dbm_matrix_recycle(dbm::matrix_t* record);
/// Disposes of a record whose count reached 0: unlinks it from the table when
/// it is interned, then recycles it.
void dbm_matrix_drop(dbm::matrix_t* record);
/// Takes an interned record out of the table (before it is changed in place).
void dbm_matrix_unlink(dbm::matrix_t* record);
/// Hash-conses the record in slot: when the table holds an equal matrix the
/// slot takes a reference to it and gives up its own; otherwise the record is
/// linked into the table. Interning an interned record does nothing.
void dbm_matrix_intern(dbm::matrix_t*& slot);

/// The shared record of dimension 1 (its one entry is (<= 0)), interned and
/// never freed. Borrowed: a holder adds its own reference.
dbm::matrix_t* dbm_one_clock_matrix();

/// Sets up the pool, the table and the shared one-clock matrix; idempotent.
/// Every pool operation calls it on first use, so calling it is optional.
void dbm_lib_init();
/// Frees every record on the free lists (the pool otherwise only grows).
void dbm_matrix_pool_release();

/// Doubles a mask-indexed bucket array of doubly linked chains (new[] storage)
/// whose items have next, back (the slot pointing at the item) and info (hash
/// bits above the mask) fields: each item of bucket i moves to bucket i or
/// i + old size by the bit (info & old size); the old array is freed.
template <typename Item>
void dbm_hashtable_regrow(Item**& buckets, uint32_t& mask)
{
    uint32_t size = mask + 1;
    Item** grown = new Item*[2 * static_cast<size_t>(size)];
    for (uint32_t i = size; i < 2 * size; ++i) grown[i] = nullptr;
    for (uint32_t i = 0; i < size; ++i) {
        Item* item = buckets[i];
        grown[i] = nullptr;
        while (item != nullptr) {
            Item* following = item->next;
            Item** slot = &grown[i + (item->info & size)];
            item->next = *slot;
            item->back = slot;
            if (*slot != nullptr) (*slot)->back = &item->next;
            *slot = item;
            item = following;
        }
    }
    delete[] buckets;
    buckets = grown;
    mask = 2 * size - 1;
}

/// Copies count words with memcpy (for large blocks).
void dbm_copy_words_memcpy(uint32_t* dst, const uint32_t* src, size_t count);
/// Copies count raw bounds: unrolled word copy below 180 words, memcpy above.
void dbm_copy_matrix(raw_t* dst, const raw_t* src, size_t count);

/// The current pool figures.
dbm::MatrixPoolFigures dbm_matrix_pool_figures();
/// The first record on the free list of dimension n (null when none).
const dbm::matrix_t* dbm_free_list_head(cindex_t n);
/// True when every interned record sits in the bucket of its hash with
/// consistent links and the count matches (a debugging self-check).
bool dbm_intern_table_is_consistent();
