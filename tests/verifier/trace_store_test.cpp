// The trace store's records and the traces read back from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/errors.h"
#include "verifier/trace_store.h"

namespace {

// Edge arrays are compared by address only, so fake addresses suffice.
Edge* fake(uintptr_t n) { return reinterpret_cast<Edge*>(n * 16); }

// Each array ends in a null pointer, so none is a transition without edges, used for root records.
// Since fake(3) is address 48 and walk divides by 16, the array c reads back as 3. The store hands
// out these same arrays, so a test declares them before the store and they outlive it.
struct Arrays {
    Edge* a[2] = {fake(1), nullptr};
    Edge* b[2] = {fake(2), nullptr};
    Edge* c[2] = {fake(3), nullptr};
    Edge* d[2] = {fake(4), nullptr};
    Edge* e[2] = {fake(5), nullptr};
    Edge* none[1] = {nullptr};
};

/// The first edge of every transition of the trace, walked from a reset.
std::vector<uintptr_t> walk(Trace& trace)
{
    std::vector<uintptr_t> out;
    trace.reset();
    // The bound of 100 steps turns a trace that never reports its end into a failed comparison
    // instead of a hang.
    for (int guard = 0; !trace.atEnd() && guard < 100; trace.next(), ++guard)
        out.push_back(reinterpret_cast<uintptr_t>(trace.current()[0]) / 16);
    return out;
}

using Steps = std::vector<uintptr_t>;

TEST(MemoryTraceStore, ReadsBranchesFromTheRootAndBetweenRecords)
{
    Arrays x;
    MemoryTraceStore store;
    // The second argument is the parent's index, -1 for a root. The four pushes build 0 -> 1, with
    // 2 and 3 both children of 1.
    EXPECT_EQ(0, store.push(ConstEdgeArray(x.none), -1));
    EXPECT_EQ(1, store.push(ConstEdgeArray(x.a), 0));
    EXPECT_EQ(2, store.push(ConstEdgeArray(x.b), 1));
    EXPECT_EQ(3, store.push(ConstEdgeArray(x.c), 1));

    EXPECT_EQ(0, store.getTrace(-1)->size());
    EXPECT_EQ(0, store.getTrace(0)->size()) << "the root's own transition is not part of a trace";
    EXPECT_EQ((Steps{1, 2}), walk(*store.getTrace(2)));
    EXPECT_EQ((Steps{1, 3}), walk(*store.getTrace(3)));

    // The transition of the starting record is left out: from 1 to 2 gives only b, while from 0 to
    // 3 gives a and c.
    EXPECT_EQ((Steps{2}), walk(*store.createTrace(1, 2)));
    EXPECT_EQ((Steps{1, 3}), walk(*store.createTrace(0, 3)));
    EXPECT_THROW(store.createTrace(2, 1), Bug);
    EXPECT_THROW(store.createTrace(2, 3), Bug) << "3 does not descend from 2";
    // Equal ends, or an end outside the stored records 0 to 3, give an empty trace; only two
    // stored records in the wrong relation throw.
    for (auto [from, to] : {std::pair{2, 2}, {1, -1}, {1, 4}, {7, 2}, {-1, 2}})
        EXPECT_EQ(0, store.createTrace(from, to)->size()) << from << " to " << to;

    EXPECT_EQ(-1, store.getParent(0));
    EXPECT_EQ(1, store.getParent(3));
    EXPECT_EQ(x.c, store.getEdges(3).get());
    EXPECT_THROW(store.getParent(4), Bug);
    EXPECT_THROW(store.getEdges(-1), Bug);
}

TEST(MemoryTraceStore, PopRemovesTheNewestRecordOnly)
{
    Arrays x;
    MemoryTraceStore store;
    store.push(ConstEdgeArray(x.none), -1);
    store.push(ConstEdgeArray(x.a), 0);
    store.pop();
    EXPECT_EQ(1, store.push(ConstEdgeArray(x.b), 0)) << "the index of the popped record is given again";
    EXPECT_EQ((Steps{2}), walk(*store.getTrace(1)));
    // An index past the last record throws here, unlike -1, which gives an empty trace.
    EXPECT_THROW(store.getTrace(5), Bug);
}

TEST(Traces, ConcatenationWalksBothPartsInOrder)
{
    Arrays x;
    MemoryTraceStore store;
    store.push(ConstEdgeArray(x.none), -1);
    store.push(ConstEdgeArray(x.a), 0);
    store.push(ConstEdgeArray(x.b), 1);
    store.push(ConstEdgeArray(x.c), 2);
    store.push(ConstEdgeArray(x.d), 3);
    store.push(ConstEdgeArray(x.e), 4);
    base::Pointer<Trace> two = store.getTrace(2);
    // Starts at the record where the first trace ends, so the parts join without repeating b.
    base::Pointer<Trace> three = store.createTrace(2, 5);

    base::Pointer<Trace> both = concatenateTraces(two, three);
    EXPECT_EQ(5, both->size());
    EXPECT_EQ((Steps{1, 2, 3, 4, 5}), walk(*both));
    EXPECT_TRUE(both->atEnd());
    both->next();
    EXPECT_TRUE(both->atEnd()) << "next at the end changes nothing";
    EXPECT_EQ((Steps{1, 2, 3, 4, 5}), walk(*both)) << "reset starts over";

    base::Pointer<Trace> empty = new NullTrace();
    // With one part empty, the other comes back as the same object, not a wrapper or a copy.
    EXPECT_EQ(two.get(), concatenateTraces(two, empty).get());
    EXPECT_EQ(three.get(), concatenateTraces(empty, three).get());
    base::Pointer<Trace> other = new NullTrace();
    EXPECT_EQ(other.get(), concatenateTraces(empty, other).get()) << "neither: the second";
}

TEST(Traces, SmallTracesMoveTheirCursor)
{
    Arrays x;
    NullTrace none;
    EXPECT_TRUE(none.atEnd());
    EXPECT_TRUE(none.current().empty());
    base::Pointer<Trace> one = new OneStepTrace(ConstEdgeArray(x.c));
    EXPECT_EQ((Steps{3}), walk(*one));
    // The walk above left one at its end, so resetting the concatenation must rewind its parts
    // too.
    EXPECT_EQ((Steps{3, 3}), walk(*concatenateTraces(one, new OneStepTrace(ConstEdgeArray(x.c)))));
}

}  // namespace
