/*
 * Checks the word hash against fixed results, the word copy, fill and compare helpers, and two
 * chained bucket tables that grow by doubling. HashTable picks a bucket by the top bits of the
 * hash, rehashBuckets by the low bits under a mask. Both link nodes that the tests own, so a node
 * must stay at its address while it is linked.
 */
#include "base/hash.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Counts from 1, so no word is zero and clearing one always makes a difference.
std::vector<uint32_t> iota(uint32_t n)
{
    std::vector<uint32_t> w(n);
    for (uint32_t i = 0; i < n; ++i) w[i] = i + 1;
    return w;
}

TEST(HashWords, KnownVectors)
{
    struct Case {
        uint32_t count;
        uint32_t expected;
    } cases[] = {{1, 0xaf93dea3u}, {3, 0x7c2ba399u}, {9, 0x3994fdf1u}, {10, 0x2bbf4906u}};
    for (const Case& c : cases) {
        std::vector<uint32_t> w = iota(c.count);
        EXPECT_EQ(base_hash_words(w.data(), w.size(), 0), c.expected) << c.count << " words";
    }
}

TEST(HashWords, NoWordsGiveTheInitialValue)
{
    EXPECT_EQ(base_hash_words(nullptr, 0, 0x1234u), 0x1234u);
}

TEST(HashWords, EqualWordsEqualHash)
{
    std::vector<uint32_t> a = iota(17), b = iota(17);
    EXPECT_EQ(base_hash_words(a.data(), 17, 7), base_hash_words(b.data(), 17, 7));
    // Only the lowest bit of the last word changes, 17 to 16, so a hash that skipped the tail
    // would fail.
    b[16] ^= 1;
    EXPECT_NE(base_hash_words(a.data(), 17, 7), base_hash_words(b.data(), 17, 7));
}

TEST(Words, CopyFillEqual)
{
    // The sizes lie on both sides of 8 and 16, so leftovers after whole groups of words are
    // covered, as is the empty range.
    for (uint32_t n : {0u, 1u, 7u, 8u, 9u, 23u}) {
        std::vector<uint32_t> src = iota(n), dst(n, 0);
        base_copy_words(dst.data(), src.data(), n);
        EXPECT_TRUE(base_equal_words(dst.data(), src.data(), n)) << n;
        if (n) {
            dst[n - 1] = 0;
            EXPECT_FALSE(base_equal_words(dst.data(), src.data(), n)) << n;
        }
        base_fill_words(dst.data(), n, 5);
        for (uint32_t v : dst) EXPECT_EQ(v, 5u);
    }
    uint32_t w = 1;
    EXPECT_TRUE(base_equal_words(&w, &w, 1000));   // same pointer: not read
    EXPECT_TRUE(base_equal_words(nullptr, nullptr, 3));
    // A null pointer against a real one is unequal even for zero words, so the count alone does
    // not decide.
    EXPECT_FALSE(base_equal_words(&w, nullptr, 0));
}

struct Item {
    HashTable::Node node;
    int value;
};

TEST(HashTable, GrowsAfterTwiceTheBucketCount)
{
    HashTable table;
    EXPECT_EQ(table.getBucketCount(), 4096u);
    // 4096 buckets need 12 bits, so the shift is 32 - 12 = 20. Each doubling uses one more bit and
    // lowers it by one.
    EXPECT_EQ(table.getShift(), 20u);
    EXPECT_EQ(table.getThreshold(), 8192u);
    // Sized once up front: the table keeps pointers into this vector, and growing it would move
    // the nodes.
    std::vector<Item> items(8193);
    for (uint32_t i = 0; i < items.size(); ++i) {
        // The hash must be set before add, which chooses the bucket from it.
        items[i].node.hash = base_hash_words(&i, 1, 0);
        items[i].value = static_cast<int>(i);
        table.add(&items[i].node);
        // This is the 8192nd node, which reaches the threshold without exceeding it; the next one
        // doubles the table.
        if (i == 8191) {
            EXPECT_EQ(table.getBucketCount(), 4096u);
        }
    }
    EXPECT_EQ(table.getBucketCount(), 8192u);
    EXPECT_EQ(table.getShift(), 19u);
    EXPECT_EQ(table.getThreshold(), 16384u);
    EXPECT_EQ(table.size(), 8193u);
    uint32_t seen = 0;
    for (uint32_t b = 0; b < table.getBucketCount(); ++b) {
        for (HashTable::Node* n = table.getBucket(b); n; n = n->next) {
            EXPECT_EQ(n->hash >> 19, b);
            ++seen;
        }
    }
    EXPECT_EQ(seen, 8193u);
}

TEST(HashTable, RemoveTakeBucketAndIterate)
{
    HashTable table(2);
    // With four buckets the top two bits count: a and b share bucket 0, and c falls into bucket 3.
    Item a{{nullptr, 0x00000000u, 0}, 1}, b{{nullptr, 0x10000000u, 0}, 2}, c{{nullptr, 0xf0000000u, 0}, 3};
    HashTable::Node* out = nullptr;
    {
        HashTable::Iterator it(table);
        EXPECT_FALSE(it.next(out));
    }
    table.add(&c.node);  // the last bucket only
    {
        HashTable::Iterator it(table);
        ASSERT_TRUE(it.next(out));
        EXPECT_EQ(out, &c.node);
        EXPECT_FALSE(it.next(out));
    }
    table.add(&a.node);
    table.add(&b.node);
    EXPECT_EQ(table.getBucket(0), &b.node);  // head insertion
    table.remove(&b.node);
    EXPECT_EQ(table.getBucket(0), &a.node);
    EXPECT_EQ(b.node.next, nullptr);
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.takeBucket(3), &c.node);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table.getBucket(3), nullptr);
}

TEST(RehashBuckets, SplitsByTheNewMaskBit)
{
    uint32_t mask = 1;
    // Has to come from new[], since the two-bucket array is replaced by one of four. The
    // parentheses set the heads to null, which ends each chain.
    auto** buckets = new base::BucketNode*[2]();
    base::BucketNode n0{nullptr, 0}, n1{nullptr, 1}, n2{nullptr, 2}, n3{nullptr, 3};
    for (base::BucketNode* n : {&n0, &n1, &n2, &n3}) {
        // Under mask 1, bucket 0 holds 2 and 0, and bucket 1 holds 3 and 1. Bit 2 of the new mask
        // then separates each pair.
        n->next = buckets[n->hash & mask];
        buckets[n->hash & mask] = n;
    }
    base::rehashBuckets(buckets, mask);
    EXPECT_EQ(mask, 3u);
    for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_NE(buckets[i], nullptr);
        EXPECT_EQ(buckets[i]->hash, i);
        EXPECT_EQ(buckets[i]->next, nullptr);
    }
    delete[] buckets;
}

} // namespace
