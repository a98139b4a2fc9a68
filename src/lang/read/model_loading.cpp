#include "lang/read/model_loading.h"

#include <stdexcept>
#include <string>

#include "lang/check/type_checker.h"
#include "lang/expression_builder.h"
#include "lang/read/parser.h"
#include "lang/read/scanner.h"
#include "lang/read/xml_reader.h"
#include "lang/system_builder.h"
#include "lang/system_visitor.h"

namespace ORVA {

namespace {

// A read that broke off (a broken XML structure, a fatal scanner error)
// becomes one error of the model at a piece of its own, named by path.
void recordAbortedRead(ParserBuilder& builder, const std::string& path, const char* message)
{
    orva_start_position(builder, path);
    orva_advance_position(builder, 1);
    builder.handleError(message);
}

void checkSystem(TimedAutomataSystem* system)
{
    TypeChecker checker(system);
    system->accept(checker);
}

// Runs an XML reader; its exceptions for unreadable input are recorded.
template <typename Read>
int loadXML(TimedAutomataSystem* system, Read read)
{
    int result;
    {
        SystemBuilder builder(system);
        try {
            result = read(builder);
        } catch (const std::runtime_error& e) {
            // Structure errors of the document and fatal scanner errors; faults
            // of the engine itself (logic errors, memory) are not caught here.
            recordAbortedRead(builder, "/nta", e.what());
            return -1;
        }
    }
    if (result == 0 && !system->hasErrors())
        checkSystem(system);
    return result;
}

template <typename Read>
bool loadText(TimedAutomataSystem* system, Read read)
{
    {
        SystemBuilder builder(system);
        try {
            read(builder);
        } catch (const std::runtime_error& e) {
            recordAbortedRead(builder, "", e.what());
            return false;
        }
    }
    if (!system->hasErrors())
        checkSystem(system);
    return !system->hasErrors();
}

} // namespace

int loadXMLModelFromBuffer(const char* buffer, TimedAutomataSystem* system, bool newSyntax)
{
    return loadXML(system, [&](ParserBuilder& b) { return parseXMLBuffer(buffer, b, newSyntax); });
}

int loadXMLModelFromFile(const char* filename, TimedAutomataSystem* system, bool newSyntax)
{
    return loadXML(system, [&](ParserBuilder& b) { return parseXMLFile(filename, b, newSyntax); });
}

bool loadModelFromString(const char* text, TimedAutomataSystem* system, bool newSyntax)
{
    return loadText(system, [&](ParserBuilder& b) { parseModelFromString(text ? text : "", b, newSyntax); });
}

bool loadModelFromFile(FILE* file, TimedAutomataSystem* system, bool newSyntax)
{
    return loadText(system, [&](ParserBuilder& b) { parseModelFromFile(file, b, newSyntax); });
}

expression_t loadExpression(const char* text, TimedAutomataSystem* system, bool newSyntax)
{
    expression_t result;
    {
        ExpressionBuilder builder(system);
        try {
            parseModelPart(text ? text : "", builder, newSyntax, PART_EXPRESSION, "");
        } catch (const std::runtime_error& e) {
            recordAbortedRead(builder, "", e.what());
            return expression_t();
        }
        if (!builder.getExpressions().empty())
            result = builder.getExpressions()[0];
    }
    if (!result.empty() && !system->hasErrors()) {
        TypeChecker checker(system);
        checker.checkExpression(result);
    }
    return result;
}

} // namespace ORVA
