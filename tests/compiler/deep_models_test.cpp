// Models whose shape is long rather than large: chains of branch points and of
// function calls, many declarations, and expressions at the depth limit. Each
// compiles in time proportional to its size, within a bounded stack, or is
// refused with a positioned error.
#include "compiled_model.h"

#include <string>

#include <gtest/gtest.h>

#include "model/edge.h"

using namespace compilertest;
using namespace ORVA;

namespace {

// The deepest tree that text may build.
constexpr size_t kLimit = 1000;

std::string chain(const std::string& term, const std::string& op, size_t terms)
{
    std::string text = term;
    for (size_t k = 1; k < terms; ++k)
        text += op + term;
    return text;
}

// A template whose only path from A to C runs through a chain of branch
// points; every edge of the chain carries the update, if any.
std::string branchpointChain(int branchpoints, const std::string& update)
{
    std::string xml = "<nta><declaration>int v;</declaration><template><name>P</name>"
                      "<location id=\"a\"><name>A</name></location><location id=\"c\"><name>C</name></location>";
    for (int k = 0; k < branchpoints; ++k)
        xml += "<branchpoint id=\"b" + std::to_string(k) + "\"/>";
    xml += "<init ref=\"a\"/>";
    auto edge = [&](const std::string& from, const std::string& to) {
        xml += "<transition><source ref=\"" + from + "\"/><target ref=\"" + to + "\"/>";
        if (!update.empty())
            xml += "<label kind=\"assignment\">" + update + "</label>";
        xml += "</transition>";
    };
    edge("a", "b0");
    for (int k = 0; k + 1 < branchpoints; ++k)
        edge("b" + std::to_string(k), "b" + std::to_string(k + 1));
    edge("b" + std::to_string(branchpoints - 1), "c");
    return xml + "</template><system>system P;</system></nta>";
}

struct CompiledXML {
    modeltext::Model model;
    base::Pointer<System> system;
    std::string message;
    position_t position;

    explicit CompiledXML(const std::string& xml) : model(modeltext::readXML(xml))
    {
        EXPECT_TRUE(model.ok()) << model.errors();
        if (!model.ok())
            return;
        ChannelInfo::clearAll();
        base::Pointer<Compiler> compiler = new Compiler(model.get());
        try {
            system = compiler->compile();
        } catch (const CompileError& e) {
            message = e.what();
            position = e.getPosition();
        }
    }
};

TEST(DeepModels, APathThroughBranchPointsIsOneEdge)
{
    CompiledXML c(branchpointChain(300, "v = v + 1"));
    ASSERT_EQ("", c.message);
    const auto& edges = c.system->getProcess(0)->getEdges();
    ASSERT_EQ(1u, edges.size());
    EXPECT_EQ("C", edges[0]->getTarget()->getName());
    ValuationState state(c.system.get());
    edges[0]->getUpdate()->evaluate(&state);
    EXPECT_EQ(301, state["v"]);
}

TEST(DeepModels, TooLongAPathThroughBranchPointsIsRefusedAtALabel)
{
    // A path took a copy of itself per step and one frame per branch point:
    // 10,000 branch points took 900 MB, 100,000 crashed.
    const std::string message = "$Too_many_branchpoints_on_a_path._Limit_is_1000.";
    CompiledXML updates(branchpointChain(20000, "v = v + 1"));
    EXPECT_EQ(message, updates.message);
    ASSERT_LE(updates.position.start, updates.position.end);
    // The update label of the edge that made the path too long.
    const std::string path = updates.model->findPosition(uint32_t(updates.position.start)).path;
    EXPECT_EQ(0u, path.find("/nta/template[1]/transition[")) << path;
    EXPECT_EQ(path.size() - 9, path.find("/label[1]")) << path;
    EXPECT_EQ(9, updates.position.end - updates.position.start);

    // Without updates nothing grows but the path itself.
    CompiledXML bare(branchpointChain(5000, ""));
    EXPECT_EQ(message, bare.message);
}

TEST(DeepModels, ALongChainOfCallsCompilesInAShallowStack)
{
    // The read set of a call was computed by walking the callee's body, and
    // its callee's, one frame per function: 20,000 overflowed the stack. The
    // type checker's read sets also named every function further down.
    std::string text = "int v;\nint f0() { return v; }\n";
    const int functions = 20000;
    for (int k = 0; k < functions; ++k)
        text += "int f" + std::to_string(k + 1) + "() { return f" + std::to_string(k) + "() + f" +
                std::to_string(k) + "(); }\n";
    text += "process P() { state s, t; init s; trans s -> t { guard f" + std::to_string(functions) +
            "() == 0; }; } system P;";
    Compiled c(text);
    ASSERT_FALSE(c.failed) << describe(c);
    const auto& edges = c.system->getProcess(0)->getEdges();
    ASSERT_EQ(1u, edges.size());
    EXPECT_EQ(1u, edges[0]->getGuard()->getReads().count(c.var("v")->getIndex()));
}

TEST(DeepModels, ExpressionsAtTheDepthLimitCompileAndRun)
{
    const size_t terms = kLimit - 5;
    Compiled c("clock x; int v; int w = " + chain("1", "+", terms) +
               ";\nint f(int p) { return " + chain("p", " - ", terms) +
               "; }\nprocess P() { state s { " + chain("x <= 5", " && ", terms / 2) +
               " }, t; init s; trans s -> t { guard " + chain("v == 0", " && ", terms / 2) +
               "; assign v = f(3), w = w - " + chain("1", " + ", terms - 6) + "; }; } system P;");
    ASSERT_FALSE(c.failed) << describe(c);
    ValuationState state(c.system.get());
    EXPECT_EQ(int32_t(terms), state["w"]);
    const auto& edges = c.system->getProcess(0)->getEdges();
    ASSERT_EQ(1u, edges.size());
    edges[0]->getUpdate()->evaluate(&state);
    EXPECT_EQ(3 * (2 - int32_t(terms)), state["v"]);
    EXPECT_EQ(2 * int32_t(terms) - 8, state["w"]);
}

} // namespace
