/*
 * Composes the text of a refused tree, in the type or the expression wording, with MAX_TREE_DEPTH
 * written into it as digits.
 */
#include "lang/depth_limit.h"

#include <string>

namespace ORVA {

namespace {

std::string message(bool type)
{
    const std::string limit = std::to_string(MAX_TREE_DEPTH);
    return type ? "$Type_is_too_deep._Limit_is_" + limit + "_nested_types."
                : "$Expression_is_too_deep._Limit_is_" + limit + "_nested_operators.";
}

} // namespace

TreeTooDeep::TreeTooDeep(bool type) : std::runtime_error(message(type)) {}

} // namespace ORVA
