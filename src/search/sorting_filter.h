// Sorting filters: they buffer the successors of one state and release them,
// shuffled or ordered by cost, when the observable filter in front of the
// transition filter reports that the state's expansion is over.
#pragma once

#include <cstdint>
#include <vector>

#include "model/symbolic_state.h"
#include "pipeline/filter.h"
#include "pipeline/property_keys.h"
#include "search/successor.h"

class FilterConfiguration;

/// A filter on successors that observes the expansion of each state. Its
/// buffer owns the states of the records it holds.
class SortingFilter : public pipeline::AbstractFilter<Successor, Successor>,
                      public pipeline::ObservableFilter<SymbolicState>::Observer {
public:
    /// Flushes (sorted or shuffled) the buffered records to the sink,
    /// ignoring its answers, and empties the buffer.
    bool notifyAfter(bool answer) override = 0;
};

/// Passes the successors of a state on in a random cyclic order.
class RandomSortingFilter : public SortingFilter {
public:
    /// An empty filter without sink; the model checker registers it as "sorting-filter".
    static pipeline::Connectable* newInstance(const FilterConfiguration* registry);
    ~RandomSortingFilter() override { drop(); }

    /// Both release what a run ended by an exception left in the buffer.
    void prepare() override { drop(); }
    void unprepare() override { drop(); }
    /// Buffers the record (and its state); answers true.
    bool tryPut(Successor* successor) override;
    /// Shuffles (no record keeps its place), flushes and answers true.
    bool notifyAfter(bool answer) override;

private:
    void drop();
    std::vector<Successor> buffer;
};

/// Passes the successors of a state on from the most expensive to the
/// cheapest, so that on a stack the cheapest is taken first.
class CostSortingFilter : public SortingFilter {
public:
    /// A buffered record with its cost and a random tie-breaker.
    struct State {
        int32_t cost;
        int32_t tieBreaker;
        Successor successor;
    };

    /// An empty filter without cost function or sink; the model checker
    /// registers it as "sorting-filter" and always sends a cost function.
    static pipeline::Connectable* newInstance(const FilterConfiguration* registry);
    ~CostSortingFilter() override { drop(); }

    /// "verifier:PRUNING" sets the cost function.
    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    /// Both release what a run ended by an exception left in the buffer.
    void prepare() override { drop(); }
    void unprepare() override { drop(); }
    /// Buffers the record with its cost; answers true. Needs a cost function.
    bool tryPut(Successor* successor) override;
    /// Sorts by (cost, tie-breaker), flushes from the last to the first and
    /// answers the answer given.
    bool notifyAfter(bool answer) override;

private:
    void drop();
    std::vector<State> buffer;
    pipeline::StateFunction cost = nullptr;
};
