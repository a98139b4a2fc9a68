/*
 * Tells whether going round a loop on the search stack makes the new state's zone larger under
 * clock drift, and if so adds the gain to that zone. The work goes from cheap to dear: cumulative
 * counts on the entries give the loop's clocks, zones stepped back from the new state give its
 * starting nodes, and a backward and a forward fixpoint shrink these to the result. The cached
 * step and prefix of a new state are not keyed on it, so beginState has to run before the checks
 * of the next one.
 */
#include "verifier/robust_loop_check.h"

#include <algorithm>

#include "base/fuzzing.h"
#include "dbm/scratch.h"
#include "model/symbolic_state.h"
#include "verifier/search_budget.h"

// ---- the clock test ----

const uint32_t* ClockTest::countsOf(RobustEntry* entry)
{
    if (entry->countsKnown)
        return entry->counts.data();
    countChain.clear();
    // Each entry's counts start from those of the entry below, so the walk goes down to the first
    // known one and the loop after it fills them in from the deepest up.
    for (RobustEntry* t = entry; t != nullptr && !t->countsKnown; t = t->below)
        countChain.push_back(t);
    const size_t clocks = steps.getSystem().getClockCount();
    const size_t words = dbm_bit_words(cindex_t(clocks));
    dbm::ScratchArray<uint32_t, 8> resetBits(words);
    dbm::ScratchArray<uint32_t, 8> boundedBits(words);
    for (auto it = countChain.rbegin(); it != countChain.rend(); ++it) {
        RobustEntry* t = *it;
        if (t->below == nullptr) {
            // No step is counted into the bottom entry, so it starts from zeros. With 3 clocks,
            // the reference clock included, there are 7 counts: the resets of clock 2 at index 2,
            // its bounds at 5 and the states where time passes at 6.
            t->counts.assign(2 * clocks + 1, 0);
        } else {
            t->counts = t->below->counts;
            uint32_t* reset = resetBits.cleared();
            uint32_t* bounded = boundedBits.cleared();
            steps.recordClocks(t->below->state, t->edges.get(), reset, bounded);
            for (size_t k = 1; k < clocks; ++k) {
                t->counts[k] += dbm_bit_is_set(reset, cindex_t(k)) ? 1 : 0;
                t->counts[clocks + k] += dbm_bit_is_set(bounded, cindex_t(k)) ? 1 : 0;
            }
        }
        t->counts[2 * clocks] += t->timePassesIn() ? 1 : 0;
        t->countsKnown = true;
    }
    return entry->counts.data();
}

bool ClockTest::loopClocks(RobustEntry* e, RobustEntry* top, const Successor& s, size_t words,
                           uint32_t* resetClocks, uint32_t* boundedClocks)
{
    // The call stands before the test because it fills the bit sets; behind the || it would be
    // skipped whenever time passes in e.
    const bool above = clocksAbove(e, top, s, words, resetClocks, boundedClocks);
    return e->timePassesIn() || above;
}

bool ClockTest::clocksAbove(RobustEntry* e, RobustEntry* top, const Successor& s, size_t words,
                            uint32_t* resetClocks, uint32_t* boundedClocks)
{
    // The step into the new state is on no entry yet, so its clocks are recorded from the top's
    // state once and reused for every e.
    if (ownStep.empty()) {
        ownStep.assign(2 * words, 0);
        steps.recordClocks(top->state, s.edges, ownStep.data(), ownStep.data() + words);
    }
    std::copy_n(ownStep.data(), words, resetClocks);
    std::copy_n(ownStep.data() + words, words, boundedClocks);
    // The steps of the entries above e up to the top, and their states, are
    // the top's counts less e's.
    const uint32_t* atTop = countsOf(top);
    const uint32_t* at = countsOf(e);
    const size_t clocks = steps.getSystem().getClockCount();
    for (size_t k = 1; k < clocks; ++k) {
        // Counts never fall going up the stack, so a difference means that a step above e reset
        // the clock: 5 at the top against 3 at e is two resets. Equal counts leave the bit as the
        // new state's own step set it.
        if (atTop[k] != at[k])
            dbm_set_bit(resetClocks, cindex_t(k));
        if (atTop[clocks + k] != at[clocks + k])
            dbm_set_bit(boundedClocks, cindex_t(k));
    }
    return atTop[2 * clocks] != at[2 * clocks];
}

// ---- the shared prefix ----

void SharedPrefix::select(const uint32_t* resetClocks, size_t words, const Successor& s, RobustEntry* top)
{
    // Neither s nor top is compared, so nodes left from another state would pass for this one's;
    // beginState prevents that by clearing them.
    if (!prefix.nodes.empty() &&
        std::equal(prefix.reset.begin(), prefix.reset.end(), resetClocks, resetClocks + words))
        return;
    dbm::fed_t z = s.state->getZone();
    for (size_t k = 1; k < steps.getSystem().getClockCount(); ++k)
        if (dbm_bit_is_set(resetClocks, cindex_t(k)))
            z.unconstrainClock(cindex_t(k));
    prefix.nodes.clear();
    prefix.reset.assign(resetClocks, resetClocks + words);
    // Freeing clocks can only add to the zone, so this holds just when it added nothing.
    prefix.inside = z.includedIn(s.state->getZone());
    LoopNode first = steps.nodeOf(s);
    first.federation = z;
    prefix.nodes.push_back(std::move(first));
    prefix.top = top;
    prefix.tail = nullptr;
    lastSteps.beginPrefix();
}

void SharedPrefix::extend(size_t length)
{
    while (prefix.nodes.size() < length) {
        // For length 3 the nodes are those of s, top and top->below. The stack must reach that
        // deep, as t is used untested.
        RobustEntry* t = prefix.tail != nullptr ? prefix.tail->below : prefix.top;
        dbm::fed_t w = prefix.nodes.back().federation;
        steps.stepBackInto(prefix.nodes.back(), t->state, w);
        LoopNode node = steps.nodeOf(t);
        node.federation = w;
        prefix.nodes.push_back(std::move(node));
        prefix.tail = t;
    }
}

const std::vector<LoopNode>& SharedPrefix::nodes(size_t length)
{
    extend(length);
    return prefix.nodes;
}

size_t SharedPrefix::findsNothingPast() const
{
    if (prefix.inside)
        return 0;
    if (!robustLastStepsBound)
        return NO_LENGTH;
    // A zero here means that no level excludes a loop yet. It becomes NO_LENGTH, since a returned
    // 0 says that every loop is hopeless.
    const size_t length = lastSteps.fewestExcludingSteps();
    return length != 0 ? length : NO_LENGTH;
}

void SharedPrefix::beginState()
{
    prefix.nodes.clear();
    prefix.tail = nullptr;
    lastSteps.beginPrefix();
}

void SharedPrefix::endSearch()
{
    beginState();
    lastSteps.endSearch();
}

// ---- the check ----

void LoopCheck::beginState()
{
    clocks.beginState();
    prefix.beginState();
}

void LoopCheck::endSearch()
{
    clocks.beginState();
    prefix.endSearch();
}

bool LoopCheck::runPassesClockTest(RobustEntry* e, RobustEntry* top, const Successor& s)
{
    const size_t words = dbm_bit_words(cindex_t(steps.getSystem().getClockCount()));
    dbm::ScratchArray<uint32_t, 8> resetBits(words);
    dbm::ScratchArray<uint32_t, 8> boundedBits(words);
    // No clearing is needed, as clocksAbove overwrites every word before it sets bits.
    uint32_t* resetClocks = resetBits.get();
    uint32_t* boundedClocks = boundedBits.get();
    // A state above e also lies on the loops from the entries below e, so an answer that leaves
    // out e's own state carries over to them.
    if (!clocks.clocksAbove(e, top, s, words, resetClocks, boundedClocks))
        return false;
    if (anyBoundedNotReset(boundedClocks, resetClocks, words))
        return false;
    prefix.select(resetClocks, words, s, top);
    return true;
}

bool LoopCheck::enlarges(RobustEntry* e, RobustEntry* top, Successor& s, const uint32_t* resetClocks, size_t words)
{
    // With the top at depth 7 and e at depth 4 the loop has 4 nodes: s and the entries at depths
    // 7, 6 and 5. s stands for e as well.
    const size_t n = 1 + size_t(top->depth - e->depth);
    // K, the zone the loop ends with, lies in the first node's, which starts
    // as the new state's zone with the reset clocks freed and only shrinks.
    prefix.select(resetClocks, words, s, top);
    if (prefix.inside())
        return false;
    const dbm::fed_t& zone = s.state->getZone();
    if (robustLastStepsBound && prefix.excludes(n, zone, false))
        return false;
    const std::vector<LoopNode>& nodes = prefix.nodes(n);
    // An earlier, longer loop may have left more than n nodes. They are copied because the
    // fixpoints shrink zones that other loops of the prefix still start from.
    std::vector<LoopNode> path(nodes.begin(), nodes.begin() + ptrdiff_t(n));
    const auto later = [&] { return robustLastStepsBound && prefix.excludes(n, zone, true); };
    if (!loopEnlarges(path, zone, later))
        return false;
    s.state->getZone().addFedReduced(path[0].federation);
    return true;
}

bool LoopCheck::loopEnlarges(std::vector<LoopNode>& path, const dbm::fed_t& zone,
                             const std::function<bool()>& excluded)
{
    const size_t n = path.size();
    // Backward shrinking until a pass meets a node already stable.
    int32_t count = 0;
    bool asked = false;
    for (bool anyIncluded = false; !anyIncluded;) {
        for (size_t i = 0; i < n; ++i) {
            if (base::fuzzingStepLimitReached(count, base::FUZZING_STACK_STEPS)) {
                // Giving up also answers false, which then proves nothing about the loop; cut
                // tells the two apart.
                cut = true;
                return false;
            }
            spendSearchStep();
            LoopNode& pred = path[i == 0 ? n - 1 : i - 1];
            dbm::fed_t w = pred.federation;
            steps.stepBackInto(pred, path[i].state, w);
            // A node that does not shrink gives the next one the same step back it was cut to
            // before, so nothing further round can change. This needs starting zones that are each
            // the step back of the one before.
            if (path[i].federation.includedIn(w))
                anyIncluded = true;
            path[i].federation.intersectFed(w);
            if (path[i].federation.isEmpty())
                return false;
            // Zones only shrink here, so one that lies in zone or apart from it stays so, and the
            // loop can be dropped early.
            if (i == 0 && cannotEnlarge(path[0].federation, zone))
                return false;
            if (i == 0 && !asked && excluded) {
                asked = true;
                if (excluded())
                    return false;
            }
        }
    }

    // Forward images with drift around the loop, from the first node into
    // the last, then backwards through the list.
    for (int pass = 0;; ++pass) {
        bool ended = false;
        size_t source = 0;
        for (size_t step = 0; step < n; ++step) {
            if (base::fuzzingStepLimitReached(count, 2 * base::FUZZING_STACK_STEPS)) {
                cut = true;
                return false;
            }
            spendSearchStep();
            // Time runs from a node to the one before it in the list: with 4 nodes the images go 0
            // to 3, 3 to 2, 2 to 1 and 1 to 0.
            const size_t target = (source + n - 1) % n;
            const StateHolder image = steps.imageOf(path[source], path[source].federation, path[target]);
            if (image.get() == nullptr)
                return false;
            // Only passes after the first end the loop where a zone stays.
            const bool unchanged = pass > 0 && path[target].federation.includedIn(image->getZone());
            path[target].federation.intersectFed(image->getZone());
            if (target == 0 && cannotEnlarge(path[0].federation, zone))
                return false;
            // The target kept its zone, so the next node was already cut by the same image in the
            // pass before, and so on round the loop. In the first pass the nodes ahead have met no
            // image yet.
            if (unchanged) {
                ended = true;
                break;
            }
            source = target;
        }
        if (ended)
            break;
    }
    return !cannotEnlarge(path[0].federation, zone);
}
