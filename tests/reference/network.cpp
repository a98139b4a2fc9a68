/*
 * Turns a parsed system into explicit processes, edges and storage cells in one constructor, with
 * small helpers before it. Globals are laid out first because process parameters and initialisers
 * are evaluated against them, and each process copy is then built in a scope of its own.
 * Interpreters that read the half-built network do the evaluating and laying out, so every name
 * must have its place before an expression uses it. Channel priorities follow once the number of
 * channels is final, and the largest constant is gathered last. A construct the explorer does not
 * decide throws Undecided, and a cyclic priority order throws ModelFault, so no network results in
 * either case.
 */
#include "reference/network.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>

#include "lang/function.h"
#include "lang/statement.h"
#include "reference/interpreter.h"

namespace reference {

using namespace ORVA;
using namespace ORVA::Constants;

namespace {

// The forms of argument whose place a reference parameter can share. An argument of another form,
// such as a literal or a sum, is stored as a value of its own instead.
bool isLValueKind(kind_t k) { return k == IDENTIFIER || k == ARRAY || k == DOT; }

/// Raises the bound to the largest absolute integer constant of an expression.
void raise(const expression_t& e, int32_t& bound)
{
    if (e.empty())
        return;
    // The arithmetic is done in 64 bits because the absolute value of INT32_MIN does not fit in
    // 32; it is then capped at INT32_MAX.
    if (e.getKind() == CONSTANT)
        bound = int32_t(std::min<int64_t>(INT32_MAX, std::max<int64_t>(bound, std::llabs(int64_t(e.getValue())))));
    for (uint32_t i = 0; i < e.getSize(); ++i)
        raise(e[i], bound);
}

/// Raises the bound over every expression of a function body.
class ConstantBound : public ExpressionVisitor {
public:
    explicit ConstantBound(int32_t& bound) : bound(bound) {}
    void visitExpression(expression_t expr) override { raise(expr, bound); }

private:
    int32_t& bound;
};

/// Every combination of values of the ranges (lower, count); the first range
/// varies fastest when firstFastest, slowest otherwise.
std::vector<std::vector<int32_t>> combinations(const std::vector<std::pair<int32_t, int32_t>>& ranges,
                                               bool firstFastest)
{
    // Works like an odometer. For the ranges (0,2) and (5,3) with firstFastest false the result is
    // (0,5), (0,6), (0,7), (1,5), (1,6), (1,7). With no ranges there is exactly one, empty,
    // combination, so a process without free parameters still gets one copy and an edge without
    // selects is still added once.
    std::vector<std::vector<int32_t>> all;
    std::vector<int32_t> current;
    for (const auto& [lower, count] : ranges) {
        // One empty range leaves nothing to choose, so there are no combinations at all: the
        // process gets no copy, or the edge is dropped.
        if (count <= 0)
            return all;
        current.push_back(lower);
    }
    while (true) {
        all.push_back(current);
        size_t k = 0;
        for (; k < ranges.size(); ++k) {
            // k counts positions from the fastest one and i is the range it stands for, so a carry
            // moves from the fastest range towards the slowest.
            const size_t i = firstFastest ? k : ranges.size() - 1 - k;
            if (current[i] < ranges[i].first + ranges[i].second - 1) {
                ++current[i];
                break;
            }
            current[i] = ranges[i].first;
        }
        // Every position wrapped back to its lower value, so the last combination has already been
        // stored.
        if (k == ranges.size())
            return all;
    }
}

std::string valuesText(const std::vector<int32_t>& values)
{
    std::string text;
    for (size_t i = 0; i < values.size(); ++i)
        text += (i > 0 ? "," : "") + std::to_string(values[i]);
    return text;
}

} // namespace

Network::Network(TimedAutomataSystem& system) : model(system)
{
    // Channel 0 is reserved before anything is declared, so that no declared channel gets that
    // number. The priority code uses it for the default level.
    channels.push_back({});
    // Initialisers are evaluated over the initial cells only. There is no region and there are no
    // locations yet, so they may not depend on either.
    Valuation building{&initial, nullptr, nullptr};

    Interpreter global(*this, building, &constants);
    for (variable_t& v : system.getGlobals().variables) {
        if (v.symbol.getName() == "t(0)")
            continue;
        const type_t type = v.symbol.getType();
        const Store store = type.isConstant() ? Store::Constant : Store::State;
        globals[v.symbol] = global.declare(type, store, v.symbol.getName(), global.initialValues(type, v.initialiser),
                                           *this);
    }

    for (instance_t& instance : system.getProcesses()) {
        template_t* templ = instance.baseTemplate;
        Expansion expansion;
        // The copies of one instance are consecutive from this index, with the last free parameter
        // fastest. With two free parameters ranging over 0..1 and 0..2, the copy (1,2) is at first
        // + 1*3 + 2 = first + 5.
        expansion.first = int32_t(processes.size());
        for (int32_t i = 0; i < instance.freeCount; ++i) {
            const Cell r = global.range(instance.parameters[uint32_t(i)].getType());
            expansion.ranges.push_back({r.lower, r.upper - r.lower + 1});
        }
        expansions[&instance] = expansion;
        for (const std::vector<int32_t>& values : combinations(expansion.ranges, false)) {
            Process p;
            p.templ = templ;
            p.priority = system.getProcPriority(instance.symbol.getName());
            p.name = instance.symbol.getName() + (values.empty() ? "" : "(" + valuesText(values) + ")");
            Interpreter local(*this, building, &constants);
            // The scope is entered while still empty and filled below, so each later argument,
            // initialiser or range sees the parameters and variables placed before it.
            local.enter(&p.scope);
            // Free parameters take the values of this copy; the bound ones
            // their arguments, in parameter order (an argument may name an
            // earlier parameter of a partial instantiation).
            for (uint32_t i = 0; i < instance.parameters.getSize(); ++i) {
                const symbol_t parameter = instance.parameters[i];
                const type_t type = parameter.getType();
                const std::string name = p.name + "." + parameter.getName();
                if (int32_t(i) < instance.freeCount) {
                    const Store store = type.isConstant() ? Store::Constant : Store::State;
                    p.scope[parameter] = local.declare(type, store, name, {values[i]}, *this);
                    continue;
                }
                auto binding = instance.bindings.find(parameter);
                if (binding == instance.bindings.end())
                    throw Undecided("the unbound parameter " + name);
                const expression_t& argument = binding->second;
                if (type.is(REF) && isLValueKind(argument.getKind())) {
                    // A reference parameter gets the argument's own place and no new cells, so a
                    // write through the parameter changes the argument itself, and copies given
                    // the same argument share it.
                    p.scope[parameter] = local.place(argument);
                } else {
                    // A reference bound to a plain value has no place to share, so the value is
                    // kept as a constant of this copy.
                    const Store store = type.isConstant() || type.is(REF) ? Store::Constant : Store::State;
                    p.scope[parameter] = local.declare(type, store, name, local.cells(argument), *this);
                }
            }
            for (variable_t& v : templ->variables) {
                const type_t type = v.symbol.getType();
                const Store store = type.isConstant() ? Store::Constant : Store::State;
                p.scope[v.symbol] = local.declare(type, store, p.name + "." + v.symbol.getName(),
                                                  local.initialValues(type, v.initialiser), *this);
            }
            p.locations.resize(templ->locations.size());
            for (state_t& s : templ->locations) {
                // Locations are stored by their index and not by their order in the list, since
                // edges and the initial location refer to them by that index.
                Location& l = p.locations[size_t(s.index)];
                l.name = s.symbol.getName();
                l.committed = s.symbol.getType().is(COMMITTED);
                l.urgent = s.symbol.getType().is(URGENT);
                l.invariant = s.invariant;
                if (!s.costRate.empty())
                    throw Undecided("a cost rate");
            }
            p.initial = stateOf(templ->initialLocation)->index;
            int32_t index = -1;
            for (edge_t& e : templ->edges) {
                // Counts edges of the template, not of the process: every edge expanded from one
                // template edge carries the same templateEdge.
                ++index;
                if (e.sourceLocation == nullptr || e.targetLocation == nullptr)
                    throw Undecided("a branch point");
                std::vector<symbol_t> selects;
                std::vector<std::pair<int32_t, int32_t>> ranges;
                for (uint32_t i = 0; !e.select.isNull() && i < e.select.getSize(); ++i) {
                    selects.push_back(e.select[i]);
                    const Cell r = local.range(e.select[i].getType());
                    ranges.push_back({r.lower, r.upper - r.lower + 1});
                }
                // Here the first select varies fastest, unlike the free parameters above, which
                // fixes the order of the expanded edges.
                for (const std::vector<int32_t>& chosen : combinations(ranges, true)) {
                    Edge edge;
                    edge.source = e.sourceLocation->index;
                    edge.target = e.targetLocation->index;
                    edge.guard = e.guard;
                    edge.sync = e.sync;
                    edge.update = e.update;
                    edge.templateEdge = index;
                    edge.text = p.name + "." + e.sourceLocation->symbol.getName() + "->" +
                                e.targetLocation->symbol.getName();
                    for (size_t i = 0; i < selects.size(); ++i) {
                        // The chosen value becomes a new constant cell that the edge's expressions
                        // read by the select's name. The place takes the size before the push as
                        // its index, and constants and constantCells must grow together so that
                        // one index serves both.
                        edge.select[selects[i]] = {selects[i].getType(), Store::Constant, int32_t(constants.size()), 0, 0};
                        constants.push_back(chosen[i]);
                        // The full integer range puts no limit on the cell, as the value was
                        // already taken from the select's range.
                        constantCells.push_back({selects[i].getName(), INT32_MIN, INT32_MAX, false});
                        edge.text += (i == 0 ? " [" : ",") + selects[i].getName() + "=" + std::to_string(chosen[i]);
                    }
                    if (!selects.empty())
                        edge.text += "]";
                    p.edges.push_back(std::move(edge));
                }
            }
            processes.push_back(std::move(p));
        }
    }

    // Channel priorities: each '<' group ranks above the group before it; an
    // array names all its channels; the default level stands for every
    // channel no declaration names, and for internal edges.
    const size_t n = channels.size();
    // priority[a][b] means that channel a ranks above channel b. The matrix is sized here because
    // processes may have declared further channels.
    priority.assign(n, std::vector<bool>(n, false));
    std::vector<bool> mentioned(n, false);
    auto idsOf = [&](const expression_t& e, std::vector<size_t>& out) {
        // An empty expression stands for the default level, channel 0.
        if (e.empty()) {
            out.push_back(0);
            mentioned[0] = true;
            return;
        }
        const Place p = global.place(e);
        const int32_t count = global.counts(p.type).channels;
        for (int32_t k = 0; k < count; ++k) {
            out.push_back(size_t(p.channels + k));
            mentioned[size_t(p.channels + k)] = true;
        }
    };
    auto rank = [&](const std::vector<size_t>& higher, const std::vector<size_t>& lower) {
        for (size_t a : higher)
            for (size_t b : lower)
                priority[a][b] = true;
    };
    // For "a < b, c < d" the first '<' ranks {a} over nothing, the second ranks {b, c} over {a},
    // and the call after the loop ranks {d} over {b, c}. Only neighbouring groups are related
    // here; d over a comes from the closure below.
    for (const chan_priority_t& declaration : system.getChanPriorities()) {
        std::vector<size_t> lower, current;
        idsOf(declaration.head, current);
        for (const auto& [separator, channel] : declaration.tail) {
            if (separator == '<') {
                rank(current, lower);
                lower = current;
                current.clear();
            }
            idsOf(channel, current);
        }
        rank(current, lower);
    }
    // Channels that no declaration names copy the relations of channel 0 to the named ones and
    // stay unordered among themselves. If the default level is not named either, they remain
    // unrelated to every channel.
    if (mentioned[0])
        for (size_t i = 1; i < n; ++i)
            for (size_t j = 1; j < n; ++j)
                if (mentioned[i] && !mentioned[j]) {
                    priority[i][j] = priority[i][0];
                    priority[j][i] = priority[0][i];
                }
    // Transitive closure. The intermediate channel k must be the outermost loop for a single pass
    // to find chains of any length.
    for (size_t k = 0; k < n; ++k)
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < n; ++j)
                if (priority[i][k] && priority[k][j])
                    priority[i][j] = true;
    // After the closure a cycle shows as a channel ranking above itself: "a < b" in one
    // declaration and "b < a" in another set priority[a][a].
    for (size_t i = 0; i < n; ++i)
        if (priority[i][i])
            throw ModelFault("inconsistent channel priorities");

    before = system.getBeforeUpdate();
    after = system.getAfterUpdate();

    // The largest constant: of every expression the processes run, of the
    // initialisers, and of the small ranges (a value of one may become a clock's).
    auto functions = [&](std::list<function_t>& list) {
        for (function_t& f : list)
            if (f.body) {
                ConstantBound bound(largestConstant);
                f.body->accept(&bound);
            }
    };
    functions(system.getGlobals().functions);
    // Named constants count through their initialisers: a guard such as x <= N holds only the name
    // N, which raise does not look up.
    for (variable_t& v : system.getGlobals().variables)
        raise(v.initialiser, largestConstant);
    for (template_t& t : system.getTemplates()) {
        functions(t.functions);
        for (variable_t& v : t.variables)
            raise(v.initialiser, largestConstant);
        for (state_t& s : t.locations)
            raise(s.invariant, largestConstant);
        for (edge_t& e : t.edges) {
            raise(e.guard, largestConstant);
            raise(e.update, largestConstant);
        }
    }
    // A cell of range -10..5 raises the bound to at least 10. Wider ranges are left out, since one
    // plain integer would otherwise push the bound up to its whole range, and booleans are
    // skipped.
    for (const Cell& c : cells)
        if (!c.boolean && c.lower >= -64 && c.upper <= 64)
            largestConstant = std::max({largestConstant, std::abs(c.lower), std::abs(c.upper)});
    raise(before, largestConstant);
    raise(after, largestConstant);
}

} // namespace reference
