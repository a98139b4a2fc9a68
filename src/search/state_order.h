// Search orders: the order in which a passed/waiting list hands out its
// waiting entries. QueueOrder gives breadth-first, StackOrder depth-first and
// PriorityOrder best-first search by a priority computed from each state.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>

#include "model/errors.h"
#include "model/symbolic_state.h"
#include "pipeline/connectable.h"

/// An order over elements of type T (copied in and out). The states given
/// with the elements are only read, never kept.
template <typename T>
class StateOrder : public pipeline::Connectable {
public:
    /// Takes a copy of element; state may be read to order it.
    virtual void add(SymbolicState* state, const T& element) = 0;
    /// Moves the next element into out; false (out untouched) when empty.
    virtual bool remove(T& out) = 0;
    /// Number of elements held.
    virtual int getSize() const = 0;
    /// A new, empty order of the same kind and settings, owned by the caller.
    virtual StateOrder* clone() const = 0;
    /// Whether add reads the state (false lets lists skip building one).
    virtual bool readsState() const { return false; }
};

/// First in, first out.
template <typename T>
class QueueOrder : public StateOrder<T> {
public:
    void add(SymbolicState*, const T& element) override { elements.push_back(element); }
    bool remove(T& out) override
    {
        if (elements.empty())
            return false;
        out = elements.front();
        elements.pop_front();
        return true;
    }
    int getSize() const override { return static_cast<int>(elements.size()); }
    StateOrder<T>* clone() const override { return new QueueOrder; }

private:
    std::deque<T> elements;
};

/// Last in, first out.
template <typename T>
class StackOrder : public StateOrder<T> {
public:
    void add(SymbolicState*, const T& element) override { elements.push_back(element); }
    bool remove(T& out) override
    {
        if (elements.empty())
            return false;
        out = elements.back();
        elements.pop_back();
        return true;
    }
    int getSize() const override { return static_cast<int>(elements.size()); }
    StateOrder<T>* clone() const override { return new StackOrder; }

private:
    std::deque<T> elements;
};

/// Smallest priority first; among equal priorities the newest first, or each
/// element at either end by a coin toss (lrand48) when randomised.
template <typename T>
class PriorityOrder : public StateOrder<T> {
public:
    /// The priority of a state, the value of "verifier:PRIORITYFUNCTION".
    using Function = int32_t (*)(PublicState* state);

    /// "verifier:RANDOMISE" (non-null: on) and "verifier:PRIORITYFUNCTION".
    void setProperty(const pipeline::PropertyKey* key, const void* value) override
    {
        if (key == &pipeline::key::RANDOMISE)
            randomise = value != nullptr;
        else if (key == &pipeline::key::PRIORITYFUNCTION)
            function = pipeline::valueFunction(value);
    }

    /// Needs the priority function (Bug without one).
    void add(SymbolicState* state, const T& element) override
    {
        if (function == nullptr)
            throw Bug("No priority function");
        std::deque<T>& list = lists[function(state)];
        if (randomise && (lrand48() & 1) != 0)
            list.push_back(element);
        else
            list.push_front(element);
        ++count;
    }

    bool remove(T& out) override
    {
        if (count == 0)
            return false;
        auto first = lists.begin();
        out = first->second.front();
        first->second.pop_front();
        --count;
        if (first->second.empty())
            lists.erase(first);
        return true;
    }

    int getSize() const override { return count; }
    StateOrder<T>* clone() const override
    {
        PriorityOrder* order = new PriorityOrder;
        order->randomise = randomise;
        order->function = function;
        return order;
    }
    bool readsState() const override { return true; }

    /// Number of distinct priorities held.
    size_t priorityCount() const { return lists.size(); }

private:
    int count = 0;
    std::map<int32_t, std::deque<T>> lists;
    bool randomise = false;
    Function function = nullptr;
};

/// The values of "verifier:STATE_ORDER".
constexpr int32_t STATE_ORDER_QUEUE = 0;
constexpr int32_t STATE_ORDER_STACK = 1;
constexpr int32_t STATE_ORDER_PRIORITY = 2;

/// The order of a "verifier:STATE_ORDER" value; owned by the caller. Other
/// values throw Bug "Order not supported".
template <typename T>
StateOrder<T>* newStateOrder(int32_t kind)
{
    switch (kind) {
    case STATE_ORDER_QUEUE:
        return new QueueOrder<T>;
    case STATE_ORDER_STACK:
        return new StackOrder<T>;
    case STATE_ORDER_PRIORITY:
        return new PriorityOrder<T>;
    default:
        throw Bug("Order not supported");
    }
}
