// The robust search's stacked entries grouped by their locations and
// variables, each group with a number that names them while it lasts. A new
// state closes loops only through the entries of its group, tested from the
// top down. Counts only grow up the stack, so the entries of
// a group fall into runs, each a stretch of entries whose counts differ from
// the top's in the same places: the loops from a run's entries up to a new
// state reset and bound the same clocks and share one clock test and one
// prefix (doc/robust_search.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "base/hash.h"
#include "model/symbolic_state.h"
#include "verifier/robust_loop_steps.h"

/// The stacked entries of one set of locations and variables, bottom to top,
/// with the number of the group and the holds others have on that number.
struct RobustGroup : HashTable::Node {
    SymbolicState* key = nullptr;  // a copy of the locations and variables (owned)
    uint32_t number = 0;
    uint32_t holds = 0;
    std::vector<RobustEntry*> entries;
};

/// The groups of the stacked entries: each entry is in the group of its
/// state's locations and variables at its position there, and linked to the
/// entry below it in the group that the same transition reached. A group
/// lasts while it has entries or holds, and its number names its locations
/// and variables as long as it lasts; a later group may take it over.
class StackedGroups {
public:
    StackedGroups() = default;
    ~StackedGroups();
    StackedGroups(const StackedGroups&) = delete;
    StackedGroups& operator=(const StackedGroups&) = delete;

    /// The group of the state's locations and variables (hash: theirs), or
    /// null where none lasts.
    RobustGroup* find(const SymbolicState& state, uint32_t hash) const;
    /// The same, a new group without entries where none lasts: it must get
    /// an entry or a hold.
    RobustGroup* groupOf(SymbolicState& state, uint32_t hash);
    /// Puts the new top entry (its state and edges set) at the top of group,
    /// the group of its state.
    void add(RobustEntry* entry, RobustGroup* group);
    /// Takes the entry, the top of its group, out of it; a group left without
    /// entries or holds goes.
    void remove(RobustEntry& entry);
    /// Keeps the group of a number (a lasting one) while the hold lasts.
    void hold(uint32_t number) { ++byNumber[number]->holds; }
    /// Ends a hold; a group left without entries or holds goes.
    void release(uint32_t number);
    /// The topmost entry of group that the transition edges (an interned
    /// array) reached, or null; sameEdgesBelow leads on down.
    RobustEntry* topmostReached(const RobustGroup& group, const void* edges) const;
    /// The first positions of the runs of group's entries, from the top down,
    /// with atTop the stack's top entry's counts (of n words) and every
    /// entry's counts known. Kept until the next add or remove.
    const std::vector<size_t>& runsOf(const RobustGroup& group, const uint32_t* atTop, size_t n);

private:
    struct GroupEdges {
        const RobustGroup* group;
        const void* edges;
        bool operator==(const GroupEdges& other) const { return group == other.group && edges == other.edges; }
    };
    struct GroupEdgesHash {
        size_t operator()(const GroupEdges& k) const
        {
            return std::hash<const void*>()(k.group) * 31 + std::hash<const void*>()(k.edges);
        }
    };
    /// The first position of the run of group's entries that holds position last.
    static size_t runStart(const RobustGroup& group, size_t last, const uint32_t* atTop, size_t n);
    /// Lets the group go where it has no entries or holds left.
    void retireIfUnused(RobustGroup& group);

    HashTable groups;                       // the lasting ones, by the hash of the locations and variables
    std::vector<RobustGroup*> byNumber;     // owned, every group made
    std::vector<RobustGroup*> spareGroups;  // those gone, recycled with their numbers
    std::unordered_map<GroupEdges, RobustEntry*, GroupEdgesHash> topmost;
    // The runs of the group last asked for, while the groups stay as they were.
    struct Runs {
        const RobustGroup* group = nullptr;
        uint64_t changes = 0;
        std::vector<size_t> starts;
    } runs;
    uint64_t changes = 0;  // adds and removes so far
};
