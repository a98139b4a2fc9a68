// Symbolic simulation: getInitialState answers the initial symbolic state,
// getTransitions the enabled transitions of a received state and its
// deadlocked parts; with the symbolic-state reader and the chain elements.
#pragma once

#include <string>

#include "model/symbolic_state.h"
#include "model/system.h"
#include "pipeline/filter.h"
#include "search/successor.h"

namespace server {

/// Whether a variable or clock is one the model checker adds for its own use
/// (its name begins with "#"): the model's states, as the front end reads
/// and writes them, do not hold it.
bool isHidden(const std::string& name);

/// The symbolic-state text of a state (first zone; minimal or full form).
std::string symbolicStateText(SymbolicState& state, bool minimal);
/// The edge line of a transition: the edge count, process index and template
/// edge number plus 1 of each edge, then "\n.\n".
std::string edgeLine(Edge* const* edges);

/// Writes the state in the zone form the zoneFormat option chooses; Bug
/// "Invalid zone format" for any other setting.
void writeSymbolicState(SymbolicState& state);

/// The lines of a symbolic-state request, read without the system: the
/// location part, one line per zone entry, the value part.
struct SymbolicStateRequest {
    std::string locations;
    std::vector<std::string> zoneEntries;
    std::string values;
};
/// Reads a whole request up to its final "." line (or the end of the
/// input). Throws ProtocolError when a part passes a limit of the request
/// reader (naming the limit) or the input ends first
/// ("$State_inconsistent_with_current_system").
void readSymbolicStateRequest(SymbolicStateRequest& request);

/// Reads a symbolic state of the system: location numbers, zone entries of
/// three numbers (clock i, clock j and the bound, on one line, each entry
/// ended by a "." line), then the values. The whole request is read before
/// it is checked; a state that does not fit the system throws ProtocolError
/// "$State_inconsistent_with_current_system". The caller owns the result.
SymbolicState* readSymbolicState(System& system);

/// Placed between transition enumeration and successor computation: applies
/// a transition's clock guards to the state it owns and offers one
/// successor per zone of the result, printing the zones without successor.
class SourceFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    SourceFilter() = default;
    ~SourceFilter() override;
    /// Takes the record's state; true when some zone led to a successor.
    bool tryPut(Successor* successor) override;
    /// The source state (one zone) of the successor being offered, or null.
    SymbolicState* getSource() const { return source; }

private:
    SymbolicState* source = nullptr;  // owned while a transition is offered
};

/// The end of the getTransitions chain: prints each zone of a successor with
/// the source state and the edges that led to it.
class PrintTransitionSink : public pipeline::Sink<Successor> {
public:
    /// source is borrowed from the same chain.
    explicit PrintTransitionSink(SourceFilter* source) : source(source) {}
    /// Takes and releases the record's state; always true.
    bool tryPut(Successor* successor) override;

private:
    SourceFilter* source;
};

/// The commands getInitialState and getTransitions.
void getInitialState();
void getTransitions();

} // namespace server
