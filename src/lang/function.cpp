/*
 * Recovers function and variable records from the untyped user data of symbols, checking the
 * symbol's type before each cast, and frees a function's body along with its record.
 */
#include "lang/function.h"

#include "lang/statement.h"

namespace ORVA {

using namespace Constants;

// Defined here because the header only forward-declares BlockStatement, and delete needs the
// complete type to run its destructor.
function_t::~function_t() { delete body; }

function_t* functionOf(const symbol_t& symbol)
{
    if (symbol.isNull() || symbol.getData() == nullptr || !symbol.getType().is(FUNCTION))
        return nullptr;
    return static_cast<function_t*>(symbol.getData());
}

variable_t* variableOf(const symbol_t& symbol)
{
    if (symbol.isNull() || symbol.getData() == nullptr)
        return nullptr;
    type_t type = symbol.getType();
    if (type.getKind() == TYPEDEF)
        return nullptr;
    // An array is judged by its element type.
    switch (type.stripArray().getKind()) {
    case FUNCTION:
    case LOCATION:
    case BRANCHPOINT:
    case PROCESS:
    case PROCESSSET:
    case INSTANCE:
    case TYPEDEF:
        return nullptr;
    default:
        return static_cast<variable_t*>(symbol.getData());
    }
}

} // namespace ORVA
