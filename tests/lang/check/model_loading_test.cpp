// The loading entry points: reading, checking, and input that cannot be read.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "check_fixture.h"
#include "lang/read/model_loading.h"
#include "support/model_text.h"

namespace ORVA::test {
namespace {

using namespace Constants;

// Each report becomes one line, "message in path" and a newline, so comparing the whole string
// checks number, order, text and place at once. An empty list gives "", which is why the tests
// compare with "" and print the stray reports when they fail.
std::string messages(const std::vector<error_t>& reports)
{
    std::string out;
    for (const error_t& e : reports)
        out += e.message + " in " + e.start.path + "\n";
    return out;
}

// The single location is source, target and initial location of the one edge. Its guard is
// label[1] of transition[1] in template[1], which gives the paths the tests expect.
const char* kSmallModel = "<nta><declaration>clock x; int i;</declaration>"
                          "<template><name>P</name><location id=\"a\"><name>A</name></location>"
                          "<init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"a\"/>"
                          "<label kind=\"guard\">GUARD</label></transition></template>"
                          "<system>system P;</system></nta>";

// The guard goes into raw XML, so callers must escape it themselves: "x &gt; 1" for x > 1. It may
// also carry markup such as comments or CDATA sections.
std::string smallModel(const std::string& guard)
{
    // The text is copied before the replacement, so the constant keeps its placeholder for the
    // next call. The 5 is the length of "GUARD".
    std::string text = kSmallModel;
    return text.replace(text.find("GUARD"), 5, guard);
}

TEST(ModelLoading, ExampleModelsLoadCleanly)
{
    for (const std::string& name : modeltext::exampleModels()) {
        std::string path = modeltext::sourcePath("examples/" + name);
        std::string text = modeltext::fileText(path);
        // An empty text would make every later check on this model meaningless, so the test stops
        // here and names the path.
        ASSERT_FALSE(text.empty()) << path;
        TimedAutomataSystem fromBuffer;
        EXPECT_EQ(0, loadXMLModelFromBuffer(text.c_str(), &fromBuffer, true)) << name;
        EXPECT_EQ("", messages(fromBuffer.getErrors())) << name;
        EXPECT_EQ("", messages(fromBuffer.getWarnings())) << name;
        EXPECT_FALSE(fromBuffer.getProcesses().empty()) << name;

        // The second route gets a system of its own, because reports left by the buffer load would
        // otherwise be counted against the file load.
        TimedAutomataSystem fromFile;
        EXPECT_EQ(0, loadXMLModelFromFile(path.c_str(), &fromFile, true)) << name;
        EXPECT_EQ("", messages(fromFile.getErrors())) << name;
    }
}

TEST(ModelLoading, OneBrokenLabelGivesOneErrorAtItsPath)
{
    std::string text = modeltext::fileText(modeltext::sourcePath("examples/fischer.xml"));
    // The search runs over the undecoded file, so the guard is spelled with its entities, exactly
    // as it stands in the XML.
    const std::string guard = "x &gt; K &amp;&amp; id == pid";
    size_t at = text.find(guard);
    // If the example no longer holds this guard, the test has to stop: replacing at npos would
    // throw std::out_of_range.
    ASSERT_NE(std::string::npos, at);
    text.replace(at, guard.size(), "x * 2 &gt; K &amp;&amp; id == pid");

    TimedAutomataSystem system;
    // A type error does not change the return value. Zero says that the document was read, and the
    // errors are found in the system.
    EXPECT_EQ(0, loadXMLModelFromBuffer(text.c_str(), &system, true));
    // Elements in a path are counted from 1. Comparing the whole string also proves that the
    // broken label draws no second error elsewhere.
    EXPECT_EQ("$Type_error in /nta/template[1]/transition[4]/label[1]\n", messages(system.getErrors()));
}

TEST(ModelLoading, WarningsOfTheCheckReachTheModel)
{
    TimedAutomataSystem system;
    std::string text = smallModel("x &gt; 1");
    // Replacing zero characters inserts. The new label lands behind the guard, just before the
    // closing tag, and so becomes label[2]. Its text "i" only reads a variable, which is legal but
    // has no effect.
    text.replace(text.find("</transition>"), 0, "<label kind=\"assignment\">i</label>");
    EXPECT_EQ(0, loadXMLModelFromBuffer(text.c_str(), &system, true));
    EXPECT_EQ("", messages(system.getErrors()));
    EXPECT_EQ("$Expression_does_not_have_any_effect in /nta/template[1]/transition[1]/label[2]\n",
              messages(system.getWarnings()));
}

TEST(ModelLoading, ASyntaxErrorKeepsTheCheckerAway)
{
    TimedAutomataSystem system;
    EXPECT_EQ(0, loadXMLModelFromBuffer(smallModel("x &gt;").c_str(), &system, true));
    ASSERT_EQ(1u, system.getErrors().size()) << messages(system.getErrors());
    EXPECT_EQ("/nta/template[1]/transition[1]/label[1]", system.getErrors()[0].start.path);
    // The guard was never typed: the checker did not run.
    EXPECT_FALSE(system.hasStrictLowerBoundOnControllableEdges());

    // This is the counterpart to the check above: the same model with a complete strict guard does
    // set the flag, so the false value before it really shows that no checking took place.
    TimedAutomataSystem checked;
    EXPECT_EQ(0, loadXMLModelFromBuffer(smallModel("x &gt; 1").c_str(), &checked, true));
    EXPECT_TRUE(checked.hasStrictLowerBoundOnControllableEdges());
}

// The names of the global declarations of a loaded model, in order.
std::string globals(TimedAutomataSystem& system)
{
    // Names are joined with single spaces and none in front, so "int a; int b;" gives "a b". The
    // variable called "t(0)" is skipped by its full name; a clock declared as plain "t" is kept.
    std::string out;
    for (const variable_t& v : system.getGlobals().variables)
        if (v.symbol.getName() != "t(0)")
            out += (out.empty() ? "" : " ") + v.symbol.getName();
    return out;
}

TEST(ModelLoading, CommentsCDATAAndEntitiesInAnElementCutNothing)
{
    // Only the first piece of text was read: a comment, a CDATA section after
    // one, or an entity ended the declarations there, without a word.
    struct Case {
        const char* declaration;
        const char* globals;
    };
    // A piece that was cut off shows up as a missing name. In the entity case "&n;;" reads as "5;"
    // and "&n;&n; + 1" as "55 + 1", so w is 56 and can serve as an array size.
    const Case cases[] = {
        {"int x; <!-- note --> int z = 1;", "x z"},
        {"  <!-- leading white space and a comment -->int x;", "x"},
        {"int a;<!-- c --><![CDATA[int b = 1 < 2;]]> int c;", "a b c"},
        {"int a;<?editor fold?>int b;", "a b"},
        {"int a<!-- between the tokens -->b;", "ab"},
        // The ";" that ends an entity reference belongs to the reference.
        {"int v = &n;; const int w = &n;&n; + 1; int u[w];", "v w u"},
    };
    for (const Case& c : cases) {
        // The guard uses only i, because the next step takes the clock x out of the declarations.
        std::string text = smallModel("i == 0");
        // The 15 characters are the whole text searched for. The clock is renamed to t so that the
        // cases can declare an x of their own, while i stays for the guard.
        text.replace(text.find("clock x; int i;"), 15, std::string("clock t; int i; ") + c.declaration);
        // An entity must be declared before the root element, so the document type is put in front
        // of the text, and only for the case that refers to n.
        if (std::string(c.declaration).find("&n;") != std::string::npos)
            text = "<!DOCTYPE nta [<!ENTITY n \"5\">]>" + text;
        TimedAutomataSystem system;
        loadXMLModelFromBuffer(text.c_str(), &system, true);
        EXPECT_EQ("", messages(system.getErrors())) << c.declaration;
        // The leading "t i " stands for the two declarations that each case is appended to.
        EXPECT_EQ(std::string("t i ") + c.globals, globals(system)) << c.declaration;
    }

    // In a label too.
    TimedAutomataSystem guard;
    // The guard is split into text, a comment, an escaped operator and a CDATA section whose "<"
    // needs no escape. All of it has to arrive as one expression.
    loadXMLModelFromBuffer(smallModel("x &gt; 1 <!-- and --> &amp;&amp; <![CDATA[i < 2]]>").c_str(), &guard, true);
    EXPECT_EQ("", messages(guard.getErrors()));
    // Without an edge, the call of front() below would be undefined, so this check must stop the
    // test.
    ASSERT_EQ(1u, guard.getTemplates().front().edges.size());
    EXPECT_EQ("x > 1 && i < 2", guard.getTemplates().front().edges.front().guard.toString());
}

TEST(ModelLoading, LinesCountFromTheStartOfTheElementAcrossComments)
{
    std::string text = smallModel("i == 0");
    text.replace(text.find("clock x; int i;"), 15,
                 "clock x; int i;\n<!-- one\ntwo -->\n<![CDATA[int b = ;]]>\nint c;");
    TimedAutomataSystem system;
    loadXMLModelFromBuffer(text.c_str(), &system, true);
    ASSERT_EQ(1u, system.getErrors().size()) << messages(system.getErrors());
    const error_t& e = system.getErrors().front();
    EXPECT_EQ("$syntax_error: $unexpected ';'", e.message);
    EXPECT_EQ("/nta/declaration", e.start.path);
    EXPECT_EQ(4u, e.start.line);
    // Subtracting the offset at which the line starts leaves the column, counted from 0. In "int b
    // = ;" the semicolon has offset 8, so the CDATA marker before it is not counted.
    EXPECT_EQ(8u, uint32_t(e.position.start) - e.start.position) << "the offset of ';' on its line of text";
    // The broken b is dropped, yet c after it is still declared: reading goes on behind the faulty
    // declaration.
    EXPECT_EQ("x i c", globals(system));
}

TEST(ModelLoading, UnreadableDocumentsAreOneErrorAtTheRoot)
{
    const std::string full = smallModel("x &gt; 1");
    const std::string inputs[] = {
        "",                          // empty
        "this is not XML",           // no document at all
        "<nta><declaration>int i;",  // cut off
        full.substr(0, full.size() / 2),
        "<nta><template><name>P</name><transition><source ref=\"nowhere\"/></transition></template></nta>",
        "<model/>",                  // an element the format does not know
        "<nta><declaration>int i;</system></nta>",
    };
    for (const std::string& input : inputs) {
        TimedAutomataSystem system;
        // Here the result is -1, unlike the 0 for a document that is readable but holds syntax or
        // type errors.
        EXPECT_EQ(-1, loadXMLModelFromBuffer(input.c_str(), &system, true)) << input;
        ASSERT_FALSE(system.getErrors().empty()) << input;
        // Only the last report is compared, so a reader may add more specific ones before it.
        EXPECT_EQ("/nta", system.getErrors().back().start.path) << input;
        EXPECT_FALSE(system.getErrors().back().message.empty()) << input;
    }
    // A later document loads as usual.
    TimedAutomataSystem next;
    EXPECT_EQ(0, loadXMLModelFromBuffer(full.c_str(), &next, true));
    EXPECT_EQ("", messages(next.getErrors()));
}

TEST(ModelLoading, TextLoadersReportWhetherTheModelIsFreeOfErrors)
{
    TimedAutomataSystem clean;
    EXPECT_TRUE(loadModelFromString("clock x; process P() { state s; init s; } system P;", &clean, true));

    // An invariant may not bound a clock from below, so x > 1 on a state is well-formed text that
    // fails only in the check.
    TimedAutomataSystem illTyped;
    EXPECT_FALSE(loadModelFromString("clock x; process P() { state s { x > 1 }; init s; } system P;", &illTyped, true));
    EXPECT_EQ(1u, illTyped.getErrors().size());

    // A model that already holds an error is read but not checked.
    TimedAutomataSystem earlier;
    // The error is planted before loading. The model then read has the same ill-typed invariant as
    // above, so a check would raise the count to two.
    earlier.addPosition(0, 0, 1, "");
    earlier.addError(0, 0, "earlier");
    EXPECT_FALSE(loadModelFromString("clock x; process P() { state s { x > 1 }; init s; } system P;", &earlier, true));
    ASSERT_EQ(1u, earlier.getErrors().size()) << messages(earlier.getErrors());
    EXPECT_EQ("earlier", earlier.getErrors()[0].message);
    // The template proves that the text was read in spite of the earlier error.
    EXPECT_FALSE(earlier.getTemplates().empty());
}

TEST(ModelLoading, TextFromAFile)
{
    FILE* file = std::tmpfile();
    ASSERT_NE(nullptr, file);
    std::fputs("clock x; process P() { state s { x <= 3 }; init s; } system P;", file);
    // The stream was just written to. It must be repositioned before it may be read, and reading
    // has to start at the first character.
    std::rewind(file);
    TimedAutomataSystem system;
    EXPECT_TRUE(loadModelFromFile(file, &system, true));
    EXPECT_EQ(1u, system.getTemplates().size());
    // The caller still owns the stream after loading and closes it here, which also deletes the
    // temporary file.
    std::fclose(file);

    // A null stream counts as a model without errors: the result is true.
    TimedAutomataSystem none;
    EXPECT_TRUE(loadModelFromFile(nullptr, &none, true));
}

TEST(ModelLoading, AFileThatCannotBeReadIsAnErrorNotAnException)
{
    // Reading a directory fails inside the scanner, whose fatal error must
    // land in the model.
    FILE* directory = std::fopen(modeltext::sourcePath("examples").c_str(), "r");
    ASSERT_NE(nullptr, directory);
    TimedAutomataSystem system;
    // Nesting the two macros checks the result and the absence of an exception with a single call.
    EXPECT_NO_THROW(EXPECT_FALSE(loadModelFromFile(directory, &system, true)));
    EXPECT_TRUE(system.hasErrors());
    std::fclose(directory);
}

TEST(ModelLoading, ExpressionsAreTypedAgainstTheModel)
{
    TimedAutomataSystem system;
    ASSERT_TRUE(loadModelFromString("clock x; int i; process P() { state s; init s; } system P;", &system, true));
    // An upper bound on a clock, shifted by a constant and compared with an integer variable, is
    // typed as an invariant and not as a plain integer expression.
    expression_t e = loadExpression("x - 1 < i", &system, true);
    ASSERT_FALSE(e.empty());
    EXPECT_TRUE(e.getType().is(INVARIANT));

    EXPECT_TRUE(loadExpression("x <", &system, true).empty()) << "a syntax error yields no expression";
    // The failed expression leaves its error in the system, and the next step depends on that.
    EXPECT_TRUE(system.hasErrors());

    // With an error in the system the expression is read but not typed.
    expression_t untyped = loadExpression("x - 1 < i", &system, true);
    ASSERT_FALSE(untyped.empty());
    EXPECT_TRUE(untyped.getType() == type_t());
}

} // namespace
} // namespace ORVA::test
