// The compiler driver end to end: examples, error conversion, switches, dumps
// and the shared helpers.
#include "compiled_model.h"

#include "lang/read/model_loading.h"

#include <unistd.h>

#include <gtest/gtest.h>

using namespace compilertest;

TEST(CompilerDriver, SimpleModelRunsItsEdge)
{
    // i starts at 1 and x at 0, so i < 3 holds and x > 2 fails. Moving x to 3 makes the guard
    // true, and the update then gives i = 2 and x = 0.
    Compiled c(edgeModel("int[0,5] i = 1; clock x;", "guard i < 3 && x > 2; assign i = i + 1, x = 0;"));
    ASSERT_FALSE(c.failed) << describe(c);
    ValuationState state(c.system.get());
    Edge* edge = firstEdge(c);
    EXPECT_EQ(edge->getGuard()->evaluate(&state), 0) << "x is 0";
    // Entry 0 belongs to the reference clock, so x, the first declared clock, has index 1.
    state.clocks[1] = 3;
    EXPECT_EQ(edge->getGuard()->evaluate(&state), 1);
    edge->getUpdate()->evaluate(&state);
    EXPECT_EQ(state["i"], 2);
    EXPECT_EQ(state.clocks[1], 0);
}

TEST(CompilerDriver, ExampleModelsCompile)
{
    for (const std::string& name : modeltext::exampleModels()) {
        modeltext::Model model = modeltext::readXML(modeltext::fileText(modeltext::sourcePath("examples/" + name)));
        ASSERT_TRUE(model.ok()) << name << ":\n" << model.errors();
        // The channel table is shared between compilations, and this test does not use Compiled,
        // which empties it. Without this call the channels of the previous example would still be
        // there.
        ChannelInfo::clearAll();
        base::Pointer<Compiler> compiler = new Compiler(model.get());
        base::Pointer<System> system;
        try {
            system = compiler->compile();
        } catch (const CompileError& e) {
            FAIL() << name << ": " << e.what();
        }
        EXPECT_GT(system->getProcessCount(), 0u) << name;
    }
}

namespace {

// Sets the dump switches for the life of the object.
struct Switches {
    // A member initialiser runs before the constructor body, so this copy holds the switches as
    // they were before the change. The destructor puts them back even when a failed assertion
    // leaves the test early.
    CompilerSwitches saved = compilerSwitches();
    Switches(bool debugVM, bool compileOnly)
    {
        compilerSwitches().debugVM = debugVM;
        compilerSwitches().compileOnly = compileOnly;
    }
    ~Switches() { compilerSwitches() = saved; }
};

const char* const kDumpModel = "clock x; int[0,3] v; process P() { state s { x <= 2 }, t; init s; "
                               "trans s -> t { guard v == 1; assign v = 2; }; } system P;";

} // namespace

TEST(CompilerDriver, ModelWithoutProcesses)
{
    ORVA::TimedAutomataSystem model;
    base::Pointer<Compiler> compiler = new Compiler(&model);
    base::Pointer<System> system = compiler->compile();
    EXPECT_EQ(system->getProcessCount(), 0u);
    EXPECT_EQ(system->getLocationTable().size(), 0u);
    EXPECT_EQ(system->getClockCount(), 1u) << "the reference clock";
    EXPECT_FALSE(compiler->hasNonZeroClockAssignment());
}

TEST(CompilerDriver, CompileOnlyWritesTheLayoutDumpAndExits)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    modeltext::Model model = modeltext::read(kDumpModel);
    ASSERT_TRUE(model.ok()) << model.errors();
    // The block runs in a child process, so the redirection and the switches do not reach this
    // one. The pattern is matched against the child's standard error, hence descriptor 2 is copied
    // over 1. compile() has to end the child itself with code 0; a normal return would fail the
    // test.
    EXPECT_EXIT(
        {
            dup2(2, 1); // the dump goes to standard output
            Switches dump(false, true);
            base::Pointer<Compiler> compiler = new Compiler(model.get());
            compiler->compile();
        },
        testing::ExitedWithCode(0),
        "layout\n#index:const:value\n#index:clock:nr:name\n(.|\n)*instructions\n#address: opcode\n(.|\n)*"
        "processes\n#index:initial:name\n0:[0-9]+:P\n\nlocations\n#index:process:invariant\n[0-9]+:0:[0-9]+\n"
        "[0-9]+:0:[0-9]+\n\nedges\n#process:source:target:guard:sync:update\n0:[0-9]+:[0-9]+:[0-9]+:[0-9]+:[0-9]+\n"
        "\nexpressions\n#address:reads:writes:text\n(.|\n)*:[0-9]+:v = 2\n");
}

TEST(CompilerDriver, DebugDumpTakesPrecedenceAndCompilationGoesOn)
{
    modeltext::Model model = modeltext::read(kDumpModel);
    ASSERT_TRUE(model.ok()) << model.errors();
    // If compileOnly took effect, the process would end inside compile(), so reaching the checks
    // below already shows that debugVM wins.
    Switches both(true, true);
    testing::internal::CaptureStdout();
    base::Pointer<Compiler> compiler = new Compiler(model.get());
    base::Pointer<System> system = compiler->compile();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(system->getProcessCount(), 1u);
    // A search by rfind from position 0 can match at the very start alone, so this tests that the
    // output begins with the text.
    EXPECT_EQ(out.rfind("name: '', array: 0 to 0", 0), 0u) << out;
    EXPECT_NE(out.find(":clock:1:x\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("layout\n"), std::string::npos) << "no layout dump";
}

TEST(CompilerDriver, NonZeroClockAssignments)
{
    // The answer depends on the range of the assigned value: v spans 0..3 and counts as non-zero,
    // while w spans -2..0, has no positive value and does not count.
    struct Case {
        const char* update;
        bool nonZero;
    } cases[] = {{"x = 0", false},     {"x = v", true},          {"v = 1, x = 0", false}, {"x = w", false},
                 {"restart(x)", false}, {"wind(x, 1)", true},     {"twice(x)", true},      {"v = 1", false},
                 {"later()", false},    {"restart(x), v = 2", false}};
    // Calls have to be followed to get the answer: twice assigns no clock itself but calls wind,
    // whose q % 4 can be non-zero. Each model declares all four functions, so the false expected
    // for "v = 1" shows that a function no edge calls does not count.
    const std::string functions = "void restart(clock &c) { c = 0; } void wind(clock &c, int q) { c = q % 4; } "
                                  "void twice(clock &c) { restart(c); wind(c, v); } "
                                  "void later() { if (v > 2) { x = 0; } }";
    for (const Case& c : cases) {
        Compiled compiled(edgeModel("clock x; int[0,3] v; int[-2,0] w; " + functions,
                                    std::string("assign ") + c.update + ";"));
        ASSERT_FALSE(compiled.failed) << describe(compiled);
        EXPECT_EQ(compiled.compiler->hasNonZeroClockAssignment(), c.nonZero) << c.update;
    }
}

TEST(CompilerDriver, SubstituteAndClockPart)
{
    Compiled c(edgeModel("clock x; int[0,3] v;", "guard x < 3 && v == 1;"));
    ASSERT_FALSE(c.failed) << describe(c);
    const ORVA::edge_t& edge = c.model->getTemplates().front().edges.front();
    ORVA::expression_t clock = Compiler::clockPart(edge.guard);
    ASSERT_FALSE(clock.empty());
    EXPECT_EQ(clock.toString(), "x < 3");
    ORVA::symbol_t other = c.model->getGlobals().frame[0];
    EXPECT_TRUE(Compiler::substitute(edge.guard, other, 7).equal(edge.guard)) << "an absent symbol changes nothing";
    // guard[1] is the second conjunct, v == 1, and its operand 0 is v. Putting 2 in its place
    // gives "2 == 1", which is left as it is and not folded to a truth value.
    ORVA::symbol_t v = edge.guard[1][0].getSymbol();
    EXPECT_EQ(Compiler::substitute(edge.guard, v, 2).toString(), "x < 3 && 2 == 1");
    EXPECT_EQ(edge.guard.toString(), "x < 3 && v == 1") << "the input is not changed";
    Compiled data(edgeModel("int[0,3] v;", "guard v == 1;"));
    EXPECT_TRUE(Compiler::clockPart(data.model->getTemplates().front().edges.front().guard).empty());
}

TEST(CompilerDriver, ExampleModelsStartAndRunTheirInitialEdges)
{
    for (const std::string& name : modeltext::exampleModels()) {
        modeltext::Model model = modeltext::readXML(modeltext::fileText(modeltext::sourcePath("examples/" + name)));
        ASSERT_TRUE(model.ok()) << name;
        ChannelInfo::clearAll();
        base::Pointer<Compiler> compiler = new Compiler(model.get());
        base::Pointer<System> system = compiler->compile();
        compiler->hasNonZeroClockAssignment();
        system->prepareProcesses();
        ValuationState state(system.get());
        for (size_t i = 0; i < system->getProcessCount(); ++i) {
            const Location* initial = system->getProcess(i)->getInitialLocation();
            ASSERT_NE(initial, nullptr) << name;
            EXPECT_NE(initial->getInvariant()->evaluate(&state), 0) << name << " " << initial->getName();
            for (const auto& edge : system->getProcess(i)->getOutgoing(size_t(initial->getNumber()))) {
                // Each edge runs on its own copy, so its update does not change the state seen by
                // the next edge or by the invariant of a later process. The guard's value is
                // ignored: sync and update run even where the edge is disabled, since the test is
                // that the compiled code can be run.
                ValuationState copy = state;
                edge->getGuard()->evaluate(&copy);
                edge->getSync()->evaluate(&copy);
                edge->getUpdate()->evaluate(&copy);
            }
        }
    }
}

TEST(CompilerDriver, TooManyLocationsIsAModelErrorAtTheWidestFreeParameter)
{
    // i has 16777217 values and j has 4, which makes 67108868 copies of the one location. The
    // error points at i, the wider of the two, although j is declared first.
    Compiled c("process P(const int[0,3] j, const int[0,16777216] i) { state s; init s; } system P;");
    ASSERT_TRUE(c.failed);
    EXPECT_EQ(c.message, "Cannot handle systems with more than 16777216 locations");
    EXPECT_EQ(c.errorText(), "const int[0,16777216]") << "the parameter whose copies pass the limit";

    // Processes whose copies only together pass the limit: the one that passes it.
    Compiled two("process P(const int[0,9999999] i) { state s; init s; } "
                 "process Q(const int[1,9999999] k) { state s; init s; } system P, Q;");
    // P has 10000000 copies and Q has 9999999. Each fits the limit of 16777216, but their sum,
    // 19999999, does not, and Q comes second in the system line.
    ASSERT_TRUE(two.failed);
    EXPECT_EQ(two.errorText(), "const int[1,9999999]");
}

TEST(CompilerDriver, CompileTimeEvaluationFaultsHaveAPlace)
{
    Compiled c(edgeModel("int[0,3] v;", "guard 1;"));
    ASSERT_FALSE(c.failed);
    ORVA::expression_t e = ORVA::loadExpression("v + 1", c.model.get(), true);
    try {
        c.compiler->evaluateConstant(e);
        FAIL() << "a state variable has no value at compile time";
    } catch (const CannotEvaluateExpression& fault) {
        ORVA::position_t p = fault.getPosition();
        EXPECT_LE(p.start, p.end) << "the fault has a place in the text";
        // The fault may point at a part of the expression, such as v alone, so its span has to lie
        // within that of e and need not equal it.
        EXPECT_GE(p.start, e.getPosition().start);
        EXPECT_LE(p.end, e.getPosition().end);
    }
}
