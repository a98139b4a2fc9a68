// The callback contract between the readers of the model language (the grammar
// with its scanner, the XML reader) and the builders that make something of what
// they read. Readers report constructs bottom-up, in source order.
#pragma once

#include <cstdint>
#include <string>

#include "lang/constants.h"

namespace ORVA {

/// The operations a reader calls, one per recognised construct. Names are
/// NUL-terminated and valid only during the call (a builder copies what it
/// keeps). Operations find their operands on the builder's stacks: the fragment
/// stack (expressions) and the type stack. An operation that meets a model error
/// pushes a placeholder where it would have pushed a result and throws
/// TypeException; an operation a builder does not implement throws
/// NotSupportedException.
class ParserBuilder {
public:
    /// Type prefixes as the grammar derives them from the keywords before a
    /// type; any other code applies no prefix.
    enum PREFIX {
        PREFIX_NONE = 0,
        PREFIX_CONST = 1,            // const: kind 513
        PREFIX_URGENT = 2,           // urgent: kind 655
        PREFIX_BROADCAST = 4,        // broadcast: kind 657
        PREFIX_URGENT_BROADCAST = 6, // urgent inside broadcast
        PREFIX_META = 8              // meta: kind 662
    };

    virtual ~ParserBuilder() = default;

    // Positions and reports.

    /// Records one line-table entry; the scanner calls it at each line start.
    virtual void addPosition(uint32_t position, int offset, int line, const std::string& path) = 0;
    /// Sets the span of the construct reported next.
    virtual void setPosition(int start, int end) = 0;
    /// Records an error at the current position; the message is plain text.
    virtual void handleError(const std::string& message) = 0;
    /// Records a warning at the current position; the message is plain text.
    virtual void handleWarning(const std::string& message) = 0;
    /// True when the name denotes a type (the scanner then returns a type name).
    virtual bool isType(const char* name) = 0;

    // Types: push on and pop from the type stack T; sizes and bounds come from
    // the fragment stack F.

    /// T: pushes a copy of the top.
    virtual void typeDuplicate() = 0;
    /// T: pops the top.
    virtual void typePop() = 0;
    /// T: pushes bool with the prefix.
    virtual void typeBool(int prefix) = 0;
    /// T: pushes int with the prefix.
    virtual void typeInt(int prefix) = 0;
    /// F: pops upper, then lower bound; T: pushes the bounded int.
    virtual void typeBoundedInt(int prefix) = 0;
    /// T: pushes a channel type with the prefix.
    virtual void typeChannel(int prefix) = 0;
    /// T: pushes clock.
    virtual void typeClock() = 0;
    /// T: pushes void.
    virtual void typeVoid() = 0;
    /// F: pops the size; makes the element type (as typeArrayOfType(n + 1)
    /// finds it) an array indexed 0 to size - 1.
    virtual void typeArrayOfSize(uint32_t n) = 0;
    /// T: pops the index type; replaces the n-th type from the top (n = 1: the
    /// top) by the array of it over that index type. Expects n >= 1.
    virtual void typeArrayOfType(uint32_t n) = 0;
    /// F: pops the size; T: pushes a scalar set of that size.
    virtual void typeScalar(int prefix) = 0;
    /// T: pushes the type the typedef name denotes.
    virtual void typeName(int prefix, const char* name) = 0;
    /// Field lists: takes the last n fields; T: pushes the struct type.
    virtual void typeStruct(int prefix, uint32_t n) = 0;
    /// T: pops the field type; appends (type, name) to the field lists.
    virtual void structField(const char* name) = 0;

    // Declarations.

    /// T: pops the type; declares the typedef name.
    virtual void declTypeDef(const char* name) = 0;
    /// F: pops the initialiser when there is one; T: pops the type; declares.
    virtual void declVar(const char* name, bool init) = 0;
    /// F: pops n labelled initialisers, pushes one list initialiser.
    virtual void declInitialieserList(uint32_t n) = 0;
    /// F: labels the top initialiser with the field name ("" when unnamed).
    virtual void declFieldInit(const char* name) = 0;
    /// F: pops n expressions, pushes one list expression.
    virtual void declExprList(uint32_t n) = 0;
    /// F: pops the measure, and the guard below it when hasGuard.
    virtual void declProgress(bool hasGuard) = 0;
    /// Opens a Gantt chart declaration.
    virtual void ganttDeclStart(const char* name) = 0;
    /// T: pops the type of one chart parameter.
    virtual void ganttDeclSelect(const char* name) = 0;
    /// Closes the chart declaration.
    virtual void ganttDeclEnd() = 0;
    /// Opens one chart entry.
    virtual void ganttStart() = 0;
    /// T: pops the type of one entry selector.
    virtual void ganttEntrySelect(const char* name) = 0;
    /// F: pops the entry's two expressions.
    virtual void ganttEntryEnd() = 0;
    /// T: pops the parameter type; adds it to the pending parameters.
    virtual void declParameter(const char* name, bool ref) = 0;
    /// T: pops the return type; declares the function over the pending
    /// parameters and opens its body.
    virtual void declFuncBegin(const char* name) = 0;
    /// Closes the function body.
    virtual void declFuncEnd() = 0;

    // Templates.

    /// Opens a template over the pending parameters.
    virtual void procBegin(const char* name) = 0;
    /// Closes the template.
    virtual void procEnd() = 0;
    /// F: pops the invariant when hasInvariant; declares a location.
    virtual void procState(const char* name, bool hasInvariant) = 0;
    /// Marks a location committed.
    virtual void procStateCommit(const char* name) = 0;
    /// Marks a location urgent.
    virtual void procStateUrgent(const char* name) = 0;
    /// Names the initial location.
    virtual void procStateInit(const char* name) = 0;
    /// Opens an edge.
    virtual void procEdgeBegin(const char* from, const char* to, bool control, const char* actname) = 0;
    /// Closes the edge.
    virtual void procEdgeEnd(const char* from, const char* to) = 0;
    /// T: pops the type of one select variable.
    virtual void procSelect(const char* id) = 0;
    /// F: pops the guard.
    virtual void procGuard() = 0;
    /// F: pops the channel expression; direction 1 send ("!"), 0 receive ("?").
    virtual void procSync(int direction) = 0;
    /// F: pops the update.
    virtual void procUpdate() = 0;
    /// F: pops the probability weight.
    virtual void procProb() = 0;
    /// Declares a branch point.
    virtual void procBranchpoint(const char* name) = 0;

    // Blocks and statements.

    /// Opens a nested block with its own scope.
    virtual void blockBegin() = 0;
    /// Closes the block and appends it to the enclosing one.
    virtual void blockEnd() = 0;
    /// Appends an empty statement.
    virtual void emptyStatement() = 0;
    /// Start of a counted loop (its three clauses are on F).
    virtual void forBegin() = 0;
    /// F: pops init, condition and step; takes the body statement.
    virtual void forEnd() = 0;
    /// T: pops the range type; opens the loop scope with its variable.
    virtual void iterationBegin(const char* name) = 0;
    /// Takes the body statement; closes the loop scope.
    virtual void iterationEnd(const char* name) = 0;
    /// Start of a while loop.
    virtual void whileBegin() = 0;
    /// F: pops the condition; takes the body statement.
    virtual void whileEnd() = 0;
    /// Start of a do-while loop.
    virtual void doWhileBegin() = 0;
    /// F: pops the condition; takes the body statement.
    virtual void doWhileEnd() = 0;
    /// Start of an if statement.
    virtual void ifBegin() = 0;
    /// The else branch follows.
    virtual void ifElse() = 0;
    /// F: pops the condition; takes the branch statement(s).
    virtual void ifEnd(bool hasElse) = 0;
    /// No reader calls the operations from here to defaultEnd.
    virtual void breakStatement() = 0;
    virtual void continueStatement() = 0;
    virtual void switchStatement() = 0;
    virtual void switchEnd() = 0;
    virtual void caseBegin() = 0;
    virtual void caseEnd() = 0;
    virtual void defaultBegin() = 0;
    virtual void defaultEnd() = 0;
    /// F: pops the expression of an expression statement.
    virtual void exprStatement() = 0;
    /// F: pops the value when hasValue.
    virtual void returnStatement(bool hasValue) = 0;
    /// F: pops the asserted expression.
    virtual void assertStatement() = 0;

    // Expressions, in post-order on F.

    /// F: pushes false.
    virtual void exprFalse() = 0;
    /// F: pushes true.
    virtual void exprTrue() = 0;
    /// F: pushes the identifier.
    virtual void exprId(const char* varName) = 0;
    /// F: pushes the integer constant.
    virtual void exprNar(int value) = 0;
    /// The callee is on F; its arguments follow.
    virtual void exprCallBegin() = 0;
    /// F: pops the callee and the n arguments above it, pushes the call.
    virtual void exprCallEnd(uint32_t n) = 0;
    /// F: pops array and index, pushes the element.
    virtual void exprArray() = 0;
    /// F: replaces the top.
    virtual void exprPostIncrement() = 0;
    virtual void exprPreIncrement() = 0;
    virtual void exprPostDecrement() = 0;
    virtual void exprPreDecrement() = 0;
    /// F: pops left and right, pushes the assignment of that kind.
    virtual void exprAssignment(Constants::kind_t op) = 0;
    /// F: replaces the top by the unary operation of that kind.
    virtual void exprUnary(Constants::kind_t op) = 0;
    /// F: pops left and right, pushes the binary operation of that kind.
    virtual void exprBinary(Constants::kind_t op) = 0;
    /// F: pops three operands, or two when firstMissing (1 then stands first).
    virtual void exprTernary(Constants::kind_t op, bool firstMissing) = 0;
    /// F: pops condition, then-value and else-value, pushes the conditional.
    virtual void exprInlineIf() = 0;
    /// F: pops left and right, pushes the comma expression.
    virtual void exprComma() = 0;
    /// F: replaces the top by its member.
    virtual void exprDot(const char* name) = 0;
    /// F: pushes the deadlock predicate.
    virtual void exprDeadlock() = 0;
    /// T: pops the range type; opens the bound variable's scope.
    virtual void exprForAllBegin(const char* name) = 0;
    /// F: replaces the body by the quantified expression; closes the scope.
    virtual void exprForAllEnd(const char* name) = 0;
    virtual void exprExistsBegin(const char* name) = 0;
    virtual void exprExistsEnd(const char* name) = 0;
    virtual void exprSumBegin(const char* name) = 0;
    virtual void exprSumEnd(const char* name) = 0;

    // Instantiation, system line, properties and priorities.

    /// Opens an instantiation over the pending parameters.
    virtual void instantiationBegin(const char* id, uint32_t parameters, const char* templ) = 0;
    /// F: pops the arguments.
    virtual void instantiationEnd(const char* id, uint32_t parameters, const char* templ,
                                  uint32_t arguments) = 0;
    /// Adds a process to the system line.
    virtual void process(const char* name) = 0;
    /// Called once after a whole model has been read.
    virtual void done() = 0;
    /// F: pops the property expression.
    virtual void property() = 0;
    /// F: pops the expression.
    virtual void beforeUpdate() = 0;
    /// F: pops the expression.
    virtual void afterUpdate() = 0;
    /// F: pops the first channel of a priority declaration.
    virtual void beginChanPriority() = 0;
    /// F: pops the next channel; separator ',' same level, '<' higher level.
    virtual void addChanPriority(char separator) = 0;
    /// F: pushes an empty expression standing for all channels not listed.
    virtual void defaultChanPriority() = 0;
    /// The next process of the system line gets a higher priority.
    virtual void incProcPriority() = 0;
    /// Sets a process's priority.
    virtual void procPriority(const char* name) = 0;
    /// Opens the block of a state-set query.
    virtual void ssQueryBegin() = 0;
    /// F: pops the result-set expression; closes that block.
    virtual void ssQueryEnd() = 0;

    // Bracketing of one parse, so that a parse that ends early leaves nothing
    // behind for the next text read with the same builder.

    /// A parse starts: note the depth of every stack and which constructs
    /// (function, block, scope, template, edge, query) are open.
    virtual void parseBegin() = 0;
    /// The parse ended early (it gave up, or the text ended inside a construct
    /// it had opened): close what it opened and cut every stack back to the
    /// depths noted by parseBegin. Must not throw.
    virtual void parseAbort() = 0;

    /// Formats printf-style (at most 255 characters survive) and reports the
    /// result through handleError. Foreign text goes in as an argument only.
    void errorf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    /// As errorf, through handleWarning.
    void warningf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

} // namespace ORVA
