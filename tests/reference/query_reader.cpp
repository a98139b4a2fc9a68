/*
 * Parses one query text with the model's own grammar, type-checks it and hands back the
 * expression, or an empty one while the model's error list is not empty.
 */
#include "reference/query_reader.h"

#include "lang/read/parser.h"
#include "lang/type_exception.h"

namespace reference {

QueryReader::QueryReader(ORVA::TimedAutomataSystem* model) : StatementBuilder(model), checker(model) {}

ORVA::expression_t QueryReader::read(const std::string& text)
{
    // Cleared first, so that a text that never reaches property() does not return the previous
    // query.
    query = ORVA::expression_t();
    ORVA::parsePropertyFromString(text.c_str(), *this, true);
    return system->hasErrors() ? ORVA::expression_t() : query;
}

void QueryReader::property()
{
    ORVA::expression_t expression = fragmentStack[0];
    fragmentStack.pop();
    checker.checkProperty(expression);
    if (!system->hasErrors())
        query = expression;
}

ORVA::variable_t* QueryReader::addVariable(ORVA::type_t, const std::string&, ORVA::expression_t)
{
    throw ORVA::TypeException("no declarations in a query");
}

bool QueryReader::addFunction(ORVA::type_t, const std::string&)
{
    throw ORVA::TypeException("no declarations in a query");
}

} // namespace reference
