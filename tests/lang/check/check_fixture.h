// Models written as text, read with the real parser and system builder, and
// run through the type checker; reports are shown with the source text they
// point at, so a test can say where an error must land.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lang/check/type_checker.h"
#include "lang/expression_builder.h"
#include "lang/read/parser.h"
#include "lang/system_builder.h"

namespace ORVA::test {

using Reports = std::vector<std::string>;

/// The source text of a span of a text read from a string (empty for no span).
inline std::string spanText(const std::string& source, const error_t& report)
{
    if (report.position.end < report.position.start)
        return "";
    int64_t offset = int64_t(report.position.start) - report.start.position + report.start.offset;
    int64_t length = int64_t(report.position.end) - report.position.start;
    if (offset < 0 || offset + length > int64_t(source.size()))
        return "<outside>";
    return source.substr(size_t(offset), size_t(length));
}

/// "message @ text" for each report.
inline Reports describe(const std::string& source, const std::vector<error_t>& reports)
{
    Reports out;
    for (const error_t& r : reports)
        out.push_back(r.message + " @ " + spanText(source, r));
    return out;
}

/// A builder that keeps the properties the grammar hands over.
class PropertyCollector : public SystemBuilder {
public:
    using SystemBuilder::SystemBuilder;
    void property() override
    {
        properties.push_back(fragmentStack[0]);
        fragmentStack.pop();
    }
    bool allowProcessReferences() override { return true; }
    std::vector<expression_t> properties;
};

/// A textual model (new syntax) read and, when it read cleanly, checked.
class CheckedModel {
public:
    /// setup runs on the empty model before reading (to declare what the text
    /// language cannot, such as cost variables).
    /// beforeCheck runs after a clean read, before the checker is made.
    using Hook = std::function<void(TimedAutomataSystem&)>;
    explicit CheckedModel(std::string text, Hook setup = {}, Hook beforeCheck = {}) : source(std::move(text))
    {
        if (setup)
            setup(system);
        {
            SystemBuilder builder(&system);
            parseModelFromString(source.c_str(), builder, true);
        }
        readErrors = describe(source, system.getErrors());
        if (!system.hasErrors()) {
            if (beforeCheck)
                beforeCheck(system);
            checker = std::make_unique<TypeChecker>(&system);
            system.accept(*checker);
        }
    }

    /// The errors, with the text each points at.
    Reports errors() const { return describe(source, system.getErrors()); }
    Reports warnings() const { return describe(source, system.getWarnings()); }

    /// Reads properties against the checked model and checks each one;
    /// the reports of the property text are returned (model reports excluded).
    Reports checkProperties(const std::string& text)
    {
        propertySource = text;
        size_t before = system.getErrors().size();
        PropertyCollector collector(&system);
        parsePropertyFromString(propertySource.c_str(), collector, true);
        lastProperties = collector.properties;
        if (system.getErrors().size() == before && checker)
            for (const expression_t& p : collector.properties)
                checker->checkProperty(p);
        std::vector<error_t> added(system.getErrors().begin() + long(before), system.getErrors().end());
        return describe(propertySource, added);
    }

    /// One expression (or comma list) read in the global scope and typed by the checker.
    struct Typed {
        bool ok = false;
        expression_t expr;
        Reports errors;
        Reports warnings;
    };
    Typed typeExpression(const std::string& text)
    {
        propertySource = text;
        size_t errorsBefore = system.getErrors().size();
        size_t warningsBefore = system.getWarnings().size();
        ExpressionBuilder builder(&system);
        parseModelPart(propertySource.c_str(), builder, true, PART_EXPRESSION_LIST, "");
        Typed typed;
        EXPECT_EQ(errorsBefore, system.getErrors().size()) << "reading failed: " << text;
        if (builder.getExpressions().empty() || !checker)
            return typed;
        typed.expr = builder.getExpressions()[0];
        typed.ok = checker->checkExpression(typed.expr);
        std::vector<error_t> errs(system.getErrors().begin() + long(errorsBefore), system.getErrors().end());
        std::vector<error_t> warns(system.getWarnings().begin() + long(warningsBefore), system.getWarnings().end());
        typed.errors = describe(propertySource, errs);
        typed.warnings = describe(propertySource, warns);
        return typed;
    }

    /// The first template's location of that name.
    state_t* location(const std::string& name)
    {
        for (template_t& t : system.getTemplates())
            for (state_t& s : t.locations)
                if (s.symbol.getName() == name)
                    return &s;
        return nullptr;
    }

    /// The first global or template function of that name.
    function_t* functionNamed(const std::string& name)
    {
        for (function_t& f : system.getGlobals().functions)
            if (f.symbol.getName() == name)
                return &f;
        for (template_t& t : system.getTemplates())
            for (function_t& f : t.functions)
                if (f.symbol.getName() == name)
                    return &f;
        return nullptr;
    }

    std::string source;
    std::string propertySource;
    TimedAutomataSystem system;
    Reports readErrors;
    std::unique_ptr<TypeChecker> checker;
    std::vector<expression_t> lastProperties;
};

/// The errors of a model that must read without errors.
inline Reports checkErrors(const std::string& text)
{
    CheckedModel model(text);
    EXPECT_TRUE(model.readErrors.empty()) << "reading failed: " << testing::PrintToString(model.readErrors)
                                          << "\n" << text;
    return model.errors();
}

/// A template around an edge: clocks x, y; ints i, j; bool b; the given
/// global declarations, and one edge with the given label text.
inline std::string edgeModel(const std::string& globals, const std::string& labels)
{
    return "clock x, y; int i, j; bool b; " + globals +
           " process P() { state s, t; init s; trans s -> t { " + labels + " }; } system P;";
}

/// A template with one location carrying the invariant.
inline std::string invariantModel(const std::string& globals, const std::string& invariant)
{
    return "clock x, y; int i, j; bool b; " + globals + " process P() { state s { " + invariant +
           " }; init s; } system P;";
}

} // namespace ORVA::test
