// Small stages around the transition and successor filters: the lazy copy
// stages that give every transition a state of its own with one copy fewer
// than there are transitions, the query filter, the successor-to-state
// adapter and the pass-through canonize stage.
#pragma once

#include "model/edge_array.h"
#include "pipeline/filter.h"
#include "search/query_job.h"
#include "search/successor.h"

class FilterConfiguration;

/// Behind the transition filter: holds back each transition until the next
/// arrives, sending the held one with a pool copy of the lent state; the last
/// transition gets the state itself when the final record hands it over.
class LazyCopyFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    /// An empty filter without sink (the registry's factory for "copy-filter").
    static pipeline::Connectable* newInstance(const FilterConfiguration* registry);

    /// Forgets a transition held back by a run that ended in an exception.
    void prepare() override { pending = ConstEdgeArray(); }
    /// Records with edges: answers true (the sink's answers are ignored).
    /// The final record: answers true, its state sent on or released.
    bool tryPut(Successor* successor) override;

protected:
    /// A pool state holding the state's contents.
    virtual SymbolicState* copy(SymbolicState* state);

private:
    ConstEdgeArray pending;  // interned; empty when nothing is held back
};

/// A LazyCopyFilter whose copies share the zone (SymbolicState::duplicate).
class ReducingLazyCopyFilter : public LazyCopyFilter {
public:
    /// An empty filter without sink; not registered under a name.
    static pipeline::Connectable* newInstance(const FilterConfiguration* registry);

protected:
    SymbolicState* copy(SymbolicState* state) override;
};

/// Lets through the states that satisfy the property's predicate, after the
/// job's state-set query has seen them; other states go back to their pool.
class QueryFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    /// A filter without predicate, query or sink (the registry's factory).
    static pipeline::Connectable* newInstance(const FilterConfiguration* registry);

    /// "verifier:EXPRESSION" replaces the predicate (an Expression*);
    /// "verifier:JOB" replaces the state-set query by the job's (a QueryJob*).
    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    /// False when the predicate is 0 on the record's state (then released);
    /// otherwise the sink's answer. Needs a predicate.
    bool tryPut(Successor* successor) override;

private:
    base::Pointer<Expression> predicate;
    base::Pointer<StateSetQuery> query;
};

/// Puts the state of each record on to a sink of states.
class SuccessorToSymbolicStateFilter : public pipeline::AbstractFilter<Successor, SymbolicState> {
public:
    /// A filter without sink, owned by the caller.
    static pipeline::Connectable* newInstance(const FilterConfiguration* registry = nullptr);

    bool tryPut(Successor* successor) override { return sink->tryPut(successor->state); }
};

/// Passes every record on unchanged (the zones are kept in canonical form already).
class CanonizeZoneFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    /// A filter without sink (the registry's factory).
    static pipeline::Connectable* newInstance(const FilterConfiguration* registry);

    bool tryPut(Successor* successor) override { return sink->tryPut(successor); }
};
