/*
 * Fills a set of constant symbols while the system is walked. The walk has to come before the
 * queries, because a symbol not yet visited is answered as not computable.
 */
#include "lang/check/compile_time_values.h"

namespace ORVA {

using namespace Constants;

void CompileTimeComputableValues::visitVariable(variable_t& variable)
{
    if (variable.symbol.getType().isConstant())
        symbols.insert(variable.symbol);
}

void CompileTimeComputableValues::visitInstance(instance_t& instance)
{
    // Without a parameter frame there is nothing to collect, and its size must not be asked.
    if (instance.parameters.isNull())
        return;
    for (uint32_t i = 0; i < instance.parameters.getSize(); ++i) {
        symbol_t parameter = instance.parameters[i];
        type_t type = parameter.getType();
        // A constant reference still names a variable chosen per instance.
        if (!type.is(REF) && type.isConstant())
            symbols.insert(parameter);
    }
}

bool CompileTimeComputableValues::contains(const symbol_t& symbol) const { return symbols.count(symbol) != 0; }

} // namespace ORVA
