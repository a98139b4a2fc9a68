// Location: one record of the System's location table, stored by value so
// that states, edges and variables can point at it. The compiler fills the
// flags, invariant, cost and clock rates; Process::prepare derives the rest.
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "base/object.h"
#include "model/channel.h"
#include "model/expression.h"
#include "model/extrapolation_info.h"

/// A location of a process. Pointers to it stay valid for the System's life.
/// Its fields are what the searches read of a location (identity, kind,
/// invariant and rates, urgent channels and edges, local bounds, active
/// clocks and variables, distance estimate), kept together.
class Location : public ModelElement {
public:
    using ClockRate = std::pair<base::Pointer<Expression>, base::Pointer<Expression>>;

    /// id: position in the location table; number: position within its process.
    Location(int32_t id, int32_t number, int32_t process, std::string name, bool committed, bool urgent);
    ~Location() override;
    // Records never move: states, edges and variables hold their addresses.
    Location(const Location&) = delete;
    Location& operator=(const Location&) = delete;

    int32_t getId() const { return id; }
    /// The location's share of a state's location key: a mix of its id.
    uint32_t getKeyTerm() const { return keyTerm; }
    int32_t getNumber() const { return number; }
    int32_t getProcess() const { return process; }
    const std::string& getName() const { return name; }
    bool isCommitted() const { return committed; }
    bool isUrgent() const { return urgent; }
    bool isLoopEntry() const { return loopEntry; }
    void setCommitted(bool value)
    {
        committed = value;
        edited();
    }
    void setUrgent(bool value)
    {
        urgent = value;
        edited();
    }
    /// Counts new locations, changes of flags or invariants and locations put
    /// into a process, so that summaries over them can tell when they are out of date.
    static uint64_t editCount() { return edits.load(std::memory_order_relaxed); }

    /// Stores the invariant (may be empty) and its text; its reads become active variables.
    void setInvariant(const base::Pointer<Expression>& invariant, std::string text);
    const base::Pointer<Expression>& getInvariant() const { return invariant; }
    /// Whether the invariant holds in every state (none, or a true constant).
    bool hasTrivialInvariant() const { return trivialInvariant; }
    const std::string& getInvariantText() const { return invariantText; }
    /// "{ ", the invariant text, "}" and a newline.
    void printInvariant(std::ostream& out) const;

    void setCostRate(const base::Pointer<Expression>& rate) { costRate = rate; }
    const base::Pointer<Expression>& getCostRate() const { return costRate; }
    /// Appends a (clock expression, rate expression) pair.
    void addClockRate(const base::Pointer<Expression>& clock, const base::Pointer<Expression>& rate);
    const std::vector<ClockRate>& getClockRates() const { return clockRates; }

    // Filled by Process::prepare.
    const ChannelSets& getChannels() const { return channels; }
    const ChannelSets& getUrgentChannels() const { return urgentChannels; }
    const std::vector<base::Pointer<Edge>>& getUrgentEdges() const { return urgentEdges; }
    const std::vector<base::Pointer<Edge>>& getUrgentBroadcastEdges() const { return urgentBroadcastEdges; }
    const ExtrapolationInfo& getBounds() const { return bounds; }
    /// Bit array over clock indices: clocks with a bound in this location.
    const std::vector<uint32_t>& getActiveClocks() const { return activeClocks; }
    const VariableSet& getActiveVariables() const { return activeVariables; }

    // Used only by the distance heuristic.
    int32_t getDistance() const { return distance; }
    void setDistance(int32_t value) { distance = value; }
    bool isReachable() const { return reachable; }
    void setReachable(bool value) { reachable = value; }

    /// Calls the visitor's visitLocation.
    void accept(ModelVisitor& visitor) override;

private:
    friend class Process;

    static void edited() { edits.fetch_add(1, std::memory_order_relaxed); }
    static inline std::atomic<uint64_t> edits{0};

    int32_t id;
    uint32_t keyTerm;
    int32_t number;
    bool committed;
    bool urgent;
    bool loopEntry = false;
    std::string name;
    ChannelSets channels;
    ChannelSets urgentChannels;
    std::vector<base::Pointer<Edge>> urgentEdges;
    std::vector<base::Pointer<Edge>> urgentBroadcastEdges;
    base::Pointer<Expression> costRate;
    std::vector<ClockRate> clockRates;
    base::Pointer<Expression> invariant;
    bool trivialInvariant = true;
    std::string invariantText;
    int32_t process;
    ExtrapolationInfo bounds;
    std::vector<uint32_t> activeClocks;
    VariableSet activeVariables;
    int32_t distance = -1;
    bool reachable = false;
};
