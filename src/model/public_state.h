// The state interface every runtime expression is evaluated on, shared by
// symbolic states, concrete states and their decorators, and IntArray, the
// integer-array value both state kinds keep their variables in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dbm/bound.h"

class Location;
class System;
class SymbolicState;
class ConcreteState;

/// An owning array of count int32 values.
class IntArray {
public:
    /// count values, not initialised.
    explicit IntArray(int32_t count);
    IntArray(const IntArray& other);
    /// Copies the other's values; takes its size when the sizes differ.
    IntArray& operator=(const IntArray& other);
    ~IntArray() { delete[] values; }

    /// Same count and equal values.
    bool operator==(const IntArray& other) const;
    bool operator!=(const IntArray& other) const { return !(*this == other); }

    int32_t size() const { return count; }
    int32_t* data() { return values; }
    const int32_t* data() const { return values; }
    int32_t& operator[](int32_t i) { return values[i]; }
    int32_t operator[](int32_t i) const { return values[i]; }

private:
    int32_t count;
    int32_t* values;  // owned, count entries
};

/// Access to one state's integer variables, current locations and clocks,
/// without saying how the clocks are kept. A PublicState owns nothing it is
/// asked for; arrays answered stay valid while the state lives.
class PublicState {
public:
    virtual ~PublicState() = default;

    /// The state-variable array (writable), or null when the state has none.
    virtual int32_t* getVariableValues() = 0;
    /// The meta-variable array (writable), or null when the state has none.
    virtual int32_t* getMetaValues() = 0;
    /// Adds n clock constraints; false when nothing is left.
    virtual bool tighten(const constraint_t* constraints, size_t n) = 0;
    /// Whether the clocks can satisfy x_i - x_j bounded by raw.
    virtual bool satisfies(cindex_t i, cindex_t j, raw_t raw) = 0;
    /// Sets clock x to value.
    virtual void reset(cindex_t x, int32_t value) = 0;
    /// The current location of a process.
    virtual const Location* getLocation(uint32_t process) = 0;
    /// The compiled system the state belongs to.
    virtual System* getSystem() = 0;
    /// This state as a symbolic state, or null.
    virtual SymbolicState* getSymbolicState() { return nullptr; }
    /// This state as a concrete state, or null.
    virtual ConcreteState* getConcreteState() { return nullptr; }
};
