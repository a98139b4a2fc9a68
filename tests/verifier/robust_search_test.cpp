// Robust checks on random one-process models whose loops run through shared
// locations, with zero-time guards, resets of some clocks and invariants:
// the searches' shortcuts in their loop tests must not change what they
// find. Every E<>* query answers the same, with the same trace, whether loop
// tests first bound a loop by the images along its last steps or go
// straight to its fixpoints. And loops through one location that drift
// only taken in turn: wherever the same loops laid out one after the other
// drift, the model with the loops side by side drifts too.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "checker_fixture.h"
#include "verifier/robust_checker.h"

namespace verifiertest {
namespace {

struct HubModel {
    std::string text;
    std::vector<std::string> queries;
};

/// Loops of one to three edges through l0 or l1 (so that several loops meet
/// in one state), guards that mostly pin a clock at 0, 1 or 2, and resets of
/// about a third of the clocks per edge; queries ask for each location
/// whether a clock or a difference of two passes a constant.
HubModel hubModel(uint32_t seed)
{
    std::mt19937 random(seed);
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    static const char* const names[] = {"x", "y", "z", "w"};
    static const char* const relations[] = {"<=", "<=", ">=", "=="};
    static const int constants[] = {0, 0, 1, 2};
    const int clocks = 2 + pick(3);
    const int locations = 3 + pick(3);
    std::ostringstream out;
    out << "clock";
    for (int c = 0; c < clocks; ++c)
        out << (c == 0 ? " " : ", ") << names[c];
    out << ";\nprocess P() { state";
    for (int l = 0; l < locations; ++l) {
        out << (l == 0 ? " l" : ", l") << l;
        if (pick(2) == 0) {
            out << " {";
            const int bounded = 1 + pick(clocks - 1);
            for (int c = 0; c < bounded; ++c)
                out << (c == 0 ? " " : " && ") << names[(c + l) % clocks] << " <= " << 1 + pick(3);
            out << " }";
        }
    }
    out << "; init l0; trans";
    auto edge = [&](int from, int to, bool first) {
        out << (first ? " l" : ", l") << from << " -> l" << to << " {";
        const int atoms = std::vector<int>{0, 1, 1, 2}[size_t(pick(4))];
        for (int a = 0; a < atoms; ++a)
            out << (a == 0 ? " guard " : " && ") << names[pick(clocks)] << " " << relations[pick(4)] << " "
                << constants[pick(4)];
        if (atoms > 0)
            out << ";";
        bool any = false;
        for (int c = 0; c < clocks; ++c)
            if (pick(20) < 7) {
                out << (any ? ", " : " assign ") << names[c] << " = 0";
                any = true;
            }
        if (any)
            out << ";";
        out << " }";
    };
    const int loops = 3 + pick(5);
    bool first = true;
    for (int k = 0; k < loops; ++k) {
        const int hub = pick(3) == 0 ? 1 : 0;
        const int length = std::vector<int>{1, 2, 2, 3}[size_t(pick(4))];
        int at = hub;
        for (int step = 0; step < length; ++step) {
            const int next = step + 1 == length ? hub : pick(locations);
            edge(at, next, first);
            first = false;
            at = next;
        }
    }
    out << "; }\nsystem P;";

    HubModel model{out.str(), {}};
    for (int l = 0; l < locations; ++l) {
        const std::string at = "E<>* P.l" + std::to_string(l);
        for (int c = 0; c < clocks; ++c)
            model.queries.push_back(at + " && " + names[c] + " > " + std::to_string(2 + pick(3)));
        const int a = pick(clocks);
        const int b = (a + 1 + pick(clocks - 1)) % clocks;
        model.queries.push_back(at + " && " + names[a] + " - " + names[b] + " > " + std::to_string(1 + pick(3)));
    }
    return model;
}

/// The seeds of one shard's models: every shards-th of VELTAR_ROBUST_MODELS
/// (models unless set) from the shard on, or only VELTAR_ROBUST_SEED, to
/// replay a failure.
std::vector<uint32_t> shardSeeds(int shard, int shards, int models)
{
    const int count = fromEnvironment("VELTAR_ROBUST_MODELS", models);
    const int only = fromEnvironment("VELTAR_ROBUST_SEED", 0);
    std::vector<uint32_t> seeds;
    for (int m = shard; m < count; m += shards)
        if (only == 0 || m + 1 == only)
            seeds.push_back(uint32_t(m) + 1);
    return seeds;
}

/// The representations and extrapolations the checks run under: the
/// automatic, the difference and the local extrapolation, each telling its
/// bounds in its own way.
constexpr std::pair<Representation, Extrapolation> SETTINGS[] = {
    {Representation::ZONES, Extrapolation::AUTOMATIC},
    {Representation::COMPACT_ZONES, Extrapolation::DIFFERENCE},
    {Representation::ZONES, Extrapolation::LOCAL}};

/// Options for one of SETTINGS, depth first, with the trace kind.
base::OptionsRecord settingOptions(Representation representation, Extrapolation extrapolation, TraceKind trace)
{
    base::OptionsRecord options = optionsWith(representation, SearchOrder::DEPTH_FIRST, trace);
    options.extrapolation = extrapolation;
    return options;
}

/// The steps a check may take before it counts as cut: the loop tests of a
/// few of these models run for minutes without the bound.
constexpr int64_t BUDGET = 4000;

/// A query's answers and replayed traces without the bound (0) and with it (1).
struct BothWays {
    std::string verdict[2];
    std::string trace[2];
    bool cut() const { return verdict[0] == "cut" || verdict[1] == "cut"; }
};

BothWays withAndWithoutBound(Checker& c, const std::string& query)
{
    BothWays out;
    for (const int slot : {0, 1}) {
        const ValueScope<bool> scope(robustLastStepsBound, slot == 1);
        Checker::Outcome outcome = c.check(query, BUDGET);
        out.verdict[slot] = outcome.verdict;
        out.trace[slot] = outcome.job ? c.replay(*outcome.job) : "";
    }
    return out;
}

TEST(RobustShortcut, StopsAtImagesWhoseDriftMayShrink)
{
    // The loops through l0 pass zones unbounded above, where the drift adds
    // the zone above every clock's bound and above its greatest lower bound
    // among the zones: a smaller federation can have a smaller greatest
    // lower bound and so a larger drift zone. Bounding the loop by such an
    // image would drop an enlargement that the fixpoints find (and lead
    // the search elsewhere: a longer trace to the same goal).
    Checker c("clock x, y, z;\n"
              "process P() { state l0, l1 { y <= 3 }, l2, l3, l4 { y <= 3 }; init l0;\n"
              "  trans l0 -> l2 { guard z <= 0; }, l2 -> l0 { guard x >= 0; assign y = 0; },\n"
              "        l0 -> l4 { guard y == 0; assign z = 0; }, l4 -> l0 { guard z >= 0 && y <= 1; assign z = 0; },\n"
              "        l0 -> l0 { guard x <= 1; assign x = 0, z = 0; }, l0 -> l0 { assign x = 0; },\n"
              "        l0 -> l0 { guard x <= 2 && y == 2; assign y = 0; }; }\n"
              "system P;",
              optionsWith(Representation::ZONES, SearchOrder::DEPTH_FIRST, TraceKind::SOME));
    const BothWays out = withAndWithoutBound(c, "E<>* P.l4 && z > 2");
    EXPECT_EQ("T", out.verdict[0]);
    EXPECT_EQ(out.verdict[0], out.verdict[1]);
    EXPECT_EQ(out.trace[0], out.trace[1]);
}

class RobustShortcuts : public ::testing::TestWithParam<int> {};

TEST_P(RobustShortcuts, LoopTestsFindTheSameWithAndWithoutTheLastStepsBound)
{
    int compared = 0;
    for (const uint32_t seed : shardSeeds(GetParam(), 8, 48)) {
        const HubModel model = hubModel(seed);
        SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + model.text);
        Checker c(model.text);
        ASSERT_FALSE(c.model->hasErrors()) << c.model.errors();
        for (const auto& [representation, extrapolation] : SETTINGS) {
            c.setOptions(settingOptions(representation, extrapolation, TraceKind::SOME));
            for (const std::string& query : model.queries) {
                if (extrapolation == Extrapolation::LOCAL && query.find(" - ") != std::string::npos)
                    continue;  // refused: local bounds do not keep differences
                const BothWays out = withAndWithoutBound(c, query);
                if (out.cut())
                    continue;
                ++compared;
                EXPECT_EQ(out.verdict[0], out.verdict[1]) << query << " extrapolation " << number(extrapolation);
                EXPECT_EQ(out.trace[0], out.trace[1]) << query << " extrapolation " << number(extrapolation);
            }
        }
    }
    EXPECT_GT(compared, 0) << "every check was cut";
}

INSTANTIATE_TEST_SUITE_P(Shards, RobustShortcuts, ::testing::Range(0, 8));

struct LoopRow {
    std::string sideBySide;  // the loops through l0
    std::string inTurn;      // the same loops one after the other
    std::string query;       // reach c or d with x > 2, in each
    std::string inTurnQuery;
};

/// Two to four zero-time loops from l0 back to l0: loop i resets y_i (and
/// now and then another y), needs most other y at 0, and may bound or reset
/// z; it ends through c, through a location of its own and then c, or
/// through d, where c and d bound every y by 1.
LoopRow loopRow(uint32_t seed)
{
    std::mt19937 random(seed);
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    const int k = 2 + pick(3);
    auto y = [](int i) { return "y" + std::to_string(i + 1); };
    std::vector<std::string> guards, assigns;
    std::string clocks = "clock x, z", invariant;
    for (int i = 0; i < k; ++i) {
        std::string guard, assign = y(i) + " = 0";
        for (int j = 0; j < k; ++j) {
            if (j != i && pick(4) != 0)
                guard += (guard.empty() ? "" : " && ") + y(j) + " <= 0";
            if (j != i && pick(5) == 0)
                assign += ", " + y(j) + " = 0";
        }
        if (pick(2) == 0)
            guard += (guard.empty() ? "" : " && ") + std::string("z <= 3");
        if (pick(3) == 0)
            assign += ", z = 0";
        guards.push_back(guard.empty() ? "true" : guard);
        assigns.push_back(assign);
        clocks += ", " + y(i);
        invariant += (invariant.empty() ? "" : " && ") + y(i) + " <= 1";
    }
    LoopRow row;
    std::ostringstream side, turn;
    std::vector<int> via;
    side << clocks << ";\nprocess P() { state l0";
    for (int i = 0; i < k; ++i) {
        via.push_back(pick(3));  // 0 through c, 1 through b_i and c, 2 through d
        side << ", a" << i << (via.back() == 1 ? ", b" + std::to_string(i) : "");
    }
    side << ", c { " << invariant << " }, d { " << invariant << " }; init l0;\n  trans";
    for (int i = 0; i < k; ++i) {
        const std::string n = std::to_string(i);
        side << " l0 -> a" << n << " { guard " << guards[size_t(i)] << "; assign " << assigns[size_t(i)] << "; },"
             << (via[size_t(i)] == 0 ? " a" + n + " -> c { },"
                 : via[size_t(i)] == 1 ? " a" + n + " -> b" + n + " { }, b" + n + " -> c { },"
                                      : " a" + n + " -> d { },");
    }
    side << " c -> l0 { }, d -> l0 { }; }\nsystem P;";
    turn << clocks << ";\nprocess P() { state";
    for (int i = 0; i < k; ++i)
        turn << (i == 0 ? " " : ", ") << "l" << i << ", a" << i << ", b" << i << ", c" << i << " { " << invariant << " }";
    turn << "; init l0;\n  trans";
    row.inTurnQuery = "E<>* (";
    for (int i = 0; i < k; ++i) {
        const std::string n = std::to_string(i);
        turn << (i == 0 ? " " : ", ") << "l" << n << " -> a" << n << " { guard " << guards[size_t(i)] << "; assign "
             << assigns[size_t(i)] << "; }, "
             << (via[size_t(i)] == 1 ? "a" + n + " -> b" + n + " { }, b" + n : "a" + n) << " -> c" << n << " { }, c" << n
             << " -> l" << (i + 1) % k << " { }";
        row.inTurnQuery += (i == 0 ? "P.c" : " || P.c") + n;
    }
    turn << "; }\nsystem P;";
    row.inTurnQuery += ") && x > 2";
    row.sideBySide = side.str();
    row.inTurn = turn.str();
    row.query = "E<>* (P.c || P.d) && x > 2";
    return row;
}

class RobustRows : public ::testing::TestWithParam<int> {};

TEST_P(RobustRows, LoopsSideBySideDriftWhereverTheyDriftOneAfterTheOther)
{
    int drifting = 0;
    for (const uint32_t seed : shardSeeds(GetParam(), 4, 200)) {
        const LoopRow row = loopRow(seed);
        SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + row.sideBySide + "\n" + row.inTurn);
        // One model checker at a time: each is built for its check.
        {
            Checker side(row.sideBySide);
            ASSERT_FALSE(side.model->hasErrors()) << side.model.errors();
        }
        {
            Checker turn(row.inTurn);
            ASSERT_FALSE(turn.model->hasErrors()) << turn.model.errors();
        }
        for (const auto& [representation, extrapolation] : SETTINGS) {
            const base::OptionsRecord options = settingOptions(representation, extrapolation, TraceKind::NONE);
            const std::string inTurn = Checker(row.inTurn, options).check(row.inTurnQuery, BUDGET).verdict;
            if (inTurn != "T")
                continue;
            const std::string sideBySide = Checker(row.sideBySide, options).check(row.query, BUDGET).verdict;
            if (sideBySide == "cut")
                continue;
            ++drifting;
            EXPECT_EQ("T", sideBySide) << "extrapolation " << number(extrapolation);
        }
    }
    EXPECT_GT(drifting, 0) << "no row drifted";
}

INSTANTIATE_TEST_SUITE_P(Shards, RobustRows, ::testing::Range(0, 4));

class RobustBudget : public ::testing::TestWithParam<int> {};

// The bounded budget of a transition only cuts work: on the models with
// loops through shared locations and on the rows of loops, each laid out
// both ways, every check answers as the search whose budget grows along the
// whole path, wherever that ends within its steps and both answers are
// definite (a search that keeps more loops than it may answers "maybe").
TEST_P(RobustBudget, AnswersAsTheSearchWithAnUnboundedBudgetWhereThatEnds)
{
    int compared = 0;
    for (const uint32_t seed : shardSeeds(GetParam(), 4, 24)) {
        const HubModel hub = hubModel(seed);
        const LoopRow row = loopRow(seed);
        const std::pair<std::string, std::vector<std::string>> models[] = {
            {hub.text, hub.queries}, {row.sideBySide, {row.query}}, {row.inTurn, {row.inTurnQuery}}};
        for (const auto& [text, queries] : models) {
            SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + text);
            Checker c(text);
            ASSERT_FALSE(c.model->hasErrors()) << c.model.errors();
            for (const auto& [representation, extrapolation] : SETTINGS) {
                c.setOptions(settingOptions(representation, extrapolation, TraceKind::SOME));
                for (const std::string& query : queries) {
                    if (extrapolation == Extrapolation::LOCAL && query.find(" - ") != std::string::npos)
                        continue;
                    std::string unbounded;
                    {
                        const ValueScope<bool> scope(robustSearchBounded, false);
                        unbounded = c.check(query, BUDGET).verdict;
                    }
                    if (unbounded == "cut")
                        continue;
                    const std::string bounded = c.check(query, BUDGET).verdict;
                    if (unbounded == "N" || bounded == "N")
                        continue;
                    ++compared;
                    EXPECT_EQ(unbounded, bounded) << query << " extrapolation " << number(extrapolation);
                }
            }
        }
    }
    EXPECT_GT(compared, 0) << "every check was cut";
}

INSTANTIATE_TEST_SUITE_P(Shards, RobustBudget, ::testing::Range(0, 4));

}  // namespace
}  // namespace verifiertest
