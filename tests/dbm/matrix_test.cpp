/*
 * Exercises the pool behind the matrices: free lists of records by dimension, and a hash table in
 * which equal matrices are merged into one record. The tests handle reference counts by hand: a
 * record starts with one reference, interning may swap the pointer for an equal record, and the
 * last release hands the record to dbm_matrix_drop. Pool state outlives each test, so counts are
 * compared with a value read at the start, and each test releases what it interned. The values
 * given to pointZone differ between tests, which keeps their matrices apart in the table.
 */
#include "dbm/matrix.h"

#include <gtest/gtest.h>

#include <vector>

#include "dbm/clocks.h"

using dbm::matrix_t;

namespace {

// A fresh record of dimension n holding a given matrix.
matrix_t* record(cindex_t n, const std::vector<raw_t>& bounds)
{
    // The dimension and the count are filled in here before the record is used. The bounds may be
    // left empty when a test only cares about the record itself.
    matrix_t* r = dbm_matrix_new(n);
    r->info = n;
    r->refcount = 1;
    for (size_t k = 0; k < bounds.size(); ++k) r->getMatrix()[k] = bounds[k];
    return r;
}

// Works for interned and plain records alike. For an interned one the drop also takes it out of
// the table, which the interned figures below confirm.
void release(matrix_t* r)
{
    if (--r->refcount == 0) dbm_matrix_drop(r);
}

// The zone x1 = value as a 2x2 matrix by rows; the two 1s are the raw form of <= 0 on the
// diagonal. For 9001 the other entries are -18001 and 18003.
std::vector<raw_t> pointZone(int value) { return {1, dbm_raw_le(-value), dbm_raw_le(value), 1}; }

TEST(MatrixPool, EqualMatricesShareOneRecord)
{
    uint32_t before = dbm_matrix_pool_figures().interned;
    matrix_t* first = record(2, pointZone(9001));
    matrix_t* second = record(2, pointZone(9001));
    matrix_t* slot = first;
    // The pointer is passed by reference, so the call can redirect it. The first matrix of its
    // value stays where it is and merely enters the table.
    dbm_matrix_intern(slot);
    EXPECT_EQ(slot, first);
    EXPECT_TRUE(first->isInterned());
    dbm_matrix_intern(slot);
    EXPECT_EQ(slot, first) << "interning twice changes nothing";
    EXPECT_EQ(first->refcount, 1u);

    matrix_t* other = second;
    // An equal record exists, so the reference held through other moves to first, raising its
    // count to 2. From here on second belongs to the pool and must not be used through the old
    // pointer until it is handed out again.
    dbm_matrix_intern(other);
    EXPECT_EQ(other, first);
    EXPECT_EQ(first->refcount, 2u);
    EXPECT_EQ(dbm_free_list_head(2), second) << "the duplicate goes back to its free list";
    EXPECT_EQ(dbm_matrix_pool_figures().interned, before + 1);
    EXPECT_EQ(dbm_matrix_new(2), second) << "and is handed out again";
    // The record was just taken from the free list, and its dimension is set before it goes back,
    // as in the other places that recycle a reused record.
    second->info = 2;
    dbm_matrix_recycle(second);

    release(other);
    release(slot);
    EXPECT_EQ(dbm_matrix_pool_figures().interned, before);
    EXPECT_TRUE(dbm_intern_table_is_consistent());
}

TEST(MatrixPool, DroppingKeepsTheChainsConsistent)
{
    uint32_t before = dbm_matrix_pool_figures().interned;
    std::vector<matrix_t*> records;
    for (int k = 0; k < 200; ++k) {
        matrix_t* r = record(2, pointZone(10000 + k));
        dbm_matrix_intern(r);
        records.push_back(r);
    }
    EXPECT_EQ(dbm_matrix_pool_figures().interned, before + 200);
    // Drop every third record: heads, middles and tails of chains alike.
    for (size_t k = 0; k < records.size(); k += 3) release(records[k]);
    EXPECT_TRUE(dbm_intern_table_is_consistent());
    for (size_t k = 0; k < records.size(); ++k) {
        if (k % 3 != 0) release(records[k]);
    }
    EXPECT_EQ(dbm_matrix_pool_figures().interned, before);
    EXPECT_TRUE(dbm_intern_table_is_consistent());
}

TEST(MatrixPool, RecyclingAnUnseenDimensionGrowsTheFreeLists)
{
    // A dimension 24 past the current length has no list yet. With a length of 16, n would be 40
    // and the lists would grow to 48, which leaves room beyond the index that was needed.
    cindex_t n = dbm_matrix_pool_figures().freeListLength + 24;
    matrix_t* r = record(n, {});
    dbm_matrix_recycle(r);
    EXPECT_EQ(dbm_matrix_pool_figures().freeListLength, n + 8);
    EXPECT_EQ(dbm_free_list_head(n), r);
    EXPECT_EQ(dbm_matrix_new(n), r);
    r->info = n;
    dbm_matrix_recycle(r);
}

TEST(MatrixPool, TableDoublesWhenItFillsUp)
{
    dbm::MatrixPoolFigures start = dbm_matrix_pool_figures();
    std::vector<matrix_t*> records;
    uint32_t buckets = start.buckets;
    // The condition reads the live bucket count, so the loop ends with the very insertion that
    // triggers the growth. The increasing k makes each matrix new; equal ones would be merged and
    // the count would stand still.
    for (int k = 0; dbm_matrix_pool_figures().buckets == buckets; ++k) {
        matrix_t* r = record(2, pointZone(20000 + k));
        dbm_matrix_intern(r);
        records.push_back(r);
        // Bounds the loop in case the table never grows.
        ASSERT_LT(records.size(), size_t{1} << 20);
    }
    dbm::MatrixPoolFigures grown = dbm_matrix_pool_figures();
    EXPECT_EQ(grown.buckets, 2 * buckets);
    EXPECT_EQ(grown.interned, buckets) << "the table grows when its count passes the bucket count - 1";
    EXPECT_TRUE(dbm_intern_table_is_consistent()) << "every record in the bucket of its hash";
    for (matrix_t* r : records) release(r);
    EXPECT_EQ(dbm_matrix_pool_figures().interned, start.interned);
}

// Initialising twice must be harmless. The library keeps its own reference to the one-clock
// matrix, so releasing the one gained by interning an equal record leaves it alive.
TEST(MatrixPool, OneClockMatrixIsSharedAndInterned)
{
    dbm_lib_init();
    dbm_lib_init();
    matrix_t* one = dbm_one_clock_matrix();
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->getDimension(), 1u);
    EXPECT_EQ(one->getMatrix()[0], DBM_LE_ZERO);
    EXPECT_TRUE(one->isInterned());
    EXPECT_GE(one->refcount, 1u);
    matrix_t* equal = record(1, {DBM_LE_ZERO});
    dbm_matrix_intern(equal);
    EXPECT_EQ(equal, one);
    release(equal);
}

TEST(MatrixPool, ReleasingTheFreeListsKeepsThePoolUsable)
{
    matrix_t* r = record(5, {});
    dbm_matrix_recycle(r);
    // Only records waiting in the free lists are given up. The next request for dimension 5 must
    // then work without them.
    dbm_matrix_pool_release();
    EXPECT_EQ(dbm_free_list_head(5), nullptr);
    matrix_t* fresh = record(5, std::vector<raw_t>(25, DBM_LE_ZERO));
    dbm_matrix_intern(fresh);
    release(fresh);
}

TEST(MatrixPool, CopiesSmallAndLarge)
{
    for (size_t count : {size_t{9}, size_t{179}, size_t{180}, size_t{900}}) {
        std::vector<raw_t> src(count), dst(count, 0);
        // The values are non-zero and all different, so a skipped or shifted element stands out
        // against the zeros in dst.
        for (size_t k = 0; k < count; ++k) src[k] = static_cast<raw_t>(k * 7 + 1);
        dbm_copy_matrix(dst.data(), src.data(), count);
        EXPECT_EQ(dst, src) << count;
    }
}

TEST(MatrixPool, RegrowMovesItemsByTheNextHashBit)
{
    // The regrow function works on any item with these links. back points at the pointer that
    // leads to the item, either a bucket or the next field of its predecessor, so unlinking needs
    // no search.
    struct Item {
        Item* next;
        Item** back;
        uint32_t info;
    };
    uint32_t mask = 1;
    Item** buckets = new Item*[2]();
    Item items[4] = {{nullptr, nullptr, 0}, {nullptr, nullptr, 2}, {nullptr, nullptr, 1}, {nullptr, nullptr, 3}};
    // Inserts each item at the head of its chain. With mask 1, hashes 0 and 2 share bucket 0, and
    // 1 and 3 share bucket 1.
    for (Item& item : items) {
        Item** slot = &buckets[item.info & mask];
        item.next = *slot;
        item.back = slot;
        if (*slot) (*slot)->back = &item.next;
        *slot = &item;
    }
    // Both arguments are updated: the mask becomes 3 and buckets names a larger array, which is
    // the one deleted at the end. The next hash bit decides who moves, so 2 goes from bucket 0 to
    // 2 and 3 from bucket 1 to 3.
    dbm_hashtable_regrow(buckets, mask);
    EXPECT_EQ(mask, 3u);
    for (uint32_t b = 0; b < 4; ++b) {
        ASSERT_NE(buckets[b], nullptr);
        EXPECT_EQ(buckets[b]->info, b);
        EXPECT_EQ(buckets[b]->back, &buckets[b]);
        EXPECT_EQ(buckets[b]->next, nullptr);
    }
    delete[] buckets;
}

} // namespace
