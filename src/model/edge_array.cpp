#include "model/edge_array.h"

#include <cstring>
#include <new>
#include <ostream>

#include "model/edge.h"

namespace {

// An interned array is one block: the table node, then the edges and the terminator.
Edge** edgesOf(HashTable::Node* node)
{
    return reinterpret_cast<Edge**>(reinterpret_cast<char*>(node) + sizeof(HashTable::Node));
}
static_assert(sizeof(HashTable::Node) % alignof(Edge*) == 0);

uint32_t hashOf(Edge* const* edges, size_t n)
{
    return base_hash_words(reinterpret_cast<const uint32_t*>(edges), n * (sizeof(Edge*) / sizeof(uint32_t)), 0);
}

struct InternTable {
    HashTable table{12};
    // The arrays of one or two edges interned last, by a cheap hash of their
    // edges: most transitions recur, and a hit skips the Jenkins hash.
    struct Recent {
        Edge* first = nullptr;
        Edge* second = nullptr;
        Edge** interned = nullptr;
    };
    static constexpr size_t RECENT = 256;
    Recent recent[RECENT];

    static size_t recentSlot(Edge* first, Edge* second)
    {
        const uint64_t key = reinterpret_cast<uintptr_t>(first) * 0x9e3779b97f4a7c15u ^ reinterpret_cast<uintptr_t>(second);
        return static_cast<size_t>((key * 0xff51afd7ed558ccdu) >> 56);
    }

    void clear()
    {
        for (Recent& r : recent) r = Recent{};
        for (uint32_t b = 0; b < table.getBucketCount(); ++b) {
            HashTable::Node* node = table.takeBucket(b);
            while (node) {
                HashTable::Node* next = node->next;
                ::operator delete(node);
                node = next;
            }
        }
    }
    ~InternTable() { clear(); }
};

InternTable& internTable()
{
    static InternTable table;
    return table;
}

// Created at start-up, as every user expects it to exist.
[[maybe_unused]] InternTable& startUp = internTable();

} // namespace

size_t ConstEdgeArray::length() const
{
    if (!edges) return 0;
    size_t n = 0;
    while (edges[n]) ++n;
    return n + 1;
}

bool ConstEdgeArray::equals(const ConstEdgeArray& other) const
{
    if (edges == other.edges) return true;
    if (!edges || !other.edges) return false;
    for (size_t k = 0;; ++k) {
        if (edges[k] != other.edges[k]) return false;
        if (!edges[k]) return true;
    }
}

bool ConstEdgeArray::isControllable() const
{
    if (!edges) return true;
    for (size_t k = 0; edges[k]; ++k)
        if (!edges[k]->isControllable()) return false;
    return true;
}

ConstEdgeArray ConstEdgeArray::intern(Edge* const* edges)
{
    static Edge* const emptyArray[1] = {nullptr};
    if (!edges) edges = emptyArray;
    InternTable& pool = internTable();
    InternTable::Recent* recent = nullptr;
    if (edges[0] != nullptr && (edges[1] == nullptr || edges[2] == nullptr)) {
        recent = &pool.recent[InternTable::recentSlot(edges[0], edges[1])];
        if (recent->interned != nullptr && recent->first == edges[0] && recent->second == edges[1])
            return ConstEdgeArray(recent->interned);
    }
    ConstEdgeArray given(edges);
    size_t n = given.length();
    uint32_t h = hashOf(edges, n);
    HashTable& table = pool.table;
    Edge** found = nullptr;
    for (HashTable::Node* node = table.getBucket(table.bucketOf(h)); node && !found; node = node->next)
        if (node->hash == h && given.equals(ConstEdgeArray(edgesOf(node)))) found = edgesOf(node);
    if (!found) {
        auto* fresh = static_cast<HashTable::Node*>(::operator new(sizeof(HashTable::Node) + n * sizeof(Edge*)));
        fresh->next = nullptr;
        fresh->hash = h;
        std::memcpy(edgesOf(fresh), edges, n * sizeof(Edge*));
        table.add(fresh);  // linked before the table grows, so a failed growth loses nothing
        found = edgesOf(fresh);
    }
    if (recent != nullptr) *recent = {edges[0], edges[1], found};
    return ConstEdgeArray(found);
}

void ConstEdgeArray::clearPool() { internTable().clear(); }

size_t ConstEdgeArray::poolSize() { return internTable().table.size(); }

ConstEdgeArray::PoolIterator ConstEdgeArray::poolIterator() { return PoolIterator(internTable().table); }

bool ConstEdgeArray::PoolIterator::next(ConstEdgeArray& out)
{
    HashTable::Node* node;
    if (!iterator.next(node)) return false;
    out = ConstEdgeArray(edgesOf(node));
    return true;
}

std::ostream& operator<<(std::ostream& out, const ConstEdgeArray& array)
{
    if (array.isNull()) return out;
    for (size_t k = 0; array[k]; ++k) {
        array[k]->printIndented(out, 0);
        out << '\n';
    }
    return out;
}
