// Flat chains in model and query text: trees deeper than the depth limit are
// refused where they are read, with one positioned error, and everything up
// to the limit is read and checked.
#include <string>

#include <gtest/gtest.h>

#include "check_fixture.h"
#include "lang/read/model_loading.h"
#include "support/text_chain.h"

namespace ORVA::test {
namespace {

// The deepest tree that text may build.
constexpr size_t kLimit = 1000;
const std::string kTooDeep = "$Expression_is_too_deep._Limit_is_1000_nested_operators.";
const std::string kTypeTooDeep = "$Type_is_too_deep._Limit_is_1000_nested_types.";

using modeltext::chain;

// A whole model around global declarations.
std::string withSystem(const std::string& declarations)
{
    return declarations + "\nprocess P() { state s; init s; } system P;";
}

std::string messages(const TimedAutomataSystem& system)
{
    std::string out;
    for (const error_t& e : system.getErrors())
        out += e.message + "\n";
    return out;
}

TEST(DeepTrees, AMillionTermSumIsOneErrorAtTheChain)
{
    // Checking this declaration overflowed the stack (the type checker from
    // about 15,000 terms under the sanitizers, releasing it from 10^6).
    const std::string sum = chain("1", "+", 1000000);
    CheckedModel model("int before; int x = " + sum + "; int after;");
    ASSERT_EQ(1u, model.system.getErrors().size()) << messages(model.system);
    const error_t& e = model.system.getErrors().front();
    EXPECT_EQ(kTooDeep, e.message);
    // From the first term to the operator that went one level too deep.
    const std::string text = spanText(model.source, e);
    EXPECT_EQ(chain("1", "+", kLimit + 1), text);
    EXPECT_EQ(1u, e.start.line);
}

TEST(DeepTrees, ChainsUpToTheLimitAreReadAndChecked)
{
    // 1000 terms nest 999 operators: 1000 levels.
    CheckedModel sum(withSystem("int x = " + chain("1", "+", kLimit) + ";"));
    EXPECT_EQ(Reports(), sum.errors());
    EXPECT_NE(nullptr, sum.checker);

    const std::string conjunction = chain("i == 0", " && ", kLimit / 2);
    EXPECT_EQ(Reports(), checkErrors(edgeModel("", "guard " + conjunction + ";")));
    EXPECT_EQ(Reports(), checkErrors(invariantModel("", chain("x <= 5", " && ", kLimit / 2))));
    EXPECT_EQ(Reports(), checkErrors(edgeModel("", "assign i = " + chain("j", " - ", kLimit - 2) + ";")));
    EXPECT_EQ(Reports(), checkErrors(withSystem("int f(int p) { return " + chain("p", " * ", kLimit - 1) +
                                                "; } int g = f(1);")));
}

TEST(DeepTrees, LongConditionsInLabelsAreRefusedAndTheRestIsRead)
{
    const std::string guard = chain("i == 0", " && ", 50000);
    CheckedModel model(edgeModel("", "guard " + guard + "; assign i = 1;"));
    ASSERT_EQ(1u, model.system.getErrors().size()) << messages(model.system);
    EXPECT_EQ(kTooDeep, model.system.getErrors().front().message);
    EXPECT_EQ(0u, spanText(model.source, model.system.getErrors().front()).find("i == 0 && i == 0"));

    // In an XML model the other labels and declarations are still read.
    std::string xml = "<nta><declaration>int i;</declaration><template><name>P</name>"
                      "<location id=\"a\"><name>A</name></location><init ref=\"a\"/>"
                      "<transition><source ref=\"a\"/><target ref=\"a\"/><label kind=\"guard\">" +
                      chain("i == 0", " &amp;&amp; ", 50000) +
                      "</label><label kind=\"assignment\">j = 1</label></transition></template>"
                      "<system>system P;</system></nta>";
    TimedAutomataSystem system;
    EXPECT_EQ(0, loadXMLModelFromBuffer(xml.c_str(), &system, true));
    EXPECT_EQ(kTooDeep + "\n$Unknown_identifier: j\n", messages(system));
    ASSERT_FALSE(system.getErrors().empty());
    EXPECT_EQ("/nta/template[1]/transition[1]/label[1]", system.getErrors().front().start.path);
}

TEST(DeepTrees, ALongChainOfTypedefsIsRefusedAtTheDefinitionThatGoesTooDeep)
{
    // Type predicates recursed once per definition: 60,000 overflowed the stack.
    std::string text = "typedef int t0;\n";
    for (int k = 0; k < 60000; ++k)
        text += "typedef t" + std::to_string(k) + " t" + std::to_string(k + 1) + ";\n";
    text += "t60000 z;";
    CheckedModel model(text);
    ASSERT_EQ(1u, model.system.getErrors().size()) << messages(model.system);
    const error_t& e = model.system.getErrors().front();
    EXPECT_EQ(kTypeTooDeep, e.message);
    EXPECT_LT(e.start.line, 1000u);
    EXPECT_EQ(0u, spanText(model.source, e).find("t99"));

    // Up to the limit the chain is a type like any other.
    std::string shorter = "typedef int[0,3] t0;\n";
    for (int k = 0; k < 400; ++k)
        shorter += "typedef t" + std::to_string(k) + " t" + std::to_string(k + 1) + ";\n";
    shorter += "t400 z = 3; const t400 c = 2; int w = c + 1;";
    EXPECT_EQ(Reports(), checkErrors(withSystem(shorter)));
}

TEST(DeepTrees, LongQueriesAreRefusedWithOneError)
{
    CheckedModel model("int i; process P() { state s; init s; } system P;");
    ASSERT_TRUE(model.readErrors.empty());
    Reports reports = model.checkProperties("E<> " + chain("i == 1", " || ", 40000));
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(0u, reports.front().find(kTooDeep + " @ i == 1 || i == 1"));
    EXPECT_EQ(Reports(), model.checkProperties("E<> " + chain("i == 1", " || ", kLimit / 2)));
}

TEST(DeepTrees, OldSyntaxChainsAreRefusedToo)
{
    TimedAutomataSystem system;
    EXPECT_FALSE(loadModelFromString(("int x := " + chain("2", "-", 200000) + ";").c_str(), &system, false));
    EXPECT_EQ(kTooDeep + "\n", messages(system));
}

} // namespace
} // namespace ORVA::test
