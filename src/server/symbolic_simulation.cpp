/*
 * Answers the two symbolic simulation commands by reading a state, running it through a chain of
 * filters and printing the result. A request is first collected as text, then checked against the
 * system while a state is filled in. For getTransitions that state is cloned into the chain, where
 * SourceFilter narrows it by the clock guards and keeps the current source zone for
 * PrintTransitionSink to print beside the successor. Reply records open with a digit: 0 for a
 * transition with a successor, 1 for a deadlocked zone, 2 for a source zone without successor, 3
 * when deadlock cannot be evaluated.
 */
#include "server/symbolic_simulation.h"

#include "model/edge.h"
#include "model/errors.h"
#include "model/process.h"
#include "model/variable.h"
#include "pipeline/connectable_collection.h"
#include "search/filter_configuration.h"
#include "server/protocol.h"
#include "server/request.h"
#include "server/server_state.h"
#include "verifier/deadlock_expr.h"

#include <cstring>
#include <sstream>

namespace server {

namespace {

const char* const INCONSISTENT = "$State_inconsistent_with_current_system";

// The zone entries of a request: each entry line is followed by a group
// that ends with its own "." line; a "." line in place of an entry ends them.
bool readZoneEntries(RequestReader& reader, std::vector<std::string>& entries)
{
    std::string line;
    std::string rest;
    for (;;) {
        if (!reader.line(line)) return false;
        if (reader.atDotLine()) return true;
        entries.push_back(line);  // an empty entry is refused
        if (!reader.group(rest)) return false;
    }
}

// Unprepares a chain on every way out of a run.
struct Prepared {
    pipeline::ConnectableCollection& chain;
    explicit Prepared(pipeline::ConnectableCollection& chain) : chain(chain) { chain.prepare(); }
    ~Prepared() { chain.unprepare(); }
};

} // namespace

bool isHidden(const std::string& name)
{
    return !name.empty() && name[0] == '#';
}

std::string symbolicStateText(SymbolicState& state, bool minimal)
{
    std::ostringstream out;
    state.writeProtocol(out, minimal);
    return out.str();
}

// The list ends at a null pointer; a null or empty list gives "0 \n.\n".
std::string edgeLine(Edge* const* edges)
{
    std::ostringstream out;
    size_t n = 0;
    while (edges != nullptr && edges[n] != nullptr) ++n;
    out << n << ' ';
    for (size_t i = 0; i < n; ++i) edges[i]->writeIds(out);
    out << "\n.\n";
    return out.str();
}

void writeSymbolicState(SymbolicState& state)
{
    int format = server::state().zoneFormat;
    if (format != 0 && format != 1) throw Bug("Invalid zone format");
    write(symbolicStateText(state, format == 1));
}

void readSymbolicStateRequest(SymbolicStateRequest& request)
{
    // Each part is read, whatever the parts before it held, up to the end
    // of the request or of the input.
    RequestReader reader;
    // The && stops reading only when the input has ended. A part over a limit still returns true,
    // so the parts after it are consumed and check reports the limit.
    const bool whole = reader.group(request.locations) && readZoneEntries(reader, request.zoneEntries) &&
                       reader.group(request.values);
    reader.check(!whole, INCONSISTENT);
}

SymbolicState* readSymbolicState(System& system)
{
    SymbolicStateRequest request;
    readSymbolicStateRequest(request);

    // The holder keeps the state through all the checks below, which leave by exception, until
    // take() hands it to the caller.
    StateHolder state(SymbolicState::allocate(&system));
    // A pool state keeps what it held: start from cleared values, the hidden
    // meta variables (not sent) at their initial values.
    IntArray& variables = state->getVariables();
    IntArray& meta = state->getMeta();
    if (variables.size() > 0) memset(variables.data(), 0, sizeof(int32_t) * size_t(variables.size()));
    if (meta.size() > 0) memset(meta.data(), 0, sizeof(int32_t) * size_t(meta.size()));
    state->setKeep(0);
    state->setTraceIndex(-1);

    NumberReader locations(request.locations);
    // The numbers are matched by position, one for each process in system order. A number within
    // the count is still refused when the process has no location there.
    for (size_t p = 0; p < system.getProcessCount(); ++p) {
        Process* process = system.getProcess(p);
        int32_t number;
        if (!locations.nextInt(number) || number < 0 || size_t(number) >= process->getLocationCount() ||
            process->getLocation(size_t(number)) == nullptr) {
            throw ProtocolError("%s", INCONSISTENT);
        }
        state->setLocation(uint32_t(p), process->getLocation(size_t(number)));
    }

    const cindex_t clocks = system.getClockCount();
    dbm::fed_t zone(clocks);
    // Starts from no constraint and applies the entries one by one, so a clock pair the request
    // leaves out stays unbounded.
    zone.makeUnconstrained();
    for (const std::string& line : request.zoneEntries) {
        NumberReader entry(line);
        int32_t i, j, w;
        if (!entry.nextInt(i) || !entry.nextInt(j) || !entry.nextInt(w) || i < 0 || j < 0 ||
            uint32_t(i) >= clocks || uint32_t(j) >= clocks) {
            throw ProtocolError("%s", INCONSISTENT);
        }
        // The text carries 1 for a strict bound, the raw encoding 0.
        raw_t raw = w ^ 1;
        // The raw form is twice the bound, plus 1 when it is not strict: a received 10 becomes 11,
        // meaning <= 5, and 11 becomes 10, meaning < 5.
        if (!dbm_raw_in_range(raw)) throw ProtocolError("%s", INCONSISTENT);
        // A diagonal entry compares a clock with itself, so it constrains nothing unless it is
        // impossible. A received 0 becomes raw 1 (<= 0) and is ignored; a received 1 becomes raw 0
        // (< 0) and empties the zone.
        if (i != j) zone.constrainOne(cindex_t(i), cindex_t(j), raw);
        else if (raw < DBM_LE_ZERO) zone.makeEmpty();
    }
    state->setZone(zone);

    NumberReader values(request.values);
    // Both loops below draw from this one reader, so each value is assigned by its place in the
    // text: state variables first, then meta variables. A value that setValue refuses rejects the
    // whole request.
    auto readValue = [&](Variable* variable) {
        int32_t value;
        if (!values.nextInt(value) || !variable->setValue(state.get(), value)) {
            throw ProtocolError("%s", INCONSISTENT);
        }
    };
    for (uint32_t index : system.getStateVariables()) readValue(system.getVariable(index));
    for (uint32_t index : system.getMetaVariables()) {
        Variable* variable = system.getVariable(index);
        // A hidden variable must not take a token, or every value after it would go to the wrong
        // variable.
        if (isHidden(variable->getNameRef())) variable->setValue(state.get(), variable->getInitialValue());
        else readValue(variable);
    }
    return state.take();
}

SourceFilter::~SourceFilter()
{
    // A state is still held here only when an exception left tryPut midway; its normal end
    // releases it and clears the pointer.
    SymbolicState::release(source);
}

bool SourceFilter::tryPut(Successor* successor)
{
    StateHolder state(successor->state);
    for (Edge* const* e = successor->edges; e != nullptr && *e != nullptr; ++e) {
        // A transition whose guard fails is dropped without printing anything; a "2" record is
        // written only once all guards have passed.
        if (!(*e)->evalClockGuard(state.get())) return false;
    }
    source = state->cloneDiscrete();
    bool accepted = false;
    // Taken after the guards, so these are the zones left by them. With two zones, the transition
    // is offered twice and each offer is answered on its own.
    const dbm::fed_t zones = state->getZone();
    for (const dbm::dbm_t& zone : zones) {
        source->setZone(dbm::fed_t(zone));
        // The chain gets its own clone because the elements after this one take the state, while
        // source must stay intact for the sink or the "2" record to print.
        Successor next(source->clone(), successor->edges, successor->blocking);
        if (sink->tryPut(&next)) {
            accepted = true;
        } else {
            write("2\n");
            writeSymbolicState(*source);
            write(edgeLine(successor->edges));
        }
    }
    SymbolicState::release(source);
    source = nullptr;
    return accepted;
}

bool PrintTransitionSink::tryPut(Successor* successor)
{
    StateHolder state(successor->state);
    // The loop needs its own copy of the zones, since setZone replaces those of the state on each
    // pass. A successor with two zones prints two "0" records with the same source and edges.
    const dbm::fed_t zones = state->getZone();
    for (const dbm::dbm_t& zone : zones) {
        state->setZone(dbm::fed_t(zone));
        write("0\n");
        writeSymbolicState(*source->getSource());
        write(edgeLine(successor->edges));
        writeSymbolicState(*state.get());
    }
    return true;
}

void getInitialState()
{
    getModelChecker();
    System& system = getSystem();
    SymbolicState* made = nullptr;
    try {
        made = system.getInitialState();
    } catch (const InitialStateUndefinedException&) {
        throw ProtocolError("$The_initial_state_is_not_defined");
    }
    StateHolder initial(made);
    // Time may pass only when nothing committed or urgent forbids it. The delay comes before the
    // invariant check, so that the invariants apply to the delayed zone as well.
    if (!initial->hasCommittedOrUrgent(-1) && !initial->hasUrgentSync(-1)) initial->delay();
    if (!system.checkInvariants(initial.get())) throw ProtocolError("$The_initial_state_is_not_defined");
    // Written after the checks above, so a state refused by them gets an error reply with no "ok"
    // before it.
    write("ok\n");
    writeSymbolicState(*initial.get());
}

void getTransitions()
{
    if (!state().loadedSystem) {
        // Read the state all the same, so that its lines are not taken for commands.
        SymbolicStateRequest request;
        // A fault in the unread state is dropped, because the missing model is the answer either
        // way.
        try {
            readSymbolicStateRequest(request);
        } catch (const ProtocolError&) {
        }
        throw ProtocolError("No system received");
    }
    ModelChecker& checker = getModelChecker();
    System& system = getSystem();
    StateHolder received(readSymbolicState(system));
    write("ok\n");

    const FilterConfiguration& registry = checker.getFilterConfiguration();
    {
        pipeline::ConnectableCollection chain;
        pipeline::Filter<SymbolicState, Successor>* transitions = nullptr;
        pipeline::Filter<Successor, Successor>* copy = nullptr;
        pipeline::Filter<Successor, Successor>* successors = nullptr;
        pipeline::Filter<Successor, Successor>* delay = nullptr;
        chain.add(registry.createObject(transitions, "transition-filter"));
        chain.add(registry.createObject(copy, "copy-filter"));
        SourceFilter* source = new SourceFilter;
        chain.add(source);
        chain.add(registry.createObject(successors, "successor-filter"));
        chain.add(registry.createObject(delay, "delay-filter"));
        PrintTransitionSink* sink = new PrintTransitionSink(source);
        chain.add(sink);
        // The copy and delay filters are optional and are bypassed in the wiring below; without
        // the other two there is nothing to run.
        if (transitions == nullptr || successors == nullptr) throw Bug("No transition or successor filter");

        // The full order is transitions, copy, source, successors, delay, sink. SourceFilter must
        // come before the successor filter, as it prints the source zones for which everything
        // after it returns false.
        pipeline::Sink<Successor>* afterSource = successors;
        if (copy != nullptr) {
            transitions->setSink(copy);
            copy->setSink(source);
        } else {
            transitions->setSink(source);
        }
        source->setSink(afterSource);
        if (delay != nullptr) {
            successors->setSink(delay);
            delay->setSink(sink);
        } else {
            successors->setSink(sink);
        }
        chain.setProperty(&pipeline::key::SYSTEM, &system);
        // Declared after the chain and thus destroyed before it, so unprepare runs while the
        // elements still exist. The system property is set before this, ready for prepare.
        Prepared run(chain);
        // The chain consumes the state it is given, and received is needed again for the deadlock
        // check.
        transitions->tryPut(received->clone());
    }

    try {
        base::Pointer<Expression> deadlock = new DeadlockExpr(&registry, &system);
        if (deadlock->evaluate(received.get()) != 0) {
            // Read only after evaluate has run, so the records show the zones as it left them in
            // received, one "1" record for each.
            const dbm::fed_t zones = received->getZone();
            for (const dbm::dbm_t& zone : zones) {
                received->setZone(dbm::fed_t(zone));
                write("1\n");
                writeSymbolicState(*received.get());
            }
        }
    } catch (const CannotEvaluateExpression&) {
        // The transitions already printed stand; this record only replaces the deadlock answer,
        // and the reply still gets its closing line.
        write("3\n");
    }
    write("\n.\n");
}

} // namespace server
