/*
 * Hands out matrix records, takes them back on per-dimension free lists, and shares equal matrices
 * through a chained hash table. A record is popped or allocated by dbm_matrix_new, filled by its
 * holder, then passed to dbm_matrix_intern, which links it or swaps it for an equal one. An
 * interned record must be unlinked before its bounds change, because its bucket and hash bits
 * derive from them. One next field serves both the hash chain and the free list, so a record can
 * be on just one of them at a time.
 */
#include "dbm/matrix.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/hash.h"

using dbm::matrix_t;

namespace {

// The pool lives in plain globals that are constant-initialised and have no
// destructors: it is set up on first use and outlives every static holder of
// a zone. Records are never returned to the allocator while the process runs.
struct InternTable {
    uint32_t count;
    uint32_t mask;
    uint32_t shift;
    bool grows;
    matrix_t** buckets;
};

struct FreeLists {
    matrix_t** heads;
    uint32_t length;
};

// The first size makes a regrow split chains by bit 15 (0x8000), the lowest hash bit that info
// keeps; a smaller table would split them by dimension bits. Growth ends at 2^26 buckets, after
// which chains just get longer.
constexpr uint32_t INITIAL_MASK = 0x7fff;
constexpr uint32_t LAST_MASK = 0x3ffffff;
constexpr uint32_t INITIAL_FREE_LISTS = 16;

InternTable table;
FreeLists freeLists;
matrix_t* oneClock;
bool ready;

inline void ensureReady()
{
    if (__builtin_expect(!ready, 0)) dbm_lib_init();
}

inline size_t recordBytes(cindex_t n) { return sizeof(matrix_t) + sizeof(raw_t) * n * n; }

void growFreeLists(cindex_t n)
{
    // Called when n is at or past the current length, so the old heads fit: n = 16 gives 24
    // entries.
    uint32_t length = n + 8;
    matrix_t** heads = new matrix_t*[length];
    std::copy(freeLists.heads, freeLists.heads + freeLists.length, heads);
    std::fill(heads + freeLists.length, heads + length, nullptr);
    delete[] freeLists.heads;
    freeLists.heads = heads;
    freeLists.length = length;
}

} // namespace

void dbm_lib_init()
{
    if (ready) return;
    table.count = 0;
    table.mask = INITIAL_MASK;
    table.shift = 0;
    table.grows = true;
    table.buckets = new matrix_t*[INITIAL_MASK + 1]();
    freeLists.heads = new matrix_t*[INITIAL_FREE_LISTS]();
    freeLists.length = INITIAL_FREE_LISTS;
    // Set before the calls below, which test ready themselves and would otherwise re-enter this
    // function without end.
    ready = true;

    matrix_t* r = dbm_matrix_new(1);
    r->info = 1;
    // This reference belongs to the pool, so holders that balance their own references cannot
    // bring the count to 0.
    r->refcount = 1;
    r->getMatrix()[0] = DBM_LE_ZERO;
    dbm_matrix_intern(r);
    oneClock = r;
}

matrix_t* dbm_matrix_new(cindex_t n)
{
    assert(n >= 1 && n <= DBM_MAX_DIMENSION);
    ensureReady();
    if (n < freeLists.length) {
        matrix_t* r = freeLists.heads[n];
        if (r != nullptr) {
            freeLists.heads[n] = r->next;
            return r;
        }
    }
    return new (::operator new(recordBytes(n))) matrix_t;
}

void dbm_matrix_recycle(matrix_t* record)
{
    ensureReady();
    cindex_t n = record->getDimension();
    if (n < freeLists.length) {
        record->next = freeLists.heads[n];
    } else {
        record->next = nullptr;
        growFreeLists(n);
    }
    freeLists.heads[n] = record;
}

// back holds the address of the bucket or of the previous record's next, so removing the first
// record of a chain needs no special case and no hash.
void dbm_matrix_unlink(matrix_t* record)
{
    assert(record->isInterned());
    *record->back = record->next;
    if (record->next != nullptr) record->next->back = record->back;
    --table.count;
    record->info &= ~dbm::MATRIX_INTERNED;
}

void dbm_matrix_drop(matrix_t* record)
{
    // The interned bit stays set in info on this path, so the next user of the record must
    // overwrite info before the bit is tested again.
    if (record->isInterned()) {
        *record->back = record->next;
        if (record->next != nullptr) record->next->back = record->back;
        --table.count;
    }
    dbm_matrix_recycle(record);
}

void dbm_matrix_intern(matrix_t*& slot)
{
    ensureReady();
    matrix_t* q = slot;
    if (q->isInterned()) return;
    cindex_t n = q->getDimension();
    size_t words = static_cast<size_t>(n) * n;
    const uint32_t* bounds = reinterpret_cast<const uint32_t*>(q->getMatrix());
    uint32_t h = base_hash_words(bounds, words, 0);
    // For h = 0x12345678 and n = 3, info becomes 0x92340003 and the first-size bucket is 0x5678.
    // The interned bit is set before the search so that info can be compared whole with linked
    // records.
    q->info = (h & dbm::MATRIX_HASH_MASK) | (q->info & ~dbm::MATRIX_HASH_MASK) | dbm::MATRIX_INTERNED;

    matrix_t** bucket = &table.buckets[h & table.mask];
    for (matrix_t* r = *bucket; r != nullptr; r = r->next) {
        if (r->info == q->info &&
            base_equal_words(reinterpret_cast<const uint32_t*>(r->getMatrix()), bounds, words)) {
            ++r->refcount;
            slot = r;
            // q was not linked, so the bit must go: a later drop by another holder would otherwise
            // write through an unset back.
            q->info &= ~dbm::MATRIX_INTERNED;
            if (--q->refcount == 0) dbm_matrix_recycle(q);
            return;
        }
    }
    q->back = bucket;
    q->next = *bucket;
    if (*bucket != nullptr) (*bucket)->back = &q->next;
    *bucket = q;
    ++table.count;
    // With shift 0 the first regrow comes with record 32768, one per bucket on average. It
    // rewrites the back links, including the one just set.
    if (table.count > (table.mask >> table.shift) && table.grows) {
        dbm_hashtable_regrow(table.buckets, table.mask);
        table.grows = table.mask < LAST_MASK;
    }
}

matrix_t* dbm_one_clock_matrix()
{
    ensureReady();
    return oneClock;
}

void dbm_matrix_pool_release()
{
    if (!ready) return;
    for (uint32_t n = 0; n < freeLists.length; ++n) {
        matrix_t* r = freeLists.heads[n];
        while (r != nullptr) {
            matrix_t* following = r->next;
            r->~matrix_t();
            ::operator delete(r);
            r = following;
        }
        freeLists.heads[n] = nullptr;
    }
}

void dbm_copy_words_memcpy(uint32_t* dst, const uint32_t* src, size_t count)
{
    std::memcpy(dst, src, count * sizeof(uint32_t));
}

void dbm_copy_matrix(raw_t* dst, const raw_t* src, size_t count)
{
    uint32_t* d = reinterpret_cast<uint32_t*>(dst);
    const uint32_t* s = reinterpret_cast<const uint32_t*>(src);
    // Dimension 13 (169 words) takes the word copy, dimension 14 (196 words) memcpy.
    if (count < 180) base_copy_words(d, s, count);
    else dbm_copy_words_memcpy(d, s, count);
}

dbm::MatrixPoolFigures dbm_matrix_pool_figures()
{
    ensureReady();
    return {table.count, table.mask + 1, freeLists.length};
}

const matrix_t* dbm_free_list_head(cindex_t n)
{
    ensureReady();
    return n < freeLists.length ? freeLists.heads[n] : nullptr;
}

bool dbm_intern_table_is_consistent()
{
    ensureReady();
    uint32_t seen = 0;
    for (uint32_t b = 0; b <= table.mask; ++b) {
        matrix_t** slot = &table.buckets[b];
        // slot trails r by one link, so it is the address that r->back must hold.
        for (matrix_t* r = *slot; r != nullptr; slot = &r->next, r = r->next) {
            if (r->back != slot || !r->isInterned() || r->refcount == 0) return false;
            cindex_t n = r->getDimension();
            uint32_t h = base_hash_words(reinterpret_cast<const uint32_t*>(r->getMatrix()),
                                         static_cast<size_t>(n) * n, 0);
            if ((h & table.mask) != b || (h & dbm::MATRIX_HASH_MASK) != (r->info & dbm::MATRIX_HASH_MASK)) {
                return false;
            }
            ++seen;
        }
    }
    return seen == table.count;
}
