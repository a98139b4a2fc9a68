/*
 * Turns formatted diagnostics into plain strings for the two handlers, and gives the builder
 * operations their default bodies. The formatting functions belong to ParserBuilder and end in
 * handleError or handleWarning, which a concrete builder supplies. The bodies after them either
 * record the span, give a harmless default, or come from two macros that do nothing but throw. A
 * derived builder overrides the operations it takes, and one it leaves out fails only when it is
 * called.
 */
#include "lang/abstract_builder.h"

#include <cstdarg>
#include <cstdio>

namespace ORVA {

// Formats as printf does and passes the text on. The arguments must match the format, since
// nothing here checks them.
void ParserBuilder::errorf(const char* format, ...)
{
    // The buffer lives in this stack frame, so a handler that keeps the message beyond the call
    // has to copy it.
    char message[256];
    va_list args;
    va_start(args, format);
    // Writes at most 255 characters and the terminating zero, so a longer message is cut short.
    vsnprintf(message, sizeof message, format, args);
    // The list is closed before the handler runs, so that va_end is reached even if the handler
    // throws.
    va_end(args);
    handleError(message);
}

// Follows the same steps as errorf, with the same cut at 255 characters, but the text goes to
// handleWarning.
void ParserBuilder::warningf(const char* format, ...)
{
    char message[256];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    handleWarning(message);
}

void AbstractBuilder::setPosition(int start, int end)
{
    // Replaces the previous span; nothing is stacked, so a builder that needs an outer span again
    // must save it first.
    position = position_t(start, end);
}

bool AbstractBuilder::isType(const char*)
{
    return false;
}

void AbstractBuilder::done() {}
void AbstractBuilder::parseBegin() {}
void AbstractBuilder::parseAbort() {}

// The constructs up to process are refused with "<name> is not supported",
// those from property on with the bare name.
#define REFUSE(name, params) \
    void AbstractBuilder::name params { throw NotSupportedException(#name " is not supported"); }
// The params argument brings its own parentheses, so that a list such as (const char*, bool)
// reaches the macro as one argument despite its comma.
#define REFUSE_BARE(name, params) \
    void AbstractBuilder::name params { throw NotSupportedException(#name); }

// The macro turns the name into text, so this line makes typeDuplicate throw "typeDuplicate is not
// supported". The parameter types must match the declaration in the header, or the definition fits
// no member and does not compile.
REFUSE(typeDuplicate, ())
REFUSE(typePop, ())
REFUSE(typeBool, (int))
REFUSE(typeInt, (int))
REFUSE(typeBoundedInt, (int))
REFUSE(typeChannel, (int))
REFUSE(typeClock, ())
REFUSE(typeVoid, ())
REFUSE(typeArrayOfSize, (uint32_t))
REFUSE(typeArrayOfType, (uint32_t))
REFUSE(typeScalar, (int))
REFUSE(typeName, (int, const char*))
REFUSE(typeStruct, (int, uint32_t))
REFUSE(structField, (const char*))

REFUSE(declTypeDef, (const char*))
REFUSE(declVar, (const char*, bool))
REFUSE(declInitialieserList, (uint32_t))
REFUSE(declFieldInit, (const char*))
REFUSE(declExprList, (uint32_t))
REFUSE(declProgress, (bool))
REFUSE(ganttDeclStart, (const char*))
REFUSE(ganttDeclSelect, (const char*))
REFUSE(ganttDeclEnd, ())
REFUSE(ganttStart, ())
REFUSE(ganttEntrySelect, (const char*))
REFUSE(ganttEntryEnd, ())
REFUSE(declParameter, (const char*, bool))
REFUSE(declFuncBegin, (const char*))
REFUSE(declFuncEnd, ())

REFUSE(procBegin, (const char*))
REFUSE(procEnd, ())
REFUSE(procState, (const char*, bool))
REFUSE(procStateCommit, (const char*))
REFUSE(procStateUrgent, (const char*))
REFUSE(procStateInit, (const char*))
REFUSE(procEdgeBegin, (const char*, const char*, bool, const char*))
REFUSE(procEdgeEnd, (const char*, const char*))
REFUSE(procSelect, (const char*))
REFUSE(procGuard, ())
REFUSE(procSync, (int))
REFUSE(procUpdate, ())
REFUSE(procProb, ())
REFUSE(procBranchpoint, (const char*))

REFUSE(blockBegin, ())
REFUSE(blockEnd, ())
REFUSE(emptyStatement, ())
REFUSE(forBegin, ())
REFUSE(forEnd, ())
REFUSE(iterationBegin, (const char*))
REFUSE(iterationEnd, (const char*))
REFUSE(whileBegin, ())
REFUSE(whileEnd, ())
REFUSE(doWhileBegin, ())
REFUSE(doWhileEnd, ())
REFUSE(ifBegin, ())
REFUSE(ifElse, ())
REFUSE(ifEnd, (bool))
REFUSE(breakStatement, ())
REFUSE(continueStatement, ())
REFUSE(switchStatement, ())
REFUSE(switchEnd, ())
REFUSE(caseBegin, ())
REFUSE(caseEnd, ())
REFUSE(defaultBegin, ())
REFUSE(defaultEnd, ())
REFUSE(exprStatement, ())
REFUSE(returnStatement, (bool))
REFUSE(assertStatement, ())

REFUSE(exprFalse, ())
REFUSE(exprTrue, ())
REFUSE(exprId, (const char*))
REFUSE(exprNar, (int))
REFUSE(exprCallBegin, ())
REFUSE(exprCallEnd, (uint32_t))
REFUSE(exprArray, ())
REFUSE(exprPostIncrement, ())
REFUSE(exprPreIncrement, ())
REFUSE(exprPostDecrement, ())
REFUSE(exprPreDecrement, ())
REFUSE(exprAssignment, (Constants::kind_t))
REFUSE(exprUnary, (Constants::kind_t))
REFUSE(exprBinary, (Constants::kind_t))
REFUSE(exprTernary, (Constants::kind_t, bool))
REFUSE(exprInlineIf, ())
REFUSE(exprComma, ())
REFUSE(exprDot, (const char*))
REFUSE(exprDeadlock, ())
REFUSE(exprForAllBegin, (const char*))
REFUSE(exprForAllEnd, (const char*))
REFUSE(exprExistsBegin, (const char*))
REFUSE(exprExistsEnd, (const char*))
REFUSE(exprSumBegin, (const char*))
REFUSE(exprSumEnd, (const char*))

REFUSE(instantiationBegin, (const char*, uint32_t, const char*))
REFUSE(instantiationEnd, (const char*, uint32_t, const char*, uint32_t))
REFUSE(process, (const char*))

REFUSE_BARE(property, ())
REFUSE_BARE(beforeUpdate, ())
REFUSE_BARE(afterUpdate, ())
REFUSE_BARE(beginChanPriority, ())
REFUSE_BARE(addChanPriority, (char))
REFUSE_BARE(defaultChanPriority, ())
REFUSE_BARE(incProcPriority, ())
REFUSE_BARE(procPriority, (const char*))
REFUSE_BARE(ssQueryBegin, ())
REFUSE_BARE(ssQueryEnd, ())

#undef REFUSE
#undef REFUSE_BARE

} // namespace ORVA
