// The explicit-state explorer: every reachable state of a network (locations,
// variable values, clock region), with its discrete successors under the
// committed, synchronisation, priority and invariant rules and its time
// successor under urgency and invariants, and the answers of reachability,
// invariance, deadlock, supremum, liveness and leads-to queries over them.
//
// Liveness is decided over maximal runs: infinite ones (a cycle of regions,
// Zeno ones included, or time diverging where every clock is above M) and
// those that end in a region with no discrete successor from which time
// cannot pass either (a time-lock at or below an invariant's bound, a
// committed or urgent dead end). Some run follows every path of regions,
// and every run follows one. E[] p holds when such a run from the initial
// state keeps p in every region it passes; A<> p is not E[] not p; p --> q
// fails when some reachable region of p starts such a run that never meets q.
//
// The answers are exact wherever the explorer gives one. Regions are taken
// over the largest constant M of the model and its queries: every clock
// constraint x ~ c with c <= M and every difference x - y ~ c over clocks
// at most M is constant on a region, a transition is enabled on all of a
// region or on none of it (so a lower-priority transition, enabled only
// where no higher one's guards hold, is decided region by region, and so is
// an urgent synchronisation), clocks are given integer values only, and the
// time successor of a region is one region. A region thus stands for
// valuations that all reach the same regions and satisfy the same
// constraints. What this cannot decide (a clock above M compared with a
// larger constant, a difference over a clock above M that may lie on either
// side of its constant, a clock's supremum once it passes M) throws
// Undecided instead of being guessed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lang/expression.h"
#include "lang/system.h"
#include "reference/network.h"
#include "reference/region.h"

namespace reference {

/// One edge of a step of a trace as the engine names it: the process and
/// the index of the edge in its template (every select value of it).
struct TraceEdge {
    std::string process;
    int32_t edge = 0;
};
using TraceStep = std::vector<TraceEdge>;

/// The answer to one query.
struct Answer {
    std::string verdict;              // "T" or "F"; empty when undecided
    std::vector<std::string> suprema; // of a sup: query: one line per expression, "x <= 3", "x < 3", "x -> inf", "n <= 2"
    std::string undecided;            // why there is no verdict
    std::string witness;              // the transitions to a state, or the run, that decides the answer
};

class Explorer {
public:
    /// Reads and checks a textual model and the queries over it, then
    /// explores it with the largest constant of both (at least minimum).
    /// Throws ModelFault when the model or a query does not read or check,
    /// or when it faults while it runs; Undecided when it is larger than
    /// stateLimit states or holds what the explorer does not decide.
    Explorer(const std::string& text, const std::vector<std::string>& queries, size_t stateLimit = 100000,
             int32_t minimum = 0);
    ~Explorer();
    Explorer(const Explorer&) = delete;
    Explorer& operator=(const Explorer&) = delete;

    /// One answer per query, in order.
    const std::vector<Answer>& answers() const { return results; }
    size_t states() const { return nodes.size(); }
    int32_t largestConstant() const { return maximum; }

    /// Checks a witness of liveness query k (of E[] p, or a counterexample
    /// of A<> p or of p --> q): the steps followed from the initial state,
    /// the last loop of them repeated for ever (none: the run ends after
    /// them), time passing between them. Answers "" when some run that
    /// follows them is a maximal run that keeps p (not p for A<>; not q
    /// after a state of p for -->), otherwise what fails; throws Undecided
    /// when that depends on regions the query cannot be decided on.
    std::string checkWitness(size_t k, const std::vector<TraceStep>& steps, size_t loop) const;

private:
    /// A discrete successor: the target and the (process, edge) pairs of
    /// the transition, the sender first.
    struct Move {
        int32_t target;
        std::vector<std::pair<int32_t, int32_t>> edges;
    };
    struct Node {
        Node(std::vector<int32_t> locations, std::vector<int32_t> ints, Region region)
            : locations(std::move(locations)), ints(std::move(ints)), region(std::move(region))
        {
        }
        std::vector<int32_t> locations;
        std::vector<int32_t> ints;
        Region region;
        int32_t parent = -1;       // the state it was first reached from
        std::string step;          // the transition from the parent, or "delay"
        bool timePasses = false;   // no committed or urgent location, no urgent synchronisation
        int32_t delayed = -1;      // the time successor, -1 when time cannot pass or the region is its own
        bool diverges = false;     // time passes and the region is its own time successor
        std::vector<Move> moves;
    };
    /// The value of a state predicate in each state: 0, 1, or UNKNOWN where
    /// the region does not decide it.
    using Truth = std::vector<int8_t>;
    static constexpr int8_t UNKNOWN = 2;
    /// What a liveness query keeps along a run (p of E[] p, not p of A<> p,
    /// not q of p --> q) and, for -->, where the run starts (p).
    struct Liveness {
        Truth keep, premise;
    };
    /// A set of edges taken together: (process, edge) pairs, the sender first.
    struct Transition {
        std::vector<std::pair<int32_t, int32_t>> edges;
        int32_t channel = 0; // the sender's channel; 0 for an internal edge
    };

    int32_t add(Node node);
    void expand(int32_t id);
    std::vector<Transition> transitions(Node& node);
    bool hasPriority(const Transition& a, const Transition& b) const;
    bool urgentSynchronisation(Node& node);
    bool invariantsHold(Node& node);
    /// The answer to a query; of a liveness query, what its runs keep goes to live.
    Answer answer(const ORVA::expression_t& query, Liveness& live);
    /// The value of e (negated when asked) in each state; why gets the
    /// first reason a value is UNKNOWN, unless it holds one.
    Truth truth(const ORVA::expression_t& e, bool negated, std::string& why);
    /// Whether a state has no successor at all: no discrete one, and time
    /// cannot pass out of its region.
    bool stuck(const Node& n) const { return n.moves.empty() && n.delayed == -1 && !n.diverges; }
    /// The states that start a maximal run within the states of keep (those
    /// of UNKNOWN too when over is set).
    std::vector<bool> keepers(const Truth& keep, bool over) const;
    /// A run from the state within the keepers, as text: up to its end or
    /// around its loop.
    std::string run(int32_t from, const std::vector<bool>& within) const;
    std::string path(int32_t id) const;
    std::string text(const std::vector<std::pair<int32_t, int32_t>>& edges) const;
    /// A transition as its sorted (process, template edge) pairs.
    using Key = std::vector<std::pair<int32_t, int32_t>>;
    /// What fails in the witness of checkWitness, with the UNKNOWN values
    /// taken as false, or as true when over is set; "" when nothing does.
    std::string witnessFault(const Liveness& live, const std::vector<Key>& steps, size_t loop, bool leadsTo,
                             bool over) const;

    std::unique_ptr<ORVA::TimedAutomataSystem> model;
    std::unique_ptr<Network> network;
    int32_t maximum = 0;
    size_t limit;
    std::vector<Node> nodes;
    std::unordered_map<std::string, int32_t> index;
    std::vector<bool> deadlocked;
    std::vector<std::vector<int32_t>> predecessors;
    std::vector<Answer> results;
    std::vector<int32_t> kinds;          // of each query
    std::vector<Liveness> liveness;      // of each query (empty but for liveness queries)
};

} // namespace reference
