// Sorting filters: the random cyclic shuffle, the cost order, flushing when
// the observable filter in front of the enumeration reports the end of a state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "model/errors.h"
#include "search/search_model.h"
#include "search/sorting_filter.h"
#include "search/state_filters.h"
#include "search/successor_filter.h"
#include "search/transition_filter.h"

using namespace searchtest;

namespace {

// Drives the sorting filters with records of one process whose three edges leave i and set v to 3,
// 1 and 2. Records are buffered by tryPut and reach the sink only when notifyAfter ends the
// state's expansion. Some tests feed hand-made records straight into a filter; one runs a whole
// chain in which an observable filter triggers the flush. States passed to the sink are released
// by it, so the sink must be destroyed before the model.
const char* COSTS =
    "int v = 0;\n"
    "process P() { state i, a, b, c; init i;\n"
    "  trans i -> a { assign v = 3; }, i -> b { assign v = 1; }, i -> c { assign v = 2; }; }\n"
    "system P;";

/// The cost of a state: its first state variable.
int32_t firstVariable(PublicState* state) { return state->getVariableValues()[0]; }

/// Records whose states are pool states of the model, tagged by their edges.
struct Records {
    // Declared first and so destroyed last: the interned handles go before the model's destructor
    // clears the pool.
    CompiledModel model{COSTS};
    std::vector<Successor> items;

    // Writes the cost straight into v, so each state has its cost while still standing at i,
    // without its edge being taken.
    explicit Records(std::vector<std::pair<std::string, int32_t>> targets)
    {
        for (const auto& [target, cost] : targets) {
            SymbolicState* state = model.initial();
            state->getVariableValues()[0] = cost;
            // The record takes only the raw pointer, so the handle is kept here for as long as the
            // records live.
            interned.push_back(ConstEdgeArray::intern(edgeTo(target)));
            items.emplace_back(state, interned.back().get());
        }
    }
    Edge* const* edgeTo(const std::string& target)
    {
        // One buffer serves each call, so the result must be interned before the next target
        // overwrites it.
        buffer[0] = model.edge("P", "i", target);
        buffer[1] = nullptr;
        return buffer;
    }
    Edge* buffer[2];
    std::vector<ConstEdgeArray> interned;
};

}  // namespace

TEST(RandomSortingFilter, AlwaysYieldsACyclicPermutation)
{
    for (long seed : {1L, 7L, 42L, 1000L}) {
        srand48(seed);
        // Built afresh for each seed, because the sink releases the states at the end of the
        // round.
        Records records({{"a", 0}, {"b", 0}, {"c", 0}});
        RandomSortingFilter sorting;
        RecordingSink sink;
        sorting.setSink(&sink);
        for (Successor& s : records.items)
            EXPECT_TRUE(sorting.tryPut(&s));
        EXPECT_TRUE(sink.edges.empty()) << "nothing leaves before the state's expansion ends";
        EXPECT_TRUE(sorting.notifyAfter(false));
        Names arrival{"P.i->a", "P.i->b", "P.i->c"};
        ASSERT_EQ(sink.edges.size(), 3u);
        // For three records, the orders in which none keeps its place are exactly the two cyclic
        // ones, b c a and c a b, so this check is complete.
        for (size_t k = 0; k < 3; ++k)
            EXPECT_NE(sink.edges[k], arrival[k]) << "seed " << seed << ": no record keeps its place";
        // Comparing a sorted copy shows that no record was lost or doubled.
        Names sorted = sink.edges;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, arrival);
    }
}

// Needs no seed: the only cyclic order of two records is the swap. The sink accumulates over the
// flushes, so a from the second flush still leads the last expectation.
TEST(RandomSortingFilter, TwoRecordsAreReversedAndFewerPassUnchanged)
{
    Records records({{"a", 0}, {"b", 0}, {"c", 0}});
    RandomSortingFilter sorting;
    RecordingSink sink;
    sorting.setSink(&sink);
    EXPECT_TRUE(sorting.notifyAfter(true));
    EXPECT_TRUE(sink.edges.empty());

    sorting.tryPut(&records.items[0]);
    sorting.notifyAfter(true);
    EXPECT_EQ(sink.edges, (Names{"P.i->a"}));

    sorting.tryPut(&records.items[1]);
    sorting.tryPut(&records.items[2]);
    sorting.notifyAfter(true);
    EXPECT_EQ(sink.edges, (Names{"P.i->a", "P.i->c", "P.i->b"}));
}

TEST(CostSortingFilter, PassesTheCheapestLastThroughTheObservedChain)
{
    CompiledModel model(COSTS);
    CostSortingFilter sorting;
    sorting.setProperty(&pipeline::key::PRUNING, pipeline::functionValue(&firstVariable));
    pipeline::ObservableFilter<SymbolicState> observable(&sorting);
    TransitionFilter transitions;
    LazyCopyFilter copy;
    SuccessorFilter successor;
    // Answers false, so the true expected from the chain cannot be the sink's own answer.
    RecordingSink sink(true, false);
    transitions.setProperty(&pipeline::key::SYSTEM, model.system.get());
    transitions.prepare();
    observable.setSink(&transitions);
    transitions.setSink(&copy);
    copy.setSink(&successor);
    // Sorting stands behind the successor filter because the cost is read from v, which differs
    // between the records only once their edges have been taken.
    successor.setSink(&sorting);
    sorting.setSink(&sink);

    EXPECT_TRUE(observable.tryPut(model.initial())) << "notifyAfter answers what the chain answered";
    EXPECT_EQ(sink.edges, (Names{"P.i->a", "P.i->c", "P.i->b"})) << "costs 3, 2, 1";
}

TEST(CostSortingFilter, WithoutCostFunctionRefusesTheRecord)
{
    Records records({{"a", 0}});
    CostSortingFilter sorting;
    RecordingSink sink;
    sorting.setSink(&sink);
    SymbolicState* state = records.items[0].state;
    EXPECT_THROW(sorting.tryPut(&records.items[0]), Bug);
    // Getting the same address from the pool proves the release; the test then owns the state
    // again and must give it back.
    EXPECT_EQ(SymbolicState::allocate(records.model.system.get()), state) << "the state went back to the pool";
    SymbolicState::release(state);
}

TEST(SortingFilters, PrepareReleasesWhatAnAbortedRunLeftBuffered)
{
    Records records({{"a", 1}, {"b", 2}});
    CostSortingFilter sorting;
    sorting.setProperty(&pipeline::key::PRUNING, pipeline::functionValue(&firstVariable));
    RecordingSink sink;
    sorting.setSink(&sink);
    sorting.tryPut(&records.items[0]);
    // Without this call the flush would also deliver a, after b, since cost 2 leaves before cost
    // 1.
    sorting.prepare();
    sorting.tryPut(&records.items[1]);
    sorting.notifyAfter(true);
    EXPECT_EQ(sink.edges, (Names{"P.i->b"}));
}
