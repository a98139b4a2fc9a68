/*
 * Adds a function even if its name is taken; the lookup precedes addSymbol so that only earlier
 * names count as duplicates.
 */
#include "lang/declarations.h"

namespace ORVA {

bool declarations_t::addFunction(type_t type, const std::string& name, function_t*& out)
{
    bool duplicate = frame.indexOfName(name) != -1;
    function_t& fun = functions.emplace_back();
    out = &fun;
    fun.symbol = frame.addSymbol(name, std::move(type), &fun);
    return !duplicate;
}

} // namespace ORVA
