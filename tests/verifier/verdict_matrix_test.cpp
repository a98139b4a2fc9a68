// Verdicts and traces under every option setting: small models whose
// answers follow from their design, checked under every combination of
// search order, representation, extrapolation and trace option, with every
// reduction level meeting every value of the others. An
// approximating setting may answer only in the direction its approximation
// allows; every returned trace is replayed step by step through the
// transitions of each state (a liveness witness also on the reference
// explorer's regions), and shortest traces have the fewest steps.
// Every query ends under every setting (without extrapolation, except over a
// difference of a clock that grows for ever): each check has a budget of
// steps far above what these models need, so that a search that would run
// for ever fails instead of hanging.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "checker_fixture.h"
#include "reference/explorer.h"
#include "reference_witness.h"

namespace verifiertest {
namespace {

struct Query {
    const char* text;
    const char* exact;        // "T" or "F"
    int32_t shortest = -1;    // fewest transitions to the goal or counterexample, when one exists
    const char* sup = nullptr;  // the result text of a sup: query
};

struct Model {
    const char* name;
    const char* text;
    std::vector<Query> queries;
    bool differences = false;  // a guard or invariant compares a clock difference
    // A clock that grows without bound is compared in a difference: the
    // reference explorer may not decide the model, and without extrapolation
    // a search that must see every zone does not end.
    bool unboundedDifference = false;
};

const Model MODELS[] = {
    {"ClockTarget",
     // x reaches 10 in a; b is entered from x >= 8 on and has no invariant.
     "clock x;\n"
     "process P() { state a { x <= 10 }, b; init a; trans a -> b { guard x >= 8; }; }\n"
     "system P;",
     {{"E<> x > 7", "T", 0},
      {"E<> P.a && x > 10", "F"},
      {"E<> P.b && x < 8", "F"},
      {"E<> P.b", "T", 1},
      {"A[] P.a imply x <= 10", "T"},
      {"A[] x <= 10", "F", 1},
      {"A<> P.b", "T"},
      {"E[] P.a", "F"},
      {"P.a --> P.b", "T"},
      {"E<> deadlock", "T", 1},
      {"A[] not deadlock", "F", 1},
      {"sup: x", "T", -1, "sup:\nx -> inf\n"}}},
    {"InvariantForcesAMove",
     // P can move only after Q, whose invariant makes it leave q0 at y = 3.
     "int[0,1] go; clock y;\n"
     "process Q() { state q0 { y <= 3 }, q1; init q0; trans q0 -> q1 { guard y >= 3; assign go = 1; }; }\n"
     "process P() { state p0, p1; init p0; trans p0 -> p1 { guard go == 1; }; }\n"
     "system Q, P;",
     {{"E<> P.p1", "T", 2},
      {"E<> P.p1 && y < 3", "F"},
      {"E<> Q.q1 && y > 100", "T", 1},
      {"A[] Q.q0 imply y <= 3", "T"},
      {"A[] P.p1 imply go == 1", "T"},
      {"A[] go == 0", "F", 1},
      {"A<> Q.q1", "T"},
      {"A<> P.p1", "F"},
      {"Q.q0 --> Q.q1", "T"},
      {"Q.q1 --> P.p1", "F"},
      {"E[] P.p0", "T"},
      {"E<> deadlock", "T", 2}}},
    {"Committed",
     // While P is in the committed c (where n == 1) Q may not move, and no
     // time passes there.
     "int[0,3] n; clock x;\n"
     "process P() { state a, c, d; commit c; init a; trans a -> c { assign n = 1, x = 0; }, c -> d { assign n = 2; }; }\n"
     "process Q() { state q0, q1; init q0; trans q0 -> q1 { guard n == 1; assign n = 3; }; }\n"
     "system P, Q;",
     {{"E<> Q.q1", "F"},
      {"A[] n != 3", "T"},
      {"E<> P.c", "T", 1},
      {"A[] P.c imply n == 1 && x == 0", "T"},
      {"E<> P.d && n == 2", "T", 2},
      {"E<> P.c && x > 0", "F"},
      {"E<> P.d && x > 0", "T", 2},
      {"E<> deadlock", "T", 2},
      {"A<> P.d", "F"},
      {"P.c --> P.d", "T"}}},
    {"UrgentAndBroadcast",
     // The urgent u is enabled at once, so no time passes before it; b! takes
     // every enabled receiver along (W's guard keeps it out); u1 is urgent.
     "clock x, y; int[0,1] flag;\n"
     "urgent chan u; broadcast chan b;\n"
     "process S() { state s0, s1, s2; init s0; trans s0 -> s1 { sync u!; }, s1 -> s2 { guard x >= 1; sync b!; }; }\n"
     "process R() { state r0, r1, r2; init r0; trans r0 -> r1 { sync u?; }, r1 -> r2 { sync b?; }; }\n"
     "process T() { state t0, t1; init t0; trans t0 -> t1 { sync b?; }; }\n"
     "process W() { state w0, w1; init w0; trans w0 -> w1 { guard flag == 1; sync b?; }; }\n"
     "process U() { state u0, u1, u2; urgent u1; init u0; trans u0 -> u1 { assign y = 0; }, u1 -> u2 {}; }\n"
     "system S, R, T, W, U;",
     {{"E<> S.s0 && x > 0", "F"},
      {"E<> S.s1 && x > 1", "T", 1},
      {"E<> S.s2 && T.t0", "F"},
      {"E<> S.s2 && R.r2 && T.t1", "T", 2},
      {"E<> W.w1", "F"},
      {"A[] S.s2 imply T.t1", "T"},
      {"E<> U.u1 && y > 0", "F"},
      {"E<> U.u2 && y > 0", "T", 3},
      {"E<> S.s0 && U.u2", "T", 2},
      {"A[] not deadlock", "F", 4}}},
    {"ChannelPriorities",
     // b above a: once x > 5 the b! edge is enabled and a! may not fire;
     // no time passes in the urgent ta.
     "clock x; chan a, b; chan priority a < b;\n"
     "process S() { state s, ta, tb; urgent ta; init s;\n"
     "  trans s -> ta { guard x <= 10; sync a!; }, s -> tb { guard x > 5; sync b!; }; }\n"
     "process R() { state r; init r; trans r -> r { sync a?; }, r -> r { sync b?; }; }\n"
     "system S, R;",
     {{"E<> S.ta", "T", 1},
      {"E<> S.ta && x > 5", "F"},
      {"E<> S.tb", "T", 1},
      {"E<> S.tb && x <= 5", "F"},
      {"A[] S.ta imply x <= 5", "T"},
      {"A[] not S.tb", "F", 1}}},
    {"ProcessPriorities",
     // Q above P: P moves only once Q's edge is no longer enabled.
     "int[0,2] v;\n"
     "process P() { state p0, p1; init p0; trans p0 -> p1 { assign v = 1; }; }\n"
     "process Q() { state q0, q1; init q0; trans q0 -> q1 { guard v == 0; assign v = 2; }; }\n"
     "system P < Q;",
     {{"E<> Q.q0 && P.p1", "F"},
      {"E<> P.p1 && Q.q1", "T", 2},
      {"A[] P.p1 imply Q.q1", "T"},
      {"E<> v == 1", "T", 2},
      {"A[] v != 1", "F", 2}}},
    {"ChannelPriorityBlocksBelowALowerBound",
     // P enters M only from x >= 4 and x is never reset, so b (above a, and
     // enabled from x >= 3) is enabled wherever a is: L1 is unreachable. A
     // lower bound of the higher guard acts as an upper bound on a.
     "clock x; chan a, b; chan priority a < b;\n"
     "process P() { state L0, M, L1, L2; init L0;\n"
     "  trans L0 -> M { guard x >= 4; }, M -> L1 { sync a!; }, M -> L2 { guard x >= 3; sync b!; }; }\n"
     "process Q() { state R; init R; trans R -> R { sync a?; }, R -> R { sync b?; }; }\n"
     "system P, Q;",
     {{"E<> P.L1", "F"},
      {"A[] !P.L1", "T"},
      {"E<> P.L1 || (P.M && x < 3)", "F"},
      {"E<> P.M && x >= 4", "T", 1},
      {"E<> P.L2", "T", 2},
      {"A[] P.M imply x >= 4", "T"},
      {"A[] !P.L2", "F", 2},
      {"sup: x", "T", -1, "sup:\nx -> inf\n"}}},
    {"ProcessPriorityBlocksBelowALowerBound",
     // The twin under process priorities: once P is in M (x >= 4), Q's loop
     // (x >= 3) is enabled for ever and outranks P's move to L1.
     "clock x; int[0,1] m;\n"
     "process P() { state L0, M, L1; init L0;\n"
     "  trans L0 -> M { guard x >= 4; assign m = 1; }, M -> L1 {}; }\n"
     "process Q() { state R; init R; trans R -> R { guard m == 1 && x >= 3; }; }\n"
     "system P < Q;",
     {{"E<> P.L1", "F"},
      {"A[] !P.L1", "T"},
      {"E<> P.L1 || (P.M && x < 3)", "F"},
      {"E<> P.M", "T", 1},
      {"A[] m == 1 imply x >= 4", "T"},
      {"A[] m == 0", "F", 1}}},
    {"ChannelPriorityKeepsAZoneTheStoreMustNotCover",
     // L1 entered from L0 has y >= 3, so b (above a) blocks a there; entered
     // through M it has y = 0 and a may fire until y reaches 3. The first
     // zone of L1 must not cover the second.
     "clock x, y; chan a, b; chan priority a < b;\n"
     "process P() { state L0, M, L1, T, S; init L0;\n"
     "  trans L0 -> L1 { guard x >= 3; sync b!; }, L0 -> M { guard x >= 2; sync b!; },\n"
     "        M -> L1 { guard y >= 5; sync b!; assign y = 0; }, L1 -> T { sync a!; },\n"
     "        L1 -> S { guard y >= 3; sync b!; }; }\n"
     "process Q() { state R; init R; trans R -> R { sync a?; }, R -> R { sync b?; }; }\n"
     "system P, Q;",
     {{"E<> P.T", "T", 3},
      {"A[] !P.T", "F", 3},
      {"E<> P.T && x < 5", "F"},
      {"A[] P.T imply x >= 5", "T"},
      {"E<> P.S", "T", 2}}},
    {"Select",
     // P sets v to the channel index it shares with Q (1 or 2); S adds 2 or 3.
     "int[0,5] v; chan c[3];\n"
     "process P() { state a, b; init a; trans a -> b { select i : int[0,2]; sync c[i]!; assign v = i; }; }\n"
     "process Q() { state q, q2; init q; trans q -> q2 { select j : int[1,2]; sync c[j]?; }; }\n"
     "process S() { state s0, s1; init s0; trans s0 -> s1 { select k : int[0,3]; guard k >= 2; assign v = v + k; }; }\n"
     "system P, Q, S;",
     {{"E<> v == 5", "T", 2},
      {"E<> v == 0 && P.b", "F"},
      {"E<> P.b && v == 1", "T", 1},
      {"E<> S.s1 && v == 1", "T", 2},
      {"E<> S.s1 && v == 0", "F"},
      {"E<> Q.q2 && P.a", "F"},
      {"A[] v <= 5", "T"},
      {"sup: v", "T", -1, "sup:\nv <= 5\n"}}},
    {"ScalarSet",
     // At most two of the three are busy; flag[i] is set exactly while P(i) is.
     "typedef scalar[3] id_t;\n"
     "int[0,3] count; bool flag[id_t];\n"
     "process P(id_t i) { state idle, busy; init idle;\n"
     "  trans idle -> busy { guard count < 2; assign count = count + 1, flag[i] = true; },\n"
     "        busy -> idle { assign count = count - 1, flag[i] = false; }; }\n"
     "system P;",
     {{"E<> count == 2", "T", 2},
      {"E<> count == 3", "F"},
      {"A[] count <= 2", "T"},
      {"E<> forall (j : id_t) P(j).busy", "F"},
      {"E<> exists (j : id_t) P(j).busy", "T", 1},
      {"E<> exists (j : id_t) flag[j] && P(j).idle", "F"},
      {"A[] forall (j : id_t) (flag[j] imply P(j).busy)", "T"},
      {"A[] not deadlock", "T"}}},
    {"Line",
     LINE,
     {{"E<> P.c", "T", 2},
      {"E<> P.b && x < 2", "F"},
      {"E<> P.b && x >= 2", "T", 1},
      {"A[] i <= 1", "T"},
      {"A[] i == 0", "F", 1},
      {"E<> deadlock", "T", 2},
      {"A[] not deadlock", "F", 2},
      {"E<> P.b && deadlock", "F"},
      {"E[] !P.c", "T"},
      {"E[] P.a", "F"},
      {"A<> P.b", "T"},
      {"A<> P.c", "F"},
      {"P.a --> P.b", "T"},
      {"P.b --> P.c", "F"},
      {"P.c --> i == 1", "T"},
      {"E<>* P.c", "T"},
      {"A[]* i <= 1", "T"},
      {"A[]* !P.c", "F"},
      {"sup: i", "T", -1, "sup:\ni <= 1\n"}}},
    {"Requests",
     // P may idle for ever but must leave req by x = 5 (each clock of a
     // model here meets finitely many zones, so that no extrapolation is
     // needed to end a search).
     "clock x;\n"
     "process P() { state idle, req { x <= 5 }, served; init idle;\n"
     "  trans idle -> req { assign x = 0; }, req -> served { guard x >= 2; }, served -> idle {}; }\n"
     "system P;",
     {{"P.req --> P.served", "T"},
      {"P.idle --> P.req", "F"},
      {"A<> P.served", "F"},
      {"E[] P.idle", "T"},
      {"E[] !P.served", "T"},
      {"E[] P.req", "F"},
      {"A[] P.req imply x <= 5", "T"},
      {"E<> P.served && x < 2", "F"},
      {"E<> P.served", "T", 2},
      {"E<> deadlock", "F"},
      {"sup: x", "T", -1, "sup:\nx -> inf\n"}}},
    {"Alternation",
     // L alternates for ever, forced by its invariants: liveness witnesses are loops.
     "clock z;\n"
     "process L() { state l0 { z <= 2 }, l1 { z <= 2 }; init l0;\n"
     "  trans l0 -> l1 { guard z >= 1; assign z = 0; }, l1 -> l0 { guard z >= 1; assign z = 0; }; }\n"
     "system L;",
     {{"E[] L.l0", "F"},
      {"E[] L.l0 || L.l1", "T"},
      {"E[] z <= 2", "T"},
      {"A<> L.l1", "T"},
      {"A<> z > 2", "F"},
      {"L.l0 --> L.l1", "T"},
      {"L.l1 --> z < 1", "T"},
      {"E<> L.l1 && z > 1", "T", 1},
      {"A[] z <= 2", "T"},
      {"sup: z", "T", -1, "sup:\nz <= 2\n"}}},
    {"UnboundedSupremum",
     // y is never reset and never bounded, but x is: the zones of y - x grow
     // at every turn of the loop, without end.
     "clock x, y;\n"
     "process P() { state a { x <= 1 }; init a; trans a -> a { assign x = 0; }; }\n"
     "system P;",
     {{"sup: y", "T", -1, "sup:\ny -> inf\n"},
      {"E<> y > 3", "T", 3}}},
    // In the next three the urgent channel is always ready on both sides, so
    // no time ever passes: the clock takes only the value the update gives
    // it, which must not be taken for time shifting it up a loop.
    // In the next five P's loop renews x <= 1 and nothing resets y. Q's
    // loop compares y - x; under priorities its guard may block P's loop.
    {"SupremumUnderAnUnusedChannelPriority",
     // The declaration ranks c1, which no edge uses, above the internal
     // edges: nothing outranks anything, and y grows without end. Q's guard
     // only grows truer as y does; y - x is the time since P's last reset
     // began, at most 1 per turn.
     "clock x, y; chan c1; chan priority default < c1;\n"
     "process P() { state l0 { x <= 1 }; init l0; trans l0 -> l0 { assign x = 0; }; }\n"
     "process Q() { state q0; init q0; trans q0 -> q0 { guard y - x > -1; }; }\n"
     "system P, Q;",
     {{"sup: y", "T", -1, "sup:\ny -> inf\n"},
      {"sup: x", "T", -1, "sup:\nx <= 1\n"},
      {"E<> y > 3", "T", 3},
      {"E<> y - x > 3", "T", 4},
      {"E<> y < x", "F"},
      {"A[] x <= 1", "T"}},
     true,
     true},
    {"SupremumUnderAnUnusedChannelPriorityAndAnUpperDiagonal",
     // The same with a guard that ceases to hold once y - x passes 5.
     "clock x, y; chan c1; chan priority default < c1;\n"
     "process P() { state l0 { x <= 1 }; init l0; trans l0 -> l0 { assign x = 0; }; }\n"
     "process Q() { state q0; init q0; trans q0 -> q0 { guard y - x <= 5; }; }\n"
     "system P, Q;",
     {{"sup: y", "T", -1, "sup:\ny -> inf\n"}, {"sup: x", "T", -1, "sup:\nx <= 1\n"}, {"E<> y > 3", "T", 3}},
     true,
     true},
    {"SupremumBelowAProcessWhoseDiagonalNeverHolds",
     // Q outranks P, but its guard x - y > 0 never holds (y >= x): P loops
     // for ever.
     "clock x, y;\n"
     "process P() { state l0 { x <= 1 }; init l0; trans l0 -> l0 { assign x = 0; }; }\n"
     "process Q() { state q0; init q0; trans q0 -> q0 { guard x - y > 0; }; }\n"
     "system P < Q;",
     {{"sup: y", "T", -1, "sup:\ny -> inf\n"},
      {"sup: x", "T", -1, "sup:\nx <= 1\n"},
      {"E<> y > 3", "T", 3},
      {"A[] x <= 1", "T"}},
     true,
     true},
    {"SupremumBelowAChannelWhoseDiagonalNeverHolds",
     // The same through a channel ranked above the internal edges.
     "clock x, y; chan c1; chan priority default < c1;\n"
     "process P() { state l0 { x <= 1 }; init l0; trans l0 -> l0 { assign x = 0; }; }\n"
     "process Q() { state q0; init q0; trans q0 -> q0 { guard x - y > 0; sync c1!; }; }\n"
     "process R() { state r0; init r0; trans r0 -> r0 { sync c1?; }; }\n"
     "system P, Q, R;",
     {{"sup: y", "T", -1, "sup:\ny -> inf\n"},
      {"sup: x", "T", -1, "sup:\nx <= 1\n"},
      {"E<> y > 3", "T", 3},
      {"A[] x <= 1", "T"}},
     true,
     true},
    {"SupremumBelowAGuardWhoseBoundNeverHolds",
     // Q outranks P; the diagonal of its guard comes to hold as y - x grows,
     // but its bound x >= 3 never does under P's invariant: P loops for
     // ever, each turn at most 2 long (y > 5 after the second).
     "clock x, y;\n"
     "process P() { state l0 { x <= 2 }; init l0; trans l0 -> l0 { guard x >= 1; assign x = 0; }; }\n"
     "process Q() { state q0; init q0; trans q0 -> q0 { guard x >= 3 && x - y < -2; }; }\n"
     "system P < Q;",
     {{"sup: y", "T", -1, "sup:\ny -> inf\n"},
      {"sup: x", "T", -1, "sup:\nx <= 2\n"},
      {"E<> y > 5", "T", 2},
      // y - x is the time of P's last reset: above 4 after the third.
      {"E<> y - x > 4", "T", 3},
      {"E<> x > 2", "F"},
      {"A[] x <= 2", "T"}},
     true,
     true},
    {"SupremumBelowAProcessWhoseDiagonalComesToHold",
     // Q's guard holds once y - x, the time of P's last reset, passes 8, and
     // then blocks P for good. A reset at time r needs the one before at
     // most 8 and r at most 3 later: the last is at 11 at the latest (after
     // 8, reached in three resets), and y reaches 14 before x passes 3.
     "clock x, y;\n"
     "process P() { state l0 { x <= 3 }; init l0; trans l0 -> l0 { assign x = 0; }; }\n"
     "process Q() { state q0; init q0; trans q0 -> q0 { guard y - x > 8; }; }\n"
     "system P < Q;",
     {{"sup: y", "T", -1, "sup:\ny <= 14\n"},
      {"sup: x", "T", -1, "sup:\nx <= 3\n"},
      {"E<> y >= 14", "T", 4},
      {"E<> y > 14", "F"},
      {"A[] y <= 14", "T"}},
     true},
    {"ClockSetThroughReference",
     "clock y; urgent chan u;\n"
     "void wind(clock &w, int q) { w = q % 4; }\n"
     "process A() { state a; init a; trans a -> a { sync u!; }; }\n"
     "process B() { state b; init b; trans b -> b { sync u?; assign wind(y, 1); }; }\n"
     "system A, B;",
     {{"sup: y", "T", -1, "sup:\ny <= 1\n"}, {"E<> y > 1", "F"}, {"E<> y == 1", "T", 1}, {"E<> deadlock", "F"}}},
    {"ClockSetInFunctionBody",
     "clock y; urgent chan u;\n"
     "void setY() { y = 1; }\n"
     "process A() { state a; init a; trans a -> a { sync u!; }; }\n"
     "process B() { state b; init b; trans b -> b { sync u?; assign setY(); }; }\n"
     "system A, B;",
     {{"sup: y", "T", -1, "sup:\ny <= 1\n"}, {"A[] y <= 1", "T"}}},
    {"ClockElementSetAtVariableIndex",
     "clock c[2]; int[0,1] i; urgent chan u;\n"
     "process A() { state a; init a; trans a -> a { sync u!; }; }\n"
     "process B() { state b; init b; trans b -> b { sync u?; assign c[i] = 1; }; }\n"
     "system A, B;",
     {{"sup: c[0]", "T", -1, "sup:\nc[0] <= 1\n"}, {"sup: c[1]", "T", -1, "sup:\nc[1] <= 0\n"}, {"E<> c[0] > 1", "F"}}},
    {"UnboundedThroughCalls",
     // x is reset through a reference parameter, y never: y grows at every
     // turn of the loop.
     "clock x, y;\n"
     "void restart(clock &w) { w = 0; }\n"
     "process P() { state a { x <= 1 }; init a; trans a -> a { guard x == 1; assign restart(x); }; }\n"
     "system P;",
     {{"sup: y", "T", -1, "sup:\ny -> inf\n"}, {"E<> y > 3", "T", 3}}},
    {"InvariantCallsAFunction",
     // The invariant of t fails once a[0] is set, so P never leaves s; the
     // call in it must not move where the query finds the location.
     "int[0,2] a[2];\n"
     "bool isFree(int q) { return a[q] == 0; }\n"
     "process P() { state s, t { isFree(0) }; init s; trans s -> t { assign a[0] = 1; }; }\n"
     "process Q() { state u, v; init u; trans u -> v {}; }\n"
     "system P, Q;",
     {{"E<> Q.u && !P.t", "T", 0},
      {"E<> Q.v && !P.t", "T", 1},
      {"E<> Q.v && P.t", "F"},
      {"A[] Q.v imply P.s", "T"},
      {"A[] Q.u imply P.t", "F", 0},
      {"E<> deadlock", "T", 1}}},
    {"AdjacentZonesOfOneLocation",
     // b is entered by two edges whose zones meet at x - y = 1 and unite
     // exactly; only the second leaves x > 2 with y < 1. The first query
     // explores everything, so with reuse the second is answered from what
     // the first stored: its trace must take the second edge.
     "clock x, y;\n"
     "process P() { state a, b; init a;\n"
     "  trans a -> b { guard x <= 1; assign y = 0; }, a -> b { guard x >= 1; assign y = 0; }; }\n"
     "system P;",
     {{"E<> P.a && y < 1 && x > 2", "F"}, {"E<> P.b && y < 1 && x > 2", "T", 1}}},
    {"ZeroTimeLoop",
     // In b time passes only through the loop resetting y, which may also be
     // taken without delay; x and z are never reset.
     "clock x, y, z;\n"
     "process P() { state a, b { y <= 1 }; init a; trans a -> b {}, b -> b { assign y = 0; }; }\n"
     "system P;",
     {{"E<> z >= 10", "T", 0},
      {"E<> P.b && z >= 3", "T", 3},
      {"sup: x", "T", -1, "sup:\nx -> inf\n"}}},
    {"SupremumBesideAClockExtrapolatedAboveItsThreshold",
     // P alternates between a and b, 2 to 3 time units in b, none in a, where
     // the urgent u is always ready; nothing resets x or z, and x is read
     // only up to 2: above 2 it is extrapolated, and a loop shifts z up
     // without x.
     "clock x, y, z; urgent chan u;\n"
     "process P() { state a { y <= 3 }, b { y <= 3 }; init a;\n"
     "  trans a -> a { sync u!; }, a -> b {}, a -> a { guard x > 1; }, b -> a { guard y >= 2; assign y = 0; }; }\n"
     "process Q() { state c, d; init c; trans c -> c { sync u?; }, d -> d { guard x <= 2; }; }\n"
     "system P, Q;",
     {{"sup: z", "T", -1, "sup:\nz -> inf\n"},
      {"sup: x, z", "T", -1, "sup:\nx -> inf\nz -> inf\n"},
      {"E<> z > 10", "T", 7}}},
    {"Progress",
     // n counts up to 5; a progress measure makes the search sweep.
     "int[0,5] n;\n"
     "process P() { state s; init s; trans s -> s { guard n < 5; assign n++; }; }\n"
     "system P;\n"
     "progress { n; }",
     {{"E<> n == 5", "T", 5},
      {"E<> n == 3 && P.s", "T", 3},
      {"A[] n <= 5", "T"},
      {"A[] n < 5", "F", 5},
      {"E<> deadlock", "T", 5}}},
    {"ProgressInOppositeDirections",
     // The two measures of k move apart: their values are not ordered.
     "int[0,1] k;\n"
     "process P() { state s; init s; trans s -> s { assign k = 1 - k; }; }\n"
     "system P;\n"
     "progress { k; 1 - k; }",
     {{"E<> k == 2", "F"}, {"A[] k <= 1", "T"}, {"E<> k == 1", "T", 1}, {"E<> deadlock", "F"}}},
    {"GuardedProgressGoingBack",
     // a -> b counts k up and b -> a down again, so k is 0 in a and 1 in b; r
     // is set on the way to b and cleared by b's self-loop. The guarded measure
     // is minus infinity while r is 0: the values do not keep an order.
     "int[0,3] k; int[0,1] r;\n"
     "process P() { state a, b; init a;\n"
     "  trans a -> b { guard k < 3; assign k++, r = 1; }, b -> a { guard k > 0; assign k--; },\n"
     "        b -> b { assign r = 0; }; }\n"
     "system P;\n"
     "progress { r > 0 : k; 3 - k; }",
     {{"E<> k == 2", "F"},
      {"A[] k <= 1", "T"},
      {"E<> P.b && r == 0", "T", 2},
      {"E<> P.a && r == 1", "T", 2},
      {"E<> deadlock", "F"}}},
    // Maximal runs: infinite ones, Zeno ones among them, and finite ones
    // that end where nothing can happen now or after any delay.
    {"TimeDivergesWhereTheExitIsOptional",
     "clock x;\n"
     "process P() { state a, b; init a; trans a -> b { guard x >= 2; }; }\n"
     "system P;",
     {{"E[] P.a", "T"},
      {"E[] P.b", "F"},
      {"A<> P.b", "F"},
      {"P.a --> P.b", "F"},
      {"E[] x < 3", "F"},  // every run lets time pass beyond 3
      {"A<> x >= 3", "T"},
      {"E[] P.a || P.b", "T"}}},
    {"InvariantForcesTheRunOut",
     "clock x;\n"
     "process P() { state a { x <= 3 }, b; init a; trans a -> b { guard x >= 1; }; }\n"
     "system P;",
     {{"E[] P.a", "F"},
      {"A<> P.b", "T"},
      {"P.a --> P.b", "T"},
      {"E[] x <= 3", "F"},
      {"A<> P.b && x <= 3", "T"},
      {"A<> P.b && x < 3", "F"}}},  // the run that waits for x = 3
    {"TimeLockAtTheInvariantsBound",
     // The edge needs x > 5, which the invariant never allows: at x = 5
     // nothing can happen, now or later.
     "clock x;\n"
     "process P() { state a { x <= 5 }, b; init a; trans a -> b { guard x > 5; }; }\n"
     "system P;",
     {{"E[] P.a", "T"},
      {"E[] x <= 5", "T"},
      {"E[] x < 5", "F"},
      {"A<> x >= 5", "T"},
      {"A<> P.b", "F"},
      {"E<> deadlock && x == 5", "T", 0}}},
    {"NoInvariantNoTimeLock",
     "clock x;\n"
     "process P() { state a; init a; }\n"
     "system P;",
     {{"E[] x <= 5", "F"}, {"A<> x > 5", "T"}, {"E[] x >= 0", "T"}}},
    {"TimeLockBelowAStrictBound",
     // Time passes towards 5 without reaching it: no run gets to x = 5.
     "clock x;\n"
     "process P() { state a { x < 5 }; init a; }\n"
     "system P;",
     {{"E[] x < 5", "T"}, {"A<> x >= 5", "F"}, {"A<> x >= 4", "T"}, {"E<> x >= 4", "T", 0}}},
    {"ZenoLoop",
     // The self-loop may be taken for ever without time passing.
     "clock x;\n"
     "process P() { state a { x <= 1 }, b; init a; trans a -> a {}, a -> b { guard x >= 1; }; }\n"
     "system P;",
     {{"E[] P.a", "T"},
      {"E[] x < 1", "T"},
      {"E[] P.b", "F"},
      {"A<> P.b", "F"},
      {"A<> x >= 1", "F"},
      {"P.a --> P.b", "F"}}},
    {"ResetLoopForEver",
     // n stays 0: the loop, reset between x = 1 and x = 2, runs for ever.
     "clock x; int[0,3] n;\n"
     "process P() { state a { x <= 2 }, b; init a;\n"
     "  trans a -> a { guard x >= 1; assign x = 0; }, a -> b { guard n == 3; }; }\n"
     "system P;",
     {{"E[] P.a", "T"},
      {"E[] x <= 2", "T"},
      {"E[] x < 2", "T"},
      {"E[] x < 1", "F"},
      {"A<> x >= 1", "T"},
      {"A<> x >= 2", "F"},
      {"A<> P.b", "F"},
      {"P.a --> P.b", "F"}}},
    {"LeadsToAfterAResetLoop",
     // After three turns the loop is closed and the invariant forces a -> b.
     "clock x; int[0,3] n;\n"
     "process P() { state a { x <= 2 }, b; init a;\n"
     "  trans a -> a { guard x >= 1 && n < 3; assign x = 0, n = n + 1; }, a -> b { guard n == 3; }; }\n"
     "system P;",
     {{"P.a --> P.b", "T"},
      {"n == 1 --> n == 3", "T"},
      {"n == 0 --> n == 2", "T"},
      {"P.a --> n == 2", "F"},  // a with n = 3 leads to b alone
      {"P.b --> P.a", "F"},
      {"E[] P.a", "F"},
      {"A<> P.b", "T"},
      {"E<> P.b", "T", 4}}},
    {"UrgentLocationMustBeLeft",
     "process P() { state u, v; urgent u; init u; trans u -> v {}; }\n"
     "system P;",
     {{"E[] P.u", "F"}, {"A<> P.v", "T"}, {"E[] P.v", "F"}, {"E[] P.u || P.v", "T"}}},
    {"UrgentDeadEnd",
     // No time passes in u, and its exit needs some.
     "clock x;\n"
     "process P() { state a, u, v; urgent u; init a; trans a -> u { assign x = 0; }, u -> v { guard x >= 1; }; }\n"
     "system P;",
     {{"E[] P.a || P.u", "T"},
      {"E[] P.u", "F"},
      {"A<> P.v", "F"},
      {"P.u --> P.v", "F"},
      {"E<> P.v", "F"}}},
    {"CommittedDeadEnd",
     // Both must move by x = 1. Once P is in the committed c with n = 0, c's
     // edge is disabled and Q may not move: nothing happens any more.
     "clock x; int[0,1] n;\n"
     "process P() { state a { x <= 1 }, c, d; commit c; init a; trans a -> c {}, c -> d { guard n == 1; }; }\n"
     "process Q() { state q0 { x <= 1 }, q1; init q0; trans q0 -> q1 { assign n = 1; }; }\n"
     "system P, Q;",
     {{"E[] !P.d", "T"},
      {"A<> P.d", "F"},
      {"A<> Q.q1", "F"},
      {"P.c --> P.d", "F"},
      {"Q.q1 --> P.d", "T"},
      {"E[] P.a || P.c", "T"},
      {"E<> deadlock", "T", 1}}},
    {"ExitBlockedByTheTargetsInvariant",
     // The guard opens at x = 5, where b's invariant already fails.
     "clock x;\n"
     "process P() { state a { x <= 5 }, b { x <= 4 }; init a; trans a -> b { guard x >= 5; }; }\n"
     "system P;",
     {{"E[] P.a", "T"}, {"A<> P.b", "F"}, {"E<> P.b", "F"}}},
    {"ExitOpenedByTheTargetsInvariant",
     "clock x;\n"
     "process P() { state a { x <= 5 }, b { x <= 6 }; init a; trans a -> b { guard x >= 5; }; }\n"
     "system P;",
     {{"E[] P.a", "F"}, {"A<> P.b", "T"}, {"E<> P.b", "T", 1}}},
};

/// Whether a query is of E[], A<> or -->.
bool isLiveness(const std::string& query)
{
    return startsWith(query, "E[]") || startsWith(query, "A<>") || query.find("-->") != std::string::npos;
}

class VerdictMatrix : public ::testing::TestWithParam<std::tuple<size_t, SearchOrder>> {};

/// The steps (explored states, followed transitions, steps of loop tests)
/// any query of the models may take: the most any takes is about 20.
constexpr int64_t STEPS_PER_QUERY = 10000;
/// The steps after which a search without extrapolation over a difference of
/// a clock that grows without bound counts as one that does not end.
constexpr int64_t UNEXTRAPOLATED_STEPS = 500;

TEST_P(VerdictMatrix, EverySettingAnswersRightAndEveryTraceReplays)
{
    const Model& model = MODELS[std::get<0>(GetParam())];
    const SearchOrder order = std::get<1>(GetParam());
    const SearchBudgetScope budget(STEPS_PER_QUERY);
    const CycleTestCredit usual = cycleTestCredit;
    // Read once; each setting gets a model checker of its own over it.
    Checker c(model.text);
    ASSERT_FALSE(c.model->hasErrors()) << model.name << ": " << c.model.errors();
    std::vector<std::string> texts;
    for (const Query& q : model.queries)
        texts.push_back(q.text);
    // The explorer leaves a model over an unbounded difference undecided.
    std::unique_ptr<reference::Explorer> explorer;
    try {
        explorer = std::make_unique<reference::Explorer>(model.text, texts);
    } catch (const reference::Undecided& e) {
        ASSERT_TRUE(model.unboundedDifference) << model.name << ": " << e.what();
    }
    for (const Setting& setting : everySetting()) {
        if (setting.order != order)
            continue;
        const CycleCreditScope scope(setting.noCycleCredit() ? CycleTestCredit{0, 0} : usual);
        c.setOptions(setting.options());
        ASSERT_FALSE(c.model->hasErrors()) << model.name << " under " << setting.text() << ": " << c.model.errors();
        const bool mayNotEnd = model.unboundedDifference && setting.extrapolation == Extrapolation::NONE;
        for (size_t k = 0; k < model.queries.size(); ++k) {
            const Query& q = model.queries[k];
            const std::string where = std::string(model.name) + ": " + q.text + " under " + setting.text();
            Checker::Outcome out = c.check(q.text, mayNotEnd ? UNEXTRAPOLATED_STEPS : 0);
            if (mayNotEnd && out.verdict == "cut")
                continue;
            EXPECT_NE("cut", out.verdict) << where << ": did not end within " << STEPS_PER_QUERY << " steps";
            const Judgement j = judge(c, setting, q.text, q.exact, out, where, {model.differences, false});
            if (isLiveness(q.text) && j.replayed) {
                ASSERT_NE(nullptr, explorer) << where << ": no explorer follows the witness";
                bool undecided = false;
                EXPECT_EQ("", witnessFault(*explorer, k, *out.job, undecided)) << where;
                EXPECT_FALSE(undecided) << where << ": the explorer does not decide the witness";
            }
            if (q.sup != nullptr && j.exact) {
                EXPECT_EQ(q.sup, c.checker->getResultText()) << where;
            }
            if (q.shortest >= 0 && setting.trace == TraceChoice::SHORTEST && j.exact && !out.job->getTrace().isNull()) {
                EXPECT_EQ(q.shortest, out.job->getTrace()->size()) << where << ": not the shortest trace";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, VerdictMatrix,
                         ::testing::Combine(::testing::Range(size_t(0), std::size(MODELS)), ::testing::ValuesIn(ORDERS)),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, SearchOrder>>& info) {
                             return orderedName(MODELS[std::get<0>(info.param)].name, std::get<1>(info.param));
                         });

/// The reachability, invariance, liveness and leads-to queries of each
/// model (robust ones aside) as the reference explorer answers them: as
/// designed.
TEST(VerdictMatrixModels, TheReferenceExplorerGivesTheDesignedVerdicts)
{
    for (const Model& model : MODELS) {
        std::vector<const Query*> asked;
        std::vector<std::string> texts;
        for (const Query& q : model.queries)
            if (startsWith(q.text, "E<> ") || startsWith(q.text, "A[] ") || isLiveness(q.text)) {
                asked.push_back(&q);
                texts.push_back(q.text);
            }
        std::unique_ptr<reference::Explorer> explorer;
        try {
            explorer = std::make_unique<reference::Explorer>(model.text, texts);
        } catch (const reference::Undecided& e) {
            EXPECT_TRUE(model.unboundedDifference) << model.name << ": " << e.what();
            continue;
        }
        for (size_t k = 0; k < asked.size(); ++k) {
            const reference::Answer& a = explorer->answers()[k];
            EXPECT_EQ(asked[k]->exact, a.undecided.empty() ? a.verdict : "undecided: " + a.undecided)
                << model.name << ": " << asked[k]->text;
        }
    }
}

}  // namespace
}  // namespace verifiertest
