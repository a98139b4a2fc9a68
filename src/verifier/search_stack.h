// The stack of a depth-first search that keeps the path it explores, shared
// by the liveness and robust searches: each state they reach stays stacked
// until its successors are done, and then goes to the passed list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/hash.h"
#include "base/object.h"
#include "model/edge_array.h"
#include "model/expression.h"
#include "model/symbolic_state.h"
#include "search/passed_list.h"

/// What every stacked state holds: the state (owned; null once disowned),
/// the transition that reached it, and the entry below. Its hash table node
/// is the owner's to use.
template <typename E>
struct StackEntry : HashTable::Node {
    SymbolicState* state = nullptr;
    ConstEdgeArray edges;
    base::Pointer<Expression> extra;
    E* below = nullptr;
    uint32_t depth = 0;  // the entries below this one
};

/// A stack of entries of type E (a StackEntry<E>), recycled when removed.
/// The owner keeps its own tables of entries: it links an entry in after
/// push, and unlink takes it out again before the entry is removed.
template <typename E>
class SearchStack {
public:
    /// passed is borrowed: popped states are stored there.
    explicit SearchStack(PassedList* passed) : passed(passed) {}
    /// The owner clears the stack first (unlink is its own).
    virtual ~SearchStack()
    {
        for (E* e : spare)
            delete e;
    }
    SearchStack(const SearchStack&) = delete;
    SearchStack& operator=(const SearchStack&) = delete;

    /// Removes the top entry, storing its state in the passed list.
    void pop() { removeTop(true); }
    /// Removes every entry without storing them.
    void clear()
    {
        while (topEntry != nullptr)
            removeTop(false);
    }
    /// The top entry's state (the stack must not be empty).
    SymbolicState* top() const { return topEntry->state; }
    bool empty() const { return topEntry == nullptr; }
    /// Forgets the state of the entry holding it (released elsewhere).
    void disown(SymbolicState* state)
    {
        for (E* e = topEntry; e != nullptr; e = e->below)
            if (e->state == state) {
                e->state = nullptr;
                return;
            }
    }

protected:
    /// A new top entry holding the state (taken over, an exception
    /// included), with its hash, edges (an interned array) and extra set; the
    /// fields of E beyond StackEntry keep what a recycled entry held, for
    /// push's caller to set.
    E* push(SymbolicState* state, uint32_t hash, ConstEdgeArray edges, const base::Pointer<Expression>& extra)
    {
        StateHolder held(state);
        E* e;
        if (spare.empty()) {
            // Room in spare for every entry made, so that removing one
            // cannot fail to recycle it.
            if (spare.capacity() <= made)
                spare.reserve(2 * made + 16);
            e = new E();
            ++made;
        } else {
            e = spare.back();
            spare.pop_back();
        }
        e->hash = hash;
        e->state = held.take();
        e->edges = edges;
        e->extra = extra;
        e->below = topEntry;
        e->depth = topEntry != nullptr ? topEntry->depth + 1 : 0;
        topEntry = e;
        return e;
    }
    /// Takes the entry out of the owner's tables before it is removed.
    virtual void unlink(E& entry) = 0;

    E* topEntry = nullptr;
    PassedList* passed;  // not owned

private:
    void removeTop(bool store)
    {
        E* e = topEntry;
        topEntry = e->below;
        unlink(*e);
        StateHolder state(e->state);
        e->state = nullptr;
        e->extra = nullptr;
        spare.push_back(e);  // within the room push made
        if (store && state.get() != nullptr)
            passed->add(state.get());
    }

    std::vector<E*> spare;  // owned, recycled entries
    size_t made = 0;        // entries made, each in the stack or in spare
};
