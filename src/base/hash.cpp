/*
 * Hashes word, half-word and byte arrays with one three-word mixing scheme, and keeps chained
 * tables whose nodes the callers own. The three hash functions start from the same state, with the
 * length added to b, and differ in how they load units and order the tail. HashTable picks a
 * bucket by the top bits of the hash, rehashBuckets by the low bits, so doubling either one splits
 * an old bucket into two known new ones using only the stored hash. A node's hash must therefore
 * be set before it is added and stay unchanged while it is linked.
 */
#include "base/hash.h"

#include <cassert>
#include <cstring>

// Copies and comparisons go through the C library, whose vector code beats
// a word loop at every length the stores use.
void base_copy_words(uint32_t* dst, const uint32_t* src, size_t n)
{
    // memcpy allows neither overlapping ranges nor null pointers, even for zero bytes, so an empty
    // copy and a copy onto itself are skipped.
    if (n != 0 && dst != src) std::memcpy(dst, src, n * sizeof(uint32_t));
}

void base_fill_words(uint32_t* p, size_t n, uint32_t value)
{
    // The odd words go first, which leaves a multiple of 8: for n = 19, three single stores, then
    // blocks at 3 and 11.
    size_t head = n & 7;
    for (size_t i = 0; i < head; ++i) p[i] = value;
    for (size_t i = head; i < n; i += 8) {
        p[i] = value;
        p[i + 1] = value;
        p[i + 2] = value;
        p[i + 3] = value;
        p[i + 4] = value;
        p[i + 5] = value;
        p[i + 6] = value;
        p[i + 7] = value;
    }
}

bool base_equal_words(const uint32_t* a, const uint32_t* b, size_t n)
{
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    return n == 0 || std::memcmp(a, b, n * sizeof(uint32_t)) == 0;
}

namespace {

constexpr uint32_t GOLDEN = 0x9e3779b9u;


// The shared body over units of any width: blocks of nine units (three
// mixes), then the remaining up-to-eight units as groups of three taken from
// the last group back to the first, each followed by a mix.
template <typename Load>
uint32_t hashUnits(size_t n, uint32_t initial, Load load)
{
    uint32_t a = GOLDEN;
    uint32_t b = GOLDEN + static_cast<uint32_t>(n);
    uint32_t c = initial;
    size_t i = 0;
    for (; n - i >= 9; i += 9) {
        for (size_t k = 0; k < 9; k += 3) {
            a += load(i + k);
            b += load(i + k + 1);
            c += load(i + k + 2);
            base_hash_mix(a, b, c);
        }
    }
    size_t rest = n - i;
    // With 7 units left there are three groups: the one at offset 6 holds a single unit and goes
    // first, then the full ones at 3 and 0.
    for (size_t group = (rest + 2) / 3; group-- > 0;) {
        size_t first = i + 3 * group;
        size_t count = rest - 3 * group < 3 ? rest - 3 * group : 3;
        if (count > 2) c += load(first + 2);
        if (count > 1) b += load(first + 1);
        a += load(first);
        base_hash_mix(a, b, c);
    }
    return c;
}

} // namespace

uint32_t base_hash_words(const uint32_t* words, size_t n, uint32_t initial)
{
    return hashUnits(n, initial, [words](size_t i) { return words[i]; });
}

uint32_t base_hash_halfwords(const uint16_t* p, size_t n, uint32_t initial)
{
    // Pairs of half-words make one unit; an odd last half-word stands alone.
    size_t units = (n + 1) / 2;
    uint32_t a = GOLDEN;
    uint32_t b = GOLDEN + static_cast<uint32_t>(n);
    uint32_t c = initial;
    auto unit = [p, n](size_t u) {
        uint32_t lo = p[2 * u];
        // A missing upper half reads as 0: {5} and {5, 0} give the same unit and differ only
        // through n in b.
        uint32_t hi = 2 * u + 1 < n ? p[2 * u + 1] : 0;
        return lo | (hi << 16);
    };
    size_t u = 0;
    for (; units - u >= 3 && 2 * (u + 3) <= n; u += 3) {
        a += unit(u);
        b += unit(u + 1);
        c += unit(u + 2);
        base_hash_mix(a, b, c);
    }
    if (u < units) {
        if (u + 2 < units) c += unit(u + 2);
        if (u + 1 < units) b += unit(u + 1);
        a += unit(u);
        base_hash_mix(a, b, c);
    }
    return c;
}

uint32_t base_hash_bytes(const void* p, size_t n, uint32_t initial)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(p);
    uint32_t a = GOLDEN;
    uint32_t b = GOLDEN + static_cast<uint32_t>(n);
    uint32_t c = initial;
    auto unit = [bytes, n](size_t first) {
        uint32_t w = 0;
        // Bytes are put together lowest first, so the result depends on neither the machine's byte
        // order nor the alignment of p. Bytes past n count as 0.
        for (size_t k = 0; k < 4 && first + k < n; ++k) w |= uint32_t(bytes[first + k]) << (8 * k);
        return w;
    };
    size_t i = 0;
    for (; n - i >= 12; i += 12) {
        a += unit(i);
        b += unit(i + 4);
        c += unit(i + 8);
        base_hash_mix(a, b, c);
    }
    if (i < n) {
        if (i + 8 < n) c += unit(i + 8);
        if (i + 4 < n) b += unit(i + 4);
        a += unit(i);
        base_hash_mix(a, b, c);
    }
    return c;
}

void HashTable::init(uint32_t bits)
{
    assert(bits >= 1 && bits <= 31);
    // For 12 bits: shift 20, 4096 buckets, and a first doubling when the 8193rd node is added.
    shift = 32 - bits;
    bucketCount = 1u << bits;
    threshold = 2 * bucketCount;
    buckets = new Node*[bucketCount]();
    nodeCount = 0;
}

void HashTable::add(Node* node)
{
    uint32_t i = node->hash >> shift;
    node->next = buckets[i];
    buckets[i] = node;
    if (++nodeCount > threshold) rehash();
}

void HashTable::rehash()
{
    assert(shift > 1);
    uint32_t newShift = shift - 1;
    uint32_t newCount = bucketCount * 2;
    Node** fresh = new Node*[newCount]();
    for (uint32_t i = 0; i < bucketCount; ++i) {
        Node* node = buckets[i];
        while (node) {
            Node* next = node->next;
            // A smaller shift uncovers one more hash bit, which picks between buckets 2i and 2i +
            // 1: hash 0x00180000 moves from bucket 1 at shift 20 to bucket 3 at shift 19. Pushing
            // at the head reverses the order of nodes that stay together.
            uint32_t j = 2 * i + ((node->hash >> newShift) & 1);
            node->next = fresh[j];
            fresh[j] = node;
            node = next;
        }
    }
    delete[] buckets;
    buckets = fresh;
    bucketCount = newCount;
    threshold *= 2;
    shift = newShift;
}

void HashTable::remove(Node* node)
{
    // Walks the links rather than the nodes, so a bucket's head is unlinked in the same way as an
    // inner node.
    Node** slot = &buckets[node->hash >> shift];
    while (*slot != node) {
        assert(*slot != nullptr);
        slot = &(*slot)->next;
    }
    *slot = node->next;
    node->next = nullptr;
    --nodeCount;
}

HashTable::Node* HashTable::takeBucket(uint32_t i)
{
    Node* chain = buckets[i];
    for (Node* n = chain; n; n = n->next) --nodeCount;
    buckets[i] = nullptr;
    return chain;
}

HashTable::Iterator::Iterator(const HashTable& t)
    : table(t), index(0), count(t.bucketCount), current(nullptr)
{
    advance();
}

void HashTable::Iterator::advance()
{
    while (index < count) {
        current = table.buckets[index++];
        if (current) return;
    }
    current = nullptr;
}

bool HashTable::Iterator::next(Node*& out)
{
    if (!current) return false;
    out = current;
    // Steps on before returning, so the caller may unlink or free the node it was just given.
    current = current->next;
    if (!current) advance();
    return true;
}

namespace base {

void rehashBuckets(BucketNode**& buckets, uint32_t& mask)
{
    uint32_t oldSize = mask + 1;
    BucketNode** fresh = new BucketNode*[2 * static_cast<size_t>(oldSize)]();
    for (uint32_t i = 0; i < oldSize; ++i) {
        BucketNode* node = buckets[i];
        while (node) {
            BucketNode* next = node->next;
            // The added bit is 0 or oldSize, so a node stays or moves up by oldSize: with 8
            // buckets, hash 13 goes from bucket 5 to 13.
            uint32_t j = i + (node->hash & oldSize);
            node->next = fresh[j];
            fresh[j] = node;
            node = next;
        }
    }
    delete[] buckets;
    buckets = fresh;
    mask = 2 * oldSize - 1;
}

} // namespace base
