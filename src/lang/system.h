// The in-memory form of one parsed model: global declarations, templates with
// locations, branch points and edges, instantiations, processes, priorities,
// and the errors and warnings with the line table. Every record lives in a
// container that keeps its address for the lifetime of the system.
#pragma once

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lang/declarations.h"
#include "lang/expression.h"
#include "lang/position.h"
#include "lang/symbols.h"
#include "lang/type.h"

namespace ORVA {

class SystemVisitor;
struct template_t;

/// One location of a template; its symbol's user data points back to it.
struct state_t {
    symbol_t symbol;
    expression_t invariant; // empty when none
    expression_t costRate;  // set by the type checker
    int32_t index = 0;      // position among the template's locations
};

/// One branch point of a template; its symbol's user data points back to it.
struct branchpoint_t {
    symbol_t symbol;
    int32_t index = 0;
};

/// One edge of a template. Exactly one of each source and target pair is set.
struct edge_t {
    int32_t index = 0;
    bool controllable = true;
    std::string action;
    state_t* sourceLocation = nullptr;
    branchpoint_t* sourceBranchpoint = nullptr;
    state_t* targetLocation = nullptr;
    branchpoint_t* targetBranchpoint = nullptr;
    frame_t select; // the select variables; null until the builder opens the edge
    expression_t guard;
    expression_t update;
    expression_t sync; // SYNC over the channel; empty when the edge does not synchronise
};

/// A template, an instantiation (partial or full) or a process.
struct instance_t {
    symbol_t symbol;
    frame_t parameters; // own free parameters first, then those of the source
    std::map<symbol_t, expression_t> bindings;
    int32_t argumentCount = 0;
    int32_t freeCount = 0;
    template_t* baseTemplate = nullptr; // a template points to itself
    std::set<symbol_t> sizeDependencies;
};

/// A template: an instance part, its declarations (the frame starts with the
/// parameter symbols) and its automaton.
struct template_t : public instance_t, public declarations_t {
    symbol_t initialLocation;
    std::deque<state_t> locations;
    std::deque<branchpoint_t> branchpoints;
    std::deque<edge_t> edges;

    /// Declares a location; throws TypeException "$Duplicate_definition_of %1%"
    /// after adding it when the frame already held the name.
    state_t* addLocation(const std::string& name, expression_t invariant);
    /// Declares a branch point; duplicates throw as for addLocation.
    branchpoint_t* addBranchpoint(const std::string& name);
    /// Appends an edge between two location or branch point symbols of this
    /// template; throws std::invalid_argument for any other symbol.
    edge_t* addEdge(const symbol_t& source, const symbol_t& target, bool controllable, const std::string& action);
};

/// One channel priority declaration: the head and (separator, channel) pairs;
/// ',' keeps the level, '<' goes one level higher. An empty expression is "default".
struct chan_priority_t {
    expression_t head;
    std::list<std::pair<char, expression_t>> tail;
};

/// One error or warning with the line-table entries of its ends.
struct error_t {
    Positions::line_t start;
    Positions::line_t end;
    position_t position;
    std::string message;

    /// Whether the span lies within the recorded lines: a real span (0 <=
    /// start <= end) that begins at or after the first line. Spans without a
    /// place, such as (0, -1), have no line and no column.
    bool isPlaced() const;
};

/// Writes the message followed, for a placed entry, by " in <path>" (when the
/// start has one) and " at line L column C to line L column C".
std::ostream& operator<<(std::ostream& out, const error_t& error);

/// A parsed model. Owns all its records; pointers between them stay valid
/// until the system is destroyed. It has one list per kind of declaration the
/// model language has, hence its many fields.
class TimedAutomataSystem {
public:
    /// An empty model whose first global variable is the clock "t(0)".
    TimedAutomataSystem();
    TimedAutomataSystem(const TimedAutomataSystem&) = delete;
    TimedAutomataSystem& operator=(const TimedAutomataSystem&) = delete;
    virtual ~TimedAutomataSystem();

    // The model's parts, in declaration order; the system keeps ownership.
    std::list<template_t>& getTemplates() { return templates; }
    std::list<instance_t>& getInstances() { return instances; }
    std::list<instance_t>& getProcesses() { return processes; }
    declarations_t& getGlobals() { return globals; }
    std::list<chan_priority_t>& getChanPriorities() { return chanPriorities; }
    const std::list<chan_priority_t>& getChanPriorities() const { return chanPriorities; }
    bool hasPriorityDeclaration() const { return hasPriorities; }

    // Facts the type checker records while it walks the model.
    void recordStrictInvariant() { strictInvariants = true; }
    bool hasStrictInvariants() const { return strictInvariants; }
    void recordClockRate() { clockRates = true; }
    bool hasClockRates() const { return clockRates; }
    void recordStrictLowerBoundOnControllableEdges() { strictLowerBoundOnControllableEdges = true; }
    bool hasStrictLowerBoundOnControllableEdges() const { return strictLowerBoundOnControllableEdges; }

    // The system-wide updates; empty when not declared.
    expression_t getBeforeUpdate() const { return beforeUpdate; }
    expression_t getAfterUpdate() const { return afterUpdate; }
    void setBeforeUpdate(expression_t e) { beforeUpdate = std::move(e); }
    void setAfterUpdate(expression_t e) { afterUpdate = std::move(e); }

    /// Opens a channel priority declaration with its head (marks priorities).
    void beginChanPriority(expression_t chan);
    /// Extends the last declaration; throws std::logic_error when there is none.
    void addChanPriority(char separator, expression_t chan);
    /// Sets a process's level; a non-zero level marks priorities.
    void setProcPriority(const std::string& name, int32_t priority);
    /// The level of a process; 0 for a name without an entry.
    int32_t getProcPriority(const std::string& name) const;

    /// Declares a template over a parameter frame (no duplicate check).
    template_t* addTemplate(const std::string& name, const frame_t& parameters);
    /// Declares an instantiation of source with its own free parameters and the
    /// arguments for source's first parameters (no duplicate check).
    instance_t* addInstance(const std::string& name, instance_t& source, frame_t parameters,
                            const std::vector<expression_t>& arguments);
    /// Adds a process made from an instance to the system line.
    void addProcess(instance_t& instance);
    /// Declares a variable in a scope; throws TypeException "$Duplicate_definition_of %1%"
    /// after adding it when the scope's frame already held the name.
    variable_t* addVariable(declarations_t& context, type_t type, const std::string& name,
                            expression_t initialiser);
    /// Records a local of a function whose symbol goes into frame; duplicates throw as above.
    variable_t* addVariable(function_t& function, frame_t frame, type_t type, const std::string& name,
                            expression_t initialiser);
    /// Appends a progress measure (guard may be empty) to the scope.
    void addProgressMeasure(declarations_t& context, expression_t guard, expression_t measure);
    /// Appends a copy of the chart to the scope.
    void addGantt(declarations_t& context, const gantt_t& gantt);

    /// Appends a line-table entry (see Positions::add).
    void addPosition(uint32_t position, uint32_t offset, uint32_t line, std::string path);
    /// The line-table entry holding a position (see Positions::find).
    const Positions::line_t& findPosition(uint32_t position) const;
    const Positions& getPositions() const { return positions; }

    /// Errors (and warnings) kept in each list; further ones are only counted,
    /// so that input full of faults takes bounded memory.
    static constexpr size_t MAX_REPORTS = 1000;
    /// Append an error or warning at [start, end) located through the line
    /// table, which must not be empty (std::logic_error otherwise); beyond
    /// MAX_REPORTS in its list it is counted and dropped.
    void addError(int32_t start, int32_t end, const std::string& message);
    void addWarning(int32_t start, int32_t end, const std::string& message);
    const std::vector<error_t>& getErrors() const { return errors; }
    const std::vector<error_t>& getWarnings() const { return warnings; }
    /// The errors (warnings) reported, kept or dropped.
    size_t getErrorCount() const { return errors.size() + droppedErrors; }
    size_t getWarningCount() const { return warnings.size() + droppedWarnings; }
    bool hasErrors() const { return !errors.empty(); }
    bool hasWarnings() const { return !warnings.empty(); }
    void clearErrors()
    {
        errors.clear();
        droppedErrors = 0;
    }
    void clearWarnings()
    {
        warnings.clear();
        droppedWarnings = 0;
    }

    /// Walks the system in its fixed order (see SystemVisitor).
    void accept(SystemVisitor& visitor);

private:
    void visitFrameSymbols(SystemVisitor& visitor, frame_t frame);
    error_t locate(int32_t start, int32_t end, const std::string& message) const;

    bool hasPriorities = false;
    bool strictInvariants = false;
    bool clockRates = false;
    bool strictLowerBoundOnControllableEdges = false;
    std::list<chan_priority_t> chanPriorities;
    std::map<std::string, int32_t> procPriorities;
    std::list<template_t> templates;
    std::list<instance_t> instances;
    std::list<instance_t> processes;
    declarations_t globals;
    expression_t beforeUpdate;
    expression_t afterUpdate;
    std::vector<error_t> errors;
    std::vector<error_t> warnings;
    size_t droppedErrors = 0;
    size_t droppedWarnings = 0;
    Positions positions;
};

// Record accessors behind the untyped user data of symbols; each checks the
// symbol's type kind before casting and gives null when it does not match.

/// The location record of a symbol of (prefixed) location type.
state_t* stateOf(const symbol_t& symbol);
/// The branch point record of a symbol of branchpoint type.
branchpoint_t* branchpointOf(const symbol_t& symbol);
/// The instance record of a template, instantiation or process symbol.
instance_t* instanceOf(const symbol_t& symbol);

} // namespace ORVA
