// Construction, reporting, declared types and global or template variables.
#include "lang/check/type_checker.h"

namespace ORVA {

using namespace Constants;

TypeChecker::TypeChecker(TimedAutomataSystem* system) : system(system)
{
    system->accept(compileTimeComputableValues);
    // An empty update passes, and both results are dropped because checkExpression has already
    // recorded any error in the system.
    checkExpression(system->getBeforeUpdate());
    checkExpression(system->getAfterUpdate());
}

// --- reporting ---

void TypeChecker::report(const position_t& position, const std::string& message, bool warning)
{
    // Errors are located through the line table; a model built without any
    // text (no reader registered a line) gets one entry so they still land.
    if (system->getPositions().lines().empty())
        system->addPosition(0, 0, 1, "");
    if (warning)
        system->addWarning(position.start, position.end, message);
    else
        system->addError(position.start, position.end, message);
}

void TypeChecker::handleError(expression_t expr, const std::string& message)
{
    // An empty expression falls back to a default position, so the error is still recorded.
    report(expr.empty() ? position_t() : expr.getPosition(), message, false);
}

void TypeChecker::handleError(type_t type, const std::string& message)
{
    // Wrappers made after reading (a loop variable's const, a reference) have
    // no span: the type they wrap was written at the place meant.
    while (type != type_t() && type.getPosition() == position_t() && type.size() > 0)
        type = type[0];
    // The walk stops at the first type with a span. If only the int inside a reference to a const
    // int has one, two steps reach it. A null type gets the default position.
    report(type == type_t() ? position_t() : type.getPosition(), message, false);
}

void TypeChecker::handleWarning(expression_t expr, const std::string& message)
{
    report(expr.empty() ? position_t() : expr.getPosition(), message, true);
}

// --- declared types ---

void TypeChecker::checkType(type_t type, bool restricted)
{
    if (type == type_t())
        return;
    switch (type.getKind()) {
    // The restriction travels down to the innermost type. For a const clock, CONSTANT passes true
    // and CLOCK reaches the default case, which reports it; a const int ends at INT and passes.
    case CONSTANT:
    case META:
        checkType(type[0], true);
        break;

    // The size is checked unrestricted because a const before the array concerns its elements,
    // which inherit the flag: an array of const clocks is refused through its element type.
    case ARRAY: {
        type_t size = type.getArraySize();
        if (size.is(RANGE))
            checkType(size, false);
        else
            handleError(type, "$Invalid_array_size");
        checkType(type[0], restricted);
        break;
    }

    case INT:
    case BOOL:
        break;

    case RANGE: {
        if (!type.is(INT) && !type.is(SCALAR))
            handleError(type, "$Range_over_this_type_not_allowed");
        auto [lower, upper] = type.getRange();
        for (const expression_t& bound : {lower, upper}) {
            // An ill-typed bound was already reported by checkExpression, and its type could not
            // be relied on in the tests below. The two tests are independent, so one bound can
            // receive both errors.
            if (bound.empty() || !checkExpression(bound))
                continue;
            if (!bound.getType().is(INT))
                handleError(bound, "$Integer_expected");
            if (!isCompileTimeComputable(bound))
                handleError(bound, "$Must_be_computable_at_compile_time");
        }
        break;
    }

    case LABEL:
        checkType(type[0], restricted);
        break;

    // Fields are restricted even without a const or meta prefix, so a clock or channel field is
    // reported by the default case.
    case RECORD:
        for (uint32_t i = 0; i < type.size(); ++i)
            checkType(type.getSubAt(i), true);
        break;

    case REF:
        if (!type.isIntegral() && !type.is(ARRAY) && !type.is(RECORD) && !type.is(CHANNEL) && !type.is(CLOCK)
            && !type.is(SCALAR))
            handleError(type, "$Reference_to_this_type_not_allowed");
        checkType(type[0], restricted);
        break;

    // Prefixes may be stacked: an urgent broadcast channel passes here, and the recursion then
    // tests the broadcast prefix against the same channel.
    case URGENT:
        if (!type.is(LOCATION) && !type.is(CHANNEL))
            handleError(type, "$Prefix_urgent_only_allowed_for_locations_and_channels");
        checkType(type[0], restricted);
        break;

    case COMMITTED:
        if (!type.is(LOCATION))
            handleError(type, "$Prefix_committed_only_allowed_for_locations");
        checkType(type[0], restricted);
        break;

    case BROADCAST:
        if (!type.is(CHANNEL))
            handleError(type, "$Prefix_broadcast_only_allowed_for_channels");
        checkType(type[0], restricted);
        break;

    // Kinds without a rule of their own, such as CLOCK and CHANNEL, are accepted when declared
    // plainly and refused only under a restriction.
    default:
        if (restricted)
            handleError(type, "$This_type_cannot_be_declared_const_or_meta");
        break;
    }
}

// --- variables of the global and template scopes ---

void TypeChecker::visitVariable(variable_t& variable)
{
    type_t type = variable.symbol.getType();
    checkType(type, false);
    // The declared type is checked even when there is no initialiser; an ill-typed initialiser
    // stops here, already reported.
    if (variable.initialiser.empty() || !checkExpression(variable.initialiser))
        return;
    // At most one of these two errors is reported, and the stored initialiser is replaced by its
    // converted form only when both tests pass.
    if (!isCompileTimeComputable(variable.initialiser))
        handleError(variable.initialiser, "$Must_be_computable_at_compile_time");
    else if (variable.initialiser.changesAnyVariable())
        handleError(variable.initialiser, "$Initialiser_must_be_side-effect_free");
    else
        variable.initialiser = checkInitialiser(type, variable.initialiser);
}

} // namespace ORVA
