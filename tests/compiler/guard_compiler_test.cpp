// Guards and invariants as clock-constraint expressions: the normalised
// difference constraints, conjunctions, disjunctions, quantifiers, bound
// limits and rate equations.
#include "compiled_model.h"

#include <gtest/gtest.h>

#include "dbm/bound.h"
#include "lang/read/model_loading.h"
#include "model/clock_expression.h"

using namespace compilertest;
using namespace ORVA;

namespace {

// Compiles guard texts against one model with a fixed set of clocks and integers, then looks at
// the resulting tree: ClockExpr for a list of difference constraints, OrExpr and AndExpr where one
// list is not enough. Clocks are numbered in declaration order after the reference clock 0, so x
// is 1, y is 2 and z[0] to z[2] are 3 to 5. Extra declarations are appended last and leave these
// numbers alone. The tests on bound limits and rates compile models of their own.
struct Guards : Compiled {
    explicit Guards(const std::string& declarations = "")
        : Compiled(edgeModel("clock x, y; clock z[3]; int[0,2] i; int[0,9] n; bool b; " + declarations, "guard 1;"))
    {
    }
    base::Pointer<Expression> guard(const std::string& text)
    {
        expression_t e = loadExpression(text.c_str(), model.get(), true);
        EXPECT_TRUE(model.ok()) << text << "\n" << model.errors();
        return compiler->compileGuard(e, base::Pointer<Expression>());
    }
};

// "x1 - x0 < 5" style text of one constraint with constant parts.
std::string text(const Constraint& c)
{
    // Evaluating without a state works only when clocks and bound are constants; a constraint such
    // as z[i] < n has to be examined through its fields instead.
    return "x" + std::to_string(c.first->evaluate(nullptr)) + " - x" + std::to_string(c.second->evaluate(nullptr)) +
           (c.strict ? " < " : " <= ") + std::to_string(c.bound->evaluate(nullptr));
}

// Returns an empty list for anything other than a ClockExpr, so a guard of the wrong shape shows
// up as a failed comparison.
std::vector<std::string> constraints(const base::Pointer<Expression>& e)
{
    std::vector<std::string> out;
    if (auto* clock = dynamic_cast<ClockExpr*>(e.get()))
        for (const Constraint& c : clock->getConstraints())
            out.push_back(text(c));
    return out;
}

} // namespace

TEST(GuardCompiler, ComparisonsBecomeNormalisedDifferenceConstraints)
{
    Guards g;
    ASSERT_FALSE(g.failed) << describe(g);
    // Every comparison is turned into an upper bound on a difference. For 5 < x both sides are
    // negated, giving x0 - x1 < -5, and in x + 2 <= 7 the 2 moves across to leave 5. An equality
    // needs two such bounds. The order of the constraints is part of the expectation.
    struct Case {
        const char* guard;
        std::vector<std::string> expected;
    } cases[] = {
        {"x < 5", {"x1 - x0 < 5"}},
        {"5 < x", {"x0 - x1 < -5"}},
        {"x >= y + 2", {"x2 - x1 <= -2"}},
        {"x - y > 1", {"x2 - x1 < -1"}},
        {"x + 2 <= 7", {"x1 - x0 <= 5"}},
        {"x == 3", {"x1 - x0 <= 3", "x0 - x1 <= -3"}},
        {"x <= 5 && y > 1", {"x1 - x0 <= 5", "x0 - x2 < -1"}},
        {"forall (k : int[0,2]) z[k] <= 3", {"x3 - x0 <= 3", "x4 - x0 <= 3", "x5 - x0 <= 3"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(constraints(g.guard(c.guard)), c.expected) << c.guard;
}

TEST(GuardCompiler, BoundsAndClockSetsOfAConstraint)
{
    Guards g;
    ASSERT_FALSE(g.failed) << describe(g);
    base::Pointer<Expression> e = g.guard("x < 5");
    const Constraint& simple = dynamic_cast<ClockExpr*>(e.get())->getConstraints().at(0);
    // low and high enclose the values the bound can take; for a literal they coincide.
    EXPECT_EQ(simple.low, 5);
    EXPECT_EQ(simple.high, 5);
    EXPECT_EQ(simple.firstClocks, (std::set<uint32_t>{1}));
    EXPECT_TRUE(simple.secondClocks.empty()) << "the reference clock is not listed";

    base::Pointer<Expression> indexed = g.guard("z[i] < n");
    const Constraint& c = dynamic_cast<ClockExpr*>(indexed.get())->getConstraints().at(0);
    // i ranges over 0 to 2, so the first clock may be any cell of z, and all three are listed. The
    // bound n likewise gives the limits 0 and 9 from its declared range.
    EXPECT_EQ(c.firstClocks, (std::set<uint32_t>{3, 4, 5}));
    EXPECT_EQ(c.low, 0);
    EXPECT_EQ(c.high, 9);
    EXPECT_EQ(c.reads.count(g.var("i")->getIndex()), 1u);
    for (const char* clock : {"z[0]", "z[1]", "z[2]"})
        EXPECT_EQ(c.reads.count(g.var(clock)->getIndex()), 1u) << clock;
    // Reads are split: the constraint lists those that select the clock, its bound expression
    // lists its own. Code that needs the full set has to join the two.
    EXPECT_EQ(c.reads.count(g.var("n")->getIndex()), 0u) << "the bound reads n itself";
    EXPECT_EQ(c.bound->getReads().count(g.var("n")->getIndex()), 1u);
}

TEST(GuardCompiler, DisjunctionsNegationsAndMixedGuards)
{
    Guards g;
    ASSERT_FALSE(g.failed) << describe(g);
    // Values on both sides of 3 satisfy x != 3, which no conjunction of difference bounds can
    // express, so the guard becomes an Or of x < 3 and x > 3.
    base::Pointer<Expression> notEqual = g.guard("x != 3");
    auto* neq = dynamic_cast<OrExpr*>(notEqual.get());
    ASSERT_NE(neq, nullptr);
    EXPECT_EQ(constraints(neq->getLeft()), std::vector<std::string>{"x1 - x0 < 3"});
    EXPECT_EQ(constraints(neq->getRight()), std::vector<std::string>{"x0 - x1 < -3"});

    base::Pointer<Expression> exists = g.guard("exists (k : int[0,2]) z[k] <= 3");
    auto* outer = dynamic_cast<OrExpr*>(exists.get());
    ASSERT_NE(outer, nullptr);
    // Three instances are joined as (z[0] or z[1]) or z[2], so the left child is an Or again.
    EXPECT_NE(dynamic_cast<OrExpr*>(outer->getLeft().get()), nullptr) << "nested from the left";

    base::Pointer<Expression> both = g.guard("b && x > 2");
    auto* mixed = dynamic_cast<AndExpr*>(both.get());
    ASSERT_NE(mixed, nullptr);
    // The data condition b sits on the left and the clock condition on the right; only the former
    // counts as trivial.
    EXPECT_TRUE(mixed->getLeft()->isTrivial());
    EXPECT_FALSE(mixed->getRight()->isTrivial());

    // Negation turns x < 5 into x >= 5, so the strict bound becomes a non-strict one.
    EXPECT_EQ(constraints(g.guard("!(x < 5)")), std::vector<std::string>{"x0 - x1 <= -5"});
    EXPECT_EQ(g.guard("forall (k : int[1,0]) z[k] < 1")->evaluate(nullptr), 1);
    EXPECT_EQ(g.guard("exists (k : int[1,0]) z[k] < 1")->evaluate(nullptr), 0);
}

TEST(GuardCompiler, ClockBoundsBeyondTheZoneLimitAreRefused)
{
    const std::string limit = std::to_string(DBM_MAX_CONSTANT);
    // Widened to 64 bits so that adding 1 cannot overflow, whatever the limit is.
    const std::string beyond = std::to_string(int64_t(DBM_MAX_CONSTANT) + 1);
    struct Case {
        std::string declarations;
        std::string guard;
        bool refused;
    } cases[] = {
        {"int[0," + limit + "] v;", "x < v", false},
        {"int[-" + limit + ",0] v;", "x > v", false},
        {"int[0," + beyond + "] v;", "x < v", true},
        {"int[-" + beyond + ",0] v;", "x >= v", true},
        {"int[0,9] v;", "x - y < v * 100000000", true},
    };
    // The decision rests on the declared range, not on the initial value: v starts at 0 in all
    // cases, yet v * 100000000 with v up to 9 can reach 900000000 and is refused.
    for (const Case& c : cases) {
        Compiled compiled(edgeModel("clock x, y; " + c.declarations, "guard " + c.guard + ";"), false);
        // The checker may reject a model before the compiler sees it. That is accepted only for
        // cases meant to be refused, and nothing is left to check afterwards.
        if (!compiled.model.ok()) {
            EXPECT_TRUE(c.refused) << c.guard << " refused by the checker: " << compiled.model.errors();
            continue;
        }
        EXPECT_EQ(compiled.failed, c.refused) << c.declarations << " " << c.guard;
        if (c.refused) {
            EXPECT_EQ(describe(compiled), "$Out_of_range_clock_constraint @ " + c.guard);
        }
    }
}

TEST(GuardCompiler, RateEquationIsRecordedOnTheLocation)
{
    Compiled c("clock x; process P() { state s { x <= 5 && x' == 0 }; init s; } system P;");
    ASSERT_FALSE(c.failed) << describe(c);
    const Location* s = c.system->getProcess(0)->getLocation(0);
    ASSERT_EQ(s->getClockRates().size(), 1u);
    EXPECT_EQ(s->getClockRates()[0].first->evaluate(nullptr), 1) << "the clock x";
    EXPECT_EQ(s->getClockRates()[0].second->evaluate(nullptr), 0) << "rate 0";
    ValuationState state(c.system.get());
    state.clocks[1] = 5;
    // The rate part is kept out of the invariant, which tests only x <= 5: it holds at 5 and fails
    // at 6.
    EXPECT_EQ(s->getInvariant()->evaluate(&state), 1);
    state.clocks[1] = 6;
    EXPECT_EQ(s->getInvariant()->evaluate(&state), 0);
}
