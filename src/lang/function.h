// The records of declared variables and functions that their symbols point to
// (the symbol's user data), kept in the model's lists at stable addresses.
#pragma once

#include <list>
#include <set>

#include "lang/expression.h"
#include "lang/symbols.h"

namespace ORVA {

class BlockStatement;

/// A declared variable; its symbol's user data points back to it.
struct variable_t {
    symbol_t symbol;
    expression_t initialiser; // empty when none
};

/// A declared function; its symbol (type kind FUNCTION) points back to it.
/// Owns its body; never copied or moved, so symbols may point at it.
struct function_t {
    symbol_t symbol;
    std::set<symbol_t> writes;      // what the body may assign, locals excluded
    std::set<symbol_t> reads;       // what the body may read, locals excluded
    std::list<variable_t> variables; // the locals of every nested block
    BlockStatement* body = nullptr; // owned; null until the builder attaches it

    function_t() = default;
    function_t(const function_t&) = delete;
    function_t& operator=(const function_t&) = delete;
    ~function_t();
};

// User data is untyped: these are the only places that cast it, and each one
// first checks that the symbol's type is of the kind that carries that record.

/// The function record of a symbol whose type is a function type, else null.
function_t* functionOf(const symbol_t& symbol);
/// The variable record of a symbol, or null when the symbol's type is not a
/// variable's (a function, location, branch point, template, process or typedef)
/// or it carries no record.
variable_t* variableOf(const symbol_t& symbol);

} // namespace ORVA
