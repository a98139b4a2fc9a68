/*
 * Turns query text into property records while the grammar calls back. Each parse empties the old
 * results; the parser then calls property() for a finished query, and ssQueryBegin and ssQueryEnd
 * around a state-set query, whose job goes to the record appended last. Between those two calls
 * the builder owns the open block, and openQueryScopes remembers how far the scopes must be
 * unwound. Refusals leave as TypeException, so the stacks must stay usable after a throw.
 */
#include "verifier/property_builder.h"

#include <algorithm>
#include <stdexcept>

#include <boost/format.hpp>

#include "lang/read/parser.h"
#include "lang/type_exception.h"

using namespace ORVA;
using namespace ORVA::Constants;

namespace {

/// The property kind of a query's top operator, or PROPERTY_UNSET.
int32_t kindOf(const expression_t& expression)
{
    switch (expression.getKind()) {
    case AG:
        return PROPERTY_AG;
    case EF:
        return PROPERTY_EF;
    case EG:
        return PROPERTY_EG;
    case AF:
        return PROPERTY_AF;
    case LEADSTO:
        return PROPERTY_LEADSTO;
    case AG_R:
        return PROPERTY_AG_R;
    case EF_R:
        return PROPERTY_EF_R;
    case SUP:
        return PROPERTY_SUP;
    default:
        return PROPERTY_UNSET;
    }
}

}  // namespace

PropertyBuilder::PropertyBuilder(TimedAutomataSystem* model) : StatementBuilder(model), checker(model) {}

PropertyBuilder::~PropertyBuilder()
{
    // A parse can end with the block still owned here, because ssQueryEnd returns early while an
    // inner block is open.
    dropOpenQuery();
}

int32_t PropertyBuilder::parse(const char* text, bool newSyntax)
{
    properties.clear();
    dropOpenQuery();
    return parsePropertyFromString(text, *this, newSyntax);
}

int32_t PropertyBuilder::parse(FILE* file, bool newSyntax)
{
    properties.clear();
    dropOpenQuery();
    return parsePropertyFromFile(file, *this, newSyntax);
}

bool PropertyBuilder::containsDeadlockPredicate(const expression_t& expression)
{
    // An empty expression ends the recursion before its kind or size is asked for.
    if (expression.empty())
        return false;
    if (expression.getKind() == DEADLOCK)
        return true;
    for (uint32_t i = 0; i < expression.getSize(); ++i)
        if (containsDeadlockPredicate(expression[i]))
            return true;
    return false;
}

void PropertyBuilder::property()
{
    // The fragment is copied and popped before any check, so a refusal further down does not leave
    // it on the stack.
    expression_t expression = fragmentStack[0];
    fragmentStack.pop();
    checker.checkProperty(expression);
    // This asks about the whole model: an error left by an earlier query also keeps this one from
    // getting a record.
    if (system->hasErrors())
        return;

    const int32_t op = expression.getKind();
    const bool deadlock = containsDeadlockPredicate(expression);
    if (system->hasPriorityDeclaration()) {
        if (op == AF || op == EG || op == LEADSTO || op == AG_R || op == EF_R)
            throw TypeException("$Cannot_handle_A<>,_E[],_and_-->_formula_for_models_with_priorities");
        if (deadlock)
            throw TypeException("$Cannot_handle_deadlock_predicate_for_models_with_priorities");
    }
    // E<> and A[] may hold the predicate, so "E<> deadlock" passes and "A<> deadlock" is refused,
    // even without priorities.
    if (deadlock && op != EF && op != AG)
        throw TypeException("$Cannot_handle_this_deadlock_predicate");

    // The record is appended before its kind is known, so an unsupported operator leaves an unset
    // record at the end of the list.
    PropInfo& record = properties.emplace_back();
    const std::vector<Positions::line_t>& lines = system->getPositions().lines();
    record.line = lines.empty() ? 0 : int32_t(system->findPosition(uint32_t(position.start)).line);
    record.index = int32_t(properties.size()) - 1;
    record.expression = expression;
    record.kind = kindOf(expression);
    if (record.kind == PROPERTY_UNSET)
        throw TypeException("$Invalid_property_type");
}

void PropertyBuilder::ssQueryBegin()
{
    dropOpenQuery();
    // The depth is taken before the query's frame is pushed: at depth 1 the query works at 2, and
    // popFramesTo(1) removes its frame with those above.
    openQueryScopes = scopeStack.size();
    pushFrame(frame_t::createChildFrame(innermost()));
    openQuery = new BlockStatement(innermost());
    blockStack.push_back(openQuery);
}

void PropertyBuilder::ssQueryEnd()
{
    if (openQuery == nullptr || std::find(blockStack.begin(), blockStack.end(), openQuery) == blockStack.end())
        throw std::logic_error("state-set query end without its block");
    // A syntax error inside the query can leave a block of it open (the
    // parser recovered past the block's end): the error is reported and the
    // parse fails, and its abort drops the query with that block.
    if (blockStack.back() != openQuery)
        return;
    // Clearing openQuery before the job takes the block keeps dropOpenQuery from deleting it a
    // second time.
    BlockStatement* block = openQuery;
    openQuery = nullptr;
    blockStack.pop_back();
    // The block and the results are checked as a function body would be: an
    // unchecked statement (a path quantifier, say) would reach the compiler.
    block->accept(&checker);
    checker.checkExpression(fragmentStack[0]);
    base::Pointer<SSQLJob> job = new SSQLJob(block, fragmentStack[0]);
    if (!properties.empty())
        properties.back().query = job;
    fragmentStack.pop();
    popFramesTo(openQueryScopes);
}

variable_t* PropertyBuilder::addVariable(type_t type, const std::string& name, expression_t initialiser)
{
    frame_t& scope = innermost();
    // Only the innermost scope is searched, so a local may hide an outer name. The test precedes
    // both insertions, so a refusal changes nothing.
    if (scope.indexOfName(name) != -1)
        throw TypeException(boost::format("$Duplicate_definition_of %1%") % name);
    BlockStatement& block = currentBlock();
    // The symbol stores the variable's address, so the variable is created in its block first.
    variable_t& variable = block.variables.emplace_back();
    variable.symbol = scope.addSymbol(name, std::move(type), &variable);
    variable.initialiser = std::move(initialiser);
    return &variable;
}

bool PropertyBuilder::addFunction(type_t, const std::string&)
{
    throw TypeException("$Functions_currently_not_supported_in_SSQL_query");
}

void PropertyBuilder::parseAbort()
{
    StatementBuilder::parseAbort();
    dropOpenQuery();
}

void PropertyBuilder::dropOpenQuery()
{
    if (openQuery == nullptr)
        return;
    // The block may be missing from the stack or lie below others; only its own pointer is
    // removed, before the delete, so that the stack keeps no dangling one.
    auto it = std::find(blockStack.begin(), blockStack.end(), openQuery);
    if (it != blockStack.end())
        blockStack.erase(it);
    if (scopeStack.size() > openQueryScopes)
        popFramesTo(openQueryScopes);
    delete openQuery;
    openQuery = nullptr;
}
