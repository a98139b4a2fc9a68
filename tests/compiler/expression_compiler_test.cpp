// Data expressions, updates, calls, quantifiers and statements compiled to
// bytecode and run on concrete states.
#include "compiled_model.h"

#include <sstream>

#include <gtest/gtest.h>

#include "lang/read/model_loading.h"

using namespace compilertest;
using namespace ORVA;

namespace {

// Compiles one small model per test and then feeds extra expression texts to the same compiler, so
// code and variables gathered by earlier calls stay in the program and the system. Text goes
// through expr to a typed expression, through value or update to a compiled one, and is then run
// on a ValuationState. The helpers eval and fault build a new state per call, so side effects do
// not carry over; a test that follows several updates keeps its own state. Check failed before
// using the compiler, and take counts of cells or instructions before the step being measured.
struct Fixture : Compiled {
    explicit Fixture(const std::string& declarations, const std::string& labels = "guard 1;")
        : Compiled(edgeModel(declarations, labels))
    {
    }
    // Reports a text that does not load with EXPECT rather than ASSERT, because the fatal gtest
    // macros can only be used in functions returning void.
    expression_t expr(const std::string& text)
    {
        expression_t e = loadExpression(text.c_str(), model.get(), true);
        EXPECT_TRUE(model.ok()) << text << "\n" << model.errors();
        return e;
    }
    base::Pointer<Expression> value(const std::string& text) { return compiler->compileExpression(expr(text)); }
    base::Pointer<Expression> update(const std::string& text) { return compiler->compileUpdate(expr(text)); }
    /// Evaluates a value expression on a fresh initial state.
    int32_t eval(const std::string& text)
    {
        ValuationState state(system.get());
        return value(text)->evaluate(&state);
    }
    /// The fault message of evaluating an update on a fresh state ("" when none).
    std::string fault(const std::string& text)
    {
        ValuationState state(system.get());
        try {
            // Compilation happens inside the try as well, so a CannotEvaluateExpression raised by
            // either step ends up as the returned message; exceptions of other types pass through
            // to the test.
            update(text)->evaluate(&state);
        } catch (const CannotEvaluateExpression& e) {
            return e.what();
        }
        return "";
    }
    // Prints the whole program, including the code of expressions compiled earlier, so callers
    // compare two listings instead of relying on absolute counts.
    std::string listing() const
    {
        std::ostringstream out;
        out << *compiler->getProgram();
        return out.str();
    }
};

// Advances by one character after a hit, so overlapping hits count too ("aa" occurs twice in
// "aaa"), as do hits inside longer words.
size_t count(const std::string& text, const std::string& word)
{
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(ExpressionCompiler, QuantifiersUnrollAndEmptyRangesAreConstants)
{
    Fixture f("int a[4] = {1, 2, 3, 4};");
    ASSERT_FALSE(f.failed) << describe(f);
    // The range int[1,0] has its lower bound above its upper one and so holds no value: forall is
    // then true, exists false and sum 0.
    for (auto [text, value] : {std::pair("forall (i : int[1,0]) a[i] > 9", 1), std::pair("exists (i : int[1,0]) a[i] > 0", 0),
                               std::pair("sum (i : int[1,0]) a[i]", 0)}) {
        base::Pointer<Expression> e = f.value(text);
        // The cast shows that no code is left to run: the result must be a Constant node, not
        // merely an expression that evaluates to the right number. It is asserted non-null before
        // it is dereferenced.
        auto* constant = dynamic_cast<Constant*>(e.get());
        ASSERT_NE(constant, nullptr) << text << " compiles to a constant";
        EXPECT_EQ(constant->getValue(), value) << text;
    }
    EXPECT_EQ(f.eval("forall (i : int[0,3]) a[i] > 0"), 1);
    EXPECT_EQ(f.eval("forall (i : int[0,3]) a[i] > 1"), 0);
    EXPECT_EQ(f.eval("exists (i : int[0,3]) a[i] == 3"), 1);
    EXPECT_EQ(f.eval("exists (i : int[0,3]) a[i] == 7"), 0);
    // All four cells are added, 1 + 2 + 3 + 4 = 10.
    EXPECT_EQ(f.eval("sum (i : int[0,3]) a[i]"), 10);
}

TEST(ExpressionCompiler, IncrementsAndRangeCheckedStores)
{
    Fixture f("int[0,5] v = 1; int[0,5] w = 5; int[0,5] u;");
    ASSERT_FALSE(f.failed) << describe(f);
    ValuationState state(f.system.get());
    // Both updates share one state: v goes 1 to 2 while u takes the old 1, then the prefix form
    // takes v to 3 and u receives 3.
    f.update("u = v++")->evaluate(&state);
    EXPECT_EQ(state["u"], 1) << "x++ leaves the old value";
    EXPECT_EQ(state["v"], 2);
    f.update("u = ++v")->evaluate(&state);
    EXPECT_EQ(state["u"], 3);
    // Each fault call starts again from the initial values, so w is 5 here and would become 6.
    // Likewise u is 0 below, and u -= 1 would store -1.
    EXPECT_EQ(f.fault("w++"), "Assignment is out of range");
    EXPECT_EQ(f.fault("u = 6"), "Assignment is out of range");
    EXPECT_EQ(f.fault("u -= 1"), "Assignment is out of range");
    // The upper bound itself may be stored: 7 - 2 = 5.
    EXPECT_EQ(f.fault("w = 7 - 2"), "");
}

TEST(ExpressionCompiler, ConstantIndexIsFoldedAndBadIndexFailsAtRunTime)
{
    Fixture f("int a[3] = {4, 5, 6}; const int SEVEN = 7;");
    ASSERT_FALSE(f.failed) << describe(f);
    base::Pointer<Expression> element = f.value("a[2]");
    EXPECT_EQ(element.get(), static_cast<Expression*>(f.var("a[2]"))) << "a fixed cell is the variable itself";
    // The cells are a[0] to a[2], so a constant index of 7 must give the fault message rather than
    // touch some other variable.
    EXPECT_EQ(f.fault("a[SEVEN] = 1"), "Index out of range");
}

TEST(ExpressionCompiler, RecordAndArrayAssignmentsCopyAllCells)
{
    Fixture f("typedef struct { int x; int y; } r_t; r_t p = {1, 2}; r_t q; int a[3] = {7, 8, 9}; int b[3];");
    ASSERT_FALSE(f.failed) << describe(f);
    ValuationState state(f.system.get());
    // The count is taken before the two assignments because the listing covers everything compiled
    // so far.
    size_t before = count(f.listing(), "assignN");
    f.update("q = p")->evaluate(&state);
    f.update("b = a")->evaluate(&state);
    EXPECT_EQ(count(f.listing(), "assignN"), before + 2) << "one copy instruction per assignment";
    EXPECT_EQ(state["q.x"], 1);
    EXPECT_EQ(state["q.y"], 2);
    EXPECT_EQ(state["b[2]"], 9);
    EXPECT_EQ(f.value("p == q")->evaluate(&state), 1);
    EXPECT_EQ(f.value("a != b")->evaluate(&state), 0);
    // eval uses a new state, so the copy made above is not seen: p is {1, 2} and q is {0, 0}.
    EXPECT_EQ(f.eval("p == q"), 0) << "q starts as zeros";
}

TEST(ExpressionCompiler, ArrayInitialiserMustHaveOneElementPerCell)
{
    Compiled c(edgeModel("int a[4] = {1, 2, 3};", "guard 1;"), false);
    // Two stages may reject the missing fourth element. If the checker already does, the
    // compiler's own message cannot be observed and the test is skipped instead of failing.
    if (!c.model.ok())
        GTEST_SKIP() << "refused by the checker: " << c.model.errors();
    ASSERT_TRUE(c.failed);
    EXPECT_EQ(describe(c), "$Wrong_number_of_elements_in_array_initialiser @ {1, 2, 3}");
}

TEST(ExpressionCompiler, FunctionCallsWithValueAndReferenceParameters)
{
    Fixture f("typedef int[0,99] v_t; v_t g; void touch() { g = 5; } int twice(int v) { return 2 * v; } "
              "void add(v_t &r, int v) { r = r + v; } int peek(const v_t &r) { return r; }");
    ASSERT_FALSE(f.failed) << describe(f);
    EXPECT_EQ(f.eval("touch()"), 0) << "a void call has the value 0";
    // With a shared result cell the second call would overwrite the first, giving 8 + 8 = 16
    // instead of 6 + 8 = 14.
    EXPECT_EQ(f.eval("twice(3) + twice(4)"), 14) << "each call has its own result cells";
    ValuationState state(f.system.get());
    // g starts at 0 and the state is kept between the calls, so two additions of 4 give 8.
    f.update("add(g, 4)")->evaluate(&state);
    f.update("add(g, 4)")->evaluate(&state);
    EXPECT_EQ(state["g"], 8) << "the reference parameter writes the argument";
    // Taken after the calls above have been compiled, so the difference belongs to peek(6) alone.
    // A reference parameter needs a variable to refer to, which is why the literal 6 gets a cell.
    size_t cells = f.system->getVariableCount();
    EXPECT_EQ(f.eval("peek(6)"), 6);
    EXPECT_EQ(f.system->getVariableCount(), cells + 2) << "one result cell and one static cell for the constant";
}

TEST(ExpressionCompiler, InlineIfOfAPlaceAndAValue)
{
    Fixture f("int[0,9] v = 4; bool c;");
    ASSERT_FALSE(f.failed) << describe(f);
    ValuationState state(f.system.get());
    // Compiled once and run with both values of c, so the choice of branch has to be made on
    // evaluation.
    base::Pointer<Expression> e = f.value("c ? v : 7");
    EXPECT_EQ(e->evaluate(&state), 7);
    state.set("c", 1);
    EXPECT_EQ(e->evaluate(&state), 4);
    // c is 0, so the sum is 2 + 3. Carrying the constant of the first branch past the join would
    // give 1 + 3 = 4, which is the right answer only for the negated condition below.
    EXPECT_EQ(f.eval("(c ? 1 : 2) + 3"), 5) << "nothing is folded across the join";
    EXPECT_EQ(f.eval("(!c ? 1 : 2) + 3"), 4);
}

TEST(ExpressionCompiler, StatementsOfFunctionBodies)
{
    Fixture f("clock x, y; int[0,100] n; bool b; "
              "int fact(int k) { int r = 1; while (k > 1) { r = r * k; k--; } return r; } "
              "int count() { int s = 0; for (i : int[2,4]) { s++; n = i; } return s; } "
              "int loop() { int s = 0; int i; for (i = 0; i < 5; i++) { if (i % 2 == 0) s += i; else s -= 1; } return s; } "
              "int down() { int s = 3; do { s--; } while (s > 0); return s; } "
              "void check() { assert(b); }");
    ASSERT_FALSE(f.failed) << describe(f);
    EXPECT_EQ(f.eval("fact(5)"), 120);
    ValuationState state(f.system.get());
    // The state is kept here because count also writes n, and the last value written, 4, is read
    // back afterwards.
    EXPECT_EQ(f.value("count()")->evaluate(&state), 3) << "the body runs for 2, 3 and 4";
    EXPECT_EQ(state["n"], 4);
    // For i from 0 to 4, s runs through 0, -1, 1, 0 and 4, covering both arms of the if.
    EXPECT_EQ(f.eval("loop()"), 4);
    EXPECT_EQ(f.eval("down()"), 0);
    // b starts as false, so the assert fails on a new state.
    EXPECT_EQ(f.fault("check()"), "Assertion failure");
}

TEST(ExpressionCompiler, CompileTimeEvaluationLeavesNoCellsBehind)
{
    Fixture f("int twice(int v) { return 2 * v; } const int K = twice(4);");
    ASSERT_FALSE(f.failed) << describe(f);
    size_t cells = f.system->getVariableCount();
    // The call to twice needs cells while it runs, yet the variable count must be the same
    // afterwards, or evaluating constants would enlarge every state.
    EXPECT_EQ(f.compiler->evaluateConstant(f.expr("twice(5) + 1")), 11);
    EXPECT_EQ(f.system->getVariableCount(), cells);
    EXPECT_EQ(f.eval("K"), 8);
}

TEST(ExpressionCompiler, ReadAndWriteSetsOfCompiledExpressions)
{
    Fixture f("int[0,9] v, w; int a[3];");
    ASSERT_FALSE(f.failed) << describe(f);
    base::Pointer<Expression> guard = f.value("v < w");
    // Compared as a whole set, so an extra read would fail the test as much as a missing one.
    EXPECT_EQ(guard->getReads(), (VariableSet{f.var("v")->getIndex(), f.var("w")->getIndex()}));
    EXPECT_TRUE(guard->getWrites().empty());
    base::Pointer<Expression> assign = f.update("v = w");
    EXPECT_EQ(assign->getWrites(), VariableSet{f.var("v")->getIndex()});
    // Only membership of w is checked; unlike the write set above, the read set may hold more.
    EXPECT_EQ(assign->getReads().count(f.var("w")->getIndex()), 1u);
}

TEST(ExpressionCompiler, ClockComparisonInsideDataCodeTestsTheClocks)
{
    Fixture f("clock x, y; int[0,5] i;", "guard x - y >= 3 && i == 0;");
    ASSERT_FALSE(f.failed) << describe(f);
    ValuationState state(f.system.get());
    base::Pointer<Expression> guard = firstEdge(f)->getGuard();
    // Entry 0 is the reference clock, then come x and y, so x - y is 5 - 1 = 4. The later states
    // give 2, which fails, and 3, which is exactly the bound. The data part i == 0 holds
    // throughout.
    state.clocks = {0, 5, 1};
    EXPECT_EQ(guard->evaluate(&state), 1);
    state.clocks = {0, 3, 1};
    EXPECT_EQ(guard->evaluate(&state), 0) << "y - x <= -3 fails for x - y = 2";
    state.clocks = {0, 4, 1};
    EXPECT_EQ(guard->evaluate(&state), 1);
    EXPECT_NE(f.listing().find("cexpr"), std::string::npos);
}
