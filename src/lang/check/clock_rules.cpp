// Compile-time computability, unique references, the value and return type
// classes, the clock rules (strict lower bounds, control objectives, invariant
// splitting) and the two statement-level checks.
#include <set>

#include "lang/check/type_checker.h"
#include "lang/check/type_classes.h"

namespace ORVA {

using namespace Constants;
using namespace typeclass;

namespace {

// Relies on the comparison kinds lying side by side in the enumeration, from LT to GT; another
// kind placed between them would be taken for a comparison.
bool isComparison(kind_t kind) { return kind >= LT && kind <= GT; }

} // namespace

// Gathers the symbols the expression may read and requires each one to be a collected constant. An
// expression that reads nothing, such as 3 + 4, passes.
bool TypeChecker::isCompileTimeComputable(expression_t expr)
{
    std::set<symbol_t> reads;
    expr.collectPossibleReads(reads);
    for (const symbol_t& symbol : reads) {
        // A function's symbol is not in the set of constants, so without this step merely naming a
        // function would fail the test.
        if (symbol.getType().is(FUNCTION))
            continue;
        if (!compileTimeComputableValues.contains(symbol))
            return false;
    }
    return true;
}

// Follows a reference down to the identifier at its base. With a constant N, a[N].f passes through
// DOT, ARRAY and IDENTIFIER; a[i] with a variable i fails, as the element is not known beforehand.
bool TypeChecker::isUniqueReference(expression_t expr)
{
    if (expr.empty())
        return false;
    kind_t kind = expr.getKind();
    if (kind == IDENTIFIER)
        return true;
    if (isAssignmentKind(kind) || kind == PREINCREMENT || kind == PREDECREMENT || kind == DOT)
        return isUniqueReference(expr[0]);
    if (kind == ARRAY)
        return isUniqueReference(expr[0]) && isCompileTimeComputable(expr[1]);
    // The value of a comma expression is its right operand, so only that one can be the reference.
    if (kind == COMMA)
        return isUniqueReference(expr[1]);
    return false;
}

bool TypeChecker::isValueType(type_t type)
{
    if (type == type_t())
        return false;
    switch (type.getKind()) {
    case CLOCK:
    case INT:
    case BOOL:
    case SCALAR:
    case COST:
        return true;
    case ARRAY:
        return isValueType(type[0]);
    case RECORD:
        for (uint32_t i = 0; i < type.size(); ++i)
            if (!isValueType(type[i]))
                return false;
        return true;
    // A wrapping type is judged by the type it wraps; a remaining kind with no children is no
    // value.
    default:
        return type.size() > 0 && isValueType(type[0]);
    }
}

// Narrower than isValueType: clocks, costs and arrays are refused, also inside a record, and so
// are wrappers other than RANGE and LABEL.
bool TypeChecker::isValidReturnType(type_t type)
{
    if (type == type_t())
        return false;
    switch (type.getKind()) {
    case INT:
    case BOOL:
    case SCALAR:
        return true;
    case RANGE:
    case LABEL:
        return isValidReturnType(type[0]);
    case RECORD:
        for (uint32_t i = 0; i < type.size(); ++i)
            if (!isValidReturnType(type[i]))
                return false;
        return true;
    default:
        return false;
    }
}

// Searches the operands first, so a bound at any depth counts. For a clock x, both 3 < x and x > 3
// are found, while x < 3 and x >= 3 are not.
bool TypeChecker::hasStrictLowerBound(expression_t expr)
{
    if (expr.empty())
        return false;
    for (uint32_t i = 0; i < expr.getSize(); ++i)
        if (hasStrictLowerBound(expr[i]))
            return true;
    if (expr.getKind() == LT)
        return isIntegral(expr[0]) && isClock(expr[1]);
    if (expr.getKind() == GT)
        return isClock(expr[0]) && isIntegral(expr[1]);
    return false;
}

// Visits the operands before the node itself, so one expression can give several errors.
void TypeChecker::checkControlClockBounds(expression_t expr)
{
    if (expr.empty())
        return;
    for (uint32_t i = 0; i < expr.getSize(); ++i)
        checkControlClockBounds(expr[i]);

    kind_t kind = expr.getKind();
    if (!isComparison(kind))
        return;
    const expression_t a = expr[0];
    const expression_t b = expr[1];
    // True for the forms to refuse: x <= 5 and x > 5, or mirrored 5 >= x and 5 < x. The forms x <
    // 5 and x >= 5 leave it false.
    bool weakUpperOrStrictLower = false;
    if (kind == LE || kind == GT)
        weakUpperOrStrictLower = isClock(a) && isIntegral(b);
    else if (kind == LT || kind == GE)
        weakUpperOrStrictLower = isIntegral(a) && isClock(b);
    else // '==', '!='
        weakUpperOrStrictLower = (isClock(a) && isIntegral(b)) || (isIntegral(a) && isClock(b));
    if (weakUpperOrStrictLower) {
        handleError(expr, "$Clock_lower_bound_must_be_weak_and_upper_bound_strict");
        // Returning here keeps a comparison to one error.
        return;
    }
    if ((isClock(a) && isClock(b)) || (isDiff(a) && isInteger(b)) || (isInteger(a) && isDiff(b)))
        handleError(expr, "$Clock_differences_are_not_supported");
}

namespace {

// Whether some conjunct of the invariant, through nested '&&', is a '<'.
bool hasStrictConjunct(const expression_t& expr)
{
    if (expr.getKind() == LT)
        return true;
    if (expr.getKind() == AND)
        return hasStrictConjunct(expr[0]) || hasStrictConjunct(expr[1]);
    return false;
}

// Appends a retained part to the split's conjunction.
void retain(InvariantSplit& split, const expression_t& part, kind_t kind)
{
    // The first part becomes the conjunction itself, so no AND is built with an empty operand.
    if (split.invariant.empty())
        split.invariant = part;
    else
        split.invariant = expression_t::createBinary(AND, split.invariant, part, part.getPosition(),
                                                     type_t::createPrimitive(kind));
}

} // namespace

// Sorts the parts of an invariant into the split. With nested set, an enclosing expression is
// retained as a whole, so parts only set flags and rates. For x <= 5 && x' == 2, the AND is
// divided: the first part is retained as it is, the second sets clockRate and turns the
// conjunction into INVARIANT_WR.
void TypeChecker::splitInvariant(InvariantSplit& split, expression_t expr, bool nested)
{
    if (expr.empty())
        return;
    if (isInvariant(expr)) {
        // A conjunction of plain invariants stays whole, but each of its
        // '<' conjuncts makes the location strict.
        if (hasStrictConjunct(expr))
            split.strict = true;
        if (!nested)
            retain(split, expr, INVARIANT);
        return;
    }
    if (expr.getKind() == AND) {
        splitInvariant(split, expr[0], nested);
        splitInvariant(split, expr[1], nested);
        return;
    }
    if (expr.getKind() == EQ) {
        // A rate condition x' == e, either way round.
        bool rateLeft = expr[0].getType().getKind() == RATE;
        expression_t rate = rateLeft ? expr[0] : expr[1];
        expression_t value = rateLeft ? expr[1] : expr[0];
        expression_t rated = rate.getSize() > 0 ? rate[0] : expression_t();
        if (isCost(rated)) {
            // A cost rate is taken out of the invariant, not retained. A later one overwrites the
            // value, and the count shows that there were several.
            split.costRate = value;
            split.costRateCount++;
        } else {
            split.clockRate = true;
            if (!nested)
                retain(split, expr, INVARIANT_WR);
        }
        return;
    }
    // A disjunction or universal quantifier holding rates: only its flags count.
    if (expr.getSize() > 1)
        splitInvariant(split, expr[1], true);
    if (!nested)
        retain(split, expr, INVARIANT_WR);
}

bool TypeChecker::checkConditionalExpression(expression_t expr)
{
    if (isIntegral(expr))
        return true;
    handleError(expr, "$Boolean_expected");
    return false;
}

void TypeChecker::checkIgnoredValue(expression_t expr)
{
    if (expr.empty())
        return;
    // In i++, 3 the whole changes i, so the warning goes to the right operand alone.
    if (!expr.changesAnyVariable())
        handleWarning(expr, "$Expression_does_not_have_any_effect");
    else if (expr.getKind() == COMMA && !expr[1].changesAnyVariable())
        handleWarning(expr[1], "$Expression_does_not_have_any_effect");
}

} // namespace ORVA
