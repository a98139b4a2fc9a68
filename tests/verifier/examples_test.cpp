// The example models of the source tree checked against properties whose
// answers follow from the models' design, with the traces of the answers
// that have one replayed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "checker_fixture.h"

namespace verifiertest {
namespace {

using Case = std::pair<const char*, const char*>;

std::string example(const char* file)
{
    return modeltext::fileText(modeltext::sourcePath(std::string("examples/") + file));
}

/// Checks each case in every search order, with exact zones and with
/// bit-state hashing, asking for some trace; every trace is replayed.
void checkExample(const std::string& text, const char* name, const std::vector<Case>& cases,
                  const std::vector<SearchOrder>& orders = {std::begin(ORDERS), std::end(ORDERS)})
{
    ASSERT_FALSE(text.empty()) << name;
    for (Representation representation : {Representation::COMPACT_ZONES, Representation::BIT_STATE})
        for (SearchOrder order : orders) {
            Checker c(text, optionsWith(representation, order, TraceKind::SOME), true);
            ASSERT_FALSE(c.model->hasErrors()) << c.model.errors();
            for (const auto& [query, expected] : cases) {
                const std::string where = std::string(name) + ": " + query + " representation " +
                                          std::to_string(number(representation)) + " order " +
                                          std::to_string(number(order));
                Checker::Outcome out = c.check(query);
                const std::vector<std::string> answers =
                    allowedAnswers(query, expected, representation, Extrapolation::AUTOMATIC);
                EXPECT_NE(answers.end(), std::find(answers.begin(), answers.end(), out.verdict))
                    << where << ": answered " << out.verdict << ", expected " << answers.front();
                if (out.job && !out.job->getTrace().isNull()) {
                    EXPECT_EQ("", c.validateTrace(*out.job)) << where;
                }
            }
        }
}

TEST(Examples, FischerKeepsMutualExclusion)
{
    checkExample(example("fischer.xml"), "fischer",
                 {{"A[] forall (i : id_t) forall (j : id_t) P(i).cs && P(j).cs imply i == j", "T"},
                  {"A[] inside <= 1", "T"},
                  {"E<> inside == 2", "F"},
                  {"E<> P(1).cs && P(4).wait", "T"},
                  {"A[] not deadlock", "T"},
                  {"P(1).req --> P(1).cs", "F"}});
}

TEST(Examples, FischerLosesMutualExclusionWhenTheWaitIsNotStrict)
{
    std::string text = example("fischer.xml");
    const std::string strict = "x &gt; K &amp;&amp;";
    size_t at = text.find(strict);
    ASSERT_NE(std::string::npos, at);
    text.replace(at, strict.size(), "x &gt;= K &amp;&amp;");
    checkExample(text, "fischer (x >= K)", {{"E<> inside == 2", "T"}, {"A[] inside <= 1", "F"}});
}

TEST(Examples, TheSchedulerCanMissDeadlines)
{
    // The scheduler may stay Free while a task is Ready, so a task can reach
    // its deadline unscheduled; a release that finds its task Running (or in
    // Error) has no receiver and stops time.
    checkExample(example("scheduler.xml"), "scheduler",
                 {{"E<> exists (t : task_t) Task(t).Error", "T"},
                  {"E<> Task(2).Running", "T"},
                  {"A[] forall (t : task_t) Task(t).Running imply running == t", "T"},
                  {"A[] not deadlock", "F"},
                  {"E<> deadlock && forall (t : task_t) !Task(t).Error", "T"}});
}

TEST(Examples, TheBusDeliversButCanTimeLock)
{
    // A station waiting in Ready bounds time while another sends: a time lock.
    checkExample(example("bus_protocol.xml"), "bus protocol",
                 {{"E<> delivered[0] == 2", "T"},
                  {"A[] not deadlock", "F"},
                  {"Station(0).Ready --> Station(0).Idle", "F"},
                  {"E<> Station(0).Sending && Station(1).Listening && Station(2).Listening", "T"}});
}

TEST(Examples, TheGateLetsOneTrainCrossAtATime)
{
    checkExample(example("train_gate.xml"), "train gate",
                 {{"A[] forall (i : id_t) forall (j : id_t) Train(i).Cross && Train(j).Cross imply i == j", "T"},
                  {"A[] not deadlock", "T"},
                  {"Train(0).Appr --> Train(0).Cross", "T"},
                  {"E<> Gate.len == 4", "T"},
                  {"A[] Gate.len <= 4", "T"}});
}

TEST(Examples, OptimalTracesAnswerInEveryOrderWithoutExtrapolation)
{
    // A search for an optimal trace that explored a state again whenever it
    // came back cheaper never ended in depth-first order without
    // extrapolation; mutual exclusion holds and needs no trace at all.
    const std::string text = example("fischer.xml");
    const char* mutex = "A[] forall (i : id_t) forall (j : id_t) P(i).cs && P(j).cs imply i == j";
    for (SearchOrder order : {SearchOrder::BREADTH_FIRST, SearchOrder::DEPTH_FIRST, SearchOrder::RANDOM_DEPTH_FIRST})
        for (Optimality optimality : {Optimality::SHORTEST, Optimality::FASTEST}) {
            base::OptionsRecord o = optionsWith(Representation::COMPACT_ZONES, order, TraceKind::OPTIMAL, optimality);
            o.extrapolation = Extrapolation::NONE;
            Checker c(text, o, true);
            const std::string where =
                "order " + std::to_string(number(order)) + " optimality " + std::to_string(number(optimality));
            EXPECT_EQ("T", c.verdict(mutex)) << where;
            Checker::Outcome out = c.check("E<> P(1).cs && P(2).wait");
            ASSERT_EQ("T", out.verdict) << where;
            ASSERT_FALSE(out.job->getTrace().isNull()) << where;
            EXPECT_EQ("", c.validateTrace(*out.job)) << where;
            if (optimality == Optimality::SHORTEST) {
                EXPECT_EQ(5, out.job->getTrace()->size()) << where << ": the fewest steps";
            }
        }
}

}  // namespace
}  // namespace verifiertest
