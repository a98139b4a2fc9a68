// The goal test of sup: queries and what ends them: the suprema found so far,
// the test that finds a clock's supremum unbounded through a loop that comes
// back shifted up in the clock, and the split of successors that lets such
// loops be found.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/object.h"
#include "model/system.h"
#include "pipeline/filter.h"
#include "search/successor.h"
#include "verifier/trace_store.h"

class AbstractJob;
class Edge;
class Location;
class SymbolicState;

/// One supremum of a sup: query: the largest value seen so far and the value
/// at which it cannot grow further. A clock expression keeps its clocks from
/// being extrapolated while it is below its limit. loopClock is the clock of
/// a one-clock expression whose loops are tested (-1: none).
struct SupResult {
    int32_t value;
    int32_t limit;
    bool clockExpression = false;
    int32_t loopClock = -1;
};

/// Per clock of the system, the largest constant above which the clock's
/// value decides no transition and no invariant: its largest upper bound,
/// where every bound of the guard of an edge that may outrank another counts
/// as one (where it holds it disables the edges below);
/// ExtrapolationInfo::MINUS_INFINITY for a clock compared with nothing. A
/// diagonal constraint counts as a bound of either kind of its clocks, by its
/// constant.
std::vector<int32_t> loopThresholds(System& system);

/// Whether some cycle of the network's transitions may leave clock c
/// unassigned: false when every such cycle has an edge that may write c.
/// Guards and data are not looked at, so true may be answered where no such
/// cycle can be run. A supremum's loop test can succeed only on such a cycle.
bool mayLoopWithout(System& system, cindex_t c);

/// A clock constraint x_i - x_j < v (<= v when not strict), v within [low,
/// high]; x_0 is the reference clock.
struct DiagonalBound {
    cindex_t i, j;
    bool strict;
    int32_t low, high;
};

/// The clock guard of an edge that may outrank another, with a diagonal: its
/// constraints, and whether it is their conjunction, each over one pair of
/// clocks (else only its diagonals, any of which may decide it).
struct OutrankingGuard {
    std::vector<DiagonalBound> bounds;
    bool conjunction = false;
};

/// A stage of the supremum search: it reads the model checker's suprema, the
/// job and the system from the settings.
class SupremumStage : public pipeline::AbstractFilter<Successor, Successor> {
public:
    /// "verifier:SUP_FEEDBACK" (a SupResult array with one entry per
    /// expression of the job, or null), "verifier:JOB" and "verifier:SYSTEM".
    void setProperty(const pipeline::PropertyKey* key, const void* value) override;

protected:
    /// The number of expressions; 0 without a job or suprema.
    int32_t expressions() const;

    SupResult* results = nullptr;  // the model checker's, not owned
    AbstractJob* job = nullptr;    // not owned
    base::Pointer<System> system;
};

/// Raises the suprema of the job's expressions on every state it sees; lets a
/// state through once every supremum is at its limit, and also as soon as a
/// clock expression reaches its limit while others have not (the caller then
/// searches again, that clock no longer kept exact).
///
/// The supremum of a loop clock c is unbounded when a new state s holds,
/// shifted up by a whole n >= 1, an explored ancestor a of the same discrete
/// part, with c above its threshold in all of a and not assigned on the way
/// from a to s. Other clocks may shift with c where they are not assigned on
/// the way and lie above their thresholds in all of a or no invariant or
/// outgoing edge of the locations on the way reads them; a diagonal falsified
/// by the shift must not come between the clocks that shift and those that
/// do not: one x_i - x_j met on the way (an invariant passed, a guard taken)
/// bounding a shifting x_i against an x_j that does not, or one of an edge
/// that may outrank another, at a state left on the way, between a shifting
/// and a still clock, unless it fails in all of that state's zone and the
/// shift takes it further from holding, or holds in all of it and the shift
/// takes it further into holding. Tried are the most clocks (each one such a
/// diagonal falsifies left out, c remaining) and the fewest (c and each one
/// such a diagonal needs beside it), which a clock extrapolated above its
/// threshold may need.
/// Such a shift keeps every guard and invariant on the way true, and the
/// guards that may outrank a transition taken as they were, so the run from
/// a repeats from s ever further up; the zones keep c exact and hold only
/// valuations region-equivalent to reachable ones, so the reachable values
/// of c grow without bound. Parents come from the trace store; there
/// must be no symmetry reduction.
///
/// Where the store keeps one convex hull per discrete part, a is the part of
/// the explored hull above c's threshold (and above the thresholds of the
/// other clocks read on the way, where some of it is); the unbounded
/// supremum found is then only an upper bound (the verdict is "maybe"), as
/// every answer over hulls.
class ReachabilitySup : public SupremumStage {
public:
    /// joined: the store keeps one convex hull per discrete part.
    explicit ReachabilitySup(bool joined) : joined(joined) {}
    ~ReachabilitySup() override;
    /// The stage's settings and "verifier:TRACESTORE".
    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    /// Finds the thresholds and the clocks each edge assigns.
    void prepare() override;
    /// Returns the states kept for the loop tests to their pool.
    void unprepare() override;
    /// Told of each state the search explores (borrowed), before its
    /// successors: gives it a trace record of its own when another state was
    /// explored under its record, and keeps a copy when a loop may start from it.
    void explored(SymbolicState* state);
    /// Takes the successor's state: passes it on (the sink's answer) as
    /// described above, else releases it and answers false.
    bool tryPut(Successor* successor) override;

private:
    /// One state of the path from the initial state to the state last
    /// explored. The search is depth-first, so that the parent of each
    /// explored state is on the path: a state explored pops what lies above
    /// its parent.
    struct PathEntry {
        int32_t record;         // trace index
        uint32_t hash;          // discrete hash
        SymbolicState* state;   // owned copy where a loop may start from it, else null
        size_t undo;            // the undo log's size before the entry's marks
    };
    /// A mark changed by a path entry, restored when it leaves the path.
    struct Undo {
        std::vector<int32_t>* marks;
        uint32_t index;
        int32_t old;
    };

    /// Whether the supremum of expression i is unbounded by a loop into the
    /// state (borrowed), a successor of the state last explored.
    bool growsForEver(int32_t i, const SymbolicState* state);
    /// Restricts the zones to clock c above its threshold; false when nothing remains.
    bool aboveThreshold(dbm::fed_t& zones, cindex_t c) const;
    /// Whether a shifted up in the clocks of the bit set lies in s.
    bool holdsShifted(const SymbolicState& a, const SymbolicState& s, cindex_t c, const uint32_t* shifted) const;
    /// Raises marks[index] to at least position, to be restored with the entry.
    void mark(std::vector<int32_t>& marks, uint32_t index, int32_t position);
    /// The id of a (guard, flags) pair, met in some state of the path.
    uint32_t metId(const OutrankingGuard* guard, uint64_t flags);
    void popPath();
    void releaseKept();

    const bool joined;
    base::Pointer<TraceStore> traceStore;
    bool loops = false;                  // some expression has a loop test
    std::vector<int32_t> thresholds;     // per clock
    std::unordered_map<const Edge*, std::vector<uint32_t>> assigns;  // the clocks an edge assigns, as bits
    // The clocks a location's invariant and its outgoing edges read or write, as bits.
    std::unordered_map<const Location*, std::vector<uint32_t>> touches;
    // The diagonal bounds x_i - x_j of an edge's guard and of a location's
    // invariant, as ids of pairs (i, j).
    std::vector<std::pair<cindex_t, cindex_t>> pairs;
    std::unordered_map<const Edge*, std::vector<uint32_t>> comparedOnEdge;
    std::unordered_map<const Location*, std::vector<uint32_t>> comparedAt;
    // The guards with diagonals of a location's outgoing edges that may
    // outrank another, and the processes (by index, ascending) that have such
    // locations.
    std::unordered_map<const Location*, std::vector<OutrankingGuard>> outrankingAt;
    std::vector<uint32_t> outrankingProcesses;
    // Each guard of outrankingAt met at a state of the path, with what holds
    // of its bounds in all of that state's zone (bit 2k: bound k fails, bit
    // 2k + 1: it holds), by id.
    std::vector<std::pair<const OutrankingGuard*, uint64_t>> metGuards;
    std::unordered_map<const OutrankingGuard*, std::unordered_map<uint64_t, uint32_t>> metIds;
    std::vector<PathEntry> path;
    // Where the walk up the path from a successor last meets a clock assigned,
    // a clock touched, a diagonal pair compared and a guard met: 2d for the
    // locations of the entry at depth d (and that state, left), 2d - 1 for the
    // edges into it; -1 where nowhere. A loop from the entry at depth d meets
    // exactly the marks at 2d or above.
    std::vector<int32_t> lastAssigned, lastTouched, lastCompared, lastMet;
    std::vector<Undo> undo;
    std::unordered_map<uint32_t, std::vector<int32_t>> depthsOf;  // by discrete hash: depths of path entries
    std::vector<bool> claimed;           // by trace index: the record of an explored state
    std::vector<int32_t> parentValues;   // per expression: its value on the state last explored
};

/// Splits each successor of a sup: query, for every loop clock below its
/// limit, into the part where the clock is above its threshold and the rest,
/// and a part above some loop clock's threshold further at the thresholds of
/// the other clocks: a part above a threshold has only successors above it
/// until the clock is assigned, so that loops of such parts can be tested
/// with every clock they leave alone shifted.
class SupremumSplit : public SupremumStage {
public:
    /// Finds the thresholds.
    void prepare() override;
    /// Passes on each part (the successor's state becoming one of them);
    /// true when the sink took any.
    bool tryPut(Successor* successor) override;

private:
    /// Splits on the clocks of order from position k on; takes the
    /// successor's state over (an exception included).
    bool split(Successor* successor, size_t k);

    std::vector<int32_t> thresholds;  // per clock
    std::vector<cindex_t> order;      // the loop clocks below their limits, then the other clocks
    size_t loopClocks = 0;            // how many of order are loop clocks
};
