/*
 * Turns parser callbacks into types, declarations and statement trees. Operands wait on typeStack
 * and fragmentStack, where index 0 is the top. Finished statements are appended to the block at
 * the back of blockStack, and a loop or if takes its body back out of there as the last statement.
 * openBlocks records nested blocks the builder still owns, openIterations those iterations whose
 * body is yet to come. Begin and end calls must pair up; when a syntax error breaks the pairing,
 * parseAbort and closeFunction cut the stacks back to depths recorded earlier.
 */
#include "lang/statement_builder.h"

#include <algorithm>
#include <stdexcept>

#include <boost/format.hpp>

#include "lang/type_exception.h"

namespace ORVA {

using namespace Constants;

StatementBuilder::StatementBuilder(TimedAutomataSystem* system)
    : ExpressionBuilder(system), pendingParameters(frame_t::createFrame())
{
    openTemplate = nullptr;
}

StatementBuilder::~StatementBuilder()
{
    // Iterations in blocks that live on (function bodies, query blocks) get a
    // body, so that no statement tree is left with a hole; open nested blocks
    // belong to nobody else and go with their contents.
    for (OpenIteration& open : openIterations) {
        bool inOpenBlock = std::any_of(openBlocks.begin(), openBlocks.end(),
                                       [&](const OpenBlock& b) { return b.block == open.block; });
        if (open.statement && !inOpenBlock && !open.statement->stat)
            open.statement->stat = new EmptyStatement();
    }
    // A block still listed here was never appended to a parent, since blockEnd removes the record
    // first, so nothing is deleted twice.
    while (!openBlocks.empty()) {
        delete openBlocks.back().block;
        openBlocks.pop_back();
    }
}

// --- helpers ---

bool StatementBuilder::containsConstant(const type_t& type)
{
    // One constant field makes a whole record count as constant. Other kinds are followed through
    // their first child only, which for an array is the element type, so an array of constant
    // integers gives true.
    switch (type.getKind()) {
    case CONSTANT:
        return true;
    case RECORD:
        for (uint32_t i = 0; i < type.size(); ++i)
            if (containsConstant(type[i]))
                return true;
        return false;
    default:
        return !type.unknown() && type.size() > 0 && containsConstant(type[0]);
    }
}

bool StatementBuilder::isInitialisable(const type_t& type)
{
    type_t base = type.stripPrefixes();
    switch (base.getKind()) {
    case ARRAY:
        // Child 0 is the element type and child 1 the index type. An array indexed by a scalar set
        // is refused whatever its elements are.
        return !base[1].is(SCALAR) && isInitialisable(base[0]);
    case RECORD:
        for (uint32_t i = 0; i < base.size(); ++i)
            if (!isInitialisable(base[i]))
                return false;
        return true;
    default:
        return base.isIntegral();
    }
}

// Recurses through the type and passes on both bounds of every range in it: for an index type
// int[0,N-1] these are 0 and N-1.
void StatementBuilder::collectTypeDependencies(std::set<symbol_t>& target, const type_t& type)
{
    if (type.unknown())
        return;
    if (type.getKind() == RANGE) {
        std::pair<expression_t, expression_t> range = type.getRange();
        collectDependencies(target, range.first);
        collectDependencies(target, range.second);
        collectTypeDependencies(target, type[0]);
    } else {
        for (uint32_t i = 0; i < type.size(); ++i)
            collectTypeDependencies(target, type[i]);
    }
}

BlockStatement& StatementBuilder::currentBlock()
{
    if (blockStack.empty())
        throw std::logic_error("statement outside of any block");
    return *blockStack.back();
}

void StatementBuilder::append(Statement* stat)
{
    // The caller gives up the statement by calling, so it is deleted before the throw and does not
    // leak.
    if (blockStack.empty()) {
        delete stat;
        throw std::logic_error("statement outside of any block");
    }
    blockStack.back()->push(stat);
}

// Hands the most recent statement to a construct that will own it. An empty block yields a new
// EmptyStatement, so callers never store a null body.
Statement* StatementBuilder::takeLast()
{
    BlockStatement& block = currentBlock();
    if (block.empty())
        return new EmptyStatement();
    return block.pop();
}

// --- types ---

void StatementBuilder::typeArrayOfSize(uint32_t n)
{
    // Rewrites a size as an index range: size 5 becomes the bounds 0 and 5 - 1, so the index type
    // is int[0,4]. The size is popped first because the lower bound has to lie beneath the upper
    // one.
    expression_t size = fragmentStack[0];
    fragmentStack.pop();
    exprNar(0);
    fragmentStack.push(size);
    exprNar(1);
    exprBinary(MINUS);
    typeBoundedInt(ParserBuilder::PREFIX_NONE);
    // The index type now lies on top of typeStack, which puts the element type one place deeper
    // than the caller counted.
    typeArrayOfType(n + 1);
}

void StatementBuilder::typeArrayOfType(uint32_t n)
{
    // n is the element's position while the index type is still on top; with n = 1 it lies
    // directly beneath. After the pop it is found at n - 1, so n must be at least 1 and below the
    // old stack size.
    if (n == 0 || n >= typeStack.size())
        throw std::logic_error("array dimension without its element type");
    type_t index = typeStack[0];
    typeStack.pop();
    // Being a reference into the stack, this lets the array replace its element type in place, and
    // types lying above it keep their positions.
    type_t& element = typeStack[n - 1];
    element = type_t::createArray(element, index, position);
    if (openTemplate)
        collectTypeDependencies(openTemplate->sizeDependencies, index);
    if (!(index.is(RANGE) && (index.is(INT) || index.is(SCALAR))))
        handleError("$Array_must_be_defined_over_an_integer_range_or_a_scalar_set");
}

void StatementBuilder::typeStruct(int prefix, uint32_t n)
{
    if (n > fieldTypes.size())
        throw std::logic_error("struct with more fields than declared");
    // Only the last n fields belong to this struct. With five collected and n = 2, from is 3:
    // entries 3 and 4 form the record, and the first three stay for an enclosing struct.
    size_t from = fieldTypes.size() - n;
    std::vector<type_t> types(fieldTypes.begin() + static_cast<ptrdiff_t>(from), fieldTypes.end());
    std::vector<std::string> names(fieldNames.begin() + static_cast<ptrdiff_t>(from), fieldNames.end());
    fieldTypes.resize(from);
    fieldNames.resize(from);
    typeStack.push(applyPrefix(prefix, type_t::createRecord(types, names, position)));
}

void StatementBuilder::structField(const char* name)
{
    type_t type = typeStack[0];
    typeStack.pop();
    if (type.is(CONSTANT))
        handleError("$Constant_fields_not_allowed_in_struct");
    // A constant field is recorded even after the error is reported, because typeStruct counts
    // fields by n and would otherwise take one from an enclosing struct.
    fieldTypes.push_back(type);
    fieldNames.push_back(name);
    type_t base = type.stripArray();
    if (!(base.getKind() == RECORD || base.is(SCALAR) || base.isIntegral()))
        handleError("$Invalid_type_in_structure");
}

// --- declarations ---

void StatementBuilder::declTypeDef(const char* name)
{
    type_t type = type_t::createTypeDef(name, typeStack[0], position);
    typeStack.pop();
    innermost().addSymbol(name, type, nullptr);
}

void StatementBuilder::declVar(const char* name, bool init)
{
    // Both operands are copied and popped before any check, so the stacks are balanced whatever is
    // reported afterwards.
    type_t type = typeStack[0];
    expression_t initialiser = init ? fragmentStack[0] : expression_t();
    if (init)
        fragmentStack.pop();
    typeStack.pop();

    if (init) {
        if (!isInitialisable(type))
            handleError("$Cannot_have_initialiser");
    } else if (containsConstant(type)) {
        handleError("$Constants_must_have_an_initialiser");
    }
    // With or without an initialiser, a local must be integral, or an array or record built from
    // such types.
    if (currentFunction && !isInitialisable(type))
        handleError("$Type_is_not_allowed_in_functions");
    addVariable(type, name, initialiser);
}

void StatementBuilder::declInitialieserList(uint32_t n)
{
    fragmentStack.require(n);
    std::vector<expression_t> fields;
    fields.reserve(n);
    // The top of the stack is the last element, so counting down restores source order: for n = 3,
    // indexes 2, 1 and 0 give the first, second and third.
    for (uint32_t i = n; i > 0; --i)
        fields.push_back(fragmentStack[i - 1]);
    fragmentStack.pop(n);

    std::vector<type_t> types;
    std::vector<std::string> names;
    for (expression_t& field : fields) {
        type_t labelled = field.getType();
        // The label moves into the record type and the element gets its bare type back. An element
        // labelled x followed by a plain one gives the names "x" and "".
        if (labelled.getKind() == LABEL) {
            types.push_back(labelled[0]);
            names.push_back(labelled.getLabel(0));
            field.setType(labelled[0]);
        } else {
            // Not labelled by declFieldInit: an unnamed element of its own type.
            types.push_back(labelled);
            names.emplace_back();
        }
    }
    fragmentStack.push(
        expression_t::createNary(LIST, fields, position, type_t::createRecord(types, names, position)));
}

void StatementBuilder::declFieldInit(const char* name)
{
    expression_t& top = fragmentStack[0];
    // The name travels as a wrapper around the fragment's type until declInitialieserList unwraps
    // it.
    top.setType(type_t::createLabel(top.getType(), name, position));
}

void StatementBuilder::declExprList(uint32_t n)
{
    fragmentStack.require(n);
    std::vector<expression_t> list;
    list.reserve(n);
    for (uint32_t i = n; i > 0; --i)
        list.push_back(fragmentStack[i - 1]);
    fragmentStack.pop(n);
    // Unlike declInitialieserList, this passes no record type for the list.
    fragmentStack.push(expression_t::createNary(LIST, list, position));
}

void StatementBuilder::declParameter(const char* name, bool ref)
{
    type_t type = typeStack[0];
    typeStack.pop();
    if (ref)
        type = type_t::createPrefix(type, REF);
    // Parameters wait here because the function's type needs them before its scope exists;
    // declFuncBegin then moves them into that scope.
    pendingParameters.addSymbol(name, type, nullptr);
}

void StatementBuilder::declFuncBegin(const char* name)
{
    // A function still open at this point never reached declFuncEnd, so it is closed as abandoned,
    // without a complaint about a missing return.
    if (currentFunction)
        closeFunction(true);

    type_t result = typeStack[0];
    typeStack.pop();
    std::vector<type_t> types;
    std::vector<std::string> labels;
    for (uint32_t i = 0; i < pendingParameters.getSize(); ++i) {
        types.push_back(pendingParameters[i].getType());
        labels.push_back(pendingParameters[i].getName());
    }
    type_t type = type_t::createFunction(result, types, labels, position);

    bool fresh;
    try {
        fresh = addFunction(type, name);
    } catch (...) {
        // Nothing was opened: the parameters must not leak into the next declaration.
        currentFunction = nullptr;
        pendingParameters = frame_t::createFrame();
        throw;
    }
    // The body pointer is overwritten below, so even a duplicate name must come with a record that
    // has no body yet.
    if (!currentFunction || currentFunction->body)
        throw std::logic_error("addFunction gave no fresh function record");
    if (!fresh)
        handleError((boost::format("$Duplicate_definition_of %1%") % name).str());

    // The depth is taken before the push, so that popFramesTo later removes the function's frame
    // as well. Parameters and the body's own locals share this one frame.
    functionScopeDepth = scopeStack.size();
    pushFrame(frame_t::createChildFrame(innermost()));
    pendingParameters.moveTo(innermost());

    auto* body = new BlockStatement(innermost());
    currentFunction->body = body; // the record owns it from here on
    // This is the index the body will have in blockStack. If the stack is empty it is 0, and
    // closeFunction then keeps 0 + 1 entries when it drops nested blocks.
    functionBlockDepth = blockStack.size();
    blockStack.push_back(body);
}

void StatementBuilder::declFuncEnd() { closeFunction(false); }

// For blocks that live on: each iteration still open in the block gets an empty body if it has
// none, and its record is removed.
void StatementBuilder::closeIterationsIn(BlockStatement* block)
{
    for (auto it = openIterations.begin(); it != openIterations.end();) {
        if (it->block == block) {
            if (it->statement && !it->statement->stat)
                it->statement->stat = new EmptyStatement();
            it = openIterations.erase(it);
        } else {
            ++it;
        }
    }
}

void StatementBuilder::dropBlocksAbove(size_t depth)
{
    while (blockStack.size() > depth) {
        // The block leaves blockStack before it may be deleted, so the stack never holds a
        // dangling pointer. Only a block that is also the last of openBlocks is deleted; a
        // function body, for instance, belongs to its record and keeps its statements.
        BlockStatement* top = blockStack.back();
        blockStack.pop_back();
        if (!openBlocks.empty() && openBlocks.back().block == top) {
            // Owned by the builder: its statements (open iterations included) go with it.
            openIterations.erase(std::remove_if(openIterations.begin(), openIterations.end(),
                                                [&](const OpenIteration& i) { return i.block == top; }),
                                 openIterations.end());
            openBlocks.pop_back();
            delete top;
        } else {
            closeIterationsIn(top);
        }
    }
}

void StatementBuilder::closeFunction(bool abandoned)
{
    if (!currentFunction)
        return;
    BlockStatement* body = currentFunction->body;
    // Blocks a syntax error left open inside the body; never the body itself
    // or anything below it.
    dropBlocksAbove(functionBlockDepth + 1);
    closeIterationsIn(body);

    if (!abandoned) {
        // Child 0 of a function type is its result type. An abandoned body is incomplete, so a
        // missing return says nothing there and is not reported.
        type_t result = currentFunction->symbol.getType()[0];
        if (!result.is(VOID_TYPE) && !(body && body->returns()))
            handleError("$Return_statement_expected");
    }
    // Pops only when the body sits on top at its recorded index, so that no other block is removed
    // by mistake.
    if (blockStack.size() == functionBlockDepth + 1 && blockStack.back() == body)
        blockStack.pop_back();
    popFramesTo(functionScopeDepth);
    currentFunction = nullptr;
}

// --- statements ---

void StatementBuilder::blockBegin()
{
    size_t depth = scopeStack.size();
    pushFrame(frame_t::createChildFrame(innermost()));
    auto* block = new BlockStatement(innermost());
    blockStack.push_back(block);
    // The block is not in its parent yet; until blockEnd appends it, the builder is its only
    // owner.
    openBlocks.push_back({block, depth});
}

void StatementBuilder::blockEnd()
{
    if (openBlocks.empty() || blockStack.empty() || blockStack.back() != openBlocks.back().block)
        throw std::logic_error("block end without its block");
    // This is a copy, since the record is popped next. The block must leave blockStack before
    // append, or it would be pushed into itself.
    OpenBlock open = openBlocks.back();
    openBlocks.pop_back();
    blockStack.pop_back();
    closeIterationsIn(open.block);
    popFramesTo(open.scopeDepth);
    append(open.block);
}

void StatementBuilder::emptyStatement() { append(new EmptyStatement()); }

// Nothing to do at the start: the three header expressions wait on fragmentStack and the body
// lands in the current block, where forEnd collects both.
void StatementBuilder::forBegin() {}

void StatementBuilder::forEnd()
{
    expression_t init = fragmentStack[2];
    expression_t cond = fragmentStack[1];
    expression_t step = fragmentStack[0];
    Statement* body = takeLast();
    fragmentStack.pop(3);
    append(new ForStatement(init, cond, step, body));
}

void StatementBuilder::iterationBegin(const char* name)
{
    // Fetched first, so that a missing block throws before a type is popped or a frame pushed.
    BlockStatement& block = currentBlock();
    type_t type = typeStack[0];
    typeStack.pop();
    // The loop variable is made constant. It goes straight to addVariable, because declVar would
    // demand an initialiser for a constant.
    if (!type.is(CONSTANT))
        type = type_t::createPrefix(type, CONSTANT);
    size_t depth = scopeStack.size();
    pushFrame(frame_t::createChildFrame(innermost()));

    variable_t* var;
    try {
        var = addVariable(type, name, expression_t());
    } catch (...) {
        // iterationEnd still comes: let it find a record that closes nothing.
        openIterations.push_back({nullptr, &block, depth});
        throw;
    }
    auto* iteration = new IterationStatement(var->symbol, innermost(), nullptr);
    // The block owns the iteration from here on, while its stat stays null until iterationEnd
    // supplies the body.
    block.push(iteration);
    openIterations.push_back({iteration, &block, depth});
}

void StatementBuilder::iterationEnd(const char*)
{
    if (openIterations.empty())
        throw std::logic_error("iteration end without its iteration");
    OpenIteration open = openIterations.back();
    openIterations.pop_back();
    // A null statement marks an iteration whose variable could not be added; only its frame is
    // left to remove.
    if (open.statement) {
        // The body is what follows the iteration in its block; when nothing
        // does, the iteration gets an empty body rather than itself or an
        // earlier statement.
        if (!blockStack.empty() && blockStack.back() == open.block && !open.block->empty()
            && open.block->back() != open.statement)
            open.statement->stat = open.block->pop();
        else
            open.statement->stat = new EmptyStatement();
    }
    popFramesTo(open.scopeDepth);
}

void StatementBuilder::whileBegin() {}

void StatementBuilder::whileEnd()
{
    // The condition is popped only after takeLast, so a missing block throws while the fragment is
    // still in place.
    expression_t cond = fragmentStack[0];
    Statement* body = takeLast();
    fragmentStack.pop();
    append(new WhileStatement(cond, body));
}

void StatementBuilder::doWhileBegin() {}

void StatementBuilder::doWhileEnd()
{
    expression_t cond = fragmentStack[0];
    Statement* body = takeLast();
    fragmentStack.pop();
    append(new DoWhileStatement(body, cond));
}

void StatementBuilder::ifBegin() {}

void StatementBuilder::ifElse() {}

void StatementBuilder::ifEnd(bool hasElse)
{
    expression_t cond = fragmentStack[0];
    // The else branch was appended last and so must be taken first; the other order would swap the
    // branches.
    Statement* otherwise = hasElse ? takeLast() : nullptr;
    Statement* then = takeLast();
    fragmentStack.pop();
    append(new IfStatement(cond, then, otherwise));
}

void StatementBuilder::exprStatement()
{
    expression_t expr = fragmentStack[0];
    // Called only for its check: it throws without a block while the expression is still on the
    // stack. assertStatement and returnStatement do the same.
    currentBlock();
    fragmentStack.pop();
    append(new ExprStatement(expr));
}

void StatementBuilder::assertStatement()
{
    expression_t expr = fragmentStack[0];
    currentBlock();
    fragmentStack.pop();
    append(new AssertStatement(expr));
}

void StatementBuilder::returnStatement(bool hasValue)
{
    if (!currentFunction) {
        handleError("$Cannot_return_outside_of_function_declaration");
        // The enclosing construct still finds one statement to take.
        if (hasValue)
            fragmentStack.pop();
        append(new EmptyStatement());
        return;
    }
    type_t result = currentFunction->symbol.getType()[0];
    if (result.is(VOID_TYPE) && hasValue)
        handleError("$return_with_a_value_in_function_returning_void");
    if (!result.is(VOID_TYPE) && !hasValue)
        handleError("$return_with_no_value_in_function_returning_non-void");
    // A mismatch reported above still leads to a ReturnStatement, so returns() holds for the body
    // and closeFunction adds no second error about a missing return.
    if (hasValue) {
        expression_t value = fragmentStack[0];
        currentBlock();
        fragmentStack.pop();
        append(new ReturnStatement(value));
    } else {
        append(new ReturnStatement());
    }
}

void StatementBuilder::exprCallBegin()
{
    ExpressionBuilder::exprCallBegin();
    // The callee is expected on top of the stack. It is compared with the current function alone,
    // so this catches a function calling itself directly.
    if (currentFunction && !fragmentStack.empty() && !fragmentStack[0].empty()
        && fragmentStack[0].getSymbol() == currentFunction->symbol)
        handleError("$Recursion_is_not_allowed");
}

// --- parse bracketing ---

void StatementBuilder::parseBegin()
{
    // A function cannot span texts: one still open was left by an abandoned parse.
    if (currentFunction)
        closeFunction(true);
    // These marks tell parseAbort what was there before. With parseBlocks at 1, the block at index
    // 0 survives an abort and anything above it is dropped.
    parseBlocks = blockStack.size();
    parseIterations = openIterations.size();
    parseFields = fieldTypes.size();
    parseParameters = pendingParameters.getSize();
    ExpressionBuilder::parseBegin();
}

void StatementBuilder::parseAbort()
{
    // Closing the function first takes its nested blocks and frames along, so the steps below only
    // meet what was opened outside it.
    if (currentFunction)
        closeFunction(true);
    dropBlocksAbove(parseBlocks);
    // Iterations left at this point sit in blocks older than this parse. Those blocks live on, so
    // a missing body is filled in.
    while (openIterations.size() > parseIterations) {
        OpenIteration& open = openIterations.back();
        if (open.statement && !open.statement->stat)
            open.statement->stat = new EmptyStatement();
        openIterations.pop_back();
    }
    // The minimum keeps resize from growing the vectors with blank entries when fewer fields
    // remain than at the start.
    fieldTypes.resize(std::min(fieldTypes.size(), parseFields));
    fieldNames.resize(std::min(fieldNames.size(), parseFields));
    if (pendingParameters.getSize() > parseParameters) {
        // The frame is rebuilt from the first parseParameters symbols, which drops those added
        // since parseBegin.
        frame_t kept = frame_t::createFrame();
        for (uint32_t i = 0; i < parseParameters; ++i)
            kept.add(pendingParameters[i]);
        pendingParameters = kept;
    }
    ExpressionBuilder::parseAbort();
}

} // namespace ORVA
