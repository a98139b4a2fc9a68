#include "verifier/robust_loop_check.h"

#include <algorithm>

#include "base/fuzzing.h"
#include "dbm/scratch.h"
#include "model/edge.h"
#include "model/errors.h"
#include "model/location.h"
#include "model/process.h"
#include "model/state_decorators.h"
#include "model/symbolic_state.h"
#include "search/extrapolation_filter.h"
#include "search/filter_configuration.h"
#include "verifier/search_budget.h"
#include "verifier/time_passing.h"

namespace {

const bool TRUE_VALUE = true;

/// Accepts and discards everything.
class DummySink : public pipeline::Sink<Successor> {
public:
    bool tryPut(Successor*) override { return true; }
};

/// Records the clocks a step bounds from above and the clocks it resets.
class StepRecorder : public SimulatingStateDecorator {
public:
    /// The bit sets have one bit per clock and belong to the caller.
    StepRecorder(PublicState* state, int32_t* variables, int32_t* meta, uint32_t* resetClocks,
                 uint32_t* boundedClocks)
        : SimulatingStateDecorator(state, variables, meta), resetClocks(resetClocks), boundedClocks(boundedClocks)
    {
    }
    bool tighten(const constraint_t* constraints, size_t n) override
    {
        for (size_t k = 0; k < n; ++k)
            if (constraints[k].j == 0 && constraints[k].i != 0)
                dbm_set_bit(boundedClocks, constraints[k].i);
        return true;
    }
    void reset(cindex_t x, int32_t) override { dbm_set_bit(resetClocks, x); }

private:
    uint32_t* resetClocks;
    uint32_t* boundedClocks;
};

/// A loop whose first node ends with a zone inside zone, or apart from it,
/// cannot enlarge zone.
bool cannotEnlarge(const dbm::fed_t& first, const dbm::fed_t& zone)
{
    return first.includedIn(zone) || !first.overlaps(zone);
}

}  // namespace

// ---- recorded steps and entries ----

RecordedStep::~RecordedStep()
{
    SymbolicState::release(origin);
}

bool RecordedStep::recordedFor(const SymbolicState& state) const
{
    return SymbolicState::equalDiscrete(*origin, state) && origin->getMeta() == state.getMeta();
}

void RobustEntry::forgetKnowledge()
{
    timePasses = -1;
    countsKnown = false;
    discreteId = -1;
    back = nullptr;
}

// ---- LoopTest: set-up ----

LoopTest::LoopTest(const FilterConfiguration* registry)
{
    stages.collection.add(registry->createObject(stages.successor, "successor-filter"));
    stages.collection.add(registry->createObject(stages.delay, "delay-filter"));
    stages.collection.add(registry->createObject(stages.extrapolation, "extrapolation-filter"));
    stages.dummy = new DummySink();
    stages.collection.add(stages.dummy);
    if (stages.successor == nullptr)
        throw Bug("The robust search needs a successor filter");
}

void LoopTest::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    stages.collection.setProperty(key, value);
    if (key == &pipeline::key::SYSTEM)
        system = static_cast<System*>(const_cast<void*>(value));
}

void LoopTest::prepare()
{
    pipeline::Generator<Successor>* last = stages.successor;
    for (pipeline::Filter<Successor, Successor>* stage : {stages.delay, stages.extrapolation})
        if (stage != nullptr) {
            last->setSink(stage);
            last = stage;
        }
    last->setSink(stages.dummy);
    if (stages.extrapolation != nullptr)
        stages.extrapolation->setProperty(&pipeline::key::KALDE_DRIFT, &TRUE_VALUE);
    stages.bounds = dynamic_cast<const ExtrapolationBounds*>(stages.extrapolation);
    stages.collection.prepare();
}

void LoopTest::unprepare()
{
    stages.collection.unprepare();
}

void LoopTest::beginState()
{
    ownStep.clear();
    prefix.nodes.clear();
    prefix.tail = nullptr;
    lastSteps.beginPrefix();
}

void LoopTest::endSearch()
{
    beginState();
    lastSteps.endSearch();
}

// ---- the clocks of a loop ----

void LoopTest::recordStep(SymbolicState* state, Edge* const* edges, uint32_t* resetClocks, uint32_t* boundedClocks)
{
    dbm::ScratchArray<int32_t, 64> variables(size_t(std::max(state->getVariables().size(), 1)));
    dbm::ScratchArray<int32_t, 16> meta(size_t(std::max(state->getMeta().size(), 1)));
    std::copy_n(state->getVariables().data(), state->getVariables().size(), variables.get());
    std::copy_n(state->getMeta().data(), state->getMeta().size(), meta.get());
    StepRecorder recorder(state, variables.get(), meta.get(), resetClocks, boundedClocks);
    for (const base::Pointer<Process>& process : system->getProcesses()) {
        const Location* location = state->getLocation(uint32_t(process->getIndex()));
        if (location->getInvariant())
            location->getInvariant()->evaluate(&recorder);
    }
    for (Edge* const* e = edges; *e != nullptr; ++e)
        (*e)->evalClockGuard(&recorder);
    system->applyTransition(&recorder, edges);
}

bool LoopTest::timePassesIn(RobustEntry* entry)
{
    if (entry->timePasses < 0)
        entry->timePasses = timeCanPass(entry->state) ? 1 : 0;
    return entry->timePasses == 1;
}

const uint32_t* LoopTest::countsOf(RobustEntry* entry)
{
    if (entry->countsKnown)
        return entry->counts.data();
    countChain.clear();
    for (RobustEntry* t = entry; t != nullptr && !t->countsKnown; t = t->below)
        countChain.push_back(t);
    const size_t clocks = system->getClockCount();
    const size_t words = dbm_bit_words(cindex_t(clocks));
    dbm::ScratchArray<uint32_t, 8> resetBits(words);
    dbm::ScratchArray<uint32_t, 8> boundedBits(words);
    for (auto it = countChain.rbegin(); it != countChain.rend(); ++it) {
        RobustEntry* t = *it;
        if (t->below == nullptr) {
            t->counts.assign(2 * clocks + 1, 0);
        } else {
            t->counts = t->below->counts;
            uint32_t* reset = resetBits.cleared();
            uint32_t* bounded = boundedBits.cleared();
            recordStep(t->below->state, t->edges.get(), reset, bounded);
            for (size_t k = 1; k < clocks; ++k) {
                t->counts[k] += dbm_bit_is_set(reset, cindex_t(k)) ? 1 : 0;
                t->counts[clocks + k] += dbm_bit_is_set(bounded, cindex_t(k)) ? 1 : 0;
            }
        }
        t->counts[2 * clocks] += timePassesIn(t) ? 1 : 0;
        t->countsKnown = true;
    }
    return entry->counts.data();
}

bool LoopTest::loopClocks(RobustEntry* e, RobustEntry* top, const Successor& s, size_t words, uint32_t* resetClocks,
                          uint32_t* boundedClocks)
{
    const bool above = clocksAbove(e, top, s, words, resetClocks, boundedClocks);
    return timePassesIn(e) || above;
}

bool LoopTest::runPassesClockTest(RobustEntry* e, RobustEntry* top, const Successor& s)
{
    const size_t words = dbm_bit_words(cindex_t(system->getClockCount()));
    dbm::ScratchArray<uint32_t, 8> resetBits(words);
    dbm::ScratchArray<uint32_t, 8> boundedBits(words);
    uint32_t* resetClocks = resetBits.get();
    uint32_t* boundedClocks = boundedBits.get();
    if (!clocksAbove(e, top, s, words, resetClocks, boundedClocks))
        return false;
    if (anyBoundedNotReset(boundedClocks, resetClocks, words))
        return false;
    selectPrefix(resetClocks, words, s, top);
    return true;
}

size_t LoopTest::findsNothingPast() const
{
    if (prefix.inside)
        return 0;
    if (!robustLastStepsBound)
        return NO_LENGTH;
    const size_t steps = lastSteps.fewestExcludingSteps();
    return steps != 0 ? steps : NO_LENGTH;
}

bool LoopTest::clocksAbove(RobustEntry* e, RobustEntry* top, const Successor& s, size_t words,
                           uint32_t* resetClocks, uint32_t* boundedClocks)
{
    if (ownStep.empty()) {
        ownStep.assign(2 * words, 0);
        recordStep(top->state, s.edges, ownStep.data(), ownStep.data() + words);
    }
    std::copy_n(ownStep.data(), words, resetClocks);
    std::copy_n(ownStep.data() + words, words, boundedClocks);
    // The steps of the entries above e up to the top, and their states, are
    // the top's counts less e's.
    const uint32_t* atTop = countsOf(top);
    const uint32_t* at = countsOf(e);
    const size_t clocks = system->getClockCount();
    for (size_t k = 1; k < clocks; ++k) {
        if (atTop[k] != at[k])
            dbm_set_bit(resetClocks, cindex_t(k));
        if (atTop[clocks + k] != at[clocks + k])
            dbm_set_bit(boundedClocks, cindex_t(k));
    }
    return atTop[2 * clocks] != at[2 * clocks];
}

// ---- steps back and images ----

void LoopTest::stepBackInto(LoopNode& node, SymbolicState* state, dbm::fed_t& w)
{
    if (node.delays)
        takePast(w, node.state);
    if (!node.back || !node.back->recordedFor(*state))
        node.back = recordStepBack(state, node.edges.get());
    system->applyStepBack(node.back->step, state, w, node.extra);
}

std::shared_ptr<const RecordedStep> LoopTest::recordStepBack(SymbolicState* state, Edge* const* edges)
{
    auto recorded = std::make_shared<RecordedStep>();
    system->recordStepBack(state, edges, -1, recorded->step);
    recorded->origin = state->cloneDiscrete();
    return recorded;
}

const std::shared_ptr<const RecordedStep>& LoopTest::stepBackOf(RobustEntry* entry)
{
    if (!entry->back)
        entry->back = recordStepBack(entry->below->state, entry->edges.get());
    return entry->back;
}

LoopNode LoopTest::nodeOf(const Successor& s) const
{
    return {ConstEdgeArray(s.edges), s.blocking.get(), s.state, dbm::fed_t(), timeCanPass(s.state), nullptr};
}

LoopNode LoopTest::nodeOf(RobustEntry* entry)
{
    return {entry->edges, entry->extra.get(), entry->state, dbm::fed_t(), timePassesIn(entry), stepBackOf(entry)};
}

SymbolicState* LoopTest::imageOf(const LoopNode& source, const dbm::fed_t& zone, const LoopNode& target)
{
    SymbolicState* c = source.state->cloneDiscrete();
    c->setZone(zone);
    Successor record(c, target.edges.get(), base::Pointer<Expression>(target.extra));
    return stages.successor->tryPut(&record) ? c : nullptr;  // a rejecting stage has released c
}

// ---- the prefix ----

void LoopTest::selectPrefix(const uint32_t* resetClocks, size_t words, const Successor& s, RobustEntry* top)
{
    if (!prefix.nodes.empty() &&
        std::equal(prefix.reset.begin(), prefix.reset.end(), resetClocks, resetClocks + words))
        return;
    dbm::fed_t z = s.state->getZone();
    for (size_t k = 1; k < system->getClockCount(); ++k)
        if (dbm_bit_is_set(resetClocks, cindex_t(k)))
            z.unconstrainClock(cindex_t(k));
    prefix.nodes.clear();
    prefix.reset.assign(resetClocks, resetClocks + words);
    prefix.inside = z.includedIn(s.state->getZone());
    LoopNode first = nodeOf(s);
    first.federation = z;
    prefix.nodes.push_back(std::move(first));
    prefix.top = top;
    prefix.tail = nullptr;
    lastSteps.beginPrefix();
}

void LoopTest::extendPrefix(size_t length)
{
    while (prefix.nodes.size() < length) {
        RobustEntry* t = prefix.tail != nullptr ? prefix.tail->below : prefix.top;
        dbm::fed_t w = prefix.nodes.back().federation;
        stepBackInto(prefix.nodes.back(), t->state, w);
        LoopNode node = nodeOf(t);
        node.federation = w;
        prefix.nodes.push_back(std::move(node));
        prefix.tail = t;
    }
}

const std::vector<LoopNode>& LoopTest::prefixOf(size_t length)
{
    extendPrefix(length);
    return prefix.nodes;
}

// ---- the test ----

bool LoopTest::enlarges(RobustEntry* e, RobustEntry* top, Successor& s, const uint32_t* resetClocks, size_t words)
{
    const size_t n = 1 + size_t(top->depth - e->depth);
    // K, the zone the loop ends with, lies in the first node's, which starts
    // as the new state's zone with the reset clocks freed and only shrinks.
    selectPrefix(resetClocks, words, s, top);
    if (prefix.inside)
        return false;
    const dbm::fed_t& zone = s.state->getZone();
    if (robustLastStepsBound && lastSteps.excludes(*this, n, zone))
        return false;
    extendPrefix(n);
    std::vector<LoopNode> path(prefix.nodes.begin(), prefix.nodes.begin() + ptrdiff_t(n));
    if (!loopEnlarges(path, zone))
        return false;
    s.state->getZone().addFedReduced(path[0].federation);
    return true;
}

bool LoopTest::loopEnlarges(std::vector<LoopNode>& path, const dbm::fed_t& zone)
{
    const size_t n = path.size();
    // Backward shrinking until a pass meets a node already stable.
    int32_t steps = 0;
    for (bool anyIncluded = false; !anyIncluded;) {
        for (size_t i = 0; i < n; ++i) {
            if (base::fuzzingStepLimitReached(steps, base::FUZZING_STACK_STEPS)) {
                cut = true;
                return false;
            }
            spendSearchStep();
            LoopNode& pred = path[i == 0 ? n - 1 : i - 1];
            dbm::fed_t w = pred.federation;
            stepBackInto(pred, path[i].state, w);
            if (path[i].federation.includedIn(w))
                anyIncluded = true;
            path[i].federation.intersectFed(w);
            if (path[i].federation.isEmpty())
                return false;
            if (i == 0 && cannotEnlarge(path[0].federation, zone))
                return false;
        }
    }

    // Forward images with drift around the loop, from the first node into
    // the last, then backwards through the list.
    for (int pass = 0;; ++pass) {
        bool ended = false;
        size_t source = 0;
        for (size_t step = 0; step < n; ++step) {
            if (base::fuzzingStepLimitReached(steps, 2 * base::FUZZING_STACK_STEPS)) {
                cut = true;
                return false;
            }
            spendSearchStep();
            const size_t target = (source + n - 1) % n;
            SymbolicState* c = imageOf(path[source], path[source].federation, path[target]);
            if (c == nullptr)
                return false;
            // Only passes after the first end the loop where a zone stays.
            const bool unchanged = pass > 0 && path[target].federation.includedIn(c->getZone());
            path[target].federation.intersectFed(c->getZone());
            SymbolicState::release(c);
            if (target == 0 && cannotEnlarge(path[0].federation, zone))
                return false;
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
