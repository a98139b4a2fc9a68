// The waiting stack of the depth-first searches: newest first, no end
// records, edges interned, blocking conditions dropped.
#include <gtest/gtest.h>

#include "model/edge_array.h"
#include "search/search_model.h"
#include "search/waiting_stack.h"

using namespace searchtest;

TEST(WaitingStack, HandsOutNewestFirstAndSkipsEndRecords)
{
    CompiledModel m("process P() { state a, b, c; init a; trans a -> b {}, b -> c {}, c -> a {}; }\nsystem P;");
    // Edge arrays end with a null pointer. An array holding nothing else, like none below, marks
    // an end record.
    Edge* ab[] = {m.edge("P", "a", "b"), nullptr};
    Edge* bc[] = {m.edge("P", "b", "c"), nullptr};
    Edge* ca[] = {m.edge("P", "c", "a"), nullptr};
    Edge* none[] = {nullptr};
    // The test keeps these three states for its whole length and releases them itself at the end.
    SymbolicState* states[3] = {m.initial(), m.initial(), m.initial()};
    WaitingStack stack;
    Successor out(nullptr, nullptr);
    EXPECT_FALSE(stack.tryGet(&out));
    EXPECT_EQ(nullptr, out.state);

    Successor a(states[0], ab, new Constant(1));
    Successor b(states[1], bc);
    Successor c(states[2], ca);
    Successor end(states[2], none);
    // A null edge array counts as an end record too.
    Successor nothing(states[2], nullptr);
    for (Successor* s : {&a, &b, &end, &c, &nothing})
        EXPECT_TRUE(stack.tryPut(s));
    // Five records were accepted with true, but the two without edges were not stored.
    EXPECT_EQ(3u, stack.getSize());

    std::vector<std::string> order;
    // Set beforehand, so that the null check in the loop proves tryGet clears the field rather
    // than leaving it alone.
    out.blocking = new Constant(0);
    while (stack.tryGet(&out)) {
        order.push_back(describe(out.edges));
        EXPECT_EQ(ConstEdgeArray::intern(out.edges).get(), out.edges) << "stored edges are interned";
        EXPECT_TRUE(out.blocking.isNull()) << "no blocking condition is kept";
    }
    EXPECT_EQ((Names{"P.c->a", "P.b->c", "P.a->b"}), order);
    EXPECT_EQ(states[0], out.state);
    // Refills the emptied stack so that clear() has a record to drop.
    stack.tryPut(&a);
    stack.clear();
    EXPECT_EQ(0u, stack.getSize());
    for (SymbolicState* s : states)
        SymbolicState::release(s);
}
