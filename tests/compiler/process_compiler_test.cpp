// Processes, locations and edges: parameter and select expansion, names,
// synchronisation values, location records and joined edges.
#include "compiled_model.h"

#include <gtest/gtest.h>

#include "model/edge.h"

using namespace compilertest;
using namespace ORVA;

namespace {

// Returns the names in the order the system stores its processes, so a comparison with the result
// checks the order of expansion as well as the naming.
std::vector<std::string> processNames(const System& system)
{
    std::vector<std::string> names;
    for (const auto& p : system.getProcesses())
        names.push_back(p->getName());
    return names;
}

} // namespace

// With a in 0..1 and b in 0..2 there are 2 * 3 = 6 processes, and the last parameter runs fastest:
// process number a * 3 + b is P(a,b).
TEST(ProcessCompiler, UnboundParametersExpandTheFirstSlowest)
{
    Compiled c("typedef int[0,1] a_t; typedef int[0,2] b_t; "
               "process P(const a_t a, const b_t b) { int[0,9] x = a + b; state s; init s; } system P;");
    // ASSERT ends the test here when the compile failed, before the lines below dereference
    // c.system.
    ASSERT_FALSE(c.failed) << describe(c);
    EXPECT_EQ(processNames(*c.system),
              (std::vector<std::string>{"P(0,0)", "P(0,1)", "P(0,2)", "P(1,0)", "P(1,1)", "P(1,2)"}));
    ValuationState state(c.system.get());
    // The initialiser a + b is evaluated with the values bound in that expansion: 1 + 2 = 3 here,
    // and 0 + 1 = 1 for P(0,1).
    EXPECT_EQ(state["P(1,2).x"], 3) << "each expansion has its own variables, initialised with its values";
    EXPECT_EQ(state["P(0,1).x"], 1);
    // Index 4 is 1 * 3 + 1, so this is P(1,1). Its parameters are kept as pairs of name and value,
    // both text, which is why a is compared with "1".
    const Process& p = *c.system->getProcess(4);
    ASSERT_EQ(p.getParameters().size(), 2u);
    EXPECT_EQ(p.getParameters()[0].first, "a");
    EXPECT_EQ(p.getParameters()[0].second, "1");
    EXPECT_EQ(p.getTemplateName(), "P");
    // The template has one location, and each of the six processes gets its own copy of it in the
    // table.
    EXPECT_EQ(c.system->getLocationTable().size(), 6u);
}

// The value -1 appears in the name as its unsigned 32-bit form, 2^32 - 1 = 4294967295. The order
// still follows the signed range, so -1 comes before 0.
TEST(ProcessCompiler, NegativeParameterValuesAreNamedUnsigned)
{
    Compiled c("process P(const int[-1,0] a) { state s; init s; } system P;");
    ASSERT_FALSE(c.failed) << describe(c);
    EXPECT_EQ(processNames(*c.system), (std::vector<std::string>{"P(4294967295)", "P(0)"}));
}

// One template edge with k in 0..3 becomes four edges, stored in rising order of k. Each still
// reports index 0 as its template edge, so the edges can be traced back to the model.
TEST(ProcessCompiler, SelectExpandsEdgesSharingTheirTemplateEdge)
{
    Compiled c(edgeModel("int[0,9] v;", "select k : int[0,3]; assign v = k;", "") );
    ASSERT_FALSE(c.failed) << describe(c);
    const auto& edges = c.system->getProcess(0)->getEdges();
    ASSERT_EQ(edges.size(), 4u);
    for (size_t k = 0; k < edges.size(); ++k) {
        EXPECT_EQ(edges[k]->getTemplateEdge(), 0);
        // A fresh state for each edge keeps the value written by the edge before it from hiding an
        // update that writes nothing.
        ValuationState state(c.system.get());
        edges[k]->getUpdate()->evaluate(&state);
        EXPECT_EQ(state["v"], int32_t(k)) << "edge " << k;
    }
}

// The order here is the reverse of the one for process parameters: i changes on each step and j on
// every second one. Code that pairs expanded edges with select values has to use the matching
// order.
TEST(ProcessCompiler, SelectCombinationsVaryTheFirstParameterFastest)
{
    Compiled c(edgeModel("int[0,9] v;", "select i : int[0,1], j : int[0,2]; assign v = 3 * i + j;"));
    ASSERT_FALSE(c.failed) << describe(c);
    // The edge is taken from the model and expanded by a direct call, so the texts show the select
    // values put in place of the names with the arithmetic left unfolded.
    const edge_t& model = c.model->getTemplates().front().edges.front();
    std::vector<std::string> order;
    for (const edge_t& e : c.compiler->expandSelect(model))
        order.push_back(e.update.toString());
    EXPECT_EQ(order, (std::vector<std::string>{"v = 3 * 0 + 0", "v = 3 * 1 + 0", "v = 3 * 0 + 1", "v = 3 * 1 + 1",
                                               "v = 3 * 0 + 2", "v = 3 * 1 + 2"}));
}

// The values imply ids that follow the declarations from 1: b has 2, and r[0] to r[2] have 4 to 6.
// A sender evaluates to its id, a receiver to the negated id, and 0 is left for an edge without
// synchronisation.
TEST(ProcessCompiler, SynchronisationValuesAndTexts)
{
    Compiled c("chan a, b, c; chan r[3]; int[0,2] i; "
               "process P() { state s; init s; trans s -> s { }, s -> s { sync r[i]?; }, s -> s { sync b!; }; } "
               "system P;");
    ASSERT_FALSE(c.failed) << describe(c);
    const auto& edges = c.system->getProcess(0)->getEdges();
    ASSERT_EQ(edges.size(), 3u);
    ValuationState state(c.system.get());
    EXPECT_EQ(edges[0]->getSyncText(), "tau");
    EXPECT_EQ(edges[0]->getSync()->evaluate(&state), 0);
    EXPECT_TRUE(edges[0]->getChannelValues().empty());
    // The set is found without a state, so it covers each channel that the index can select: i in
    // 0..2 gives ids 4 to 6, negated for the receiver.
    EXPECT_EQ(edges[1]->getChannelValues(), (std::set<int32_t>{-6, -5, -4}));
    // With i = 2 the channel is r[2], whose id is 4 + 2 = 6, so the receiving edge evaluates to
    // -6.
    state.set("i", 2);
    EXPECT_EQ(edges[1]->getSync()->evaluate(&state), -6) << "a receiver has the negated id";
    EXPECT_EQ(edges[2]->getChannelValues(), std::set<int32_t>{2});
    EXPECT_EQ(edges[2]->getSync()->evaluate(&state), 2);
}

// Locations are numbered in the order of the state declaration, s, u, w. Neither the init line nor
// the commit and urgent lines change that order, so u is the initial location although it has
// index 1.
TEST(ProcessCompiler, LocationRecords)
{
    Compiled c("clock x; process P() { state s, u { x <= 4 }, w; commit w; urgent u; init u; "
               "trans u -> s { guard x > 1; }; } system P;");
    ASSERT_FALSE(c.failed) << describe(c);
    const Process& p = *c.system->getProcess(0);
    const Location* s = p.getLocation(0);
    const Location* u = p.getLocation(1);
    const Location* w = p.getLocation(2);
    EXPECT_EQ(p.getInitialLocation(), u);
    EXPECT_TRUE(s->getInvariantText().empty());
    // Evaluating with a null state works here because the default invariant and the default cost
    // rate are constants that read no variable.
    EXPECT_EQ(s->getInvariant()->evaluate(nullptr), 1) << "no invariant is true";
    EXPECT_EQ(s->getCostRate()->evaluate(nullptr), 0);
    EXPECT_NE(u->getInvariantText().find("x <= 4"), std::string::npos) << u->getInvariantText();
    EXPECT_TRUE(u->isUrgent());
    EXPECT_TRUE(w->isCommitted());
    EXPECT_EQ(u->getName(), "u");
    const Edge& e = *p.getEdgesConst().front();
    EXPECT_EQ(e.getSource(), u);
    EXPECT_EQ(e.getTarget(), s);
    EXPECT_EQ(e.getGuardText(), "x > 1");
    ValuationState state(c.system.get());
    int found = 0;
    // Location variables share the list with other kinds of variables, so the cast picks them out.
    // In the initial state the variable of u holds 1 and those of s and w hold 0.
    for (const auto& v : c.system->getVariables())
        if (auto* l = dynamic_cast<LocationVariable*>(v.get())) {
            EXPECT_EQ(l->getValue(&state), l->getLocation() == u ? 1 : 0) << l->getName();
            ++found;
        }
    // The count makes the test fail if the loop met no location variable and so checked nothing.
    EXPECT_EQ(found, 3) << "one location variable per location";
}

TEST(ProcessCompiler, JoinedEdgeRunsBothUpdates)
{
    Compiled c("int[0,9] x, y; process P() { state s, t, u; init s; "
               "trans s -> t { guard x == 0; assign x = 1; }, t -> u { guard y == 5; assign y = x + 1; }; } system P;");
    ASSERT_FALSE(c.failed) << describe(c);
    // The two template edges are s -> t and t -> u. The joined edge skips t, taking its source
    // from the first and its target from the second.
    const template_t& templ = c.model->getTemplates().front();
    Process* p = c.system->getProcess(0);
    base::Pointer<Edge> joined = c.compiler->joinEdges(p, templ.edges.front(), templ.edges.back());
    EXPECT_EQ(joined->getSource(), p->getLocation(0));
    EXPECT_EQ(joined->getTarget(), p->getLocation(2));
    ValuationState state(c.system.get());
    // In the initial state x == 0 holds and y == 5 does not, so a result of 1 shows that the
    // second guard is left out of the joined edge.
    EXPECT_EQ(joined->getGuard()->evaluate(&state), 1) << "only the first guard counts";
    joined->getUpdate()->evaluate(&state);
    EXPECT_EQ(state["x"], 1);
    // The second update reads the x written by the first: y = 1 + 1 = 2. Run the other way round,
    // y would be 0 + 1 = 1.
    EXPECT_EQ(state["y"], 2) << "the first update runs first";
}

// Process numbers follow the system line and not the order of the templates, so Q has index 0 and
// P(0) and P(1) have 1 and 2. The < gives the processes on its right the higher priority.
TEST(ProcessCompiler, ProcessPrioritiesComeFromTheSystemLine)
{
    Compiled c("typedef int[0,1] id_t; process P(const id_t i) { state s; init s; } process Q() { state s; init s; } "
               "system Q < P;");
    ASSERT_FALSE(c.failed) << describe(c);
    ASSERT_EQ(c.system->getProcessCount(), 3u);
    EXPECT_EQ(c.system->getProcess(0)->getName(), "Q");
    int32_t q = c.system->getProcess(0)->getPriority();
    EXPECT_EQ(c.system->getProcess(1)->getPriority(), c.system->getProcess(2)->getPriority())
        << "expansions share their priority";
    EXPECT_GT(c.system->getProcess(1)->getPriority(), q);
}

// The model is given as XML and compiled by hand, without the Compiled helper. One transition into
// the branch point and two out of it give two edges, in the order of the outgoing transitions.
TEST(ProcessCompiler, EdgesThroughABranchPointAreJoined)
{
    const char* xml = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>int[0,9] x, y;</declaration>
  <template>
    <name>P</name>
    <location id="l0"><name>s</name></location>
    <location id="l1"><name>t</name></location>
    <location id="l2"><name>u</name></location>
    <branchpoint id="b0"/>
    <init ref="l0"/>
    <transition><source ref="l0"/><target ref="b0"/><label kind="assignment">x = 1</label></transition>
    <transition><source ref="b0"/><target ref="l1"/><label kind="assignment">y = 2</label></transition>
    <transition><source ref="b0"/><target ref="l2"/><label kind="assignment">y = 3</label></transition>
  </template>
  <system>system P;</system>
</nta>)";
    modeltext::Model model = modeltext::readXML(xml);
    ASSERT_TRUE(model.ok()) << model.errors();
    // ChannelInfo keeps static records, so they are cleared before the compiler is created and do
    // not carry over from a model compiled earlier in the same run.
    ChannelInfo::clearAll();
    base::Pointer<Compiler> compiler = new Compiler(model.get());
    base::Pointer<System> system = compiler->compile();
    const auto& edges = system->getProcess(0)->getEdges();
    ASSERT_EQ(edges.size(), 2u) << "one edge per path through the branch point";
    for (size_t k = 0; k < 2; ++k) {
        // Both joined edges report index 0, that of the transition into the branch point, even
        // though their second halves are different transitions.
        EXPECT_EQ(edges[k]->getTemplateEdge(), 0);
        EXPECT_EQ(edges[k]->getTarget()->getName(), k == 0 ? "t" : "u");
        ValuationState state(system.get());
        edges[k]->getUpdate()->evaluate(&state);
        // x = 1 comes from the shared incoming transition and is run on both paths, while y is 2
        // on the path to t and 3 on the path to u.
        EXPECT_EQ(state["x"], 1);
        EXPECT_EQ(state["y"], int32_t(k + 2));
    }
}
