/*
 * Answers queries about a timed automata model by building the graph of its reachable states and
 * searching it. The constructor does the whole job: it loads the model, reads the queries,
 * explores from the initial state, derives deadlocks and predecessor lists, and then answers the
 * queries in order. A state is known by its index in nodes; moves are its discrete successors and
 * delayed is its next state in time. What cannot be settled is thrown as Undecided, which answer
 * turns into a result with a reason, while the state limit ends construction. The truth tables
 * kept for liveness queries let checkWitness replay a given trace on the same graph later.
 */
#include "reference/explorer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "lang/read/model_loading.h"
#include "reference/interpreter.h"
#include "reference/query_reader.h"

namespace reference {

using namespace ORVA;
using namespace ORVA::Constants;

namespace {

std::string errorsOf(const TimedAutomataSystem& model)
{
    std::ostringstream out;
    for (const ORVA::error_t& e : model.getErrors())
        out << e << "\n";
    return out.str();
}

/// The largest absolute integer constant of an expression.
int32_t largestIn(const expression_t& e)
{
    if (e.empty())
        return 0;
    // The absolute value is taken in 64 bits because that of INT32_MIN, 2147483648, does not fit
    // in 32. The return below then cuts it to INT32_MAX.
    int64_t best = e.getKind() == CONSTANT ? std::llabs(int64_t(e.getValue())) : 0;
    for (uint32_t i = 0; i < e.getSize(); ++i)
        best = std::max<int64_t>(best, largestIn(e[i]));
    return int32_t(std::min<int64_t>(best, INT32_MAX));
}

// Two states are the same when their keys are equal byte for byte. The three parts are joined
// without separators, which relies on each state having the same number of locations and of
// integers. The bytes may include zeros, so the string is built with an explicit length.
std::string keyOf(const std::vector<int32_t>& locations, const std::vector<int32_t>& ints, const Region& region)
{
    std::vector<int32_t> all(locations);
    all.insert(all.end(), ints.begin(), ints.end());
    region.encode(all);
    return std::string(reinterpret_cast<const char*>(all.data()), all.size() * sizeof(int32_t));
}

} // namespace

// Throws ModelFault when the text or a query does not check, and lets Undecided through when the
// graph outgrows stateLimit. The minimum raises the constant up to which regions tell clock values
// apart; it never lowers it.
Explorer::Explorer(const std::string& text, const std::vector<std::string>& queries, size_t stateLimit,
                   int32_t minimum)
    : model(std::make_unique<TimedAutomataSystem>()), limit(stateLimit)
{
    if (!loadModelFromString(text.c_str(), model.get(), true))
        throw ModelFault("the model does not check:\n" + errorsOf(*model));
    std::vector<expression_t> parsed;
    {
        QueryReader reader(model.get());
        for (const std::string& q : queries) {
            parsed.push_back(reader.read(q));
            if (parsed.back().empty()) {
                const std::string errors = errorsOf(*model);
                model->clearErrors();
                throw ModelFault("the query " + q + " does not check:\n" + errors);
            }
        }
    }
    network = std::make_unique<Network>(*model);
    // The bound has to cover the queries as well as the model, and it must be final before the
    // first Region is made, since later regions are copied from that one. With a minimum of 0, a
    // model constant of 10 and a query constant of 25, it becomes 25.
    maximum = std::max(minimum, network->largestConstant);
    for (const expression_t& q : parsed)
        maximum = std::max(maximum, largestIn(q));

    Node initial({}, network->initial, Region(int32_t(network->clocks.size()), maximum));
    for (const Process& p : network->processes)
        initial.locations.push_back(p.initial);
    // An initial state that breaks an invariant is not added, so nodes may stay empty. The answers
    // must cope with that: EF then gives F and AG gives T, while EG and AF are undecided.
    if (invariantsHold(initial))
        add(std::move(initial));
    // The list grows while it is walked, so its size is read again on each turn. Taking ids in
    // order makes the search breadth first, and the parent links therefore give paths with the
    // fewest steps.
    for (size_t id = 0; id < nodes.size(); ++id)
        expand(int32_t(id));

    // A state is deadlocked when no discrete transition leaves it or any
    // state its time successors reach.
    deadlocked.assign(nodes.size(), false);
    std::vector<bool> done(nodes.size(), false);
    for (size_t i = 0; i < nodes.size(); ++i) {
        std::vector<int32_t> chain;
        // Collects the states time passes through, up to the end or to one already settled. The
        // walk needs the delayed links to be free of cycles, as none of the chain is marked done
        // until it is complete.
        for (int32_t j = int32_t(i); j != -1 && !done[size_t(j)]; j = nodes[size_t(j)].delayed)
            chain.push_back(j);
        // Going backwards settles each state after its time successor. In a chain 4, 7, 9 where 9
        // alone has a move, 9 is not deadlocked, and so neither are 7 and 4.
        for (size_t k = chain.size(); k > 0; --k) {
            const Node& n = nodes[size_t(chain[k - 1])];
            deadlocked[size_t(chain[k - 1])] = n.moves.empty() && (n.delayed == -1 || deadlocked[size_t(n.delayed)]);
            done[size_t(chain[k - 1])] = true;
        }
    }
    // A predecessor is entered once for each move, even when several moves lead to the same
    // target. The counters in keepers are lowered once per entry, so removing duplicates here
    // would leave them too high.
    predecessors.assign(nodes.size(), {});
    for (size_t i = 0; i < nodes.size(); ++i) {
        for (const Move& m : nodes[i].moves)
            predecessors[size_t(m.target)].push_back(int32_t(i));
        if (nodes[i].delayed != -1)
            predecessors[size_t(nodes[i].delayed)].push_back(int32_t(i));
    }
    for (const expression_t& q : parsed) {
        kinds.push_back(q.getKind());
        // Added for queries of other kinds too, so that one index serves kinds, liveness and
        // results alike.
        liveness.emplace_back();
        results.push_back(answer(q, liveness.back()));
    }
}

Explorer::~Explorer() = default;

// Returns the id of an equal state if there is one, and the new node is then discarded with its
// parent and step, so the first way found to a state stays on record. The limit counts distinct
// states: with a limit of 100 the hundredth is still added and the next new one throws.
int32_t Explorer::add(Node node)
{
    std::string key = keyOf(node.locations, node.ints, node.region);
    auto it = index.find(key);
    if (it != index.end())
        return it->second;
    if (nodes.size() >= limit)
        throw Undecided("more than " + std::to_string(limit) + " states");
    const int32_t id = int32_t(nodes.size());
    index.emplace(std::move(key), id);
    nodes.push_back(std::move(node));
    return id;
}

// Checks the invariant of each process's current location, with that process's scope entered for
// the evaluation. Enter and leave must stay paired, so the result is held in ok until the scope is
// left.
bool Explorer::invariantsHold(Node& node)
{
    Interpreter in(*network, {&node.ints, &node.region, &node.locations});
    for (size_t p = 0; p < network->processes.size(); ++p) {
        const Process& process = network->processes[p];
        in.enter(&process.scope);
        const bool ok = in.holds(process.locations[size_t(node.locations[p])].invariant);
        in.leave();
        if (!ok)
            return false;
    }
    return true;
}

// Works in two passes: first the enabled edges of the current locations are collected, then
// synchronising edges are matched by channel. Once a process is in a committed location, a
// transition must involve at least one such process. Declared priorities are applied last, to the
// complete list. Target invariants are left to expand.
std::vector<Explorer::Transition> Explorer::transitions(Node& node)
{
    struct Offer {
        int32_t process, edge, channel;
        bool send;
    };
    const std::vector<Process>& processes = network->processes;
    auto committedIn = [&](size_t p) { return processes[p].locations[size_t(node.locations[p])].committed; };
    bool committed = false;
    for (size_t p = 0; p < processes.size(); ++p)
        committed = committed || committedIn(p);

    Interpreter in(*network, {&node.ints, &node.region, &node.locations});
    std::vector<Transition> all;
    std::vector<Offer> offers;
    for (size_t p = 0; p < processes.size(); ++p) {
        const Process& process = processes[p];
        for (size_t e = 0; e < process.edges.size(); ++e) {
            const Edge& edge = process.edges[e];
            if (edge.source != node.locations[p])
                continue;
            in.enter(&process.scope);
            in.enter(&edge.select);
            const bool enabled = in.holds(edge.guard);
            // The channel is evaluated just for an enabled edge, with the process and select
            // scopes still entered. An edge without a synchronisation keeps 0, the index
            // hasPriority then uses for it.
            const int32_t channel = enabled && !edge.sync.empty() ? in.place(edge.sync[0]).channels : 0;
            in.leave();
            in.leave();
            if (!enabled)
                continue;
            if (edge.sync.empty()) {
                if (!committed || committedIn(p))
                    all.push_back({{{int32_t(p), int32_t(e)}}, 0});
            } else {
                // Offers are gathered before any matching, so a sender finds its receivers whether
                // their processes come earlier or later.
                offers.push_back({int32_t(p), int32_t(e), channel, edge.sync.getSync() == SYNC_BANG});
            }
        }
    }
    for (const Offer& s : offers) {
        if (!s.send)
            continue;
        if (!network->channels[size_t(s.channel)].broadcast) {
            // Each matching receiver gives a transition of its own: one sender and two receivers
            // make two. The sender's edge is put first, and expand runs the updates in that order.
            for (const Offer& r : offers)
                if (!r.send && r.channel == s.channel && r.process != s.process &&
                    (!committed || committedIn(size_t(s.process)) || committedIn(size_t(r.process))))
                    all.push_back({{{s.process, s.edge}, {r.process, r.edge}}, s.channel});
            continue;
        }
        // Broadcast: one receiving edge of every process that has one enabled.
        std::vector<std::vector<std::pair<int32_t, int32_t>>> receivers(processes.size());
        bool anyCommitted = committedIn(size_t(s.process));
        for (const Offer& r : offers)
            if (!r.send && r.channel == s.channel && r.process != s.process) {
                receivers[size_t(r.process)].push_back({r.process, r.edge});
                anyCommitted = anyCommitted || committedIn(size_t(r.process));
            }
        if (committed && !anyCommitted)
            continue;
        // Starts with the sender alone and extends each partial transition by each choice of the
        // next process. Processes with 2 and 3 enabled receiving edges give 6 transitions; with no
        // receiver the sender's own transition remains, so a broadcast does not wait for a
        // partner.
        std::vector<Transition> partial{{{{s.process, s.edge}}, s.channel}};
        for (const auto& choices : receivers) {
            if (choices.empty())
                continue;
            std::vector<Transition> longer;
            for (const Transition& t : partial)
                for (const auto& choice : choices) {
                    longer.push_back(t);
                    longer.back().edges.push_back(choice);
                }
            partial = std::move(longer);
        }
        all.insert(all.end(), partial.begin(), partial.end());
    }
    if (!network->model.hasPriorityDeclaration())
        return all;
    std::vector<Transition> kept;
    for (const Transition& t : all) {
        bool outranked = false;
        // Compares with the full list rather than with kept, so the outcome does not depend on the
        // order of the transitions.
        for (const Transition& other : all)
            outranked = outranked || hasPriority(other, t);
        if (!outranked)
            kept.push_back(t);
    }
    return kept;
}

// The channel order decides first, and process priorities count just where it ranks neither
// channel above the other. A transition is as high as its highest process: one over processes of
// priority 1 and 3 has level 3 and beats a level of 2. On equal levels neither outranks the other,
// so both are kept.
bool Explorer::hasPriority(const Transition& a, const Transition& b) const
{
    if (a.edges == b.edges)
        return false;
    if (network->priority[size_t(a.channel)][size_t(b.channel)])
        return true;
    if (network->priority[size_t(b.channel)][size_t(a.channel)])
        return false;
    auto level = [&](const Transition& t) {
        uint32_t best = 0;
        for (const auto& [process, edge] : t.edges)
            best = std::max(best, uint32_t(network->processes[size_t(process)].priority));
        return best;
    };
    return level(a) > level(b);
}

// Tells whether a synchronisation on an urgent channel is enabled, in which case time must not
// pass. It ignores committed locations, because expand calls it after ruling them out.
bool Explorer::urgentSynchronisation(Node& node)
{
    Interpreter in(*network, {&node.ints, &node.region, &node.locations});
    struct Offer {
        size_t process;
        int32_t channel;
        bool send;
    };
    std::vector<Offer> offers;
    for (size_t p = 0; p < network->processes.size(); ++p) {
        const Process& process = network->processes[p];
        for (const Edge& edge : process.edges) {
            if (edge.source != node.locations[p] || edge.sync.empty())
                continue;
            in.enter(&process.scope);
            in.enter(&edge.select);
            const int32_t channel = in.place(edge.sync[0]).channels;
            const Channel& c = network->channels[size_t(channel)];
            const bool enabled = c.urgent && in.holds(edge.guard);
            in.leave();
            in.leave();
            const bool send = edge.sync.getSync() == SYNC_BANG;
            if (!enabled)
                continue;
            // An enabled sender on an urgent broadcast channel is enough by itself, as it needs no
            // receiver. A broadcast receiver alone proves nothing and is not recorded.
            if (c.broadcast && send)
                return true;
            if (!c.broadcast)
                offers.push_back({p, channel, send});
        }
    }
    for (const Offer& a : offers)
        for (const Offer& b : offers)
            if (a.send && !b.send && a.channel == b.channel && a.process != b.process)
                return true;
    return false;
}

// Computes the discrete successors of a state, then its time successor, and stores both in the
// node. New states are appended by add and expanded later by the constructor's loop.
void Explorer::expand(int32_t id)
{
    // Works on a copy because add appends to nodes, which may move its elements. A reference into
    // the list is taken below, after the last call of add.
    Node current = nodes[size_t(id)];
    std::vector<Move> moves;
    for (const Transition& t : transitions(current)) {
        Node next(current.locations, current.ints, current.region);
        // All targets are set before any update runs, so the interpreter sees the new locations
        // throughout. The updates then run one after another, and a later one sees what an earlier
        // one wrote.
        for (const auto& [process, edge] : t.edges)
            next.locations[size_t(process)] = network->processes[size_t(process)].edges[size_t(edge)].target;
        Interpreter in(*network, {&next.ints, &next.region, &next.locations});
        in.run(network->before);
        for (const auto& [process, edge] : t.edges) {
            const Process& p = network->processes[size_t(process)];
            in.enter(&p.scope);
            in.enter(&p.edges[size_t(edge)].select);
            in.run(p.edges[size_t(edge)].update);
            in.leave();
            in.leave();
        }
        in.run(network->after);
        // A move into a state that breaks an invariant is dropped as if it were not enabled, so it
        // does not keep the source from being deadlocked either.
        if (!invariantsHold(next))
            continue;
        next.parent = id;
        next.step = text(t.edges);
        moves.push_back({add(std::move(next)), t.edges});
    }
    bool timePasses = true;
    for (size_t p = 0; p < network->processes.size(); ++p) {
        const Location& l = network->processes[p].locations[size_t(current.locations[p])];
        timePasses = timePasses && !l.committed && !l.urgent;
    }
    // Time stops in a committed or urgent location, and also while an urgent synchronisation is
    // enabled.
    timePasses = timePasses && !urgentSynchronisation(current);
    int32_t delayed = -1;
    bool diverges = false;
    if (timePasses) {
        Node next(current.locations, current.ints, current.region);
        // When delay finds no further region, time can run on for ever in this one: the state is
        // marked as diverging and gets no time successor. If there is a next region but an
        // invariant forbids it, delayed stays -1 without divergence.
        if (!next.region.delay()) {
            diverges = true;
        } else if (invariantsHold(next)) {
            next.parent = id;
            next.step = "delay";
            delayed = add(std::move(next));
        }
    }
    Node& node = nodes[size_t(id)];
    node.timePasses = timePasses;
    node.delayed = delayed;
    node.diverges = diverges;
    node.moves = std::move(moves);
}

std::string Explorer::text(const std::vector<std::pair<int32_t, int32_t>>& edges) const
{
    std::string joined;
    for (const auto& [process, edge] : edges)
        joined += (joined.empty() ? "" : " + ") + network->processes[size_t(process)].edges[size_t(edge)].text;
    return joined;
}

// Follows the parent links back to the initial state and writes the steps in forward order, then
// the locations, integers and clocks of the final state. For the initial state the list of steps
// is empty.
std::string Explorer::path(int32_t id) const
{
    std::vector<std::string> steps;
    for (int32_t i = id; i != -1 && nodes[size_t(i)].parent != -1; i = nodes[size_t(i)].parent)
        steps.push_back(nodes[size_t(i)].step);
    std::string text;
    for (size_t k = steps.size(); k > 0; --k)
        text += steps[k - 1] + (k > 1 ? "; " : "");
    const Node& last = nodes[size_t(id)];
    text += " | ";
    for (size_t p = 0; p < network->processes.size(); ++p)
        text += network->processes[p].name + "." + network->processes[p].locations[size_t(last.locations[p])].name + " ";
    for (size_t c = 0; c < last.ints.size(); ++c)
        text += network->cells[c].name + "=" + std::to_string(last.ints[c]) + " ";
    return text + last.region.text(network->clocks);
}

// Undecided thrown anywhere below ends in the handler at the bottom, which drops the partly filled
// result and keeps just the reason. Other exceptions pass through.
Answer Explorer::answer(const expression_t& query, Liveness& live)
{
    Answer a;
    try {
        switch (query.getKind()) {
        case EG:
        case AF: {
            // A<> p fails where E[] not p holds.
            const bool always = query.getKind() == EG;
            std::string why;
            // The table holds p for E[] and its negation for A<>, so one search serves both. A run
            // found by it proves the first and refutes the second.
            live.keep = truth(query[0], !always, why);
            if (nodes.empty())
                throw Undecided("no initial state");
            // The first search admits states known to satisfy the predicate, the second also those
            // that are unknown. Membership of state 0 in the first, or its absence from the
            // second, settles the query; anything between is undecided.
            const std::vector<bool> sure = keepers(live.keep, false);
            if (sure[0]) {
                a.verdict = always ? "T" : "F";
                a.witness = run(0, sure);
                return a;
            }
            if (keepers(live.keep, true)[0])
                throw Undecided(why);
            a.verdict = always ? "F" : "T";
            return a;
        }
        case LEADSTO: {
            std::string why;
            // p --> q fails where a state of p starts a run that stays outside q for good, so keep
            // holds the negation of q. One certain case refutes the query even if other states are
            // unknown.
            live.premise = truth(query[0], false, why);
            live.keep = truth(query[1], true, why);
            const std::vector<bool> sure = keepers(live.keep, false);
            for (size_t i = 0; i < nodes.size(); ++i)
                if (live.premise[i] == 1 && sure[i]) {
                    a.verdict = "F";
                    a.witness = path(int32_t(i)) + " || then " + run(int32_t(i), sure);
                    return a;
                }
            const std::vector<bool> possible = keepers(live.keep, true);
            // Unequal to 0 takes in unknown premises as well as true ones. A state that may still
            // start such a run prevents the verdict T.
            for (size_t i = 0; i < nodes.size(); ++i)
                if (live.premise[i] != 0 && possible[i])
                    throw Undecided(why);
            a.verdict = "T";
            return a;
        }
        case EF:
        case AG: {
            // A state that decides the answer decides it even where other
            // states cannot be told apart.
            const bool exists = query.getKind() == EF;
            std::optional<int32_t> found;
            std::optional<std::string> undecided;
            for (size_t i = 0; i < nodes.size() && !found; ++i) {
                Node& n = nodes[i];
                Interpreter in(*network, {&n.ints, &n.region, &n.locations});
                in.setDeadlock(deadlocked[i]);
                // Catching here lets the search go on past a state that cannot be evaluated; the
                // reason matters just when no later state decides.
                try {
                    if ((in.value(query[0]) != 0) == exists)
                        found = int32_t(i);
                } catch (const Undecided& e) {
                    undecided = e.what();
                }
            }
            if (!found && undecided)
                throw Undecided(*undecided);
            // EF looks for a state where the expression is true, AG for one where it is false.
            // Finding one therefore gives T for EF and F for AG, and finding none gives the
            // reverse.
            a.verdict = found.has_value() == exists ? "T" : "F";
            if (found)
                a.witness = path(*found);
            return a;
        }
        case SUP: {
            bool diverges = false;
            // One diverging state is enough for all clocks, since they advance together while time
            // runs on.
            for (const Node& n : nodes)
                diverges = diverges || n.diverges;
            const expression_t& list = query[0];
            for (uint32_t k = 0; k < list.getSize(); ++k) {
                const expression_t& e = list[k];
                const bool clock = e.getType().is(CLOCK);
                std::optional<Supremum> best;
                std::optional<int32_t> largest;
                bool above = false;
                for (Node& n : nodes) {
                    Interpreter in(*network, {&n.ints, &n.region, &n.locations});
                    if (!clock) {
                        const int32_t v = in.value(e);
                        largest = largest ? std::max(*largest, v) : v;
                        continue;
                    }
                    const int32_t x = in.clockOf(e);
                    // Above the largest constant a region no longer tells the clock's value. Such
                    // a state is skipped, and the flag decides below between "-> inf", when some
                    // state diverges, and an undecided result.
                    if (n.region.above(x)) {
                        above = true;
                        continue;
                    }
                    const Supremum s = n.region.supremum(x);
                    if (!best || *best < s)
                        best = s;
                }
                std::string line = e.toString();
                if (!clock) {
                    line += " <= " + std::to_string(largest.value_or(0));
                } else if (above) {
                    if (!diverges)
                        throw Undecided("the supremum of " + e.toString() + " above the largest constant");
                    line += " -> inf";
                } else {
                    const Supremum s = best.value_or(Supremum{});
                    // The sign tells whether the bound is reached: a supremum of 5 reads " <= 5"
                    // if some state attains it and " < 5" if clocks just come arbitrarily close.
                    line += (s.attained ? " <= " : " < ") + std::to_string(s.value);
                }
                a.suprema.push_back(line);
            }
            a.verdict = "T";
            return a;
        }
        default:
            throw Undecided("a query of another kind: " + query.toString());
        }
    } catch (const Undecided& e) {
        a = Answer();
        a.undecided = e.what();
    }
    return a;
}

// Gives 1, 0 or UNKNOWN for each state. Negation swaps 1 and 0 and leaves UNKNOWN alone, so a
// value of 5 becomes 1, or 0 when negated. The first reason for an unknown is kept in why, also
// across two calls sharing the string.
Explorer::Truth Explorer::truth(const expression_t& e, bool negated, std::string& why)
{
    Truth values(nodes.size(), UNKNOWN);
    for (size_t i = 0; i < nodes.size(); ++i) {
        Node& n = nodes[i];
        Interpreter in(*network, {&n.ints, &n.region, &n.locations});
        in.setDeadlock(deadlocked[i]);
        try {
            values[i] = int8_t((in.value(e) != 0) != negated);
        } catch (const Undecided& u) {
            if (why.empty())
                why = u.what();
        }
    }
    return values;
}

// Starts from all candidate states and removes those with no way on, using a count of remaining
// successors for each. With over set, unknown states are candidates too, which gives an upper
// bound on the set instead of a lower one.
std::vector<bool> Explorer::keepers(const Truth& keep, bool over) const
{
    // The greatest set of states of keep each of which has a successor in
    // the set or no successor at all: from each a run goes on within the
    // set for ever or up to a state it cannot leave.
    std::vector<bool> in(nodes.size());
    std::vector<int32_t> successors(nodes.size(), 0);
    std::vector<int32_t> dropped;
    for (size_t i = 0; i < nodes.size(); ++i)
        in[i] = keep[i] == 1 || (over && keep[i] == UNKNOWN);
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (!in[i])
            continue;
        const Node& n = nodes[i];
        for (const Move& m : n.moves)
            successors[i] += in[size_t(m.target)] ? 1 : 0;
        // Divergence counts as a successor that is never taken away, so a diverging candidate
        // always stays in the set.
        successors[i] += (n.delayed != -1 && in[size_t(n.delayed)]) || n.diverges ? 1 : 0;
        if (successors[i] == 0 && !stuck(n))
            dropped.push_back(int32_t(i));
    }
    while (!dropped.empty()) {
        const int32_t d = dropped.back();
        dropped.pop_back();
        in[size_t(d)] = false;
        // Removing a state lowers the count of each predecessor. One with two successors in the
        // set survives the loss of the first and is dropped with the second.
        for (const int32_t p : predecessors[size_t(d)])
            if (in[size_t(p)] && --successors[size_t(p)] == 0)
                dropped.push_back(p);
    }
    return in;
}

// Describes one run that stays within the set, preferring delay over a move. It ends at a stuck or
// diverging state or at the first state seen twice, so it is finite. Steps count from 0: a delay
// and a move returning to the start give the delay, the move and "back to step 0".
std::string Explorer::run(int32_t from, const std::vector<bool>& within) const
{
    std::vector<int32_t> at(nodes.size(), -1);
    std::vector<std::string> steps;
    for (int32_t n = from;;) {
        if (at[size_t(n)] != -1) {
            steps.push_back("back to step " + std::to_string(at[size_t(n)]));
            break;
        }
        at[size_t(n)] = int32_t(steps.size());
        const Node& node = nodes[size_t(n)];
        if (stuck(node)) {
            steps.push_back("stuck");
            break;
        }
        if (node.diverges) {
            steps.push_back("delay for ever");
            break;
        }
        int32_t next = node.delayed != -1 && within[size_t(node.delayed)] ? node.delayed : -1;
        // Entered as a delay first and overwritten with the move's text if no delay stays within
        // the set.
        steps.push_back("delay");
        for (const Move& m : node.moves)
            if (next == -1 && within[size_t(m.target)]) {
                next = m.target;
                steps.back() = text(m.edges);
            }
        if (next == -1)
            throw std::logic_error("a state that keeps the predicate with no successor that does");
        n = next;
    }
    std::string joined;
    for (const std::string& step : steps)
        joined += (joined.empty() ? "" : "; ") + step;
    return joined;
}

// Returns an empty string when the trace is a valid witness and a description of the fault
// otherwise. The last loop steps are the part repeated for ever; 0 means that the run ends after
// the trace.
std::string Explorer::checkWitness(size_t k, const std::vector<TraceStep>& steps, size_t loop) const
{
    if (kinds[k] != EG && kinds[k] != AF && kinds[k] != LEADSTO)
        throw std::logic_error("not a liveness query");
    if (loop > steps.size())
        throw std::logic_error("a loop longer than the trace");
    if (nodes.empty())
        throw Undecided("no initial state");
    // Each step as the sorted (process, template edge) pairs of its edges.
    std::vector<Key> keys;
    for (const TraceStep& step : steps) {
        Key key;
        for (const TraceEdge& e : step) {
            int32_t process = -1;
            for (size_t p = 0; p < network->processes.size(); ++p)
                if (network->processes[p].name == e.process)
                    process = int32_t(p);
            if (process == -1)
                return "no process is named " + e.process;
            key.push_back({process, e.edge});
        }
        // Sorting makes the order of the edges within a step irrelevant; follow sorts the edges of
        // each move in the same way.
        std::sort(key.begin(), key.end());
        keys.push_back(std::move(key));
    }
    const bool leadsTo = kinds[k] == LEADSTO;
    // The strict check accepts states that surely satisfy the predicate. If it fails, a second one
    // admits unknown states too: a fault found even then is real, while success there leaves the
    // witness undecided.
    const std::string exact = witnessFault(liveness[k], keys, loop, leadsTo, false);
    if (exact.empty())
        return exact;
    const std::string possible = witnessFault(liveness[k], keys, loop, leadsTo, true);
    if (possible.empty())
        throw Undecided("the witness passes states the query is not decided on");
    return possible;
}

// Replays the trace on sets of states, since a trace names neither delays nor select values and
// several states may fit it. The caller has checked that loop is no longer than the trace and that
// state 0 exists.
std::string Explorer::witnessFault(const Liveness& live, const std::vector<Key>& steps, size_t loop, bool leadsTo,
                                   bool over) const
{
    using Set = std::vector<int32_t>; // sorted
    auto keeps = [&](const Truth& t, int32_t n) { return t[size_t(n)] == 1 || (over && t[size_t(n)] == UNKNOWN); };
    // The states that time leads to from the set, within the predicate when restricted.
    auto close = [&](Set set, bool restricted) {
        std::vector<int32_t> work = set;
        while (!work.empty()) {
            const int32_t d = nodes[size_t(work.back())].delayed;
            work.pop_back();
            // When restricted, the walk stops at the first state outside the predicate, even if
            // later ones satisfy it, because the run would have to pass through it. Inserting at
            // the upper bound keeps the set sorted for the binary search.
            if (d != -1 && (!restricted || keeps(live.keep, d)) && !std::binary_search(set.begin(), set.end(), d)) {
                set.insert(std::upper_bound(set.begin(), set.end(), d), d);
                work.push_back(d);
            }
        }
        return set;
    };
    // The states the step leads to from the set, then time. A step names
    // the edges of a transition but not their select values: every
    // transition over the same edges is followed.
    auto follow = [&](const Set& set, const Key& step, bool restricted) {
        Set next;
        for (const int32_t n : set)
            for (const Move& m : nodes[size_t(n)].moves) {
                Key key;
                for (const auto& [process, edge] : m.edges)
                    key.push_back({process, network->processes[size_t(process)].edges[size_t(edge)].templateEdge});
                std::sort(key.begin(), key.end());
                if (key == step && (!restricted || keeps(live.keep, m.target)))
                    next.push_back(m.target);
            }
        // The order is needed by the binary search in close and by std::includes in the loop
        // check.
        std::sort(next.begin(), next.end());
        next.erase(std::unique(next.begin(), next.end()), next.end());
        return close(std::move(next), restricted);
    };
    const size_t prefix = steps.size() - loop;
    // The run from the states of start after the steps from first on.
    auto rest = [&](Set set, size_t first) -> std::string {
        for (size_t i = first; i < prefix; ++i) {
            set = follow(set, steps[i], true);
            if (set.empty())
                return "step " + std::to_string(i + 1) + " is not taken within the predicate";
        }
        // Without a loop, one state of the set where the run may end is enough: a stuck one, or
        // one where time goes on for ever.
        if (loop == 0) {
            for (const int32_t n : set)
                if (stuck(nodes[size_t(n)]) || nodes[size_t(n)].diverges)
                    return "";
            return "the run ends in states it can leave";
        }
        // The loop is taken for ever once it leads to states that include
        // those of an earlier turn.
        constexpr int TURNS = 1000;
        std::vector<Set> turns{set};
        for (int turn = 1; turn <= TURNS; ++turn) {
            for (size_t i = prefix; i < steps.size(); ++i)
                set = follow(set, steps[i], true);
            if (set.empty())
                return "the loop cannot be taken within the predicate for turn " + std::to_string(turn);
            // A larger set leads to at least the same states, so once an earlier set is contained
            // the loop can never run dry. With {4, 9}, then {4}, then {4} again, the second turn
            // is accepted, as it includes the first.
            for (const Set& before : turns)
                if (std::includes(set.begin(), set.end(), before.begin(), before.end()))
                    return "";
            turns.push_back(set);
        }
        throw Undecided("the loop does not repeat its states within " + std::to_string(TURNS) + " turns");
    };
    if (!leadsTo) {
        const Set start = keeps(live.keep, 0) ? close({0}, true) : Set();
        return start.empty() ? "the initial state does not satisfy the predicate" : rest(start, 0);
    }
    // The run of p --> q starts at a state of p somewhere on the steps.
    Set reached = close({0}, false);
    for (size_t first = 0;; ++first) {
        Set start;
        for (const int32_t n : reached)
            if (keeps(live.premise, n) && keeps(live.keep, n))
                start.push_back(n);
        // Each position up to the start of the loop is tried as the beginning of the run, and one
        // that works is enough. The fault text of a failed attempt is dropped.
        if (!start.empty() && rest(close(std::move(start), true), first).empty())
            return "";
        if (first == prefix)
            return "no state of the premise on the steps starts a run that follows the rest of them without the goal";
        // Up to the premise the run is free to pass through any state, so these steps are followed
        // without the predicate.
        reached = follow(reached, steps[first], false);
    }
}

} // namespace reference
