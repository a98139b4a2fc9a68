// SymbolicState: current locations, state- and meta-variable values and a
// federation of zones, recycled through its System's pool; with the state
// tests of the searches (committed, urgent, loop entries, relation), delay,
// the optimality criterion and the symbolic-state text of the protocol.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>

#include "dbm/fed.h"
#include "model/location_packing.h"
#include "model/public_state.h"

class Edge;

/// A symbolic state. States come from allocate (or a copy operation) and go
/// back with release; only their System deletes them.
class SymbolicState : public PublicState {
public:
    /// The optimality criterion: a cost of a state, smaller being better.
    using Criterion = int32_t (*)(SymbolicState* state);

    /// The most recently released state of the system's pool, or a new one
    /// (empty federation, keep 0, trace index -1). A recycled state keeps what
    /// it held, resized when the System has grown since it was made.
    static SymbolicState* allocate(System* system);
    /// Returns the state to its System's pool (null: nothing).
    static void release(SymbolicState* state);
    /// A pool state with this state's locations, variables, meta values, keep
    /// flag and trace index; its zone is whatever the pool state held.
    SymbolicState* cloneDiscrete();
    /// cloneDiscrete sharing this state's zone.
    SymbolicState* duplicate();
    /// Takes a shared reference to the source's zone and copies the rest.
    void assign(const SymbolicState& source);
    /// A pool state assigned from this one.
    SymbolicState* clone();

    // ---- PublicState ----
    int32_t* getVariableValues() override { return variables.data(); }
    int32_t* getMetaValues() override { return meta.data(); }
    /// Constrains every zone by the n constraints at once; false when none is left.
    bool tighten(const constraint_t* constraints, size_t n) override;
    bool satisfies(cindex_t i, cindex_t j, raw_t raw) override { return zone.meetsConstraint(i, j, raw); }
    void reset(cindex_t x, int32_t value) override { zone.assignClockValue(x, value); }
    const Location* getLocation(uint32_t process) override { return locations[process]; }
    System* getSystem() override { return system; }
    SymbolicState* getSymbolicState() override { return this; }

    // ---- Contents ----
    uint32_t getProcessCount() const { return processCount; }
    const Location* getLocationOf(uint32_t process) const { return locations[process]; }
    /// Also brings the location key up to date.
    void setLocation(uint32_t process, const Location* location);
    const Location* const* getLocations() const { return locations.get(); }
    /// The ids of the current locations (-1 where none is set yet), kept
    /// beside the records so that stores and scans read one flat array.
    const int32_t* getLocationIds() const { return locationIds.get(); }
    /// For a store that writes the location ids in place; then call
    /// locationIdsWritten.
    int32_t* getLocationIdsToWrite() { return locationIds.get(); }
    /// Looks up the records of the written ids and recomputes the key.
    void locationIdsWritten();
    /// A hash of the location vector that every location change keeps up to
    /// date, so that stores need not hash the whole vector per state: the sum
    /// of a mix of each location's id.
    uint32_t getLocationKey() const { return locationKey; }
    /// The location key computed from the whole vector.
    uint32_t computeLocationKey() const;
    /// The location vector packed by packing, which every location change
    /// keeps up to date once set; null when the state holds no packing of it
    /// by packing (none set, another one, or a location it does not know).
    const uint32_t* getPackedLocations(const LocationPacking* packing) const
    {
        return packing != nullptr && packing == packedBy ? packedLocations : nullptr;
    }
    /// Records the packing of the current location vector (packing->words() words).
    void setPackedLocations(const LocationPacking* packing, const uint32_t* words);
    dbm::fed_t& getZone() { return zone; }
    const dbm::fed_t& getZone() const { return zone; }
    void setZone(const dbm::fed_t& value) { zone = value; }
    IntArray& getVariables() { return variables; }
    const IntArray& getVariables() const { return variables; }
    IntArray& getMeta() { return meta; }
    const IntArray& getMeta() const { return meta; }
    int32_t getKeep() const { return keep; }
    void setKeep(int32_t value) { keep = value; }
    int32_t getTraceIndex() const { return traceIndex; }
    void setTraceIndex(int32_t value) { traceIndex = value; }
    const System* getSystemConst() const { return system; }

    // ---- State operations ----
    /// Lets time pass, keeping the clocks still that the current locations stop.
    void delay();
    /// Some process (of the priority group when group >= 0) is in a committed location.
    bool hasCommitted(int32_t group) const;
    /// The same for committed or urgent locations.
    bool hasCommittedOrUrgent(int32_t group) const;
    /// An urgent synchronisation is enabled (processes of the group; all when negative).
    bool hasUrgentSync(int32_t group);
    /// True when edges is not empty and no process moved by it is in a loop-entry location.
    bool avoidsLoopEntries(Edge* const* edges) const;
    /// The transition is urgent: its first edge leaves an urgent or committed
    /// location, or it sends on an urgent channel with every guard holding
    /// (the sender's alone on a broadcast channel).
    bool isUrgentTransition(Edge* const* edges);
    /// The sum of the current locations' cost rates (32-bit wrap-around).
    int32_t getCostRate();

    /// Same locations and state variables (meta values are not compared).
    static bool equalDiscrete(const SymbolicState& a, const SymbolicState& b);
    /// 0 different, 1 a covers b, 2 b covers a, 3 equal, by zone inclusion and
    /// the criterion when one is installed.
    static int32_t relation(SymbolicState* a, SymbolicState* b);
    /// Installs (or, with null, removes) the optimality criterion. It is
    /// process-wide: the one model checker installs it for its searches, and
    /// the state relation and the stores of every stage compare costs by it.
    static void setCriterion(Criterion criterion);
    /// The criterion's value of the state, 0 without one.
    static int32_t getCriterionValue(SymbolicState* state);
    /// The clock index of "#tau", -1 when there is none (left out of the
    /// protocol text); process-wide beside the criterion it serves, for the
    /// extrapolation and active-clock stages that read it.
    static int32_t getTauClock();
    static void setTauClock(int32_t clock);
    /// Hooks for debugging the stores; they do nothing.
    static void debugPrint(SymbolicState*, std::ostream&) {}
    static void validate(SymbolicState*) {}
    /// Always throws Bug "Not implemented".
    [[noreturn]] static void unsupportedOperation();

    /// Whether an urgent synchronisation is enabled on any state (the test
    /// shared with concrete states).
    static bool urgentSyncEnabled(PublicState* state, int32_t group);

    // ---- Text ----
    /// The debug form: locations, constraints and variable values.
    void print(std::ostream& out);
    /// System::printState of this state.
    void printState(std::ostream& out);
    /// The constraints of each zone, zones joined by " or ".
    void printConstraints(std::ostream& out) const;
    /// The symbolic-state text of the protocol: location numbers, the first
    /// zone's entries (minimal graph or every finite bound), the values.
    void writeProtocol(std::ostream& out, bool minimal);

private:
    friend class System;  // deletes pooled states

    explicit SymbolicState(System* system);
    ~SymbolicState() override = default;
    /// Fits the arrays and the zone's dimension to the System's current sizes.
    void fitToSystem();
    void copyPacking(const SymbolicState& source);

    uint32_t processCount;
    std::unique_ptr<const Location*[]> locations;
    std::unique_ptr<int32_t[]> locationIds;
    uint32_t locationKey = 0;  // of a vector of null locations
    // The location vector packed by packedBy (System-owned), or null; the
    // word above the vector only takes the (zero) upper half of a change in
    // its last word.
    const LocationPacking* packedBy = nullptr;
    uint32_t packedLocations[LocationPacking::MOST_WORDS + 1] = {};
    dbm::fed_t zone;
    IntArray variables;
    IntArray meta;
    int32_t keep = 0;
    int32_t traceIndex = -1;
    System* system;
};

/// Holds one pool state for a scope: the state goes back to its pool when the
/// holder goes (an exception included), unless take hands it on first.
class StateHolder {
public:
    explicit StateHolder(SymbolicState* state = nullptr) : state(state) {}
    ~StateHolder() { SymbolicState::release(state); }
    StateHolder(const StateHolder&) = delete;
    StateHolder& operator=(const StateHolder&) = delete;

    SymbolicState* get() const { return state; }
    SymbolicState* operator->() const { return state; }
    SymbolicState& operator*() const { return *state; }
    /// Hands the state over; the holder keeps nothing.
    SymbolicState* take()
    {
        SymbolicState* s = state;
        state = nullptr;
        return s;
    }
    /// Returns the state held to its pool and holds next (may be null).
    void reset(SymbolicState* next = nullptr)
    {
        SymbolicState::release(state);
        state = next;
    }

private:
    SymbolicState* state;
};
