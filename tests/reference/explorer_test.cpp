// The reference explorer on small models whose answers follow from their
// design: clock bounds and differences, priorities, urgency, committed
// locations, broadcast, functions with references, records, selects, free
// parameters over scalar sets, suprema, liveness witnesses, and what it
// refuses to decide. (The verdict matrix's models are answered too.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reference/explorer.h"

namespace reference {
namespace {

struct Case {
    const char* query;
    const char* answer; // "T", "F", a sup: text (lines joined by "; "), or "undecided"
};

struct Model {
    const char* name;
    const char* text;
    std::vector<Case> cases;
};

const Model MODELS[] = {
    {"ClockTarget",
     // x reaches 10 in a; b, entered from x >= 8 on, is a deadlock where x
     // grows for ever. (The verdict matrix's models are answered too.)
     "clock x;\n"
     "process P() { state a { x <= 10 }, b; init a; trans a -> b { guard x >= 8; }; }\n"
     "system P;",
     {{"A[] x <= 10", "F"},
      {"E<> P.a && deadlock", "F"},
      {"E<> deadlock", "T"},
      {"sup: x", "x -> inf"},
      {"E<> P.b && x > 12", "T"}}},
    {"Unbounded",
     // Neither clock is bounded: their difference is decided where both lie
     // below the largest constant (20), or one does and keeps the difference
     // clear of the constant, as y = 0 keeps x - y above 20 once x passes 20;
     // not where both lie above it.
     "clock x, y;\n"
     "process P() { state a, b; init a; trans a -> b { assign y = 0; }; }\n"
     "system P;",
     {{"E<> P.b && x - y > 2", "T"},
      {"E<> P.b && x - y > 20", "T"},
      {"E<> P.b && y - x >= -20 && x > 20", "undecided"},
      {"E<> P.b && x - y < 20 && y > 20", "undecided"},
      {"sup: y", "y -> inf"},
      // x - y stays 0 in a, but only above the largest constant does a run
      // stay there; one that stays in a never meets P.b, whatever x - y.
      {"E[] x - y < 20", "undecided"},
      {"A<> x - y >= 20", "undecided"},
      {"A<> P.b && x - y >= 20", "F"},
      {"E[] P.a", "T"},
      {"P.a --> P.b", "F"}}},
    {"DifferenceOverAnUnboundedClock",
     // P's loop renews x <= 1; y is never reset. Q ranks above P, but its
     // guard never holds (y >= x); once y passes the largest constant (5), x
     // at most 1 keeps y - x above 3, so every difference here is decided.
     // y grows for ever, but no region lets time diverge: its supremum is
     // not decided.
     "clock x, y;\n"
     "process P() { state l0 { x <= 1 }; init l0; trans l0 -> l0 { assign x = 0; }; }\n"
     "process Q() { state q0; init q0; trans q0 -> q0 { guard x - y > 0; }; }\n"
     "system P < Q;",
     {{"E<> y > 5", "T"},
      {"E<> y - x > 5", "T"},
      {"E<> y - x < 0", "F"},
      {"A[] x - y <= 0", "T"},
      {"sup: x", "x <= 1"},
      {"sup: y", "undecided"}}},
    {"Differences",
     // y is reset as a is left with x in [2, 3], so x - y keeps that value in
     // b; b is left when y is 1, x then in [3, 4]. In b after y passes 1
     // the invariant stops time at x = 5: a deadlock.
     "clock x, y;\n"
     "process P() { state a { x <= 3 }, b { x <= 5 }; init a;\n"
     "  trans a -> b { guard x >= 2; assign y = 0; }, b -> a { guard y == 1; assign x = 0; }; }\n"
     "system P;",
     {{"E<> P.b && x - y > 3", "F"},
      {"E<> P.b && x - y >= 3", "T"},
      {"E<> P.b && x - y < 2", "F"},
      {"E<> P.b && x - y > 2 && x - y < 3", "T"},
      {"E<> P.a && y - x == 1", "T"},
      {"A[] P.b imply x <= 5 && y <= 3", "T"},
      {"E<> deadlock", "T"},
      {"E<> deadlock && y <= 1", "F"},
      {"sup: x, y", "x <= 5; y <= 4"}}},
    {"ProcessPriorities",
     // Q ranks above P: while Q's edge is enabled (y < 2) P's may not fire.
     "clock y;\n"
     "process P() { state a, b; init a; trans a -> b {}; }\n"
     "process Q() { state q { y <= 4 }, r; init q; trans q -> q { guard y < 2; }, q -> r { guard y >= 4; }; }\n"
     "system P < Q;",
     {{"E<> P.b && y < 2", "F"}, {"E<> P.b && y == 2", "T"}, {"E<> Q.r && P.a", "T"}}},
    {"CommittedAndUrgent",
     // While P is in the committed c (where n == 1) Q may not move; no time
     // passes in c or in the urgent u, nor in d, where the urgent channel go
     // is enabled: P loops between d and u at x = 0 for ever.
     "int[0,3] n; clock x; urgent chan go;\n"
     "process P() { state a, c, d, u; commit c; urgent u; init a;\n"
     "  trans a -> c { assign n = 1, x = 0; }, c -> d { assign n = 2; }, d -> u { guard n == 2; sync go!; },\n"
     "  u -> d { guard x < 1; }; }\n"
     "process Q() { state q0, q1; init q0; trans q0 -> q1 { guard n == 1; assign n = 3; }, q0 -> q0 { sync go?; }; }\n"
     "system P, Q;",
     {{"E<> Q.q1", "F"},
      {"A[] P.c imply n == 1 && x == 0", "T"},
      {"E<> P.d && x > 0", "F"},
      {"E<> P.u && x == 0", "T"},
      {"E<> P.a && x > 3", "T"},
      {"E<> deadlock", "F"}}},
    {"Broadcast",
     // b! takes every enabled receiver along; W's guard keeps it out.
     "clock x; int[0,1] flag; broadcast chan b;\n"
     "process S() { state s0, s1; init s0; trans s0 -> s1 { guard x >= 1; sync b!; }; }\n"
     "process T() { state t0, t1; init t0; trans t0 -> t1 { sync b?; assign flag = 1; }; }\n"
     "process W() { state w0, w1; init w0; trans w0 -> w1 { guard flag == 1; sync b?; }; }\n"
     "system S, T, W;",
     {{"E<> S.s1 && T.t0", "F"}, {"E<> W.w1", "F"}, {"A[] S.s1 imply flag == 1", "T"}}},
    {"FunctionsRecordsSelect",
     // bump adds the selected 1 or 2 to n, up to 3, through a reference.
     "int[0,3] n; typedef struct { int[0,3] a; bool b; } R; R r;\n"
     "void bump(int[0,3] &v, int k) { int t = v + k; if (t > 3) t = 3; v = t; }\n"
     "process P() { state s; init s; trans s -> s { select i : int[1,2]; guard !r.b; assign bump(n, i), r.a = n, "
     "r.b = n == 3; }; }\n"
     "system P;",
     {{"E<> n == 3", "T"},
      {"E<> r.a == 2", "T"},
      {"A[] r.b imply n == 3", "T"},
      {"E<> n == 3 && !r.b", "F"},
      {"E<> deadlock", "T"},
      {"sup: n, r.a + 1", "n <= 3; r.a + 1 <= 4"}}},
    {"ScalarSets",
     // Each copy of P takes its own cell once.
     "typedef scalar[2] id_t; int[0,2] c[id_t]; int[0,2] taken;\n"
     "process P(const id_t i) { state s, t; init s; trans s -> t { guard c[i] == 0; assign c[i] = 1, taken++; }; }\n"
     "system P;",
     {{"E<> forall (k : id_t) P(k).t", "T"},
      {"E<> exists (k : id_t) P(k).t && c[k] == 0", "F"},
      {"E<> forall (k : id_t) c[k] == 1", "T"},
      {"E<> sum (k : id_t) c[k] == taken + 1", "F"},
      {"sup: taken", "taken <= 2"}}},
};

std::string joined(const Answer& a)
{
    if (!a.undecided.empty())
        return "undecided";
    if (a.suprema.empty())
        return a.verdict;
    std::string text;
    for (const std::string& line : a.suprema)
        text += (text.empty() ? "" : "; ") + line;
    return text;
}

TEST(Explorer, AnswersAsTheModelsAreBuilt)
{
    for (const Model& m : MODELS) {
        std::vector<std::string> queries;
        for (const Case& c : m.cases)
            queries.push_back(c.query);
        Explorer explorer(m.text, queries);
        for (size_t k = 0; k < m.cases.size(); ++k)
            EXPECT_EQ(m.cases[k].answer, joined(explorer.answers()[k]))
                << m.name << ": " << m.cases[k].query << " " << explorer.answers()[k].undecided;
    }
}

/// y is never reset: the loop on a runs out once y reaches 4, and a must
/// then be left for b, where time diverges; e loops for ever.
const char* const RUNS_OUT = "clock x, y;\n"
                             "process P() { state a { x <= 2 }, b, e { x <= 2 }; init a;\n"
                             "  trans a -> a { guard x >= 1 && y < 4; assign x = 0; }, a -> b { guard y >= 4; },\n"
                             "        b -> e { assign x = 0; }, e -> e { guard x >= 1; assign x = 0; }; }\n"
                             "system P;";

struct WitnessCase {
    const char* text;
    const char* query;
    std::vector<int32_t> edges; // of P, by their index in the template, one per step
    size_t loop;                // the last steps repeated for ever
    const char* fault;          // "" for a witness, else the start of what fails
};

TEST(Explorer, FollowsLivenessWitnessesOverItsRegions)
{
    const WitnessCase cases[] = {
        // Two turns of the loop let y reach 4; then time diverges in b.
        {RUNS_OUT, "E[] P.a || P.b", {0, 0, 1}, 0, ""},
        {RUNS_OUT, "E[] P.a || P.b", {1}, 0, "step 1 is not taken"},
        {RUNS_OUT, "E[] P.a || P.b", {0}, 1, "the loop cannot be taken within the predicate for turn"},
        {RUNS_OUT, "E[] P.a || P.b", {0, 0}, 0, "the run ends in states it can leave"},
        {RUNS_OUT, "E[] P.a || P.b || P.e", {0, 0, 1, 2, 3}, 1, ""},
        {RUNS_OUT, "E[] P.a || P.b || P.e", {0, 0, 1, 2, 3, 3}, 2, ""},
        {RUNS_OUT, "A<> P.e", {0, 0, 1}, 0, ""},
        {RUNS_OUT, "A<> P.e", {0, 0, 1, 2}, 0, "step 4 is not taken within the predicate"},
        // The premise holds after the second step, where the run starts.
        {RUNS_OUT, "P.b --> P.e", {0, 0, 1}, 0, ""},
        {RUNS_OUT, "P.b --> P.e", {0, 0}, 0, "no state of the premise"},
        {RUNS_OUT, "P.a --> P.e", {0}, 1, "no state of the premise"},
        // Zeno: the self-loop is taken for ever at x = 0.
        {"clock x; process P() { state a { x <= 1 }; init a; trans a -> a {}; } system P;", "E[] x < 1", {0}, 1, ""},
        // A time-lock at x = 5 ends a run, but not one that must stay below 5.
        {"clock x; process P() { state a { x <= 5 }; init a; } system P;", "E[] P.a", {}, 0, ""},
        {"clock x; process P() { state a { x <= 5 }; init a; } system P;", "E[] x < 5", {}, 0,
         "the run ends in states it can leave"},
    };
    for (const WitnessCase& w : cases) {
        const Explorer explorer(w.text, {w.query});
        std::vector<TraceStep> steps;
        for (const int32_t edge : w.edges)
            steps.push_back({{"P", edge}});
        const std::string fault = explorer.checkWitness(0, steps, w.loop);
        EXPECT_EQ(0u, fault.rfind(w.fault, 0)) << w.query << " over " << steps.size() << " steps, loop " << w.loop
                                               << ": " << (fault.empty() ? "a witness" : fault);
        EXPECT_EQ(std::string(w.fault).empty(), fault.empty()) << w.query << ": " << fault;
    }
    const Explorer explorer(RUNS_OUT, {"E[] P.a || P.b"});
    EXPECT_EQ("no process is named Q", explorer.checkWitness(0, {{{"Q", 0}}}, 0));
    // What the regions cannot decide is not taken for a fault.
    const Explorer unbounded("clock x, y; process P() { state a; init a; } system P;", {"E[] x - y < 20"});
    EXPECT_THROW(unbounded.checkWitness(0, {}, 0), Undecided);
}

TEST(Explorer, RefusesFaultyModels)
{
    // The assignment leaves the range of n once n is 3.
    EXPECT_THROW(Explorer("int[0,3] n; process P() { state s; init s; trans s -> s { assign n = n + 1; }; } system P;",
                          {"E<> n == 3"}),
                 ModelFault);
    EXPECT_THROW(Explorer("int n; process P() { state s; init s; } system P;", {"E<> m == 1"}), ModelFault);
}

} // namespace
} // namespace reference
