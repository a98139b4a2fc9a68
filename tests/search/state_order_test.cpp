// Search orders: first in first out, last in first out, smallest priority
// first with the newest first among equals or a coin toss, and clones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "model/errors.h"
#include "search/state_order.h"
#include "search/store_fixture.h"

using namespace storetest;

namespace {

// Feeds numbered elements into the search orders and compares the sequence in which they come out.
// The priority of an element is the meta variable of the state it is added with, so each test
// chooses priorities freely while the rest of the state stays the same. A helper adds all pairs
// before it drains the order, which leaves the order empty and ready for another round.
int32_t metaPriority(PublicState* state)
{
    return state->getMetaValues()[0];
}

/// Adds (priority, element) pairs, then drains the order.
std::vector<int> run(StateOrder<int>& order, const StoreSystem& sys, const std::vector<std::pair<int32_t, int>>& items)
{
    for (const auto& [priority, element] : items) {
        SymbolicState* s = sys.state(0, 0, {sys.box(0, 1)}, priority);
        order.add(s, element);
        // Released straight after add, so an order must work out the priority during add and may
        // not rely on the state later.
        SymbolicState::release(s);
    }
    std::vector<int> out;
    int element;
    // The element is read only after a true answer, since remove leaves it untouched when the
    // order is empty.
    while (order.remove(element))
        out.push_back(element);
    return out;
}

}  // namespace

TEST(StateOrder, EmptyOrdersAnswerFalseAndLeaveOut)
{
    for (int32_t kind : {0, 1, 2}) {
        std::unique_ptr<StateOrder<int>> order(newStateOrder<int>(kind));
        int out = 42;
        EXPECT_FALSE(order->remove(out)) << "kind " << kind;
        EXPECT_EQ(42, out);
        EXPECT_EQ(0, order->getSize());
    }
    // The kinds end at 2; an unknown number throws instead of yielding a null order.
    EXPECT_THROW(newStateOrder<int>(3), Bug);
}

TEST(StateOrder, EachKindHandsOutInItsOrder)
{
    StoreSystem sys;
    const std::vector<std::pair<int32_t, int>> items{{5, 1}, {3, 2}, {5, 3}, {4, 4}, {3, 5}};
    QueueOrder<int> queue;
    StackOrder<int> stack;
    PriorityOrder<int> priority;
    priority.setProperty(&pipeline::key::PRIORITYFUNCTION, pipeline::functionValue(&metaPriority));
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), run(queue, sys, items));
    EXPECT_EQ((std::vector<int>{5, 4, 3, 2, 1}), run(stack, sys, items));
    // Priority 3 holds 2 and 5, priority 4 holds 4, and priority 5 holds 1 and 3. Smallest
    // priority first and newest first within each gives 5, 2, then 4, then 3, 1.
    EXPECT_EQ((std::vector<int>{5, 2, 4, 3, 1}), run(priority, sys, items));
    // Runs on the order drained just before, so nothing may remain from the first round.
    EXPECT_EQ((std::vector<int>{2, 3, 1}), run(priority, sys, {{5, 1}, {3, 2}, {5, 3}}));
}

// Two elements of priority 7 share one map entry, which must go with the last of them and be made
// anew by the next add. The state can serve all three adds because add does not take ownership.
TEST(PriorityOrder, AnEmptiedPriorityLeavesTheMap)
{
    StoreSystem sys;
    PriorityOrder<int> order;
    order.setProperty(&pipeline::key::PRIORITYFUNCTION, pipeline::functionValue(&metaPriority));
    SymbolicState* s = sys.state(0, 0, {sys.box(0, 1)}, 7);
    order.add(s, 1);
    order.add(s, 2);
    EXPECT_EQ(1u, order.priorityCount());
    EXPECT_EQ(2, order.getSize());
    int out;
    order.remove(out);
    order.remove(out);
    EXPECT_EQ(0u, order.priorityCount());
    order.add(s, 3);
    EXPECT_EQ(1u, order.priorityCount());
    ASSERT_TRUE(order.remove(out));
    EXPECT_EQ(3, out);
    SymbolicState::release(s);
}

TEST(PriorityOrder, NeedsItsPriorityFunction)
{
    StoreSystem sys;
    PriorityOrder<int> order;
    SymbolicState* s = sys.state(0, 0, {sys.box(0, 1)});
    EXPECT_THROW(order.add(s, 1), Bug);
    // The failed add must leave no trace, so the size stays 0.
    EXPECT_EQ(0, order.getSize());
    SymbolicState::release(s);
}

TEST(PriorityOrder, ClonesKeepTheFunctionAndTheCoinToss)
{
    StoreSystem sys;
    PriorityOrder<int> original;
    original.setProperty(&pipeline::key::PRIORITYFUNCTION, pipeline::functionValue(&metaPriority));
    // Any non-null pointer switches the coin toss on, and the order itself is merely a handy one;
    // null switches it off again below.
    original.setProperty(&pipeline::key::RANDOMISE, &original);
    std::unique_ptr<StateOrder<int>> clone(original.clone());
    EXPECT_EQ(0, clone->getSize());
    // Fixes the coin tosses, so the outcome is repeatable.
    srand48(1);
    std::vector<std::pair<int32_t, int>> items;
    // Even elements get priority 0 and odd ones priority 1, twenty of each.
    for (int k = 0; k < 40; ++k)
        items.push_back({k % 2, k});
    const std::vector<int> out = run(*clone, sys, items);
    ASSERT_EQ(40u, out.size());
    // Priority 0 (even elements) first...
    for (size_t k = 0; k < 20; ++k)
        EXPECT_EQ(0, out[k] % 2) << "position " << k;
    // ...but not newest first: some element landed at the back of its list.
    std::vector<int> newestFirst;
    // Builds 38, 36, ..., 0, the order the even elements would leave in without the coin toss.
    for (int k = 38; k >= 0; k -= 2)
        newestFirst.push_back(k);
    EXPECT_NE(newestFirst, std::vector<int>(out.begin(), out.begin() + 20));
    original.setProperty(&pipeline::key::RANDOMISE, nullptr);
    // Cloned after the coin toss was switched off, so this clone must hand out exactly the
    // newest-first sequence.
    std::unique_ptr<StateOrder<int>> plain(original.clone());
    const std::vector<int> plainOut = run(*plain, sys, items);
    EXPECT_EQ(newestFirst, std::vector<int>(plainOut.begin(), plainOut.begin() + 20));
}
