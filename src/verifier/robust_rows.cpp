#include "verifier/robust_rows.h"

#include <algorithm>

#include "base/hash.h"
#include "dbm/scratch.h"
#include "model/symbolic_state.h"

RobustLoopLimits robustLoopLimits;

LoopRows::KeptAt& LoopRows::keptAt(RobustEntry* entry)
{
    if (entry->depth >= byDepth.size())
        byDepth.resize(size_t(entry->depth) + 1);
    return byDepth[entry->depth];
}

bool LoopRows::enlarges(RobustEntry* e, RobustEntry* top, Successor& s, const uint32_t* resetClocks,
                        const uint32_t* boundedClocks, bool delays)
{
    const RobustLoopLimits& limits = robustLoopLimits;
    const size_t clocks = s.state->getSystem()->getClockCount();
    const NewLoop loop{e,      top,    1 + size_t(top->depth - e->depth), resetClocks, boundedClocks,
                       delays, clocks, dbm_bit_words(cindex_t(clocks))};
    KeptAt& here = keptAt(e);
    const uint32_t clockKey =
        base_hash_words(boundedClocks, loop.words, base_hash_words(resetClocks, loop.words, delays));
    const bool known = std::any_of(here.loops.begin(), here.loops.end(), [&](const LoopRecord& r) {
        return r.clockKey == clockKey && r.delays == delays &&
               std::equal(r.resetClocks.begin(), r.resetClocks.end(), resetClocks) &&
               std::equal(r.boundedClocks.begin(), r.boundedClocks.end(), boundedClocks);
    });
    // A loop of a new kind that the limits leave out of later rows, unless
    // it enlarges the state now, goes untested in them.
    const bool unkept =
        !known && (here.loops.size() >= limits.loopsPerState || keptNodes + loop.n > limits.keptStates);
    const bool keeps = !known && !unkept;
    // Past the rows an entry may test, a row is still made up, until one has
    // gone untested, to tell whether one would be.
    const bool rowsLeft = here.rows.size() < limits.rowsPerState;
    const bool canTest = keptNodes != 0 && (rowsLeft || !untested) && someRowCanDrift(loop);
    if (!canTest && !keeps) {
        untested = untested || unkept;
        return false;
    }

    if (++pivots.epoch == 0) {
        std::fill(pivots.stamps.begin(), pivots.stamps.end(), 0);
        for (const std::vector<RecordRef>& refs : visitors)
            for (const RecordRef& ref : refs)
                byDepth[ref.depth].loops[ref.index].epoch = 0;
        pivots.epoch = 1;
    }
    pivots.ids.clear();
    if (canTest)
        markPivots(loop);
    std::vector<Taken> taken = meetingLoops(loop, clockKey);
    std::vector<uint32_t> reset(loop.words);
    chooseRow(loop, taken, reset);
    bool timePasses = delays;
    for (const Taken& k : taken)
        timePasses = timePasses || k.record->delays;
    // A row is known by its records, where they are entered and taken, and
    // the new loop's clocks.
    std::vector<uint32_t> key(resetClocks, resetClocks + loop.words);
    key.insert(key.end(), boundedClocks, boundedClocks + loop.words);
    for (const Taken& k : taken)
        key.insert(key.end(), {k.record->id, uint32_t(k.entered), uint32_t(k.at)});
    key.insert(key.begin(), base_hash_words(key.data(), key.size(), 0));  // compared first
    bool testRow = !taken.empty() && timePasses && std::find(here.rows.begin(), here.rows.end(), key) == here.rows.end();
    if (testRow && !rowsLeft) {
        untested = true;
        testRow = false;
    }
    if (!testRow && !keeps) {
        untested = untested || unkept;
        return false;
    }

    // The new loop's nodes: the new state, then the entries from the top
    // down to e (exclusive); for a kept loop, their groups' numbers too (the
    // new state is in e's group).
    std::vector<LoopNode> path;
    std::vector<uint32_t> pathIds;
    path.reserve(loop.n);
    path.push_back(check.getSteps().nodeOf(s));
    if (keeps)
        pathIds.push_back(e->group->number);
    for (RobustEntry* t = top; t != e; t = t->below) {
        path.push_back(check.getSteps().nodeOf(t));
        if (keeps)
            pathIds.push_back(t->group->number);
    }
    bool enlarged = false;
    if (testRow) {
        here.rows.push_back(key);
        enlarged = rowEnlarges(loop, taken, path, s, reset);
    }
    untested = untested || (unkept && !enlarged);
    if (keeps && !enlarged)
        keep(loop, path, pathIds, clockKey);
    return enlarged;
}

bool LoopRows::someRowCanDrift(const NewLoop& loop) const
{
    for (size_t k = 1; k < loop.clocks; ++k)
        if (dbm_bit_is_set(loop.boundedClocks, cindex_t(k)) && !dbm_bit_is_set(loop.resetClocks, cindex_t(k)) &&
            keptResets[k] == 0)
            return false;
    return true;
}

void LoopRows::markPivots(const NewLoop& loop)
{
    const auto mark = [&](uint32_t id, size_t p) {
        if (id >= pivots.stamps.size()) {
            pivots.stamps.resize(size_t(id) + 1, 0);
            pivots.at.resize(size_t(id) + 1, 0);
        }
        if (pivots.stamps[id] != pivots.epoch) {
            pivots.stamps[id] = pivots.epoch;
            pivots.ids.push_back(id);
        } else if (p != loop.n) {
            return;
        }
        pivots.at[id] = p;
    };
    size_t p = 1;
    for (RobustEntry* t = loop.top; t != loop.e; t = t->below)
        mark(t->group->number, p++);
    mark(loop.e->group->number, loop.n);
}

std::vector<LoopRows::Taken> LoopRows::meetingLoops(const NewLoop& loop, uint32_t clockKey)
{
    const auto pivot = [&](uint32_t id) -> size_t {
        return id < pivots.stamps.size() && pivots.stamps[id] == pivots.epoch ? pivots.at[id] : 0;
    };
    std::vector<Taken> taken;
    for (const uint32_t id : pivots.ids) {
        if (id >= visitors.size())
            continue;
        for (const RecordRef& ref : visitors[id]) {
            LoopRecord& r = byDepth[ref.depth].loops[ref.index];
            if (r.epoch == pivots.epoch)
                continue;
            r.epoch = pivots.epoch;
            if (r.clockKey == clockKey && r.delays == loop.delays &&
                std::equal(r.resetClocks.begin(), r.resetClocks.end(), loop.resetClocks) &&
                std::equal(r.boundedClocks.begin(), r.boundedClocks.end(), loop.boundedClocks))
                continue;
            for (const auto& [visited, j] : r.firstVisits)
                if (const size_t at = pivot(visited); at != 0) {
                    taken.push_back({&r, j, at, byDepth[ref.depth].loops.front().id});
                    break;
                }
        }
    }
    return taken;
}

void LoopRows::chooseRow(const NewLoop& loop, std::vector<Taken>& taken, std::vector<uint32_t>& reset)
{
    const auto dropUnreset = [&](std::vector<Taken>& row) {
        for (bool dropped = true; dropped;) {
            dropped = false;
            std::copy_n(loop.resetClocks, loop.words, reset.begin());
            for (const Taken& k : row)
                for (size_t w = 0; w < loop.words; ++w)
                    reset[w] |= k.record->resetClocks[w];
            if (anyBoundedNotReset(loop.boundedClocks, reset.data(), loop.words)) {
                row.clear();
                return;
            }
            const size_t before = row.size();
            row.erase(std::remove_if(row.begin(), row.end(),
                                     [&](const Taken& k) {
                                         return anyBoundedNotReset(k.record->boundedClocks.data(), reset.data(),
                                                                   loop.words);
                                     }),
                      row.end());
            dropped = row.size() != before;
        }
    };
    // The first ones in the order the loops were kept, entry by entry: where
    // several go in before one node, the row takes them in that order.
    const size_t kept = std::min(taken.size(), robustLoopLimits.loopsPerRow);
    std::partial_sort(taken.begin(), taken.begin() + ptrdiff_t(kept), taken.end(), [](const Taken& a, const Taken& b) {
        return a.owner != b.owner ? a.owner < b.owner : a.record->id < b.record->id;
    });
    if (taken.size() > kept && !untested) {
        // The row of every loop taken is the one of the first ones where all
        // that remain of it are among them (fewer loops leave no more).
        std::vector<Taken> all = taken;
        for (size_t k = 0; k < all.size(); ++k)
            all[k].order = k;
        dropUnreset(all);
        bool delays = loop.delays;
        for (const Taken& k : all)
            delays = delays || k.record->delays;
        untested = delays && std::any_of(all.begin(), all.end(), [&](const Taken& k) { return k.order >= kept; });
    }
    taken.resize(kept);
    dropUnreset(taken);
}

bool LoopRows::rowEnlarges(const NewLoop& loop, std::vector<Taken>& taken, const std::vector<LoopNode>& path,
                           Successor& s, const std::vector<uint32_t>& reset)
{
    // Each kept loop, from where it is entered round to there again, goes in
    // before the new loop's node where it is taken (at the end for the
    // loop's start).
    std::stable_sort(taken.begin(), taken.end(), [](const Taken& a, const Taken& b) { return a.at < b.at; });
    std::vector<LoopNode> row;
    auto next = taken.begin();
    for (size_t p = 0; p <= loop.n; ++p) {
        for (; next != taken.end() && next->at == p; ++next) {
            const std::vector<LoopNode>& nodes = next->record->nodes;
            const auto from = nodes.begin() + ptrdiff_t(next->entered);
            row.insert(row.end(), from, nodes.end());
            row.insert(row.end(), nodes.begin(), from);
        }
        if (p < loop.n)
            row.push_back(path[p]);
    }
    const dbm::fed_t& zone = s.state->getZone();
    row[0].federation = zone;
    for (size_t k = 1; k < loop.clocks; ++k)
        if (dbm_bit_is_set(reset.data(), cindex_t(k)))
            row[0].federation.unconstrainClock(cindex_t(k));
    if (row[0].federation.includedIn(zone))
        return false;
    // A zone stepped back to nothing leaves nothing before it either: the
    // fixpoints would empty that node in their first pass.
    for (size_t k = 1; k < row.size(); ++k) {
        row[k].federation = row[k - 1].federation;
        check.getSteps().stepBackInto(row[k - 1], row[k].state, row[k].federation);
        if (row[k].federation.isEmpty())
            return false;
    }
    if (!check.loopEnlarges(row, zone))
        return false;
    s.state->getZone().addFedReduced(row[0].federation);
    return true;
}

void LoopRows::keep(const NewLoop& loop, std::vector<LoopNode>& path, const std::vector<uint32_t>& pathIds,
                    uint32_t clockKey)
{
    KeptAt& here = keptAt(loop.e);
    LoopRecord record;
    record.resetClocks.assign(loop.resetClocks, loop.resetClocks + loop.words);
    record.boundedClocks.assign(loop.boundedClocks, loop.boundedClocks + loop.words);
    record.delays = loop.delays;
    record.clockKey = clockKey;
    record.nodes.reserve(path.size());
    record.copies.reserve(path.size());
    record.extras.reserve(path.size());
    std::vector<bool> visited;
    // The nodes after the new state's are the entries from the top down;
    // they leave the stack before the loop does, so it keeps copies, one per
    // entry for every loop through it.
    RobustEntry* t = nullptr;
    for (size_t k = 0; k < path.size(); ++k, t = t != nullptr ? t->below : loop.top) {
        LoopNode& node = path[k];
        const uint32_t id = pathIds[k];
        if (id >= visited.size())
            visited.resize(size_t(id) + 1);
        if (!visited[id]) {
            visited[id] = true;
            record.firstVisits.emplace_back(id, uint32_t(k));
        }
        record.copies.push_back(t != nullptr ? t->sharedCopy() : sharedCopyOf(*node.state));
        record.extras.emplace_back(node.extra);
        node.state = record.copies.back().get();
        record.nodes.push_back(node);
    }
    // Room first, so that nothing below fails half done.
    uint32_t most = 0;
    for (const auto& [id, j] : record.firstVisits)
        most = std::max(most, id);
    if (most >= visitors.size())
        visitors.resize(size_t(most) + 1);
    for (const auto& [id, j] : record.firstVisits)
        visitors[id].reserve(visitors[id].size() + 1);
    keptResets.resize(loop.clocks);
    here.loops.reserve(here.loops.size() + 1);

    record.id = nextLoopId++;
    for (const auto& [id, j] : record.firstVisits) {
        visitors[id].push_back({loop.e->depth, uint32_t(here.loops.size())});
        groups.hold(id);
    }
    for (size_t k = 1; k < loop.clocks; ++k)
        keptResets[k] += dbm_bit_is_set(record.resetClocks.data(), cindex_t(k)) ? 1 : 0;
    keptNodes += path.size();
    here.loops.push_back(std::move(record));
}

void LoopRows::forget(RobustEntry* entry)
{
    if (entry->depth >= byDepth.size())
        return;
    KeptAt& here = byDepth[entry->depth];
    for (LoopRecord& record : here.loops) {
        for (const auto& [id, j] : record.firstVisits) {
            // The loops of the entries above this one are gone, so its own
            // lie near the end of the list.
            std::vector<RecordRef>& refs = visitors[id];
            const auto at = std::find_if(refs.rbegin(), refs.rend(),
                                         [&](const RecordRef& ref) { return ref.depth == entry->depth; });
            refs.erase(std::next(at).base());
            groups.release(id);
        }
        for (size_t k = 1; k < keptResets.size(); ++k)
            keptResets[k] -= dbm_bit_is_set(record.resetClocks.data(), cindex_t(k)) ? 1 : 0;
        keptNodes -= record.nodes.size();
    }
    here.loops.clear();
    here.rows.clear();
}
