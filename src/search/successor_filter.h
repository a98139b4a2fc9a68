// SuccessorFilter and DelayFilter: the two stages that complete a transition.
// The successor filter applies the clock guards, moves the processes and runs
// the updates; the delay filter lets time pass and applies the invariants.
#pragma once

#include <cstdint>

#include "base/options_record.h"
#include "pipeline/filter.h"
#include "search/successor.h"

class FilterConfiguration;

/// Completes the transition of each record, whose state it owns: the state
/// goes on with the record or back to its pool (answer false).
class SuccessorFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    /// A filter at reduction level 1 without sink (the registry's factory).
    static pipeline::Connectable* newInstance(const FilterConfiguration* registry);

    /// "verifier:SPACEOPT" sets the reduction level; "verifier:TURN_ACTION" is stored.
    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    /// Narrows the zone by the edges' clock guards (dropping the record at the
    /// first that fails), moves the processes, applies the updates and sets
    /// the keep flag by the reduction level; answers the sink's answer.
    bool tryPut(Successor* successor) override;

    base::Reduction getReductionLevel() const { return reductionLevel; }

private:
    base::Reduction reductionLevel = base::Reduction::CONSERVATIVE;
    const void* turnAction = nullptr;
};

/// Lets time pass in the state of each record, unless a committed or urgent
/// location or an enabled urgent synchronisation forbids it, then applies the
/// invariants; a state they leave empty goes back to its pool (answer false).
class DelayFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    /// A filter without sink (the registry's factory).
    static pipeline::Connectable* newInstance(const FilterConfiguration* registry);

    bool tryPut(Successor* successor) override;
};
