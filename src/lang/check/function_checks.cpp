// Function declarations and the statements of their bodies.
#include <set>

#include "lang/check/type_checker.h"
#include "lang/check/type_classes.h"

namespace ORVA {

using namespace Constants;
using namespace typeclass;

namespace {

// The constant 1 stands for an omitted for part or an empty update.
bool isOmitted(const expression_t& expr)
{
    return expr.getKind() == CONSTANT && expr.getValue() == 1;
}

// An absent statement, such as a missing else branch, counts as visited with result 0.
int32_t visitIfAny(Statement* stat, StatementVisitor* visitor) { return stat ? stat->accept(visitor) : 0; }

} // namespace

// Serves expression statements, the init and step of a for loop, and edge updates: the value must
// be of a value type or void. checkExpression accepts an empty expression, so the empty case has
// to leave before the type is asked for.
bool TypeChecker::checkAssignmentExpression(expression_t expr)
{
    if (!checkExpression(expr))
        return false;
    if (expr.empty())
        return true;
    if (!isValueType(expr.getType()) && !isVoid(expr)) {
        handleError(expr, "$Invalid_assignment_expression");
        return false;
    }
    // A constant 1 is passed over, because it may stand for an omitted part that holds no value to
    // ignore.
    if (!isOmitted(expr))
        checkIgnoredValue(expr);
    return true;
}

void TypeChecker::checkCondition(expression_t expr)
{
    // A condition that failed typing is not examined further, so checkConditionalExpression can
    // rely on the types.
    if (checkExpression(expr))
        checkConditionalExpression(expr);
}

int32_t TypeChecker::visitEmptyStatement(EmptyStatement*) { return 0; }

int32_t TypeChecker::visitExprStatement(ExprStatement* stat)
{
    checkAssignmentExpression(stat->expr);
    return 0;
}

int32_t TypeChecker::visitAssertStatement(AssertStatement* stat)
{
    if (checkExpression(stat->expr) && stat->expr.changesAnyVariable())
        handleError(stat->expr, "$Assertion_must_be_side-effect_free");
    return 0;
}

int32_t TypeChecker::visitForStatement(ForStatement* stat)
{
    checkAssignmentExpression(stat->init);
    checkCondition(stat->cond);
    checkAssignmentExpression(stat->step);
    return visitIfAny(stat->stat, this);
}

int32_t TypeChecker::visitIterationStatement(IterationStatement* stat)
{
    if (!stat->symbol.isNull()) {
        type_t type = stat->symbol.getType();
        checkType(type, false);
        // The two tests are chained, so at most one of these errors appears: an int without bounds
        // gets $Range_expected, a clock gets $Scalar_set_or_integer_expected.
        if (!type.is(SCALAR) && !type.is(INT))
            handleError(type, "$Scalar_set_or_integer_expected");
        else if (!type.is(RANGE))
            handleError(type, "$Range_expected");
    }
    return visitIfAny(stat->stat, this);
}

int32_t TypeChecker::visitWhileStatement(WhileStatement* stat)
{
    checkCondition(stat->cond);
    return visitIfAny(stat->stat, this);
}

int32_t TypeChecker::visitDoWhileStatement(DoWhileStatement* stat)
{
    checkCondition(stat->cond);
    return visitIfAny(stat->stat, this);
}

int32_t TypeChecker::visitBlockStatement(BlockStatement* stat)
{
    if (!stat->frame.isNull()) {
        // Initialisers are checked before the statements of the block. The expression that
        // checkInitialiser returns replaces the written one; an initialiser that failed typing or
        // has side effects stays in place.
        for (uint32_t i = 0; i < stat->frame.getSize(); ++i) {
            symbol_t symbol = stat->frame[i];
            checkType(symbol.getType(), false);
            variable_t* variable = variableOf(symbol);
            if (!variable || variable->initialiser.empty() || !checkExpression(variable->initialiser))
                continue;
            if (variable->initialiser.changesAnyVariable())
                handleError(variable->initialiser, "$Initialiser_must_be_side-effect_free");
            else
                variable->initialiser = checkInitialiser(symbol.getType(), variable->initialiser);
        }
    }
    for (Statement* inner : *stat)
        visitIfAny(inner, this);
    return 0;
}

int32_t TypeChecker::visitIfStatement(IfStatement* stat)
{
    checkCondition(stat->cond);
    visitIfAny(stat->trueCase, this);
    visitIfAny(stat->falseCase, this);
    return 0;
}

int32_t TypeChecker::visitReturnStatement(ReturnStatement* stat)
{
    // The member function is the one visitFunction is working on, and entry 0 of its type is the
    // declared result. A return without a value, or one visited outside visitFunction, is skipped
    // here.
    if (stat->value.empty() || function == nullptr)
        return 0;
    checkExpression(stat->value);
    checkParameterCompatible(function->symbol.getType()[0], stat->value);
    return 0;
}

// Checks the signature and the body, then collects in fun.reads and fun.writes the symbols from
// outside that the function touches.
void TypeChecker::visitFunction(function_t& fun)
{
    type_t type = fun.symbol.getType();
    type_t result = type.size() > 0 ? type[0] : type_t();
    checkType(result, false);
    bool isVoidResult = result.is(VOID_TYPE);
    if (!isVoidResult && !isValidReturnType(result))
        handleError(result, "$Invalid_return_type");

    // Builders refuse such bodies already; a body built any other way must
    // not let a caller read a value that was never returned.
    if (!isVoidResult && !(fun.body && fun.body->returns()))
        handleError(type, "$Return_statement_expected");

    if (!fun.body)
        return;
    // Set just for the walk, since visitReturnStatement finds the result type through it; cleared
    // so that a later visit outside a function meets nullptr.
    function = &fun;
    fun.body->accept(this);
    function = nullptr;

    // The collectors walk the whole body and so also gather the function's own variables and
    // parameters, which the loops below take out again.
    CollectChangesVisitor changes(fun.writes);
    fun.body->accept(&changes);
    CollectDependenciesVisitor dependencies(fun.reads);
    fun.body->accept(&dependencies);

    for (const variable_t& local : fun.variables) {
        fun.writes.erase(local.symbol);
        fun.reads.erase(local.symbol);
    }
    // A call reads the function it names, but not, through it, every function
    // further down the chain of calls: those would make the read sets of a
    // long chain grow with its length.
    for (auto it = fun.reads.begin(); it != fun.reads.end();)
        it = it->getType().is(FUNCTION) ? fun.reads.erase(it) : std::next(it);
    // The type lists the result first, so the parameters number one less than its size: a function
    // of two parameters has size 3. They occupy the first entries of the body's frame.
    uint32_t parameters = type.size() > 0 ? type.size() - 1 : 0;
    for (uint32_t i = 0; i < parameters && !fun.body->frame.isNull() && i < fun.body->frame.getSize(); ++i) {
        fun.writes.erase(fun.body->frame[i]);
        fun.reads.erase(fun.body->frame[i]);
    }
}

} // namespace ORVA
