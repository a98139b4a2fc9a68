// Searches broken off by an evaluation fault, under every option setting:
// each answers the error verdict, leaves no symbolic state out of its pool
// (nor does any search that ends normally), and the query after it answers
// as if no search had been broken, with the stored states of the broken one
// not reused. The faults lie in the query (its predicate, its state-set
// query, a supremum, either part of a leads-to property) or in the model (a
// data or clock guard, an update, an invariant, a channel index, the guard
// of an urgent synchronisation, with and without channel priorities), so
// that each stage of each search meets one with states in hand.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "checker_fixture.h"

namespace verifiertest {
namespace {

/// P runs s0 -> s1 -> s2 -> s0 for ever (each location must be left: x and
/// y are reset only on the way back) and may leave s1 for goal, its last
/// edge, and stay there. k is 1 in s1 and 2 in s2 and in s0 after a round,
/// where a[k] cannot be evaluated. y's one constant, 2, splits the zones of
/// a supremum search on y at 2 (s2's among them). Q receives on every
/// channel. The fields below are put into the text: with all of them empty
/// the model has no fault.
struct Faults {
    const char* invariant = "";   // conjoined to s2's invariant
    const char* guard = "";       // conjoined to the guard of s2 -> s0
    const char* update = "";      // appended to the updates of s2 -> s0
    const char* sync = "";        // the synchronisation of s2 -> s0
    const char* urgent = "";      // the guard of an urgent synchronisation s2 -> s0, if any
    bool priorities = false;      // channel priorities, so that priorities order the transitions
};

std::string model(const Faults& f)
{
    std::string text = "clock x, y; int a[2]; int[0,2] k; chan c[2]; urgent chan u; chan d, e;\n";
    if (f.priorities)
        text += "chan priority d < e;\n";
    text += "process P() {\n"
            "  state s0 { x <= 1 }, s1 { x <= 2 }, s2 { x <= 3";
    text += f.invariant;
    text += " }, goal;\n"
            "  init s0;\n"
            "  trans s0 -> s1 { guard x >= 1; assign k = 1; },\n"
            "        s1 -> s2 { guard x >= 2; assign k = 2; },\n"
            "        s1 -> goal { guard y <= 2; },\n"
            "        s2 -> s0 { guard x >= 3";
    text += f.guard;
    text += "; ";
    text += f.sync;
    text += " assign x = 0, y = 0";
    text += f.update;
    text += "; }";
    if (*f.urgent != '\0') {
        text += ",\n        s2 -> s0 { guard ";
        text += f.urgent;
        text += "; sync u!; assign x = 0, y = 0; }";
    }
    text += ";\n}\n"
            "process Q() { state q; init q;\n"
            "  trans q -> q { sync c[0]?; }, q -> q { sync c[1]?; }, q -> q { sync u?; },\n"
            "        q -> q { sync d?; }, q -> q { sync e?; }; }\n"
            "system P, Q;";
    return text;
}

/// A model and the queries that break on it, each run between a query that
/// ends before any fault and one that, on a model whose fault is in the
/// query, needs states the broken search left unexplored.
struct Case {
    const char* name;
    Faults faults;
    std::vector<const char*> broken;
};

std::vector<const char*> joined(std::vector<const char*> a, const std::vector<const char*>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Broken queries of models with a fault: each must explore s2 or go round.
// The engine refuses all but the first three under priorities.
const std::vector<const char*> PRIORITISED = {"E<> a[0] == 5", "A[] a[0] != 5", "sup: a[0]"};
const std::vector<const char*> EXPLORING = joined(PRIORITISED, {"E<>* a[0] == 5", "E<> deadlock && !P.goal"});
const std::vector<const char*> GOING_ROUND = {"E[] !P.goal", "A<> P.goal", "P.s1 --> P.goal"};

const Case CASES[] = {
    {"QueryFaults",
     {},
     {"E<> a[k] == 5", "A[] a[k] != 5", "sup: a[k]", "sup: y, a[k]", "E<>* a[k] == 5", "A[]* a[k] != 5",
      "E<> P.goal init int c = 0; trans c = c / (c - c); resultset c;",
      "E<> P.goal && k == 0 init int n = 0; trans n = n / (k - 2); resultset n;",
      "E[] (P.s0 || P.s1 || P.s2) && a[k] <= 5", "A<> P.goal || a[k] == 5", "(P.s2 || P.goal) && a[k] == 0 --> P.goal",
      "P.s1 --> P.goal || a[k] == 5"}},
    {"DataGuard", {.guard = " && a[k] == 0"}, joined(EXPLORING, GOING_ROUND)},
    {"ClockGuard", {.guard = " + a[k]"}, joined(EXPLORING, GOING_ROUND)},
    {"Update", {.update = ", a[k] = 1"}, joined(EXPLORING, GOING_ROUND)},
    {"Invariant", {.invariant = " + a[k]"}, joined(EXPLORING, GOING_ROUND)},
    {"ChannelIndex", {.sync = "sync c[k]!;"}, joined(EXPLORING, GOING_ROUND)},
    {"UrgentGuard", {.urgent = "a[k] == 0"}, joined(EXPLORING, GOING_ROUND)},
    {"DataGuardUnderPriorities", {.guard = " && a[k] == 0", .priorities = true}, PRIORITISED},
    {"ClockGuardUnderPriorities", {.guard = " + a[k]", .sync = "sync e!;", .priorities = true}, PRIORITISED},
};

/// The query that opens every round and the answers after a broken search.
const char* const OPENING = "E<> P.s1";
struct After {
    const char* query;
    const char* exact;
};
const After AFTER_QUERY_FAULTS[] = {{"E<> P.goal", "T"}, {"A[] !P.goal", "F"}, {"sup: k", "T"}};

/// A setting and the reuse option, which the broken searches meet both ways.
struct Round {
    Setting setting;
    bool reuse;

    base::OptionsRecord options() const
    {
        base::OptionsRecord o = setting.options();
        o.reuse = reuse;
        return o;
    }
    std::string text() const { return setting.text() + (reuse ? ", reuse" : ", no reuse"); }
};

/// The runs of a search order: each representation with each trace option,
/// with reuse on for half of them and the extrapolation and reduction options
/// running through their values; with VELTAR_BROKEN_SEARCH_EVERY_SETTING set,
/// every setting with reuse on and off.
std::vector<Round> roundsOf(SearchOrder order)
{
    std::vector<Round> rounds;
    if (fromEnvironment("VELTAR_BROKEN_SEARCH_EVERY_SETTING", 0) > 0) {
        for (const Setting& setting : everySetting())
            if (setting.order == order)
                for (bool reuse : {false, true})
                    rounds.push_back({setting, reuse});
        return rounds;
    }
    for (Representation representation : REPRESENTATIONS)
        for (TraceChoice trace : TRACES) {
            const int32_t r = number(representation), t = number(trace);
            rounds.push_back({{order, representation, EXTRAPOLATIONS[(r + t) % 5], Reduction((r + 2 * t) % 3), trace},
                              (r + t) % 2 == 0});
        }
    return rounds;
}

class BrokenSearch : public ::testing::TestWithParam<std::tuple<size_t, SearchOrder>> {};

constexpr int64_t STEPS_PER_QUERY = 10000;

TEST_P(BrokenSearch, AnswersTheErrorVerdictAndLosesNoState)
{
    const Case& k = CASES[std::get<0>(GetParam())];
    const SearchBudgetScope budget(STEPS_PER_QUERY);
    Checker c(model(k.faults));
    ASSERT_FALSE(c.model->hasErrors()) << k.name << ": " << c.model.errors();
    const bool queryFaults = *k.faults.guard == '\0' && *k.faults.update == '\0' && *k.faults.invariant == '\0' &&
                             *k.faults.sync == '\0' && *k.faults.urgent == '\0';
    for (const Round& round : roundsOf(std::get<1>(GetParam()))) {
        const Setting& setting = round.setting;
        c.setOptions(round.options());
        const std::string under = std::string(k.name) + " under " + round.text();
        auto statesOut = [&] { return c.checker->getSystem()->getStatesInUse(); };
        // Over a model with a fault, a reused search may meet it in what
        // it explores of the stored states before its goal.
        auto normal = [&](const char* query, const char* exact, const std::string& where) {
            const Checker::Outcome out = c.check(query);
            if (queryFaults || !round.reuse || !startsWith(out.verdict, "E "))
                judge(c, setting, query, exact, out, where + ", " + query);
            EXPECT_EQ(0, statesOut()) << where << ", " << query << ": states out of their pool";
        };
        for (const char* query : k.broken) {
            const std::string where = under + ", after " + query;
            normal(OPENING, "T", under + ", before " + query);
            const Checker::Outcome out = c.check(query);
            const char* refusal = expectedRefusal(query, setting, {});
            if (refusal != nullptr) {
                EXPECT_EQ(refusal, out.verdict) << where;
            } else {
                EXPECT_TRUE(startsWith(out.verdict, "E ")) << where << ": answered " << out.verdict;
            }
            EXPECT_EQ(0, statesOut()) << where << ": states out of their pool";
            if (queryFaults) {
                for (const After& a : AFTER_QUERY_FAULTS)
                    normal(a.query, a.exact, where);
            } else {
                normal(OPENING, "T", where);
            }
        }
    }
}

/// y is never reset on a's loop: each turn widens y - x until y reaches 6,
/// so that the liveness stack confirms cycles through overlapping zones of a,
/// and a cut may fall within such a test.
const char* const WIDENING = "clock x, y;\n"
                             "process P() { state a { x <= 2 }, b { x <= 2 }; init a;\n"
                             "  trans a -> a { guard x >= 1 && y < 6; assign x = 0; }, a -> b { guard y >= 6; },\n"
                             "        b -> b { guard x >= 1; assign x = 0; }; }\n"
                             "system P;";

/// Every search cut by its budget of steps at each step it takes, in turn,
/// under a setting of each search order and representation, with and
/// without credit for early cycle tests: every symbolic state is back in its
/// pool after each cut. Each search starts afresh, so that it takes all of
/// its steps.
TEST(CutSearch, ACutAtAnyStepLosesNoState)
{
    struct Run {
        std::string model;
        std::vector<const char*> queries;
    };
    const Run runs[] = {
        {model({}),
         {"E<> P.goal && k == 2", "sup: y, x", "E[] !P.goal", "A<> P.goal", "P.s1 --> P.goal", "E<>* P.goal && k == 2",
          "A[]* !P.goal", "E<> deadlock && !P.goal"}},
        {WIDENING, {"E[] y < 6", "E[] P.a || P.b", "A<> P.b", "P.a --> P.b", "E<>* P.b && y < 6"}}};
    const Setting settings[] = {
        {SearchOrder::BREADTH_FIRST, Representation::COMPACT_ZONES, Extrapolation::AUTOMATIC, Reduction::CONSERVATIVE,
         TraceChoice::NONE},
        {SearchOrder::DEPTH_FIRST, Representation::ZONES, Extrapolation::DIFFERENCE, Reduction::AGGRESSIVE,
         TraceChoice::SOME},
        {SearchOrder::RANDOM_DEPTH_FIRST, Representation::BIT_STATE, Extrapolation::LOWER_UPPER, Reduction::NONE,
         TraceChoice::NONE},
        {SearchOrder::BY_DISTANCE, Representation::CONVEX_HULL, Extrapolation::LOCAL, Reduction::CONSERVATIVE,
         TraceChoice::SHORTEST}};
    for (const Run& run : runs)
        for (const CycleTestCredit credit : {cycleTestCredit, CycleTestCredit{0, 0}}) {
            const CycleCreditScope scope(credit);
            Checker c(run.model);
            for (const Setting& setting : settings) {
                base::OptionsRecord options = setting.options();
                options.reuse = false;
                for (const char* query : run.queries) {
                    const std::string where = std::string(query) + " under " + setting.text() + ", credit " +
                                              std::to_string(credit.start);
                    c.setOptions(options);
                    ASSERT_NE("cut", c.check(query, STEPS_PER_QUERY).verdict) << where;
                    const int64_t steps = searchBudget.spent;
                    for (int64_t budget = 1; budget < steps; ++budget) {
                        c.setOptions(options);
                        EXPECT_EQ("cut", c.check(query, budget).verdict) << where << ", " << budget << " steps";
                        EXPECT_EQ(0, c.checker->getSystem()->getStatesInUse())
                            << where << ", cut after " << budget << " steps: states out of their pool";
                    }
                }
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Faults, BrokenSearch,
                         ::testing::Combine(::testing::Range(size_t(0), std::size(CASES)), ::testing::ValuesIn(ORDERS)),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, SearchOrder>>& info) {
                             return orderedName(CASES[std::get<0>(info.param)].name, std::get<1>(info.param));
                         });

}  // namespace
}  // namespace verifiertest
