// The model a trace of the command server runs on, read apart from the
// engine into the reference network, and what a trace's states and steps
// must be in it: the reading of reply lines in the protocol's groups, the
// names of a loaded system, zones as matrices of bounds, and the model's
// guards, invariants, updates and synchronisations taken on them.
#pragma once

#include "lang/read/model_loading.h"
#include "reference/interpreter.h"
#include "reference/network.h"
#include "reference/query_reader.h"
#include "reference/region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace servertest {

inline std::vector<int64_t> numbers(const std::string& text)
{
    std::istringstream in(text);
    std::vector<int64_t> result;
    for (int64_t n; in >> n;)
        result.push_back(n);
    return result;
}

inline std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> result;
    for (std::string w; in >> w;)
        result.push_back(w);
    return result;
}

/// Reads reply lines in the protocol's groups.
class Reader {
public:
    explicit Reader(const std::string& text)
    {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    bool atEnd() const { return at >= lines.size(); }
    std::string line() { return at < lines.size() ? lines[at++] : std::string("<end>"); }
    /// Lines up to a "." line, joined with newlines (the "." excluded).
    std::string group()
    {
        std::string text;
        for (std::string l = line(); l != "." && l != "<end>"; l = line())
            text += l + "\n";
        return text;
    }

    /// A symbolic state as its text, and its locations, zone entries (i, j, w) and values.
    struct State {
        std::string text, locations, values;
        std::vector<std::vector<int64_t>> entries{};
    };
    State state()
    {
        State s;
        s.locations = group();
        s.text = s.locations + ".\n";
        for (std::string entry = line(); entry != "." && entry != "<end>"; entry = line()) {
            s.text += entry + "\n" + group() + ".\n";
            s.entries.push_back(numbers(entry));
        }
        s.text += ".\n";
        s.values = group();
        s.text += s.values + ".\n";
        return s;
    }

private:
    std::vector<std::string> lines;
    size_t at = 0;
};

/// The names of a loaded system's variables, clocks and processes, from the
/// reply of newXMLSystem3.
struct Description {
    std::vector<std::string> variables, clocks, processes;
};

inline bool endsString(const std::string& line)
{
    size_t dots = 0;
    while (dots < line.size() && line[line.size() - 1 - dots] == '.')
        ++dots;
    return dots % 2 == 1;
}

inline Description describe(const std::string& text)
{
    Description d;
    Reader r(text);
    r.line();   // "ok"
    r.group();  // the warnings
    r.line();   // "1"
    d.variables = words(r.group());
    d.clocks = words(r.group());
    for (std::string name = r.line(); name != "." && name != "<end>"; name = r.line()) {
        d.processes.push_back(name);
        r.line();  // the template
        // Parameter bindings: a name line, then the argument sent as a string,
        // whose last line ends in an odd run of dots.
        for (std::string parameter = r.line(); parameter != "." && parameter != "<end>"; parameter = r.line()) {
            std::string argument = r.line();
            while (argument != "<end>" && !endsString(argument))
                argument = r.line();
        }
        r.line();  // the edge numbers
    }
    return d;
}

/// A bound on a clock difference x_i - x_j: below c when strict, at most c
/// otherwise; c at INF bounds nothing.
struct Bound {
    static constexpr int64_t INF = INT64_MAX / 4;
    int64_t c = INF;
    bool strict = true;

    bool operator<(const Bound& o) const { return c < o.c || (c == o.c && strict && !o.strict); }
    Bound operator+(const Bound& o) const
    {
        if (c == INF || o.c == INF)
            return {};
        return {c + o.c, strict || o.strict};
    }
};

/// A zone of clock valuations as a matrix of bounds, the reference clock 0 first.
class Zone {
public:
    /// Every clock at least 0, nothing else.
    explicit Zone(size_t n) : n(n), bounds(n * n)
    {
        for (size_t i = 0; i < n; ++i) {
            at(i, i) = {0, false};
            at(0, i) = {0, false};
        }
    }
    /// A state's zone as the protocol writes it: w is 2c for x_i - x_j <= c, 2c + 1 for < c.
    static Zone of(const Reader::State& s, size_t n)
    {
        Zone z(n);
        for (const std::vector<int64_t>& e : s.entries) {
            EXPECT_EQ(3u, e.size());
            if (e.size() == 3 && size_t(e[0]) < n && size_t(e[1]) < n)
                z.constrain(size_t(e[0]), size_t(e[1]), {e[2] >> 1, (e[2] & 1) != 0});
        }
        return z;
    }

    Bound& at(size_t i, size_t j) { return bounds[i * n + j]; }
    const Bound& at(size_t i, size_t j) const { return bounds[i * n + j]; }
    void constrain(size_t i, size_t j, Bound b)
    {
        if (b < at(i, j))
            at(i, j) = b;
    }
    /// Tightens every bound by the paths through the others; false when nothing is left.
    bool close()
    {
        for (size_t k = 0; k < n; ++k)
            for (size_t i = 0; i < n; ++i)
                for (size_t j = 0; j < n; ++j)
                    constrain(i, j, at(i, k) + at(k, j));
        for (size_t i = 0; i < n; ++i)
            if (at(i, i) < Bound{0, false})
                return false;
        return true;
    }
    /// x := v on a closed zone.
    void reset(size_t x, int64_t v)
    {
        for (size_t j = 0; j < n; ++j) {
            at(x, j) = at(0, j) + Bound{v, false};
            at(j, x) = at(j, 0) + Bound{-v, false};
        }
        at(x, x) = {0, false};
    }
    /// Lets any amount of time pass.
    void up()
    {
        for (size_t i = 1; i < n; ++i)
            at(i, 0) = {};
    }
    /// Adds every valuation from which time leads into the zone, on a closed zone.
    void down()
    {
        for (size_t i = 1; i < n; ++i)
            at(0, i) = {0, false};
        close();
    }
    /// The parts of the zones outside the closed cut (not disjoint).
    static std::vector<Zone> minus(const std::vector<Zone>& zones, const Zone& cut)
    {
        std::vector<Zone> parts;
        for (Zone rest : zones)
            for (size_t i = 0; i < rest.n; ++i)
                for (size_t j = 0; j < rest.n; ++j) {
                    const Bound b = cut.at(i, j);
                    if (i == j || b.c == Bound::INF)
                        continue;
                    Zone part = rest;
                    part.constrain(j, i, Bound{-b.c, !b.strict});
                    if (part.close())
                        parts.push_back(part);
                    rest.constrain(i, j, b);
                    if (!rest.close())
                        i = j = rest.n;
                }
        return parts;
    }
    /// Whether the closed zone holds every valuation of the other closed one.
    bool includes(const Zone& other) const
    {
        for (size_t k = 0; k < bounds.size(); ++k)
            if (bounds[k] < other.bounds[k])
                return false;
        return true;
    }
    /// Whether every valuation of the closed zone keeps the bound.
    bool keeps(size_t i, size_t j, Bound b) const { return !(b < at(i, j)); }
private:
    size_t n;
    std::vector<Bound> bounds;
};

/// A condition of the model split into its clock bounds (i, j, bound) and
/// whether its other conjuncts hold.
struct Condition {
    std::vector<std::tuple<size_t, size_t, Bound>> clocks;
    bool data = true;
};

/// The model the engine was loaded with, read apart from the engine into the
/// reference network; the protocol's processes, variables and clocks are
/// found in it by name.
class Model {
public:
    Model(const std::string& xml, const Description& d) : description(d)
    {
        ORVA::loadXMLModelFromBuffer(xml.c_str(), &system, true);
        EXPECT_FALSE(system.hasErrors());
        network = std::make_unique<reference::Network>(system);
        largest = std::max(1, network->largestConstant);
        for (const std::string& name : d.processes)
            processOf.push_back(indexOf(name, [&](size_t k) { return network->processes[k].name; },
                                        network->processes.size()));
        EXPECT_EQ(network->cells.size(), d.variables.size());
        for (const std::string& name : d.variables)
            cellOf.push_back(indexOf(name, [&](size_t k) { return network->cells[k].name; }, network->cells.size()));
        EXPECT_EQ(network->clocks.size() + 1, d.clocks.size());
        for (const std::string& name : network->clocks)
            clockOf.push_back(indexOf(name, [&](size_t k) { return d.clocks[k]; }, d.clocks.size()));
    }

    /// What the first state of a trace breaks: it holds the initial locations
    /// and values, and its zone is what time makes of every clock at 0.
    std::string checkInitial(const Reader::State& s)
    {
        const std::vector<int32_t> locations = locationsOf(s), values = valuesOf(s);
        for (size_t p = 0; p < locations.size(); ++p)
            if (locations[p] != network->processes[p].initial)
                return network->processes[p].name + " does not start in its initial location";
        if (values != network->initial)
            return "the first values are not the initial ones";
        Zone start(description.clocks.size());
        for (size_t k = 1; k < description.clocks.size(); ++k)
            start.reset(k, 0);
        if (!reaches(start, s))
            return "the first zone is not what time makes of every clock at 0";
        return invariantBroken(s);
    }

    /// What a step breaks, or empty when both states keep their invariants
    /// and some choice of the edges named by the edge line (their select
    /// values) leaves the locations before for those after, synchronises, has
    /// its guards hold, gives the values after, and makes of the zone before
    /// exactly the zone after.
    std::string checkStep(const Reader::State& before, const std::string& edgeLine, const Reader::State& after)
    {
        if (std::string broken = invariantBroken(before); !broken.empty())
            return "before: " + broken;
        if (std::string broken = invariantBroken(after); !broken.empty())
            return "after: " + broken;
        const std::vector<int64_t> line = numbers(edgeLine);
        if (line.empty() || line.size() != size_t(2 * line[0] + 1))
            return "a malformed edge line";
        std::vector<int32_t> from = locationsOf(before), to = locationsOf(after);
        // Per edge of the line: its process and the network edges its template edge expands into.
        std::vector<std::pair<size_t, std::vector<const reference::Edge*>>> choices;
        std::vector<bool> moved(from.size(), false);
        for (int64_t k = 0; k < line[0]; ++k) {
            const size_t protocolProcess = size_t(line[size_t(1 + 2 * k)]);
            const int64_t templateEdge = line[size_t(2 + 2 * k)] - 1;
            if (protocolProcess >= processOf.size())
                return "no process " + std::to_string(protocolProcess);
            const size_t p = processOf[protocolProcess];
            const reference::Process& process = network->processes[p];
            if (templateEdge < 0 || size_t(templateEdge) >= process.templ->edges.size())
                return process.name + " has no edge " + std::to_string(templateEdge);
            const ORVA::edge_t& e = process.templ->edges[size_t(templateEdge)];
            std::vector<const reference::Edge*> candidates;
            for (const reference::Edge& edge : process.edges)
                if (edge.guard == e.guard && edge.sync == e.sync && edge.update == e.update &&
                    edge.source == e.sourceLocation->index && edge.target == e.targetLocation->index)
                    candidates.push_back(&edge);
            if (candidates.empty())
                return "no edge of " + process.name;
            if (candidates[0]->source != from[p] || candidates[0]->target != to[p])
                return candidates[0]->text + " does not join the locations";
            moved[p] = true;
            choices.push_back({p, candidates});
        }
        for (size_t p = 0; p < from.size(); ++p)
            if (!moved[p] && from[p] != to[p])
                return network->processes[p].name + " moves without an edge";

        // Every combination of the candidates, the first edge's varying fastest.
        std::vector<size_t> pick(choices.size(), 0);
        std::string failure;
        do {
            Edges edges;
            for (size_t k = 0; k < choices.size(); ++k)
                edges.push_back({choices[k].first, choices[k].second[pick[k]]});
            failure = checkEdges(before, edges, after);
            if (failure.empty())
                return failure;
        } while (next(pick, choices));
        return failure;
    }

    /// Whether the last state of a trace decides the query as the verdict
    /// says: E<> q found a state where q holds, A[] q one where it fails.
    std::string checkVerdict(const std::string& query, char verdict, const Reader::State& last)
    {
        reference::QueryReader reader(&system);
        const ORVA::expression_t q = reader.read(query);
        if (q.empty())
            return "the query does not read";
        std::vector<int32_t> values = valuesOf(last), locations = locationsOf(last);
        reference::Interpreter interpreter(*network, {&values, nullptr, &locations});
        interpreter.setDeadlock(deadlocked(last));
        const bool holds = interpreter.holds(q[0]);
        if (q.getKind() == ORVA::Constants::EF && verdict == 'T')
            return holds ? "" : "E<> found a state where its predicate does not hold";
        if (q.getKind() == ORVA::Constants::AG && verdict == 'F')
            return holds ? "A[] found a state where its predicate holds" : "";
        return "a verdict a trace does not show";
    }

private:
    template <typename NameOf>
    static size_t indexOf(const std::string& name, NameOf nameOf, size_t count)
    {
        for (size_t k = 0; k < count; ++k)
            if (nameOf(k) == name)
                return k;
        ADD_FAILURE() << name << " is not in the model";
        return 0;
    }

    static bool next(std::vector<size_t>& pick,
                     const std::vector<std::pair<size_t, std::vector<const reference::Edge*>>>& choices)
    {
        for (size_t k = 0; k < pick.size(); ++k) {
            if (++pick[k] < choices[k].second.size())
                return true;
            pick[k] = 0;
        }
        return false;
    }

    /// The state's locations by network process.
    std::vector<int32_t> locationsOf(const Reader::State& s) const
    {
        const std::vector<int64_t> protocol = numbers(s.locations);
        std::vector<int32_t> locations(network->processes.size(), -1);
        EXPECT_EQ(protocol.size(), locations.size());
        for (size_t k = 0; k < protocol.size() && k < processOf.size(); ++k)
            locations[processOf[k]] = int32_t(protocol[k]);
        return locations;
    }

    /// The state's values by network cell.
    std::vector<int32_t> valuesOf(const Reader::State& s) const
    {
        const std::vector<int64_t> protocol = numbers(s.values);
        std::vector<int32_t> values(network->cells.size(), 0);
        EXPECT_EQ(protocol.size(), values.size());
        for (size_t k = 0; k < protocol.size() && k < cellOf.size(); ++k)
            values[cellOf[k]] = int32_t(protocol[k]);
        return values;
    }

    /// Splits a condition into clock bounds and the truth of its other conjuncts.
    void split(reference::Interpreter& interpreter, const ORVA::expression_t& e, Condition& out)
    {
        using namespace ORVA::Constants;
        if (e.empty())
            return;
        const kind_t kind = e.getKind();
        if (kind == AND) {
            split(interpreter, e[0], out);
            split(interpreter, e[1], out);
            return;
        }
        if (kind < LT || kind > GT || (!isClock(e[0]) && !isClock(e[1]))) {
            out.data = out.data && interpreter.holds(e);
            return;
        }
        // sum of coefficient * clock + constant ~ 0
        std::map<size_t, int64_t> terms;
        int64_t constant = 0;
        addTerm(interpreter, e[0], 1, terms, constant);
        addTerm(interpreter, e[1], -1, terms, constant);
        size_t plus = 0, minus = 0;
        for (const auto& [clock, coefficient] : terms) {
            if (coefficient == 1 && plus == 0)
                plus = clock;
            else if (coefficient == -1 && minus == 0)
                minus = clock;
            else if (coefficient != 0)
                ADD_FAILURE() << "a clock condition beyond a difference: " << e.toString();
        }
        const int64_t c = -constant;  // x_plus - x_minus ~ c
        if (kind == LE || kind == LT || kind == EQ)
            out.clocks.push_back({plus, minus, Bound{c, kind == LT}});
        if (kind == GE || kind == GT || kind == EQ)
            out.clocks.push_back({minus, plus, Bound{-c, kind == GT}});
        if (kind == NEQ)
            ADD_FAILURE() << "a clock disequality: " << e.toString();
    }

    static bool isClock(const ORVA::expression_t& e)
    {
        const ORVA::type_t t = e.getType();
        return !t.unknown() && (t.is(ORVA::Constants::CLOCK) || t.is(ORVA::Constants::DIFF));
    }

    void addTerm(reference::Interpreter& interpreter, const ORVA::expression_t& e, int64_t sign,
                 std::map<size_t, int64_t>& terms, int64_t& constant)
    {
        using namespace ORVA::Constants;
        if (!isClock(e))
            constant += sign * interpreter.value(e);
        else if (e.getKind() == PLUS || e.getKind() == MINUS) {
            addTerm(interpreter, e[0], sign, terms, constant);
            addTerm(interpreter, e[1], e.getKind() == PLUS ? sign : -sign, terms, constant);
        } else
            terms[clockOf[size_t(interpreter.clockOf(e))]] += sign;
    }

    /// The invariants of the locations, split.
    Condition invariantOf(std::vector<int32_t>& values, std::vector<int32_t>& locations)
    {
        reference::Interpreter interpreter(*network, {&values, nullptr, &locations});
        Condition invariant;
        for (size_t p = 0; p < locations.size(); ++p) {
            const reference::Process& process = network->processes[p];
            interpreter.enter(&process.scope);
            split(interpreter, process.locations[size_t(locations[p])].invariant, invariant);
            interpreter.leave();
        }
        return invariant;
    }

    /// What the invariants of the state's locations say of it: their other
    /// conjuncts must hold on its values, their clock bounds on all its zone.
    std::string invariantBroken(const Reader::State& s)
    {
        std::vector<int32_t> values = valuesOf(s), locations = locationsOf(s);
        Zone zone = Zone::of(s, description.clocks.size());
        if (!zone.close())
            return "an empty zone";
        for (size_t p = 0; p < locations.size(); ++p)
            if (locations[p] < 0 || size_t(locations[p]) >= network->processes[p].locations.size())
                return network->processes[p].name + " is in no location";
        const Condition invariant = invariantOf(values, locations);
        bool kept = invariant.data;
        for (const auto& [i, j, b] : invariant.clocks)
            kept = kept && zone.keeps(i, j, b);
        return kept ? "" : "the invariants of the locations do not hold";
    }

    using Edges = std::vector<std::pair<size_t, const reference::Edge*>>;  // process, edge

    static bool sends(const reference::Edge* edge)
    {
        return !edge->sync.empty() && edge->sync.getSync() == ORVA::Constants::SYNC_BANG;
    }

    bool broadcasts(int32_t channel) const { return network->channels[size_t(channel)].broadcast; }

    /// The channel an edge synchronises on.
    int32_t channelOf(size_t p, const reference::Edge* edge, std::vector<int32_t>& values,
                      std::vector<int32_t>& locations)
    {
        reference::Interpreter interpreter(*network, {&values, nullptr, &locations});
        interpreter.enter(&network->processes[p].scope);
        interpreter.enter(&edge->select);
        return interpreter.place(edge->sync[0]).channels;
    }

    using Resets = std::vector<std::pair<size_t, int32_t>>;  // clock, value

    /// Takes the edges (the sender's first) from the values, locations and
    /// zone: false when a guard fails on the values or the clock guards
    /// leave nothing of the zone; otherwise the zone is closed to where the
    /// guards hold, the values and locations are those after the edges, and
    /// resets holds the clocks the updates set.
    bool take(const Edges& edges, std::vector<int32_t>& values, std::vector<int32_t>& locations, Zone& zone,
              Resets& resets)
    {
        using namespace ORVA::Constants;
        // The updates write clocks into a region whose clocks start above every
        // constant, so that the ones they set can be told afterwards.
        reference::Region region(int32_t(network->clocks.size()), largest);
        while (region.delay()) {
        }
        reference::Interpreter interpreter(*network, {&values, &region, &locations});
        for (const auto& [p, edge] : edges) {
            Condition guard;
            interpreter.enter(&network->processes[p].scope);
            interpreter.enter(&edge->select);
            split(interpreter, edge->guard, guard);
            interpreter.leave();
            interpreter.leave();
            if (!guard.data)
                return false;
            for (const auto& [i, j, b] : guard.clocks)
                zone.constrain(i, j, b);
        }
        if (!zone.close())
            return false;
        for (const auto& [p, edge] : edges) {
            interpreter.enter(&network->processes[p].scope);
            interpreter.enter(&edge->select);
            interpreter.run(edge->update);
            interpreter.leave();
            interpreter.leave();
        }
        for (const auto& [p, edge] : edges)
            locations[p] = edge->target;
        for (size_t k = 0; k < network->clocks.size(); ++k) {
            if (region.above(int32_t(k)))
                continue;
            int32_t v = 0;
            while (v < largest && !region.compare(int32_t(k), EQ, v))
                ++v;
            resets.push_back({clockOf[k], v});
        }
        return true;
    }

    /// Whether the state's zone is exactly what time passing (unless a
    /// location of the state is committed or urgent) within its invariants
    /// makes of the closed zone.
    bool reaches(Zone zone, const Reader::State& s)
    {
        std::vector<int32_t> values = valuesOf(s), locations = locationsOf(s);
        bool delay = true;
        for (size_t p = 0; p < locations.size(); ++p) {
            const reference::Location& l = network->processes[p].locations[size_t(locations[p])];
            delay = delay && !l.committed && !l.urgent;
        }
        if (delay)
            zone.up();
        for (const auto& [i, j, b] : invariantOf(values, locations).clocks)
            zone.constrain(i, j, b);
        Zone written = Zone::of(s, description.clocks.size());
        return zone.close() && written.close() && zone.includes(written) && written.includes(zone);
    }

    /// What the edges, taken together from the state before, break.
    std::string checkEdges(const Reader::State& before, Edges edges, const Reader::State& after)
    {
        std::vector<int32_t> values = valuesOf(before), locations = locationsOf(before);
        const std::string names = edges[0].second->text + (edges.size() > 1 ? " with " + edges[1].second->text : "");

        // One sender and its receivers on one channel, or one edge alone.
        std::vector<int32_t> channels;
        size_t senders = 0;
        for (const auto& [p, edge] : edges)
            if (!edge->sync.empty()) {
                channels.push_back(channelOf(p, edge, values, locations));
                senders += sends(edge) ? 1 : 0;
            }
        if (edges.size() > 1 && (channels.size() != edges.size() || senders != 1))
            return names + ": not one sender with its receivers";
        for (int32_t channel : channels)
            if (channel != channels[0])
                return names + ": on different channels";
        if (edges.size() == 1 && !channels.empty() && !(senders == 1 && broadcasts(channels[0])))
            return names + ": a synchronisation without a partner";
        std::stable_sort(edges.begin(), edges.end(),
                         [](const auto& a, const auto& b) { return sends(a.second) && !sends(b.second); });

        Zone zone = Zone::of(before, description.clocks.size());
        Resets resets;
        if (!take(edges, values, locations, zone, resets))
            return names + ": the guards hold nowhere on the state before";
        for (const auto& [x, v] : resets)
            zone.reset(x, v);
        if (values != valuesOf(after))
            return names + ": the updates do not give the values after";
        if (!reaches(zone, after))
            return names + ": the zone after is not what the edges reach from the zone before";
        return "";
    }

    /// Whether some valuation of the state lets the model take no transition,
    /// at once or after a delay. The transitions: an edge alone, a sender
    /// with a receiver, a broadcast sender alone (its receivers can only add
    /// conditions, so it is taken from at least the valuations where a
    /// broadcast can be); while a process is in a committed location one of
    /// them must take part, and time passes only when none is committed or
    /// urgent. The valuations a transition can be taken from are removed
    /// from the zone: what is left is deadlocked.
    bool deadlocked(const Reader::State& s)
    {
        std::vector<int32_t> values = valuesOf(s), locations = locationsOf(s);
        const size_t n = description.clocks.size();
        Zone zone = Zone::of(s, n);
        zone.close();
        bool committed = false, urgent = false;
        for (size_t p = 0; p < locations.size(); ++p) {
            const reference::Location& l = network->processes[p].locations[size_t(locations[p])];
            committed = committed || l.committed;
            urgent = urgent || l.urgent;
        }
        auto isCommitted = [&](size_t p) {
            return network->processes[p].locations[size_t(locations[p])].committed;
        };
        std::vector<Edges> transitions;
        for (size_t p = 0; p < locations.size(); ++p)
            for (const reference::Edge& e : network->processes[p].edges) {
                if (e.source != locations[p])
                    continue;
                if (e.sync.empty() || (sends(&e) && broadcasts(channelOf(p, &e, values, locations))))
                    transitions.push_back({{p, &e}});
                else if (sends(&e))
                    for (size_t q = 0; q < locations.size(); ++q)
                        for (const reference::Edge& r : network->processes[q].edges)
                            if (q != p && r.source == locations[q] && !r.sync.empty() && !sends(&r) &&
                                channelOf(q, &r, values, locations) == channelOf(p, &e, values, locations))
                                transitions.push_back({{p, &e}, {q, &r}});
            }
        const Condition invariant = invariantOf(values, locations);
        std::vector<Zone> left{zone};
        for (const Edges& t : transitions) {
            bool takesCommitted = !committed || (t.size() == 1 && sends(t[0].second));
            for (const auto& [p, edge] : t)
                takesCommitted = takesCommitted || isCommitted(p);
            if (!takesCommitted)
                continue;
            // Where the transition can be taken: the invariants before, its
            // guards, and the invariants after it of the clocks it keeps.
            Zone from(n);
            for (const auto& [i, j, b] : invariant.clocks)
                from.constrain(i, j, b);
            std::vector<int32_t> v = values, l = locations;
            Resets resets;
            if (!take(t, v, l, from, resets))
                continue;
            const Condition after = invariantOf(v, l);
            if (!after.data)
                continue;
            std::map<size_t, int64_t> set{{0, 0}};
            for (const auto& [x, value] : resets)
                set[x] = value;
            bool possible = true;
            for (const auto& [i, j, b] : after.clocks) {
                const bool fixedI = set.count(i) > 0, fixedJ = set.count(j) > 0;
                const Bound shifted{b.c - (fixedI ? set[i] : 0) + (fixedJ ? set[j] : 0), b.strict};
                if (fixedI && fixedJ)
                    possible = possible && !(shifted < Bound{0, false});
                else
                    from.constrain(fixedI ? 0 : i, fixedJ ? 0 : j, shifted);
            }
            if (!possible || !from.close())
                continue;
            if (!committed && !urgent)
                from.down();
            left = Zone::minus(left, from);
        }
        return !left.empty();
    }

    Description description;
    ORVA::TimedAutomataSystem system;
    std::unique_ptr<reference::Network> network;
    int32_t largest = 1;
    std::vector<size_t> processOf, cellOf, clockOf;  // protocol index to network index; network clock to protocol clock
};

}  // namespace servertest
