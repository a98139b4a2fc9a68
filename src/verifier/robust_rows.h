// The rows of kept loops of the robust search. A loop that bounds a clock it
// does not reset, or lets no time pass, does not drift alone, but loops
// through one state taken in turn may, each resetting what the others bound.
// Such loops are kept on the stacked state they close at, and each new one
// is tested in a row with the kept loops it meets: their nodes in a row are
// one loop through the same locations and variables at every junction, so
// its test is the single loop check (doc/robust_search.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "verifier/robust_groups.h"
#include "verifier/robust_loop_check.h"

/// The limits of the rows. A search that meets one leaves some loop untested
/// and so cannot back a goal it did not find. Tests lower them to meet them
/// on small models.
struct RobustLoopLimits {
    /// Kinds of loop (clocks reset and bounded, time passing) kept per stacked state.
    static constexpr size_t LOOPS_PER_STATE = 16;
    /// Kept loops taken into one row, the first ones kept.
    static constexpr size_t LOOPS_PER_ROW = 32;
    /// Rows tested per stacked state.
    static constexpr size_t ROWS_PER_STATE = 64;
    /// State copies kept in loops on the whole stack.
    static constexpr size_t KEPT_STATES = size_t(1) << 16;

    size_t loopsPerState = LOOPS_PER_STATE;
    size_t loopsPerRow = LOOPS_PER_ROW;
    size_t rowsPerState = ROWS_PER_STATE;
    size_t keptStates = KEPT_STATES;
};
extern RobustLoopLimits robustLoopLimits;

/// The kept loops of the stacked entries and the row tests over them. A set
/// of locations and variables is known by the number of its group, which a
/// kept loop holds for each set it passes through.
class LoopRows {
public:
    /// check and groups are borrowed: the rows' tests are the check's loop
    /// checks, over the groups of the stack.
    LoopRows(LoopCheck& check, StackedGroups& groups) : check(check), groups(groups) {}
    LoopRows(const LoopRows&) = delete;
    LoopRows& operator=(const LoopRows&) = delete;

    /// Whether the loop from e up to s (top the stack's top entry), which
    /// fails the clock test alone with the clocks given (as ClockTest::loopClocks
    /// gave them), drifts in a row with kept loops; then s's zone is
    /// enlarged. Otherwise the loop is kept on e where it is of a new kind
    /// and within the limits.
    bool enlarges(RobustEntry* e, RobustEntry* top, Successor& s, const uint32_t* resetClocks,
                  const uint32_t* boundedClocks, bool delays);
    /// Forgets the loops kept on an entry that leaves the stack.
    void forget(RobustEntry* entry);
    /// Whether a limit left a loop untested since the search started.
    bool leftUntested() const { return untested; }
    void startSearch() { untested = false; }

private:
    /// A loop closed at an entry that fails the clock test alone: its nodes
    /// (over copies of the states), the clocks its steps reset and bound
    /// (words each) and whether time passes in it.
    struct LoopRecord {
        std::vector<LoopNode> nodes;
        std::vector<SharedState> copies;                // the nodes' states
        std::vector<base::Pointer<Expression>> extras;  // keeps the nodes' extras
        // Each number of locations and variables its nodes pass through,
        // with the first node that does, in the order of the nodes.
        std::vector<std::pair<uint32_t, uint32_t>> firstVisits;
        std::vector<uint32_t> resetClocks;
        std::vector<uint32_t> boundedClocks;
        bool delays;
        uint32_t clockKey;   // a hash of the clocks and delays
        uint32_t id;         // unique in the search
        uint32_t epoch = 0;  // the row test that last looked at it
    };
    /// The loops kept on one stacked entry and the rows already tested with
    /// a new loop closed there (its clocks reset and bounded, then the
    /// records' ids, where they are entered and taken).
    struct KeptAt {
        std::vector<LoopRecord> loops;
        std::vector<std::vector<uint32_t>> rows;
    };
    /// A kept loop, by its entry's depth.
    struct RecordRef {
        uint32_t depth;
        uint32_t index;  // in its loops
    };
    /// A kept loop taken into a row: entered at its node entered, put in
    /// before the new loop's node at.
    struct Taken {
        const LoopRecord* record;
        size_t entered;
        size_t at;
        uint32_t owner;    // the id of the first loop kept on the record's entry
        size_t order = 0;  // its place among the loops taken
    };
    /// The new loop being tested: its entry e, its length n and its clocks.
    struct NewLoop {
        RobustEntry* e;
        RobustEntry* top;
        size_t n;
        const uint32_t* resetClocks;
        const uint32_t* boundedClocks;
        bool delays;
        size_t clocks;
        size_t words;
    };

    /// Whether every clock the new loop bounds and does not reset is reset
    /// by some kept loop.
    bool someRowCanDrift(const NewLoop& loop) const;
    /// Marks where the new loop passes through each number of locations and
    /// variables (n for its start and end, else the node nearest the new state).
    void markPivots(const NewLoop& loop);
    /// The kept loops that pass through the new loop's numbers, each entered
    /// at its first node there, those of the new loop's own kind left out.
    std::vector<Taken> meetingLoops(const NewLoop& loop, uint32_t clockKey);
    /// Keeps the first ones as a row takes them; notes a loop left out that
    /// would have stayed in the row. Then drops, again and again, those
    /// that bound a clock no remaining one resets; reset is what the row resets.
    void chooseRow(const NewLoop& loop, std::vector<Taken>& taken, std::vector<uint32_t>& reset);
    /// Whether the row's loop, from s's zone with the clocks of reset freed,
    /// enlarges s's zone; path is the new loop's nodes.
    bool rowEnlarges(const NewLoop& loop, std::vector<Taken>& taken, const std::vector<LoopNode>& path, Successor& s,
                     const std::vector<uint32_t>& reset);
    /// Keeps the new loop (path, its nodes' numbers) on its entry.
    void keep(const NewLoop& loop, std::vector<LoopNode>& path, const std::vector<uint32_t>& pathIds,
              uint32_t clockKey);
    KeptAt& keptAt(RobustEntry* entry);

    LoopCheck& check;
    StackedGroups& groups;
    std::vector<KeptAt> byDepth;  // the kept loops of the entry at each depth
    size_t keptNodes = 0;         // the nodes of every entry's loops (each has one at least)
    uint32_t nextLoopId = 0;
    bool untested = false;
    // The kept loops by the numbers of locations and variables they pass through.
    std::vector<std::vector<RecordRef>> visitors;
    std::vector<uint32_t> keptResets;  // per clock, the kept loops that reset it
    // Where the new loop passes through each number of locations and
    // variables: valid where the stamp is the epoch.
    struct Pivots {
        std::vector<uint32_t> ids;  // the numbers it passes through
        std::vector<uint32_t> stamps;
        std::vector<size_t> at;
        uint32_t epoch = 0;
    } pivots;
};
