// The explicit-state explorer: every reachable state of a network (locations,
// variable values, clock region), with its discrete successors under the
// committed, synchronisation, priority and invariant rules and its time
// successor under urgency and invariants, and the answers of reachability,
// invariance, deadlock and supremum queries over them.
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

/// The answer to one query.
struct Answer {
    std::string verdict;              // "T" or "F"; empty when undecided
    std::vector<std::string> suprema; // of a sup: query: one line per expression, "x <= 3", "x < 3", "x -> inf", "n <= 2"
    std::string undecided;            // why there is no verdict
    std::string witness;              // the transitions to a state that decides the answer, when one does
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

private:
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
        bool fires = false;        // some discrete successor exists
        bool timePasses = false;   // no committed or urgent location, no urgent synchronisation
        int32_t delayed = -1;      // the time successor, -1 when time cannot pass or the region is its own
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
    Answer answer(const ORVA::expression_t& query);
    std::string path(int32_t id) const;

    std::unique_ptr<ORVA::TimedAutomataSystem> model;
    std::unique_ptr<Network> network;
    int32_t maximum = 0;
    size_t limit;
    std::vector<Node> nodes;
    std::unordered_map<std::string, int32_t> index;
    std::vector<bool> deadlocked;
    std::vector<Answer> results;
};

} // namespace reference
