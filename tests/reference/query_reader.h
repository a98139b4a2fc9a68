// Reads one query over a model with the model language's grammar and type
// checker, as the front end writes it: names resolve in the model's global
// scope, processes may be named.
#pragma once

#include <string>

#include "lang/check/type_checker.h"
#include "lang/statement_builder.h"
#include "lang/system.h"

namespace reference {

/// Reads queries over one model (borrowed; it must outlive the reader);
/// errors go to the model's error list.
class QueryReader : public ORVA::StatementBuilder {
public:
    explicit QueryReader(ORVA::TimedAutomataSystem* model);

    /// The checked query of the text; empty when it did not read or check
    /// (the model then holds the errors).
    ORVA::expression_t read(const std::string& text);

    void property() override;
    bool allowProcessReferences() override { return true; }
    /// Queries declare nothing: both refuse.
    ORVA::variable_t* addVariable(ORVA::type_t type, const std::string& name, ORVA::expression_t initialiser) override;
    bool addFunction(ORVA::type_t type, const std::string& name) override;

private:
    ORVA::TypeChecker checker;
    ORVA::expression_t query;
};

} // namespace reference
