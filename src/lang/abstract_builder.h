// The default builder: every builder of the model language derives from it.
// It keeps the current position and refuses every construct it is asked to
// build with NotSupportedException.
#pragma once

#include <exception>
#include <string>

#include "lang/parser_builder.h"
#include "lang/position.h"

namespace ORVA {

/// Thrown by a builder operation that the builder does not implement; no
/// reader catches it, so it leaves the read.
class NotSupportedException : public std::exception {
public:
    /// Copies the message.
    explicit NotSupportedException(const char* message) : message(message) {}
    // The pointer leads into the exception's own string, so it is valid only as long as the
    // exception object lives.
    const char* what() const noexcept override { return message.c_str(); }

private:
    // An owned copy, so that the text passed to the constructor need not outlive the throw.
    std::string message;
};

/// ParserBuilder with defaults: setPosition stores the span, isType answers
/// false, done and the parse bracketing do nothing, and every other operation
/// throws NotSupportedException. addPosition, handleError and handleWarning
/// stay for the concrete builders.
class AbstractBuilder : public ParserBuilder {
public:
    // Stores both ends as given, without checking their order. An override that still wants
    // position kept up to date has to call this one.
    void setPosition(int start, int end) override;
    // Ignores the name, so a builder that lets models define type names must override this, or
    // each such name is answered as not being a type.
    bool isType(const char* name) override;

    // From here to process the defaults throw. Because they have bodies, a derived builder that
    // forgets one still compiles and fails only when the operation is called. A new operation of
    // this kind needs a declaration here and a matching REFUSE line in the source file.
    void typeDuplicate() override;
    void typePop() override;
    void typeBool(int prefix) override;
    void typeInt(int prefix) override;
    void typeBoundedInt(int prefix) override;
    void typeChannel(int prefix) override;
    void typeClock() override;
    void typeVoid() override;
    void typeArrayOfSize(uint32_t n) override;
    void typeArrayOfType(uint32_t n) override;
    void typeScalar(int prefix) override;
    void typeName(int prefix, const char* name) override;
    void typeStruct(int prefix, uint32_t n) override;
    void structField(const char* name) override;

    // Flags such as init or hasGuard make no difference to the defaults: declVar throws whether
    // init is true or false.
    void declTypeDef(const char* name) override;
    void declVar(const char* name, bool init) override;
    void declInitialieserList(uint32_t n) override;
    void declFieldInit(const char* name) override;
    void declExprList(uint32_t n) override;
    void declProgress(bool hasGuard) override;
    void ganttDeclStart(const char* name) override;
    void ganttDeclSelect(const char* name) override;
    void ganttDeclEnd() override;
    void ganttStart() override;
    void ganttEntrySelect(const char* name) override;
    void ganttEntryEnd() override;
    void declParameter(const char* name, bool ref) override;
    // An operation with a begin and an end is refused separately for each half. A builder that
    // overrides declFuncBegin alone would change its state and then meet the exception at
    // declFuncEnd, so the two belong together.
    void declFuncBegin(const char* name) override;
    void declFuncEnd() override;

    void procBegin(const char* name) override;
    void procEnd() override;
    void procState(const char* name, bool hasInvariant) override;
    void procStateCommit(const char* name) override;
    void procStateUrgent(const char* name) override;
    void procStateInit(const char* name) override;
    // Takes four arguments where procEdgeEnd takes two, so an override that needs control or
    // actname at the end has to keep them from here.
    void procEdgeBegin(const char* from, const char* to, bool control, const char* actname) override;
    void procEdgeEnd(const char* from, const char* to) override;
    void procSelect(const char* id) override;
    void procGuard() override;
    void procSync(int direction) override;
    void procUpdate() override;
    void procProb() override;
    void procBranchpoint(const char* name) override;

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
    // The three if operations go together: overriding ifBegin and ifEnd but not ifElse still
    // refuses a statement for which ifElse is called.
    void ifBegin() override;
    void ifElse() override;
    void ifEnd(bool hasElse) override;
    void breakStatement() override;
    void continueStatement() override;
    void switchStatement() override;
    void switchEnd() override;
    void caseBegin() override;
    void caseEnd() override;
    void defaultBegin() override;
    void defaultEnd() override;
    void exprStatement() override;
    void returnStatement(bool hasValue) override;
    void assertStatement() override;

    void exprFalse() override;
    void exprTrue() override;
    void exprId(const char* varName) override;
    void exprNar(int value) override;
    void exprCallBegin() override;
    void exprCallEnd(uint32_t n) override;
    void exprArray() override;
    void exprPostIncrement() override;
    void exprPreIncrement() override;
    void exprPostDecrement() override;
    void exprPreDecrement() override;
    // The operator arrives as a kind, so the default refuses the operation as a whole. A builder
    // that supports only some operators overrides this and must itself refuse the rest.
    void exprAssignment(Constants::kind_t op) override;
    void exprUnary(Constants::kind_t op) override;
    void exprBinary(Constants::kind_t op) override;
    void exprTernary(Constants::kind_t op, bool firstMissing) override;
    void exprInlineIf() override;
    void exprComma() override;
    void exprDot(const char* name) override;
    void exprDeadlock() override;
    void exprForAllBegin(const char* name) override;
    void exprForAllEnd(const char* name) override;
    void exprExistsBegin(const char* name) override;
    void exprExistsEnd(const char* name) override;
    void exprSumBegin(const char* name) override;
    void exprSumEnd(const char* name) override;

    void instantiationBegin(const char* id, uint32_t parameters, const char* templ) override;
    void instantiationEnd(const char* id, uint32_t parameters, const char* templ,
                          uint32_t arguments) override;
    void process(const char* name) override;
    // Does nothing, unlike its neighbours, so a builder without closing work may leave it alone.
    void done() override;
    // From here to ssQueryEnd the exception carries the bare operation name, for example
    // "property", so code that compares what() must not expect the longer wording.
    void property() override;
    void beforeUpdate() override;
    void afterUpdate() override;
    void beginChanPriority() override;
    void addChanPriority(char separator) override;
    void defaultChanPriority() override;
    void incProcPriority() override;
    void procPriority(const char* name) override;
    void ssQueryBegin() override;
    void ssQueryEnd() override;

    // Does nothing by default. A builder that must undo partial work when parseAbort is called has
    // to override the pair.
    void parseBegin() override;
    void parseAbort() override;

protected:
    /// Span of the construct being reported; (0, -1) until setPosition.
    position_t position;
};

} // namespace ORVA
