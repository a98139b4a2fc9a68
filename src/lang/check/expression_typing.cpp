// Typing of expressions: the types of operators computed bottom-up from the
// types of their operands, with one error at the innermost failing node.
#include "dbm/bound.h"
#include "lang/check/constant_range.h"
#include "lang/check/type_checker.h"
#include "lang/check/type_classes.h"

namespace ORVA {

using namespace Constants;
using namespace typeclass;

namespace {

type_t primitive(kind_t kind) { return type_t::createPrimitive(kind); }

// Whether one operand is of class p and the other of class q, either way round.
bool oneEach(const expression_t& a, const expression_t& b, bool (*p)(const expression_t&),
             bool (*q)(const expression_t&))
{
    return (p(a) && q(b)) || (q(a) && p(b));
}

// Whether the operand pair is one of the clock comparisons shared by the
// comparison rows: two clocks, or a diff and an int either way.
bool isClockPair(const expression_t& a, const expression_t& b)
{
    return (isClock(a) && isClock(b)) || oneEach(a, b, isDiff, isInteger);
}

// Whether the operands may be compared for equality as plain values.
bool comparable(TypeChecker& checker, const expression_t& a, const expression_t& b)
{
    return (isIntegral(a) && isIntegral(b)) || checker.areEquivalent(a.getType(), b.getType());
}

// Whether typeOperator has rows for the kind.
bool hasTypingRule(kind_t kind)
{
    // This list and the switch in typeOperator have to agree. A kind missing here keeps the type
    // its builder gave and skips typeOperator; a kind listed here without a case there is treated
    // as a formula by formulaType.
    switch (kind) {
    case PLUS:
    case MINUS:
    case MULT:
    case DIV:
    case MOD:
    case BIT_AND:
    case BIT_OR:
    case BIT_XOR:
    case BIT_LSHIFT:
    case BIT_RSHIFT:
    case AND:
    case OR:
    case MIN:
    case MAX:
    case RATE:
    case LT:
    case LE:
    case EQ:
    case NEQ:
    case GE:
    case GT:
    case NOT:
    case UNARY_MINUS:
    case INLINEIF:
    case COMMA:
    case LEADSTO:
    case A_UNTIL:
    case A_WEAKUNTIL:
    case A_BUCHI:
    case CONTROL_OBS:
    case EF:
    case EG:
    case AF:
    case AG:
    case AG_R:
    case EF_R:
    case PMAX:
    case CONTROL:
    case EF_CONTROL:
    case CONTROL_TOPT:
    case CONTROL_TOPT_DEF1:
    case CONTROL_TOPT_DEF2:
        return true;
    default:
        return false;
    }
}

// Adds the integer terms of a clock expression, with their signs, to the
// accumulated range; false when some term cannot be bounded.
bool addIntegerTerms(const expression_t& term, int64_t sign, value_range_t& sum)
{
    // An empty operand adds nothing, which lets checkClockRange be called with one side missing,
    // as typeAssignment does.
    if (term.empty())
        return true;
    // Clock sums are opened up so that the integers inside are counted while the clocks are passed
    // over. The right operand of a MINUS flips the sign: in x - (y - 3) the 3 is reached with sign
    // +1.
    if (isClock(term) || isDiff(term)) {
        if (term.getKind() == PLUS)
            return addIntegerTerms(term[0], sign, sum) && addIntegerTerms(term[1], sign, sum);
        if (term.getKind() == MINUS)
            return addIntegerTerms(term[0], sign, sum) && addIntegerTerms(term[1], -sign, sum);
        return true; // a clock itself
    }
    std::optional<value_range_t> r = constantRangeOf(term);
    if (!r)
        return false;
    if (sign > 0) {
        sum.lower += r->lower;
        sum.upper += r->upper;
    } else {
        // Subtracting an interval crosses its ends: taking [0,10] from [0,0] leaves [-10,0].
        sum.lower -= r->upper;
        sum.upper -= r->lower;
    }
    return true;
}

} // namespace

// Moves the integers to one side and tests the extremes of their sum. For x - 3 < 5, the left
// operand adds -3 and the right takes away 5, so sum is [-8,-8]; for x < i with i in [0,10], it is
// [-10,0]. Both ends must pass dbm_constant_in_range, since the value met at run time may lie at
// either.
bool TypeChecker::checkClockRange(expression_t expr, const expression_t& positive, const expression_t& negative)
{
    value_range_t sum{0, 0};
    if (!addIntegerTerms(positive, 1, sum) || !addIntegerTerms(negative, -1, sum))
        return true; // not known before the model runs; the compiler bounds it
    if (dbm_constant_in_range(sum.lower) && dbm_constant_in_range(sum.upper))
        return true;
    handleError(expr, "$Out_of_range_clock_constraint");
    return false;
}

// Types a tree from the leaves up and stores the result in the nodes that have a rule. For the
// helpers that fill result, false means the error is already reported, while true with an empty
// result asks for the generic $Type_error below. An empty expression counts as typed.
bool TypeChecker::checkExpression(expression_t expr)
{
    if (expr.empty())
        return true;

    bool typed = true;
    // The recursive call stands left of && so that siblings after a failed operand are still
    // checked and report their own errors. The node itself is then skipped, which avoids a
    // follow-up error about the same operand.
    for (uint32_t i = 0; i < expr.getSize(); ++i)
        typed = checkExpression(expr[i]) && typed;
    if (!typed)
        return false;

    type_t result;
    bool ok = true;
    const kind_t kind = expr.getKind();
    switch (kind) {
    case FORALL:
    case EXISTS:
    case SUM:
        ok = typeQuantifier(expr, result);
        break;
    case ARRAY:
        ok = typeSubscript(expr, result);
        break;
    // A call keeps the type it was built with; typeCall checks the arguments and sets no type.
    case FUNCALL:
        return typeCall(expr);
    case SUP:
        ok = typeSupremum(expr, result);
        break;
    default:
        if (isAssignmentKind(kind) || isIncrementKind(kind))
            ok = typeAssignment(expr, result);
        else if (!hasTypingRule(kind))
            return true; // leaves and unlisted kinds keep the builders' type
        else
            ok = typeOperator(expr, result);
        break;
    }
    if (!ok)
        return false;
    if (result == type_t()) {
        handleError(expr, "$Type_error");
        return false;
    }
    expr.setType(result);
    return true;
}

namespace {

// The tables of rows over the operands' types: each answers the type of the
// first row that matches, or the empty type when none does.

type_t arithmeticType(kind_t kind, const expression_t& a, const expression_t& b)
{
    // An integer shifts a clock and leaves a CLOCK, as in x + 1, while a DIFF combined with an
    // integer stays a DIFF.
    switch (kind) {
    case PLUS:
        if (isIntegral(a) && isIntegral(b))
            return primitive(INT);
        if (oneEach(a, b, isInteger, isClock))
            return primitive(CLOCK);
        if (oneEach(a, b, isDiff, isInteger))
            return primitive(DIFF);
        return type_t();

    case MINUS:
        if (isIntegral(a) && isIntegral(b))
            return primitive(INT);
        // Subtraction is not symmetric: x - 1 is a CLOCK and x - y a DIFF, but this row takes the
        // clock on the left alone, so 1 - x does not match it.
        if (isClock(a) && isInteger(b))
            return primitive(CLOCK);
        if (oneEach(a, b, isDiff, isInteger) || (isClock(a) && isClock(b)))
            return primitive(DIFF);
        return type_t();

    case MULT:
    case DIV:
    case MOD:
    case BIT_AND:
    case BIT_OR:
    case BIT_XOR:
    case BIT_LSHIFT:
    case BIT_RSHIFT:
    case MIN:
    case MAX:
        if (isIntegral(a) && isIntegral(b))
            return primitive(INT);
        return type_t();

    case UNARY_MINUS:
        if (isIntegral(a))
            return primitive(INT);
        return type_t();

    default:
        return type_t();
    }
}

type_t logicalType(kind_t kind, const expression_t& a, const expression_t& b)
{
    // When a pair fits several rows the first one wins, so reordering them can change the type
    // that visitState and visitEdge test later.
    switch (kind) {
    case AND:
        if (isIntegral(a) && isIntegral(b))
            return primitive(BOOL);
        if (isInvariant(a) && isInvariant(b))
            return primitive(INVARIANT);
        if (isInvariantWithRates(a) && isInvariantWithRates(b))
            return primitive(INVARIANT_WR);
        if (isGuard(a) && isGuard(b))
            return primitive(GUARD);
        if (isConstraint(a) && isConstraint(b))
            return primitive(CONSTRAINT);
        if (isFormula(a) && isFormula(b))
            return primitive(FORMULA);
        return type_t();

    case OR:
        if (isIntegral(a) && isIntegral(b))
            return primitive(BOOL);
        // A disjunction keeps a narrower clock type only when the other side is a plain truth
        // value, since the clock part is then either needed whole or not at all. With clocks on
        // both sides, as in x < 3 || y < 4, the region need not be convex, so the row for that is
        // CONSTRAINT.
        if (oneEach(a, b, isIntegral, isInvariant))
            return primitive(INVARIANT);
        if (oneEach(a, b, isIntegral, isInvariantWithRates))
            return primitive(INVARIANT_WR);
        if (oneEach(a, b, isIntegral, isGuard))
            return primitive(GUARD);
        if (isConstraint(a) && isConstraint(b))
            return primitive(CONSTRAINT);
        return type_t();

    case NOT:
        if (isIntegral(a))
            return primitive(BOOL);
        if (isConstraint(a))
            return primitive(CONSTRAINT);
        return type_t();

    default:
        return type_t();
    }
}

type_t comparisonType(TypeChecker& checker, kind_t kind, const expression_t& a, const expression_t& b)
{
    // The direction decides the class: x < 5 and 5 > x are upper bounds and become INVARIANT, x >
    // 5 and 5 < x are lower bounds and become GUARD. Two clocks, or a difference with an integer,
    // are INVARIANT in either direction.
    switch (kind) {
    case LT:
    case LE:
        if (isIntegral(a) && isIntegral(b))
            return primitive(BOOL);
        if (isClockPair(a, b) || (isClock(a) && isInteger(b)))
            return primitive(INVARIANT);
        if (isInteger(a) && isClock(b))
            return primitive(GUARD);
        return type_t();

    case GE:
    case GT:
        if (isIntegral(a) && isIntegral(b))
            return primitive(BOOL);
        if (isClockPair(a, b) || (isInteger(a) && isClock(b)))
            return primitive(INVARIANT);
        if (isClock(a) && isInteger(b))
            return primitive(GUARD);
        return type_t();

    case EQ:
        if (isClockPair(a, b) || oneEach(a, b, isClock, isInteger))
            return primitive(GUARD);
        if (comparable(checker, a, b))
            return primitive(BOOL);
        // This row serves rate conditions such as x' == 1; their type INVARIANT_WR is exempt from
        // the clock range check in typeOperator.
        if (oneEach(a, b, isRate, isIntegral))
            return primitive(INVARIANT_WR);
        return type_t();

    case NEQ:
        // The clock rows first, as for '==': two clocks are of equivalent
        // types but are no plain values (a symbolic state has no clock value).
        if (isClockPair(a, b) || oneEach(a, b, isClock, isInteger))
            return primitive(CONSTRAINT);
        if (comparable(checker, a, b))
            return primitive(BOOL);
        return type_t();

    default:
        return type_t();
    }
}

type_t formulaType(kind_t kind, const expression_t& a, const expression_t& b)
{
    switch (kind) {
    case LEADSTO:
    case A_UNTIL:
    case A_WEAKUNTIL:
    case A_BUCHI:
        if (isFormula(a) && isFormula(b))
            return primitive(FORMULA);
        return type_t();

    case CONTROL_OBS: {
        bool observations = true;
        // An empty observation list passes, since the loop then has nothing to refuse.
        for (uint32_t i = 0; i < a.getSize(); ++i)
            observations = observations && isFormula(a[i]);
        if (observations && isFormula(b))
            return primitive(FORMULA);
        return type_t();
    }

    default:
        if (isFormula(a)) // the path quantifiers and objectives over one formula
            return primitive(FORMULA);
        return type_t();
    }
}

} // namespace

// The kinds whose type follows from a table of rows over the operands' types;
// result stays empty when no row matches.
bool TypeChecker::typeOperator(expression_t expr, type_t& result)
{
    const kind_t kind = expr.getKind();
    // Absent operands become empty expressions, so unary kinds can share the call signature of the
    // binary tables.
    const expression_t a = expr.getSize() > 0 ? expr[0] : expression_t();
    const expression_t b = expr.getSize() > 1 ? expr[1] : expression_t();

    switch (kind) {
    case PLUS:
    case MINUS:
    case MULT:
    case DIV:
    case MOD:
    case BIT_AND:
    case BIT_OR:
    case BIT_XOR:
    case BIT_LSHIFT:
    case BIT_RSHIFT:
    case MIN:
    case MAX:
    case UNARY_MINUS:
        result = arithmeticType(kind, a, b);
        return true;

    case AND:
    case OR:
    case NOT:
        result = logicalType(kind, a, b);
        return true;

    case LT:
    case LE:
    case GE:
    case GT:
    case EQ:
    case NEQ:
        // A non-empty type other than BOOL and INVARIANT_WR stands for a bound on clocks. The
        // operands are passed on as positive and negative, which treats a < b as a - b < 0 for the
        // range check.
        result = comparisonType(*this, kind, a, b);
        // A bound on clocks must fit the zones.
        if (result != type_t() && !result.is(BOOL) && !result.is(INVARIANT_WR))
            return checkClockRange(expr, a, b);
        return true;

    case RATE:
        // Another operand leaves result empty and gets $Type_error from checkExpression.
        if (isCost(a) || isClock(a))
            result = primitive(RATE);
        return true;

    case INLINEIF:
        if (!isIntegral(a)) {
            handleError(expr, "$First_argument_of_inline_if_must_be_an_integer");
            return false;
        }
        if (!comparable(*this, expr[1], expr[2])) {
            handleError(expr, "$Incompatible_arguments_to_inline_if");
            return false;
        }
        // Two integral branches need not have the same type; the node takes that of the first,
        // which is why evaluate joins the ranges of both branches instead of relying on this type.
        result = expr[1].getType();
        return true;

    case COMMA:
        if (!isValueType(typeOf(a)) && !isVoid(a)) {
            handleError(a, "$Incompatible_type_for_comma_expression");
            return false;
        }
        if (!isValueType(typeOf(b)) && !isVoid(b)) {
            handleError(b, "$Incompatible_type_for_comma_expression");
            return false;
        }
        // The left value is discarded, so it is checked as an ignored value; the node takes the
        // type of the right operand.
        checkIgnoredValue(a);
        result = typeOf(b);
        return true;

    default:
        result = formulaType(kind, a, b);
        return true;
    }
}

bool TypeChecker::typeQuantifier(expression_t expr, type_t& result)
{
    const expression_t body = expr[1];
    symbol_t bound = expr[0].getSymbol();
    if (!bound.isNull())
        checkType(bound.getType(), false);

    if (expr.getKind() == SUM) {
        if (isIntegral(body))
            result = primitive(INT);
        else
            handleError(body, "$Integer_expected");
    } else {
        // FORALL acts as a conjunction over the bound values, so a body of type INVARIANT or GUARD
        // keeps its type, as under AND. EXISTS acts as a disjunction, where a clock body becomes
        // CONSTRAINT, as under OR.
        const bool forall = expr.getKind() == FORALL;
        if (isIntegral(body))
            result = primitive(BOOL);
        else if (forall && isInvariant(body))
            result = primitive(INVARIANT);
        else if (forall && isInvariantWithRates(body))
            result = primitive(INVARIANT_WR);
        else if (forall && isGuard(body))
            result = primitive(GUARD);
        else if (isConstraint(body))
            result = primitive(CONSTRAINT);
        else
            handleError(body, "$Boolean_expected");
    }
    if (body.changesAnyVariable())
        handleError(body, "$Expression_must_be_side-effect_free");
    return true;
}

bool TypeChecker::typeAssignment(expression_t expr, type_t& result)
{
    const expression_t target = expr[0];
    const type_t t0 = typeOf(target);

    switch (expr.getKind()) {
    case ASSIGN: {
        const expression_t value = expr[1];
        // The compatibility test is the same as the one below; the separate branch gives targets
        // that hold a clock a more precise message.
        if (holdsClock(t0) && !areAssignmentCompatible(t0, typeOf(value))) {
            handleError(value, "$Clocks_can_only_be_assigned_integer_values");
            return false;
        }
        if (!areAssignmentCompatible(t0, typeOf(value))) {
            handleError(expr, "$Incompatible_types");
            return false;
        }
        if (!isModifiableLValue(target)) {
            handleError(target, "$Left_hand_side_value_expected");
            return false;
        }
        // A value given to a clock enters the zones.
        if (isClock(target) && !checkClockRange(expr, value, expression_t()))
            return false;
        result = t0;
        return true;
    }

    case ASSPLUS:
        // Unlike the other compound assignments, '+=' also takes a cost variable on the left.
        if (!((isInteger(target) || isCost(target)) && isIntegral(expr[1])))
            handleError(expr, "$Increment_operator_can_only_be_used_for_integers_and_cost_variables");
        else if (!isModifiableLValue(target))
            handleError(target, "$Left_hand_side_value_expected");
        result = t0;
        return true;

    case POSTINCREMENT:
    case PREINCREMENT:
    case POSTDECREMENT:
    case PREDECREMENT:
        if (!isModifiableLValue(target)) {
            handleError(target, "$Left_hand_side_value_expected");
            return false;
        }
        if (!isInteger(target)) {
            handleError(expr, "$Integer_expected");
            return false;
        }
        // The node gets plain INT, so a declared range of the target is not carried over to it,
        // whereas the assignments answer t0.
        result = primitive(INT);
        return true;

    default: // the compound assignments other than '+='
        if (!isIntegral(target) || !isIntegral(expr[1])) {
            handleError(expr, "$Non-integer_types_must_use_regular_assignment_operator");
            return false;
        }
        if (!isModifiableLValue(target)) {
            handleError(target, "$Left_hand_side_value_expected");
            return false;
        }
        result = t0;
        return true;
    }
}

bool TypeChecker::typeSubscript(expression_t expr, type_t& result)
{
    const type_t array = typeOf(expr[0]);
    const expression_t index = expr[1];
    if (!array.is(ARRAY)) {
        handleError(expr[0], "$Array_expected");
        return false;
    }
    // Set before the index is checked, because a mismatched index can still leave with true and
    // needs the element type.
    result = array.getSub();

    const type_t size = array.getArraySize();
    if (size.is(INT) && isIntegral(index))
        return true;
    // A scalar index must belong to the same scalar set as the array size; with another set the
    // node is not typed.
    if (size.is(SCALAR) && typeOf(index).is(SCALAR)) {
        if (isSameScalarType(size, typeOf(index)))
            return true;
        handleError(index, "$Incompatible_type");
        return false;
    }
    // A mismatched index is reported, but the element is still typed.
    handleError(index, "$Incompatible_type");
    return true;
}

// Entry 0 of a function type is the result and child 0 of the call is the callee, so parameter i
// and argument i share an index, starting from 1. The loop ends with the shorter of the two lists.
// A callee without a type has no parameters to compare, and the call passes.
bool TypeChecker::typeCall(expression_t expr)
{
    const type_t function = typeOf(expr[0]);
    const uint32_t parameters = function == type_t() ? 0 : function.size();
    bool ok = true;
    for (uint32_t i = 1; i < parameters && i < expr.getSize(); ++i)
        ok = checkParameterCompatible(function[i], expr[i]) && ok;
    return ok;
}

// Accepts a LIST of clocks and side-effect-free integral expressions and stops at the first
// element that is neither. An operand that is empty or no LIST leaves result empty and so ends in
// $Type_error.
bool TypeChecker::typeSupremum(expression_t expr, type_t& result)
{
    const expression_t list = expr[0];
    if (list.empty() || list.getKind() != LIST)
        return true;
    for (uint32_t i = 0; i < list.getSize(); ++i) {
        const expression_t element = list[i];
        if (isIntegral(element)) {
            if (element.changesAnyVariable()) {
                handleError(element, "$Expression_must_be_side-effect_free");
                return false;
            }
        } else if (!isClock(element)) {
            handleError(element, "$Type_error");
            return false;
        }
    }
    result = primitive(FORMULA);
    return true;
}

} // namespace ORVA
