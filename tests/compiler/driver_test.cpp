// The compiler driver end to end: examples, error conversion, switches, dumps
// and the shared helpers.
#include "compiled_model.h"

#include <gtest/gtest.h>

using namespace compilertest;

TEST(CompilerDriver, SimpleModelRunsItsEdge)
{
    Compiled c(edgeModel("int[0,5] i = 1; clock x;", "guard i < 3 && x > 2; assign i = i + 1, x = 0;"));
    ASSERT_FALSE(c.failed) << describe(c);
    ValuationState state(c.system.get());
    Edge* edge = firstEdge(c);
    EXPECT_EQ(edge->getGuard()->evaluate(&state), 0) << "x is 0";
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
