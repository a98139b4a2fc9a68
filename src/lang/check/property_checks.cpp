// Properties (queries) checked against the loaded model.
#include "lang/check/type_checker.h"
#include "lang/check/type_classes.h"

namespace ORVA {

using namespace Constants;
using namespace typeclass;

namespace {

bool isPathQuantifier(kind_t kind)
{
    switch (kind) {
    case EF:
    case EG:
    case AF:
    case AG:
    case LEADSTO:
    case A_UNTIL:
    case A_WEAKUNTIL:
    case AG_R:
    case EF_R:
    case A_BUCHI:
    case PMAX:
        return true;
    default:
        return false;
    }
}

} // namespace

void TypeChecker::checkProcessList(expression_t operand)
{
    bool ok = !operand.empty() && operand.getKind() == LIST;
    for (uint32_t i = 0; ok && i < operand.getSize(); ++i) {
        const expression_t& element = operand[i];
        ok = !element.empty() && element.getKind() == IDENTIFIER && element.getType().is(PROCESS);
    }
    if (!ok)
        handleError(operand, "$List_of_processes_expected");
}

void TypeChecker::checkProperty(expression_t property)
{
    if (property.empty())
        return;
    kind_t kind = property.getKind();

    // '<=' between two observation lists of processes.
    if (kind == LE) {
        checkProcessList(property[0]);
        checkProcessList(property[1]);
        property.setType(type_t::createPrimitive(FORMULA));
        return;
    }

    if (!checkExpression(property))
        return;
    if (property.changesAnyVariable())
        handleError(property, "$Property_must_be_side-effect_free");
    if (!property.getType().is(FORMULA))
        handleError(property, "$Property_must_be_a_valid_formula");
    // Only the operands of a path quantifier can hold a nested one; the
    // operands of a bare predicate are its values, already refused above.
    if (isPathQuantifier(kind)) {
        for (uint32_t i = 0; i < property.getSize(); ++i)
            if (!isConstraint(property[i]))
                handleError(property[i], "$Nesting_of_path_quantifiers_is_not_allowed");
    }
    if (kind == CONTROL_OBS)
        checkControlClockBounds(property);
}

} // namespace ORVA
