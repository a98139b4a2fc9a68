/*
 * Generates timed-automata models of a chosen size as text and pairs each generator with a query
 * and a T or F for it. Some generators return one literal with the size and a few computed parts
 * spliced in; the others build XML through Document, template by template. The table in all lists
 * the generators, and fromFolder puts model files from disk into the same Family form, so both
 * kinds are used alike. generatedTwin ties the two together by rebuilding a file's model and
 * comparing the texts byte for byte, so the exact spacing of the peer generators matters.
 */
#include "models/families.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace families {

namespace {

/// An XML model written element by element, labels escaped.
class Document {
public:
    // newLine chooses between two layouts of the same XML, with or without a line break before the
    // declaration. The break has no meaning for the model, but generatedTwin compares whole texts,
    // so it decides whether a file can match.
    explicit Document(const std::string& declaration, bool newLine = true)
        : text("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>" + std::string(newLine ? "\n" : "") +
               "<declaration>" + escaped(declaration) + "</declaration>\n")
    {
    }
    // Each call appends to the one text and nothing checks the order, so callers must keep to
    // beginTemplate, locations, init, transitions, endTemplate. Names are written unescaped here
    // and must be free of XML special characters; declaration and parameter may hold them.
    void beginTemplate(const std::string& name, const std::string& declaration, const std::string& parameter = "")
    {
        text += "<template><name>" + name + "</name>";
        if (!parameter.empty())
            text += "<parameter>" + escaped(parameter) + "</parameter>";
        text += "<declaration>" + escaped(declaration) + "</declaration>\n";
    }
    // The id goes unescaped into an attribute and is what init and transition refer to, while the
    // name is what queries use. The two may differ, as with id C and name cs in fischerTemplate.
    void location(const std::string& id, const std::string& name, const std::string& invariant = "",
                  bool committed = false)
    {
        text += "<location id=\"" + id + "\"><name>" + name + "</name>";
        if (!invariant.empty())
            text += label("invariant", invariant);
        text += std::string(committed ? "<committed/>" : "") + "</location>\n";
    }
    void init(const std::string& id) { text += "<init ref=\"" + id + "\"/>\n"; }
    // An empty guard, sync or assignment writes no label at all, so a caller passes an empty sync
    // to reach the assignment. The sync text must carry its own ! or ?.
    void transition(const std::string& from, const std::string& to, const std::string& guard,
                    const std::string& sync = "", const std::string& assignment = "")
    {
        text += "<transition><source ref=\"" + from + "\"/><target ref=\"" + to + "\"/>";
        if (!guard.empty())
            text += label("guard", guard);
        if (!sync.empty())
            text += label("synchronisation", sync);
        if (!assignment.empty())
            text += label("assignment", assignment);
        text += "</transition>\n";
    }
    void endTemplate() { text += "</template>\n"; }
    // Returns a finished copy and leaves text as it was. The system line is not escaped, which
    // suits the template names and commas that callers pass.
    std::string end(const std::string& system) { return text + "<system>" + system + "</system>\n</nta>\n"; }

private:
    static std::string escaped(const std::string& plain)
    {
        std::string out;
        // Reads plain and writes to out, so the ampersand that starts a replacement is never
        // itself escaped again. Quotes stay as they are, which is correct in element text but
        // would not be in an attribute.
        for (char c : plain)
            out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
        return out;
    }
    static std::string label(const char* kind, const std::string& value)
    {
        return std::string("<label kind=\"") + kind + "\">" + escaped(value) + "</label>";
    }

    std::string text;
};

/// The decimal text of n.
std::string str(int n)
{
    return std::to_string(n);
}

/// name followed by the decimal text of n.
std::string numbered(const char* name, int n)
{
    // Also builds parts of guards and declarations: numbered("pc==1&&y>", 2) gives pc==1&&y>2.
    return std::string(name).append(str(n));
}

/// The whole file, or the empty text when it cannot be read.
std::string readFile(const std::filesystem::path& path)
{
    // Binary mode keeps line endings as stored, which the byte-for-byte comparison in
    // generatedTwin depends on.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // If the file did not open, this inserts nothing and text stays empty, so an unreadable file
    // and an empty one give the same result.
    text << in.rdbuf();
    return text.str();
}

/// With timing, a process writes id within K of finding it 0 and checks it
/// after more than K; without, it may write id at any time after finding it 0.
std::string fischerModel(int n, bool timed)
{
    // timed switches two places together, the invariant on req and the guard on its edge to wait.
    // The strict x > K matters: if a process writes id at time s, others already in req must write
    // by s + K, and it looks at id only after that. With x >= K a write at exactly s + K could
    // still come after the look.
    return "const int N = " + std::to_string(n) +
           ";\n"
           "const int K = 2;\n"
           "typedef int[1,N] id_t;\n"
           "int id;\n"
           "process P(const id_t pid) {\n"
           "  clock x;\n"
           "  state A, req" +
           std::string(timed ? " { x <= K }" : "") +
           ", wait, cs;\n"
           "  init A;\n"
           "  trans A -> req { guard id == 0; assign x = 0; },\n"
           "        req -> wait { " +
           std::string(timed ? "guard x <= K; " : "") +
           "assign x = 0, id = pid; },\n"
           "        wait -> req { guard id == 0; assign x = 0; },\n"
           "        wait -> cs { guard x > K && id == pid; },\n"
           "        cs -> A { assign id = 0; };\n"
           "}\n"
           "system P;";
}

// Fits only models that declare id_t and a template P with a location cs. Both quantifiers run
// over the whole type, so i == j has to be allowed or a single process in cs would break the
// query.
const char* const FISCHER_MUTEX = "A[] forall (i : id_t) forall (j : id_t) P(i).cs && P(j).cs imply i == j";

}  // namespace

std::string fischer(int n)
{
    return fischerModel(n, true);
}

// wait still lasts longer than K, but a process may linger in req and write its pid after another
// has entered cs, then wait and enter too.
std::string fischerWithoutInvariant(int n)
{
    return fischerModel(n, false);
}

// cd is a broadcast channel, so one send moves all stations at once, and each station location has
// an edge for it. begin, end and busy pair one sender with one receiver. In collision the bus
// takes no begin, so no further station can start until it is idle again. With SIGMA 26, a second
// station starts before 26 and cd follows in under 26 more, so the first station's x is below 52
// while both send.
std::string csma(int n)
{
    // A station that starts sending within SIGMA of another collides; the
    // bus then tells every station (cd) before SIGMA has passed again, and a
    // bus busy for SIGMA turns new senders away. So two stations send at
    // once only within their first 2 x SIGMA.
    return "const int N = " + std::to_string(n) +
           ";\n"
           "const int LAMBDA = 808;\n"
           "const int SIGMA = 26;\n"
           "typedef int[0,N-1] id_t;\n"
           "chan begin, end, busy;\n"
           "broadcast chan cd;\n"
           "process Bus() {\n"
           "  clock y;\n"
           "  state idle, active, collision { y < SIGMA };\n"
           "  init idle;\n"
           "  trans idle -> active { sync begin?; assign y = 0; },\n"
           "        active -> idle { sync end?; assign y = 0; },\n"
           "        active -> active { guard y >= SIGMA; sync busy!; },\n"
           "        active -> collision { guard y < SIGMA; sync begin?; assign y = 0; },\n"
           "        collision -> idle { guard y < SIGMA; sync cd!; assign y = 0; };\n"
           "}\n"
           "process Station(const id_t i) {\n"
           "  clock x;\n"
           "  state wait, transm { x <= LAMBDA }, retry { x < 2 * SIGMA };\n"
           "  init wait;\n"
           "  trans wait -> transm { sync begin!; assign x = 0; },\n"
           "        wait -> retry { sync busy?; assign x = 0; },\n"
           "        wait -> retry { sync cd?; assign x = 0; },\n"
           "        transm -> wait { guard x == LAMBDA; sync end!; assign x = 0; },\n"
           "        transm -> retry { sync cd?; assign x = 0; },\n"
           "        retry -> transm { guard x < 2 * SIGMA; sync begin!; assign x = 0; },\n"
           "        retry -> retry { sync busy?; assign x = 0; },\n"
           "        retry -> retry { sync cd?; assign x = 0; };\n"
           "}\n"
           "system Bus, Station;";
}

// The L or R in an arbiter's location remembers which child asked, so the grant goes to that child
// and the release is awaited from it. An arbiter returns to idle only after passing the release
// up, so it serves one request at a time. The root, n == 0, has no parent, and the guards on n let
// it skip the three exchanges with one.
std::string treeArbiter(int depth)
{
    // Arbiters are nodes 0 .. A-1 of a binary tree whose leaves A .. 2A are
    // the clients; node k's children are 2k+1 and 2k+2. A request climbs to
    // the root, the grant comes down the same way, and so does the release.
    const int arbiters = (1 << depth) - 1;
    // Depth 3 gives 7 arbiters, nodes 0 to 6, and 15 nodes in all, so the 8 clients are nodes 7 to
    // 14. depth must be at least 1, since 0 would leave arbiter_t as the empty range 0 to -1.
    return "const int A = " + std::to_string(arbiters) +
           ";\n"
           "const int NODES = 2 * A + 1;\n"
           "typedef int[0,A-1] arbiter_t;\n"
           "typedef int[A,NODES-1] client_t;\n"
           "chan req[NODES], grant[NODES], rel[NODES];\n"
           "process Arbiter(const arbiter_t n) {\n"
           "  state idle, askL, askR, waitL, waitR, giveL, giveR, busyL, busyR, relL, relR;\n"
           "  init idle;\n"
           "  trans idle -> askL { sync req[2 * n + 1]?; },\n"
           "        idle -> askR { sync req[2 * n + 2]?; },\n"
           "        askL -> waitL { guard n != 0; sync req[n]!; },\n"
           "        askR -> waitR { guard n != 0; sync req[n]!; },\n"
           "        askL -> giveL { guard n == 0; },\n"
           "        askR -> giveR { guard n == 0; },\n"
           "        waitL -> giveL { sync grant[n]?; },\n"
           "        waitR -> giveR { sync grant[n]?; },\n"
           "        giveL -> busyL { sync grant[2 * n + 1]!; },\n"
           "        giveR -> busyR { sync grant[2 * n + 2]!; },\n"
           "        busyL -> relL { sync rel[2 * n + 1]?; },\n"
           "        busyR -> relR { sync rel[2 * n + 2]?; },\n"
           "        relL -> idle { guard n != 0; sync rel[n]!; },\n"
           "        relR -> idle { guard n != 0; sync rel[n]!; },\n"
           "        relL -> idle { guard n == 0; },\n"
           "        relR -> idle { guard n == 0; };\n"
           "}\n"
           "process Client(const client_t c) {\n"
           "  state idle, waiting, cs;\n"
           "  init idle;\n"
           "  trans idle -> waiting { sync req[c]!; },\n"
           "        waiting -> cs { sync grant[c]?; },\n"
           "        cs -> idle { sync rel[c]!; };\n"
           "}\n"
           "system Arbiter, Client;";
}

std::string scheduler(int n)
{
    // Task i has period 2n + i mod 3, runs for one time unit and comes before the
    // tasks after it: the processor takes the first ready task at once (an
    // urgent dispatch). A task waits for at most the n - 1 others, so no
    // deadline is missed.
    std::string periods;
    // For n = 4 the periods are 8, 9, 10 and 8.
    for (int i = 0; i < n; ++i)
        periods += (i > 0 ? ", " : "") + std::to_string(2 * n + i % 3);
    // Lower task numbers win through the guard that no j < i is waiting, so each task must set its
    // flag on becoming ready and clear it on dispatch. start is committed, so all tasks are ready
    // before any time passes. t counts from a task's release, while the shared clock e is reset by
    // the CPU at dispatch and measures the running time of whichever task holds the processor.
    // error is entered when t reaches the period with the task still ready, or running with e
    // below COST.
    return "const int N = " + std::to_string(n) +
           ";\n"
           "typedef int[0,N-1] task_t;\n"
           "const int PERIOD[N] = {" +
           periods +
           "};\n"
           "const int COST = 1;\n"
           "bool waiting[N];\n"
           "urgent chan dispatch;\n"
           "chan done;\n"
           "clock e;\n"
           "process CPU() {\n"
           "  state free, busy;\n"
           "  init free;\n"
           "  trans free -> busy { sync dispatch!; assign e = 0; },\n"
           "        busy -> free { sync done?; };\n"
           "}\n"
           "process Task(const task_t i) {\n"
           "  clock t;\n"
           "  state start, idle { t <= PERIOD[i] }, ready { t <= PERIOD[i] }, running { t <= PERIOD[i] && e <= COST }, error;\n"
           "  commit start;\n"
           "  init start;\n"
           "  trans start -> ready { assign waiting[i] = true; },\n"
           "        idle -> ready { guard t == PERIOD[i]; assign t = 0, waiting[i] = true; },\n"
           "        ready -> running { guard forall (j : task_t) j < i imply !waiting[j]; sync dispatch?; "
           "assign waiting[i] = false; },\n"
           "        running -> idle { guard e == COST; sync done!; },\n"
           "        ready -> error { guard t == PERIOD[i]; },\n"
           "        running -> error { guard t == PERIOD[i] && e < COST; };\n"
           "}\n"
           "system CPU, Task;";
}

// One edge is one cycle. Its guard reads the copy taken when the last cycle ended (seen, asked),
// then the edge writes its output and takes a new copy for the next cycle. The upper bound in the
// invariant forces an edge by EPS, and the guard of at least 1 keeps cycles from being shorter.
// The controller's first edge is the cycle in which nothing changes, needed so that time can go
// on. asked has no entry 0, so grant != 0 is tested before asked[grant].
std::string plcMutex(int n)
{
    // Programmable controllers: every process and the controller works in
    // cycles of 1 to EPS time units, each on its own clock, and sees its
    // inputs as they were when the cycle began. A process asks (req), waits
    // for a grant it saw, stays unsafe for some cycles and withdraws; it asks
    // again only once it has seen its grant withdrawn. The controller grants
    // one process it saw asking while it saw no grant out, and withdraws a
    // grant once it saw its process stop asking. So no two are unsafe at once.
    return "const int N = " + std::to_string(n) +
           ";\n"
           "const int EPS = 2;\n"
           "typedef int[1,N] id_t;\n"
           "bool req[id_t];\n"
           "int[0,N] grant;\n"
           "process P(const id_t i) {\n"
           "  clock c;\n"
           "  int[0,N] seen;\n"
           "  state idle { c <= EPS }, want { c <= EPS }, unsafe { c <= EPS };\n"
           "  init idle;\n"
           "  trans idle -> idle { guard c >= 1; assign c = 0, seen = grant; },\n"
           "        idle -> want { guard c >= 1 && seen != i; assign req[i] = true, c = 0, seen = grant; },\n"
           "        want -> want { guard c >= 1 && seen != i; assign c = 0, seen = grant; },\n"
           "        want -> unsafe { guard c >= 1 && seen == i; assign c = 0, seen = grant; },\n"
           "        unsafe -> unsafe { guard c >= 1; assign c = 0, seen = grant; },\n"
           "        unsafe -> idle { guard c >= 1; assign req[i] = false, c = 0, seen = grant; };\n"
           "}\n"
           "process Controller() {\n"
           "  clock d;\n"
           "  bool asked[id_t];\n"
           "  state cycle { d <= EPS };\n"
           "  init cycle;\n"
           "  trans cycle -> cycle { guard d >= 1 && (grant == 0 imply forall (j : id_t) !asked[j]) && "
           "(grant != 0 imply asked[grant]); assign d = 0, asked = req; },\n"
           "        cycle -> cycle { select j : id_t; guard d >= 1 && grant == 0 && asked[j]; "
           "assign grant = j, d = 0, asked = req; },\n"
           "        cycle -> cycle { guard d >= 1 && grant != 0 && !asked[grant]; assign grant = 0, d = 0, asked = req; };\n"
           "}\n"
           "system P, Controller;";
}

// t is reset when the token arrives, so at the next arrival it holds the rotation time; x measures
// the current phase of sending. For N = 2, TTRT is 80, and a token that took 80 or more leads to
// late, which skips the asynchronous phase. Start hands the token to station 0 at time 0 from a
// committed location. At least two stations are needed: a single one would be its own successor,
// with nobody to receive the token it sends.
std::string fddi(int n)
{
    // A token ring: a station holding the token sends synchronous traffic for
    // SA, then, when the token came back within TTRT of its last visit,
    // asynchronous traffic for at most AS, and passes the token on. No
    // station waits longer than the ring takes when every station sends all it may.
    return "const int N = " + std::to_string(n) +
           ";\n"
           "const int SA = 20;\n"
           "const int AS = 30;\n"
           "const int TTRT = N * SA + 40;\n"
           "typedef int[0,N-1] id_t;\n"
           "chan token[N];\n"
           "process Station(const id_t i) {\n"
           "  clock t, x;\n"
           "  state idle, early { x <= SA }, late { x <= SA }, async { x <= AS };\n"
           "  init idle;\n"
           "  trans idle -> early { guard t < TTRT; sync token[i]?; assign t = 0, x = 0; },\n"
           "        idle -> late { guard t >= TTRT; sync token[i]?; assign t = 0, x = 0; },\n"
           "        early -> async { guard x == SA; assign x = 0; },\n"
           "        async -> idle { sync token[(i + 1) % N]!; },\n"
           "        late -> idle { guard x == SA; sync token[(i + 1) % N]!; };\n"
           "}\n"
           "process Start() {\n"
           "  state begin, done;\n"
           "  commit begin;\n"
           "  init begin;\n"
           "  trans begin -> done { sync token[0]!; };\n"
           "}\n"
           "system Station, Start;";
}

std::string parallelSelfLoops(int n)
{
    // The select range 0 to N includes both ends, so n gives n + 1 loops on l0: 321 for n = 320. i
    // is not used in the update, so all the loops lead to the same result.
    return "const int N = " + std::to_string(n) +
           ";\n"
           "clock x;\n"
           "process P() {\n"
           "  state l0;\n"
           "  init l0;\n"
           "  trans l0 -> l0 { select i : int[0,N]; assign x = 0; };\n"
           "}\n"
           "system P;";
}

// n counts the locations of each chain, goal included. It must be at least 2, since with 1 there
// would be neither an edge nor a goal.
std::string turnChains(int n)
{
    std::string locations = "L0";
    std::string edges;
    // Step k adds the edge into location k, the last of which is called goal. For n = 3 this gives
    // L0 -> L1 and L1 -> goal.
    for (int k = 1; k < n; ++k) {
        const std::string from = std::string("L").append(std::to_string(k - 1));
        const std::string to = k + 1 < n ? std::string("L").append(std::to_string(k)) : std::string("goal");
        locations.append(", ").append(to);
        edges.append(k > 1 ? ",\n        " : "").append(from).append(" -> ").append(to);
        edges.append(" { guard turn == i; assign turn = (turn + 1) % N; }");
    }
    // Only the process whose number equals turn can move, and moving passes the turn on, so there
    // is a single run. The seven processes advance in rounds, and P(6) reaches goal after 7 * (n -
    // 1) steps: 343 for n = 50. The query names P(6), so N must stay above 6.
    return "const int N = 7;\n"
           "typedef int[0,N-1] id_t;\n"
           "int[0,N-1] turn;\n"
           "process P(const id_t i) {\n"
           "  state " +
           locations +
           ";\n"
           "  init L0;\n"
           "  trans " +
           edges +
           ";\n"
           "}\n"
           "system P;";
}

std::string fddiStations(int n)
{
    // TT_i starts station i's turn with the token, RT_i ends it; the ring R
    // passes the token without delay. A station holding the token sends
    // synchronous traffic for 20, then asynchronous traffic within its
    // token rotation timer when the token came early.
    const int ttrt = 50 * n;
    // Station and ring both build channel names through tt and rt, so the sending and receiving
    // ends always agree. Station 2 gets P2_TT_R_TT2_s2 and P2_RT_R_RT2_s3, the trailing number
    // running through all channels in order.
    auto tt = [](int i) { return numbered("P", i) + "_TT_R_TT" + str(i) + "_s" + str(2 * i - 2); };
    auto rt = [](int i) { return numbered("P", i) + "_RT_R_RT" + str(i) + "_s" + str(2 * i - 1); };
    std::string channels;
    for (int i = 1; i <= n; ++i)
        channels += (i > 1 ? ", " : "") + tt(i) + ", " + rt(i);
    Document d("chan " + channels + ";");
    std::string system = "system ";
    for (int i = 1; i <= n; ++i) {
        const std::string p = numbered("P", i), trt = numbered("trt", i), xa = numbered("xA", i), xb = numbered("xB", i);
        auto q = [&](int k) { return p + "_q" + str(k); };
        d.beginTemplate(p, "clock " + trt + ";\nclock " + xa + ";\nclock " + xb + ";");
        const std::string holding = trt + "<=20";
        // Entry k belongs to location k. q0 to q3 and q4 to q7 describe the same visit twice with
        // xA and xB exchanged: a visit resets one clock and is limited by the other, which was
        // reset at the visit before. trt cannot serve for that limit, as it restarts on each
        // arrival.
        const std::string invariants[] = {"", holding, holding, xa + "<=" + str(ttrt + 20), "", holding, holding,
                                          xb + "<=" + str(ttrt + 20)};
        for (int k = 0; k < 8; ++k)
            d.location(q(k), numbered("q", k), invariants[k]);
        d.init(q(0));
        // With n = 2, ttrt is 100. A token that returns after 60 is early; synchronous sending
        // ends at 80, and asynchronous sending may go on until 120 after the previous arrival, so
        // for up to 40.
        const std::string late = trt + ">=" + str(ttrt), early = trt + "<" + str(ttrt), sent = trt + "==20";
        // A late token leads through q1, which gives the token back after exactly 20; an early one
        // leads through q2 to q3, where the asynchronous time is spent.
        d.transition(q(0), q(1), late, tt(i) + "!", trt + "=0, " + xb + "=0");
        d.transition(q(0), q(2), early, tt(i) + "!", trt + "=0, " + xb + "=0");
        d.transition(q(1), q(4), sent, rt(i) + "!");
        d.transition(q(2), q(3), sent);
        d.transition(q(3), q(4), "", rt(i) + "!");
        d.transition(q(4), q(5), late, tt(i) + "!", trt + "=0, " + xa + "=0");
        d.transition(q(4), q(6), early, tt(i) + "!", trt + "=0, " + xa + "=0");
        d.transition(q(5), q(0), sent, rt(i) + "!");
        d.transition(q(6), q(7), sent);
        d.transition(q(7), q(0), "", rt(i) + "!");
        d.endTemplate();
        // The trailing comma is completed by the ring's own name at the end.
        system += p + ", ";
    }
    d.beginTemplate("R", "clock t;");
    for (int i = 1; i <= n; ++i) {
        // The invariant t<=0 allows no time in R_q, so the token moves on at once. R_r has no
        // invariant, because the station decides how long it holds the token.
        d.location(numbered("R_q", i), numbered("q", i), "t<=0");
        d.location(numbered("R_r", i), numbered("r", i));
    }
    d.init("R_q1");
    for (int i = 1; i <= n; ++i) {
        d.transition(numbered("R_q", i), numbered("R_r", i), "t==0", tt(i) + "?");
        // t must be 0 again on entering the next R_q or its invariant would forbid the step. i % n
        // + 1 wraps the ring: for n = 3 the order is 1, 2, 3, 1.
        d.transition(numbered("R_r", i), numbered("R_q", i % n + 1), "", rt(i) + "?", "t=0");
    }
    d.endTemplate();
    return d.end(system + "R;");
}

std::string pollingMutex(int n, int delay)
{
    // Process Ai and the controller talk through the shared memory InOut
    // (grant gi, safety flag safei) by set and poll messages; each works in
    // cycles of under one time unit (z < 1). The controller grants one
    // process at a time, in turn, and takes a grant back once it polled the
    // process safe after more than delay.
    auto channel = [](const std::string& who, const std::string& what, int i, int k) {
        // The number at the end is unique over all processes and the eight kinds of message:
        // process 2 with k = 3 gets 8 * 1 + 3 = 11. A k must therefore stay within 0 to 7 and not
        // be used twice.
        return who + "_" + what + "_InOut_" + what + "_s" + str(8 * (i - 1) + k);
    };
    // These eight lambdas are the only source of channel names, used for the declaration, the
    // memory and both kinds of partner. The sender's name is part of each channel, so a grant
    // comes from Ctrl and a safety flag from its own process.
    auto setG = [&](int i) { return channel("Ctrl", numbered("set_g", i), i, 0); };
    auto setNotG = [&](int i) { return channel("Ctrl", numbered("set_not_g", i), i, 1); };
    auto pollSafe = [&](int i) { return channel("Ctrl", numbered("poll_safe", i), i, 2); };
    auto pollUnsafe = [&](int i) { return channel("Ctrl", numbered("poll_unsafe", i), i, 3); };
    auto setSafe = [&](int i) { return channel(numbered("A", i), numbered("set_safe", i), i, 4); };
    auto setUnsafe = [&](int i) { return channel(numbered("A", i), numbered("set_unsafe", i), i, 5); };
    auto pollG = [&](int i) { return channel(numbered("A", i), numbered("poll_g", i), i, 6); };
    auto pollNotG = [&](int i) { return channel(numbered("A", i), numbered("poll_not_g", i), i, 7); };
    std::string channels;
    for (int i = 1; i <= n; ++i)
        channels += std::string(i > 1 ? ", " : "") + setG(i) + ", " + setNotG(i) + ", " + pollSafe(i) + ", " +
                    pollUnsafe(i) + ", " + setSafe(i) + ", " + setUnsafe(i) + ", " + pollG(i) + ", " + pollNotG(i);
    Document d("chan " + channels + ";");

    std::string memory = "clock x;";
    for (int i = 1; i <= n; ++i)
        memory += "\nint[0,1] g" + str(i) + " = 0;\nint[0,1] safe" + str(i) + " = 0;";
    d.beginTemplate("InOut", memory);
    d.location("InOut_init", "init0");
    d.init("InOut_init");
    // The memory answers a poll by which channel it offers: pollG can synchronise only while g is
    // 1 and pollNotG only while it is 0. The partner offers both and records the one that went
    // through. Writes reset x and polls need x>0, so a value is never read at the instant of a
    // write.
    for (int i = 1; i <= n; ++i) {
        const std::string g = numbered("g", i), safe = numbered("safe", i), io = "InOut_init";
        d.transition(io, io, "", setNotG(i) + "?", g + "=0, x=0");
        d.transition(io, io, "", setSafe(i) + "?", safe + "=1, x=0");
        d.transition(io, io, "", setUnsafe(i) + "?", safe + "=0, x=0");
        d.transition(io, io, g + "==1&&x>0", pollG(i) + "?");
        d.transition(io, io, g + "==0&&x>0", pollNotG(i) + "?");
        d.transition(io, io, safe + "==0&&x>0", pollUnsafe(i) + "?");
        d.transition(io, io, safe + "==1&&x>0", pollSafe(i) + "?");
        d.transition(io, io, "", setG(i) + "?", g + "=1, x=0");
    }
    d.endTemplate();

    std::string system = "system InOut, ";
    for (int i = 1; i <= n; ++i) {
        const std::string a = numbered("A", i), y = numbered("y", i), z = numbered("z", i), polled = numbered("polled_g", i),
                          pc = numbered("pc", i);
        const std::string init = a + "_init", safe = a + "_Safe", unsafe = a + "_Unsafe", done = a + "_Done";
        // pc orders the cycle: 0 polls, 1 has an answer, 3 acts on it and returns to 0. The
        // initial value of polled is never acted on, since the first poll overwrites it before pc
        // can reach 3.
        d.beginTemplate(a, "clock " + y + ";\nclock " + z + ";\nint[0,1] " + polled + " = 1;\nint[0,3] " + pc + " = 0;");
        d.location(init, "init0", "", true);
        d.location(safe, "Safe", z + "<1");
        d.location(unsafe, "Unsafe", z + "<1");
        d.location(done, "Done");
        d.init(init);
        // The start location is committed, so the flag, which begins at 0, is set to 1 before any
        // time passes.
        d.transition(init, safe, "", setSafe(i) + "!");
        d.transition(safe, safe, pc + "==0&&" + z + ">0", pollG(i) + "!", pc + "=1, " + polled + "=1");
        d.transition(safe, safe, pc + "==0&&" + z + ">0", pollNotG(i) + "!", pc + "=1, " + polled + "=0");
        d.transition(safe, safe, pc + "==1", "", pc + "=3");
        d.transition(safe, safe, pc + "==3&&" + polled + "==0", "", pc + "=0, " + z + "=0");
        // The flag is cleared in the same step that enters Unsafe, so the memory never shows safe
        // while the process is unsafe.
        d.transition(safe, unsafe, pc + "==3&&" + polled + "==1", setUnsafe(i) + "!", pc + "=0, " + y + "=0, " + z + "=0");
        d.transition(unsafe, unsafe, pc + "==1", "", pc + "=3");
        d.transition(unsafe, unsafe, pc + "==3", "", pc + "=0, " + z + "=0");
        d.transition(unsafe, unsafe, pc + "==0&&" + z + ">0", pollNotG(i) + "!", pc + "=1, " + polled + "=0");
        d.transition(unsafe, unsafe, pc + "==0&&" + z + ">0", pollG(i) + "!", pc + "=1, " + polled + "=1");
        // Unsafe can be left at the end of any cycle, whatever the grant polled. Done has no way
        // out, so each process becomes unsafe at most once.
        d.transition(unsafe, done, pc + "==3", setSafe(i) + "!", pc + "=0, " + y + "=0, " + z + "=0");
        d.endTemplate();
        system += a + ", ";
    }

    // For each process i there are three locations: W polls until i is safe, C checks that it
    // stays safe for more than delay, and G holds the grant until i is polled unsafe.
    d.beginTemplate("Ctrl", "clock y;\nclock z;\nint[0,1] polled_safe = 1;\nint[0,3] pc = 0;");
    d.location("Ctrl_init", "init0", "", true);
    d.location("Ctrl_Done", "Done");
    for (int i = 1; i <= n; ++i)
        for (const char* kind : {"W", "C", "G"})
            d.location("Ctrl_" + std::string(kind) + str(i), kind + str(i), "z<1");
    d.init("Ctrl_init");
    d.transition("Ctrl_init", "Ctrl_W1", "", setNotG(1) + "!");
    // wait and ready are both the point of decision, told apart by the last answer polled: 0 for
    // unsafe, 1 for safe. In G they work the other way round, since there an unsafe process means
    // the grant has been used.
    const std::string wait = "pc==3&&polled_safe==0", ready = "pc==3&&polled_safe==1", poll = "pc==0&&z>0";
    // step begins another cycle in the same location. restart also resets y and goes with each
    // change of location, so in C the clock y counts from entry.
    const std::string step = "pc=0, z=0", restart = "pc=0, y=0, z=0";
    for (int i = 1; i <= n; ++i) {
        const std::string w = numbered("Ctrl_W", i), c = numbered("Ctrl_C", i), g = numbered("Ctrl_G", i);
        d.transition(w, w, wait, "", step);
        d.transition(w, w, "pc==1", "", "pc=3");
        d.transition(w, w, poll, pollSafe(i) + "!", "pc=1, polled_safe=1");
        d.transition(w, w, poll, pollUnsafe(i) + "!", "pc=1, polled_safe=0");
        d.transition(w, c, ready, "", restart);
        d.transition(c, w, wait, "", restart);
        d.transition(c, c, poll, pollSafe(i) + "!", "pc=1, polled_safe=1");
        d.transition(c, c, poll, pollUnsafe(i) + "!", "pc=1, polled_safe=0");
        // While y is within delay a safe answer leads to pc 2, which only begins another cycle.
        // With delay 2 and cycles shorter than 1, at least three cycles are needed. With delay 0
        // the first is enough, because a poll already needs z>0 and both clocks were reset
        // together.
        d.transition(c, c, numbered("pc==1&&y<=", delay) + "&&polled_safe==1", "", "pc=2");
        d.transition(c, c, numbered("pc==1&&y>", delay) + "&&polled_safe==1", "", "pc=3");
        // An unsafe answer skips the delay and goes to the decision, where the controller falls
        // back to W and the count starts afresh.
        d.transition(c, c, "pc==1&&polled_safe==0", "", "pc=3");
        d.transition(c, c, "pc==2", "", step);
        // The grant is cleared as soon as the process is polled unsafe. The next grant goes out
        // only after W and C have found the process safe again.
        d.transition(g, w, wait, setNotG(i) + "!", restart);
        d.transition(g, g, ready, "", step);
        d.transition(g, g, "pc==1", "", "pc=3");
        d.transition(g, g, poll, pollUnsafe(i) + "!", "pc=1, polled_safe=0");
        d.transition(g, g, poll, pollSafe(i) + "!", "pc=1, polled_safe=1");
        // Leaving C hands the grant to the next process. The controller starts at W1, so the order
        // is 2 to n and then 1, whose grant is set on entering Done and is not taken back.
        if (i < n)
            d.transition(c, numbered("Ctrl_G", i + 1), ready, setG(i + 1) + "!", restart);
        else
            d.transition(c, "Ctrl_Done", ready, setG(1) + "!", restart);
    }
    d.endTemplate();
    return d.end(system + "Ctrl;");
}

std::string fischerRetrying(int n)
{
    // Fischer's protocol on one variable last, where a process that finds
    // another's number after waiting tries again at once instead of waiting
    // for last to be 0: two processes can be critical at once.
    Document d(numbered("int[0,", n) + "] last = 0;");
    // The numbers are written into the text as literals, so every process needs its own template,
    // P1 to Pn, instead of one with a parameter.
    std::string system = "system ";
    for (int i = 1; i <= n; ++i) {
        const std::string p = numbered("P", i), x = numbered("x", i), id = str(i);
        d.beginTemplate(p, "clock " + x + ";");
        d.location(p + "_idle", "idle");
        d.location(p + "_trying", "trying", x + "<=10");
        d.location(p + "_waiting", "waiting");
        d.location(p + "_critical", "critical");
        d.init(p + "_idle");
        d.transition(p + "_idle", p + "_trying", "last==0", "", x + "=0");
        d.transition(p + "_trying", p + "_waiting", "", "", x + "=0, last=" + id);
        // If P1 and P2 both see 0, P2 writes first and P1 second, P1 becomes critical after
        // waiting. P2 then finds 1, returns to trying, writes 2, waits more than 10 and becomes
        // critical while P1 still is.
        d.transition(p + "_waiting", p + "_trying", "last!=" + id + "&&" + x + ">10", "", x + "=0");
        d.transition(p + "_waiting", p + "_critical", x + ">10&&last==" + id);
        d.transition(p + "_critical", p + "_idle", "", "", "last=0");
        d.endTemplate();
        system += (i > 1 ? ", " : "") + p;
    }
    return d.end(system + ";");
}

std::string fischerTemplate(int n)
{
    // Fischer's protocol with the delays k and K both 10.
    Document d(numbered("const int N = ", n) +
                   ";\nconst int k = 10;\nconst int K = 10;\ntypedef int[1,N] pid_t;\nint[0,N] id = 0;",
               false);
    // The parameter has a bounded type and the system line names P without arguments, so there is
    // one process for each value of pid_t. The query can then speak of P(1) and P(2).
    d.beginTemplate("P", "clock x;", "const pid_t pid");
    d.location("A", "A");
    d.location("R", "req", "x <= K");
    d.location("W", "wait");
    d.location("C", "cs");
    d.init("A");
    d.transition("A", "R", "id == 0", "", "x = 0");
    d.transition("R", "W", "x <= K", "", "x = 0, id = pid");
    d.transition("W", "R", "id == 0", "", "x = 0");
    // k must not be below K: with both at 10, the strict comparison puts this look at id after the
    // last moment at which another process could still write.
    d.transition("W", "C", "x > k && id == pid");
    d.transition("C", "A", "", "", "id = 0");
    d.endTemplate();
    return d.end("system P;");
}

std::string csmaStations(int n)
{
    // CSMA/CD where the bus, after a collision, tells the stations one by one
    // (cd[1] to cd[N], counted by j, from a committed location).
    Document d(numbered("const int N = ", n) +
                   ";\nconst int L = 808;\nconst int S = 26;\ntypedef int[1,N] pid_t;\nchan begin, busy, end;\n"
                   "chan cd[N+1];\nint[1,N+1] j = 1;",
               false);
    d.beginTemplate("Bus", "clock y;");
    // The ids I, A, C, L and S serve only the transitions here. In the guards and invariants, L
    // and S are the constants 808 and 26.
    d.location("I", "Idle");
    d.location("A", "Active");
    d.location("C", "Collision", "y < S");
    d.location("L", "Loop", "", true);
    d.init("I");
    d.transition("I", "A", "", "begin?", "y = 0");
    d.transition("A", "C", "y < S", "begin?", "y = 0");
    d.transition("A", "A", "y >= S", "busy!");
    d.transition("A", "I", "", "end?", "y = 0");
    d.transition("C", "L", "y < S", "", "j = 1");
    d.transition("L", "I", "j == N+1 && y < S", "", "y = 0, j = 1");
    // One edge per station, with j allowing only the next one. For n = 2, j goes 1, 2, 3, and at
    // N+1 the bus leaves the loop. This is why j ranges up to N+1; cd has N+1 entries so that
    // index N exists.
    for (int i = 1; i <= n; ++i)
        d.transition("L", "L", numbered("j == ", i), numbered("cd[", i) + "]!", "j = j+1");
    d.endTemplate();
    d.beginTemplate("Station", "clock x;", "const pid_t pid");
    d.location("W", "Wait");
    d.location("S", "Start", "x <= L");
    d.location("R", "Retry", "x < 2*S");
    d.init("W");
    d.transition("W", "S", "", "begin!", "x = 0");
    d.transition("W", "R", "", "busy?", "x = 0");
    // A waiting station must accept its cd message, or the bus would be stuck in its committed
    // loop. It may then stay waiting or go to retry, and the model covers both.
    d.transition("W", "W", "", "cd[pid]?", "x = 0");
    d.transition("W", "R", "", "cd[pid]?", "x = 0");
    d.transition("S", "W", "x == L", "end!", "x = 0");
    d.transition("S", "R", "x < S", "cd[pid]?", "x = 0");
    d.transition("R", "S", "x < 2*S", "begin!", "x = 0");
    d.transition("R", "R", "x < 2*S", "cd[pid]?", "x = 0");
    d.endTemplate();
    return d.end("system Bus, Station;");
}

const std::vector<Family>& all()
{
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid. A query refers to the types, templates and locations its generator writes, so a
    // rename there has to be repeated here, and the smallest size must cover the processes it
    // names, such as A2. With E<> queries T means the state can be reached, so peer-fischerTY is a
    // case where exclusion fails.
    static const std::vector<Family> families = {
        {"fischer", "processes", 3, 40, &fischer, FISCHER_MUTEX, "T"},
        {"fischer-violated", "processes", 3, 40, &fischerWithoutInvariant, FISCHER_MUTEX, "F"},
        {"csma-cd", "stations", 3, 40, &csma,
         "A[] forall (i : id_t) forall (j : id_t) i != j && Station(i).transm && Station(j).transm imply "
         "Station(i).x < 2 * SIGMA",
         "T"},
        {"tree-arbiter", "depth", 1, 8, &treeArbiter, "A[] (sum (i : client_t) Client(i).cs) <= 1", "T"},
        {"scheduler", "tasks", 3, 40, &scheduler, "A[] forall (i : task_t) !Task(i).error", "T"},
        {"plc-mutex", "processes", 2, 40, &plcMutex, "A[] (sum (i : id_t) P(i).unsafe) <= 1", "T"},
        {"fddi", "stations", 2, 60, &fddi,
         "A[] forall (i : id_t) Station(i).idle imply Station(i).t <= N * (SA + AS)", "T"},
        {"robust-self-loops", "self-loops", 320, 1280, &parallelSelfLoops, "A[]* true", "T", true},
        {"self-loops", "self-loops", 320, 1280, &parallelSelfLoops, "A[] true", "T", true},
        {"turn-chains", "locations", 50, 3200, &turnChains, "E<> P(6).goal", "T", true},
        // The shapes of ../shared/models/peer: at the sizes of its files these are the same documents.
        {"peer-fddi", "stations", 2, 60, &fddiStations, "A[] not (P1.q1 and P1.q2)", "T"},
        {"peer-mutex", "processes", 2, 12, [](int n) { return pollingMutex(n, 0); }, "E<> A1.Unsafe && A2.Unsafe",
         "F"},
        {"peer-mutexD2", "processes", 2, 12, [](int n) { return pollingMutex(n, 2); }, "E<> A1.Unsafe && A2.Unsafe",
         "F"},
        {"peer-fischerTY", "processes", 2, 40, &fischerRetrying, "E<> P1.critical && P2.critical", "T"},
        {"peer-fischer", "processes", 2, 20, &fischerTemplate, "E<> P(1).cs && P(2).cs", "F"},
        {"peer-csmacd", "stations", 2, 20, &csmaStations, "A[] j >= 1", "T"},
    };
    return families;
}

std::vector<Family> fromFolder(const std::string& folder)
{
    std::vector<std::filesystem::path> models;
    std::error_code error;
    // The error code keeps a missing or unreadable folder from throwing here; the loop just ends
    // with the models found so far, possibly none. A model counts only if a .q file with the same
    // stem lies beside it.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        if (entry->path().extension() == ".xml" && std::filesystem::exists(std::filesystem::path(entry->path()).replace_extension(".q")))
            models.push_back(entry->path());
    // A directory is listed in no fixed order, so sorting keeps the result the same between runs.
    std::sort(models.begin(), models.end());
    std::vector<Family> files;
    for (const std::filesystem::path& model : models) {
        std::string query = readFile(std::filesystem::path(model).replace_extension(".q"));
        // Cuts trailing blanks and line ends. If nothing else is in the text, the search returns
        // npos, adding 1 wraps to 0, and the whole query is erased.
        query.erase(query.find_last_not_of(" \t\r\n") + 1);
        // The query is read now, but the model only when asked for, and again at each call. The
        // size is ignored, so the range is 1 to 1, and the answer is left empty because neither
        // file supplies it.
        files.push_back({model.stem().string(), "file", 1, 1, [model](int) { return readFile(model); }, query, ""});
    }
    return files;
}

std::string generatedTwin(const Family& file)
{
    const size_t cut = file.name.rfind('_');
    // The name must end in an underscore and digits only; anything else has no twin. fischer_10
    // splits into peer-fischer and size 10.
    if (cut == std::string::npos || cut + 1 == file.name.size() ||
        file.name.find_first_not_of("0123456789", cut + 1) != std::string::npos)
        return "";
    const std::string name = "peer-" + file.name.substr(0, cut);
    const int size = std::atoi(file.name.c_str() + cut + 1);
    // The cheap tests come first, so a model is generated only for the family with the right name
    // and a size it allows. Equal names are not enough: the whole text has to match, and the file
    // is read again for that.
    for (const Family& family : all())
        if (family.name == name && size >= family.firstSize && family.model(size) == file.model(1))
            return name + " " + str(size);
    return "";
}

}  // namespace families
