// System: the compiled model every search runs on. It owns the processes, the
// location table, the variable table with its per-kind index lists, the channel
// priorities and the expressions run around every transition, and keeps the
// pool of recycled symbolic states.
#pragma once

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/object.h"
#include "model/expression.h"
#include "model/location.h"
#include "model/location_packing.h"
#include "model/process.h"
#include "model/state_decorators.h"
#include "model/variable.h"

namespace dbm {
class fed_t;
}
class SymbolicState;

/// Counts transitions: evaluating it increments the variable by 1 and answers 0.
class IncrementVariable : public TrivialExpression {
public:
    /// variable is borrowed from the System's table.
    explicit IncrementVariable(Variable* variable) : variable(variable) {}
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(PublicState* state) override;
    Variable* getVariable() const { return variable; }

private:
    Variable* variable;
};

/// The System's location records. Records never move once added, so
/// pointers to them stay valid for the System's life; a record's id is its
/// position in the table.
class LocationTable {
public:
    /// Most locations a System takes.
    static constexpr size_t MAX_LOCATIONS = 16777216;

    /// Checks that n records can be taken; throws RuntimeError beyond MAX_LOCATIONS.
    void reserve(size_t n);
    /// A new record whose id is the table length before the call. Throws
    /// RuntimeError when the table already holds MAX_LOCATIONS records.
    Location* add(int32_t process, int32_t number, std::string name, bool committed, bool urgent);
    /// The record of an id (Bug for an id not in the table).
    Location& at(size_t id)
    {
        if (id >= index.size()) outOfRange();
        return *index[id];
    }
    const Location& at(size_t id) const
    {
        if (id >= index.size()) outOfRange();
        return *index[id];
    }
    /// The record of an id known to be in the table.
    const Location& operator[](size_t id) const { return *index[id]; }
    size_t size() const { return index.size(); }

private:
    [[noreturn]] static void outOfRange();

    std::deque<Location> records;
    std::vector<Location*> index;  // the records by id: a deque lookup divides
};

/// The compiled system. Built once by the compiler, then read-only for the
/// searches except for its state pool and the stopwatch flag. It holds every
/// table of the runtime model (processes, variables, clocks, channels,
/// priorities, progress measures, the program, the initial state), hence its
/// many fields.
class System : public base::Object, public ModelElement {
public:
    struct ProgressMeasure {
        base::Pointer<Expression> guard;  // may be null
        base::Pointer<Expression> measure;
    };
    struct GanttDef {
        std::string name;
        int32_t ordinal = 0;
        /// (predicate in clock form, mapping) pairs.
        std::vector<std::pair<base::Pointer<Expression>, base::Pointer<Expression>>> entries;
    };

    System();
    /// Deletes every pooled symbolic state; states still out belong to their holders.
    ~System() override;
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // ---- Building ----
    /// Appends the variable to the table (it becomes owned by the System),
    /// sets its index and puts the index into its read set.
    template <typename V>
    V* addVariable(V* variable)
    {
        appendVariable(variable);
        return variable;
    }
    ConstantVariable* addConstant(int32_t value);
    /// A clock whose clock index is the number of clocks before it.
    ClockVariable* addClock(std::string name);
    /// A state variable at the next state word.
    StateVariable* addStateVariable(std::string name, int32_t min, int32_t max, int32_t initial);
    /// A meta variable at the next meta word.
    MetaVariable* addMetaVariable(std::string name, int32_t min, int32_t max, int32_t initial);
    /// One bit variable per initial value, packed 32 to a new state word;
    /// element k is named "name[first + k]".
    std::vector<StateBitVariable*> addStateBitArray(const std::string& name, int32_t first,
                                                    const std::vector<bool>& initial);
    std::vector<MetaBitVariable*> addMetaBitArray(const std::string& name, int32_t first,
                                                  const std::vector<bool>& initial);
    StaticVariable* addStaticVariable(std::string name, int32_t min, int32_t max);
    /// A location variable named after the location (borrowed from the table).
    LocationVariable* addLocationVariable(int32_t process, const Location* location);
    /// Appends the process, sets its index, then adds a constant holding it.
    void addProcess(const base::Pointer<Process>& process);
    /// Costs take no cell; answers 0.
    int32_t addCost() { return 0; }
    /// Checks room for n location records (RuntimeError beyond 16777216).
    void reserveLocations(size_t n) { locations.reserve(n); }
    LocationTable& getLocationTable() { return locations; }
    const LocationTable& getLocationTable() const { return locations; }
    /// The packing of location vectors for the current processes and
    /// locations, made again once they change; every packing made lives as
    /// long as the System, so that states may keep pointing at theirs.
    const LocationPacking* getLocationPacking();
    /// Appends to the expression run before (after) the edges' updates.
    void appendBeforeUpdate(const base::Pointer<Expression>& expression);
    void appendAfterUpdate(const base::Pointer<Expression>& expression);
    /// Adds the meta variable "#dist" unless it exists; answers it.
    Variable* ensureDistVariable();
    /// Adds the meta variable "#depth", counted by every transition, unless it exists; answers it.
    Variable* ensureDepthVariable();
    /// Drops the variables at indices n and above (the index lists are kept).
    void eraseVariablesFrom(size_t n);
    /// Adds the clock "#time" and records its clock index.
    ClockVariable* addTimeClock();
    /// Removes the "#time" clock, which must be the last variable and clock; no-op without one.
    void removeTimeClock();
    int32_t getTimeClockIndex() const { return timeClock; }
    /// The expression run on every new initial state (may be empty).
    void setInitExpression(const base::Pointer<Expression>& expression) { initExpression = expression; }
    const base::Pointer<Expression>& getInitExpression() const { return initExpression; }

    // ---- Channel priorities (channels 1..K, 0 standing for "default") ----
    /// Sizes the matrix to (channelCount + 1)^2 clear bits and marks priorities as declared.
    void initPriorities(uint32_t channelCount);
    /// Sets bit (a, b) for every a of higher and b of lower.
    void setPriorityPairs(const std::vector<int32_t>& higher, const std::vector<int32_t>& lower);
    /// Gives every channel not in named (K + 1 bits, bit 0 "default") the
    /// relations of the default level towards the named channels.
    void expandDefaultPriority(const std::vector<bool>& named);
    /// Closes the relation transitively, fails with the message on a cycle,
    /// and records whether the order is total.
    bool checkPriorities(std::string& message);
    /// Bit (a, b): channel a has priority over channel b (false outside the matrix).
    bool hasChannelPriority(uint32_t a, uint32_t b) const;
    /// Whether some transition with the edge may have priority over another:
    /// one of its channels (0 for an internal edge) is above some channel, or
    /// the transition's process priority may exceed the lowest one. Needs the
    /// processes' priorities and the edge's process.
    bool mayOutrank(const Edge& edge) const;

    // ---- Flags ----
    bool hasPriorities() const { return priorities; }
    bool isPriorityTotal() const { return priorityTotal; }
    bool hasClockRates() const { return clockRates; }
    void setHasClockRates(bool value) { clockRates = value; }
    bool hasStrictInvariants() const { return strictInvariants; }
    void setHasStrictInvariants(bool value) { strictInvariants = value; }
    bool hasStrictLowerBoundOnControllableEdges() const { return strictLowerControllable; }
    void setHasStrictLowerBoundOnControllableEdges(bool value) { strictLowerControllable = value; }
    bool isStopwatchUsed() const { return stopwatchUsed; }
    void setStopwatchUsed() { stopwatchUsed = true; }
    /// The states taken from the pool (or made for it) and not yet returned:
    /// 0 between searches, as a search hands every state on or back however
    /// it ends.
    int64_t getStatesInUse() const { return statesInUse; }

    // ---- Contents ----
    const std::vector<base::Pointer<Process>>& getProcesses() const { return processes; }
    Process* getProcess(size_t i) const { return processes[i].get(); }
    size_t getProcessCount() const { return processes.size(); }
    const std::vector<base::Pointer<Variable>>& getVariables() const { return variables; }
    Variable* getVariable(size_t i) const { return variables[i].get(); }
    size_t getVariableCount() const { return variables.size(); }
    const std::vector<uint32_t>& getStateVariables() const { return stateVariables; }
    const std::vector<uint32_t>& getMetaVariables() const { return metaVariables; }
    const std::vector<uint32_t>& getDiscreteVariables() const { return discreteVariables; }
    /// Variable indices of the clocks; position = clock index.
    const std::vector<uint32_t>& getClocks() const { return clocks; }
    /// Number of clocks, the reference clock included (the zone dimension).
    uint32_t getClockCount() const { return static_cast<uint32_t>(clocks.size()); }
    int32_t getStateWordCount() const { return stateWordCount; }
    int32_t getMetaWordCount() const { return metaWordCount; }
    const base::Pointer<Expression>& getBeforeUpdate() const { return beforeUpdate; }
    const base::Pointer<Expression>& getAfterUpdate() const { return afterUpdate; }
    std::vector<ProgressMeasure>& getProgressMeasures() { return progressMeasures; }
    std::vector<GanttDef>& getGanttDefs() { return ganttDefs; }

    // ---- Queries and runs ----
    /// The first variable with exactly that name, or null.
    Variable* findVariable(const std::string& name) const;
    /// The clock indices of the ClockVariables among the variable indices.
    std::set<uint32_t> selectClocks(const VariableSet& indices) const;
    /// The state indices of the StateVariables (exact class) among the variable indices.
    std::set<uint32_t> selectStateVariables(const VariableSet& indices) const;
    /// A pool state at the initial locations and values with every clock 0
    /// and the invariants applied, owned by the caller. Throws
    /// InitialStateUndefinedException when an invariant fails.
    SymbolicState* getInitialState();
    /// Runs the before-update, the updates of the null-terminated edges in
    /// order and the after-update on the state.
    void applyTransition(PublicState* state, Edge* const* edges);
    /// Narrows zone (a federation over the target of the transition from
    /// state along edges) to the part of the source that leads into it; the
    /// source state is not changed. blocking may be null; group -1 means all.
    void stepBack(SymbolicState* state, Edge* const* edges, dbm::fed_t& zone, Expression* blocking, int32_t group);
    /// Records into out (empty) what stepBack does to a zone (group as
    /// stepBack). It depends on the locations, variables and meta variables
    /// only, so a search that steps back through one transition many times
    /// records it once.
    void recordStepBack(SymbolicState* state, Edge* const* edges, int32_t group, StepBackRecord& out);
    /// stepBack with the recorded step (resets taken back last to first);
    /// state is the source, for blocking only.
    void applyStepBack(const StepBackRecord& step, SymbolicState* state, dbm::fed_t& zone, Expression* blocking);
    /// Fills out (2 * ceil(clocks / 32) words: stopped clocks, then clocks with
    /// a fixed rate) from the current locations' clock rates; true when some
    /// clock is stopped. out is left as it was when no current location has
    /// a rate. Throws RuntimeException for an invalid or conflicting rate.
    bool computeClockRates(PublicState* state, uint32_t* out);
    /// Whether every current location's invariant holds (narrowing a
    /// symbolic state's zone to them).
    bool checkInvariants(PublicState* state);
    /// checkInvariants over the processes whose priority equals group.
    bool checkGroupInvariants(PublicState* state, int32_t group);
    /// Process::prepare of every process in index order.
    void prepareProcesses();
    /// Whether some location of a process is committed.
    bool mayBeCommitted() const { return summary().anyCommitted; }
    /// Whether some location of a process is committed or urgent.
    bool mayBeCommittedOrUrgent() const { return summary().anyCommittedOrUrgent; }

    /// Every process in index order, then visitSystem.
    void accept(ModelVisitor& visitor) override;
    /// Every variable in its print form, one per line.
    void printVariables(std::ostream& out) const;
    /// "( P.a Q.b )": each process's current location in the state.
    void printLocations(PublicState* state, std::ostream& out) const;
    /// "name=value " for every discrete variable.
    void printVariableValues(PublicState* state, std::ostream& out) const;
    /// Locations, a blank, variable values, a newline.
    void printState(PublicState* state, std::ostream& out) const;
    /// "The system has n processes." and every process's print.
    void print(std::ostream& out) const;

private:
    friend class SymbolicState;  // takes and returns pool states

    void appendVariable(Variable* variable);
    void setPriorityBit(uint32_t a, uint32_t b, bool value);

    std::vector<base::Pointer<Process>> processes;
    std::vector<base::Pointer<Variable>> variables;
    std::vector<uint32_t> stateVariables;
    std::vector<uint32_t> metaVariables;
    std::vector<uint32_t> discreteVariables;
    std::vector<uint32_t> clocks;
    int32_t timeClock = -1;
    int32_t stateWordCount = 0;
    int32_t metaWordCount = 0;
    bool priorities = false;
    bool clockRates = false;
    bool strictInvariants = false;
    bool strictLowerControllable = false;
    bool stopwatchUsed = false;
    bool priorityTotal = false;
    uint32_t priorityDimension = 0;  // K + 1
    std::vector<bool> priorityMatrix;
    base::Pointer<Expression> beforeUpdate;
    base::Pointer<Expression> afterUpdate;
    std::vector<ProgressMeasure> progressMeasures;
    std::vector<GanttDef> ganttDefs;
    LocationTable locations;
    std::vector<SymbolicState*> statePool;  // owned
    int64_t statesInUse = 0;
    base::Pointer<Expression> initExpression;
    /// What the per-state tests need to know of all locations, so that they
    /// look only at the processes that matter; redone when a location changed.
    struct LocationSummary {
        uint64_t edits = UINT64_MAX;  // Location::editCount when taken
        size_t processCount = 0;
        bool anyCommitted = true;
        bool anyCommittedOrUrgent = true;
        std::vector<uint32_t> invariantProcesses;  // with a location whose invariant is not trivially true
    };
    const LocationSummary& summary() const
    {
        if (locationSummary.edits != Location::editCount() || locationSummary.processCount != processes.size())
            summarise();
        return locationSummary;
    }
    void summarise() const;
    std::vector<std::unique_ptr<LocationPacking>> packings;  // the last is current
    uint64_t packingEdits = UINT64_MAX;                        // Location::editCount when it was made
    mutable LocationSummary locationSummary;
};
