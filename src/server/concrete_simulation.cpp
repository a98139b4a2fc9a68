#include "server/concrete_simulation.h"

#include "model/edge.h"
#include "model/edge_array.h"
#include "model/errors.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model/variable.h"
#include "pipeline/connectable_collection.h"
#include "search/filter_configuration.h"
#include "server/protocol.h"
#include "server/request.h"
#include "server/server_state.h"
#include "server/symbolic_simulation.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace server {

namespace {

const char* const INCONSISTENT = "$State_inconsistent_with_current_system";

void appendNumber(std::string& out, long long value)
{
    out += std::to_string(value);
    out += ' ';
}

// A value in fixed notation with six decimals, then the flag; written whole
// whatever its size.
void appendFixed(std::string& out, double value, int flag)
{
    if (value == 0) value = 0;  // no "-0.000000"
    const int length = snprintf(nullptr, 0, "%f %d ", value, flag);
    if (length <= 0) throw Bug("Cannot write a number");
    const size_t at = out.size();
    out.resize(at + size_t(length) + 1);
    snprintf(&out[at], size_t(length) + 1, "%f %d ", value, flag);
    out.resize(at + size_t(length));
}

// A delay bound: the value with six decimals and 1 for strict, or "inf 1".
void appendBound(std::string& out, double value, bool strict)
{
    if (std::isinf(value) || value >= DBL_MAX) out += "inf 1 ";
    else appendFixed(out, value, strict ? 1 : 0);
}

// The variables and clocks of the concrete-state text: the model's own. The
// ones the model checker adds for a query or an option come and go with it,
// so that a text over them written before a check could not be read back
// after it; they are not sent, and a state read takes their initial values.
struct ConcreteLayout {
    std::vector<uint32_t> meta;    // variable indices of the model's meta variables
    std::vector<cindex_t> clocks;  // the model's clocks, the reference clock first
    size_t values;                 // the value count of the text

    explicit ConcreteLayout(const System& system)
    {
        for (uint32_t index : system.getMetaVariables())
            if (!isHidden(system.getVariable(index)->getNameRef())) meta.push_back(index);
        const std::vector<uint32_t>& all = system.getClocks();
        for (cindex_t c = 0; c < all.size(); ++c)
            if (c == 0 || !isHidden(system.getVariable(all[c])->getNameRef())) clocks.push_back(c);
        values = system.getStateVariables().size() + meta.size() + clocks.size();
    }
};

const char* const EMPTY_WINDOW = "0.000000 1 -1.000000 0 ";

// The position of an edge in its process's edge list, -1 when it is missing.
int32_t edgeNumber(const Edge* edge)
{
    const Process* process = edge->getProcess();
    if (process != nullptr) {
        const std::vector<base::Pointer<Edge>>& edges = process->getEdgesConst();
        for (size_t i = 0; i < edges.size(); ++i)
            if (edges[i].get() == edge) return static_cast<int32_t>(i);
    }
    fprintf(stderr, "error Edge not found.\n");
    return -1;
}

// Unprepares a chain on every way out of a run.
struct Prepared {
    pipeline::ConnectableCollection& chain;
    explicit Prepared(pipeline::ConnectableCollection& chain) : chain(chain) { chain.prepare(); }
    ~Prepared() { chain.unprepare(); }
};

// A received number as an int32 the way the text gives it: a finite real,
// truncated towards zero.
bool truncated(NumberReader& reader, int32_t& out)
{
    double value;
    if (!reader.nextReal(value) || value <= -2147483649.0 || value >= 2147483648.0) return false;
    out = static_cast<int32_t>(value);
    return true;
}

} // namespace

bool GuardCollector::tighten(const constraint_t* constraints, size_t n)
{
    const double* v = state.getClockValues();
    for (size_t k = 0; k < n; ++k) {
        const constraint_t& c = constraints[k];
        const bool strict = dbm_raw_is_strict(c.value);
        const double value = dbm_raw_bound(c.value);
        if (c.i != 0) {
            const double difference = v[c.i] - v[c.j];
            if (difference >= value && (strict || difference > value)) return false;
            if (c.j == 0) {
                const double bound = value - v[c.i];
                if (bound < upper) {
                    upper = bound;
                    upperStrict = strict;
                } else if (bound == upper) {
                    upperStrict = upperStrict || strict;
                }
            }
        } else {
            const double bound = -value - v[c.j];
            if (bound > lower) {
                lower = bound;
                lowerStrict = strict;
            } else if (bound == lower) {
                lowerStrict = lowerStrict || strict;
            }
        }
    }
    return lower < upper || (lower == upper && !lowerStrict && !upperStrict);
}

std::string concreteStateText(ConcreteState& state)
{
    System& system = *state.getSystem();
    GuardCollector collector(state);
    if (!system.checkInvariants(&collector)) throw Bug("writeConcreteState: State does not satisfy the invariant");
    double largest = 0;
    bool largestStrict = false;
    if (state.canDelay()) {
        largest = collector.getUpper();
        largestStrict = collector.isUpperStrict();
    }

    const ConcreteLayout layout(system);
    std::string out;
    appendNumber(out, static_cast<long long>(system.getProcessCount()));
    for (uint32_t p = 0; p < system.getProcessCount(); ++p) appendNumber(out, state.getLocation(p)->getNumber());
    appendNumber(out, static_cast<long long>(layout.values));
    for (uint32_t index : system.getStateVariables()) appendNumber(out, system.getVariable(index)->getValue(&state));
    for (uint32_t index : layout.meta) appendNumber(out, system.getVariable(index)->getValue(&state));
    out += "0 0 ";

    const uint32_t clocks = system.getClockCount();
    std::vector<uint32_t> rates(2 * dbm_bit_words(clocks), 0);
    const bool stopped = system.hasClockRates() && system.computeClockRates(&state, rates.data());
    const double* values = state.getClockValues();
    for (size_t k = 1; k < layout.clocks.size(); ++k) {
        const cindex_t c = layout.clocks[k];
        appendFixed(out, values[c], stopped && dbm_bit_is_set(rates.data(), c) ? 0 : 1);
    }
    appendBound(out, largest, largestStrict);
    return out;
}

void SuccessorSink::clear()
{
    reached = false;
    zone = dbm::fed_t();
}

bool SuccessorSink::tryPut(Successor* successor)
{
    StateHolder state(successor->state);
    if (!state->hasCommittedOrUrgent(-1) && !state->hasUrgentSync(-1)) state->delay();
    reached = state->getSystem()->checkInvariants(state.get()) && !state->getZone().isEmpty();
    if (reached) zone = state->getZone();
    return reached;
}

bool PrintConcreteTransitionFilter::tryPut(Successor* successor)
{
    StateHolder source(successor->state);
    Edge* const* edges = successor->edges;
    for (Edge* const* e = edges; e != nullptr && *e != nullptr; ++e) {
        if (!(*e)->evalClockGuard(source.get())) return false;
    }
    const cindex_t n = source->getSystem()->getClockCount();
    std::vector<double> point(state.getClockValues(), state.getClockValues() + n);
    double entry, exit, entryLimit, exitLimit;
    bool entryStrict, exitStrict;
    if (!source->getZone().realPointDelayWindow(point.data(), n, &entry, &exit, &entryLimit, &entryStrict,
                                                &exitLimit, &exitStrict)) {
        return false;
    }
    std::string out = ConstEdgeArray(edges).isControllable() ? "0 " : "1 ";
    appendBound(out, entryLimit, entryStrict);
    appendBound(out, exitLimit, exitStrict);

    StateHolder guarded(source->clone());
    Successor next(source.take(), edges, successor->blocking);
    result.clear();
    sink->tryPut(&next);
    bool written = false;
    if (result.accepted()) {
        dbm::fed_t zone = result.getZone();
        guarded->getSystem()->stepBack(guarded.get(), edges, zone, successor->blocking.get(), -1);
        zone.intersectFed(guarded->getZone());
        if (zone.realPointDelayWindow(point.data(), n, &entry, &exit, &entryLimit, &entryStrict, &exitLimit,
                                      &exitStrict)) {
            if (guarded->hasCommittedOrUrgent(-1) || guarded->hasUrgentSync(-1)) {
                out += entryLimit == 0 && !entryStrict ? "0.000000 0 0.000000 0 " : EMPTY_WINDOW;
            } else {
                appendBound(out, entryLimit, entryStrict);
                appendBound(out, exitLimit, exitStrict);
            }
            written = true;
        }
    }
    if (!written) out += EMPTY_WINDOW;

    out += "0 ";
    size_t count = 0;
    while (edges != nullptr && edges[count] != nullptr) ++count;
    appendNumber(out, static_cast<long long>(count));
    for (size_t k = 0; k < count; ++k) {
        appendNumber(out, edges[k]->getProcess() != nullptr ? edges[k]->getProcess()->getIndex() : -1);
        appendNumber(out, edgeNumber(edges[k]));
    }
    write(out);
    return true;
}

void concreteGetInitial()
{
    getModelChecker();
    System& system = getSystem();
    std::unique_ptr<ConcreteState> initial;
    try {
        initial.reset(ConcreteState::createInitial(&system));
    } catch (const InitialStateUndefinedException&) {
        throw ProtocolError("$The_initial_state_is_not_defined");
    }
    std::string text = concreteStateText(*initial);
    write("ok\n");
    write(text);
    write("\n.\n");
}

namespace {

/// Reads the state part of a concreteGetSuccessor request (delay, locations,
/// values, clocks) and checks it against the system and its invariants.
std::unique_ptr<ConcreteState> readConcreteState(NumberReader& numbers, System& system)
{
    double delay;  // read, not used: the clock values are taken as they are
    if (!numbers.nextAnyReal(delay)) throw ProtocolError("%s", INCONSISTENT);
    auto concrete = std::make_unique<ConcreteState>(&system);
    int32_t processes;
    if (!numbers.nextInt(processes) || processes < 0 || size_t(processes) != system.getProcessCount())
        throw ProtocolError("%s", INCONSISTENT);
    for (uint32_t p = 0; p < system.getProcessCount(); ++p) {
        Process* process = system.getProcess(p);
        int32_t number;
        if (!numbers.nextInt(number) || number < 0 || size_t(number) >= process->getLocationCount() ||
            process->getLocation(size_t(number)) == nullptr) {
            throw ProtocolError("%s", INCONSISTENT);
        }
        concrete->setLocation(p, process->getLocation(size_t(number)));
    }
    const ConcreteLayout layout(system);
    int32_t count;
    if (!numbers.nextInt(count) || count < 0 || size_t(count) != layout.values) throw ProtocolError("%s", INCONSISTENT);
    auto readValue = [&](Variable* variable) {
        int32_t value;
        if (!truncated(numbers, value) || !variable->setValue(concrete.get(), value))
            throw ProtocolError("%s", INCONSISTENT);
    };
    for (uint32_t index : system.getStateVariables()) readValue(system.getVariable(index));
    for (uint32_t index : system.getMetaVariables()) {
        Variable* variable = system.getVariable(index);
        if (isHidden(variable->getNameRef())) variable->setValue(concrete.get(), variable->getInitialValue());
    }
    for (uint32_t index : layout.meta) readValue(system.getVariable(index));
    // The clocks not sent stay at 0. A value a zone cannot hold is refused:
    // zone bounds are integers of at most DBM_MAX_CONSTANT.
    double* values = concrete->getClockValues();
    for (cindex_t c : layout.clocks) {
        if (!numbers.nextReal(values[c]) || values[c] < 0) throw ProtocolError("%s", INCONSISTENT);
        if (values[c] > DBM_MAX_CONSTANT)
            throw ProtocolError("$Clock_value_out_of_range._Limit_is_%d.", int(DBM_MAX_CONSTANT));
    }
    // The reference clock is 0 (as written): other values shift every clock
    // difference away from the clocks' own values.
    if (!layout.clocks.empty() && values[0] != 0) throw ProtocolError("%s", INCONSISTENT);
    if (!system.checkInvariants(concrete.get())) throw ProtocolError("$State_violates_invariant");
    return concrete;
}

/// Reads the transition part of a request: the edges, by process and edge number.
ConstEdgeArray readTransition(NumberReader& numbers, System& system)
{
    int32_t edgeCount;
    if (!numbers.nextInt(edgeCount) || edgeCount < 0 || size_t(edgeCount) > system.getProcessCount())
        throw ProtocolError("%s", INCONSISTENT);
    std::vector<Edge*> edges;
    for (int32_t k = 0; k < edgeCount; ++k) {
        int32_t p, e;
        if (!numbers.nextInt(p) || !numbers.nextInt(e)) throw ProtocolError("%s", INCONSISTENT);
        if (p < 0 || size_t(p) >= system.getProcessCount()) throw ProtocolError("Invalid process number");
        std::vector<base::Pointer<Edge>>& list = system.getProcess(size_t(p))->getEdges();
        if (e < 0 || size_t(e) >= list.size()) throw ProtocolError("Invalid location number.");
        edges.push_back(list[size_t(e)].get());
    }
    edges.push_back(nullptr);
    return ConstEdgeArray::intern(edges.data());
}

/// Takes the transition from the state: each edge must leave its process's
/// current location, one edge per process, with its guards holding, and the
/// target must satisfy the invariants.
void takeTransition(System& system, ConcreteState& concrete, const ConstEdgeArray& transition)
{
    std::vector<bool> moved(system.getProcessCount(), false);
    for (Edge* const* e = transition.get(); *e != nullptr; ++e) {
        Edge* edge = *e;
        const uint32_t p = uint32_t(edge->getProcess()->getIndex());
        if (moved[p] || concrete.getLocation(p) != edge->getSource() || !edge->evalGuard(&concrete) ||
            !edge->evalClockGuard(&concrete)) {
            throw ProtocolError("$State_does_not_satisfy_guards_of_transition");
        }
        moved[p] = true;
        concrete.setLocation(p, edge->getTarget());
    }
    system.applyTransition(&concrete, transition.get());
    if (!system.checkInvariants(&concrete)) throw ProtocolError("$State_violates_invariant");
}

/// Writes the concrete transitions of the state through the checker's
/// transition, copy (or priority) and successor stages.
void writeConcreteTransitions(ModelChecker& checker, System& system, ConcreteState& concrete)
{
    const uint32_t clocks = system.getClockCount();
    StateHolder symbolic(SymbolicState::allocate(&system));
    concrete.copyInto(symbolic.get());
    symbolic->setKeep(0);
    symbolic->setTraceIndex(-1);
    if (!system.checkInvariants(symbolic.get()) ||
        !symbolic->getZone().holdsRealPoint(concrete.getClockValues(), clocks)) {
        throw ProtocolError("$State_violates_invariant");
    }
    write("ok\n");

    const FilterConfiguration& registry = checker.getFilterConfiguration();
    pipeline::ConnectableCollection chain;
    pipeline::Filter<SymbolicState, Successor>* transitions = nullptr;
    pipeline::Filter<Successor, Successor>* copy = nullptr;
    pipeline::Filter<Successor, Successor>* successors = nullptr;
    chain.add(registry.createObject(transitions, "transition-filter"));
    chain.add(registry.createObject(copy, "copy-filter"));
    SuccessorSink* sink = new SuccessorSink;
    PrintConcreteTransitionFilter* print = new PrintConcreteTransitionFilter(concrete, *sink);
    chain.add(print);
    chain.add(registry.createObject(successors, "successor-filter"));
    chain.add(sink);
    if (transitions == nullptr) throw Bug("No transition filter");
    if (copy != nullptr) {
        transitions->setSink(copy);
        copy->setSink(print);
    } else {
        transitions->setSink(print);
    }
    if (successors != nullptr) {
        print->setSink(successors);
        successors->setSink(sink);
    } else {
        print->setSink(sink);
    }
    chain.setProperty(&pipeline::key::SYSTEM, &system);
    {
        Prepared run(chain);
        transitions->tryPut(symbolic.take());
    }
    write("\n.\n");
}

} // namespace

void concreteGetSuccessor()
{
    std::string request;
    RequestReader reader;
    const bool whole = reader.group(request);  // the whole request, not to be taken for commands
    if (!state().loadedSystem) throw ProtocolError("No system received");
    ModelChecker& checker = getModelChecker();
    System& system = getSystem();
    reader.check(!whole, INCONSISTENT);
    NumberReader numbers(request);

    std::unique_ptr<ConcreteState> concrete = readConcreteState(numbers, system);
    const ConstEdgeArray transition = readTransition(numbers, system);
    takeTransition(system, *concrete, transition);
    write("ok\n");
    write(concreteStateText(*concrete));
    writeConcreteTransitions(checker, system, *concrete);
}

void concreteModelCheck()
{
    // Accepted with or without a model: there is nothing to check concretely.
    write("ok\n.\n");
}

} // namespace server
