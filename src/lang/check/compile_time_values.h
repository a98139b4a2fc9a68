// The symbols whose values are known before a model runs: constant variables of the
// global and template scopes and constant by-value parameters of templates and
// instantiations. The type checker decides compile-time computability against them.
#pragma once

#include <set>

#include "lang/system_visitor.h"

namespace ORVA {

/// A system walk that collects the compile-time computable symbols.
class CompileTimeComputableValues : public SystemVisitor {
public:
    /// Adds the variable's symbol when its type is constant.
    void visitVariable(variable_t& variable) override;
    /// Adds each parameter that is constant and not a reference.
    void visitInstance(instance_t& instance) override;
    /// Whether the symbol was collected.
    bool contains(const symbol_t& symbol) const;

private:
    std::set<symbol_t> symbols;
};

} // namespace ORVA
