// Passed/waiting lists: dropping covered successors, storing the rest as
// waiting, the cost prune, passed and removed entries in the statistics,
// convex hulls, the bit-state table, and whole searches against a naive
// oracle in every search order and representation.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <sys/resource.h>

#include "model/errors.h"
#include "search/local_bounds.h"
#include "search/passed_waiting_list.h"
#include "search/store_search.h"

using namespace storetest;

namespace {

// Serves two roles: the priority function in the search order test and the cost in the prune test.
// Both rank states by the optional last argument of sys.state, which ends up in the first meta
// value.
int32_t metaPrice(PublicState* state)
{
    return state->getMetaValues()[0];
}

/// A list over a fresh store of the store system, an order and a recording sink.
template <typename List>
struct ListTest {
    // Members are destroyed in reverse order, so the list goes first, while the system and the
    // sink whose pointers it was given still exist. Declaring the list earlier would leave it with
    // dangling pointers during its own destruction.
    StoreSystem sys;
    searchtest::RecordingSink sink;
    List list;

    explicit ListTest(int32_t order = 0, bool compact = false)
    {
        // This handle and the order parameter both end with the constructor. The list therefore
        // has to hold its own reference to the store and must have read the order by then; it
        // can't go back to either address in a later prepare.
        base::Pointer<CSS> css(new CSS(sys.system(), compact));
        list.setProperty(&pipeline::key::COLOR_STATE_SET, css.get());
        list.setProperty(&pipeline::key::STATE_ORDER, &order);
        list.setProperty(&pipeline::key::SYSTEM, sys.system());
        list.setSink(&sink);
        list.prepare();
    }

    // The state goes over to the list, which either stores it or gives it back to the pool, so
    // callers don't release it. True means accepted, or held back when a batch is open. The record
    // lives on the stack for this one call, so a held successor can't depend on its address.
    bool put(SymbolicState* s)
    {
        Successor record(s, nullptr);
        return list.tryPut(&record);
    }

    /// Takes the next waiting state: its discrete part and zone count, or "".
    std::string get(bool remove = false)
    {
        SymbolicStateReference* reference = nullptr;
        if (!list.tryGet(&reference))
            return "";
        SymbolicState* s = SymbolicState::allocate(sys.system());
        // Loading has to come before the release, because release(true) takes the entry out of the
        // store. With release(false) the entry stays as passed and goes on covering later
        // successors.
        reference->load(s);
        reference->release(remove);
        std::string text = discrete(s);
        SymbolicState::release(s);
        return text;
    }
};

using ExactList = ListTest<CSSPassedWaitingList>;

}  // namespace

TEST(CSSPassedWaitingList, CoveredSuccessorIsDroppedAndItsStateReleased)
{
    ExactList t;
    EXPECT_TRUE(t.put(t.sys.state(0, 1, {t.sys.box(0, 5)})));
    // Each zone of this successor lies in the stored 0 to 5, namely 1 to 2 and 3 to 5, so nothing
    // is left to store and the whole successor is dropped.
    SymbolicState* s = t.sys.state(0, 1, {t.sys.box(1, 2), t.sys.box(3, 5)});
    EXPECT_FALSE(t.put(s));
    EXPECT_EQ(1u, t.sink.states.size());
    // Relies on the pool handing out the most recently released state first: getting the same
    // address back shows that the list released the dropped state. The pointer s is compared here,
    // not read.
    SymbolicState* recycled = SymbolicState::allocate(t.sys.system());
    EXPECT_EQ(s, recycled) << "the dropped state must be back in the pool";
    SymbolicState::release(recycled);
    EXPECT_EQ(1u, t.list.getSize());
}

TEST(CSSPassedWaitingList, OnlyUncoveredZonesAreStoredAndPassedOn)
{
    ExactList t;
    t.put(t.sys.state(0, 1, {t.sys.box(4, 6)}));
    // The stored zone 4 to 6 covers 5 to 6 but not 0 to 1. The successor is accepted for the one
    // zone left over, and the sink must see it with the covered zone already taken out, or that
    // zone would be explored twice.
    EXPECT_TRUE(t.put(t.sys.state(0, 1, {t.sys.box(0, 1), t.sys.box(5, 6)})));
    ASSERT_EQ(2u, t.sink.states.size());
    SymbolicState* passedOn = t.sink.states[1];
    ASSERT_EQ(1u, passedOn->getZone().size());
    EXPECT_TRUE(passedOn->getZone().front().equalsZone(t.sys.box(0, 1)));
    EXPECT_EQ(2u, t.list.getSize());
    EXPECT_EQ(2, t.list.getStoredCount());
}

TEST(CSSPassedWaitingList, ReleasingKeepsPassedOrRemoves)
{
    ExactList t;
    t.put(t.sys.state(0, 1, {t.sys.box(0, 1)}));
    t.put(t.sys.state(1, 1, {t.sys.box(0, 1)}));
    // Statistic 1 counts stored entries, passed and waiting together, and statistic 2 counts the
    // waiting ones. Two puts give 2 and 2; keeping A leaves 2 and 1; removing B leaves 1 and 0.
    // Number 3 is not defined and throws.
    EXPECT_EQ(2, t.list.get(1));
    EXPECT_EQ(2, t.list.get(2));
    EXPECT_EQ("A/1", t.get(false));
    EXPECT_EQ(2, t.list.get(1)) << "a passed state stays in Size";
    EXPECT_EQ(1, t.list.get(2)) << "and leaves Load";
    EXPECT_EQ("B/1", t.get(true));
    EXPECT_EQ(1, t.list.get(1));
    EXPECT_EQ(0, t.list.get(2));
    EXPECT_EQ("", t.get());
    // The passed state still covers its zone; the removed one does not.
    EXPECT_FALSE(t.put(t.sys.state(0, 1, {t.sys.box(0, 0)})));
    EXPECT_TRUE(t.put(t.sys.state(1, 1, {t.sys.box(0, 0)})));
    EXPECT_THROW(t.list.get(3), Bug);
}

TEST(CSSPassedWaitingList, LoadRestoresKeepFlagAndTraceIndex)
{
    // Both live in one word per stored state: the trace index in 31 bits.
    const struct {
        // The values sit on the edges of a signed 31-bit field: -1 checks that the sign survives,
        // and (1 << 30) - 1 is the largest index that fits. Pairing them with both keep flags
        // shows that neither part of the word spills into the other.
        int32_t keep, trace;
    } cases[] = {{1, 17}, {0, -1}, {1, -1}, {0, (1 << 30) - 1}, {1, (1 << 30) - 1}};
    for (const auto& c : cases) {
        ExactList t;
        SymbolicState* s = t.sys.state(2, 4, {t.sys.box(0, 1)}, 9);
        s->setKeep(c.keep);
        s->setTraceIndex(c.trace);
        t.put(s);
        SymbolicStateReference* reference = nullptr;
        ASSERT_TRUE(t.list.tryGet(&reference));
        SymbolicState* loaded = SymbolicState::allocate(t.sys.system());
        // For this list load answers the trace index and also writes it into the state, so both
        // are checked. The bit-state list answers the keep flag instead, so callers can't treat
        // the two results alike.
        EXPECT_EQ(c.trace, reference->load(loaded));
        EXPECT_EQ(c.keep, loaded->getKeep());
        EXPECT_EQ(c.trace, loaded->getTraceIndex());
        EXPECT_EQ("C/4", discrete(loaded));
        EXPECT_EQ(9, loaded->getMetaValues()[0]);
        reference->release(false);
        SymbolicState::release(loaded);
    }
}

TEST(CSSPassedWaitingList, ATraceIndexBeyondItsWordIsRefusedNotCut)
{
    ExactList t;
    SymbolicState* s = t.sys.state(2, 4, {t.sys.box(0, 1)}, 9);
    // One more than the largest index in the previous test. Cut to 31 signed bits it would come
    // back negative and point a trace at the wrong record, so the put has to fail loudly.
    s->setTraceIndex(1 << 30);
    EXPECT_THROW(t.put(s), std::bad_alloc);
}

TEST(CSSPassedWaitingList, SearchOrdersDecideWhatComesNext)
{
    struct Case {
        int32_t order;
        std::vector<std::string> expected;
    };
    // Put (location, v, price): A/3 price 5, B/1 price 3, C/2 price 5.
    const Case cases[] = {
        {0, {"A/3", "B/1", "C/2"}},
        {1, {"C/2", "B/1", "A/3"}},
        {2, {"B/1", "C/2", "A/3"}},
    };
    for (const Case& c : cases) {
        ExactList t(c.order);
        t.list.setProperty(&pipeline::key::PRIORITYFUNCTION, pipeline::functionValue(&metaPrice));
        t.put(t.sys.state(0, 3, {t.sys.box(0, 1)}, 5));
        t.put(t.sys.state(1, 1, {t.sys.box(0, 1)}, 3));
        t.put(t.sys.state(2, 2, {t.sys.box(0, 1)}, 5));
        std::vector<std::string> order;
        for (std::string next = t.get(); !next.empty(); next = t.get())
            order.push_back(next);
        EXPECT_EQ(c.expected, order) << "order " << c.order;
    }
}

TEST(CSSPassedWaitingList, ABatchIsStoredAndPassedOnInOrderWhenItEnds)
{
    ExactList t;
    EXPECT_TRUE(t.put(t.sys.state(0, 1, {t.sys.box(0, 5)})));
    t.list.beginBatch();
    // While the batch is open every put answers true without a cover check, so the result says
    // nothing about whether the successor will be kept. Sink and store still show just the one
    // state from before the batch.
    EXPECT_TRUE(t.put(t.sys.state(1, 1, {t.sys.box(0, 1)})));
    EXPECT_TRUE(t.put(t.sys.state(0, 1, {t.sys.box(1, 2)}))) << "held back, not yet found covered";
    EXPECT_TRUE(t.put(t.sys.state(2, 1, {t.sys.box(0, 1)})));
    EXPECT_TRUE(t.put(t.sys.state(1, 1, {t.sys.box(0, 1)})));
    EXPECT_EQ(1u, t.sink.states.size());
    EXPECT_EQ(1u, t.list.getSize());
    // Now the four held successors are decided in put order. B goes in, A with 1 to 2 is covered
    // by the stored 0 to 5, C goes in, and the second B is covered by the first, which was stored
    // a moment earlier. The sink grows from 1 to 3.
    t.list.endBatch();
    // The covered and the repeated successor are dropped, as one by one.
    ASSERT_EQ(3u, t.sink.states.size());
    EXPECT_EQ("B/1", discrete(t.sink.states[1]));
    EXPECT_EQ("C/1", discrete(t.sink.states[2]));
    EXPECT_EQ(3u, t.list.getSize());
    EXPECT_TRUE(t.put(t.sys.state(2, 2, {t.sys.box(0, 1)})));
    EXPECT_EQ(4u, t.sink.states.size()) << "after the batch, successors go in at once";
}

TEST(CSSPassedWaitingList, SuccessorsHeldWhenARunEndsGoBackToThePool)
{
    // Both ways of abandoning a batch must behave alike: the held state returns to the pool
    // without being stored or passed on, and the batch is closed. Otherwise successors of the old
    // run would leak into the next one.
    for (const bool clearing : {false, true}) {
        ExactList t;
        t.list.beginBatch();
        SymbolicState* s = t.sys.state(0, 1, {t.sys.box(0, 1)});
        EXPECT_TRUE(t.put(s));
        if (clearing)
            t.list.clear();
        else
            t.list.prepare();  // as a run after an exception begins
        EXPECT_TRUE(t.sink.states.empty());
        EXPECT_EQ(0u, t.list.getSize());
        SymbolicState* recycled = SymbolicState::allocate(t.sys.system());
        EXPECT_EQ(s, recycled) << (clearing ? "clear" : "prepare") << " must release the held state";
        SymbolicState::release(recycled);
        // No batch is open any more.
        EXPECT_TRUE(t.put(t.sys.state(1, 1, {t.sys.box(0, 1)})));
        EXPECT_EQ(1u, t.sink.states.size());
    }
}

TEST(CSSPassedWaitingList, AMergedZoneRemovesTheExploredZoneItCovers)
{
    // Neither waiting zone covers the explored one; their union does.
    ExactList t;
    // The explored zone is 1 to 2 by 0 to 2. The next put reaches only 1 in the second clock, and
    // the last one starts at 1, so neither covers it alone. Together they form the convex box 0 to
    // 2 by 0 to 3, which does, and three zones shrink to one.
    t.put(t.sys.state(0, 1, {t.sys.box(1, 2, 0, 2)}));
    EXPECT_EQ("A/1", t.get(false));
    EXPECT_TRUE(t.put(t.sys.state(0, 1, {t.sys.box(0, 2, 0, 1)})));
    EXPECT_EQ(2, t.list.get(1));
    EXPECT_TRUE(t.put(t.sys.state(0, 1, {t.sys.box(0, 2, 1, 3)})));
    EXPECT_EQ(1, t.list.get(1)) << "one merged waiting zone is left";
    EXPECT_EQ(1, t.list.get(2));
}

TEST(CSSPassedWaitingList, AWaitingZoneThatLaterZonesCoverTogetherIsNotExplored)
{
    // w lies in the union of a and b, which come after it; no two of the
    // three unite into a convex zone. Under the lower/upper subsumption w
    // leaves the list unexplored; without it w comes out first.
    for (bool abstracted : {false, true}) {
        ExactList t;
        ExtrapolationInfo info;
        // The bounds of 10 lie above every coordinate used below, which stop at 5. The subsumption
        // therefore can't blur these boxes, and w may disappear only because a and b really cover
        // it.
        for (int32_t clock : {1, 2}) {
            info.raiseLowerBound(clock, 10);
            info.raiseUpperBound(clock, 10);
        }
        LocalBounds bounds(*t.sys.system(), info);
        if (abstracted)
            t.list.getStore()->setLowerUpperSubsumption(&bounds);
        // The first clock of w runs from 1 to 4. Zone a covers the part up to 3 and b the part
        // from 2 on, and both contain the range 2 to 3 of the second clock, so w has no point
        // outside them.
        const dbm::dbm_t w = t.sys.box(1, 4, 2, 3), a = t.sys.box(0, 3, 0, 5), b = t.sys.box(2, 5, 1, 4);
        for (const dbm::dbm_t& zone : {w, a, b})
            EXPECT_TRUE(t.put(t.sys.state(0, 1, {zone})));
        EXPECT_EQ(3, t.list.get(1));
        SymbolicStateReference* next = nullptr;
        ASSERT_TRUE(t.list.tryGet(&next));
        SymbolicState* s = SymbolicState::allocate(t.sys.system());
        next->load(s);
        EXPECT_EQ(!abstracted, s->getZone().front().equalsZone(w)) << abstracted;
        EXPECT_EQ(abstracted, s->getZone().front().equalsZone(a)) << abstracted;
        next->release(false);
        SymbolicState::release(s);
        // With the subsumption w is gone, a has just passed and b waits, which gives 2 stored and
        // 1 waiting. Without it w has passed while a and b wait, which gives 3 and 2.
        EXPECT_EQ(abstracted ? 2 : 3, t.list.get(1)) << "stored after one get";
        EXPECT_EQ(abstracted ? 1 : 2, t.list.get(2)) << "waiting after one get";
        // The bounds object is declared after the list and so is destroyed before it. Detaching it
        // here keeps the store from holding a dangling pointer while the list is torn down.
        t.list.getStore()->setLowerUpperSubsumption(nullptr);
    }
}

TEST(CSSPassedWaitingList, TheCostBoundRefusesAndPrunesOnTheThousandAndFirstGet)
{
    ExactList t(1);  // depth-first: the first two states wait longest
    t.list.setProperty(&pipeline::key::PRUNING, pipeline::functionValue(&metaPrice));
    // These two go in before a cost bound exists, so the price of 12 is accepted now. Under
    // depth-first order they stay at the bottom, and the later prune meets them still waiting.
    t.put(t.sys.state(1, 0, {t.sys.box(0, 1)}, 12));
    t.put(t.sys.state(2, 0, {t.sys.box(0, 1)}, 4));
    // Value k % 10 and point k / 10 together differ for every k, so no state covers another and
    // all 1001 are stored.
    for (int k = 0; k < 1001; ++k)
        t.put(t.sys.state(0, k % 10, {t.sys.box(k / 10, k / 10)}, 1));
    const int32_t bound = 10;
    t.list.setProperty(&pipeline::key::MINCOST, &bound);
    // The bound itself is refused as well: 10 and 11 are turned away at 10, while 9 gets in. The
    // point 200 is used by no earlier state, so a refusal here can't come from coverage.
    EXPECT_FALSE(t.put(t.sys.state(0, 0, {t.sys.box(200, 200)}, 10)));
    EXPECT_FALSE(t.put(t.sys.state(0, 0, {t.sys.box(200, 200)}, 11)));
    EXPECT_TRUE(t.put(t.sys.state(0, 0, {t.sys.box(200, 200)}, 9)));
    for (int k = 0; k < 1000; ++k)
        ASSERT_NE("", t.get());
    // Passed states stay stored, so the thousand gets leave the count at 2 + 1001 + 1 = 1004. B of
    // cost 12 is still among them, because the bound was set after it was stored and no get has
    // pruned yet.
    const int before = t.list.getStoredCount();
    EXPECT_EQ(1004, before);
    // The thousand gets took the state of cost 9 and then k = 1000 down to 2. Next is k = 1, whose
    // value is 1, and the count falls by one for the pruned B. After that k = 0 and C of cost 4
    // remain.
    EXPECT_EQ("A/1", t.get()) << "the 1001st get prunes the state of cost 12 first";
    EXPECT_EQ(before - 1, t.list.getStoredCount());
    std::vector<std::string> rest;
    for (std::string next = t.get(); !next.empty(); next = t.get())
        rest.push_back(next);
    EXPECT_EQ((std::vector<std::string>{"A/0", "C/0"}), rest);
    const int32_t off = 0x3fffffff;
    t.list.setProperty(&pipeline::key::MINCOST, &off);
    EXPECT_TRUE(t.put(t.sys.state(0, 0, {t.sys.box(300, 300)}, 50))) << "0x3fffffff switches the prune off";
}

TEST(CSSPassedWaitingList, ANewStoreOrOrderClearsTheList)
{
    ExactList t;
    t.put(t.sys.state(0, 1, {t.sys.box(0, 1)}));
    CSS* old = t.list.getStore();
    // This extra reference keeps the old store alive after the list lets go of it, so its size can
    // still be read to show that it was emptied. Without it old could dangle.
    base::Pointer<CSS> keep(old);
    base::Pointer<CSS> fresh(new CSS(t.sys.system(), true));
    t.list.setProperty(&pipeline::key::COLOR_STATE_SET, fresh.get());
    EXPECT_EQ(0u, old->size());
    EXPECT_EQ(1u, t.list.getPassedIndex());
    EXPECT_EQ(2u, t.list.getWaitingIndex());
    EXPECT_EQ("", t.get());
    t.put(t.sys.state(0, 1, {t.sys.box(0, 1)}));
    // Entries queued under one order have no meaningful place in another, so changing the order
    // empties the store too, even though the store itself stays the same.
    const int32_t stack = 1;
    t.list.setProperty(&pipeline::key::STATE_ORDER, &stack);
    EXPECT_EQ(0u, fresh->size());
    EXPECT_EQ(0u, t.list.getSize());
}

TEST(CSSPassedWaitingList, EnumerationVisitsPassedAndWaitingStates)
{
    ExactList t;
    t.put(t.sys.state(0, 1, {t.sys.box(0, 1)}));
    t.put(t.sys.state(1, 1, {t.sys.box(0, 1)}));
    t.put(t.sys.state(2, 1, {t.sys.box(0, 1)}));
    t.get(false);
    t.get(true);
    // The caller owns the enumerator. A was kept as passed, B was removed and C still waits, so A
    // and C must appear whatever their list. Releasing with true inside the loop must leave the
    // stored count at 2.
    std::unique_ptr<pipeline::Source<SymbolicStateReference*>> states(t.list.enumerate());
    std::set<std::string> seen;
    SymbolicStateReference* reference = nullptr;
    while (states->tryGet(&reference)) {
        SymbolicState* s = SymbolicState::allocate(t.sys.system());
        reference->load(s);
        reference->release(true);  // does nothing for an enumeration
        seen.insert(discrete(s));
        SymbolicState::release(s);
    }
    EXPECT_EQ((std::set<std::string>{"A/1", "C/1"}), seen);
    EXPECT_EQ(2, t.list.getStoredCount());
}

TEST(CHPassedWaitingList, KeepsOneHullPerDiscretePart)
{
    ListTest<CHPassedWaitingList> t;
    t.put(t.sys.state(0, 1, {t.sys.box(1, 2)}));
    // Incomparable: the hull of both waits, the old entry goes.
    EXPECT_TRUE(t.put(t.sys.state(0, 1, {t.sys.box(4, 5)})));
    EXPECT_EQ(1u, t.list.getSize());
    // The hull of 1 to 2 and 4 to 5 is 1 to 5, including the gap between them that neither
    // successor contained. The sink gets this hull rather than the zone that was put, so
    // exploration goes on from the larger zone.
    EXPECT_TRUE(t.sink.states.back()->getZone().front().equalsZone(t.sys.box(1, 5)));
    // Strictly including: replaces the stored hull.
    EXPECT_TRUE(t.put(t.sys.state(0, 1, {t.sys.box(0, 6)})));
    EXPECT_EQ(1u, t.list.getSize());
    // Included: dropped.
    EXPECT_FALSE(t.put(t.sys.state(0, 1, {t.sys.box(2, 3), t.sys.box(5, 6)})));
    EXPECT_EQ("A/1", t.get());
    EXPECT_EQ("", t.get());
    EXPECT_EQ(1, t.list.getStoredCount());
    // A grown hull waits again although the old one was passed.
    EXPECT_TRUE(t.put(t.sys.state(0, 1, {t.sys.box(6, 8)})));
    EXPECT_EQ(1u, t.list.getSize());
    EXPECT_EQ(1, t.list.getStoredCount());
}

TEST(CSSBitStateHashingPassedWaitingList, PassedStatesAreBitsAndStillPassOn)
{
    ListTest<CSSBitStateHashingPassedWaitingList> t;
    EXPECT_EQ(27, t.list.getHashBits());
    EXPECT_TRUE(t.put(t.sys.state(0, 1, {t.sys.box(0, 1)})));
    EXPECT_EQ("A/1", t.get(false));
    EXPECT_EQ(0u, t.list.getSize()) << "a passed entry leaves the store";
    // The same state again: stored as waiting and passed on, but its bit is set.
    EXPECT_TRUE(t.put(t.sys.state(0, 1, {t.sys.box(0, 1)})));
    EXPECT_EQ(2u, t.sink.states.size());
    EXPECT_EQ(1u, t.list.getSize());
    EXPECT_EQ("", t.get());
    // Passed states survive as mere bits that can't be turned back into states, so there is no
    // enumerator and callers have to test for null.
    EXPECT_EQ(nullptr, t.list.enumerate());
    EXPECT_EQ(0, t.list.getStoredCount());
    // Removed without its bit: a new copy is explored again.
    t.list.clear();
    t.put(t.sys.state(1, 1, {t.sys.box(0, 1)}));
    EXPECT_EQ("B/1", t.get(true));
    t.put(t.sys.state(1, 1, {t.sys.box(0, 1)}));
    EXPECT_EQ("B/1", t.get(true));
    EXPECT_THROW(t.list.get(2), Bug);
}

TEST(CSSBitStateHashingPassedWaitingList, LoadRestoresKeepFlagAndTraceIndex)
{
    ListTest<CSSBitStateHashingPassedWaitingList> t;
    // One list serves all rounds with the same C/4 state. That works because release(true) removes
    // the entry without setting its bit; with false the second round would find the bit set and
    // get nothing.
    for (int32_t index : {17, -1, 4}) {
        SymbolicState* s = t.sys.state(2, 4, {t.sys.box(0, 1)});
        s->setKeep(1);
        s->setTraceIndex(index);
        t.put(s);
        SymbolicStateReference* reference = nullptr;
        ASSERT_TRUE(t.list.tryGet(&reference));
        SymbolicState* loaded = SymbolicState::allocate(t.sys.system());
        loaded->setTraceIndex(99);  // what a recycled state may hold
        EXPECT_EQ(1, reference->load(loaded)) << "the keep flag is answered";
        EXPECT_EQ(1, loaded->getKeep());
        EXPECT_EQ(index, loaded->getTraceIndex()) << "a trace names the state's own record";
        reference->release(true);
        SymbolicState::release(loaded);
    }
}

namespace {

/// The peak resident size of the process so far, in KiB.
long peakResidentKiB()
{
    // The peak is a high-water mark that doesn't fall when memory is freed, so the difference of
    // two readings also catches a table that was touched and already dropped. Linux reports it in
    // kilobytes.
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

TEST(CSSBitStateHashingPassedWaitingList, ALargeTableCostsOnlyThePagesItTouches)
{
    // 2^32 bits are 512 MiB: building, clearing and dropping the table must
    // not touch it all.
    const long before = peakResidentKiB();
    {
        // The inner scope ends the list before the second reading, so the cost of dropping the
        // table counts too. The constructor has already prepared a table of 2^27 bits, which is 16
        // MiB, hence the second prepare after the size is changed.
        ListTest<CSSBitStateHashingPassedWaitingList> t;
        const int32_t bits = 32;
        t.list.setProperty(&pipeline::key::PASSEDSIZE, &bits);
        t.list.prepare();
        for (int k = 0; k < 4; ++k) {
            t.put(t.sys.state(0, k, {t.sys.box(0, 1)}));
            EXPECT_EQ("A/" + std::to_string(k), t.get(false));
        }
        t.put(t.sys.state(0, 1, {t.sys.box(0, 1)}));
        EXPECT_EQ("", t.get()) << "its bit is set";
        t.list.clear();
        t.put(t.sys.state(0, 1, {t.sys.box(0, 1)}));
        EXPECT_EQ("A/1", t.get(false)) << "clearing clears the bits";
    }
    // The limit is 128 MiB, a quarter of the full table. Writing zeros over all of it just once,
    // in prepare or in clear, would already exceed this.
    EXPECT_LT(peakResidentKiB() - before, 128 * 1024);
}

TEST(CSSBitStateHashingPassedWaitingList, TableSizeFollowsPassedSize)
{
    struct Case {
        int32_t asked, bits;
    };
    // The request is an exponent, held within 5 to 32: 3 is raised to 5 and 40 is lowered to 32.
    // The lower end gives 2^5 = 32 bits.
    for (Case c : {Case{3, 5}, Case{5, 5}, Case{20, 20}, Case{40, 32}}) {
        ListTest<CSSBitStateHashingPassedWaitingList> t;
        t.list.setProperty(&pipeline::key::PASSEDSIZE, &c.asked);
        EXPECT_EQ(c.bits, t.list.getHashBits()) << "asked " << c.asked;
    }
    ListTest<CSSBitStateHashingPassedWaitingList> t;
    const int32_t five = 5;
    t.list.setProperty(&pipeline::key::PASSEDSIZE, &five);
    t.list.prepare();
    // With 32 bits, every explored zone sets one of them.
    for (int k = 0; k < 8; ++k) {
        // Two of the eight states may hash to the same bit. The later one is then discarded by
        // get, whose result is ignored here, so anything from 1 to 8 set bits is correct.
        t.put(t.sys.state(0, k, {t.sys.box(0, 1)}));
        t.get(false);
    }
    int set = 0;
    for (uint32_t bit = 0; bit < 32; ++bit)
        set += t.list.isBitSet(bit) ? 1 : 0;
    EXPECT_GE(set, 1);
    EXPECT_LE(set, 8);
}

namespace {

// The modulus keeps v within 0 to 3, so the search ends. Location c needs v == 3, which takes
// three go steps with returns in between. The difference guard holds in b because y was reset when
// x was at least 1.
const char* TWO_PROCESSES =
    "clock x, y;\n"
    "int v = 0;\n"
    "chan go;\n"
    "process P() { state a { x <= 2 }, b, c; init a;\n"
    "  trans a -> b { guard x >= 1; sync go!; assign y = 0, v = (v + 1) % 4; },\n"
    "        b -> a { guard y <= 1; assign x = 0; },\n"
    "        b -> c { guard v == 3 && x - y >= 1; }; }\n"
    "process Q() { clock z; state s, t; init s;\n"
    "  trans s -> t { sync go?; assign z = 0; }, t -> s { guard z >= 2; }; }\n"
    "system P, Q;";

// Negated because the priority order takes the smallest value first: a state with v = 3 ranks at
// -3 and comes before one with v = 0.
int32_t valueOfV(PublicState* state)
{
    return -state->getVariableValues()[0];
}

}  // namespace

TEST(PassedWaitingLists, ExactSearchesReachWhatTheOracleReaches)
{
    searchtest::CompiledModel m(TWO_PROCESSES);
    NaiveSearch oracle(m);
    oracle.run();
    // Guards against an empty comparison: if the oracle reached next to nothing, the checks below
    // would pass without testing much.
    ASSERT_GT(oracle.reached.size(), 4u);
    for (bool compact : {false, true})
        for (int32_t order : {0, 1, 2}) {
            // The successors of a state put one by one, and as a batch: the
            // same successors accepted in the same order.
            std::vector<std::string> unbatched;
            // The unbatched run has to come first, because it fills the sequence that the batched
            // run is compared with.
            for (bool batched : {false, true}) {
                const std::string setting = "order " + std::to_string(order) + ", compact " +
                                            std::to_string(compact) + ", batched " + std::to_string(batched);
                CSSPassedWaitingList list;
                StoreSearch search(m, list, order, compact, &valueOfV);
                ASSERT_TRUE(search.run(100000, batched));
                std::string difference;
                // Unions are compared rather than zone lists, since order and merging may split
                // the same set of clock values differently. Checking accepted as well as stored
                // catches a state that is stored but not passed on, or the reverse.
                EXPECT_TRUE(sameUnions(oracle.reached, search.stored(), difference)) << difference << " (" << setting << ")";
                EXPECT_TRUE(sameUnions(oracle.reached, search.accepted, difference)) << difference << " (" << setting << ")";
                EXPECT_EQ(0u, list.getSize());
                if (batched)
                    EXPECT_EQ(unbatched, search.acceptedInOrder) << setting;
                else
                    unbatched = search.acceptedInOrder;
            }
        }
}

TEST(PassedWaitingLists, HullsOverApproximateAndBitsUnderApproximate)
{
    searchtest::CompiledModel m(TWO_PROCESSES);
    NaiveSearch oracle(m);
    oracle.run();
    const std::set<std::string> exact = keysOf(oracle.reached);
    for (int32_t order : {0, 1}) {
        CHPassedWaitingList hulls;
        StoreSearch hullSearch(m, hulls, order);
        ASSERT_TRUE(hullSearch.run());
        const std::set<std::string> over = keysOf(hullSearch.stored());
        // A hull may add clock values and so enable more steps, but it must not lose any, so the
        // exact keys have to be a subset. std::includes needs sorted ranges, which std::set
        // provides.
        EXPECT_TRUE(std::includes(over.begin(), over.end(), exact.begin(), exact.end())) << "order " << order;

        CSSBitStateHashingPassedWaitingList bits;
        StoreSearch bitSearch(m, bits, order);
        ASSERT_TRUE(bitSearch.run());
        // Explored states don't stay in this store, so the keys come from what was accepted. A bit
        // collision can make the search skip a state but can't invent one, hence the subset runs
        // the other way here.
        const std::set<std::string> under = keysOf(bitSearch.accepted);
        EXPECT_TRUE(std::includes(exact.begin(), exact.end(), under.begin(), under.end())) << "order " << order;
        EXPECT_EQ(exact, under) << "with 2^27 bits this small model has no collision";
    }
}
