// The distance heuristic of guided searches: DistanceCalculator estimates,
// for every edge, the weighted number of steps to the query's target by a
// backward search over processes, variable dependencies and
// synchronisations; DistanceFilter writes the estimate into "#dist", which
// orders the search without pruning it. Weights come from the
// VELTAR_DIST_* variables; VELTAR_DIST_MAP names a file for a DOT picture.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "base/object.h"
#include "model/expression.h"
#include "pipeline/filter.h"
#include "search/successor.h"

class Edge;
class FilterConfiguration;
class System;
class Variable;

/// The value of an environment setting: default when absent, the decimal
/// integer it starts with otherwise (0 for no number). A value beyond the
/// 32-bit range writes "Error reading \"name\" variable" to standard error
/// and ends the process with status 1.
int32_t readDistanceSetting(const char* name, int32_t defaultValue);

/// Whether an expression mentions the deadlock predicate.
class DeadlockScanner : public ExpressionVisitor {
public:
    void visitDeadlockExpr(DeadlockExpr*) override { found = true; }
    void visitNotDeadlockExpr(NotDeadlockExpr*) override { found = true; }

    bool found = false;
};

/// The distance analysis of one System, whose edges and locations carry the
/// results (distance fields, reachable flags).
class DistanceCalculator {
public:
    /// Unreachable.
    static constexpr int32_t INFINITE = 2147483647;

    using Edges = std::set<base::Pointer<Edge>>;

    /// Reads the weights, indexes readers, writers, senders and receivers of
    /// every edge and marks the locations reachable by synchronisation.
    explicit DistanceCalculator(System* system);

    /// Sets every distance from the target's read cells. False (distances
    /// all infinite, heuristic off) without a target, or when nothing leads
    /// to the target and it mentions the deadlock predicate; when nothing
    /// leads to a target without it, the distances stay infinite and the
    /// answer is true. An edge gets the least distance of the relaxation
    /// that starts at 1 on the edges that enter a target location or write
    /// a target variable; a location gets the distance of the edge leaving
    /// it that a depth-first relaxation improves last (each improvement
    /// trying the edges entering the source, the writers of what the edge
    /// reads and its partners, each set in model order, and finishing each
    /// before the next), or where sums saturate possibly another leaving
    /// edge's. Costs about linearly in the edges, locations and the
    /// variables and channels they mention, times the logarithm of the edge count.
    bool computeDistances(Expression* target);
    /// The DOT picture "digraph distances" of the processes' interaction.
    void writeMap(std::ostream& out) const;

    /// Whether the edge's source is reachable and some synchronisation
    /// partner of it may be too.
    bool canSynchronise(const Edge* edge) const;

    int32_t getEdgeCost() const { return edgeCost; }
    int32_t getProcessCost() const { return processCost; }
    bool getAnalyseClocks() const { return analyseClocks; }

private:
    /// How an improved edge relaxes the edges of a group: those entering its
    /// source (within its process), the writers of a variable it reads (of
    /// other processes, the process step counted twice) or its
    /// synchronisation partners (of other processes).
    enum class Step : uint8_t { within, dependency, partner };
    /// A group of edges relaxed at once, by its member list.
    struct Group {
        uint32_t members;  // index into memberLists
        Step step;
    };

    void buildIndices(const base::Pointer<Expression>& expression, Edge* edge);
    void markReachable();
    /// Numbers the edges and lists, for every edge, the groups it relaxes in
    /// the order the depth-first relaxation tries them.
    void buildGroups();
    /// The number of the member list kept under key, made from members on first use.
    template <typename Members>
    uint32_t memberList(std::map<const void*, uint32_t>& lists, const void* key, const Members& members);
    /// The distance that an edge of process p at distance d gives a group by step.
    int32_t relaxed(Step step, const Process* p, int32_t d) const;
    /// The least distance of each edge (a Dijkstra search over edges and groups).
    std::vector<int32_t> leastDistances(const std::vector<uint32_t>& roots) const;
    /// Sets the location distances: each edge visited once, at its least
    /// distance, in depth-first relaxation order.
    void locationDistances(const std::vector<uint32_t>& roots, const std::vector<int32_t>& distance) const;
    /// Whether variable index v takes part in the analysis (clocks only when analysed).
    bool analysed(uint32_t v) const;
    bool isLocalTo(Variable* variable, int32_t process) const;

    std::map<Variable*, Edges> writers;
    std::map<Variable*, Edges> readers;
    std::map<int32_t, Edges> senders;
    std::map<int32_t, Edges> receivers;
    int32_t edgeCost;
    int32_t processCost;
    int32_t processLocationCost;
    int32_t processEdgeCost;
    bool analyseClocks;
    base::Pointer<System> system;
    int32_t processCount;

    // The relaxation structure, built by the first computeDistances.
    std::vector<Edge*> edges;                      // process by process, in edge order
    std::unordered_map<const Edge*, uint32_t> edgeNumbers;
    std::vector<char> synchronisable;              // canSynchronise of each edge
    std::vector<uint32_t> firstGroup;              // of each edge in groups; one more entry at the end
    std::vector<Group> groups;
    std::vector<std::vector<uint32_t>> memberLists;  // edge numbers, in relaxation order
};

/// Writes the target distance into each successor's "#dist" (infinite for
/// those the analysis finds unable to reach the target, which are explored
/// last but kept). Putting a successor hands its state over, as the sink takes it.
class DistanceFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    /// A filter with every field cleared (the factory of "distance-filter").
    static pipeline::Connectable* newInstance(const FilterConfiguration* registry);

    DistanceFilter() = default;
    ~DistanceFilter() override;

    /// "verifier:SYSTEM" builds the calculator; "verifier:TARGET_ORDER"
    /// enables the filter; "verifier:EXPRESSION" analyses the target when
    /// enabled or when VELTAR_DIST_MAP names a map file to write (a target set
    /// before the filter is enabled leaves it inactive: states pass unchanged).
    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    /// When enabled: finds "#dist" and reads VELTAR_DIST_COST and VELTAR_DIST_XCOST.
    void prepare() override;
    bool tryPut(Successor* successor) override;

    bool isEnabled() const { return enabled; }
    bool isActive() const { return active; }

private:
    /// Computes the distances to the target (and writes the map when asked for).
    void analyse();

    bool enabled = false;
    bool active = false;
    std::unique_ptr<DistanceCalculator> calculator;
    base::Pointer<System> system;
    base::Pointer<Expression> target;
    Variable* distVariable = nullptr;  // the System's
    int32_t cost = 0;
    int32_t extraCost = 1;
};
