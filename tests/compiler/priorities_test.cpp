// Channel priority declarations as the priority relation, the forced total
// order switch, and gantt charts.
#include "compiled_model.h"

#include <gtest/gtest.h>

using namespace compilertest;

namespace {

// Compiles models with channel or process priorities and questions the resulting system by channel
// id, where ids count from 1 in declaration order, array cells one by one, and 0 stands for the
// default level. hasChannelPriority takes the higher channel first. The later tests go one step
// further: after prepareProcesses they read what was derived from the priorities, namely which
// edges may outrank another and which clock bounds a location needs. The gantt test shares only
// the compile step.
std::string withPriorities(const std::string& declarations)
{
    return declarations + " process P() { state s; init s; } system P;";
}

// Sets the forced-total-order switch for the life of the object.
struct ForcedTotalOrder {
    // Member initialisers run before the constructor body, so this holds the switch as it was
    // before being forced.
    bool saved = compilerSwitches().forceFullPriorityOrder;
    ForcedTotalOrder() { compilerSwitches().forceFullPriorityOrder = true; }
    // Restoring in the destructor also covers a test that returns early from a failed ASSERT, so
    // the process-wide switch does not leak into later tests.
    ~ForcedTotalOrder() { compilerSwitches().forceFullPriorityOrder = saved; }
};

} // namespace

TEST(ChannelPriorities, GroupsRankAboveTheGroupBeforeThemAndCloseTransitively)
{
    Compiled c(withPriorities("chan a, b, c; chan priority a < b < c;"));
    ASSERT_FALSE(c.failed) << describe(c);
    EXPECT_TRUE(c.system->hasPriorities());
    EXPECT_TRUE(c.system->hasChannelPriority(2, 1));
    EXPECT_TRUE(c.system->hasChannelPriority(3, 2));
    EXPECT_TRUE(c.system->hasChannelPriority(3, 1)) << "by the closure";
    // The relation has a direction: b ranks above a, but not a above b.
    EXPECT_FALSE(c.system->hasChannelPriority(1, 2));
}

TEST(ChannelPriorities, ArraysAndTheDefaultLevel)
{
    Compiled c(withPriorities("chan a, r[2], d, e; chan priority a < default < r;"));
    ASSERT_FALSE(c.failed) << describe(c);
    // ids: a 1, r[0] 2, r[1] 3, d 4, e 5; d and e stand where the default stands.
    for (int r : {2, 3}) {
        // Naming the array r in the declaration ranks both of its cells, ids 2 and 3.
        EXPECT_TRUE(c.system->hasChannelPriority(r, 1)) << r;
        EXPECT_TRUE(c.system->hasChannelPriority(r, 4)) << "above the unmentioned d";
        EXPECT_TRUE(c.system->hasChannelPriority(r, 5));
    }
    EXPECT_TRUE(c.system->hasChannelPriority(4, 1)) << "d above a like the default";
    EXPECT_FALSE(c.system->hasChannelPriority(4, 5)) << "unmentioned channels stay unrelated";
}

TEST(ChannelPriorities, InconsistentDeclarationsAreRefused)
{
    Compiled c(withPriorities("chan a, b; chan priority a < b; chan priority b < a;"));
    ASSERT_TRUE(c.failed);
    // The closure of a < b and b < a puts a above itself, which is why the message names channel 1
    // twice.
    EXPECT_EQ(c.message, "$Inconsistent_priorities_for_channels 1 $and 1");
    // The conflict arises from several declarations together, so the error carries a default
    // position instead of pointing at one of them.
    EXPECT_EQ(c.position, ORVA::position_t());
}

TEST(ChannelPriorities, ForcedTotalOrder)
{
    // Must be created before the models, since the switch has to be on while they compile.
    ForcedTotalOrder forced;
    // The two declarations agree with each other; under the forced order a second one is refused
    // all the same.
    Compiled two(withPriorities("chan a, b; chan priority a < b; chan priority a < b;"));
    ASSERT_TRUE(two.failed);
    EXPECT_EQ(two.message, "$Priority_declaration_must_be_on_single_line");
    Compiled one(withPriorities("chan a, b; chan priority a < b;"));
    ASSERT_FALSE(one.failed) << describe(one);
    EXPECT_TRUE(one.system->hasChannelPriority(1, 0)) << "the head group is put above the default level";
    EXPECT_TRUE(one.system->hasChannelPriority(2, 0));
    EXPECT_TRUE(one.system->isPriorityTotal());
    // Process priorities alone, with no channel priority declared, still compile while the switch
    // is on.
    Compiled processesOnly("process P() { state s; init s; } process Q() { state s; init s; } system P < Q;");
    EXPECT_FALSE(processesOnly.failed) << describe(processesOnly);
}

TEST(GanttCharts, ParametersExpandIntoNamedCharts)
{
    Compiled c("int[0,2] v; process P() { state s; init s; } system P; "
               "gantt { g(k : int[0,2]) : v == k -> k, for (j : int[0,1]) v == j + k -> j; h : v > 0 -> 1; }");
    ASSERT_FALSE(c.failed) << describe(c);
    auto& defs = c.system->getGanttDefs();
    // k takes three values and yields three charts named g(0) to g(2); h has no parameter and adds
    // the fourth.
    ASSERT_EQ(defs.size(), 4u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(defs[k].name, "g(" + std::to_string(k) + ")");
        EXPECT_EQ(defs[k].ordinal, k);
        EXPECT_EQ(defs[k].entries.size(), 3u) << "one entry plus one per select value";
    }
    EXPECT_EQ(defs[3].name, "h");
    ValuationState state(c.system.get());
    state.set("v", 2);
    // Chart g(2) has k = 2 and v is 2, so the condition v == k holds and the entry's value is k
    // itself.
    EXPECT_EQ(defs[2].entries[0].first->evaluate(&state), 1);
    EXPECT_EQ(defs[2].entries[0].second->evaluate(&state), 2);
    // In g(1), entry 0 is the plain one and entries 1 and 2 belong to j = 0 and j = 1. For the
    // last, v == j + k reads 2 == 1 + 1.
    EXPECT_EQ(defs[1].entries[2].second->evaluate(&state), 1) << "the select value j = 1";
    EXPECT_EQ(defs[1].entries[2].first->evaluate(&state), 1);
}

namespace {

struct OutrankCase {
    const char* name;
    const char* text;
    // Per process in order, one letter per edge in order: 'y' may outrank another, 'n' never.
    std::vector<std::string> edges;
};

// "y" or "n" per edge of each process, as prepared.
std::vector<std::string> outranking(System& system)
{
    std::vector<std::string> flags;
    for (const base::Pointer<Process>& p : system.getProcesses()) {
        std::string letters;
        // Edges are visited in stored order, in which an edge with a select appears once per
        // value, so a string can be longer than the list of transitions in the text.
        for (const base::Pointer<Edge>& e : p->getEdgesConst())
            letters += e->mayOutrank() ? 'y' : 'n';
        flags.push_back(letters);
    }
    return flags;
}

} // namespace

TEST(ChannelPriorities, EdgesThatMayOutrankAnother)
{
    // The strings follow from what ranks below an edge. With a < b only the b edges get 'y', and
    // an edge without a channel gets 'n'. With a < default, the unmentioned b and the plain edge
    // both stand above a and get 'y'. In the last case P's plain edge is 'n', but its a! edge
    // pairs it with the higher process Q and is 'y'.
    const OutrankCase cases[] = {
        {"no priorities", "chan a; clock x;"
                          "process P() { state s; init s; trans s -> s { guard x >= 1; sync a!; }, s -> s {}; }"
                          "process Q() { state r; init r; trans r -> r { sync a?; }; } system P, Q;",
         {"nn", "n"}},
        {"channel above channel", "chan a, b; chan priority a < b;"
                                  "process P() { state s; init s; trans s -> s { sync a!; }, s -> s { sync b!; }, s -> s {}; }"
                                  "process Q() { state r; init r; trans r -> r { sync a?; }, r -> r { sync b?; }; } system P, Q;",
         {"nyn", "ny"}},
        {"default above a channel", "chan a, b; chan priority a < default;"
                                    "process P() { state s; init s; trans s -> s { sync a!; }, s -> s { sync b!; }, s -> s {}; }"
                                    "process Q() { state r; init r; trans r -> r { sync a?; }, r -> r { sync b?; }; } system P, Q;",
         {"nyy", "ny"}},
        // The select makes one edge per value: c[0]! and c[1]!.
        {"an array element above", "chan c[2]; chan priority c[0] < c[1];"
                                   "process P() { state s; init s; trans s -> s { select i : int[0,1]; sync c[i]!; },"
                                   " s -> s { sync c[0]!; }; }"
                                   "process Q() { state r; init r; trans r -> r { sync c[1]?; }, r -> r { sync c[0]?; }; } system P, Q;",
         {"nyn", "yn"}},
        {"process priorities", "chan a;"
                               "process P() { state s; init s; trans s -> s {}, s -> s { sync a!; }; }"
                               "process Q() { state r; init r; trans r -> r {}, r -> r { sync a?; }; } system P < Q;",
         {"ny", "yy"}},
    };
    for (const OutrankCase& c : cases) {
        Compiled compiled(c.text);
        ASSERT_FALSE(compiled.failed) << c.name << ": " << describe(compiled);
        // The flags are derived in this step, so it has to come before they are read.
        compiled.system->prepareProcesses();
        EXPECT_EQ(c.edges, outranking(*compiled.system)) << c.name;
    }
}

TEST(ChannelPriorities, AGuardThatMayBlockBoundsItsClocksBothWays)
{
    // a is enabled in M only where b's guard x >= 3 fails, that is below 3: 3
    // is an upper bound of x there as much as a lower one; P's own guard on a
    // stays a lower bound only.
    Compiled c("clock x, y; chan a, b; chan priority a < b;"
               "process P() { state L0, M, L1, L2; init L0;"
               " trans L0 -> M { guard x >= 4; }, M -> L1 { guard y >= 2; sync a!; }, M -> L2 { guard x >= 3; sync b!; }; }"
               "process Q() { state R; init R; trans R -> R { sync a?; }, R -> R { sync b?; }; } system P, Q;");
    ASSERT_FALSE(c.failed) << describe(c);
    c.system->prepareProcesses();
    // Locations are indexed in declaration order, L0 being 0; the name check below guards against
    // reading the bounds of another one.
    const Location& m = *c.system->getProcess(0)->getLocation(1);
    ASSERT_EQ("M", m.getName());
    // Clock 1 is x and clock 2 is y. The 3 comes from b's guard and serves both ways, while y >= 2
    // gives a lower bound of 2 and no upper bound, expressed as MINUS_INFINITY.
    EXPECT_EQ(3, m.getBounds().getLowerBound(1));
    EXPECT_EQ(3, m.getBounds().getUpperBound(1));
    EXPECT_EQ(2, m.getBounds().getLowerBound(2));
    EXPECT_EQ(ExtrapolationInfo::MINUS_INFINITY, m.getBounds().getUpperBound(2));
    ExtrapolationInfo whole;
    // Visiting the system gathers the bounds over all its parts: the lower bound of x rises to 4
    // because of the guard x >= 4 on the edge leaving L0, which plays no part in M's own bounds.
    c.system->accept(whole);
    EXPECT_EQ(4, whole.getLowerBound(1));
    EXPECT_EQ(3, whole.getUpperBound(1)) << "the system's bounds count it too";
}
