// Liveness, leads-to and robust reachability on models built to hit the
// cases of their searches: time divergence, committed and deadlocked states,
// loops that can and cannot be taken for ever, non-convex predicates.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "checker_fixture.h"
#include "robust_models.h"

namespace verifiertest {
namespace {

using Case = std::pair<const char*, const char*>;

// Under both zone representations, and again with the liveness stack's
// cycle tests limited to stacked states met again (no credit at all).
void expectVerdicts(const char* model, const std::vector<Case>& cases)
{
    for (const CycleTestCredit credit : {cycleTestCredit, CycleTestCredit{0, 0}}) {
        const CycleCreditScope scope(credit);
        for (Representation representation : {Representation::ZONES, Representation::COMPACT_ZONES}) {
            Checker c(model, optionsWith(representation, SearchOrder::BREADTH_FIRST, TraceKind::SOME));
            for (const auto& [query, expected] : cases) {
                Checker::Outcome out = c.check(query);
                EXPECT_EQ(expected, out.verdict) << query << " credit " << credit.start << "\n" << model;
                if (out.job && !out.job->getTrace().isNull()) {
                    EXPECT_EQ("", c.validateTrace(*out.job)) << query;
                }
            }
        }
    }
}

TEST(Liveness, TimeDivergenceDeadlocksAndCommittedStates)
{
    expectVerdicts("clock x;\n"
                   "process P() { state a, b { x <= 3 }, c, d; commit c; init a;\n"
                   "  trans a -> b { assign x = 0; }, b -> c { guard x >= 1; }, c -> d { }; }\n"
                   "system P;",
                   {
                       {"E[] P.a", "T"},              // time diverges in a
                       {"E[] P.b", "F"},              // the invariant forces b to be left
                       {"E[] P.a || P.b", "T"},
                       {"E[] !P.c", "T"},
                       {"E[] P.d || P.c", "F"},       // d is not reachable without passing b
                       {"A<> P.d", "F"},              // a may be kept for ever
                       {"A<> x >= 0", "T"},
                       {"P.b --> P.d", "T"},          // from b the run must go on through c to d
                       {"P.c --> P.d", "T"},
                       {"P.a --> P.d", "F"},
                   });
}

TEST(Liveness, ACommittedDeadEndIsAWitnessOfItsOwn)
{
    expectVerdicts("process P() { state a, c; commit c; init a; trans a -> c { }; }\n"
                   "system P;",
                   {{"E[] P.c || P.a", "T"}, {"A<> P.a", "T"}, {"A<> P.c", "F"}});
}

TEST(Liveness, DisjunctivePredicatesOnlyKeepWhatIsReachedWithinThem)
{
    // Delaying from x = 0 passes through 2 <= x <= 3 before x > 3: no run
    // stays in the predicate for ever, although its zone is unbounded.
    expectVerdicts("clock x; process P() { state a; init a; }\nsystem P;",
                   {{"E[] x < 2 || x > 3", "F"}, {"E[] x < 2 || x >= 0", "T"}, {"A<> x >= 2 && x <= 3", "T"}});
}

TEST(Liveness, LoopsAreWitnessesOnlyWhenTheyCanBeTakenForEver)
{
    expectVerdicts("clock x, y;\n"
                   "process P() { state a { x <= 2 }, b, e { x <= 2 }; init a;\n"
                   "  trans a -> a { guard x >= 1 && y < 4; assign x = 0; }, a -> b { guard y >= 4; },\n"
                   "        b -> e { assign x = 0; }, e -> e { guard x >= 1; assign x = 0; }; }\n"
                   "system P;",
                   {
                       {"E[] P.a", "F"},      // the loop on a runs out once y reaches 4
                       {"E[] P.e", "F"},
                       {"E[] P.a || P.b", "T"},
                       {"E[] !P.b", "F"},     // a must be left through b
                       {"E[] P.a || P.e || P.b", "T"},
                       {"A<> P.b", "T"},
                       {"A<> P.e", "F"},
                       {"P.e --> P.e", "T"},
                       {"P.b --> P.e", "F"},
                   });
}

TEST(Liveness, LongLoopsThatRunOutAreAnsweredAndLaterCyclesStillFound)
{
    // y is never reset in a: after k turns of its loop y - x lies between k
    // and 2k, so each stacked zone overlaps those before, until y reaches 1000
    // (a cost cubic in the bound, were every overlap confirmed by a fixpoint).
    // The loop on b is a cycle met once the confirmations have spent their credit.
    expectVerdicts("clock x, y;\n"
                   "process P() { state a { x <= 2 }, b { x <= 2 }; init a;\n"
                   "  trans a -> a { guard x >= 1 && y < 1000; assign x = 0; }, a -> b { guard y >= 1000; },\n"
                   "        b -> b { guard x >= 1; assign x = 0; }; }\n"
                   "system P;",
                   {
                       {"E[] y < 1000", "F"},
                       {"E[] P.a || P.b", "T"},
                       {"A<> P.b", "T"},
                       {"P.a --> P.b", "T"},
                   });
}

TEST(Liveness, WithoutAbstractionGrowingZonesStillCloseTheirCycle)
{
    // Without extrapolation zones are unbounded in number: here each turn of
    // the loop widens y - x, and only the test of every stacked zone (the one
    // before lies in the new one) ends the search, whatever the credit.
    const CycleCreditScope scope(CycleTestCredit{0, 0});
    base::OptionsRecord options = optionsWith(Representation::ZONES, SearchOrder::BREADTH_FIRST, TraceKind::SOME);
    options.extrapolation = Extrapolation::NONE;
    Checker c("clock x, y;\n"
              "process P() { state a { x <= 2 }; init a; trans a -> a { assign x = 0; }; }\n"
              "system P;",
              options);
    Checker::Outcome out = c.check("E[] P.a");
    EXPECT_EQ("T", out.verdict);
    ASSERT_TRUE(out.job);
    ASSERT_FALSE(out.job->getTrace().isNull());
    EXPECT_EQ("", c.validateTrace(*out.job));
    EXPECT_LE(out.job->getTrace()->size(), 4) << "the cycle closes at the first zone that includes the one before";
}

TEST(LeadsTo, QueriesWithoutReachablePremiseHold)
{
    expectVerdicts("process P() { state a, never; init a; }\nsystem P;",
                   {{"P.never --> P.a", "T"}, {"P.a --> P.a", "T"}, {"P.a --> P.never", "F"}});
}

TEST(Robust, AgreesWithPlainReachabilityWithoutLoops)
{
    const char* model = "clock x, y;\n"
                        "process P() { state a { x <= 4 }, b, c; init a;\n"
                        "  trans a -> b { guard x >= 3; assign y = 0; }, b -> c { guard y < 1 && x > 3; }; }\n"
                        "system P;";
    expectVerdicts(model, {{"E<>* P.c", "T"}, {"E<> P.c", "T"}, {"A[]* !P.c", "F"}, {"E<>* P.b && x < 3", "F"},
                           {"A[]* P.b imply x >= 3", "T"}});
}

/// The plain queries judged under every setting, their traces replayed; the
/// robust ones answered as exact or as the setting allows. Under convex hulls
/// the robust search loses the enlargement: it finds no goal and says so as
/// a "maybe". A trace through an enlarged zone is not replayed: no exact run
/// reaches it.
void expectDriftUnderEverySetting(const char* model, const std::vector<Case>& plain, const std::vector<Case>& robust)
{
    Checker c(model);
    for (const Setting& setting : everySetting()) {
        c.setOptions(setting.options());
        for (const auto& [query, exact] : plain)
            judge(c, setting, query, exact, c.check(query), std::string(query) + " under " + setting.text());
        for (const auto& [query, exact] : robust) {
            const std::vector<std::string> answers =
                allowedAnswers(query, exact, setting.representation, setting.extrapolation);
            const std::string verdict = c.verdict(query);
            EXPECT_NE(answers.end(), std::find(answers.begin(), answers.end(), verdict))
                << query << " under " << setting.text() << ": answered " << verdict;
        }
    }
}

TEST(Robust, EnlargesALoopAlongWhichTheClocksDriftApart)
{
    // The loop through l1 is taken without delay (y <= 0), so x - y stays 0
    // and bad (x - y > 3) is unreachable; with drifting clocks each turn lets
    // a little time pass, x - y grows without bound and bad is reached. The
    // loop's test enlarges the zone of l0 only through the reset of y.
    const char* model = "clock x, y;\n"
                        "process P() { state l0, l1 { y <= 2 }, bad; init l0;\n"
                        "  trans l0 -> l1 { guard y <= 3; }, l1 -> l0 { guard y <= 0; assign y = 0; },\n"
                        "        l0 -> bad { guard y <= 0 && x > 3; }; }\n"
                        "system P;";
    expectDriftUnderEverySetting(model, {{"E<> P.bad", "F"}, {"A[] P.l1 imply x <= 2", "T"}},
                                 {{"E<>* P.bad", "T"}, {"A[]* !P.bad", "F"}, {"A[]* P.l1 imply x <= 2", "F"}});
}

TEST(Robust, FindsTheDriftingLoopAmongManyParallelLoopsThatCannotDrift)
{
    // The drifting loop of the model above, with four self-loops of l0 that
    // reset both clocks (x - y stays 0 along them, drift or not) and then
    // also with its closing edge four times over: the loops that close at the
    // same stacked states and find nothing hide neither the drift nor the
    // answers without it.
    const char* selfLoops = "clock x, y;\n"
                            "process P() { state l0, l1 { y <= 2 }, bad; init l0;\n"
                            "  trans l0 -> l0 { select i : int[0,3]; assign x = 0, y = 0; },\n"
                            "        l0 -> l1 { guard y <= 3; }, l1 -> l0 { guard y <= 0; assign y = 0; },\n"
                            "        l0 -> bad { guard y <= 0 && x > 3; }; }\n"
                            "system P;";
    std::string closingEdges = selfLoops;
    const std::string closing = "l1 -> l0 { guard";
    closingEdges.replace(closingEdges.find(closing), closing.size(), "l1 -> l0 { select j : int[0,3]; guard");
    for (const char* model : {selfLoops, closingEdges.c_str()}) {
        SCOPED_TRACE(model);
        expectDriftUnderEverySetting(model, {{"E<> P.bad", "F"}, {"A[] P.l1 imply x <= 2", "T"}},
                                     {{"E<>* P.bad", "T"}, {"A[]* !P.bad", "F"}, {"A[]* P.l1 imply x <= 2", "F"}});
    }
}

TEST(Robust, EnlargesALoopThatOnlyTwoLoopsThroughOneStateMakeTogether)
{
    // Every step needs y <= 0 or z <= 0, so no time passes while the loops
    // run, and x = y <= 2 at m. The loop through m resets y but bounds z, the loop
    // through n resets z but bounds y: neither drifts alone, and only the
    // search that goes round one after the other (the first loop's state
    // explored again after it closed) finds that x runs away from y. A
    // search that drops a state its own loop has met, or tests it only
    // against the nearest stacked state, answers F here.
    const char* model = "clock x, y, z;\n"
                        "process P() { state l0, m { y <= 2 }, n { z <= 2 }; init l0;\n"
                        "  trans l0 -> m { guard z <= 0; assign y = 0; }, l0 -> n { guard y <= 0; assign z = 0; },\n"
                        "        n -> m { guard z <= 0; }, m -> l0 { guard y <= 0; }; }\n"
                        "system P;";
    expectDriftUnderEverySetting(model, {{"E<> P.m && x > 2", "F"}, {"A[] P.m imply x <= 2", "T"}},
                                 {{"E<>* P.m && x > 2", "T"}, {"A[]* P.m imply x <= 2", "F"}});
}

TEST(Robust, EnlargesALoopThatOnlyThreeLoopsThroughOneStateMakeTogether)
{
    // Only the three loops of THREE_LOOPS taken in turn drift. All three end
    // in the same state of c, so the search closes the last one only through
    // a state it has already stored, and finds the drift only by testing the
    // loops together, that one included.
    const char* model = THREE_LOOPS;
    expectDriftUnderEverySetting(model, {{"E<> P.c && x > 2", "F"}, {"A[] P.c imply x <= 1", "T"}},
                                 {{"E<>* P.c && x > 2", "T"}, {"A[]* P.c imply x <= 1", "F"}});
    // The same with the third loop a self-loop of another process: the
    // search repeats it first, so the loops resetting y1 and y2 close at
    // different stacked copies of (l0, q0).
    const char* twoProcesses = "clock x, y1, y2, y3;\n"
                               "process P() { state l0, a1, a2, c { y1 <= 1 && y2 <= 1 && y3 <= 1 }; init l0;\n"
                               "  trans l0 -> a1 { guard y2 <= 0 && y3 <= 0; assign y1 = 0; }, a1 -> c { },\n"
                               "        l0 -> a2 { guard y1 <= 0 && y3 <= 0; assign y2 = 0; }, a2 -> c { },\n"
                               "        c -> l0 { }; }\n"
                               "process Q() { state q0; init q0; trans q0 -> q0 { guard y1 <= 0 && y2 <= 0; assign y3 = 0; }; }\n"
                               "system P, Q;";
    expectDriftUnderEverySetting(twoProcesses, {{"E<> P.c && x > 2", "F"}}, {{"E<>* P.c && x > 2", "T"}});
    // Where no loop resets y3, which every loop bounds, no row of them
    // drifts either.
    const std::string noReset = threeLoopsWithoutReset();
    expectDriftUnderEverySetting(noReset.c_str(), {}, {{"E<>* P.c && x > 2", "F"}});
}

/// The bundled Fischer model (XML) for n processes.
std::string fischerExample(int n)
{
    std::string fischer = modeltext::fileText(modeltext::sourcePath("examples/fischer.xml"));
    const std::string four = "const int N = 4";
    fischer.replace(fischer.find(four), four.size(), "const int N = " + std::to_string(n));
    return fischer;
}

TEST(Robust, TestsAStoredStateAgainstEveryStackedStateThatIncludesIt)
{
    // Time passes in l0 only up to x <= 1, and the loops that reset x alone
    // need x <= 0 or y <= 0, so y stays small without drift; with drifting
    // clocks the loop through l0 that resets x at x <= 0 lets y run away.
    // The search meets that loop's state in the passed list, and only the
    // loop to a stacked state further down than the nearest one that
    // includes it drifts.
    const char* model =
        "clock x, y, z;\n"
        "process P() { state l0 { x <= 1 }, l1 { y <= 3 }, l2 { z <= 2 && x <= 1 }; init l0;\n"
        "  trans l0 -> l1 { guard z == 2; }, l1 -> l0 { guard y <= 0; assign x = 0; }, l1 -> l0 { guard y <= 1; },\n"
        "        l0 -> l2 { }, l2 -> l1 { guard y == 0 && x >= 2; }, l0 -> l0 { guard x >= 0 && y <= 0; assign x = 0, y = 0; },\n"
        "        l0 -> l0 { guard z <= 0; assign z = 0; }, l0 -> l1 { guard z >= 2; assign x = 0, y = 0, z = 0; },\n"
        "        l1 -> l0 { guard x == 0 && y == 0; }, l0 -> l0 { guard x <= 0 && x <= 1; assign x = 0; },\n"
        "        l0 -> l0 { guard z <= 2; assign x = 0, y = 0; }, l0 -> l0 { }; }\n"
        "system P;";
    expectDriftUnderEverySetting(model, {{"E<> P.l2 && y > 4", "F"}}, {{"E<>* P.l2 && y > 4", "T"}});
}

TEST(Robust, FollowsATransitionOnceMoreWhereItsLoopsPassTheClockTestAlone)
{
    // Without drift x - w <= 0 in l1: only l1 -> l2 resets w alone, and l2
    // is left for l1 only at x <= 0, resetting w. The self-loop of l0 at
    // y <= 1 resets y and z, so time passes in it for ever while x and w
    // run on: with drifting clocks x - w goes anywhere, and l0 -> l1 keeps
    // it. A search that drops a state whose transition meets an including
    // stacked state once all of its loops pass the clock test alone answers F.
    const char* model =
        "clock x, y, z, w;\n"
        "process P() { state l0, l1 { y <= 1 }, l2 { z <= 2 }, l3 { w <= 1 && x <= 1 && y <= 1 }; init l0;\n"
        "  trans l1 -> l3 { guard x <= 0; }, l3 -> l1 { guard w >= 0 && y <= 2; assign x = 0, y = 0, z = 0; },\n"
        "        l0 -> l3 { guard w <= 1; }, l3 -> l0 { assign x = 0, z = 0; }, l0 -> l0 { guard y <= 1; assign y = 0, z = 0; },\n"
        "        l0 -> l0 { guard x >= 0; assign x = 0; }, l1 -> l1 { assign x = 0, w = 0; },\n"
        "        l1 -> l0 { assign x = 0, y = 0, w = 0; }, l0 -> l1 { }, l1 -> l2 { guard w >= 1; assign w = 0; },\n"
        "        l2 -> l2 { guard z <= 0; assign x = 0, y = 0; }, l2 -> l1 { guard w <= 2 && x <= 0; assign z = 0, w = 0; }; }\n"
        "system P;";
    // The local extrapolations refuse the difference, and the plain check
    // does not end without extrapolation (the loops of l0 take differences
    // of clocks to every value), so it runs under the default settings alone.
    Checker c(model);
    EXPECT_EQ("F", c.verdict("E<> P.l1 && x - w > 3"));
    for (const Setting& setting : everySetting()) {
        if (setting.extrapolation == Extrapolation::LOCAL || setting.extrapolation == Extrapolation::LOWER_UPPER)
            continue;
        c.setOptions(setting.options());
        const char* query = "E<>* P.l1 && x - w > 3";
        const std::vector<std::string> answers = allowedAnswers(query, "T", setting.representation, setting.extrapolation);
        const std::string verdict = c.verdict(query);
        EXPECT_NE(answers.end(), std::find(answers.begin(), answers.end(), verdict))
            << "under " << setting.text() << ": answered " << verdict;
    }
}

TEST(Robust, KeepsMutualExclusionInFischersLoops)
{
    // Loop steps are recorded on their source states: recording them on
    // their targets ran inside++ once too often and failed the search.
    Checker c(fischerExample(2), optionsWith(Representation::COMPACT_ZONES), true);
    EXPECT_EQ("T", c.verdict("E<>* P(1).cs"));
    EXPECT_EQ("F", c.verdict("E<>* inside == 2"));
    EXPECT_EQ("T", c.verdict("A[]* inside <= 1"));
}

TEST(Robust, ChecksFischersMutualExclusionForThreeProcessesInAFewThousandSteps)
{
    // Fischer's protocol with three processes has 65 states. The robust
    // search follows a transition that meets an including stacked state at
    // most once more, not as often as the transitions met on the way allow:
    // that grew along the whole path, stacked 2,044 states and ran 28,647
    // loop tests to fixpoints of about 400 steps each (11 million steps).
    // Now a check takes 3,500 to 6,700 steps under every setting.
    Checker c(fischerExample(3), optionsWith(Representation::ZONES), true);
    std::set<std::tuple<Representation, Extrapolation, TraceChoice>> seen;  // one order per representation, extrapolation and trace
    for (const Setting& setting : everySetting()) {
        if (!seen.insert({setting.representation, setting.extrapolation, setting.trace}).second)
            continue;
        c.setOptions(setting.options());
        for (const auto& [query, exact] : {std::pair{"A[]* inside <= 1", "T"}, std::pair{"E<>* inside == 2", "F"}}) {
            const std::vector<std::string> answers =
                allowedAnswers(query, exact, setting.representation, setting.extrapolation);
            const std::string verdict = c.check(query, 20000).verdict;
            EXPECT_NE(answers.end(), std::find(answers.begin(), answers.end(), verdict))
                << query << " under " << setting.text() << ": answered " << verdict;
        }
    }
}

/// A job that cancels its model checker after a number of ticks.
class CancellingJob : public RecordingJob {
public:
    CancellingJob(const PropInfo& property, ModelChecker* checker, int after)
        : RecordingJob(property), checker(checker), after(after)
    {
    }
    void tick() override
    {
        RecordingJob::tick();
        if (ticks == after)
            checker->cancel();
    }
    ModelChecker* checker;
    int after;
};

TEST(ModelCheckerCancel, StopsTheRunningSearchAndTheJobsAfterIt)
{
    base::OptionsRecord o = optionsWith(Representation::ZONES);
    o.verbose = true;  // the progress filter ticks only when not silent
    Checker c(modeltext::fileText(modeltext::sourcePath("examples/train_gate.xml")), o, true);
    base::Pointer<PropertyBuilder> builder = c.checker->createPropertyBuilder();
    builder->parse("E<> false\nE<> Train(0).Cross\n", true);
    ASSERT_EQ(2u, builder->getProperties().size());
    CancellingJob first(builder->getProperties().front(), c.checker.get(), 5);
    CancellingJob second(builder->getProperties().back(), c.checker.get(), -1);
    c.checker->checkJobs({&first, &second});
    EXPECT_EQ(5, first.ticks) << "the search ends at its next check";
    EXPECT_EQ("F", letter(first.getResult())) << "nothing was found before the stop";
    EXPECT_EQ(VERDICT_NOT_CHECKED, second.getResult()) << "no job runs after a cancel";
}

}  // namespace
}  // namespace verifiertest

namespace verifiertest {
namespace {

TEST(Liveness, AGuardThatFailsToEvaluateEndsTheSearchesCleanly)
{
    // The transition enumeration returns the state it fails on to its pool:
    // neither the search stacks nor the deadlock predicate (whose state is
    // its caller's) may release that state a second time.
    const char* model = "clock x; int a[2]; int[0,3] k;\n"
                        "process P() { state s { x <= 1 }; init s;\n"
                        "  trans s -> s { guard x == 1 && a[k] == 0 && k < 3; assign k = k + 1, x = 0; }; }\n"
                        "system P;";
    for (const char* query : {"E[] k >= 0", "A<> k == 3", "k == 0 --> k == 3", "E<>* k == 3", "E<> deadlock"}) {
        Checker c(model);
        std::string verdict = c.verdict(query);
        EXPECT_EQ(0u, verdict.rfind("E ", 0)) << query << ": " << verdict;
        EXPECT_EQ("T", c.verdict("E<> k == 2 && x == 1")) << "the checker goes on after " << query;
    }
}

}  // namespace
}  // namespace verifiertest
