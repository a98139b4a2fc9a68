/*
 * Checks how clock constraints turn into bounds on a zone, and how conjunction, disjunction,
 * negation, sums and suprema behave around them. The fixture builds a system with clocks x and y
 * and a variable n, then opens the initial zone fully so that a test's own constraints decide
 * which points remain. Expressions are evaluated on that state, on a recorder that lists the
 * constraint triples, or on a decorator that counts reads. Evaluation narrows the zone in place,
 * so later steps of a test start from what earlier ones left.
 */
#include <gtest/gtest.h>

#include <typeinfo>

#include "model/clock_expression.h"
#include "model/concrete_state.h"
#include "model/errors.h"
#include "model/state_decorators.h"
#include "support/model_fixture.h"

using modeltest::SystemBuilder;

namespace {

class ClockExpressionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        x = b.clock("x");
        y = b.clock("y");
        n = b.variable("n", -10, 10, 4);
        b.process("P", {{"A"}});
        b.finish();
        state = b.system->getInitialState();
        state->getZone().makeUnconstrained();
    }
    // The state is a raw pointer released by hand. This runs before the members are destroyed, so
    // the builder and its system still exist at that point.
    void TearDown() override { SymbolicState::release(state); }

    // Evaluates on a recorder instead of the state and returns the triples {i, j, raw}, each
    // meaning xi - xj bounded by raw. The result of evaluate is dropped, so the list can be
    // compared whatever the verdict was.
    std::vector<constraint_t> record(const base::Pointer<Expression>& e)
    {
        std::vector<constraint_t> list;
        ConstraintRecorder recorder(state, list);
        e->evaluate(&recorder);
        return list;
    }
    bool holds(int32_t vx, int32_t vy) const
    {
        // Entry 0 is the reference clock and has to be 0; x and y follow as clocks 1 and 2, which
        // makes the dimension 3.
        const int32_t point[] = {0, vx, vy};
        return state->getZone().holdsIntPoint(point, 3);
    }

    // Passes everything to the wrapped state and counts what an evaluation
    // asks of it besides tightening the zone.
    class ReadCounter : public StateDecorator {
    public:
        using StateDecorator::StateDecorator;
        // The comma operator bumps the counter first and then yields the wrapped state's answer,
        // so the evaluation sees the same values as without the counter.
        int32_t* getVariableValues() override { return ++reads, StateDecorator::getVariableValues(); }
        int32_t* getMetaValues() override { return ++reads, StateDecorator::getMetaValues(); }
        const Location* getLocation(uint32_t p) override { return ++reads, StateDecorator::getLocation(p); }
        System* getSystem() override { return ++reads, StateDecorator::getSystem(); }
        int reads = 0;
    };

    SystemBuilder b;
    ClockVariable* x;
    ClockVariable* y;
    StateVariable* n;
    SymbolicState* state;
};

} // namespace

TEST_F(ClockExpressionTest, ConstantConstraintsArePreparedOnce)
{
    base::Pointer<Expression> e = SystemBuilder::upper(x, 5);
    // A raw bound is twice the constant, plus one when the bound is weak: x <= 5 gives 2 * 5 + 1 =
    // 11, while x < 5 would give 10.
    EXPECT_EQ((std::vector<constraint_t>{{1, 0, 11}}), record(e));
    EXPECT_EQ((std::vector<constraint_t>{{1, 0, 11}}), record(e));
    EXPECT_EQ(1, e->evaluate(state));
    EXPECT_TRUE(holds(5, 9));
    EXPECT_FALSE(holds(6, 0));

    // Once prepared, an evaluation reads nothing from the state: it only
    // tightens the zone by the triples made the first time.
    ReadCounter counted(state);
    EXPECT_EQ(1, e->evaluate(&counted));
    EXPECT_EQ(0, counted.reads);
    // The counterpart to the zero above: a constraint not evaluated before does read the state,
    // which shows that the counter works.
    base::Pointer<Expression> fresh = SystemBuilder::upper(y, 3);
    EXPECT_EQ(1, fresh->evaluate(&counted));
    EXPECT_GT(counted.reads, 0);
    for (int k = 0; k < 3; ++k) {
        counted.reads = 0;
        EXPECT_EQ(1, fresh->evaluate(&counted));
        // The first evaluation of this expression was made before the loop, so k = 0 is the second
        // one.
        EXPECT_EQ(0, counted.reads) << "evaluation " << k + 2;
    }
    EXPECT_TRUE(holds(5, 3));
    EXPECT_FALSE(holds(5, 4));

    // A bound read from a variable is evaluated each time, and the counter sees it.
    Constraint c = SystemBuilder::constraint(2, 0, 0, false);
    c.bound = n;
    base::Pointer<Expression> general(new ClockExpr(c));
    for (int k = 0; k < 2; ++k) {
        counted.reads = 0;
        EXPECT_EQ(1, general->evaluate(&counted));
        EXPECT_GT(counted.reads, 0) << "evaluation " << k + 1;
    }
}

TEST_F(ClockExpressionTest, AVariableBoundFollowsTheVariable)
{
    Constraint c = SystemBuilder::constraint(1, 0, 0, false);
    c.bound = n;
    base::Pointer<Expression> e(new ClockExpr(c));
    // n starts at 4, giving 2 * 4 + 1 = 9. After it is set to -2 the same expression gives 2 * -2
    // + 1 = -3.
    EXPECT_EQ((std::vector<constraint_t>{{1, 0, 9}}), record(e));
    n->setValue(state, -2);
    EXPECT_EQ((std::vector<constraint_t>{{1, 0, -3}}), record(e));
    // x <= -2 contradicts x >= 0, so evaluation reports 0 and leaves an empty zone.
    EXPECT_EQ(0, e->evaluate(state));
    EXPECT_TRUE(state->getZone().isEmpty());
}

TEST_F(ClockExpressionTest, BoundsBeyondWhatAZoneTakesAreEvaluationErrors)
{
    // The variable is added after the fixture took its state, so the test takes a second initial
    // state that is created with it. Its value is one past the largest constant a zone accepts.
    StateVariable* wide = b.system->addStateVariable("wide", INT32_MIN, INT32_MAX, DBM_MAX_CONSTANT + 1);
    SymbolicState* s = b.system->getInitialState();
    Constraint c = SystemBuilder::constraint(1, 0, 0, false);
    c.bound = wide;
    base::Pointer<Expression> e(new ClockExpr(c));
    EXPECT_THROW(e->evaluate(s), CannotEvaluateExpression);
    // The refusal is an exception and not an empty zone: a caller must not mistake a bound that is
    // too large for an unsatisfied constraint.
    EXPECT_FALSE(s->getZone().isEmpty());
    // Building the expression succeeds and only evaluating it throws. The constant has no raw form
    // in 32 bits, as 2 * INT32_MAX + 1 overflows.
    base::Pointer<Expression> huge(new ClockExpr(SystemBuilder::constraint(1, 0, INT32_MAX, false)));
    EXPECT_THROW(huge->evaluate(s), CannotEvaluateExpression);
    // The system only has clocks 0 to 2, so index 7 is caught at evaluation as well.
    base::Pointer<Expression> noClock(new ClockExpr(SystemBuilder::constraint(7, 0, 1, false)));
    EXPECT_THROW(noClock->evaluate(s), CannotEvaluateExpression);
    SymbolicState::release(s);
}

TEST_F(ClockExpressionTest, StrictLowerBoundsAreWeakOnAGivenFederation)
{
    base::Pointer<Expression> e = SystemBuilder::lower(x, 2, true);  // x0 - x1 < -2
    ClockExpr* clock = static_cast<ClockExpr*>(e.get());
    dbm::fed_t federation(3);
    federation.makeUnconstrained();
    EXPECT_TRUE(clock->constrainFederation(state, federation));
    const int32_t two[] = {0, 2, 0};
    // x = 2 violates x > 2 but is still in the federation, because constrainFederation relaxes a
    // strict lower bound to a weak one.
    EXPECT_TRUE(federation.holdsIntPoint(two, 3));
    // The relaxation stays out of ordinary evaluation: the recorded bound is still strict, 2 * -2
    // = -4, where the weak one would be -3.
    EXPECT_EQ((std::vector<constraint_t>{{0, 1, -4}}), record(e));
    base::Pointer<Expression> upperStrict = SystemBuilder::upper(x, 5, true);
    dbm::fed_t other(3);
    other.makeUnconstrained();
    static_cast<ClockExpr*>(upperStrict.get())->constrainFederation(state, other);
    const int32_t five[] = {0, 5, 0};
    // Strict upper bounds are not relaxed, so x < 5 excludes the point x = 5.
    EXPECT_FALSE(other.holdsIntPoint(five, 3));
}

TEST_F(ClockExpressionTest, NegationIsADisjunctionOfFlippedConstraints)
{
    base::Pointer<Expression> both = conjoinExpressions(SystemBuilder::upper(x, 5), SystemBuilder::upper(y, 3, true));
    // Two clock constraints merge into a single ClockExpr. The type check has to stop the test on
    // failure, since the static_cast below depends on it.
    ASSERT_EQ(typeid(ClockExpr), typeid(*both));
    EXPECT_EQ(2u, static_cast<ClockExpr*>(both.get())->getConstraints().size());
    base::Pointer<Expression> negation = both->negate();
    ASSERT_EQ(typeid(OrExpr), typeid(*negation));
    OrExpr* disjunction = static_cast<OrExpr*>(negation.get());
    // Negating swaps the two sides, negates the constant and toggles strictness. x <= 5 becomes x0
    // - x1 < -5, raw -10; y < 3 becomes x0 - x2 <= -3, raw 2 * -3 + 1 = -5.
    EXPECT_EQ((std::vector<constraint_t>{{0, 1, -10}}), record(disjunction->getLeft()));
    EXPECT_EQ((std::vector<constraint_t>{{0, 2, -5}}), record(disjunction->getRight()));
    const Constraint& flipped = static_cast<ClockExpr*>(disjunction->getLeft().get())->getConstraints()[0];
    EXPECT_EQ(-5, flipped.low);
    // Clock 1 is now on the subtracted side. The reference clock is not listed in either set, so
    // an empty firstClocks stands for it.
    EXPECT_EQ(std::set<uint32_t>{1}, flipped.secondClocks);
    EXPECT_TRUE(flipped.firstClocks.empty());
}

TEST_F(ClockExpressionTest, DisjunctionsKeepTheUnionOfBothParts)
{
    state->getZone().constrainOne(1, 0, dbm_raw_le(4));  // x <= 4
    // Under x <= 4 the left part x >= 6 is empty, so the union is just x <= 2. One satisfiable
    // part is enough for a result of 1.
    base::Pointer<Expression> either(new OrExpr(SystemBuilder::lower(x, 6), SystemBuilder::upper(x, 2)));
    EXPECT_EQ(1, either->evaluate(state));
    EXPECT_TRUE(holds(2, 0));
    EXPECT_FALSE(holds(3, 0));
    base::Pointer<Expression> neither(new OrExpr(SystemBuilder::lower(x, 6), SystemBuilder::lower(x, 7)));
    EXPECT_EQ(0, neither->evaluate(state));

    // The evaluation above left the fixture's zone without solutions, so the next case needs a
    // fresh state.
    SymbolicState* wide = b.system->getInitialState();
    wide->getZone().makeUnconstrained();
    base::Pointer<Expression> split(new OrExpr(SystemBuilder::upper(x, 1), SystemBuilder::lower(x, 3)));
    EXPECT_EQ(1, split->evaluate(wide));
    // x = 2 lies between the two parts x <= 1 and x >= 3. A convex hull would contain it, so its
    // absence shows that the parts are kept separate.
    const int32_t in1[] = {0, 1, 0}, in2[] = {0, 8, 0}, out[] = {0, 2, 0};
    EXPECT_TRUE(wide->getZone().holdsIntPoint(in1, 3));
    EXPECT_TRUE(wide->getZone().holdsIntPoint(in2, 3));
    EXPECT_FALSE(wide->getZone().holdsIntPoint(out, 3));
    SymbolicState::release(wide);
}

TEST_F(ClockExpressionTest, ATrueTrivialLeftLeavesTheZoneAlone)
{
    // n == 4 is already true without touching clocks, so the disjunction holds for the whole zone
    // and x <= 1 must not narrow it. One clock operand is enough to make the disjunction
    // non-trivial.
    base::Pointer<Expression> e(new OrExpr(b.equals(n, 4), SystemBuilder::upper(x, 1)));
    EXPECT_TRUE(e->isTrivial() == false);
    EXPECT_EQ(1, e->evaluate(state));
    EXPECT_TRUE(holds(9, 9));
    base::Pointer<Expression> a(new AndExpr(b.equals(n, 4), b.equals(n, 5)));
    EXPECT_TRUE(a->isTrivial());
    EXPECT_EQ(0, a->evaluate(state));
    EXPECT_EQ(1, a->negate()->evaluate(state));
}

TEST_F(ClockExpressionTest, ConjoiningKeepsOperandsUsable)
{
    base::Pointer<Expression> left = SystemBuilder::upper(x, 5);
    // Evaluating first makes left prepare its triples before it is conjoined, so the checks below
    // would notice if a merged expression reused or extended them.
    left->evaluate(state);
    base::Pointer<Expression> disjunction(new OrExpr(SystemBuilder::upper(y, 1), SystemBuilder::lower(y, 4)));
    base::Pointer<Expression> conjunction = conjoinExpressions(left, disjunction);
    // A disjunction cannot join a plain list of constraints, so the result is an AndExpr and not a
    // merged ClockExpr.
    EXPECT_EQ(typeid(AndExpr), typeid(*conjunction));
    base::Pointer<Expression> merged = conjoinExpressions(left, SystemBuilder::upper(y, 2));
    EXPECT_EQ((std::vector<constraint_t>{{1, 0, 11}, {2, 0, 5}}), record(merged));
    EXPECT_EQ((std::vector<constraint_t>{{1, 0, 11}}), record(left));
}

TEST_F(ClockExpressionTest, SumsAndSuprema)
{
    SumExpr empty;
    EXPECT_EQ(0, empty.evaluate(state));
    base::Pointer<SumExpr> sum(new SumExpr);
    sum->addTerm(b.constant(2));
    sum->addTerm(n);
    EXPECT_TRUE(sum->isTrivial());
    EXPECT_EQ(6, sum->evaluate(state));
    // n was added second but is found at index 0, so positions in getTerms need not match the
    // order of the addTerm calls.
    EXPECT_EQ(static_cast<Expression*>(n), sum->getTerms()[0].get());
    EXPECT_THROW(sum->negate(), Bug);

    base::Pointer<Expression> sup(new ClockSupExpr(x, {1}));
    EXPECT_THROW(sup->negate(), Bug);
    state->getZone().constrainOne(1, 0, dbm_raw_lt(7));
    // On a symbolic state the supremum comes back as a raw bound, so the strictness of x < 7
    // survives (raw 14).
    EXPECT_EQ(dbm_raw_lt(7), sup->evaluate(state));
    ConcreteState concrete(b.system.get());
    concrete.getClockValues()[1] = 2.3;
    // On a concrete state 2.3 is rounded up to 3 and returned as a weak raw bound, 2 * 3 + 1 = 7.
    EXPECT_EQ(7, sup->evaluate(&concrete));
    // This decorator is neither a symbolic nor a concrete state, and the expression refuses it
    // instead of guessing a value.
    ConstStateDecorator neither(state);
    EXPECT_THROW(sup->evaluate(&neither), Bug);
}
