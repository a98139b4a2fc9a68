// Declared ranges that the compiler expands: arrays and records into cells,
// selects into edges, quantifiers into unrolled instances, parameters into
// process copies. Beyond the limits a model is refused at once, at the
// declaration, select or quantifier; below them it compiles.
#include "compiled_model.h"

#include <string>

#include <gtest/gtest.h>

#include "base/fuzzing.h"
#include "model/clock_expression.h"
#include "model/edge.h"
#include "model/location.h"

using namespace compilertest;
using namespace ORVA;

namespace {

const std::string kStateVector = "$State_vector_too_large._Limit_is_1000000_variables.";
const std::string kTransitions = "$Too_many_transitions._Limit_is_1000000.";
const std::string kTooLong = "$Evaluation_takes_too_long._Limit_is_16777216_loop_iterations_and_calls.";
const std::string kQuantifiers = "$Quantifiers_expand_too_far._Limit_is_1000000_instances.";

TEST(ModelSize, TooLargeAModelIsRefusedBeforeItIsLaidOut)
{
    struct Case {
        std::string text;
        std::string message;
        std::string at;  // the source text the error points at
    };
    const Case cases[] = {
        // Ten million cells took 36 s and 3.8 GB before failing.
        {edgeModel("int a[10000000];", ""), kStateVector, "[10000000]"},
        {edgeModel("int[0,3] a[2][600000];", ""), kStateVector, "[2]"},
        {edgeModel("int a[10]; int b[999995];", ""), kStateVector, "[999995]"},
        // Field sizes added up in 32 bits.
        {edgeModel("struct { int f[2000000000]; int g[2000000000]; } s;", ""), kStateVector, "[2000000000]"},
        {edgeModel("const int c[5000000] = {1, 2};", ""), kStateVector, "[5000000]"},
        {edgeModel("int v;", "", "int local[3000000];"), kStateVector, "[3000000]"},
        {edgeModel("int v; void f() { int big[2000000]; v = big[0]; }", "assign f();"), kStateVector, "[2000000]"},
        {"process P(const int[0,4000000] i) { state s; init s; } system P;", kStateVector, "const int[0,4000000]"},
        // Each select value was a copy of the edge: 13 GB within 20 s.
        {edgeModel("int v;", "select k : int[0,100000000]; assign v = 1;"), kTransitions, "int[0,100000000]"},
        {edgeModel("int v;", "select j : int[0,999], k : int[0,9999];"), kTransitions, "int[0,9999]"},
        {edgeModel("int v;", "guard forall (k : int[0,100000000]) v != k;"), kQuantifiers,
         "forall (k : int[0,100000000]) v != k"},
        {edgeModel("int v; clock x;", "guard forall (k : int[0,2000000]) x >= k;"), kQuantifiers,
         "forall (k : int[0,2000000]) x >= k"},
        {edgeModel("int v;", "assign v = sum (i : int[0,1]) sum (j : int[0,999999]) i * j % 2;"), kQuantifiers,
         "sum (j : int[0,999999]) i * j % 2"},
        // Initial values are computed while compiling: a loop that never
        // ended there stalled the engine.
        {edgeModel("int f() { while (true) { } return 0; } int v = f();", ""), kTooLong, "true"},
        {edgeModel("int g(int n) { return n; } int f() { int k = 0; do { k = g(k); } while (k == 0); return k; }"
                   " int v = f();", ""),
         kTooLong, "k == 0"},
    };
    for (const Case& c : cases) {
        Compiled compiled(c.text);
        EXPECT_TRUE(compiled.failed) << c.text;
        EXPECT_EQ(c.message, compiled.message) << c.text;
        EXPECT_EQ(c.at, compiled.errorText()) << c.text;
    }
}

TEST(ModelSize, ModelsBelowTheLimitsCompile)
{
    Compiled arrays(edgeModel("int[3,5] a[20000]; int[-2,5] b[3]; struct { int f; bool g[2]; } r[10000];", ""));
    ASSERT_FALSE(arrays.failed) << describe(arrays);
    ValuationState state(arrays.system.get());
    EXPECT_EQ(3, state["a[19999]"]) << "the default value of a range without 0 is its lower bound";
    EXPECT_EQ(0, state["b[2]"]);
    EXPECT_EQ(0, state["r[9999].g[1]"]);
    EXPECT_GT(arrays.system->getVariableCount(), 50000u);

    Compiled select(edgeModel("int[0,999] v;", "select j : int[0,19], k : int[0,999]; assign v = k;"));
    ASSERT_FALSE(select.failed) << describe(select);
    EXPECT_EQ(20000u, select.system->getProcess(0)->getEdges().size());

    Compiled copies("process P(const int[0,19999] i) { state s; init s; } system P;");
    ASSERT_FALSE(copies.failed) << describe(copies);
    EXPECT_EQ(20000u, copies.system->getProcessCount());
}

TEST(ModelSize, FuzzTargetsRefuseModelsFarBelowTheLimits)
{
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {edgeModel("int a[20000];", ""), "$State_vector_too_large._Limit_is_10000_variables."},
        {edgeModel("int v;", "select j : int[0,19], k : int[0,999];"), "$Too_many_transitions._Limit_is_10000."},
        {edgeModel("int v;", "guard forall (k : int[0,20000]) v != k;"),
         "$Quantifiers_expand_too_far._Limit_is_10000_instances."},
    };
    for (const Case& c : cases) {
        base::fuzzing = true;  // as the fuzz targets' driver sets it
        Compiled small(c.text);
        base::fuzzing = false;
        EXPECT_TRUE(small.failed) << c.text;
        EXPECT_EQ(c.message, small.message) << c.text;
        Compiled compiled(c.text);
        EXPECT_FALSE(compiled.failed) << c.text << " outside a fuzz target: " << describe(compiled);
    }
}

TEST(ModelSize, QuantifiedClockConstraintsAreJoinedInAShallowTree)
{
    // The conjunction of n instances that are not plain clock constraints
    // nested n levels: fifty thousand overflowed the stack when the guard
    // was evaluated or released.
    Compiled c(edgeModel("clock x; int v;", "guard forall (k : int[0,49999]) x >= k || v == 1;"));
    ASSERT_FALSE(c.failed) << describe(c);
    Edge* edge = firstEdge(c);
    ValuationState state(c.system.get());
    const uint32_t x = static_cast<ClockVariable*>(c.var("x"))->getClockIndex();
    state.clocks.at(x) = 49999;
    EXPECT_NE(0, edge->getClockGuard()->evaluate(&state));
    state.clocks.at(x) = 37777;
    EXPECT_EQ(0, edge->getClockGuard()->evaluate(&state));
    state.set("v", 1);
    EXPECT_NE(0, edge->getClockGuard()->evaluate(&state));
}

} // namespace
