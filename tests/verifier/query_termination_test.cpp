// Queries that end wherever a plain search of their model ends: suprema of
// clocks the model does not bound (found unbounded through a loop that
// shifts a zone up in the clock), supremum queries under the optimal trace
// options, and fastest traces over loops in which no time passes. Bounded
// suprema keep their exact values, against reachability queries on random
// models.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "checker_fixture.h"

namespace verifiertest {
namespace {

/// The steps any check here may take; the most one that ends takes is about 40.
constexpr int64_t STEPS = 2000;

/// Every combination of the values given, at reduction level 0.
std::vector<Setting> settings(const std::vector<SearchOrder>& orders, const std::vector<Representation>& representations,
                              const std::vector<Extrapolation>& extrapolations, const std::vector<TraceChoice>& traces)
{
    std::vector<Setting> all;
    for (SearchOrder o : orders)
        for (Representation r : representations)
            for (Extrapolation e : extrapolations)
                for (TraceChoice t : traces)
                    all.push_back({o, r, e, Reduction::NONE, t});
    return all;
}

const std::vector<SearchOrder> EVERY_ORDER(std::begin(ORDERS), std::end(ORDERS));
const std::vector<Extrapolation> EVERY_EXTRAPOLATION(std::begin(EXTRAPOLATIONS), std::end(EXTRAPOLATIONS));

/// Whether a plain search of the whole model ("A[] true") ends under the
/// checker's options.
bool plainSearchEnds(Checker& c)
{
    return c.verdict("A[] true") != "cut";
}

struct SupCase {
    const char* name;
    const char* model;
    const char* query;
    const char* text;  // the exact result
};

const SupCase SUPREMA[] = {
    {"AClockNoModelBoundGrowsThroughALoop",
     "clock x, y;\n"
     "process P() { state a { x <= 1 }; init a; trans a -> a { assign x = 0; }; }\n"
     "system P;",
     "sup: y", "sup:\ny -> inf\n"},
    {"ABoundedClockBesideAnUnboundedOne",
     "clock x, y;\n"
     "process P() { state a { x <= 1 }; init a; trans a -> a { assign x = 0; }; }\n"
     "system P;",
     "sup: x, y", "sup:\nx <= 1\ny -> inf\n"},
    {"CountingLoopsThatRenewTheirClocksBesideOneNothingResets",
     // Each loop renews its clock within a time unit, takes some time and
     // counts its turns modulo 4; y, compared with nothing, is the time
     // passed. The locations and variables come back only after four turns
     // of every loop, which the loop test must find on one path whatever
     // the order asked for.
     "clock x1, x2, x3, x4, y;\n"
     "process P1() { int[0,3] n; state a { x1 < 1 }; init a; trans a -> a { guard x1 > 0; assign x1 = 0, n = (n + 1) % 4; }; }\n"
     "process P2() { int[0,3] n; state a { x2 < 1 }; init a; trans a -> a { guard x2 > 0; assign x2 = 0, n = (n + 1) % 4; }; }\n"
     "process P3() { int[0,3] n; state a { x3 < 1 }; init a; trans a -> a { guard x3 > 0; assign x3 = 0, n = (n + 1) % 4; }; }\n"
     "process P4() { int[0,3] n; state a { x4 < 1 }; init a; trans a -> a { guard x4 > 0; assign x4 = 0, n = (n + 1) % 4; }; }\n"
     "system P1, P2, P3, P4;",
     "sup: y", "sup:\ny -> inf\n"},
    {"AClockGrowingThroughALoopThatSynchronises",
     "clock x, y; chan a;\n"
     "process P() { state p { x <= 1 }; init p; trans p -> p { sync a!; assign x = 0; }; }\n"
     "process Q() { state q; init q; trans q -> q { sync a?; }; }\n"
     "system P, Q;",
     "sup: y", "sup:\ny -> inf\n"},
    {"AClockGrowingThroughABroadcastNoOneHears",
     "clock x, y; broadcast chan b;\n"
     "process P() { state p { x <= 1 }; init p; trans p -> p { sync b!; assign x = 0; }; }\n"
     "system P;",
     "sup: y", "sup:\ny -> inf\n"},
    {"ATokenRingThatRenewsTheClockAtEveryTurn",
     // Every cycle passes the token through S1, which resets t1: no loop
     // leaves t1 alone. Cutting the zones at the thresholds of the other
     // stations' clocks, for loop tests that cannot succeed, multiplied them.
     "clock t1, t2, t3, h1, h2, h3; chan g1, g2, g3, d1, d2, d3;\n"
     "process S1() { state i, b { h1 <= 3 }; init i; trans i -> b { guard t1 >= 5; sync g1?; assign t1 = 0, h1 = 0; }, "
     "i -> b { guard t1 < 5; sync g1?; assign t1 = 0, h1 = 0; }, b -> i { guard h1 >= 1; sync d1!; }; }\n"
     "process S2() { state i, b { h2 <= 3 }; init i; trans i -> b { guard t2 >= 5; sync g2?; assign t2 = 0, h2 = 0; }, "
     "i -> b { guard t2 < 5; sync g2?; assign t2 = 0, h2 = 0; }, b -> i { guard h2 >= 1; sync d2!; }; }\n"
     "process S3() { state i, b { h3 <= 3 }; init i; trans i -> b { guard t3 >= 5; sync g3?; assign t3 = 0, h3 = 0; }, "
     "i -> b { guard t3 < 5; sync g3?; assign t3 = 0, h3 = 0; }, b -> i { guard h3 >= 1; sync d3!; }; }\n"
     "process R() { state r1, w1, r2, w2, r3, w3; commit r1, r2, r3; init r1; trans r1 -> w1 { sync g1!; }, "
     "w1 -> r2 { sync d1?; }, r2 -> w2 { sync g2!; }, w2 -> r3 { sync d2?; }, r3 -> w3 { sync g3!; }, "
     "w3 -> r1 { sync d3?; }; }\n"
     "system S1, S2, S3, R;",
     "sup: t1", "sup:\nt1 <= 9\n"},
    {"AVariableNeverAssignedBesideAnUnboundedClock",
     // Depth-first, the search dives into the loops of Q.q1 first, where the
     // zones of y grow for ever; y is unbounded already in Q.q0.
     "clock x, y; int[0,3] v0;\n"
     "process P() { state p; init p; trans p -> p { assign x = 0; }; }\n"
     "process Q() { state q0, q1 { x <= 1 }; init q0; trans q0 -> q1 {}; }\n"
     "system P, Q;",
     "sup: v0, y", "sup:\nv0 <= 0\ny -> inf\n"},
    {"ALowerBoundOnTheClockStaysPassed",
     "clock x, y;\n"
     "process P() { state a { x <= 3 }; init a; trans a -> a { guard y >= 2; assign x = 0; }; }\n"
     "system P;",
     "sup: y", "sup:\ny -> inf\n"},
    {"AHigherPriorityEdgeWaitsForTheClock",
     // Q's loop is enabled from y = 10 on and then blocks P's reset: y stays below 11.
     "clock x, y;\n"
     "process P() { state a { x <= 1 }; init a; trans a -> a { assign x = 0; }; }\n"
     "process Q() { state q0; init q0; trans q0 -> q0 { guard y >= 10; }; }\n"
     "system P < Q;",
     "sup: y", "sup:\ny < 11\n"},
    {"AnUpperBoundOnTheClockEndsTheLoop",
     "clock x, y;\n"
     "process P() { state a { x <= 1 }; init a; trans a -> a { guard y <= 5; assign x = 0; }; }\n"
     "system P;",
     "sup: y", "sup:\ny <= 6\n"},
    {"AClockPastTheLargestConstantCanStillBeBounded",
     // y is compared with nothing and passes the largest constant, 3.
     "clock x, y;\n"
     "process P() { state a { x <= 3 }, b { x <= 2 }; init a; trans a -> b { guard x >= 3; assign x = 0; }; }\n"
     "system P;",
     "sup: y, x", "sup:\ny <= 5\nx <= 3\n"},
    {"TwoWaysIntoALocationShiftedInTheClock",
     // b is entered at y = 3 or at y = 5, the second zone the first shifted
     // by 2; neither descends from the other.
     "clock x, y;\n"
     "process P() { state a { x <= 5 }, b { x <= 3 }; init a;\n"
     "  trans a -> b { guard x == 3; assign x = 0; }, a -> b { guard x == 5; assign x = 0; }; }\n"
     "system P;",
     "sup: y", "sup:\ny <= 8\n"},
    {"ZonesOfOneSuccessorAreNoAncestorsOfEachOther",
     // The initial zone is split at x = 2, the threshold of x; only the part
     // below resets y, and x stays below 6.
     "clock x, y;\n"
     "process P() { state a { y <= 3 }; init a; trans a -> a { guard x <= 2; assign y = 0; }, a -> a { guard y >= 2; }; }\n"
     "system P;",
     "sup: x", "sup:\nx <= 5\n"},
    {"AClockBelowItsThresholdInEveryHull",
     // Every hull of a holds x = 0, the threshold of x: the part above it
     // comes back shifted up by the loop that resets y.
     "clock x, y;\n"
     "process P() { state a { y <= 1 }; init a; trans a -> a { assign y = 0; }, a -> a { guard x <= 0; }; }\n"
     "system P;",
     "sup: x", "sup:\nx -> inf\n"},
    {"AnOptimalTraceOptionDoesNotApply",
     "clock x, y;\n"
     "process P() { state a, b { y <= 1 }; init a; trans a -> b {}, b -> b { assign y = 0; }; }\n"
     "system P;",
     "sup: x", "sup:\nx -> inf\n"},
};

// Models with diagonal constraints, which the local and the lower/upper
// extrapolations do not take (and no fastest trace is searched for them).
const SupCase DIAGONAL_SUPREMA[] = {
    {"ADiagonalOnAnEdgeNotTaken",
     // x - y > 5 never holds (x <= y): y grows by the loop that resets x.
     "clock x, y;\n"
     "process P() { state l0 { x <= 1 }, l1; init l0; trans l0 -> l0 { assign x = 0; }, l0 -> l1 { guard x - y > 5; }; }\n"
     "system P;",
     "sup: y", "sup:\ny -> inf\n"},
    {"ADiagonalGuardOnTheLoopWithTheClockItResets",
     // y - x is y at the last reset of x: the loop is taken while it is at
     // most 3, the last time at y <= 4; then x <= 1 holds y to 5.
     "clock x, y;\n"
     "process P() { state l0 { x <= 1 }; init l0; trans l0 -> l0 { guard y - x <= 3; assign x = 0; }; }\n"
     "system P;",
     "sup: y", "sup:\ny <= 5\n"},
    {"ADiagonalGuardThatHoldsTheMoreAsTheClockGrows",
     // y - x >= 0 always holds (y is never reset): the loop goes on for ever.
     "clock x, y;\n"
     "process P() { state l0 { x <= 1 }; init l0; trans l0 -> l0 { guard y - x >= 0; assign x = 0; }; }\n"
     "system P;",
     "sup: y", "sup:\ny -> inf\n"},
    {"ADiagonalInvariantWithTheClockTheLoopResets",
     // The same bound through the invariant y - x <= 4, met just after the reset.
     "clock x, y;\n"
     "process P() { state l0 { x <= 1 && y - x <= 4 }; init l0; trans l0 -> l0 { assign x = 0; }; }\n"
     "system P;",
     "sup: y", "sup:\ny <= 5\n"},
    {"ADiagonalBetweenTwoClocksShiftedAlike",
     // z - y stays 0: the invariant compares two clocks the loop leaves alone.
     "clock x, y, z;\n"
     "process P() { state l0 { x <= 1 && z - y <= 2 }; init l0; trans l0 -> l0 { assign x = 0; }; }\n"
     "system P;",
     "sup: y", "sup:\ny -> inf\n"},
    {"AHigherPriorityDiagonalGuardWaitsForTheClock",
     // Q's loop is enabled once y - x, y at the last reset of x, reaches 10,
     // and then blocks P's reset: the last reset comes before y = 11.
     "clock x, y;\n"
     "process P() { state a { x <= 1 }; init a; trans a -> a { assign x = 0; }; }\n"
     "process Q() { state q0; init q0; trans q0 -> q0 { guard y - x >= 10; }; }\n"
     "system P < Q;",
     "sup: y", "sup:\ny < 12\n"},
};

// Under every setting a supremum query ends wherever a plain search of its
// model does, and gives the exact values under the exact settings.
void checkSupremum(const SupCase& q, const std::vector<Setting>& all)
{
    const SearchBudgetScope budget(STEPS);
    Checker c(q.model);
    for (const Setting& setting : all) {
        const std::string where = std::string(q.query) + " under " + setting.text();
        c.setOptions(setting.options());
        Checker::Outcome out = c.check(q.query);
        if (out.verdict == "cut") {
            EXPECT_FALSE(plainSearchEnds(c)) << where << ": did not end where a plain search does";
            continue;
        }
        if (judge(c, setting, q.query, "T", out, where).exact) {
            EXPECT_EQ(q.text, c.checker->getResultText()) << where;
        }
    }
}

std::string caseName(const ::testing::TestParamInfo<SupCase>& info)
{
    return info.param.name;
}

class Suprema : public ::testing::TestWithParam<SupCase> {};

TEST_P(Suprema, EndWhereverAPlainSearchEndsWithTheExactValues)
{
    // The compact representation and the shortest and some traces search as
    // the plain DBMs and the fastest trace do.
    checkSupremum(GetParam(), settings(EVERY_ORDER, {Representation::ZONES, Representation::BIT_STATE, Representation::CONVEX_HULL}, EVERY_EXTRAPOLATION,
                                       {TraceChoice::NONE, TraceChoice::FASTEST}));
}

INSTANTIATE_TEST_SUITE_P(Cases, Suprema, ::testing::ValuesIn(SUPREMA), caseName);

class DiagonalSuprema : public ::testing::TestWithParam<SupCase> {};

TEST_P(DiagonalSuprema, EndWhereverAPlainSearchEndsWithTheExactValues)
{
    checkSupremum(GetParam(),
                  settings(EVERY_ORDER, {std::begin(REPRESENTATIONS), std::end(REPRESENTATIONS)},
                           {Extrapolation::AUTOMATIC, Extrapolation::NONE, Extrapolation::DIFFERENCE}, {TraceChoice::NONE, TraceChoice::SHORTEST}));
}

INSTANTIATE_TEST_SUITE_P(Cases, DiagonalSuprema, ::testing::ValuesIn(DIAGONAL_SUPREMA), caseName);

/// A token ring of n stations: R hands the token to each in turn, at once;
/// station k renews tk and hk as it takes the token (tk compared with 5 on
/// the way) and holds it between 1 and 3 time units.
std::string tokenRing(int n)
{
    std::ostringstream out;
    out << "clock";
    for (int k = 1; k <= n; ++k)
        out << (k == 1 ? " " : ", ") << "t" << k << ", h" << k;
    out << "; chan";
    for (int k = 1; k <= n; ++k)
        out << (k == 1 ? " " : ", ") << "g" << k << ", d" << k;
    out << ";\n";
    for (int k = 1; k <= n; ++k)
        out << "process S" << k << "() { state i, b { h" << k << " <= 3 }; init i; trans i -> b { guard t" << k
            << " >= 5; sync g" << k << "?; assign t" << k << " = 0, h" << k << " = 0; }, i -> b { guard t" << k
            << " < 5; sync g" << k << "?; assign t" << k << " = 0, h" << k << " = 0; }, b -> i { guard h" << k
            << " >= 1; sync d" << k << "!; }; }\n";
    out << "process R() { state";
    for (int k = 1; k <= n; ++k)
        out << (k == 1 ? " " : ", ") << "r" << k << ", w" << k;
    out << "; commit";
    for (int k = 1; k <= n; ++k)
        out << (k == 1 ? " " : ", ") << "r" << k;
    out << "; init r1; trans";
    for (int k = 1; k <= n; ++k)
        out << (k == 1 ? " " : ", ") << "r" << k << " -> w" << k << " { sync g" << k << "!; }, w" << k << " -> r"
            << k % n + 1 << " { sync d" << k << "?; }";
    out << "; }\nsystem";
    for (int k = 1; k <= n; ++k)
        out << (k == 1 ? " " : ", ") << "S" << k;
    out << ", R;";
    return out.str();
}

TEST(Suprema, OfAClockEveryCycleRenewsCostAboutAsMuchAsThePlainSearch)
{
    // Every cycle passes the token through S1, which renews t1: no loop
    // leaves t1 alone. Cutting the zones at the other clocks' thresholds, for
    // loop tests that cannot succeed, multiplied them with every station.
    // Between two turns of S1 each station holds the token for at most 3.
    const int stations = 5;
    Checker c(tokenRing(stations));
    const SearchBudgetScope unbounded(-1);
    ASSERT_EQ("T", c.verdict("A[] true"));
    const int64_t plain = searchBudget.spent;
    Checker::Outcome out = c.check("sup: t1", 3 * plain);
    ASSERT_NE("cut", out.verdict) << "the plain search took " << plain << " steps";
    EXPECT_EQ("sup:\nt1 <= " + std::to_string(3 * stations) + "\n", c.checker->getResultText());
}

// ---- Random models against reachability ----

/// A random model of three processes over clocks x, y and z: invariants,
/// guards and resets on any clock, a counter some edges step and guard, a
/// channel, sometimes committed locations and a priority; with diagonals,
/// some guards and invariants compare two clocks.
std::string randomModel(uint32_t seed, bool diagonals = false)
{
    std::mt19937 random(seed);
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    const char* clocks[3] = {"x", "y", "z"};
    std::ostringstream out;
    out << "clock x, y, z; int[0,2] k; chan ch;\n";
    for (int p = 0; p < 3; ++p) {
        out << "process P" << p << "() { state";
        for (int l = 0; l < 3; ++l) {
            out << (l == 0 ? " " : ", ") << "l" << l;
            if (pick(2) == 0) {
                out << " { " << clocks[pick(3)] << " <= " << 1 + pick(4);
                if (diagonals && pick(3) == 0) {
                    const int a = pick(3);
                    out << " && " << clocks[a] << " - " << clocks[(a + 1 + pick(2)) % 3] << " <= " << pick(4);
                }
                out << " }";
            }
        }
        out << ";";
        if (pick(4) == 0)
            out << " commit l2;";
        out << " init l0; trans";
        const int edges = 2 + pick(3);
        for (int k = 0; k < edges; ++k) {
            out << (k == 0 ? " " : ", ") << "l" << pick(3) << " -> l" << pick(3) << " {";
            if (diagonals && pick(3) == 0) {
                const int a = pick(3);
                out << " guard " << clocks[a] << " - " << clocks[(a + 1 + pick(2)) % 3]
                    << (pick(2) == 0 ? " >= " : " <= ") << pick(5) - 2 << ";";
            } else if (pick(3) != 0)
                out << " guard " << clocks[pick(3)] << (pick(2) == 0 ? " >= " : " <= ") << pick(5)
                    << (pick(4) == 0 ? " && k == 1" : "") << ";";
            if (pick(5) == 0)
                out << " sync ch" << (p == 0 ? "!" : "?") << ";";
            if (pick(2) == 0)
                out << " assign " << clocks[pick(3)] << " = 0" << (pick(3) == 0 ? ", k = (k + 1) % 3" : "") << ";";
            out << " }";
        }
        out << "; }\n";
    }
    out << (pick(4) == 0 ? "system P0 < P1, P2;" : "system P0, P1, P2;");
    return out.str();
}

/// "c -> inf", "c <= v" or "c < v" checked by reachability of larger values.
std::string confirmSupremum(Checker& reference, const std::string& clock, const std::string& line)
{
    const SearchBudgetScope unbounded(-1);  // plain searches end, some after thousands of states
    const std::string prefix = clock + " ";
    if (line == prefix + "-> inf")
        return reference.verdict("E<> " + clock + " > 100") == "T" ? "" : "no value above 100";
    const bool strict = line.rfind(prefix + "< ", 0) == 0;
    const std::string value = line.substr(prefix.size() + (strict ? 2 : 3));
    const std::string reached = strict ? " > " + std::to_string(std::stoi(value) - 1) : " >= " + value;
    const std::string passed = strict ? " >= " + value : " > " + value;
    if (reference.verdict("E<> " + clock + passed) != "F")
        return clock + passed + " is reachable";
    if ((!strict || std::stoi(value) > 0) && reference.verdict("E<> " + clock + reached) != "T")
        return clock + reached + " is not reachable";
    return "";
}

/// The bound of a supremum line ("c -> inf", "c <= v", "c < v") as a raw
/// bound, to compare two of them.
raw_t supremumBound(const std::string& clock, const std::string& line)
{
    const std::string prefix = clock + " ";
    if (line == prefix + "-> inf")
        return DBM_INFINITY;
    const bool strict = line.rfind(prefix + "< ", 0) == 0;
    const int32_t value = std::stoi(line.substr(prefix.size() + (strict ? 2 : 3)));
    return strict ? dbm_raw_lt(value) : dbm_raw_le(value);
}

/// The suprema of random models, confirmed by reachability queries, are
/// those of every exact setting; over convex hulls they are upper bounds.
void checkRandomSuprema(bool diagonals, const std::vector<Extrapolation>& extrapolations, uint32_t seeds)
{
    const SearchBudgetScope budget(STEPS);
    // The exact settings in every order, convex hulls breadth-first.
    std::vector<Setting> all = settings({SearchOrder::BREADTH_FIRST, SearchOrder::DEPTH_FIRST, SearchOrder::RANDOM_DEPTH_FIRST}, {Representation::ZONES},
                                        extrapolations, {TraceChoice::NONE});
    for (const Setting& hull : settings({SearchOrder::BREADTH_FIRST}, {Representation::CONVEX_HULL}, extrapolations, {TraceChoice::NONE}))
        all.push_back(hull);
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
        const std::string model = randomModel(seed, diagonals);
        for (const std::string clock : {"x", "y", "z"}) {
            const std::string query = "sup: " + clock;
            const std::string where = "seed " + std::to_string(seed) + ", " + query + "\n" + model + "\n";
            std::string text;
            std::string line;
            {
                Checker reference(model);
                ASSERT_FALSE(reference.model->hasErrors()) << model << reference.model.errors();
                ASSERT_EQ("T", reference.verdict(query)) << where;
                text = reference.checker->getResultText();
                line = text.substr(5, text.size() - 6);  // "sup:\n" ... "\n"
                EXPECT_EQ("", confirmSupremum(reference, clock, line)) << where << text;
            }
            Checker c(model);
            for (const Setting& setting : all) {
                c.setOptions(setting.options());
                const std::string verdict = c.verdict(query);
                if (verdict == "cut") {
                    EXPECT_FALSE(plainSearchEnds(c)) << where << setting.text() << ": did not end";
                    continue;
                }
                const std::string found = c.checker->getResultText();
                if (setting.representation == Representation::ZONES) {
                    EXPECT_EQ(text, found) << where << setting.text();
                    continue;
                }
                EXPECT_EQ("M", verdict) << where << setting.text();
                ASSERT_EQ(found.rfind("sup:\n" + clock + " ", 0), 0u) << where << setting.text() << found;
                EXPECT_GE(supremumBound(clock, found.substr(5, found.size() - 6)), supremumBound(clock, line))
                    << where << setting.text() << found;
            }
        }
    }
}

TEST(SupremaOfRandomModels, AreConfirmedByReachabilityAndAgreeUnderEverySetting)
{
    checkRandomSuprema(false, {Extrapolation::AUTOMATIC, Extrapolation::NONE, Extrapolation::DIFFERENCE, Extrapolation::LOCAL}, 8);
}

TEST(SupremaOfRandomModels, WithDiagonalsAreConfirmedByReachabilityAndAgreeUnderEverySetting)
{
    checkRandomSuprema(true, {Extrapolation::AUTOMATIC, Extrapolation::NONE, Extrapolation::DIFFERENCE}, 24);
}

// ---- Fastest traces ----

// The first way found to g, through w, takes 10 time units; the fastest one,
// through m1, m2 and m3, one. In s time passes only through its loop, which
// may also be taken without delay.
const char* const ZERO_TIME_DETOUR =
    "clock x, y;\n"
    "process P() { state s { y <= 1 }, w, m1, m2, m3, g; init s;\n"
    "  trans s -> s { assign y = 0; }, s -> w {}, w -> g { guard x >= 10; },\n"
    "        s -> m1 { guard x >= 1; }, m1 -> m2 {}, m2 -> m3 {}, m3 -> g {}; }\n"
    "system P;";

// Wherever the plain search finds g, the search for the fastest trace ends
// too, with the way through m1. (Breadth-first without extrapolation the
// plain search never reaches w: each turn of the loop makes a zone of w that
// covers the one still waiting.)
TEST(FastestTraces, EndOverLoopsWithoutDelayWhereverThePlainSearchEnds)
{
    const SearchBudgetScope budget(STEPS);
    Checker c(ZERO_TIME_DETOUR);
    for (const Setting& setting : settings(EVERY_ORDER, {Representation::ZONES, Representation::COMPACT_ZONES}, EVERY_EXTRAPOLATION,
                                           {TraceChoice::FASTEST})) {
        Setting plain = setting;
        plain.trace = TraceChoice::NONE;
        c.setOptions(plain.options());
        if (c.verdict("E<> P.g") != "T")
            continue;
        c.setOptions(setting.options());
        Checker::Outcome out = c.check("E<> P.g");
        ASSERT_EQ("T", out.verdict) << setting.text();
        ASSERT_FALSE(out.job->getTrace().isNull()) << setting.text();
        EXPECT_EQ(" | P.s\nP.s->m1 | P.m1\nP.m1->m2 | P.m2\nP.m2->m3 | P.m3\nP.m3->g | P.g\n", c.replay(*out.job))
            << setting.text();
        EXPECT_EQ("", c.validateTrace(*out.job)) << setting.text();
    }
}

}  // namespace
}  // namespace verifiertest
