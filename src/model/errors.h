// The exceptions of the runtime model and the compiler: positioned compile and
// evaluation errors, hard limits, internal faults and an undefined initial state.
#pragma once

#include <stdexcept>
#include <string>

#include <boost/format/format_fwd.hpp>

#include "lang/position.h"

/// An error at a span of the model text ((0, -1) when none applies).
class PositionedError : public std::runtime_error {
public:
    PositionedError(const std::string& message, int32_t start, int32_t end)
        : std::runtime_error(message), position(start, end) {}
    PositionedError(const std::string& message, ORVA::position_t position)
        : std::runtime_error(message), position(position) {}

    /// The span (start, end) given at construction.
    ORVA::position_t getPosition() const { return position; }

private:
    ORVA::position_t position;
};

/// A model that parses and type-checks but cannot be compiled.
class CompileError : public PositionedError {
public:
    using PositionedError::PositionedError;
};

/// An evaluation fault of compiled code (division by zero, index out of
/// range...), at the span of the failing instruction.
class CannotEvaluateExpression : public PositionedError {
public:
    using PositionedError::PositionedError;
};

/// A hard limit of the runtime model was exceeded (too many locations).
class RuntimeError : public std::runtime_error {
public:
    explicit RuntimeError(const std::string& message) : std::runtime_error(message) {}
};

/// An internal fault: the engine reached a state its code rules out.
class Bug : public std::logic_error {
public:
    explicit Bug(const std::string& message) : std::logic_error(message) {}
    /// The formatted text of a positional format whose arguments are fed.
    explicit Bug(const boost::format& message);
};

/// The initial valuation violates an invariant of an initial location.
class InitialStateUndefinedException : public std::runtime_error {
public:
    InitialStateUndefinedException() : std::runtime_error("The initial state is undefined") {}
};
