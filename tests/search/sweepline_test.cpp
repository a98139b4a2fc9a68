// Sweep-line lists: progress values and guarded measures, frontiers made in
// progress order, transient states deleted when their frontier is drained,
// persistent states behind the sweep line, and whole searches.
#include <gtest/gtest.h>

#include <sstream>

#include "model/errors.h"
#include "search/store_search.h"
#include "search/sweepline.h"

using namespace storetest;

namespace {

/// The value of the lowest frontier, each component minus infinity, as values() writes it.
const std::string LOWEST = "(" + std::to_string(ProgressValue::MINUS_INFINITY) + ")";

/// A sweep-line list over the store system whose one progress measure is v.
template <typename List>
struct SweepTest {
    StoreSystem sys;
    searchtest::RecordingSink sink;
    List list;

    SweepTest()
    {
        sys.system()->getProgressMeasures().push_back({nullptr, sys.v});
        base::Pointer<CSS> css(new CSS(sys.system(), false));
        const int32_t queue = 0;
        list.setProperty(&pipeline::key::STATE_ORDER, &queue);
        list.setProperty(&pipeline::key::COLOR_STATE_SET, css.get());
        list.setProperty(&pipeline::key::SYSTEM, sys.system());
        list.setSink(&sink);
        list.prepare();
    }
    bool put(size_t location, int32_t v, const dbm::dbm_t& zone)
    {
        Successor record(sys.state(location, v, {zone}), nullptr);
        return list.tryPut(&record);
    }
    std::string get()
    {
        SymbolicStateReference* reference = nullptr;
        if (!list.tryGet(&reference))
            return "";
        SymbolicState* s = SymbolicState::allocate(sys.system());
        reference->load(s);
        reference->release(false);
        std::string text = discrete(s);
        SymbolicState::release(s);
        return text;
    }
    /// The frontiers' values in list order, as "(v) (w)", the lowest frontier's first.
    std::string values() const
    {
        std::ostringstream out;
        for (const auto& f : list.getFrontiers())
            out << (out.tellp() > 0 ? " " : "") << f.value;
        return out.str();
    }
    uint32_t persistent(size_t position)
    {
        auto f = list.getFrontiers().begin();
        std::advance(f, position);
        return list.getStore()->getCount(f->persistent);
    }
};

}  // namespace

TEST(ProgressValue, ComparesComponentwiseAndPrints)
{
    StoreSystem sys;
    sys.system()->getProgressMeasures().push_back({nullptr, sys.v});
    SymbolicState* s = sys.state(0, 3, {sys.box(0, 1)});
    std::vector<base::Pointer<Expression>> measures{sys.v, new Constant(-2)};
    const ProgressValue a = ProgressValue::fromState(s, measures);
    const ProgressValue low = ProgressValue::createLowest(2);
    EXPECT_TRUE(ProgressValue::isAtLeast(a, low));
    EXPECT_FALSE(ProgressValue::isAtLeast(low, a));
    EXPECT_TRUE(ProgressValue::isAtLeast(a, a));
    EXPECT_FALSE(ProgressValue::isGreater(a, a));
    EXPECT_TRUE(ProgressValue::isGreater(a, low));
    EXPECT_FALSE(ProgressValue::differs(a, a));
    EXPECT_TRUE(ProgressValue::differs(a, low));
    EXPECT_TRUE(ProgressValue::isNotAtLeast(low, a));
    const ProgressValue none;
    EXPECT_TRUE(ProgressValue::isAtLeast(none, a));
    EXPECT_TRUE(ProgressValue::isGreater(none, a));
    EXPECT_FALSE(ProgressValue::differs(none, a));
    ProgressValue next = a;
    next.increment();
    std::ostringstream text;
    text << a << " " << next << " " << none << " " << std::hex << a;
    EXPECT_EQ("(3 -2) (4 -1) () (3 fffffffe)", text.str());
    SymbolicState::release(s);
}

TEST(ProgressExpression, AFalseGuardGivesMinusInfinity)
{
    StoreSystem sys;
    ProgressExpression off(new Constant(0), new Constant(7));
    ProgressExpression on(new Constant(1), new Constant(7));
    SymbolicState* s = sys.state(0, 3, {sys.box(0, 1)});
    EXPECT_EQ(ProgressValue::MINUS_INFINITY, off.evaluate(s));
    EXPECT_EQ(7, on.evaluate(s));
    EXPECT_TRUE(on.isTrivial());
    SymbolicState::release(s);
}

TEST(CSSSweepLinePassedWaitingList, FrontiersFollowProgressAndDrainedOnesAreDeleted)
{
    SweepTest<CSSSweepLinePassedWaitingList> t;
    EXPECT_EQ(LOWEST, t.values());
    EXPECT_TRUE(t.put(0, 2, t.sys.box(0, 1)));
    EXPECT_EQ(LOWEST + " (2)", t.values());
    EXPECT_EQ("A/2", t.get());
    EXPECT_EQ(1u, t.list.getCurrentPosition());
    EXPECT_TRUE(t.put(1, 5, t.sys.box(0, 1)));  // ahead: a new frontier after the current one
    EXPECT_TRUE(t.put(2, 1, t.sys.box(0, 1)));  // behind: persistent, in front of the current one
    EXPECT_EQ(LOWEST + " (1) (2) (5)", t.values());
    EXPECT_EQ(1u, t.persistent(1));
    EXPECT_EQ(3, t.list.get(1));
    EXPECT_EQ(2, t.list.get(2));
    // Frontier (2) runs empty: its explored state leaves Size at once and the frontier goes.
    EXPECT_EQ("B/5", t.get());
    EXPECT_EQ(2, t.list.get(1));
    EXPECT_EQ(LOWEST + " (1) (5)", t.values());
    // The second sweep comes back for the state behind the line.
    EXPECT_EQ("C/1", t.get());
    EXPECT_EQ(LOWEST + " (1)", t.values());
    EXPECT_EQ("", t.get()) << "both sweeps find nothing";
    EXPECT_EQ(LOWEST + " (1)", t.values()) << "a frontier with persistent states survives";
    EXPECT_EQ(1, t.list.get(1));
    EXPECT_THROW(t.list.get(3), Bug);
    // A state covered by the persistent one is dropped.
    EXPECT_FALSE(t.put(2, 1, t.sys.box(0, 0)));
    t.list.unprepare();
    EXPECT_EQ(LOWEST, t.values());
    EXPECT_EQ(0u, t.list.getStore()->size());
}

TEST(CSSSweepLinePassedWaitingList, ADominatedPersistentEntryMakesItsSuccessorPersistent)
{
    SweepTest<CSSSweepLinePassedWaitingList> t;
    t.put(0, 2, t.sys.box(0, 1));
    EXPECT_EQ("A/2", t.get());     // current frontier (2)
    t.put(2, 1, t.sys.box(0, 0));  // behind: persistent in (1)
    EXPECT_EQ("C/1", t.get());     // (2) is drained and gone; the second sweep stops at (1)
    EXPECT_EQ(LOWEST + " (1)", t.values());
    EXPECT_EQ(1u, t.list.getCurrentPosition());
    // (1) is the current frontier now, yet the state replacing its persistent entry stays persistent.
    EXPECT_TRUE(t.put(2, 1, t.sys.box(0, 3)));
    EXPECT_EQ(1u, t.persistent(1));
    EXPECT_EQ(1u, t.list.getStore()->size());
    EXPECT_EQ("C/1", t.get());
    EXPECT_EQ("", t.get());
    EXPECT_EQ(1, t.list.get(1));
}

TEST(CHSweepLinePassedWaitingList, KeepsOneHullPerFrontier)
{
    SweepTest<CHSweepLinePassedWaitingList> t;
    EXPECT_TRUE(t.put(0, 2, t.sys.box(0, 1)));
    EXPECT_TRUE(t.put(0, 2, t.sys.box(3, 4)));
    EXPECT_EQ(1, t.list.get(1));
    EXPECT_TRUE(t.sink.states.back()->getZone().front().equalsZone(t.sys.box(0, 4)));
    EXPECT_FALSE(t.put(0, 2, t.sys.box(2, 3)));
    EXPECT_EQ("A/2", t.get());
    EXPECT_EQ("", t.get());
    EXPECT_EQ(0, t.list.get(1));
}

namespace {

// i and j wrap around, so progress decreases and states fall behind the line.
const char* WRAPPING =
    "clock x;\n"
    "int i = 0, j = 0;\n"
    "process P() { state a { x <= 2 }, b; init a;\n"
    "  trans a -> b { guard x >= 1; assign i = (i + 1) % 5, x = 0; },\n"
    "        b -> a { guard j < 3; assign j = j + 1; },\n"
    "        b -> a { guard j == 3; assign j = 0; }; }\n"
    "system P;\n"
    "progress { i; j >= 1 : j; }";

}  // namespace

TEST(SweepLineLists, SearchesReachWhatTheOracleReaches)
{
    searchtest::CompiledModel m(WRAPPING);
    ASSERT_EQ(2u, m.system->getProgressMeasures().size());
    NaiveSearch oracle(m);
    oracle.run();
    for (int32_t order : {0, 1}) {
        CSSSweepLinePassedWaitingList list;
        StoreSearch search(m, list, order);
        ASSERT_TRUE(search.run()) << "order " << order;
        std::string difference;
        EXPECT_TRUE(sameUnions(oracle.reached, search.accepted, difference)) << difference << " (order " << order << ")";
        EXPECT_EQ(0u, list.getSize());

        CHSweepLinePassedWaitingList hulls;
        StoreSearch hullSearch(m, hulls, order);
        ASSERT_TRUE(hullSearch.run()) << "order " << order;
        const std::set<std::string> exact = keysOf(oracle.reached);
        const std::set<std::string> over = keysOf(hullSearch.accepted);
        EXPECT_TRUE(std::includes(over.begin(), over.end(), exact.begin(), exact.end())) << "order " << order;
    }
}

TEST(SweepLineLists, OneProgressValueKeepsEverythingUntilTheEnd)
{
    searchtest::CompiledModel m("clock x;\nint i = 0;\n"
                                "process P() { state a { x <= 1 }, b; init a;\n"
                                "  trans a -> b { guard x == 1; assign i = (i + 1) % 3; }, b -> a { assign x = 0; }; }\n"
                                "system P;\nprogress { 0; }");
    CSSSweepLinePassedWaitingList list;
    StoreSearch search(m, list, 0);
    search.chain.start();
    EXPECT_EQ(2u, list.getFrontiers().size());
    SymbolicStateReference* reference = nullptr;
    int32_t size = 0;
    while (list.tryGet(&reference)) {
        EXPECT_GE(list.get(1), size) << "nothing is deleted before the end";
        size = list.get(1);
        SymbolicState* next = SymbolicState::allocate(m.system.get());
        reference->load(next);
        reference->release(false);
        search.chain.transitions.tryPut(next);
    }
    EXPECT_GT(size, 3);
    EXPECT_EQ(0, list.get(1));
    EXPECT_EQ(1u, list.getFrontiers().size()) << "the drained frontier is gone";
}

TEST(CSSSweepLinePassedWaitingList, ANewStoreTakesTheFrontiersOfTheOldOneAlong)
{
    SweepTest<CSSSweepLinePassedWaitingList> t;
    base::Pointer<CSS> old(t.list.getStore());
    t.put(0, 2, t.sys.box(0, 1));
    t.put(1, 3, t.sys.box(0, 1));
    SymbolicStateReference* reference = nullptr;
    ASSERT_TRUE(t.list.tryGet(&reference));  // held while being explored
    base::Pointer<CSS> fresh(new CSS(t.sys.system(), false));
    // Another user of the new store whose indices the old frontiers' numbers would hit.
    const uint32_t other = fresh->newIndex();
    fresh->newIndex();
    SymbolicState* s = t.sys.state(0, 2, {t.sys.box(0, 1)});
    CSS::NoTrailer* entry = nullptr;
    fresh->add(CSS::Handle(s), s->getZone().front(), other, entry);
    fresh->releaseHold(entry);
    SymbolicState::release(s);
    t.list.setProperty(&pipeline::key::COLOR_STATE_SET, fresh.get());
    EXPECT_EQ(0u, old->size()) << "the old frontiers leave the old store";
    reference->release(true);  // no longer refers to anything
    t.list.prepare();
    EXPECT_EQ(1u, fresh->getCount(other)) << "the new store's other entries are untouched";
    EXPECT_EQ(LOWEST, t.values());
    EXPECT_TRUE(t.put(0, 2, t.sys.box(0, 1)));
    EXPECT_EQ("A/2", t.get());
}
