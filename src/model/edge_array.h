// ConstEdgeArray: the null-terminated array of edges that fire together in one
// transition, interned process-wide so that equal arrays share one address and
// transitions are compared and hashed by pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>

#include "base/hash.h"

class Edge;

/// A handle on a null-terminated array of Edge pointers (not owned). Interned
/// arrays live until clearPool.
class ConstEdgeArray {
public:
    class PoolIterator {
    public:
        /// Stores the next interned array in out; false when all were visited.
        bool next(ConstEdgeArray& out);

    private:
        friend class ConstEdgeArray;
        explicit PoolIterator(const HashTable& table) : iterator(table) {}
        HashTable::Iterator iterator;
    };

    /// The null handle (no array at all).
    ConstEdgeArray() = default;
    /// A handle on an array (borrowed).
    explicit ConstEdgeArray(Edge* const* edges) : edges(edges) {}

    /// The canonical interned array with the same contents as edges.
    static ConstEdgeArray intern(Edge* const* edges);
    /// Frees every interned array; handles on them are invalid afterwards.
    static void clearPool();
    /// Number of interned arrays.
    static size_t poolSize();
    /// A walk over the interned arrays, bucket by bucket.
    static PoolIterator poolIterator();

    /// Number of entries including the terminating null (0 for the null handle).
    size_t length() const;
    /// True for the same address or equal entries up to the terminator.
    bool equals(const ConstEdgeArray& other) const;
    /// True when every edge is controllable (true for an empty array).
    bool isControllable() const;
    /// True for the null handle or an array holding only the terminator.
    bool empty() const { return edges == nullptr || edges[0] == nullptr; }

    Edge* const* get() const { return edges; }
    Edge* operator[](size_t i) const { return edges[i]; }
    bool isNull() const { return edges == nullptr; }

    friend bool operator==(const ConstEdgeArray& a, const ConstEdgeArray& b) { return a.edges == b.edges; }
    friend bool operator!=(const ConstEdgeArray& a, const ConstEdgeArray& b) { return a.edges != b.edges; }
    friend bool operator<(const ConstEdgeArray& a, const ConstEdgeArray& b) { return a.edges < b.edges; }

private:
    Edge* const* edges = nullptr;
};

/// Each edge of the array in its indented form with indent 0, one per line.
std::ostream& operator<<(std::ostream& out, const ConstEdgeArray& array);
