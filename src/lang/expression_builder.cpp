/*
 * Turns parser callbacks into expression trees and types, using three stacks: expressions, types
 * and scopes. Operands are pushed in source order, so index 0 is the latest one, and an operation
 * replaces its operands with its result. Names are resolved from the innermost frame. Mistakes in
 * the model text are reported through handleError() or a TypeException, and the stacks still keep
 * the height that later callbacks count on. parseBegin() notes the stack heights before a parse,
 * and parseAbort() returns to them when it is given up.
 */
#include "lang/expression_builder.h"

#include <stdexcept>

#include <boost/format.hpp>

#include "lang/type_exception.h"

namespace ORVA {

using namespace Constants;

ExpressionBuilder::ExpressionBuilder(TimedAutomataSystem* system) : system(system)
{
    // The global frame forms the bottom of the scope stack and is never popped, so there is always
    // an innermost frame.
    scopeStack.push_back(system->getGlobals().frame);
}

// --- scopes and helpers ---

void ExpressionBuilder::pushFrame(frame_t frame) { scopeStack.push_back(std::move(frame)); }

void ExpressionBuilder::popFrame()
{
    if (scopeStack.size() <= 1)
        throw std::logic_error("the global scope cannot be popped");
    scopeStack.pop_back();
}

void ExpressionBuilder::popFramesTo(size_t depth)
{
    // Raising the depth to 1 protects the global frame. A stack that is already lower than depth
    // is left alone.
    if (depth < 1)
        depth = 1;
    while (scopeStack.size() > depth)
        scopeStack.pop_back();
}

bool ExpressionBuilder::resolve(const std::string& name, symbol_t& symbol)
{
    return innermost().resolve(name, symbol);
}

expression_t ExpressionBuilder::makeConstant(int32_t value) { return expression_t::createConstant(value, position); }

type_t ExpressionBuilder::applyPrefix(int prefix, type_t type)
{
    switch (prefix) {
    case ParserBuilder::PREFIX_CONST:
        return type_t::createPrefix(type, CONSTANT, position);
    case ParserBuilder::PREFIX_URGENT:
        return type_t::createPrefix(type, URGENT, position);
    case ParserBuilder::PREFIX_BROADCAST:
        return type_t::createPrefix(type, BROADCAST, position);
    case ParserBuilder::PREFIX_URGENT_BROADCAST:
        // URGENT is applied first, so BROADCAST ends up as the outer prefix.
        return type_t::createPrefix(type_t::createPrefix(type, URGENT, position), BROADCAST, position);
    case ParserBuilder::PREFIX_META:
        return type_t::createPrefix(type, META, position);
    default:
        return type;
    }
}

// Adds everything expr depends on, directly or through initialisers: if B is initialised with A,
// an expression reading B adds both B and A.
void ExpressionBuilder::collectDependencies(std::set<symbol_t>& target, const expression_t& expr)
{
    std::set<symbol_t> work;
    expr.collectPossibleReads(work);
    while (!work.empty()) {
        symbol_t symbol = *work.begin();
        work.erase(work.begin());
        // Only a newly inserted symbol is expanded, so the loop ends even when initialisers refer
        // to each other. A symbol that was in target beforehand is not expanded again.
        if (target.insert(symbol).second) {
            if (variable_t* var = variableOf(symbol))
                var->initialiser.collectPossibleReads(work);
        }
    }
}

std::string ExpressionBuilder::textOf(const expression_t& expr)
{
    // toString() throws for a kind without precedence. The text serves error messages, which must
    // still come out, so a question mark takes its place.
    try {
        return expr.toString(true);
    } catch (const std::runtime_error&) {
        return "?";
    }
}

// --- reports ---

void ExpressionBuilder::addPosition(uint32_t position, int offset, int line, const std::string& path)
{
    system->addPosition(position, static_cast<uint32_t>(offset), static_cast<uint32_t>(line), path);
}

void ExpressionBuilder::handleError(const std::string& message)
{
    system->addError(position.start, position.end, message);
}

void ExpressionBuilder::handleWarning(const std::string& message)
{
    system->addWarning(position.start, position.end, message);
}

bool ExpressionBuilder::isType(const char* name)
{
    symbol_t symbol;
    // An unknown name gives false without reporting an error.
    return resolve(name, symbol) && symbol.getType().getKind() == TYPEDEF;
}

bool ExpressionBuilder::allowProcessReferences() { return false; }

// --- types ---

void ExpressionBuilder::typeDuplicate() { typeStack.push(typeStack[0]); }

void ExpressionBuilder::typePop() { typeStack.pop(); }

void ExpressionBuilder::typeBool(int prefix)
{
    typeStack.push(applyPrefix(prefix, type_t::createPrimitive(BOOL, position)));
}

void ExpressionBuilder::typeInt(int prefix)
{
    type_t type = type_t::createPrimitive(INT, position);
    // An int without the const prefix is limited to -32767..32767, while a const int gets no
    // range.
    if (prefix != ParserBuilder::PREFIX_CONST)
        type = type_t::createRange(type, makeConstant(-0x7fff), makeConstant(0x7fff), position);
    typeStack.push(applyPrefix(prefix, type));
}

void ExpressionBuilder::typeBoundedInt(int prefix)
{
    // The upper bound was pushed last: int[2,5] leaves 5 at index 0 and 2 at index 1.
    expression_t upper = fragmentStack[0];
    expression_t lower = fragmentStack[1];
    fragmentStack.pop(2);
    type_t type = type_t::createRange(type_t::createPrimitive(INT, position), lower, upper, position);
    typeStack.push(applyPrefix(prefix, type));
}

void ExpressionBuilder::typeChannel(int prefix)
{
    typeStack.push(applyPrefix(prefix, type_t::createPrimitive(CHANNEL, position)));
}

void ExpressionBuilder::typeClock() { typeStack.push(type_t::createPrimitive(CLOCK, position)); }

void ExpressionBuilder::typeVoid() { typeStack.push(type_t::createPrimitive(VOID_TYPE, position)); }

void ExpressionBuilder::typeScalar(int prefix)
{
    // Turns the size on the stack into the upper bound by subtracting one, so a size of 3 gives
    // the range 0 to 2. The difference stays an expression and is not computed here.
    exprNar(1);
    exprBinary(MINUS);
    expression_t upper = fragmentStack[0];
    expression_t lower = makeConstant(0);
    fragmentStack.pop();

    type_t type = type_t::createRange(type_t::createPrimitive(SCALAR, position), lower, upper, position);
    type = applyPrefix(prefix, type);
    // The running number gives each scalar set a label of its own, even when two sets have the
    // same size.
    type = type_t::createLabel(type, "#scalarset" + std::to_string(scalarSetCount++), position);
    // Inside a template the label also carries the template's name, the prefix that
    // processMemberType() later replaces with that of the process. The symbols behind the size are
    // recorded with the template.
    if (openTemplate) {
        type = type_t::createLabel(type, openTemplate->symbol.getName() + "::", position);
        collectDependencies(openTemplate->sizeDependencies, upper);
    }
    typeStack.push(type);
}

void ExpressionBuilder::typeName(int prefix, const char* name)
{
    symbol_t symbol;
    if (!resolve(name, symbol) || symbol.getType().getKind() != TYPEDEF) {
        // A void type is pushed before the throw, so callbacks that follow still find one type for
        // this name.
        typeStack.push(type_t::createPrimitive(VOID_TYPE));
        throw TypeException(std::string("$Identifier_is_undeclared_or_not_a_type_name"));
    }
    // Child 0 of a TYPEDEF is the type it names; the label keeps the name attached to it.
    type_t type = type_t::createLabel(symbol.getType()[0], symbol.getName(), position);
    typeStack.push(applyPrefix(prefix, type));
}

// --- expressions ---

void ExpressionBuilder::exprFalse()
{
    expression_t e = makeConstant(0);
    // makeConstant() returns an INT node. It is new and not yet shared, so changing its type
    // affects no other expression.
    e.setType(type_t::createPrimitive(BOOL));
    fragmentStack.push(e);
}

void ExpressionBuilder::exprTrue()
{
    expression_t e = makeConstant(1);
    e.setType(type_t::createPrimitive(BOOL));
    fragmentStack.push(e);
}

void ExpressionBuilder::exprNar(int value) { fragmentStack.push(makeConstant(value)); }

void ExpressionBuilder::exprId(const char* name)
{
    symbol_t symbol;
    if (!resolve(name, symbol)) {
        // The placeholder takes the slot of the unresolved name, so an enclosing operator still
        // finds its operand.
        exprFalse();
        throw TypeException(boost::format("$Unknown_identifier: %1%") % name);
    }
    fragmentStack.push(expression_t::createIdentifier(symbol, position));
}

void ExpressionBuilder::exprCallBegin() {}

void ExpressionBuilder::exprCallEnd(uint32_t n)
{
    // The callee lies below the n arguments. The sum is formed in 64 bits so that it cannot wrap
    // for the largest n.
    fragmentStack.require(uint64_t(n) + 1);
    std::vector<expression_t> list;
    list.reserve(n + 1);
    // Counting down from the deepest entry restores source order: for f(a, b), n is 2 and the list
    // becomes f, a, b.
    for (uint32_t i = n + 1; i > 0; --i)
        list.push_back(fragmentStack[i - 1]);
    fragmentStack.pop(n + 1);

    expression_t callee = list[0];
    type_t type = callee.getType();
    expression_t result;
    if (type.getKind() == FUNCTION) {
        // A function type holds the return type and then one entry per parameter, hence n + 1.
        // After a mismatch the call is still built, with the arguments as given.
        if (n + 1 != type.size())
            handleError("$Wrong_number_of_arguments");
        result = expression_t::createNary(FUNCALL, list, position, type[0]);
    } else if (type.getKind() == PROCESSSET && instanceOf(callee.getSymbol())) {
        // A process set's type has no return entry, so its size is compared with n itself.
        if (n != type.size())
            handleError("$Wrong_number_of_arguments");
        instance_t* instance = instanceOf(callee.getSymbol());
        type_t element = type_t::createProcess(instance->baseTemplate->frame);
        // Wrapping runs from the last free parameter to the first, so the first one indexes the
        // outermost array. For free parameters a and b the type is an array over a of arrays over
        // b of the process.
        for (int32_t i = instance->freeCount; i > 0; --i)
            element = type_t::createArray(element, instance->parameters[static_cast<uint32_t>(i - 1)].getType());
        callee.setType(element);
        // One array level per free parameter: extra arguments index nothing.
        result = callee;
        for (uint32_t i = 1; i <= n && element.getKind() == ARRAY; ++i) {
            // Each argument takes off one array level, so P(1, 2) becomes ARRAY(ARRAY(P, 1), 2)
            // with the process type on the outer node.
            element = element[0];
            result = expression_t::createBinary(ARRAY, result, list[i], position, element);
        }
    } else {
        handleError("$Function_expected");
        // The constant stands in for the call, so this path also pushes exactly one result.
        result = makeConstant(0);
    }
    fragmentStack.push(result);
}

void ExpressionBuilder::exprArray()
{
    expression_t array = fragmentStack[1];
    expression_t index = fragmentStack[0];
    fragmentStack.pop(2);
    type_t type = array.getType();
    // A base that is not an array gives the node an empty type; no error is reported at this
    // point.
    type_t element = type.is(ARRAY) ? type.getSub() : type_t();
    fragmentStack.push(expression_t::createBinary(ARRAY, array, index, position, element));
}

void ExpressionBuilder::exprPostIncrement()
{
    // The type stays empty here, whereas the prefix form takes its operand's type. getSymbol()
    // likewise treats only the prefix form as denoting the variable.
    fragmentStack[0] = expression_t::createUnary(POSTINCREMENT, fragmentStack[0], position);
}

void ExpressionBuilder::exprPreIncrement()
{
    expression_t operand = fragmentStack[0];
    fragmentStack[0] = expression_t::createUnary(PREINCREMENT, operand, position, operand.getType());
}

void ExpressionBuilder::exprPostDecrement()
{
    fragmentStack[0] = expression_t::createUnary(POSTDECREMENT, fragmentStack[0], position);
}

void ExpressionBuilder::exprPreDecrement()
{
    expression_t operand = fragmentStack[0];
    fragmentStack[0] = expression_t::createUnary(PREDECREMENT, operand, position, operand.getType());
}

void ExpressionBuilder::exprAssignment(kind_t op)
{
    expression_t left = fragmentStack[1];
    expression_t right = fragmentStack[0];
    fragmentStack.pop(2);
    // An assignment denotes its left operand, as in getSymbol(), and so takes that operand's type.
    fragmentStack.push(expression_t::createBinary(op, left, right, position, left.getType()));
}

void ExpressionBuilder::exprUnary(kind_t op)
{
    // Unary plus leaves its operand on the stack as it is.
    if (op == PLUS)
        return;
    // MINUS has arity two, so keeping it would make getSize() report an operand that is absent.
    kind_t kind = op == MINUS ? UNARY_MINUS : op;
    fragmentStack[0] = expression_t::createUnary(kind, fragmentStack[0], position);
}

void ExpressionBuilder::exprBinary(kind_t op)
{
    expression_t left = fragmentStack[1];
    expression_t right = fragmentStack[0];
    // left and right hold their own references, so the nodes outlive the pop.
    fragmentStack.pop(2);
    fragmentStack.push(expression_t::createBinary(op, left, right, position));
}

void ExpressionBuilder::exprTernary(kind_t op, bool firstMissing)
{
    expression_t first, second, third;
    // Only two operands are on the stack in this case, and the constant 1 fills the first place.
    if (firstMissing) {
        first = makeConstant(1);
        second = fragmentStack[1];
        third = fragmentStack[0];
        fragmentStack.pop(2);
    } else {
        first = fragmentStack[2];
        second = fragmentStack[1];
        third = fragmentStack[0];
        fragmentStack.pop(3);
    }
    fragmentStack.push(expression_t::createTernary(op, first, second, third, position));
}

void ExpressionBuilder::exprInlineIf()
{
    expression_t condition = fragmentStack[2];
    expression_t then = fragmentStack[1];
    expression_t otherwise = fragmentStack[0];
    fragmentStack.pop(3);
    // The then branch alone determines the type; that of the other branch is not compared here.
    fragmentStack.push(
        expression_t::createTernary(INLINEIF, condition, then, otherwise, position, then.getType()));
}

void ExpressionBuilder::exprComma()
{
    expression_t left = fragmentStack[1];
    expression_t right = fragmentStack[0];
    fragmentStack.pop(2);
    fragmentStack.push(expression_t::createBinary(COMMA, left, right, position, right.getType()));
}

type_t ExpressionBuilder::processMemberType(const expression_t& process, const type_t& member)
{
    instance_t* instance = instanceOf(process.getSymbol());
    // Without an instance and its template there is nothing to rename or substitute, so the member
    // keeps its declared type.
    if (!instance || !instance->baseTemplate)
        return member;
    // Labels made in template T start with T::, and for process P they become P::, which ties a
    // scalar set to its process.
    type_t type = member.rename(instance->baseTemplate->symbol.getName() + "::",
                                instance->symbol.getName() + "::");

    // An argument may name a parameter that another binding maps further (a
    // partial instantiation's own parameter): substitute until no bound
    // parameter is left. The chain of instantiations has no cycles, so one
    // round per binding is enough.
    auto mentionsBound = [&](const type_t& t) {
        // Gathers the symbols read by the expressions anywhere in the type, such as range bounds,
        // using a work list in place of recursion. Empty types are dropped before they are asked
        // for an expression.
        std::set<symbol_t> reads;
        std::vector<type_t> work{t};
        while (!work.empty()) {
            type_t node = work.back();
            work.pop_back();
            if (node == type_t())
                continue;
            node.getExpression().collectPossibleReads(reads);
            for (uint32_t i = 0; i < node.size(); ++i)
                work.push_back(node[i]);
        }
        for (const auto& binding : instance->bindings)
            if (reads.count(binding.first))
                return true;
        return false;
    };
    // With n bound to m + 1 and m to 3, the bound n becomes m + 1 and then 3 + 1. If m's binding
    // is visited before n's, the second step needs another round. The count ends the loop even if
    // a bound parameter remains.
    for (size_t round = 0; round <= instance->bindings.size() && mentionsBound(type); ++round)
        for (const auto& binding : instance->bindings)
            type = type.subst(binding.first, binding.second);
    return type;
}

void ExpressionBuilder::exprDot(const char* name)
{
    expression_t expr = fragmentStack[0];
    type_t type = expr.getType();
    if (type.is(RECORD) || type.is(PROCESS)) {
        int32_t index = type.findIndexOf(name);
        if (index == -1) {
            errorf("%s $has_no_member_named %s", textOf(expr).c_str(), name);
            // The operand is still on the stack and serves as the result after the error.
            return;
        }
        type_t member = type.getSubAt(static_cast<uint32_t>(index));
        if (type.is(PROCESS)) {
            // A location seen through a process is a truth value, so its type is BOOL; other
            // members get a type adapted to that instance.
            if (member.is(LOCATION))
                member = type_t::createPrimitive(BOOL);
            else
                member = processMemberType(expr, member);
        }
        fragmentStack[0] = expression_t::createDot(expr, index, position, member);
    } else {
        errorf("%s $is_not_a_structure", textOf(expr).c_str());
    }
}

void ExpressionBuilder::exprDeadlock() { fragmentStack.push(expression_t::createDeadlock(position)); }

void ExpressionBuilder::exprForAllBegin(const char* name)
{
    type_t type = typeStack[0];
    typeStack.pop();
    if (!type.is(CONSTANT))
        type = type_t::createPrefix(type, CONSTANT);
    // The child frame makes the bound name visible to the body along with the outer names.
    // quantifierEnd() removes it.
    pushFrame(frame_t::createChildFrame(innermost()));
    innermost().addSymbol(name, type, nullptr);
    // Checked after the frame is in place, so the matching end callback finds its scope even when
    // the type is refused.
    if (!type.is(INT) && !type.is(SCALAR))
        handleError("$Quantifier_must_range_over_integer_or_scalar_set");
}

void ExpressionBuilder::quantifierEnd(kind_t kind)
{
    // Entry 0 of the innermost frame is the bound variable only if the begin callback ran and
    // later frames are gone. A missing scope is an error in the order of calls, not in the model,
    // hence the logic_error.
    if (scopeStack.size() <= 1 || innermost().getSize() == 0)
        throw std::logic_error("quantifier end without its scope");
    expression_t bound = expression_t::createIdentifier(innermost()[0], position);
    // The bound identifier becomes operand 0 and the body operand 1. The body's slot is reused, so
    // the stack height does not change.
    fragmentStack[0] = expression_t::createBinary(kind, bound, fragmentStack[0], position);
    popFrame();
}

void ExpressionBuilder::exprForAllEnd(const char*) { quantifierEnd(FORALL); }
void ExpressionBuilder::exprExistsBegin(const char* name) { exprForAllBegin(name); }
void ExpressionBuilder::exprExistsEnd(const char*) { quantifierEnd(EXISTS); }
void ExpressionBuilder::exprSumBegin(const char* name) { exprForAllBegin(name); }
void ExpressionBuilder::exprSumEnd(const char*) { quantifierEnd(SUM); }

// --- parse bracketing ---

void ExpressionBuilder::parseBegin()
{
    // There is one set of marks, so a second call overwrites the first and these brackets do not
    // nest.
    parseFragments = fragmentStack.size();
    parseTypes = typeStack.size();
    parseScopes = scopeStack.size();
}

void ExpressionBuilder::parseAbort()
{
    // Entries from before the parse stay. Trimming the scopes also closes quantifiers whose end
    // was never reached.
    fragmentStack.truncate(parseFragments);
    typeStack.truncate(parseTypes);
    popFramesTo(parseScopes);
}

} // namespace ORVA
