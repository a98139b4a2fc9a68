// Processes, locations and edges: the expansion of processes over their
// unbound parameters and of edges over their select values, the runtime
// Location and Edge records, and the dump lines of both.
#include <map>
#include <set>
#include <vector>

#include <boost/format.hpp>

#include "compiler/combinations.h"
#include "compiler/compiler.h"
#include "lang/depth_limit.h"
#include "model/edge.h"
#include "model/errors.h"
#include "model/location.h"
#include "model/process.h"
#include "model/system.h"
#include "model/variable.h"
#include "model/vm/program.h"

using namespace ORVA;
using namespace ORVA::Constants;

namespace {

// The edge that follows a through the branch point it ends in along b.
edge_t joinRecords(const edge_t& a, const edge_t& b)
{
    // The copy keeps a's source, guard, synchronisation and controllable flag; b gives just its
    // target and its update.
    edge_t e = a;
    e.targetLocation = b.targetLocation;
    e.targetBranchpoint = b.targetBranchpoint;
    // With updates on both sides, the comma puts a's before b's. Joining u1, u2 and u3 in turn
    // gives ((u1, u2), u3), so a join of two updates makes the tree one level deeper.
    if (b.update.empty())
        e.update = a.update;
    else if (a.update.empty())
        e.update = b.update;
    else
        e.update = expression_t::createBinary(COMMA, a.update, b.update, position_t(), type_t());
    return e;
}

CompileError tooManyEdges(const position_t& at)
{
    return CompileError("$Too_many_transitions._Limit_is_" + std::to_string(Compiler::maxEdges()) + ".", at);
}

} // namespace

// Compiles one edge for each path that leads from edge to a location and appends it to edges,
// tagged with index, the position of the template edge where the path starts. The select variables
// of edge must be replaced beforehand, as compileProcess does through expandSelect.
void Compiler::followBranchpoints(Process* process, const template_t& templ, const edge_t& edge, int32_t index,
                                  std::vector<base::Pointer<Edge>>& edges)
{
    if (!edge.targetBranchpoint) {
        base::Pointer<Edge> compiled = compileEdge(process, edge);
        compiled->setTemplateEdge(index);
        edges.push_back(compiled);
        return;
    }
    // The edges leaving each branch point, in template order.
    std::map<const branchpoint_t*, std::vector<const edge_t*>> leaving;
    // The lists hold pointers into templ.edges, so that container must not change until the walk
    // is over.
    for (const edge_t& next : templ.edges)
        if (next.sourceBranchpoint)
            leaving[next.sourceBranchpoint].push_back(&next);

    // Depth first over the paths from the edge through branch points to a
    // location, in a loop: each step of the path holds the edge joined so
    // far and the next edge to try from the branch point it ends in.
    struct Step {
        edge_t joined;
        const std::vector<const edge_t*>* choices;
        size_t next = 0;
    };
    std::vector<Step> path;
    // A branch point without leaving edges gets this empty list, so choices is never null and the
    // step is popped on the next turn of the loop.
    static const std::vector<const edge_t*> none;
    // The joined update nests one level per branch point: paths are held to
    // the depth limit of the trees that text may build (depth_limit.h). The
    // error lies at the last label of the path.
    auto enter = [&](edge_t joined, const edge_t& last) {
        // The test comes before the path ends or grows, so it also covers an edge that is about to
        // be compiled. The depth of the update is tested as well because a single label can be
        // deep on a short path.
        if (path.size() >= MAX_TREE_DEPTH || joined.update.getDepth() > MAX_TREE_DEPTH) {
            const expression_t& at = !last.update.empty() ? last.update : !last.guard.empty() ? last.guard : last.sync;
            throw CompileError("$Too_many_branchpoints_on_a_path._Limit_is_" + std::to_string(MAX_TREE_DEPTH) + ".",
                               at.empty() ? position_t() : at.getPosition());
        }
        if (!joined.targetBranchpoint) {
            base::Pointer<Edge> compiled = compileEdge(process, joined);
            compiled->setTemplateEdge(index);
            edges.push_back(compiled);
            return;
        }
        // A path that comes back to a branch point it passed never reaches a location.
        for (const Step& step : path)
            if (step.joined.targetBranchpoint == joined.targetBranchpoint)
                return;
        // The lookup has to precede the next line, which moves joined into the new step.
        auto found = leaving.find(joined.targetBranchpoint);
        path.push_back({std::move(joined), found == leaving.end() ? &none : &found->second, 0});
    };
    enter(edge, edge);
    // For an edge into a branch point with two leaving edges to L1 and L2, enter pushes one step,
    // the next two turns compile the edges to L1 and L2, and the turn after that finds next at 2
    // and pops the step.
    while (!path.empty()) {
        Step& top = path.back();
        if (top.next == top.choices->size()) {
            path.pop_back();
            continue;
        }
        // The position advances before enter runs, because enter may push onto path and leave top
        // dangling. joinRecords has copied what it needs from top by then, and next refers to the
        // template, not to path.
        const edge_t& next = *(*top.choices)[top.next++];
        enter(joinRecords(top.joined, next), next);
    }
}

// Calls itself once per unbound parameter, going down one nested symbol each time, and lays out a
// process when values holds a value for each of them. Symbol::declare built that nesting from the
// same freeCount. With ranges 0..1 and 0..2 it makes six processes, from P(0,0) to P(1,2).
void Compiler::compileProcess(const std::string& name, Symbol* s, std::vector<int32_t>& values)
{
    // Taken before any cell is reserved for s, so that the size set at the end is the number of
    // variables added in between.
    s->setAbsoluteOffset(static_cast<int32_t>(system->getVariableCount()));
    auto* instance = static_cast<instance_t*>(s->record);
    if (!instance || !instance->baseTemplate)
        throw Bug("Process without instance");
    const template_t& templ = *instance->baseTemplate;
    // Clamped first, since a negative count would turn into a huge size_t.
    const size_t unbound = static_cast<size_t>(std::max(0, instance->freeCount));

    if (values.size() < unbound) {
        // The unbound parameters come first in the list, so the number of values chosen so far is
        // the position of the next one.
        symbol_t parameter = instance->parameters[static_cast<uint32_t>(values.size())];
        scalarInfo.enterScalarset(parameter.getType());
        // A 64-bit counter can step past the largest 32-bit upper bound and end the loop. The
        // nested symbol is reused for each value, so its offset is set anew on each pass.
        for (int64_t v = s->lower; v <= s->upper; ++v) {
            values.push_back(static_cast<int32_t>(v));
            scalarInfo.pushIndex(static_cast<uint32_t>(v));
            compileProcess(name, s->first(), values);
            scalarInfo.popIndex();
            values.pop_back();
        }
        scalarInfo.leaveScalarset();
        s->size = static_cast<int32_t>(system->getVariableCount()) - s->getAbsoluteOffset();
        return;
    }

    setScope(s);
    std::string processName = name;
    if (!values.empty()) {
        processName += "(";
        for (size_t i = 0; i < values.size(); ++i) {
            if (i > 0)
                processName += ',';
            processName += std::to_string(static_cast<uint32_t>(values[i]));
        }
        processName += ")";
    }

    base::Pointer<Process> process = new Process(templ.locations.size(), processName);
    process->setTemplateName(templ.symbol.getName());
    // This must precede the layout of the locations, because compileLocation takes the process
    // added last as its own.
    system->addProcess(process);
    // The lookup uses the name without argument values, so the instances of one set share a
    // priority.
    process->setPriority(model->getProcPriority(name));

    // Processes of one set share these symbols, so the values of the previous instance are
    // overwritten here, before the loop below turns them into the parameter list.
    for (size_t i = 0; i < unbound; ++i) {
        symbol_t parameter = instance->parameters[static_cast<uint32_t>(i)];
        if (Symbol* p = s->lookup(parameter))
            p->value = expression_t::createConstant(values[i], position_t());
    }

    std::vector<std::pair<std::string, std::string>> parameters;
    for (Symbol* child = s->first(); child; child = child->following()) {
        computeSizes(child);
        reserveCells(child);
        if (child->isParameter)
            parameters.emplace_back(child->name, child->value.empty() ? "" : child->value.toString(false));
        prepareInitialValues(child);
        declareVariable(processName + ".", child, false);
    }
    process->setParameters(std::move(parameters));

    std::vector<base::Pointer<Edge>> edges;
    int32_t n = 0;
    // The locations must be in the process by now, since compileEdge fetches both ends from it.
    for (const edge_t& edge : templ.edges) {
        // Edges leaving a branch point run as part of the edges entering it.
        if (!edge.sourceBranchpoint) {
            for (const edge_t& copy : expandSelect(edge))
                followBranchpoints(process.get(), templ, copy, n, edges);
        }
        // Counts the skipped edges too, so n stays the position in templ.edges. With edges L to B,
        // B to M and M to L, where B is a branch point, the compiled edges carry 0 and 2.
        ++n;
    }
    process->setEdges(std::move(edges));

    state_t* initial = stateOf(templ.initialLocation);
    if (initial && size_t(initial->index) < process->getLocationCount())
        process->setInitialLocation(process->getLocation(static_cast<size_t>(initial->index)));
    if (compilerSwitches().compileOnly) {
        Symbol* location = initial ? s->lookup(initial->symbol) : nullptr;
        compilerDumps().initialLocations.push_back(location ? location->getAbsoluteOffset() : -1);
    }

    setScope(s->parent);
    // Has to run while the callers' indices are still pushed, as the process is filed under the
    // current element of each open level.
    scalarInfo.addLocation(process->getIndex());
    s->size = static_cast<int32_t>(system->getVariableCount()) - s->getAbsoluteOffset();
}

void Compiler::compileLocation(Symbol* l)
{
    auto* state = static_cast<state_t*>(l->record);
    if (!state || system->getProcessCount() == 0)
        throw Bug("Location outside a process");
    Process* process = system->getProcess(system->getProcessCount() - 1);
    const int32_t processIndex = process->getIndex();
    Location* location = system->getLocationTable().add(processIndex, state->index, l->name, l->type.is(COMMITTED),
                                                         l->type.is(URGENT));
    // Set while the invariant and the cost rate are compiled, and cleared at the end of the
    // method.
    currentLocation = location;

    // A missing invariant is compiled as the constant 1, which holds at all times, but its text
    // stays empty.
    const expression_t invariant = state->invariant.empty() ? expression_t::createConstant(1) : state->invariant;
    location->setInvariant(compileGuard(invariant, base::Pointer<Expression>()),
                           state->invariant.empty() ? std::string() : state->invariant.toString(true));
    location->setCostRate(state->costRate.empty() ? constantExpression(0) : compileExpression(state->costRate));

    LocationVariable* cell = system->addLocationVariable(processIndex, location);
    // The symbol's offset is the cell of the location variable; the dumps name a location by this
    // number.
    l->setAbsoluteOffset(static_cast<int32_t>(cell->getIndex()));
    process->setLocation(static_cast<size_t>(state->index), location);

    if (compilerSwitches().compileOnly) {
        // The label is taken before the invariant is compiled again, so that the dumped address
        // belongs to the code that follows.
        uint32_t address = program->markLabel();
        compileUpdate(invariant);
        compilerDumps().locations << cell->getIndex() << ":" << processIndex << ":" << address << "\n";
    }
    currentLocation = nullptr;
}

// Expects an edge whose branch points are already resolved and whose select variables are already
// replaced. The locations it refers to must have been compiled into process.
base::Pointer<Edge> Compiler::compileEdge(Process* process, const edge_t& e)
{
    if (!e.sourceLocation || !e.targetLocation)
        throw Bug("Edge without locations");
    // The counter is not reset here, so the limit spans the edges of several processes. With a
    // limit of 100, the hundredth edge passes and the next one throws.
    if (++compiledEdges > maxEdges()) {
        // Paths through branch points may multiply the edges of a template.
        const expression_t& at = !e.guard.empty() ? e.guard : !e.update.empty() ? e.update : e.sync;
        throw tooManyEdges(at.empty() ? position_t() : at.getPosition());
    }
    base::Pointer<Edge> edge = new Edge();
    Location* source = process->getLocation(static_cast<size_t>(e.sourceLocation->index));
    Location* target = process->getLocation(static_cast<size_t>(e.targetLocation->index));
    edge->setSource(source);
    edge->setTarget(target);
    edge->setControllable(e.controllable);

    const expression_t guard = e.guard.empty() ? expression_t::createConstant(1) : e.guard;
    // The clock part is compiled apart from the full guard; a guard without clocks, such as i ==
    // 2, gets the constant 1 here.
    expression_t clocks = clockPart(guard);
    if (clocks.empty())
        clocks = expression_t::createConstant(1);
    const uint32_t guardAddress = program->markLabel();
    base::Pointer<Expression> dataGuard = compileExpression(guard);
    base::Pointer<Expression> clockGuard = compileGuard(clocks, base::Pointer<Expression>());
    edge->setGuard(dataGuard, clockGuard, guard.toString(true));

    const expression_t update = e.update.empty() ? expression_t::createConstant(1) : e.update;
    const uint32_t updateAddress = program->markLabel();
    edge->setUpdate(compileUpdate(update), update.toString(true));
    CellSet mayWrite;
    std::set<const Symbol*> walked;
    analyser->collectPossibleWrites(update, mayWrite, walked);
    edge->addPossibleWrites(mayWrite);

    uint32_t syncAddress = 0;
    // An edge without synchronisation gets the constant 0, no channel values and the text tau.
    if (e.sync.empty()) {
        syncAddress = program->markLabel();
        edge->setSync(compileExpression(expression_t::createConstant(0)), std::set<int32_t>(), "tau");
    } else {
        PlaceSet places;
        analyser->collectPossibleIndex(e.sync[0], places);
        std::set<int32_t> ids;
        collectChannelValues(places, ids);
        std::set<int32_t> channelValues;
        // The sign tells the two directions apart: channel 3 is stored as -3 for SYNC_QUE and as 3
        // otherwise.
        for (int32_t id : ids)
            channelValues.insert(e.sync.getSync() == SYNC_QUE ? -id : id);
        syncAddress = program->markLabel();
        edge->setSync(compileExpression(e.sync), std::move(channelValues), e.sync.toString(true));
    }

    if (compilerSwitches().compileOnly) {
        // Relies on the scope that compileProcess set to the process symbol; a location not found
        // there is dumped as -1.
        auto cellOf = [&](const state_t* state) {
            Symbol* location = scope ? scope->lookup(state->symbol) : nullptr;
            return location ? location->getAbsoluteOffset() : -1;
        };
        // The addresses are written as guard, synchronisation, update, although the update was
        // compiled before the synchronisation.
        compilerDumps().edges << process->getIndex() << ":" << cellOf(e.sourceLocation) << ":"
                              << cellOf(e.targetLocation) << ":" << guardAddress << ":" << syncAddress << ":"
                              << updateAddress << "\n";
    }
    return edge;
}

std::deque<edge_t> Compiler::expandSelect(const edge_t& e)
{
    std::deque<edge_t> result;
    if (e.select.isNull() || e.select.getSize() == 0) {
        result.push_back(e);
        return result;
    }
    std::vector<range_t> ranges;
    std::vector<symbol_t> parameters;
    uint64_t combinations = 1;
    for (uint32_t i = 0; i < e.select.getSize(); ++i) {
        parameters.push_back(e.select[i]);
        ranges.push_back(evaluateRange(e.select[i].getType()));
        // The range 2..5 counts 4 values, and an empty range counts as 1 so that the product never
        // drops to zero. The 64-bit sum holds even the full 32-bit range.
        const int64_t values = std::max<int64_t>(1, int64_t(ranges.back().upper) - int64_t(ranges.back().lower) + 1);
        // Since the test below runs for each range, the product is within the limit whenever
        // another range is multiplied in. Ranges 0..9 and 0..9 give 10, then 100.
        combinations = std::min<uint64_t>(combinations * uint64_t(values), uint64_t(1) << 40);
        // Refused before the first copy of the edge is made.
        if (compiledEdges + combinations > maxEdges())
            throw tooManyEdges(declaredPosition(e.select[i].getType()));
    }
    // Selecting i from 0..1 on the guard x > i yields two copies, with x > 0 and x > 1. The copies
    // keep their select list, but the variables in the three labels are gone.
    forEachCombination(ranges, [&](const std::vector<int32_t>& values) {
        edge_t copy = e;
        for (size_t k = 0; k < parameters.size(); ++k) {
            copy.guard = substitute(copy.guard, parameters[k], values[k]);
            copy.sync = substitute(copy.sync, parameters[k], values[k]);
            copy.update = substitute(copy.update, parameters[k], values[k]);
        }
        result.push_back(std::move(copy));
    });
    return result;
}

// Joins exactly two edges, so b must end in a location: compileEdge throws when the target
// location is null.
base::Pointer<Edge> Compiler::joinEdges(Process* process, const edge_t& a, const edge_t& b)
{
    edge_t e = joinRecords(a, b);
    e.targetBranchpoint = nullptr;
    return compileEdge(process, e);
}
