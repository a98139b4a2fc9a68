#include "models/families.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace families {

namespace {

/// The whole file, or the empty text when it cannot be read.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// With timing, a process writes id within K of finding it 0 and checks it
/// after more than K; without, it may write id at any time after finding it 0.
std::string fischerModel(int n, bool timed)
{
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

const char* const FISCHER_MUTEX = "A[] forall (i : id_t) forall (j : id_t) P(i).cs && P(j).cs imply i == j";

}  // namespace

std::string fischer(int n)
{
    return fischerModel(n, true);
}

std::string fischerWithoutInvariant(int n)
{
    return fischerModel(n, false);
}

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

std::string treeArbiter(int depth)
{
    // Arbiters are nodes 0 .. A-1 of a binary tree whose leaves A .. 2A are
    // the clients; node k's children are 2k+1 and 2k+2. A request climbs to
    // the root, the grant comes down the same way, and so does the release.
    const int arbiters = (1 << depth) - 1;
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
    for (int i = 0; i < n; ++i)
        periods += (i > 0 ? ", " : "") + std::to_string(2 * n + i % 3);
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

std::string turnChains(int n)
{
    std::string locations = "L0";
    std::string edges;
    for (int k = 1; k < n; ++k) {
        const std::string from = std::string("L").append(std::to_string(k - 1));
        const std::string to = k + 1 < n ? std::string("L").append(std::to_string(k)) : std::string("goal");
        locations.append(", ").append(to);
        edges.append(k > 1 ? ",\n        " : "").append(from).append(" -> ").append(to);
        edges.append(" { guard turn == i; assign turn = (turn + 1) % N; }");
    }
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

const std::vector<Family>& all()
{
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
    };
    return families;
}

std::vector<Family> fromFolder(const std::string& folder)
{
    std::vector<std::filesystem::path> models;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        if (entry->path().extension() == ".xml" && std::filesystem::exists(std::filesystem::path(entry->path()).replace_extension(".q")))
            models.push_back(entry->path());
    std::sort(models.begin(), models.end());
    std::vector<Family> files;
    for (const std::filesystem::path& model : models) {
        std::string query = readFile(std::filesystem::path(model).replace_extension(".q"));
        query.erase(query.find_last_not_of(" \t\r\n") + 1);
        files.push_back({model.stem().string(), "file", 1, 1, [model](int) { return readFile(model); }, query, ""});
    }
    return files;
}

}  // namespace families
