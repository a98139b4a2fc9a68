/*
 * Keeps the stacked entries in hash-found groups of equal locations and variables, and recycles
 * groups that nothing uses any more. Entries come and go in stack order: add appends to a group
 * and heads a chain of entries reached by the same edges, and remove undoes both, so it must get
 * the group's last entry. Both raise the change counter that tells runsOf whether its cached runs
 * still hold.
 */
#include "verifier/robust_groups.h"

StackedGroups::~StackedGroups()
{
    for (RobustGroup* g : byNumber) {
        SymbolicState::release(g->key);
        delete g;
    }
}

RobustGroup* StackedGroups::find(const SymbolicState& state, uint32_t hash) const
{
    for (HashTable::Node* node = groups.getBucket(groups.bucketOf(hash)); node != nullptr; node = node->next) {
        auto* g = static_cast<RobustGroup*>(node);
        if (g->hash == hash && SymbolicState::equalDiscrete(*g->key, state))
            return g;
    }
    return nullptr;
}

RobustGroup* StackedGroups::groupOf(SymbolicState& state, uint32_t hash)
{
    if (RobustGroup* g = find(state, hash))
        return g;
    RobustGroup* g;
    if (spareGroups.empty()) {
        g = new RobustGroup();
        g->number = uint32_t(byNumber.size());
        byNumber.push_back(g);
    } else {
        // A recycled group keeps the number it was made with, so byNumber needs no update.
        g = spareGroups.back();
        spareGroups.pop_back();
    }
    g->hash = hash;
    g->key = state.cloneDiscrete();
    groups.add(g);
    return g;
}

void StackedGroups::retireIfUnused(RobustGroup& g)
{
    // A hold alone keeps the key and number after the last entry has gone.
    if (!g.entries.empty() || g.holds != 0)
        return;
    groups.remove(&g);
    SymbolicState::release(g.key);
    g.key = nullptr;
    spareGroups.push_back(&g);
}

void StackedGroups::release(uint32_t number)
{
    RobustGroup& g = *byNumber[number];
    --g.holds;
    retireIfUnused(g);
}

void StackedGroups::add(RobustEntry* entry, RobustGroup* group)
{
    ++changes;
    entry->group = group;
    entry->position = uint32_t(group->entries.size());
    group->entries.push_back(entry);
    // A first arrival gets a null slot here, so chains end in null: A, then B with the same edges,
    // gives B, A, null.
    RobustEntry*& reached = topmost[{group, entry->edges.get()}];
    entry->sameEdgesBelow = reached;
    reached = entry;
}

void StackedGroups::remove(RobustEntry& entry)
{
    ++changes;
    RobustGroup* g = entry.group;
    g->entries.pop_back();
    // Finds the slot by the entry's edges, which must be unchanged since add.
    const auto reached = topmost.find({g, entry.edges.get()});
    if (entry.sameEdgesBelow != nullptr)
        reached->second = entry.sameEdgesBelow;
    else
        topmost.erase(reached);
    entry.group = nullptr;
    entry.sameEdgesBelow = nullptr;
    retireIfUnused(*g);
}

RobustEntry* StackedGroups::topmostReached(const RobustGroup& group, const void* edges) const
{
    const auto reached = topmost.find({&group, edges});
    return reached != topmost.end() ? reached->second : nullptr;
}

const std::vector<size_t>& StackedGroups::runsOf(const RobustGroup& group, const uint32_t* atTop, size_t n)
{
    if (runs.group != &group || runs.changes != changes) {
        runs.group = &group;
        runs.changes = changes;
        runs.starts.clear();
        // A run's start is the exclusive end of the run below: 5 entries with starts 3 and 0 take
        // end through 5, 3, 0.
        for (size_t end = group.entries.size(); end > 0; end = runs.starts.back())
            runs.starts.push_back(runStart(group, end - 1, atTop, n));
    }
    return runs.starts;
}

size_t StackedGroups::runStart(const RobustGroup& group, size_t last, const uint32_t* atTop, size_t n)
{
    // The places where an entry's counts differ from the top's only grow down
    // the stack, so a run is found by bisection.
    const uint32_t* at = group.entries[last]->counts.data();
    // Only whether a count differs from the top's matters: 3 and 5 under a top of 7 are alike.
    const auto sameRun = [&](size_t position) {
        const uint32_t* other = group.entries[position]->counts.data();
        for (size_t k = 0; k < n; ++k)
            if ((other[k] != atTop[k]) != (at[k] != atTop[k]))
                return false;
        return true;
    };
    // With last 4 and positions 2 to 4 alike, high drops to 2, then low rises to 2, the result.
    size_t low = 0;
    size_t high = last;  // sameRun(high) holds
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (sameRun(middle))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}
