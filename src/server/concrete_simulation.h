// Concrete simulation over real-valued clocks: the initial state, and the
// successor of a received state and transition with the delay windows of its
// own transitions; concreteModelCheck is accepted and does nothing.
#pragma once

#include <cfloat>
#include <string>

#include "dbm/fed.h"
#include "model/concrete_state.h"
#include "model/public_state.h"
#include "pipeline/filter.h"
#include "search/successor.h"

namespace server {

/// A view of a concrete state that collects, instead of testing, the delays
/// the clock constraints applied through it allow: lower and upper bound with
/// their strictness. Data reads and locations come from the state.
class GuardCollector : public PublicState {
public:
    /// state is borrowed.
    explicit GuardCollector(ConcreteState& state) : state(state) {}

    int32_t* getVariableValues() override { return state.getVariableValues(); }
    int32_t* getMetaValues() override { return state.getMetaValues(); }
    /// False when the valuation violates a constraint now, or when the delay
    /// bounds collected so far leave no delay.
    bool tighten(const constraint_t* constraints, size_t n) override;
    bool satisfies(cindex_t, cindex_t, raw_t) override { return true; }
    void reset(cindex_t, int32_t) override {}
    const Location* getLocation(uint32_t process) override { return state.getLocation(process); }
    System* getSystem() override { return state.getSystem(); }

    double getLower() const { return lower; }
    bool isLowerStrict() const { return lowerStrict; }
    /// The largest finite double when no constraint bounds the delay.
    double getUpper() const { return upper; }
    bool isUpperStrict() const { return upperStrict; }

private:
    ConcreteState& state;
    double lower = 0;
    bool lowerStrict = false;
    double upper = DBL_MAX;
    bool upperStrict = true;
};

/// The concrete-state text: process count and locations, value count, the
/// values, each clock with whether it runs, and the largest delay. Throws
/// Bug when the state violates its invariants.
std::string concreteStateText(ConcreteState& state);

/// The end of the concreteGetSuccessor chain: lets time pass on a successor
/// and answers whether its invariants leave it non-empty. It keeps the zone
/// of the last successor it accepted and returns every state to its pool.
class SuccessorSink : public pipeline::Sink<Successor> {
public:
    bool tryPut(Successor* successor) override;
    /// Forgets the last outcome before a successor is offered.
    void clear();
    /// Whether the last successor offered reached this sink and was accepted.
    bool accepted() const { return reached; }
    /// The zone of that successor.
    const dbm::fed_t& getZone() const { return zone; }

private:
    bool reached = false;
    dbm::fed_t zone;
};

/// Writes one transition entry per enabled transition of a concrete state:
/// controllability, guard window, firing window and the edges.
class PrintConcreteTransitionFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    /// state and result are borrowed; result is the sink at the end of the chain.
    PrintConcreteTransitionFilter(ConcreteState& state, SuccessorSink& result) : state(state), result(result) {}
    /// Takes the record's state; true when an entry was written.
    bool tryPut(Successor* successor) override;

private:
    ConcreteState& state;
    SuccessorSink& result;
};

/// The commands concreteGetInitial, concreteGetSuccessor and concreteModelCheck.
void concreteGetInitial();
void concreteGetSuccessor();
void concreteModelCheck();

} // namespace server
