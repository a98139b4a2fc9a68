// ReachabilityFilter: the forward search of reachability properties and
// supremum queries, built by name from the registry: states are pulled from a
// passed/waiting list, expanded through transition enumeration and successor
// computation back into the list, and every new state goes through the goal
// test to the checker's sink (the goal test of sup: queries lives in suprema.h).
#pragma once

#include <cstdint>

#include "base/object.h"
#include "model/system.h"
#include "pipeline/filter.h"
#include "search/successor.h"
#include "verifier/suprema.h"

class FilterConfiguration;
class PassedWaitingList;
class SortingFilter;
class SymbolicState;

/// The reachability search. Its stages come from the registry and are owned
/// by the filter; its sink (the checker's stop sink) is not. One field per
/// stage the registry may give (absent ones stay null), which prepare joins
/// in their order.
class ReachabilityFilter : public pipeline::CompoundFilter<Successor, Successor> {
public:
    /// Creates the stages by name from the registry (missing ones stay out).
    explicit ReachabilityFilter(const FilterConfiguration* registry);
    /// The registry's factory for "reachability-filter".
    static pipeline::Connectable* newInstance(const FilterConfiguration* registry);

    /// Notes "verifier:STOP", "verifier:SILENT", "verifier:SYSTEM",
    /// "verifier:TRACESTORE", "verifier:TARGET_ORDER" and
    /// "verifier:SUP_FEEDBACK", then passes every key to the stages.
    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    /// Wires the stages for the settings received, then prepares them.
    void prepare() override;
    /// Runs the whole search from the initial successor (whose state it takes,
    /// however the search ends) until the waiting list is empty or a sink
    /// stops it; answers true. Needs the passed/waiting list and the
    /// transition stage.
    bool tryPut(Successor* initial) override;


private:
    /// Offers a state restored from the store to the goal test of the re-check.
    void recheck(SymbolicState* state);

    base::Pointer<System> system;
    bool silent = true;
    bool supFeedback = false;
    bool stop = false;
    bool traceStorePresent = false;
    bool targetOrder = false;
    pipeline::Sink<SymbolicState>* head = nullptr;
    pipeline::Sink<Successor>* entry = nullptr;  // where the initial successor enters
    pipeline::Sink<Successor>* goal = nullptr;
    PassedWaitingList* passedWaiting = nullptr;
    pipeline::Filter<SymbolicState, SymbolicState>* progress = nullptr;
    pipeline::Filter<Successor, Successor>* successor = nullptr;
    pipeline::Filter<Successor, Successor>* traceStoreFilter = nullptr;
    pipeline::Filter<Successor, Successor>* delay = nullptr;
    pipeline::Filter<Successor, Successor>* query = nullptr;
    pipeline::Filter<Successor, Successor>* extrapolation = nullptr;
    pipeline::Filter<Successor, Successor>* copy = nullptr;
    pipeline::Filter<Successor, Successor>* canonize = nullptr;
    ReachabilitySup* sup = nullptr;
    SupremumSplit* supSplit = nullptr;
    pipeline::Filter<SymbolicState, Successor>* expansion = nullptr;
    pipeline::Filter<SymbolicState, Successor>* transition = nullptr;
    pipeline::ObservableFilter<SymbolicState>* observable = nullptr;
    pipeline::Filter<Successor, Successor>* symmetry = nullptr;
    pipeline::Filter<Successor, Successor>* distance = nullptr;
    SortingFilter* sorting = nullptr;
};
