// Leads-to checking: p --> q fails when a reachable p-state starts a maximal
// run that never meets q. The model checker's reachability search finds the
// p-states and hands each to a liveness search for E[] not q from it.
#pragma once

#include "pipeline/filter.h"
#include "search/successor.h"
#include "verifier/liveness_checker.h"

class FilterConfiguration;

/// Chains the reachability pipeline (borrowed; it outlives the checker) into
/// a liveness checker of its own. The job's compiled expressions are p and not q.
class LeadsToChecker : public pipeline::CompoundFilter<Successor, TracePair> {
public:
    LeadsToChecker(pipeline::Filter<Successor, Successor>* reach, const FilterConfiguration* registry);
    /// A new checker, owned by the caller.
    static LeadsToChecker* newInstance(pipeline::Filter<Successor, Successor>* reach,
                                       const FilterConfiguration* registry);

    /// "verifier:JOB" first sends the search goals: no supremum feedback and
    /// p to the reachability search, not q to the liveness part. Then every
    /// key goes to the reachability search and to the liveness part.
    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    /// Wires reachability -> liveness -> the checker's sink and prepares both.
    void prepare() override;
    void unprepare() override;
    /// Runs the reachability search from the initial successor; answers its answer.
    bool tryPut(Successor* initial) override { return reach->tryPut(initial); }

private:
    pipeline::Filter<Successor, Successor>* reach;  // not owned
    LivenessChecker* liveness;                      // owned through members
};
