// Runtime variables: every name of the compiled model that has a value at run
// time (state and meta integers and bits, clocks, location predicates,
// constants, static cells). A Variable is a trivial expression whose value is
// read from and written to a state; the System owns them in one table.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>

#include "model/expression.h"

/// A variable with a range [min, max] and an initial value. The base class
/// reads as its initial value and refuses writes (Bug). Reads and writes of
/// state-held kinds on a null state, or a state without arrays, throw
/// CannotEvaluateExpression at no position.
class Variable : public TrivialExpression {
public:
    Variable(bool constantValued, int32_t initial, int32_t min, int32_t max, std::string name);

    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(PublicState* state) override { return getValue(state); }

    /// The value on the state.
    virtual int32_t getValue(PublicState* state) const;
    /// Writes value on the state; false (nothing changed) when refused.
    virtual bool setValue(PublicState* state, int32_t value);
    /// Writes getValue + delta through setValue; false when refused or when
    /// the sum leaves the int32 range (then nothing changes).
    virtual bool increment(PublicState* state, int32_t delta);
    /// A copy of the name.
    virtual std::string getName() const { return name; }
    /// The layout-dump line of the variable, without a newline (base form: with one).
    virtual void print(std::ostream& out) const;

    uint32_t getIndex() const { return index; }
    /// True when the value does not depend on the state (constants, clocks).
    bool isConstant() const { return constantValued; }
    int32_t getInitialValue() const { return initial; }
    int32_t getMin() const { return min; }
    int32_t getMax() const { return max; }
    const std::string& getNameRef() const { return name; }

protected:
    bool inRange(int32_t value) const { return min <= value && value <= max; }

private:
    friend class System;  // assigns the index when adding the variable
    uint32_t index = 0;
    bool constantValued;
    int32_t initial;
    int32_t min;
    int32_t max;
    std::string name;
};

/// Writes Variable::print.
std::ostream& operator<<(std::ostream& out, const Variable& variable);

/// The two integer arrays of a state that variables are kept in: the
/// state-variable values and the meta-variable values (not part of the
/// state's identity).
enum class StateArray : uint8_t { VARIABLES, META };

/// An integer kept at a position of one of the state's integer arrays.
class ArrayVariable : public Variable {
public:
    int32_t getValue(PublicState* state) const override;
    /// Stores the value when within range.
    bool setValue(PublicState* state, int32_t value) override;
    void print(std::ostream& out) const override;
    int32_t getArrayIndex() const { return arrayIndex; }

protected:
    ArrayVariable(StateArray array, int32_t initial, int32_t min, int32_t max, std::string name,
                  int32_t arrayIndex);

private:
    StateArray array;
    int32_t arrayIndex;
};

/// An integer of the state-variable array.
class StateVariable : public ArrayVariable {
public:
    StateVariable(int32_t initial, int32_t min, int32_t max, std::string name, int32_t stateIndex)
        : ArrayVariable(StateArray::VARIABLES, initial, min, max, std::move(name), stateIndex) {}
    int32_t getStateIndex() const { return getArrayIndex(); }
};

/// An integer of the meta-variable array.
class MetaVariable : public ArrayVariable {
public:
    MetaVariable(int32_t initial, int32_t min, int32_t max, std::string name, int32_t metaIndex)
        : ArrayVariable(StateArray::META, initial, min, max, std::move(name), metaIndex) {}
};

/// One bit of a word of one of the state's integer arrays (range 0..1).
class ArrayBitVariable : public Variable {
public:
    int32_t getValue(PublicState* state) const override;
    /// Sets the bit for any non-zero value, clears it for 0; always true.
    bool setValue(PublicState* state, int32_t value) override;
    void print(std::ostream& out) const override;
    uint32_t getMask() const { return mask; }
    int32_t getWordIndex() const { return wordIndex; }

protected:
    /// bit is taken modulo 32; initialBit is read as 0 or 1.
    ArrayBitVariable(StateArray array, std::string name, int32_t bit, bool initialBit, int32_t wordIndex);

private:
    StateArray array;
    uint32_t mask;
    int32_t wordIndex;
};

/// One bit of a word of the state-variable array.
class StateBitVariable : public ArrayBitVariable {
public:
    StateBitVariable(std::string name, int32_t bit, bool initialBit, int32_t wordIndex)
        : ArrayBitVariable(StateArray::VARIABLES, std::move(name), bit, initialBit, wordIndex) {}
};

/// One bit of a word of the meta-variable array.
class MetaBitVariable : public ArrayBitVariable {
public:
    MetaBitVariable(std::string name, int32_t bit, bool initialBit, int32_t wordIndex)
        : ArrayBitVariable(StateArray::META, std::move(name), bit, initialBit, wordIndex) {}
};

/// A clock: reads as its clock index (no state needed); a write resets the
/// clock on the state.
class ClockVariable : public Variable {
public:
    ClockVariable(std::string name, int32_t clockIndex);
    int32_t getValue(PublicState*) const override { return clockIndex; }
    /// Resets the clock to value; false for a value below 0 or above the
    /// largest constant a zone takes (DBM_MAX_CONSTANT).
    bool setValue(PublicState* state, int32_t value) override;
    void print(std::ostream& out) const override;
    int32_t getClockIndex() const { return clockIndex; }

private:
    int32_t clockIndex;
};

/// 1 when a process is in a given location, else 0; cannot be written.
class LocationVariable : public Variable {
public:
    /// location is borrowed from the System's location table.
    LocationVariable(std::string name, int32_t processIndex, const Location* location);
    int32_t getValue(PublicState* state) const override;
    void print(std::ostream& out) const override;
    const Location* getLocation() const { return location; }

private:
    int32_t processIndex;
    const Location* location;
};

/// An unnamed constant cell (the name is empty); cannot be written.
class ConstantVariable : public Variable {
public:
    explicit ConstantVariable(int32_t value);
    void print(std::ostream& out) const override;
};

/// A cell kept in the variable itself and shared by all states (function
/// locals and query-block variables); starts at min.
class StaticVariable : public Variable {
public:
    StaticVariable(int32_t min, int32_t max, std::string name);
    int32_t getValue(PublicState*) const override { return value; }
    /// Stores the value when within range; the state is ignored.
    bool setValue(PublicState* state, int32_t value) override;
    void print(std::ostream& out) const override;

private:
    int32_t value;
};
