// Reachability and invariance verdicts on random timed networks with channel
// or process priorities, under the option settings, against the answers of
// the maximal-bound extrapolation (exact for every constraint up to the
// largest constants) and, where its search ends, of no extrapolation. The
// edges that rank higher get lower-bound guards, which block the lower ones
// below their constants; every returned trace is replayed. Each shard must
// compare most of its answers. With diagonal guards added, the suprema of
// the clocks end under every setting that extrapolates, but over convex
// hulls.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "checker_fixture.h"

namespace verifiertest {
namespace {

constexpr int PROCESSES = 2;
constexpr int LOCATIONS = 4;

/// How the network ranks its transitions.
enum class Ranking { ChannelAboveChannel, ChannelsAroundDefault, Processes };

struct RandomEdge {
    int from, to;
    int sync;           // 0 internal, 1 a, 2 b
    bool send;          // for a sync: sender or receiver
    int clock;          // 0 x, 1 y
    int guardKind;      // 0 none, 1 >=, 2 >, 3 <=, 4 <
    int constant;
    int reset;          // -1 none, else the clock reset
    int diagonalKind = 0;  // 0 none, else the relation of x - y to diagonalConstant, as guardKind
    int diagonalConstant = 0;
};

struct RandomNetwork {
    Ranking ranking;
    std::vector<std::vector<RandomEdge>> edges;  // per process
    std::vector<int> invariant;                  // per process: the bound of an invariant in l1, or -1
    std::vector<int> invariantClock;             // per process: its clock
    int keeper = -1;                             // the bound of x in every location of P0, or -1

    std::string text() const
    {
        static const char* const clocks[] = {"x", "y"};
        static const char* const relations[] = {"", ">=", ">", "<=", "<"};
        std::ostringstream out;
        out << "clock x, y; chan a, b;";
        if (ranking == Ranking::ChannelAboveChannel)
            out << " chan priority a < b;";
        else if (ranking == Ranking::ChannelsAroundDefault)
            out << " chan priority a < default < b;";
        out << "\n";
        for (int p = 0; p < PROCESSES; ++p) {
            out << "process P" << p << "() { state ";
            for (int l = 0; l < LOCATIONS; ++l) {
                std::string bound;
                if (p == 0 && keeper >= 0)
                    bound = "x <= " + std::to_string(keeper);
                if (l == 1 && invariant[size_t(p)] >= 0)
                    bound += (bound.empty() ? "" : " && ") + std::string(clocks[invariantClock[size_t(p)]]) +
                             " <= " + std::to_string(invariant[size_t(p)]);
                out << (l == 0 ? "" : ", ") << "l" << l << (bound.empty() ? "" : " { " + bound + " }");
            }
            out << "; init l0;";
            const std::vector<RandomEdge>& list = edges[size_t(p)];
            for (size_t k = 0; k < list.size(); ++k) {
                const RandomEdge& e = list[k];
                out << (k == 0 ? " trans " : ", ") << "l" << e.from << " -> l" << e.to << " {";
                if (e.guardKind != 0 || e.diagonalKind != 0) {
                    out << " guard ";
                    if (e.guardKind != 0)
                        out << clocks[e.clock] << " " << relations[e.guardKind] << " " << e.constant;
                    if (e.guardKind != 0 && e.diagonalKind != 0)
                        out << " && ";
                    if (e.diagonalKind != 0)
                        out << "x - y " << relations[e.diagonalKind] << " " << e.diagonalConstant;
                    out << ";";
                }
                if (e.sync != 0)
                    out << " sync " << (e.sync == 1 ? "a" : "b") << (e.send ? "!" : "?") << ";";
                if (e.reset >= 0)
                    out << " assign " << clocks[e.reset] << " = 0;";
                out << " }";
            }
            if (!list.empty())
                out << ";";
            out << " }\n";
        }
        // A receiver on both channels, so that every send can be taken.
        out << "process R() { state r; init r; trans r -> r { sync a?; }, r -> r { sync b?; }; }\n";
        out << (ranking == Ranking::Processes ? "system R < P0 < P1;" : "system P0, P1, R;");
        return out.str();
    }
};

/// A network whose higher-ranked edges (on b, internal ones above a, or those
/// of P1) get lower-bound guards, the others an upper bound or none; with
/// diagonals, a third of the edges compare x - y too, and P0 bounds x in
/// every location and resets it on half of its edges: y then grows only
/// through loops of P0.
RandomNetwork randomNetwork(uint32_t seed, bool diagonals = false)
{
    std::mt19937 random(seed);
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    RandomNetwork n;
    n.ranking = Ranking(pick(3));
    for (int p = 0; p < PROCESSES; ++p) {
        n.invariant.push_back(pick(5) == 0 ? 3 + pick(4) : -1);
        n.invariantClock.push_back(pick(2));
        std::vector<RandomEdge> list;
        const int count = 3 + pick(3);
        for (int k = 0; k < count; ++k) {
            RandomEdge e{};
            e.from = pick(LOCATIONS);
            e.to = pick(LOCATIONS);
            e.sync = pick(3);
            e.send = pick(2) == 0;
            e.clock = pick(2);
            const bool higher = n.ranking == Ranking::Processes ? p == 1
                                : n.ranking == Ranking::ChannelAboveChannel ? e.sync == 2
                                                                             : e.sync != 1;
            e.guardKind = higher ? 1 + pick(2) : (pick(4) != 0 ? 0 : 3 + pick(2));
            e.constant = 1 + pick(6);
            e.reset = pick(5) == 0 ? pick(2) : -1;
            if (diagonals && pick(3) == 0) {
                e.diagonalKind = 1 + pick(4);
                e.diagonalConstant = pick(7) - 3;
            }
            if (diagonals && p == 0 && pick(2) == 0)
                e.reset = 0;
            list.push_back(e);
        }
        n.edges.push_back(list);
    }
    if (diagonals)
        n.keeper = 2 + pick(4);
    return n;
}

/// The reachability of every location but the initial ones, and a few
/// queries over locations and clocks.
std::vector<std::string> randomQueries(uint32_t seed)
{
    std::mt19937 random(seed * 104729u);
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    auto location = [&] { return "P" + std::to_string(pick(PROCESSES)) + ".l" + std::to_string(pick(LOCATIONS)); };
    std::vector<std::string> queries;
    for (int p = 0; p < PROCESSES; ++p)
        for (int l = 1; l < LOCATIONS; ++l)
            queries.push_back("E<> P" + std::to_string(p) + ".l" + std::to_string(l));
    const std::string clock = pick(2) == 0 ? "x" : "y";
    queries.push_back("E<> " + location() + " && " + clock + " < " + std::to_string(1 + pick(5)));
    queries.push_back("A[] !(P0.l" + std::to_string(1 + pick(LOCATIONS - 1)) + " && P1.l" +
                      std::to_string(1 + pick(LOCATIONS - 1)) + ")");
    queries.push_back("A[] " + location() + " imply " + clock + " >= " + std::to_string(1 + pick(5)));
    return queries;
}


/// The reference setting: breadth-first with the maximal bounds.
base::OptionsRecord maximalBounds()
{
    base::OptionsRecord o = optionsWith(Representation::ZONES);
    o.extrapolation = Extrapolation::DIFFERENCE;
    return o;
}

/// The steps (explored states, followed transitions, loop tests) a search without
/// extrapolation may take before its answer counts as not found.
constexpr int UNEXTRAPOLATED_BUDGET = 3000;

/// What one shard compared: the answers without extrapolation against the
/// maximal bounds' (some cut by their budget), the answers under the settings
/// (those without extrapolation may be cut too), and the traces replayed.
struct Figures {
    int unextrapolated = 0, unextrapolatedCut = 0, checks = 0, cut = 0, traces = 0;

    std::string text() const
    {
        return std::to_string(unextrapolated - unextrapolatedCut) + " of " + std::to_string(unextrapolated) +
               " answers without extrapolation compared, " + std::to_string(checks - cut) + " of " +
               std::to_string(checks) + " checks under the settings, " + std::to_string(traces) + " traces replayed";
    }
    /// Where the shard compared less than it must, or "": most of its
    /// answers (a little below the least a shard compares), and a trace.
    std::string belowFloor() const
    {
        std::string faults;
        if (unextrapolated - unextrapolatedCut < 0.9 * unextrapolated)
            faults += "fewer than 90 % of the answers without extrapolation compared; ";
        if (checks - cut < 0.95 * checks)
            faults += "fewer than 95 % of the checks compared; ";
        if (traces == 0)
            faults += "no trace replayed; ";
        return faults;
    }
};

class PriorityOracle : public ::testing::TestWithParam<int> {};

/// What one shard of a test below walks: the number of networks and the
/// share of the settings each is checked under (every n-th, starting one
/// further along with each network of the shard, so that the networks of a
/// shard meet every trace option). VELTAR_PRIORITY_MODELS and
/// VELTAR_PRIORITY_SETTING_SHARE set them for a longer run, and
/// VELTAR_PRIORITY_SEED picks the network of one seed, to replay a failure.
struct ShardRun {
    static constexpr int SHARDS = 8;
    const int models, share, only;
    const CycleTestCredit usual = cycleTestCredit;

    explicit ShardRun(int defaultModels)
        : models(fromEnvironment("VELTAR_PRIORITY_MODELS", defaultModels)),
          share(fromEnvironment("VELTAR_PRIORITY_SETTING_SHARE", 8)),
          only(fromEnvironment("VELTAR_PRIORITY_SEED", 0))
    {
    }
    bool skips(uint32_t seed) const { return only != 0 && seed != uint32_t(only); }
    size_t firstSetting(int m) const { return size_t((m + m / SHARDS) % share); }
    /// The cycle-test credit a setting is checked under.
    CycleTestCredit creditFor(const Setting& setting) const
    {
        return setting.noCycleCredit() ? CycleTestCredit{0, 0} : usual;
    }
};

TEST_P(PriorityOracle, EverySettingAnswersAsTheMaximalBoundsAndTracesReplay)
{
    const ShardRun run(240);
    const std::vector<Setting> settings = everySetting();
    Figures figures;
    for (int m = GetParam(); m < run.models; m += ShardRun::SHARDS) {
        const uint32_t seed = uint32_t(m) + 1;
        if (run.skips(seed))
            continue;
        const std::string text = randomNetwork(seed).text();
        const std::vector<std::string> queries = randomQueries(seed);
        SCOPED_TRACE("seed " + std::to_string(seed));

        Checker c(text);
        ASSERT_FALSE(c.model->hasErrors()) << text << c.model.errors();
        c.setOptions(maximalBounds());
        std::vector<std::string> exact;
        for (const std::string& q : queries) {
            exact.push_back(c.verdict(q));
            ASSERT_TRUE(exact.back() == "T" || exact.back() == "F") << text << "\n" << q << ": " << exact.back();
        }
        base::OptionsRecord unextrapolated = optionsWith(Representation::ZONES);
        unextrapolated.extrapolation = Extrapolation::NONE;
        c.setOptions(unextrapolated);
        for (size_t k = 0; k < queries.size(); ++k) {
            const std::string answer = c.check(queries[k], UNEXTRAPOLATED_BUDGET).verdict;
            ++figures.unextrapolated;
            figures.unextrapolatedCut += answer == "cut" ? 1 : 0;
            if (answer != "cut") {
                EXPECT_EQ(exact[k], answer) << text << "\n" << queries[k] << " without extrapolation";
            }
        }
        for (size_t s = run.firstSetting(m); s < settings.size(); s += size_t(run.share)) {
            const Setting& setting = settings[s];
            const CycleCreditScope scope(run.creditFor(setting));
            // Without extrapolation a search need not end: it gets a budget.
            const bool unbounded = setting.extrapolation == Extrapolation::NONE;
            c.setOptions(setting.options());
            for (size_t k = 0; k < queries.size(); ++k) {
                Checker::Outcome out = c.check(queries[k], unbounded ? UNEXTRAPOLATED_BUDGET : 0);
                ++figures.checks;
                if (out.verdict == "cut") {
                    ++figures.cut;
                    continue;
                }
                const std::string where = text + "\n" + queries[k] + " under " + setting.text();
                figures.traces += judge(c, setting, queries[k], exact[k], out, where).replayed ? 1 : 0;
            }
        }
    }
    std::cout << "shard " << GetParam() << ": " << figures.text() << "\n";
    if (run.only == 0) {
        EXPECT_EQ("", figures.belowFloor()) << figures.text();
    }
}

/// The steps a sup: query over such a network may take before it counts as
/// one that does not end: far more than any takes.
constexpr int64_t SUP_BUDGET = 20000;
constexpr int64_t HULL_SUP_BUDGET = 3000;

/// What one shard of the supremum test compared: the checks (those over a
/// convex hull apart, some of them cut) and the answers compared with the
/// maximal bounds'.
struct SupFigures {
    int checks = 0, hullChecks = 0, hullCut = 0, compared = 0;

    std::string text() const
    {
        return std::to_string(checks) + " checks (" + std::to_string(hullChecks) + " over convex hulls, " +
               std::to_string(hullCut) + " of them cut), " + std::to_string(compared) +
               " suprema compared with the maximal bounds'";
    }
    /// Where the shard compared less than it must, or "": most of the
    /// checks over hulls end, and some suprema are compared.
    std::string belowFloor() const
    {
        std::string faults;
        if (hullCut > hullChecks / 2)
            faults += "more than half of the checks over convex hulls cut; ";
        if (compared == 0)
            faults += "no supremum compared; ";
        return faults;
    }
};

/// sup: queries over the networks with diagonal guards: every setting that
/// extrapolates ends (but over convex hulls), with the answer of the maximal
/// bounds where it is exact.
TEST_P(PriorityOracle, SupremaOverDiagonalsEndUnderEverySetting)
{
    const ShardRun run(120);  // half as many networks as the test above: each query costs more
    const std::vector<Setting> settings = everySetting();
    const std::vector<std::string> queries = {"sup: x", "sup: y, x"};
    SupFigures figures;
    for (int m = GetParam(); m < run.models; m += ShardRun::SHARDS) {
        const uint32_t seed = uint32_t(m) + 1;
        if (run.skips(seed))
            continue;
        const RandomNetwork network = randomNetwork(seed, true);
        const std::string text = network.text();
        ModelFacts facts;
        for (const std::vector<RandomEdge>& list : network.edges)
            for (const RandomEdge& e : list)
                facts.differences = facts.differences || e.diagonalKind != 0;
        SCOPED_TRACE("seed " + std::to_string(seed));

        Checker c(text);
        ASSERT_FALSE(c.model->hasErrors()) << text << c.model.errors();
        c.setOptions(maximalBounds());
        std::vector<std::string> exact;
        for (const std::string& q : queries) {
            ASSERT_EQ("T", c.check(q, SUP_BUDGET).verdict) << text << "\n" << q;
            exact.push_back(c.checker->getResultText());
        }
        for (size_t s = run.firstSetting(m); s < settings.size(); s += size_t(run.share)) {
            const Setting& setting = settings[s];
            if (setting.extrapolation == Extrapolation::NONE)
                continue;
            const CycleCreditScope scope(run.creditFor(setting));
            c.setOptions(setting.options());
            for (size_t k = 0; k < queries.size(); ++k) {
                const std::string where = text + "\n" + queries[k] + " under " + setting.text();
                // Over a hull a guard that may outrank a transition of a loop
                // may keep the test of the loop from answering: such a search
                // may not end.
                const bool hull = setting.representation == Representation::CONVEX_HULL;
                const Checker::Outcome out = c.check(queries[k], hull ? HULL_SUP_BUDGET : SUP_BUDGET);
                ++figures.checks;
                figures.hullChecks += hull ? 1 : 0;
                if (hull && out.verdict == "cut") {
                    ++figures.hullCut;
                    continue;
                }
                EXPECT_NE("cut", out.verdict) << where << ": did not end";
                if (judge(c, setting, queries[k], "T", out, where, facts).exact) {
                    ++figures.compared;
                    EXPECT_EQ(exact[k], c.checker->getResultText()) << where;
                }
            }
        }
    }
    std::cout << "shard " << GetParam() << ": " << figures.text() << "\n";
    if (run.only == 0) {
        EXPECT_EQ("", figures.belowFloor()) << figures.text();
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, PriorityOracle, ::testing::Range(0, ShardRun::SHARDS));

}  // namespace
}  // namespace verifiertest
