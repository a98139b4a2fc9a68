// The declarations of one scope (the global scope, a template, a block):
// its frame and the records of what it declares, in lists with stable addresses.
#pragma once

#include <list>
#include <string>
#include <utility>

#include "lang/expression.h"
#include "lang/function.h"
#include "lang/symbols.h"

namespace ORVA {

/// A progress measure: the measure with an optional guard.
struct progress_t {
    expression_t guard; // empty when the measure has none
    expression_t measure;
};

/// One entry of a Gantt chart: predicate -> mapping over selector variables.
struct ganttmap_t {
    frame_t parameters;
    expression_t predicate;
    expression_t mapping;
};

/// A Gantt chart declaration.
struct gantt_t {
    std::string name;
    frame_t parameters;
    std::list<ganttmap_t> entries;
};

/// The declarations of one scope. Records are only appended, never moved.
struct declarations_t {
    frame_t frame;
    std::list<variable_t> variables;
    std::list<function_t> functions;
    std::list<progress_t> progress;
    std::list<gantt_t> ganttCharts;

    declarations_t() = default;
    declarations_t(const declarations_t&) = delete;
    declarations_t& operator=(const declarations_t&) = delete;

    /// Declares a function in this scope's frame; out is set to its new record.
    /// Returns false when the frame already held the name (the function is added anyway).
    bool addFunction(type_t type, const std::string& name, function_t*& out);
};

} // namespace ORVA
