// ConcreteState: a state with real-valued clocks for the concrete simulator.
// Every guard, invariant and update evaluates on it unchanged: clock
// constraints test the valuation, clock resets set a clock's value.
#pragma once

#include <cstdint>
#include <memory>

#include "model/public_state.h"

/// Locations, variables and one double per clock (entry 0 the reference
/// clock). Owned by its holder; it does not use the symbolic-state pool.
class ConcreteState : public PublicState {
public:
    /// Locations unset (null), variables and clocks 0.
    explicit ConcreteState(System* system);
    /// A deep copy.
    ConcreteState(const ConcreteState& other);
    ConcreteState& operator=(const ConcreteState&) = delete;

    /// A new initial state, owned by the caller. Throws
    /// InitialStateUndefinedException when an initial invariant fails.
    static ConcreteState* createInitial(System* system);

    int32_t* getVariableValues() override { return variables.data(); }
    int32_t* getMetaValues() override { return meta.data(); }
    /// Whether the valuation satisfies all n constraints; never changes it.
    bool tighten(const constraint_t* constraints, size_t n) override;
    bool satisfies(cindex_t i, cindex_t j, raw_t raw) override;
    void reset(cindex_t x, int32_t value) override { clocks[x] = value; }
    const Location* getLocation(uint32_t process) override { return locations[process]; }
    System* getSystem() override { return system; }
    ConcreteState* getConcreteState() override { return this; }

    void setLocation(uint32_t process, const Location* location) { locations[process] = location; }
    const Location* const* getLocations() const { return locations.get(); }
    IntArray& getVariables() { return variables; }
    const IntArray& getVariables() const { return variables; }
    IntArray& getMetaVariables() { return meta; }
    const IntArray& getMetaVariables() const { return meta; }
    double* getClockValues() { return clocks.get(); }
    const double* getClockValues() const { return clocks.get(); }
    int32_t getClockCount() const { return clockCount; }
    uint32_t processCount() const { return processes; }

    /// Some process is in a committed or urgent location.
    bool hasCommittedOrUrgent() const;
    /// An urgent synchronisation is enabled.
    bool hasUrgentSync();
    /// Neither of the two tests above holds.
    bool canDelay();
    /// Copies locations, variables and meta values into the symbolic state and
    /// gives it the zone where every clock is only non-negative.
    void copyInto(SymbolicState* state) const;
    /// The word hash of the locations, then of the state variables, from seed.
    uint32_t hash(uint32_t seed) const;

private:
    System* system;
    uint32_t processes;
    std::unique_ptr<const Location*[]> locations;
    IntArray variables;
    IntArray meta;
    std::unique_ptr<double[]> clocks;
    int32_t clockCount;
};
