// ExpansionFilter: a compound stage that, before passing a state on, explores
// from it at once the successors that need not stay in any store (committed
// ones, or all at reduction level 2, that enter no loop-entry location),
// inside a private passed/waiting list whose new states go to its sink.
#pragma once

#include <cstdint>

#include "base/object.h"
#include "base/options_record.h"
#include "pipeline/filter.h"
#include "search/successor.h"

class FilterConfiguration;
class PassedWaitingList;
class System;

/// Takes a state (owned) and answers the sink's answer to the final record
/// {state, null edges}, which the receiver must accept. Its members come from
/// the registry: "transition-filter", "copy-filter", "successor-filter",
/// "delay-filter", "tracestore-filter" and "passed-waiting-list".
class ExpansionFilter : public pipeline::CompoundFilter<SymbolicState, Successor> {
public:
    /// Creates the members by name from the registry; a name that gives no
    /// stage of the needed type leaves that member out.
    explicit ExpansionFilter(const FilterConfiguration* registry);
    /// The registry's factory for "expansion-filter".
    static pipeline::Connectable* newInstance(const FilterConfiguration* registry);

    /// "verifier:STATISTICS" is swallowed (the private list registers no
    /// figures); every other key goes to the members first, then
    /// "verifier:SYSTEM", "verifier:TRACESTORE" and "verifier:SPACEOPT" are noted.
    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    /// Prepares the members, then wires the two chains.
    void prepare() override;
    /// At reduction level 0 passes the state on at once; otherwise explores
    /// the successors that need not be stored first. Needs the transition and
    /// successor stages and the list at levels other than 0.
    bool tryPut(SymbolicState* state) override;

private:
    /// The end of the enumeration chain: moves the processes and lets through
    /// only transitions that need not be stored.
    bool expand(Successor* successor);

    base::Pointer<System> system;
    base::Reduction reductionLevel = base::Reduction::CONSERVATIVE;
    bool traceWanted = false;
    pipeline::Filter<SymbolicState, Successor>* transition = nullptr;
    pipeline::Filter<Successor, Successor>* copy = nullptr;
    pipeline::Filter<Successor, Successor>* successor = nullptr;
    pipeline::Filter<Successor, Successor>* delay = nullptr;
    pipeline::Filter<Successor, Successor>* traceStore = nullptr;
    PassedWaitingList* list = nullptr;
};
