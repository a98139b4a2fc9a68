// Model checker runs beyond the verdict: traces, optimal traces, supremum
// texts, reuse of the compilation, state-set queries, refused
// configurations, evaluation errors and the registry contents.
#include <gtest/gtest.h>

#include <string>

#include "checker_fixture.h"
#include "search/passed_waiting_list.h"
#include "search/sweepline.h"

namespace verifiertest {
namespace {

// A replayed trace is one line per state: the transition taken, a bar, then the location reached.
// The first line has no transition because it shows the initial state. The same outcome variable
// is overwritten by each query, so every trace is replayed before the next check runs.
TEST(CheckerTraces, ReachabilityTracesReplayStepByStep)
{
    Checker c(LINE, optionsWith(Representation::ZONES, SearchOrder::BREADTH_FIRST, TraceKind::SOME));
    Checker::Outcome out = c.check("E<> P.c");
    ASSERT_EQ("T", out.verdict);
    EXPECT_EQ(" | P.a\nP.a->b | P.b\nP.b->c | P.c\n", c.replay(*out.job));
    // An empty string is the passing result of the validation. Any other text would appear in the
    // failure message.
    EXPECT_EQ("", c.validateTrace(*out.job));

    // An invariant that fails is found by its negation: the trace ends where it fails.
    out = c.check("A[] !P.b");
    ASSERT_EQ("F", out.verdict);
    EXPECT_EQ(" | P.a\nP.a->b | P.b\n", c.replay(*out.job));

    out = c.check("A[] i <= 1");
    EXPECT_EQ("T", out.verdict);
    EXPECT_TRUE(out.job->getTrace().isNull()) << "nothing was found, so there is no trace";
}

TEST(CheckerTraces, LivenessCounterexamplesEndInTheirWitness)
{
    {
        Checker c(LINE, optionsWith(Representation::ZONES, SearchOrder::BREADTH_FIRST, TraceKind::SOME));
        Checker::Outcome out = c.check("A<> P.c");
        ASSERT_EQ("F", out.verdict);
        EXPECT_EQ(" | P.a\nP.a->b | P.b\n", c.replay(*out.job)) << "staying in b for ever avoids c";

        // The leads-to counterexample starts at the initial state, not at P.b. The step that
        // reaches b belongs to the trace, so the text equals the one for A<> P.c.
        out = c.check("P.b --> P.c");
        ASSERT_EQ("F", out.verdict);
        EXPECT_EQ(" | P.a\nP.a->b | P.b\n", c.replay(*out.job));
    }

    // A loop witness: the counterexample has a loop part.
    Checker loop("clock x; process P() { state a { x <= 2 }, b { x <= 2 }, g; init a;\n"
                 "  trans a -> b { guard x >= 1; assign x = 0; }, b -> a { guard x >= 1; assign x = 0; },\n"
                 "        b -> g { guard x > 5; }; }\n"
                 "system P;",
                 optionsWith(Representation::ZONES, SearchOrder::DEPTH_FIRST, TraceKind::SOME));
    // The invariants x <= 2 force both a and b to be left, and b -> g needs x > 5, which b's
    // invariant rules out. The only way to avoid g for ever is to alternate between a and b, so
    // the witness must be a cycle rather than a state to stay in.
    Checker::Outcome out = loop.check("A<> P.g");
    ASSERT_EQ("F", out.verdict);
    // This has to be an ASSERT: the next line dereferences the loop trace.
    ASSERT_FALSE(out.job->getLoopTrace().isNull());
    EXPECT_GT(out.job->getLoopTrace()->size(), 0);
    EXPECT_EQ("", loop.validateTrace(*out.job));
    std::string steps = loop.replay(*out.job);
    // Only the step that returns to a is searched for. The full text would also fix how many steps
    // the replay shows before and inside the loop.
    EXPECT_NE(std::string::npos, steps.find("P.b->a | P.a")) << steps;
}

// Two ways lead to g: one transition that waits until x is 10, or three transitions that need no
// delay. Fewest steps and least time therefore pick different traces, 1 step against 3 steps, and
// 10 time units against 0.
const char* const DETOUR =
    "clock x; int[0,9] n;\n"
    "process P() { state s, m1, m2, g; init s;\n"
    "  trans s -> g { guard x >= 10; }, s -> m1 { assign n = n + 1; }, m1 -> m2 { assign n = n + 1; },\n"
    "        m2 -> g { assign n = n + 1; }; }\n"
    "system P;";

TEST(CheckerTraces, ShortestAndFastestTracesTakeTheirOwnWay)
{
    {
        Checker shortest(DETOUR, optionsWith(Representation::ZONES, SearchOrder::BREADTH_FIRST, TraceKind::OPTIMAL, Optimality::SHORTEST));
        Checker::Outcome out = shortest.check("E<> P.g");
        ASSERT_EQ("T", out.verdict);
        EXPECT_EQ(" | P.s\nP.s->g | P.g\n", shortest.replay(*out.job));
    }
    {
        // Breadth-first order meets g over the direct transition first, at depth one. Expecting
        // the three-step trace shows that the fastest search goes on past the first goal it finds.
        Checker fastest(DETOUR, optionsWith(Representation::ZONES, SearchOrder::BREADTH_FIRST, TraceKind::OPTIMAL, Optimality::FASTEST));
        Checker::Outcome out = fastest.check("E<> P.g");
        ASSERT_EQ("T", out.verdict);
        EXPECT_EQ(" | P.s\nP.s->m1 | P.m1\nP.m1->m2 | P.m2\nP.m2->g | P.g\n", fastest.replay(*out.job));
        EXPECT_EQ("", fastest.validateTrace(*out.job));
    }
}

TEST(CheckerTraces, ApproximatedAnswersCarryNoTrace)
{
    Checker c(LINE, optionsWith(Representation::CONVEX_HULL, SearchOrder::BREADTH_FIRST, TraceKind::SOME));
    Checker::Outcome out = c.check("E<> P.c");
    // A convex hull can contain clock values that no run reaches, so reaching the goal only gives
    // "maybe". For the same reason there is no concrete run to report, and the trace stays null
    // although one was asked for.
    EXPECT_EQ("M", out.verdict);
    EXPECT_TRUE(out.job->getTrace().isNull());
}

TEST(CheckerRuns, SupremaAreWrittenPerExpression)
{
    {
        Checker line(LINE);
        ASSERT_EQ("T", line.verdict("sup: i, x"));
        // The two output forms differ: "<=" gives a bound, while "-> inf" says the clock grows
        // without limit. The text is read from the checker after the query, since the verdict
        // itself is only T.
        EXPECT_EQ("sup:\ni <= 1\nx -> inf\n", line.checker->getResultText());
    }

    Checker bounded("clock x; process P() { state a { x <= 5 }; init a; trans a -> a { guard x >= 5; assign x = 0; }; }\n"
                    "system P;");
    // The invariant stops x at 5 and the loop sets it back to 0 there, so the supremum is the
    // finite value 5, in contrast to the unbounded clock above.
    ASSERT_EQ("T", bounded.verdict("sup: x"));
    EXPECT_EQ("sup:\nx <= 5\n", bounded.checker->getResultText());
}

TEST(CheckerRuns, ReuseKeepsTheCompilationUnlessTheDeadlockPredicateIsInvolved)
{
    // With reuse on, one compiler object serves consecutive queries, so equal addresses mean no
    // recompilation took place. The first three queries share a compiler. The deadlock query gets
    // a new one, and the plain query after it gets another.
    base::OptionsRecord o = optionsWith(Representation::ZONES);
    o.reuse = true;
    // The compilers compared are held, so that a new one cannot take the
    // address of one that is gone.
    base::Pointer<Compiler> first;
    {
        Checker c(LINE, o);
        ASSERT_EQ("T", c.verdict("E<> P.b"));
        first = c.checker->getCompiler();
        ASSERT_EQ("T", c.verdict("E<> P.c"));
        EXPECT_EQ(first.get(), c.checker->getCompiler()) << "the second query reuses the compilation";
        ASSERT_EQ("T", c.verdict("E<> i == 1"));
        EXPECT_EQ(first.get(), c.checker->getCompiler());

        ASSERT_EQ("T", c.verdict("E<> deadlock"));
        base::Pointer<Compiler> second = c.checker->getCompiler();
        EXPECT_NE(first.get(), second.get()) << "the deadlock predicate recompiles";
        ASSERT_EQ("T", c.verdict("E<> P.c"));
        EXPECT_NE(second.get(), c.checker->getCompiler()) << "and so does the query after it";
    }

    o.reuse = false;
    Checker fresh(LINE, o);
    ASSERT_EQ("T", fresh.verdict("E<> P.b"));
    // The handle now keeps this checker's first compiler alive, so the address compared after the
    // next query cannot have been given out again.
    first = fresh.checker->getCompiler();
    ASSERT_EQ("T", fresh.verdict("E<> P.c"));
    EXPECT_NE(first.get(), fresh.checker->getCompiler()) << "without reuse every query recompiles";
}

TEST(CheckerRuns, StateSetQueriesCountTheStatesTheSearchExamines)
{
    // The goal false never holds, so the search visits every state and is not cut short. The
    // statement n++ runs once for each of the three, taking n from 0 to 3. As m stays 7, the last
    // expression gives 3 + 7 = 10.
    Checker c(LINE);
    Checker::Outcome out = c.check("E<> false init int n = 0; int m = 7; trans n++; resultset n, m, n + m;");
    ASSERT_EQ("F", out.verdict);
    SSQLJob* query = out.job->getSSQLJob();
    ASSERT_NE(nullptr, query);
    // The count is asserted before any result is read, so the indices 0 to 2 below are known to
    // exist.
    ASSERT_EQ(3, query->getResultCount());
    EXPECT_EQ(3, query->getResult(0)) << "a, b and c";
    EXPECT_EQ(7, query->getResult(1));
    EXPECT_EQ(10, query->getResult(2));
}

TEST(CheckerRuns, ImpossibleConfigurationsAreRefusedThroughTheJob)
{
    // The guard x - y < 2 compares two clocks. That difference constraint is what the
    // fastest-trace and local-extrapolation refusals further down depend on.
    const char* diagonal = "clock x, y; process P() { state a, b; init a; trans a -> b { guard x - y < 2; }; }\n"
                           "system P;";
    {
        // A refusal takes the place of the verdict: the string returned is the message, not T, F
        // or M.
        Checker fastest(diagonal, optionsWith(Representation::ZONES, SearchOrder::BREADTH_FIRST, TraceKind::OPTIMAL, Optimality::FASTEST));
        EXPECT_EQ("$Cannot_find_slowest_or_fastest_trace_for_models_with_difference_constraints",
                  fastest.verdict("E<> P.b"));
    }
    {
        Checker criterion(LINE, optionsWith(Representation::ZONES, SearchOrder::BY_CRITERION));
        EXPECT_EQ("$Cannot_use_search_order_based_on_an_optimality_criterion_without_an_optimality_criterion",
                  criterion.verdict("E<> P.b"));
    }
    {
        // The value is rejected only when a query runs, not when the model is loaded, which is why
        // the model is checked for errors first.
        Checker representation(LINE, optionsWith(static_cast<Representation>(7)));  // as "representation 7" sets it
        EXPECT_FALSE(representation.model->hasErrors()) << "the model still loads";
        EXPECT_EQ("Representation not supported", representation.verdict("E<> P.b"));
    }

    // This model joins a difference guard with an assignment of a non-zero value, x = 3. The
    // under-approximation refusal names both conditions together.
    const char* resetting = "clock x, y; process P() { state a, b; init a;\n"
                            "  trans a -> b { guard x - y < 2; assign x = 3; }; }\n"
                            "system P;";
    {
        Checker under(resetting, optionsWith(Representation::BIT_STATE));
        EXPECT_EQ("$Cannot_use_under-approximation_for_system_with_expressions_over_clock_differences_and_non-zero_"
                  "assignments_to_clocks",
                  under.verdict("E<> P.b"));
    }
    {
        base::OptionsRecord local = optionsWith(Representation::ZONES);
        local.extrapolation = Extrapolation::LOCAL;
        Checker diagonalLocal(diagonal, local);
        EXPECT_EQ("$Local_extrapolation_is_used_with_diagonal_constraints", diagonalLocal.verdict("E<> P.b"))
            << "the search's own refusal passes to the caller";
        // The second query asks for a path that stays in a, a liveness property, so the refusal is
        // checked for that kind of query as well as for reachability.
        EXPECT_EQ("$Local_extrapolation_is_used_with_diagonal_constraints", diagonalLocal.verdict("E[] P.a"));
    }

    // The model refused for bit-state is accepted with exact zones, but its answer is weakened.
    // Location b can be entered at once, as x - y is 0, and the verdict is still M rather than T.
    Checker exact(resetting, optionsWith(Representation::ZONES));
    EXPECT_EQ("M", exact.verdict("E<> P.b")) << "difference constraints with non-zero clock assignments over-approximate";
}

TEST(CheckerRuns, ADifferenceBoundByAWideVariableSplitsZonesOnItsValues)
{
    // Every value of m that a zone spans splits it (4,001 of them here).
    const char* bounded = "clock x, y; int[-2000,2000] m;\n"
                          "process P() { state a { x <= 2 }; init a;\n"
                          "  trans a -> a { guard x >= 1; assign x = 0; }; }\n"
                          "system P;";
    // Here no invariant bounds time: zones span every value of m at or
    // below 0, and the slabs the split cuts unite again.
    const char* unbounded = "clock x, y; int[-3000,3000] m;\n"
                            "process P() { state a; init a;\n"
                            "  trans a -> a { guard x >= 1; assign x = 0; }; }\n"
                            "system P;";
    struct Case {
        const char* model;
        const char* query;
        const char* verdict;
    };
    // With m at its start value 0, which no transition changes: in the bounded model each loop
    // adds 1 to 2 to y - x, so one loop breaks y - x <= 0 and three loops of 2 give 6 > 5. In the
    // unbounded model x is reset and y is not, so x - y stays at or below 0, and waiting 6 before
    // one reset gives -6 < -5.
    for (const Case& k : {Case{bounded, "A[] y - x <= m", "F"}, Case{bounded, "E<> y - x > m + 5", "T"},
                          Case{unbounded, "A[] x - y <= m", "T"}, Case{unbounded, "E<> x - y < m - 5", "T"}})
        for (SearchOrder order : {SearchOrder::BREADTH_FIRST, SearchOrder::DEPTH_FIRST}) {
            Checker c(k.model, optionsWith(Representation::ZONES, order, TraceKind::SOME));
            Checker::Outcome out = c.check(k.query);
            EXPECT_EQ(k.verdict, out.verdict) << k.query;
            // Only queries that found something carry a trace. An A[] that holds has none, and the
            // validation must not be handed a null one.
            if (out.job && !out.job->getTrace().isNull()) {
                EXPECT_EQ("", c.validateTrace(*out.job)) << k.query;
            }
        }
}

TEST(CheckerRuns, ClockInequalitiesAreConstraintsOnTheZones)
{
    // x and y are reset together, y alone once (a -> b): x - y is 0 in a and
    // at least 2 in b, and each value from 2 on is reached.
    const char* model = "clock x, y;\n"
                        "process P() { state a, b; init a;\n"
                        "  trans a -> a { guard x >= 1; assign x = 0, y = 0; },\n"
                        "        a -> b { guard x >= 2; assign y = 0; }; }\n"
                        "system P;";
    struct Case {
        const char* query;
        const char* verdict;
    };
    // Location a gives x - y = 0 and b gives 2 or more, so 1 falls in the gap and x != y + 1 holds
    // everywhere. The value 0 in a refutes x != y. In b, leaving a at x = 3 gives a difference
    // other than 2, while leaving at exactly 2 refutes x - 2 != y.
    for (const Case& k : {Case{"A[] x != y + 1", "T"}, Case{"A[] P.a imply x != y + 1", "T"},
                          Case{"A[] x != y", "F"}, Case{"A[] P.b imply x != y", "T"},
                          Case{"E<> P.b && x != y + 2", "T"}, Case{"A[] P.b imply x - 2 != y", "F"}})
        for (SearchOrder order : {SearchOrder::BREADTH_FIRST, SearchOrder::DEPTH_FIRST}) {
            Checker c(model, optionsWith(Representation::ZONES, order, TraceKind::SOME));
            Checker::Outcome out = c.check(k.query);
            EXPECT_EQ(k.verdict, out.verdict) << k.query << " order " << number(order);
            if (out.job && !out.job->getTrace().isNull()) {
                EXPECT_EQ("", c.validateTrace(*out.job)) << k.query;
            }
        }
}

TEST(CheckerRuns, EvaluationErrorsGiveTheErrorVerdict)
{
    // The array has indices 0 and 1, but k runs up to 3. No element is ever 1, so the search does
    // not stop early and reaches k = 2, where evaluating a[k] leaves the array.
    Checker c("int a[2]; int[0,3] k;\n"
              "process P() { state s; init s; trans s -> s { guard k < 3; assign k = k + 1; }; }\n"
              "system P;");
    std::string verdict = c.verdict("E<> a[k] == 1");
    // Only the leading "E " is required, because the rest of the verdict is the error's own text.
    EXPECT_EQ(0u, verdict.rfind("E ", 0)) << verdict;
    EXPECT_EQ("T", c.verdict("E<> k == 3")) << "the next query runs normally";
}

TEST(CheckerRuns, TheTraceOptionDoesNotChangeTheVerdict)
{
    // The goal is two steps away; e1, one step away, leads to a faulty
    // assignment. Breadth-first, a search that stops at the goal never meets
    // it; one that goes on for a cheaper trace does, and the goal found
    // stands. Whatever the order meets first, the trace option changes nothing.
    const char* faulty = "int[0,3] i;\n"
                         "process P() { state s, m, goal, e1, e2; init s;\n"
                         "  trans s -> m {}, m -> goal {}, s -> e1 {}, e1 -> e2 { assign i = 5; }; }\n"
                         "system P;";
    for (SearchOrder order : {SearchOrder::BREADTH_FIRST, SearchOrder::DEPTH_FIRST}) {
        std::string plain;
        // The run without a trace must stay first: it fills the plain verdict that the later runs
        // are compared with. The first element names std::pair so that the element type of the
        // list can be deduced for the others.
        for (auto [trace, optimality] : {std::pair{TraceKind::NONE, Optimality::NONE},
                                         {TraceKind::SOME, Optimality::NONE},
                                         {TraceKind::OPTIMAL, Optimality::SHORTEST},
                                         {TraceKind::OPTIMAL, Optimality::FASTEST}}) {
            Checker c(faulty, optionsWith(Representation::ZONES, order, trace, optimality));
            const std::string where = "order " + std::to_string(number(order)) + " trace " +
                                      std::to_string(number(trace)) + " optimality " + std::to_string(number(optimality));
            Checker::Outcome reach = c.check("E<> P.goal");
            if (trace == TraceKind::NONE)
                plain = reach.verdict;
            EXPECT_EQ(plain, reach.verdict) << where;
            // Depth-first may enter e1 before it finds the goal, so no fixed verdict is expected
            // there, only the same one for every trace option. Breadth-first must answer T.
            if (order == SearchOrder::BREADTH_FIRST) {
                EXPECT_EQ("T", reach.verdict) << where;
            }
            if (trace != TraceKind::NONE && reach.verdict == "T") {
                ASSERT_FALSE(reach.job->getTrace().isNull()) << where;
                // The size counts transitions, not states: s -> m and m -> goal make 2. No shorter
                // way exists, so the optimal traces have the same length as any other.
                EXPECT_EQ(2, reach.job->getTrace()->size()) << where;
                EXPECT_EQ("", c.validateTrace(*reach.job)) << where;
            }
            if (order == SearchOrder::BREADTH_FIRST) {
                EXPECT_EQ("F", c.verdict("A[] not P.goal")) << where;
            }
        }
    }
}

TEST(CheckerConfiguration, TheRegistryFollowsTheOptionsAndTheModel)
{
    const char* scalars = "typedef scalar[2] id_t; int[0,2] v[id_t];\n"
                          "process P(id_t i) { state s; init s; trans s -> s { guard v[i] < 2; assign v[i]++; }; }\n"
                          "system P;";
    {
        Checker c(scalars, optionsWith(Representation::ZONES));
        EXPECT_NE(nullptr, c.checker->getFilterConfiguration().get("symmetry-filter"));
        // Each of the two processes raises its own element from 0 to 2, so four steps reach the
        // goal. The query treats the two ids alike and must still give T with the symmetry filter
        // in place.
        EXPECT_EQ("T", c.verdict("E<> forall (j : id_t) v[j] == 2"));
    }
    {
        Checker c(scalars, optionsWith(Representation::ZONES, SearchOrder::BREADTH_FIRST, TraceKind::SOME));
        EXPECT_EQ(nullptr, c.checker->getFilterConfiguration().get("symmetry-filter")) << "not with a trace";
    }
    {
        // The switches are shared state that outlives this checker, so the flag is set before the
        // checker is built and cleared before the block ends. The check between them is an EXPECT:
        // a failing ASSERT would return and leave symmetry disabled for the blocks that follow.
        verifierSwitches().disableSymmetry = true;
        Checker c(scalars, optionsWith(Representation::ZONES));
        EXPECT_EQ(nullptr, c.checker->getFilterConfiguration().get("symmetry-filter"));
        verifierSwitches().disableSymmetry = false;
    }
    {
        base::OptionsRecord o = optionsWith(Representation::ZONES);
        o.extrapolation = Extrapolation::NONE;
        Checker c(LINE, o);
        EXPECT_EQ(nullptr, c.checker->getFilterConfiguration().create("extrapolation-filter"));
    }

    // The progress measure n only grows, which is what a sweep-line passed list relies on. The
    // loop below checks which list class each representation gets for such a model.
    const char* progress = "int[0,5] n;\n"
                           "process P() { state s; init s; trans s -> s { guard n < 5; assign n++; }; }\n"
                           "system P;\n"
                           "progress { n; }";
    for (Representation representation :
         {Representation::ZONES, Representation::BIT_STATE, Representation::CONVEX_HULL}) {
        Checker c(progress, optionsWith(representation));
        // The created list belongs to the caller, so it is held in a unique_ptr. The dynamic casts
        // only inspect its type and take no ownership.
        std::unique_ptr<pipeline::Connectable> list(c.checker->getFilterConfiguration().create("passed-waiting-list"));
        if (representation == Representation::BIT_STATE) {
            EXPECT_NE(nullptr, dynamic_cast<CSSBitStateHashingPassedWaitingList*>(list.get()));
        }
        else if (representation == Representation::CONVEX_HULL)
            EXPECT_NE(nullptr, dynamic_cast<CHSweepLinePassedWaitingList*>(list.get()));
        else
            EXPECT_NE(nullptr, dynamic_cast<CSSSweepLinePassedWaitingList*>(list.get()));
        // Five increments reach n = 5 under every representation, but the convex hull can only say
        // "maybe".
        EXPECT_EQ(representation == Representation::CONVEX_HULL ? "M" : "T", c.verdict("E<> n == 5"))
            << number(representation);
    }
    {
        // As with the symmetry switch, the flag is set before the checker is built and cleared
        // again before the block ends.
        verifierSwitches().disableSweepline = true;
        Checker c(progress, optionsWith(Representation::ZONES));
        std::unique_ptr<pipeline::Connectable> list(c.checker->getFilterConfiguration().create("passed-waiting-list"));
        EXPECT_EQ(nullptr, dynamic_cast<CSSSweepLinePassedWaitingList*>(list.get()));
        verifierSwitches().disableSweepline = false;
    }
}

}  // namespace
}  // namespace verifiertest

namespace verifiertest {
namespace {

TEST(ReachabilitySearch, TicksTheJobOnlyWhenReporting)
{
    // The goal false is never found, so the search explores all three states of the model in both
    // runs. Only the reporting differs: 3 ticks with it, 0 without.
    for (bool verbose : {false, true}) {
        base::OptionsRecord o = optionsWith(Representation::ZONES);
        o.verbose = verbose;
        Checker c(LINE, o);
        Checker::Outcome out = c.check("E<> false");
        ASSERT_EQ("F", out.verdict);
        EXPECT_EQ(verbose ? 3 : 0, out.job->ticks) << "one tick per explored state when reporting";
    }
}

TEST(ReachabilitySearch, SupremaAtTheirLimitsEndTheSearch)
{
    base::OptionsRecord o = optionsWith(Representation::ZONES);
    o.verbose = true;
    // Variable j reaches the top of its range on the first transition, while k is never assigned
    // and stays at 0, far from its limit 5. Reporting is on so that the ticks show how many of the
    // four states were explored.
    Checker c("int[0,1] j; int[0,5] k;\n"
              "process P() { state a, b, c, d; init a; trans a -> b { assign j = 1; }, b -> c { }, c -> d { }; }\n"
              "system P;",
              o);
    Checker::Outcome atLimit = c.check("sup: j");
    ASSERT_EQ("T", atLimit.verdict);
    EXPECT_EQ("sup:\nj <= 1\n", c.checker->getResultText());
    // Only a was explored. Its successor b already has j = 1, and no larger value fits the range,
    // so b, c and d need no exploration.
    EXPECT_EQ(1, atLimit.job->ticks) << "b reaches the upper bound of j: the search stops there";
    // One expression still below its limit keeps the search going. Although j is settled at b, k
    // could still grow as far as the search knows.
    Checker::Outcome below = c.check("sup: j, k");
    EXPECT_EQ("T", below.verdict);
    EXPECT_EQ("sup:\nj <= 1\nk <= 0\n", c.checker->getResultText());
    EXPECT_EQ(4, below.job->ticks) << "k never reaches 5: every state is explored";
}

TEST(ReachabilitySearch, ReuseAnswersFromTheStoredStatesFirst)
{
    base::OptionsRecord o = optionsWith(Representation::ZONES);
    o.reuse = true;
    o.verbose = true;
    Checker c(LINE, o);
    // This query has to come first and must not succeed: by exploring everything for a goal that
    // never holds, it fills the store that the next two queries answer from.
    Checker::Outcome first = c.check("E<> false");
    ASSERT_EQ("F", first.verdict);
    EXPECT_EQ(3, first.job->ticks);
    // The store already holds the state at c. Zero ticks counts as evidence only because reporting
    // is on, as the 3 ticks of the first query show.
    Checker::Outcome second = c.check("E<> P.c");
    EXPECT_EQ("T", second.verdict);
    EXPECT_EQ(0, second.job->ticks) << "found among the stored states without exploring";
    Checker::Outcome third = c.check("A[] i <= 1");
    EXPECT_EQ("T", third.verdict);
    EXPECT_EQ(0, third.job->ticks) << "every state is stored already";
}

}  // namespace
}  // namespace verifiertest

namespace verifiertest {
namespace {

TEST(CheckerRuns, CompileErrorsBecomeErrorsOfTheModel)
{
    // The initial value 5 lies outside the range 0 to 3, so the error belongs to the model and
    // exists before any query is made.
    Checker c("int[0,3] i = 5; process P() { state s; init s; } system P;");
    ASSERT_TRUE(c.model->hasErrors());
    EXPECT_EQ("$Initial_value_out_of_range", c.model->getErrors().front().message);
    EXPECT_TRUE(c.checker->getSystem().isNull() || c.checker->getReachability() == nullptr);
}

TEST(CheckerRuns, PrioritiesBlockLowerTransitions)
{
    // Process Q offers both a? and b? at all times, so the choice lies with P alone: a! is
    // possible at any time, b! from x = 3 on. No time passes in the committed ta, so x there is
    // still the value at which a was taken.
    const char* model = "clock x; chan a, b; chan priority a < b;\n"
                        "process P() { state s, ta, tb; commit ta; init s;\n"
                        "  trans s -> ta { sync a!; }, s -> tb { guard x >= 3; sync b!; }; }\n"
                        "process Q() { state q; init q; trans q -> q { sync a?; }, q -> q { sync b?; }; }\n"
                        "system P, Q;";
    Checker c(model, optionsWith(Representation::ZONES, SearchOrder::BREADTH_FIRST, TraceKind::SOME));
    EXPECT_EQ("T", c.verdict("E<> P.tb"));
    EXPECT_EQ("T", c.verdict("E<> P.ta && x < 3"));
    // Without priorities, a could be taken at x = 4 and this would hold. With them, only values of
    // x below 3 reach ta, which the query before this one confirms.
    Checker::Outcome out = c.check("E<> P.ta && x >= 3");
    EXPECT_EQ("F", out.verdict) << "from x = 3 on, b is enabled and has priority (no time passes in ta)";
    out = c.check("E<> P.ta");
    ASSERT_EQ("T", out.verdict);
    EXPECT_EQ("", c.validateTrace(*out.job));
}

TEST(CheckerRuns, StateSetQueryFaultsGiveTheErrorVerdict)
{
    Checker c(LINE);
    // Here n has the range 0 to 1, unlike the plain int counter in the earlier state-set test. The
    // first state raises it to 1 and the second would make it 2, so the query fails during the
    // search with an error verdict instead of F.
    std::string verdict = c.verdict("E<> false init int[0,1] n = 0; trans n++; resultset n;");
    EXPECT_EQ(0u, verdict.rfind("E ", 0)) << verdict;
}

}  // namespace
}  // namespace verifiertest
