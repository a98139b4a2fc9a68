// Word-array primitives, the one hash over word arrays that every hashed
// store uses, and HashTable, an intrusive chained table of caller-owned nodes.
#pragma once

#include <cstddef>
#include <cstdint>

/// The words of an array of signed 32-bit values, as the primitives read them.
inline const uint32_t* base_words(const int32_t* values) { return reinterpret_cast<const uint32_t*>(values); }

/// Copies n words from src to dst (the ranges must not overlap).
void base_copy_words(uint32_t* dst, const uint32_t* src, size_t n);
/// Stores value into n words.
void base_fill_words(uint32_t* p, size_t n, uint32_t value);
/// True when a and b are the same pointer (both null included); false when
/// only one is null; otherwise whether the n words are equal.
bool base_equal_words(const uint32_t* a, const uint32_t* b, size_t n);

/// One mixing round of Jenkins' lookup2 hash, for stores that hash their own layouts.
inline void base_hash_mix(uint32_t& a, uint32_t& b, uint32_t& c)
{
    a -= b; a -= c; a ^= (c >> 13);
    b -= c; b -= a; b ^= (a << 8);
    c -= a; c -= b; c ^= (b >> 13);
    a -= b; a -= c; a ^= (c >> 12);
    b -= c; b -= a; b ^= (a << 16);
    c -= a; c -= b; c ^= (b >> 5);
    a -= b; a -= c; a ^= (c >> 3);
    b -= c; b -= a; b ^= (a << 10);
    c -= a; c -= b; c ^= (b >> 15);
}

/// The word c after one mixing round of a, b and c = 0: a hash of two hashes.
inline uint32_t base_hash_pair(uint32_t a, uint32_t b)
{
    uint32_t c = 0;
    base_hash_mix(a, b, c);
    return c;
}

/// A bijective mix of one word (a multiply-xorshift finaliser) in which
/// every input bit reaches every output bit; 0 does not mix to 0.
inline uint32_t base_mix_word(uint32_t x)
{
    x += 0x9e3779b9u;
    x ^= x >> 16;
    x *= 0x85ebca6bu;
    x ^= x >> 13;
    x *= 0xc2b2ae35u;
    x ^= x >> 16;
    return x;
}

/// Jenkins' lookup2 hash of n words chained through initial; 0 words hash to initial.
uint32_t base_hash_words(const uint32_t* words, size_t n, uint32_t initial);
/// The same hash over n 16-bit units.
uint32_t base_hash_halfwords(const uint16_t* p, size_t n, uint32_t initial);
/// The same hash over n bytes.
uint32_t base_hash_bytes(const void* p, size_t n, uint32_t initial);

/// Intrusive chained hash table. The bucket of a hash is its top bits
/// (hash >> shift); the table doubles when the node count passes twice the
/// bucket count. It never allocates or frees nodes: users embed Node first in
/// their records, set the hash, add them, and walk a bucket to look up.
class HashTable {
public:
    struct Node {
        Node* next;
        uint32_t hash;
        uint32_t spare;  // the record's own: it takes what would be padding
    };

    /// Visits every node, bucket by bucket, each chain in order.
    class Iterator {
    public:
        explicit Iterator(const HashTable& table);
        /// Stores the current node in out and advances; false at the end.
        bool next(Node*& out);

    private:
        void advance();
        const HashTable& table;
        uint32_t index;
        uint32_t count;
        Node* current;
    };

    HashTable() : HashTable(12) {}
    explicit HashTable(uint32_t bits) { init(bits); }
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;
    /// Frees the bucket array only, never the nodes.
    ~HashTable() { delete[] buckets; }

    /// Inserts a node whose hash is set (head of its bucket); may grow the table.
    void add(Node* node);
    /// Unlinks a node that is in the table.
    void remove(Node* node);
    /// Detaches bucket i's whole chain and returns it; the caller owns the nodes.
    Node* takeBucket(uint32_t i);

    Node* getBucket(uint32_t i) const { return buckets[i]; }
    uint32_t bucketOf(uint32_t hash) const { return hash >> shift; }
    uint32_t getBucketCount() const { return bucketCount; }
    uint32_t getThreshold() const { return threshold; }
    uint32_t getShift() const { return shift; }
    uint32_t size() const { return nodeCount; }

private:
    void init(uint32_t bits);
    void rehash();

    Node** buckets;
    uint32_t bucketCount;
    uint32_t threshold;
    uint32_t shift;
    uint32_t nodeCount;
};

namespace base {

/// Node header of the mask-indexed bucket arrays kept by the state stores.
struct BucketNode {
    BucketNode* next;
    uint32_t hash;
};

/// Doubles a power-of-two bucket array indexed by hash & mask (new[] storage):
/// the mask becomes 2 * mask + 1 and the old array is freed.
void rehashBuckets(BucketNode**& buckets, uint32_t& mask);

} // namespace base
