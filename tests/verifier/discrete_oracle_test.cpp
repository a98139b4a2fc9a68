// Reachability, invariance and deadlock verdicts on random clock-free models,
// against an explicit-state search of the same models, and the robust ones,
// which no drift can change there.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "checker_fixture.h"

namespace verifiertest {
namespace {

// Draws small random models, searches their states explicitly and expects the checker to give the
// same verdicts. A seed fixes a RandomModel, which is used twice: text() writes it out for the
// Checker, and Oracle walks its edges directly. Both must give an edge the same meaning, or the
// comparison fails. States travel between the two sides as integer codes, made by Explicit::code()
// and turned back into a query by stateFormula().
constexpr int PROCESSES = 2;
// text() spells out l0 to l2, P0, P1, the range [0,3] and % 4, and code() and successors() name
// both processes, so these constants cannot be changed alone.
constexpr int LOCATIONS = 3;
constexpr int VALUES = 4;

/// One edge of a random model: a guard a == value (or none), an update
/// a = (a + step) % 4 (step 0: none), and a synchronisation on c.
struct RandomEdge {
    int from, to;
    int guardValue;  // -1: no guard
    int step;
    int sync;        // 0 none, 1 c!, -1 c?
};

struct RandomModel {
    std::vector<std::vector<RandomEdge>> edges;  // per process
    std::vector<bool> committed;                 // per process: location 2 is committed

    // Writes an edge as, for example, "l0 -> l2 { guard a == 1; sync c!; assign a = (a + 2) % 4;
    // }". The first edge opens the list with trans, later ones follow a comma, and the closing
    // semicolon is left out when there are no edges.
    std::string text() const
    {
        std::ostringstream out;
        out << "int[0,3] a; chan c;\n";
        for (int p = 0; p < PROCESSES; ++p) {
            out << "process P" << p << "() { state l0, l1, l2;";
            if (committed[size_t(p)])
                out << " commit l2;";
            out << " init l0;";
            for (size_t k = 0; k < edges[size_t(p)].size(); ++k) {
                const RandomEdge& e = edges[size_t(p)][k];
                out << (k == 0 ? " trans " : ", ") << "l" << e.from << " -> l" << e.to << " {";
                if (e.guardValue >= 0)
                    out << " guard a == " << e.guardValue << ";";
                if (e.sync != 0)
                    out << " sync c" << (e.sync > 0 ? "!" : "?") << ";";
                if (e.step != 0)
                    out << " assign a = (a + " << e.step << ") % 4;";
                out << " }";
            }
            if (!edges[size_t(p)].empty())
                out << ";";
            out << " }\n";
        }
        out << "system P0, P1;";
        return out.str();
    }
};

RandomModel randomModel(uint32_t seed)
{
    std::mt19937 random(seed);
    // The standard fixes the output of mt19937 but not that of its distributions, so a plain
    // remainder keeps the model of a seed the same on every platform.
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    RandomModel m;
    for (int p = 0; p < PROCESSES; ++p) {
        m.committed.push_back(pick(3) == 0);
        std::vector<RandomEdge> list;
        const int count = 3 + pick(3);
        // Braces evaluate their items from left to right, which keeps the order of the draws
        // fixed. About a third of the edges have no guard and a quarter synchronise; P0 only sends
        // and P1 only receives.
        for (int k = 0; k < count; ++k)
            list.push_back({pick(LOCATIONS), pick(LOCATIONS), pick(3) == 0 ? -1 : pick(VALUES), pick(VALUES),
                            pick(4) == 0 ? (p == 0 ? 1 : -1) : 0});
        m.edges.push_back(list);
    }
    return m;
}

/// A state of the explicit search: the locations and a.
struct Explicit {
    int loc[PROCESSES];
    int a;
    // Numbers the 36 states from 0 to 35 without gaps: locations 1 and 2 with a = 3 give (1 * 3 +
    // 2) * 4 + 3 = 23.
    int code() const { return (loc[0] * LOCATIONS + loc[1]) * VALUES + a; }
};

/// The reachable states and the deadlocked ones, by the rules of the
/// engine: data guards, binary synchronisation between different
/// processes (sender's update first), and the committed-location rule.
struct Oracle {
    std::set<int> reachable;
    std::set<int> deadlocked;

    explicit Oracle(const RandomModel& m)
    {
        // Matches the start of the written model: both processes in l0, and a at its default 0.
        std::deque<Explicit> queue{Explicit{{0, 0}, 0}};
        reachable.insert(queue.front().code());
        while (!queue.empty()) {
            Explicit s = queue.front();
            queue.pop_front();
            std::vector<Explicit> next = successors(m, s);
            // An edge that leads back to the same state still counts as a successor, so such a
            // state is not deadlocked.
            if (next.empty())
                deadlocked.insert(s.code());
            // A state is queued only when its code is new, so duplicate successors do no harm and
            // the search ends after at most 36 states.
            for (const Explicit& t : next)
                if (reachable.insert(t.code()).second)
                    queue.push_back(t);
        }
    }

    static bool isCommitted(const RandomModel& m, const Explicit& s, int p)
    {
        return m.committed[size_t(p)] && s.loc[p] == 2;
    }

    static std::vector<Explicit> successors(const RandomModel& m, const Explicit& s)
    {
        // One process in a committed location restricts the whole state: an edge without
        // synchronisation may then be taken only by a process that is itself committed.
        const bool committed = isCommitted(m, s, 0) || isCommitted(m, s, 1);
        auto enabled = [&](const RandomEdge& e, int p) {
            return e.from == s.loc[p] && (e.guardValue < 0 || e.guardValue == s.a);
        };
        std::vector<Explicit> out;
        for (int p = 0; p < PROCESSES; ++p)
            for (const RandomEdge& e : m.edges[size_t(p)])
                if (e.sync == 0 && enabled(e, p) && (!committed || isCommitted(m, s, p))) {
                    Explicit t = s;
                    t.loc[p] = e.to;
                    t.a = (t.a + e.step) % VALUES;
                    out.push_back(t);
                }
        // Only P0 has sending edges and only P1 receiving ones, so this one pairing covers every
        // synchronisation. Both guards read a before either update.
        for (const RandomEdge& send : m.edges[0])
            for (const RandomEdge& receive : m.edges[1])
                if (send.sync > 0 && receive.sync < 0 && enabled(send, 0) && enabled(receive, 1) &&
                    (!committed || isCommitted(m, s, 0) || isCommitted(m, s, 1))) {
                    Explicit t = s;
                    t.loc[0] = send.to;
                    t.loc[1] = receive.to;
                    // With a = 1, a sender's step 3 gives 0 and a receiver's step 2 then gives 2.
                    t.a = (t.a + send.step) % VALUES;
                    t.a = (t.a + receive.step) % VALUES;
                    out.push_back(t);
                }
        return out;
    }
};

// Undoes code(): 23 gives a = 3, then 23 / 4 = 5, which splits into l1 = 5 % 3 = 2 and l0 = 5 / 3
// = 1.
std::string stateFormula(int code)
{
    const int a = code % VALUES;
    const int l1 = (code / VALUES) % LOCATIONS;
    const int l0 = code / VALUES / LOCATIONS;
    return "P0.l" + std::to_string(l0) + " && P1.l" + std::to_string(l1) + " && a == " + std::to_string(a);
}

TEST(DiscreteOracle, VerdictsMatchAnExplicitSearch)
{
    struct Config {
        Representation representation;
        SearchOrder order;
        bool reuse;
    };
    const Config configs[] = {{Representation::ZONES, SearchOrder::BREADTH_FIRST, false},
                              {Representation::COMPACT_ZONES, SearchOrder::DEPTH_FIRST, true},
                              {Representation::COMPACT_ZONES, SearchOrder::RANDOM_DEPTH_FIRST, false}};
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        RandomModel m = randomModel(seed);
        Oracle oracle(m);
        const std::string text = m.text();
        std::mt19937 random(seed * 7919);
        // Drawn from all 36 codes, reachable or not, so that both verdicts can be expected; a code
        // may come twice. Each configuration is asked about the same ones.
        std::vector<int> codes;
        for (int k = 0; k < 6; ++k)
            codes.push_back(int(random() % uint32_t(LOCATIONS * LOCATIONS * VALUES)));
        for (const Config& config : configs) {
            base::OptionsRecord o = optionsWith(config.representation, config.order);
            o.reuse = config.reuse;
            Checker c(text, o);
            for (int code : codes) {
                const std::string state = stateFormula(code);
                const bool reachable = oracle.reachable.count(code) != 0;
                const bool dead = oracle.deadlocked.count(code) != 0;
                EXPECT_EQ(reachable ? "T" : "F", c.verdict("E<> " + state)) << text << "\n" << state;
                EXPECT_EQ(reachable ? "F" : "T", c.verdict("A[] !(" + state + ")")) << text << "\n" << state;
                // The state is part of the query, so a deadlock found elsewhere cannot make it
                // true.
                EXPECT_EQ(dead ? "T" : "F", c.verdict("E<> deadlock && " + state)) << text << "\n" << state;
                // Without clocks nothing drifts: the robust answers are the
                // plain ones, or say they may have missed the state where the
                // robust search left loops untested.
                const std::string robust = c.verdict("E<>* " + state);
                // N is accepted only for an unreachable state; a reachable one must be found.
                EXPECT_TRUE(robust == (reachable ? "T" : "F") || (!reachable && robust == "N"))
                    << text << "\n" << state << ": E<>* answered " << robust;
                const std::string robustInvariant = c.verdict("A[]* !(" + state + ")");
                EXPECT_TRUE(robustInvariant == (reachable ? "F" : "T") || (!reachable && robustInvariant == "M"))
                    << text << "\n" << state << ": A[]* answered " << robustInvariant;
            }
            // Covers the deadlocked states whose codes were not drawn: one anywhere in the model
            // makes this F.
            EXPECT_EQ(oracle.deadlocked.empty() ? "T" : "F", c.verdict("A[] not deadlock")) << text;
        }
    }
}

}  // namespace
}  // namespace verifiertest
