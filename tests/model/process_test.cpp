/*
 * Checks the structures built around processes: pooled edge arrays, the limit on locations, the
 * channel table, and what finish() derives for locations and edges. The preparation tests build a
 * small graph, call finish(), and then read loop entries, urgent edges, bounds and active sets.
 * Edge arrays and channels live in static tables shared by the whole program, so exact counts hold
 * only when those tables start out empty.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "model/channel.h"
#include "model/edge_array.h"
#include "model/errors.h"
#include "support/model_fixture.h"

using modeltest::SystemBuilder;

TEST(EdgeArrays, EqualContentsInternToOnePointer)
{
    SystemBuilder b;
    auto p = b.process("P", {{"A"}, {"B"}});
    Edge* e1 = b.edge(p, 0, 1);
    Edge* e2 = b.edge(p, 1, 0);
    b.finish();
    Edge* first[] = {e1, e2, nullptr};
    Edge* second[] = {e1, e2, nullptr};
    // The null pointer ends an array and is counted by length(), so two edges give 3. The pool
    // keeps its own copy, which is why the result differs from first while equal contents share
    // one pointer.
    ConstEdgeArray a = ConstEdgeArray::intern(first);
    ConstEdgeArray c = ConstEdgeArray::intern(second);
    EXPECT_EQ(a, c);
    EXPECT_NE(first, a.get());
    EXPECT_EQ(3u, a.length());
    EXPECT_EQ(1u, ConstEdgeArray::poolSize());
    ConstEdgeArray::PoolIterator it = ConstEdgeArray::poolIterator();
    ConstEdgeArray seen;
    ASSERT_TRUE(it.next(seen));
    EXPECT_EQ(a, seen);
    EXPECT_FALSE(it.next(seen));
    Edge* reversed[] = {e2, e1, nullptr};
    // Order is part of the contents, so the same two edges reversed are a different array.
    EXPECT_NE(a, ConstEdgeArray::intern(reversed));
    ConstEdgeArray::clearPool();
    EXPECT_EQ(0u, ConstEdgeArray::poolSize());
    // Interned anew after the pool is gone (nothing remembered of the old arrays).
    const ConstEdgeArray again = ConstEdgeArray::intern(first);
    EXPECT_EQ(1u, ConstEdgeArray::poolSize());
    // The right side wraps the caller's own array without intern, so this compares contents, where
    // the checks by == rely on pooling.
    EXPECT_TRUE(again.equals(ConstEdgeArray(first)));
    EXPECT_EQ(again, ConstEdgeArray::intern(second));
    Edge* single[] = {e1, nullptr};
    Edge* triple[] = {e1, e2, e1, nullptr};
    EXPECT_EQ(2u, ConstEdgeArray::intern(single).length());
    EXPECT_EQ(ConstEdgeArray::intern(single), ConstEdgeArray::intern(single));
    EXPECT_EQ(4u, ConstEdgeArray::intern(triple).length());
    EXPECT_EQ(ConstEdgeArray::intern(triple), ConstEdgeArray::intern(triple));
    // The three are {e1, e2}, {e1} and {e1, e2, e1}. A repeated edge is kept, and interning the
    // same contents again adds nothing.
    EXPECT_EQ(3u, ConstEdgeArray::poolSize());
    ConstEdgeArray::clearPool();
}

TEST(EdgeArrays, TheEmptyArrayIsSharedAndControllable)
{
    SystemBuilder b;
    Edge* none[] = {nullptr};
    ConstEdgeArray empty = ConstEdgeArray::intern(none);
    // A null pointer and an array holding just the terminator mean the same empty array. With no
    // edge to object, it counts as controllable; a single uncontrollable edge is enough to change
    // that.
    EXPECT_EQ(empty, ConstEdgeArray::intern(nullptr));
    EXPECT_TRUE(empty.empty());
    EXPECT_TRUE(empty.isControllable());
    EXPECT_EQ(1u, empty.length());
    auto p = b.process("P", {{"A"}});
    Edge* e = b.edge(p, 0, 0);
    e->setControllable(false);
    Edge* one[] = {e, nullptr};
    EXPECT_FALSE(ConstEdgeArray::intern(one).isControllable());
}

TEST(EdgeArrays, ManyArraysSurviveTableGrowth)
{
    SystemBuilder b;
    auto p = b.process("P", {{"A"}});
    std::vector<Edge*> edges;
    for (int k = 0; k < 64; ++k) edges.push_back(b.edge(p, 0, 0));
    std::vector<ConstEdgeArray> arrays;
    for (Edge* x : edges)
        for (Edge* y : edges) {
            Edge* pair[] = {x, y, nullptr};
            arrays.push_back(ConstEdgeArray::intern(pair));
        }
    // Ordered pairs, including an edge paired with itself, are all distinct, giving 4096 entries.
    EXPECT_EQ(64u * 64u, ConstEdgeArray::poolSize());
    size_t k = 0;
    for (Edge* x : edges)
        for (Edge* y : edges) {
            // Each pair is a fresh local array, so a match must come from contents rather than
            // address. The loops run in the order that filled arrays, so k is 64 times the
            // position of x plus that of y.
            Edge* pair[] = {x, y, nullptr};
            EXPECT_EQ(arrays[k++], ConstEdgeArray::intern(pair));
        }
}

TEST(LocationTable, AtMostSixteenMillionLocations)
{
    System system;
    EXPECT_NO_THROW(system.reserveLocations(16777216));
    try {
        system.reserveLocations(16777217);
        FAIL() << "expected a RuntimeError";
    } catch (const RuntimeError& e) {
        EXPECT_STREQ("Cannot handle systems with more than 16777216 locations", e.what());
    }
}

TEST(Channels, TableIdsUrgencyAndPrint)
{
    ChannelInfo::clearAll();
    // Ids start at 1. An edge gives its channel as a signed id, negative to receive and positive
    // to send, with 0 for no synchronisation, so no channel may have id 0.
    EXPECT_EQ(1, ChannelInfo::add(true, false, "c"));
    EXPECT_EQ(1u, ChannelInfo::urgentCount());
    std::ostringstream out;
    ChannelInfo::printAll(out);
    EXPECT_EQ("Number of channels: 1\n  c (true, 0)\n", out.str());
    EXPECT_EQ(2, ChannelInfo::add(false, true, "d"));
    EXPECT_TRUE(ChannelInfo::get(2).broadcast);
    ChannelInfo::clearAll();
    EXPECT_EQ(0u, ChannelInfo::count());
    EXPECT_EQ(0u, ChannelInfo::urgentCount());
}

TEST(ProcessPrepare, LoopEntriesAreTargetsOfBackEdges)
{
    SystemBuilder b;
    auto p = b.process("P", {{"A"}, {"B"}, {"C"}});
    b.edge(p, 0, 1);
    b.edge(p, 1, 0);
    b.edge(p, 2, 2);  // unreachable from A
    b.finish();
    // The search from A goes to B and back, which makes A a loop entry. B is on the same cycle but
    // is not the target of a back edge, and the self-loop on C does not count because C is never
    // reached.
    EXPECT_TRUE(p[0]->isLoopEntry());
    EXPECT_FALSE(p[1]->isLoopEntry());
    EXPECT_FALSE(p[2]->isLoopEntry());
    EXPECT_EQ(1u, p.process->getOutgoing(0).size());
    EXPECT_EQ(1u, p.process->getIncoming(0).size());
    EXPECT_EQ(p.process, p.process->getEdges()[0]->getProcess());
}

TEST(ProcessPrepare, ALongChainDoesNotExhaustTheStack)
{
    SystemBuilder b;
    std::vector<modeltest::LocationSpec> specs(20000, modeltest::LocationSpec{"L"});
    auto p = b.process("P", specs);
    for (size_t k = 0; k + 1 < specs.size(); ++k) b.edge(p, k, k + 1);
    b.edge(p, specs.size() - 1, 0);
    b.finish();
    EXPECT_TRUE(p[0]->isLoopEntry());
    // Location 10000 lies on the 20000-step cycle, but only the closing edge points back, and it
    // points to location 0.
    EXPECT_FALSE(p[10000]->isLoopEntry());
}

TEST(ProcessPrepare, UrgentChannelsAndEdges)
{
    SystemBuilder b;
    int32_t c = b.channel("c", true, false);
    int32_t d = b.channel("d", true, true);
    int32_t plain = b.channel("e");
    auto p = b.process("P", {{"A"}, {"B"}});
    Edge* receive = b.edge(p, 0, 1, nullptr, nullptr, -c);
    Edge* broadcast = b.edge(p, 0, 1, nullptr, nullptr, d);
    b.edge(p, 1, 0, nullptr, nullptr, plain);
    b.finish();
    const Location* a = p[0];
    EXPECT_TRUE(a->getChannels().receive.contains(c));
    EXPECT_TRUE(a->getUrgentChannels().receive.contains(c));
    // Sending on the broadcast channel d puts it in neither channel set. Its edge is listed among
    // the urgent broadcast edges instead, apart from the ordinary urgent edge on c.
    EXPECT_FALSE(a->getChannels().send.contains(d));
    EXPECT_FALSE(a->getUrgentChannels().send.contains(d));
    ASSERT_EQ(1u, a->getUrgentEdges().size());
    EXPECT_EQ(receive, a->getUrgentEdges()[0].get());
    ASSERT_EQ(1u, a->getUrgentBroadcastEdges().size());
    EXPECT_EQ(broadcast, a->getUrgentBroadcastEdges()[0].get());
    EXPECT_TRUE(p[1]->getChannels().send.contains(plain));
    EXPECT_TRUE(p[1]->getUrgentChannels().empty());
}

TEST(ProcessPrepare, BoundsActiveVariablesAndClocksFlowBackwards)
{
    SystemBuilder b;
    ClockVariable* x = b.clock("x");
    ClockVariable* y = b.clock("y");
    StateVariable* v = b.variable("v", 0, 5);
    auto p = b.process("P", {{"A"}, {"B"}, {"C"}});
    p[1]->setInvariant(SystemBuilder::upper(x, 5), "x <= 5");
    b.edge(p, 0, 1);
    b.edge(p, 1, 2, b.equals(v, 1), SystemBuilder::lower(y, 3));
    b.edge(p, 2, 0, nullptr, nullptr, 0, b.assign(x, 0));
    b.finish();
    const uint32_t cx = 1, cy = 2;
    EXPECT_EQ(5, p[0]->getBounds().getUpperBound(cx));
    // The guard y >= 3 sits on B -> C, yet A needs the bound as well, because y is not reset on
    // the way from A to that guard.
    EXPECT_EQ(3, p[0]->getBounds().getLowerBound(cy));
    // x is reset on C -> A, so A's bound on x does not reach C.
    EXPECT_EQ(ExtrapolationInfo::MINUS_INFINITY, p[2]->getBounds().getUpperBound(cx));
    EXPECT_EQ(3, p[2]->getBounds().getLowerBound(cy));
    EXPECT_TRUE(p[0]->getActiveVariables().count(v->getIndex()));
    // Clock k is bit k, so the mask 0x6 selects x (bit 1) and y (bit 2). A needs both; C needs y
    // alone, since x is reset before it is next tested.
    EXPECT_EQ(0x6u, p[0]->getActiveClocks()[0] & 0x6u);
    EXPECT_EQ(0x4u, p[2]->getActiveClocks()[0] & 0x6u);
    EXPECT_EQ(1u << cx, p.process->getEdges()[2]->getClocks()[0] & 0x6u);
}

TEST(EdgeText, IdsIndentedFormAndProcessPrint)
{
    SystemBuilder b;
    b.process("Q", {{"Z"}});
    b.process("R", {{"Z"}});
    auto p = b.process("P", {{"A"}, {"B"}});
    p[0]->setInvariant(nullptr, "x <= 5");
    Edge* e = b.edge(p, 0, 1);
    e->setGuard(e->getGuard(), e->getClockGuard(), "x > 2");
    // An explicit empty synchronisation text prints as nothing, while the second edge, whose text
    // is left alone, prints tau.
    e->setSync(e->getSync(), {}, "");
    b.edge(p, 1, 0);
    b.finish();
    std::ostringstream ids;
    e->writeIds(ids);
    EXPECT_EQ("2 1 ", ids.str());
    std::ostringstream plain, indented;
    e->printIndented(plain, 0);
    e->printIndented(indented, 1);
    EXPECT_EQ("P.A->P.B { x > 2, ,  }", plain.str());
    EXPECT_EQ("\tP.A->P.B { \tx > 2, ,  }", indented.str());
    EXPECT_THROW(e->print(plain), Bug);
    std::ostringstream out;
    p.process->print(out);
    EXPECT_EQ("Process: P\n  Process with 2 states.\nStates:\n  +A+ { x <= 5}\n\n  B { }\n\nEdges: \n"
              "  P.A->P.B { x > 2, ,  }\n  P.B->P.A { , tau,  }\n\n",
              out.str());
}
