// Successor: the record that flows through most pipelines: a symbolic state,
// the edges of the transition that leads from or to it, and the blocking
// condition the priority filter attaches.
#pragma once

#include "base/object.h"
#include "model/expression.h"

class Edge;
class SymbolicState;

/// A transition record, copied by value between stages. A stage that keeps
/// edges beyond a call stores an interned copy (ConstEdgeArray::intern).
struct Successor {
    /// The state the transition starts from (before the successor filter) or
    /// leads to (after it). Who owns it is fixed by the receiving stage; a
    /// stage that takes it hands it on or back to its pool on every way out,
    /// an exception included.
    SymbolicState* state = nullptr;
    /// Null-terminated edges fired together: for a synchronisation the sender
    /// first, then the receivers by process index. An empty array marks the
    /// final record of an enumeration; null means no transition at all.
    Edge* const* edges = nullptr;
    /// The condition under which no transition of higher priority is enabled;
    /// null unless the priority filter set it.
    base::Pointer<Expression> blocking;

    Successor() = default;
    Successor(SymbolicState* state, Edge* const* edges, base::Pointer<Expression> blocking = {})
        : state(state), edges(edges), blocking(std::move(blocking)) {}

    /// Whether the record carries at least one edge.
    bool hasEdges() const { return edges != nullptr && edges[0] != nullptr; }
};
