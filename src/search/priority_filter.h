// PriorityFilter: takes the place of the copy stage in systems with channel or
// process priorities. It collects the transitions of a state and, when the
// final record arrives, passes on those that no higher-priority transition
// blocks, restricting the zone and attaching the blocking condition when the
// system has clocks.
#pragma once

#include <cstdint>
#include <vector>

#include "model/edge_array.h"
#include "pipeline/filter.h"
#include "search/successor.h"

class FilterConfiguration;

/// Every put answers true; the sink's answers are ignored. The state of the
/// final record is owned by the filter, which sends copies of it (and, in the
/// partial untimed mode, the state itself) or releases it.
class PriorityFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    /// An empty filter without sink (the registry's factory).
    static pipeline::Connectable* newInstance(const FilterConfiguration* registry);

    /// "verifier:SYSTEM": the order is partial unless the System's priority
    /// order is total; no reference to the System is kept.
    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    /// Forgets transitions collected by a run that ended in an exception.
    void prepare() override { collected.clear(); }
    bool tryPut(Successor* successor) override;

    /// Whether transition a has priority over transition b in the state: by
    /// the channel priority of their first edges, else by the highest process
    /// priority among their edges (a process without priority counts as 0).
    static bool hasPriority(PublicState* state, Edge* const* a, Edge* const* b);

    /// The clock escape of a transition: where some clock guard of its edges
    /// fails (a new expression; the constant 0 when it has no clock guard).
    static base::Pointer<Expression> escape(Edge* const* edges);

private:
    /// A collected transition with what the comparisons need of it.
    struct Transition {
        ConstEdgeArray edges;
        uint32_t channel;   // |sync value| of the first edge, 0 for internal edges
        int32_t priority;   // highest process priority, at least 0
    };

    bool higher(const System& system, const Transition& a, const Transition& b) const;
    void sortByPriority(const System& system);
    void putCopy(SymbolicState* state, const ConstEdgeArray& edges, const base::Pointer<Expression>& blocking);
    // The four decisions; each leaves state null when it handed it over.
    void totalUntimed(SymbolicState*& state);
    void partialUntimed(SymbolicState*& state);
    void totalTimed(SymbolicState*& state);
    void partialTimed(SymbolicState*& state);

    std::vector<Transition> collected;  // in arrival order, until sorted
    bool partial = false;
};
