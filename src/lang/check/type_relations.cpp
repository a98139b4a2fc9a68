// Type equivalence, scalar-set identity, assignment and parameter
// compatibility, lvalues, and the conversion of initialisers.
#include <vector>

#include "lang/check/type_checker.h"

namespace ORVA {

using namespace Constants;

namespace {

bool sameBounds(const type_t& a, const type_t& b)
{
    // Bounds are compared as expressions and not evaluated here, so whether 0..N-1 matches 0..4 is
    // decided by expression_t::equal and not by looking up N.
    auto [lowerA, upperA] = a.getRange();
    auto [lowerB, upperB] = b.getRange();
    return lowerA.equal(lowerB) && upperA.equal(upperB);
}

// Whether the type node is one of the wrappers scalar identity looks through.
bool isWrapper(const type_t& type)
{
    kind_t kind = type.getKind();
    // The size test guarantees the child that isSameScalarType descends into.
    return (kind == REF || kind == CONSTANT || kind == META) && type.size() > 0;
}

} // namespace

// The numbers form a ranking that isParameterCompatible compares with >=. Urgent is tested first,
// so a channel that is both urgent and broadcast ranks 0.
int32_t TypeChecker::channelCapability(type_t type)
{
    if (type.is(URGENT))
        return 0;
    if (type.is(BROADCAST))
        return 1;
    return 2;
}

bool TypeChecker::areEquivalent(type_t a, type_t b)
{
    if (a.is(INT) && b.is(INT)) {
        // Bounds count only when both sides have them: int matches int[0,5], but int[0,5] does not
        // match int[0,6]. The relation is therefore not transitive and cannot be used to group
        // types.
        if (a.is(RANGE) && b.is(RANGE))
            return sameBounds(a, b);
        return true;
    }
    if (a.is(BOOL) && b.is(BOOL))
        return true;
    if (a.is(CLOCK) && b.is(CLOCK))
        return true;
    // Equivalence needs equal ranks, which is stricter than passing a channel as an argument.
    if (a.is(CHANNEL) && b.is(CHANNEL))
        return channelCapability(a) == channelCapability(b);
    if (a.is(RECORD) && b.is(RECORD)) {
        uint32_t n = a.getRecordSize();
        if (n != b.getRecordSize())
            return false;
        // Field names and order both matter, so two structs with the same fields in a different
        // order are not equivalent.
        for (uint32_t i = 0; i < n; ++i) {
            if (a.getRecordLabel(i) != b.getRecordLabel(i) || !areEquivalent(a.getSubAt(i), b.getSubAt(i)))
                return false;
        }
        return true;
    }
    if (a.is(ARRAY) && b.is(ARRAY)) {
        type_t sizeA = a.getArraySize();
        type_t sizeB = b.getArraySize();
        if (sizeA.is(INT) && sizeB.is(INT))
            return sameBounds(sizeA, sizeB) && areEquivalent(a.getSub(), b.getSub());
        if (sizeA.is(SCALAR) && sizeB.is(SCALAR))
            return isSameScalarType(sizeA, sizeB) && areEquivalent(a.getSub(), b.getSub());
        // One array is indexed by integers and the other by a scalar set, so their elements cannot
        // correspond.
        return false;
    }
    if (a.is(SCALAR) && b.is(SCALAR))
        return isSameScalarType(a, b);
    return false;
}

bool TypeChecker::isSameScalarType(type_t a, type_t b)
{
    if (a == type_t() || b == type_t())
        return false;
    // Wrappers are peeled from a and then from b before any comparison, so a const reference on
    // one side matches a plain type on the other.
    if (isWrapper(a))
        return isSameScalarType(a[0], b);
    if (isWrapper(b))
        return isSameScalarType(a, b[0]);
    // From here both types must descend in step. A label over a range over a scalar needs equal
    // names, then equal bounds, then SCALAR on both sides; a label on one side only ends in false.
    if (a.getKind() == LABEL && b.getKind() == LABEL)
        return a.getLabel(0) == b.getLabel(0) && isSameScalarType(a[0], b[0]);
    if (a.getKind() == SCALAR && b.getKind() == SCALAR)
        return true;
    if (a.getKind() == RANGE && b.getKind() == RANGE)
        return isSameScalarType(a[0], b[0]) && sameBounds(a, b);
    return false;
}

bool TypeChecker::holdsClock(type_t type)
{
    if (type == type_t())
        return false;
    switch (type.getKind()) {
    case CLOCK:
        return true;
    case RECORD:
        for (uint32_t i = 0; i < type.size(); ++i)
            if (holdsClock(type[i]))
                return true;
        return false;
    default:
        // Prefixes, references and arrays keep the wrapped or element type as child 0, so
        // following that child is enough; a leaf has no children and gives false.
        return type.size() > 0 && holdsClock(type[0]);
    }
}

bool TypeChecker::areAssignmentCompatible(type_t target, type_t value)
{
    // A clock takes integer values only: the runtime model has no clock
    // copy, so a clock read as a value (or a record or array of clocks
    // copied whole) would hand over clock numbers instead of times.
    if (holdsClock(target) || holdsClock(value))
        return target.is(CLOCK) && value.isIntegral();
    // Range bounds are not compared, so an int[0,9] value is accepted for an int[0,3] target,
    // which areEquivalent alone would refuse. int and bool also mix freely.
    if (target.isIntegral() && value.isIntegral())
        return true;
    return areEquivalent(target, value);
}

bool TypeChecker::isModifiableLValue(expression_t expr)
{
    if (expr.empty())
        return false;
    const kind_t kind = expr.getKind();
    // Assignments and prefix steps denote their target and so can be written again; postfix steps
    // yield the old value and fall to the default case.
    if (isAssignmentKind(kind) || kind == PREINCREMENT || kind == PREDECREMENT)
        return true;
    switch (kind) {
    case IDENTIFIER:
        // Constness is examined only at the root variable: s.f[i] goes through ARRAY and DOT down
        // to the type of s.
        return expr.getType().isNonConstant();
    case ARRAY:
        return isModifiableLValue(expr[0]);
    case DOT:
        // A member reached through a process can be read but not written from outside.
        return !expr[0].getType().is(PROCESS) && isModifiableLValue(expr[0]);
    case INLINEIF:
        // Either branch may be selected at run time, so both must be writable and of equivalent
        // type.
        return isModifiableLValue(expr[1]) && isModifiableLValue(expr[2])
            && areEquivalent(expr[1].getType(), expr[2].getType());
    case COMMA:
        return isModifiableLValue(expr[1]);
    default:
        return false;
    }
}

// Besides accepting constants, this differs from isModifiableLValue at DOT, where a member of a
// process is accepted too.
bool TypeChecker::isLValue(expression_t expr)
{
    if (expr.empty())
        return false;
    const kind_t kind = expr.getKind();
    if (isAssignmentKind(kind) || kind == PREINCREMENT || kind == PREDECREMENT)
        return true;
    switch (kind) {
    case IDENTIFIER:
        return true;
    case ARRAY:
    case DOT:
        return isLValue(expr[0]);
    case INLINEIF:
        return isLValue(expr[1]) && isLValue(expr[2]) && areEquivalent(expr[1].getType(), expr[2].getType());
    case COMMA:
        return isLValue(expr[1]);
    default:
        return false;
    }
}

bool TypeChecker::isParameterCompatible(type_t parameter, expression_t argument)
{
    bool ref = parameter.is(REF);
    bool constant = parameter.isConstant();
    bool lvalue = isModifiableLValue(argument);
    type_t type = argument.empty() ? type_t() : argument.getType();

    if (ref && !constant && !lvalue)
        return false;
    // Tested before the reference rule, so channel references are judged by rank as well. A plain
    // channel (2) fits an urgent parameter (0), but an urgent channel does not fit a plain one.
    if (parameter.is(CHANNEL) && type.is(CHANNEL))
        return channelCapability(type) >= channelCapability(parameter);
    // A writable argument bound to a reference needs an equivalent type: int[0,3] is refused for a
    // reference to int[0,5] though it could be passed by value. A const reference given a
    // non-writable argument uses the looser rule below.
    if (ref && lvalue)
        return areEquivalent(type, parameter);
    return areAssignmentCompatible(parameter, type);
}

bool TypeChecker::checkParameterCompatible(type_t parameter, expression_t argument)
{
    if (isParameterCompatible(parameter, argument))
        return true;
    handleError(argument, "$Incompatible_argument");
    return false;
}

expression_t TypeChecker::checkInitialiser(type_t type, expression_t init)
{
    if (init.empty())
        return init;
    type_t initType = init.getType();
    if (areAssignmentCompatible(type, initType))
        return init;

    bool isList = init.getKind() == LIST;
    // Anything but a brace list counts as zero elements, so a mismatched plain value given to a
    // struct with fields ends as an incomplete initialiser.
    uint32_t count = isList ? init.getSize() : 0;
    // The element names of a brace list are the labels of its struct type.
    auto nameOf = [&](uint32_t k) -> std::string {
        if (initType.is(RECORD) && k < initType.getRecordSize())
            return initType.getRecordLabel(k);
        return std::string();
    };

    if (type.is(ARRAY) && isList) {
        type_t element = type.getSub();
        std::vector<expression_t> slots(count);
        for (uint32_t k = 0; k < count; ++k) {
            // A named element is reported but still converted, so errors inside it surface too.
            if (!nameOf(k).empty())
                handleError(init[k], "$Field_name_not_allowed_in_array_initialiser");
            slots[k] = checkInitialiser(element, init[k]);
        }
        return expression_t::createNary(LIST, slots, init.getPosition(), type);
    }

    if (type.is(RECORD) || isList) {
        // Only a struct has fields; a plain int or bool has none (its range
        // node's children are no fields).
        uint32_t fields = type.is(RECORD) ? type.getRecordSize() : 0;
        std::vector<expression_t> slots(fields);
        uint32_t j = 0;
        for (uint32_t k = 0; k < count; ++k) {
            std::string name = nameOf(k);
            if (!name.empty()) {
                int32_t index = type.is(RECORD) ? type.findIndexOf(name) : -1;
                if (index < 0) {
                    handleError(init[k], "$Unknown_field");
                    break;
                }
                // A name moves the position, and unnamed elements continue after it. With fields
                // a, b, c, the list {b: 1, 2} fills b and c and leaves a empty, which is reported
                // as incomplete.
                j = static_cast<uint32_t>(index);
            }
            // With a scalar target fields is 0, so the first element of a brace list already lands
            // here.
            if (j >= fields) {
                handleError(init[k], "$Too_many_elements_in_initialiser");
                break;
            }
            // The first value for a field is kept: in {1, a: 2} with a as the first field, the
            // second element is reported and dropped.
            if (slots[j].empty())
                slots[j] = checkInitialiser(type.getSubAt(j), init[k]);
            else
                handleError(init[k], "$Multiple_initialisers_for_field");
            ++j;
        }
        for (const expression_t& slot : slots) {
            // One report covers all the gaps, including those left when the loop above stopped
            // early.
            if (slot.empty()) {
                handleError(init, "$Incomplete_initialiser");
                break;
            }
        }
        return expression_t::createNary(LIST, slots, init.getPosition(), type);
    }

    handleError(init, "$Invalid_initialiser");
    return init;
}

} // namespace ORVA
