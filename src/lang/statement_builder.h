// The builder layer for declarations and function bodies: array and struct
// types, typedefs, variables with initialisers, parameters, functions and their
// statements. Where a variable or function is recorded is left to subclasses.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "lang/expression_builder.h"
#include "lang/statement.h"

namespace ORVA {

/// Builds declarations and statements on top of ExpressionBuilder; abstract:
/// subclasses record variables and functions (addVariable, addFunction).
class StatementBuilder : public ExpressionBuilder {
public:
    /// A builder over the model (not owned) with no pending parameters.
    explicit StatementBuilder(TimedAutomataSystem* system);
    /// Deletes the nested blocks still open (function bodies belong to their records).
    ~StatementBuilder() override;

    /// Declares a variable in the current context; returns its record.
    virtual variable_t* addVariable(type_t type, const std::string& name, expression_t initialiser) = 0;
    /// Declares a function in the current context and makes it currentFunction,
    /// also when it returns false (the name was already declared there).
    virtual bool addFunction(type_t type, const std::string& name) = 0;

    // ParserBuilder operations with the stack effects of parser_builder.h.
    /// Builds the index type 0 to size - 1 and goes on as typeArrayOfType.
    void typeArrayOfSize(uint32_t n) override;
    /// Reports an index type that is no integer range or scalar set.
    void typeArrayOfType(uint32_t n) override;
    void typeStruct(int prefix, uint32_t n) override;
    void structField(const char* name) override;

    void declTypeDef(const char* name) override;
    void declVar(const char* name, bool init) override;
    void declInitialieserList(uint32_t n) override;
    void declFieldInit(const char* name) override;
    void declExprList(uint32_t n) override;
    void declParameter(const char* name, bool ref) override;
    /// Closes a function left open by an abandoned parse first.
    void declFuncBegin(const char* name) override;
    /// Unwinds to the function's own body and scope depth.
    void declFuncEnd() override;

    void blockBegin() override;
    void blockEnd() override;
    void emptyStatement() override;
    void forBegin() override;
    void forEnd() override;
    void iterationBegin(const char* name) override;
    void iterationEnd(const char* name) override;
    void whileBegin() override;
    void whileEnd() override;
    void doWhileBegin() override;
    void doWhileEnd() override;
    void ifBegin() override;
    void ifElse() override;
    void ifEnd(bool hasElse) override;
    void exprStatement() override;
    /// Outside a function: reports and appends an empty statement in its place.
    void returnStatement(bool hasValue) override;
    void assertStatement() override;
    /// Also reports a call of the function being declared.
    void exprCallBegin() override;

    /// Notes the open constructs; closes a function left open before.
    void parseBegin() override;
    /// Closes what the parse opened: function, blocks, iterations, fields, parameters.
    void parseAbort() override;

protected:
    /// Whether the type is a constant prefix or a struct with such a field, down the first children.
    static bool containsConstant(const type_t& type);
    /// Whether a variable of the type may have an initialiser.
    static bool isInitialisable(const type_t& type);
    /// The dependency closure of every bound expression of the type.
    static void collectTypeDependencies(std::set<symbol_t>& target, const type_t& type);
    /// The block receiving statements; a builder fault when there is none.
    BlockStatement& currentBlock();
    /// Appends a statement to the current block, which takes it.
    void append(Statement* stat);
    /// Takes the last statement of the current block back, or an empty
    /// statement when the block has none.
    Statement* takeLast();

    frame_t pendingParameters;
    function_t* currentFunction = nullptr; // not owned
    std::vector<BlockStatement*> blockStack;
    std::vector<type_t> fieldTypes;
    std::vector<std::string> fieldNames;

private:
    // A block made by blockBegin and not yet handed to its enclosing block:
    // the builder owns it.
    struct OpenBlock {
        BlockStatement* block;
        size_t scopeDepth;
    };
    // An iteration statement waiting for its body.
    struct OpenIteration {
        IterationStatement* statement;
        BlockStatement* block;
        size_t scopeDepth;
    };

    void closeFunction(bool abandoned);
    void dropBlocksAbove(size_t depth);
    void closeIterationsIn(BlockStatement* block);

    std::vector<OpenBlock> openBlocks;
    std::vector<OpenIteration> openIterations;
    size_t functionBlockDepth = 0;  // blockStack index of the current function's body
    size_t functionScopeDepth = 0;  // scope depth before the function's scope

    size_t parseBlocks = 0;
    size_t parseIterations = 0;
    size_t parseFields = 0;
    uint32_t parseParameters = 0;
};

} // namespace ORVA
