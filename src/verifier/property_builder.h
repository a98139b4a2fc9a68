// PropertyBuilder: the builder the grammar drives while it reads query text.
// It reuses the statement and expression building of the model library,
// type-checks each finished query, refuses what the engine cannot check and
// turns each query into a property record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <list>
#include <string>

#include "base/object.h"
#include "lang/check/type_checker.h"
#include "lang/statement_builder.h"
#include "lang/system.h"
#include "verifier/prop_info.h"

/// Reads queries over one model (borrowed; it must outlive the builder):
/// names resolve in its global scope, processes may be named, and every
/// error lands in the model's error list.
class PropertyBuilder : public ORVA::StatementBuilder, public base::Object {
public:
    explicit PropertyBuilder(ORVA::TimedAutomataSystem* model);
    ~PropertyBuilder() override;

    /// Empties the list and parses the text (new keyword set when newSyntax);
    /// answers the grammar's result. Errors go to the model, nothing is thrown.
    int32_t parse(const char* text, bool newSyntax);
    /// The same from an open file (not closed).
    int32_t parse(FILE* file, bool newSyntax);

    /// The records parsed so far, in text order.
    std::list<PropInfo>& getProperties() { return properties; }

    // ---- Builder operations ----
    /// Finishes one query: type-checks it and, when the model has no error,
    /// appends its record (refusals are TypeExceptions the grammar reports).
    void property() override;
    /// Opens the scope and block of a state-set query.
    void ssQueryBegin() override;
    /// Closes the state-set query and attaches it to the last record.
    void ssQueryEnd() override;
    /// Queries may name processes.
    bool allowProcessReferences() override { return true; }
    /// A local variable of a state-set query; "$Duplicate_definition_of %1%"
    /// when the scope holds the name already.
    ORVA::variable_t* addVariable(ORVA::type_t type, const std::string& name,
                                  ORVA::expression_t initialiser) override;
    /// Always refused: "$Functions_currently_not_supported_in_SSQL_query".
    bool addFunction(ORVA::type_t type, const std::string& name) override;
    /// Drops a state-set query block that the abandoned parse left open.
    void parseAbort() override;

    /// Whether the expression holds the deadlock predicate anywhere.
    static bool containsDeadlockPredicate(const ORVA::expression_t& expression);

private:
    /// Drops the open state-set query block, if any.
    void dropOpenQuery();

    ORVA::TypeChecker checker;
    std::list<PropInfo> properties;
    ORVA::BlockStatement* openQuery = nullptr;  // owned until ssQueryEnd hands it on
    size_t openQueryScopes = 0;                 // scope depth below the open query's scope
};
