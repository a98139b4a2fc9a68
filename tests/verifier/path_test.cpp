// Trace reconstruction from transitions alone, the delays of a timed run
// taken back along a chain, and the backward refinement of a chain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checker_fixture.h"
#include "dbm/bound.h"

namespace verifiertest {
namespace {

// retractDelay takes a valuation at the end of a delay, returns how long that delay can have been,
// and writes the valuation at its start back into v. The lower bounds of the zone limit how far
// back the clocks can go.
TEST(Path, RetractsTheLongestDelayAboveTheLowerBounds)
{
    CompiledModel m("clock x; process P() { state a; init a; }\nsystem P;");
    const cindex_t x = m.clock("x");
    struct Case {
        raw_t lower;  // raw bound on 0 - x
        double value, margin, delay, after;
    };
    // Bounds are on 0 - x, so x >= 2 is written as <= -2. A weak bound can be reached exactly: 5 -
    // 2 gives a delay of 3. A strict one cannot, so the margin is kept: 5 - 2 - 0.5 = 2.5. From
    // 2.25 only 0.25 is left, less than the margin, and half of it is used: 0.125.
    const Case cases[] = {
        {dbm_raw_le(-2), 5, 0.5, 3, 2},        // x >= 2
        {dbm_raw_lt(-2), 5, 0.5, 2.5, 2.5},    // x > 2
        {dbm_raw_lt(-2), 2.25, 0.5, 0.125, 2.125},
    };
    for (const Case& c : cases) {
        SymbolicState* s = m.initial();
        // Drops the bounds of the initial state, so that the lower bound of the case alone decides
        // the delay.
        s->getZone().makeUnconstrained();
        s->getZone().constrainOne(0, x, c.lower);
        double v[2] = {0, c.value};
        EXPECT_DOUBLE_EQ(c.delay, Path::retractDelay(s, m.system.get(), v, 2, c.margin)) << c.value;
        EXPECT_DOUBLE_EQ(c.after, v[1]);
        SymbolicState::release(s);
    }

    // The location forbids the delay here, whatever the bounds allow, so v must come back
    // unchanged.
    CompiledModel committed("clock x; process P() { state a; commit a; init a; }\nsystem P;");
    SymbolicState* s = committed.initial();
    double v[2] = {0, 4};
    EXPECT_EQ(0, Path::retractDelay(s, committed.system.get(), v, 2, 0.5)) << "no time passes in a committed state";
    EXPECT_EQ(4, v[1]);
    SymbolicState::release(s);
}

TEST(Path, ReplaysATraceIntoATimedRun)
{
    // The trace option is needed, since the path is rebuilt from the job's trace.
    Checker c(LINE, optionsWith(Representation::ZONES, SearchOrder::BREADTH_FIRST, TraceKind::SOME));
    Checker::Outcome out = c.check("E<> P.c && x >= 3");
    ASSERT_EQ("T", out.verdict);
    SymbolicState* initial = c.checker->getSystem()->getInitialState();
    // The compiled query is the target the last state must meet; the result is the last step, from
    // which the parents lead back to the start.
    base::Pointer<Path> last = c.checker->generatePath(initial, out.job->getTrace(), out.job->getCompiledExpression(0));
    ASSERT_FALSE(last.isNull());
    // Sets the forward links that the loop over getNext() below follows.
    Path* first = last->linkForward();
    EXPECT_EQ(nullptr, first->getParent());
    EXPECT_TRUE(first->getEdges().empty());

    // A timed run of the chain ending at x = 3 in c.
    double v[2] = {0, 3};
    // v goes in as the valuation at the end of the run and comes out as the one at its start.
    last->generateConcrete(v, 2);
    EXPECT_DOUBLE_EQ(0, v[1]) << "the run starts with x = 0";
    double total = 0;
    for (Path* step = first; step != nullptr; step = step->getNext()) {
        EXPECT_GE(step->getDelay(), 0);
        total += step->getDelay();
    }
    EXPECT_DOUBLE_EQ(3, last->getDelay()) << "x was reset on entering c";
    EXPECT_GE(first->getDelay(), 2) << "a is left at x >= 2";
    EXPECT_LE(first->getDelay(), 5);
    // At least 2 in a plus exactly 3 in c; the time in b can only add to it.
    EXPECT_GE(total, 5);

    // Same initial state and trace as above, so only the target can make this fail.
    base::Pointer<Path> none = c.checker->generatePath(initial, out.job->getTrace(), new Constant(0));
    EXPECT_TRUE(none.isNull()) << "no candidate satisfies a false target";
    SymbolicState::release(initial);
}

TEST(Path, AStepThatNoCandidateCanTakeGivesNoPath)
{
    Checker c("clock x; process P() { state a { x <= 1 }, b; init a; trans a -> b { guard x >= 2; }; }\nsystem P;");
    // The trace is built by hand because no search returns it: the invariant x <= 1 and the guard
    // x >= 2 share no value.
    Edge* edges[2] = {c.checker->getSystem()->getProcess(0)->getEdges()[0].get(), nullptr};
    base::Pointer<Trace> trace = new OneStepTrace(ConstEdgeArray::intern(edges));
    SymbolicState* initial = c.checker->getSystem()->getInitialState();
    EXPECT_TRUE(c.checker->generatePath(initial, trace, nullptr).isNull());
    base::Pointer<Path> start = c.checker->generatePath(initial, new NullTrace(), nullptr);
    ASSERT_FALSE(start.isNull()) << "an empty trace gives the delayed initial state";
    EXPECT_TRUE(start->getState()->getZone().meetsConstraint(1, 0, dbm_raw_le(1)));
    SymbolicState::release(initial);
}

TEST(Path, ReplayKeepsToWhatThePriorityRuleLetsThrough)
{
    // b has priority over a: once x > 5, b! is enabled and a! may not fire;
    // no time passes in the urgent target.
    Checker c("clock x; chan a, b; chan priority a < b;\n"
              "process S() { state s, ta, tb; urgent ta; init s;\n"
              "  trans s -> ta { guard x <= 10; sync a!; }, s -> tb { guard x > 5; sync b!; }; }\n"
              "process R() { state r; init r; trans r -> r { sync a?; }, r -> r { sync b?; }; }\n"
              "system S, R;",
              optionsWith(Representation::ZONES, SearchOrder::BREADTH_FIRST, TraceKind::SOME));
    Checker::Outcome out = c.check("E<> S.ta");
    ASSERT_EQ("T", out.verdict);
    SymbolicState* initial = c.checker->getSystem()->getInitialState();
    base::Pointer<Path> last = c.checker->generatePath(initial, out.job->getTrace(), nullptr);
    SymbolicState::release(initial);
    ASSERT_FALSE(last.isNull());
    ASSERT_NE(nullptr, last->getParent());
    // The only declared clock has the last index.
    const cindex_t x = c.checker->getSystem()->getClockCount() - 1;
    // The guard alone would admit x up to 10; the blocked part above 5 is cut off, and as ta is
    // urgent, no delay raises x again afterwards.
    EXPECT_TRUE(last->getState()->getZone().meetsConstraint(x, 0, dbm_raw_le(5))) << zone(last->getState());
    EXPECT_TRUE(last->getBlocking()) << "the step keeps the blocking condition for refinement";
    EXPECT_EQ("", c.validateTrace(*out.job));
    last = nullptr;  // its states belong to this compilation
    EXPECT_EQ("F", c.verdict("E<> S.ta && x > 5"));
}

TEST(Path, RefinementNarrowsEarlierStepsToWhatLeadsOn)
{
    Checker c(LINE, optionsWith(Representation::ZONES, SearchOrder::BREADTH_FIRST, TraceKind::SOME));
    Checker::Outcome out = c.check("E<> P.b && x <= 3");
    ASSERT_EQ("T", out.verdict);
    SymbolicState* initial = c.checker->getSystem()->getInitialState();
    // Without a target the query's x <= 3 is not applied to the last state, which leaves something
    // to narrow.
    base::Pointer<Path> last = c.checker->generatePath(initial, out.job->getTrace(), nullptr);
    SymbolicState::release(initial);
    ASSERT_FALSE(last.isNull());
    // Narrow the last step by hand to x <= 3, then refine: a keeps x <= 3.
    last->getState()->getZone().constrainOne(c.checker->getSystem()->getClockCount() - 1, 0, dbm_raw_le(3));
    Path* first = last->linkForward();
    // Kept as text because refine() changes the states in place.
    const std::string before = zone(first->getState());
    last->refine();
    EXPECT_NE(before, zone(first->getState()));
    EXPECT_TRUE(first->getState()->getZone().meetsConstraint(1, 0, dbm_raw_le(3)));
    // The constraint 0 - x < -3 is x > 3.
    EXPECT_FALSE(first->getState()->getZone().meetsConstraint(0, 1, dbm_raw_lt(-3))) << "nothing above 3 is left";

    const std::string lastZone = zone(first->getState());
    // The first step has no parent, so there is no earlier state to narrow.
    first->refine();
    EXPECT_EQ(lastZone, zone(first->getState())) << "a chain of one step is not changed";
}

}  // namespace
}  // namespace verifiertest
