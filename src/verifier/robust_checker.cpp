#include "verifier/robust_checker.h"

#include <algorithm>

#include "base/fuzzing.h"
#include "dbm/extrapolation.h"
#include "dbm/scratch.h"
#include "model/edge.h"
#include "model/errors.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "search/extrapolation_filter.h"
#include "search/filter_configuration.h"
#include "search/passed_list.h"
#include "verifier/search_budget.h"
#include "verifier/state_hash.h"
#include "verifier/time_passing.h"

namespace {

const bool TRUE_VALUE = true;

Edge* const* noEdges()
{
    static Edge* const none[1] = {nullptr};
    return none;
}

/// Accepts and discards everything.
class DummySink : public pipeline::Sink<Successor> {
public:
    bool tryPut(Successor*) override { return true; }
};

bool anyBoundedNotReset(const uint32_t* bounded, const uint32_t* reset, size_t words)
{
    for (size_t w = 0; w < words; ++w)
        if ((bounded[w] & ~reset[w]) != 0)
            return true;
    return false;
}

/// A loop whose first node ends with a zone inside zone, or apart from it,
/// cannot enlarge zone.
bool cannotEnlarge(const dbm::fed_t& first, const dbm::fed_t& zone)
{
    return first.includedIn(zone) || !first.overlaps(zone);
}

}  // namespace

bool robustLastStepsBound = true;
bool robustSearchBounded = true;
RobustLoopLimits robustLoopLimits;

namespace {

/// How often one transition may meet an including stacked state before the
/// state it reaches is dropped.
constexpr int32_t MAX_BUDGET = 2;

}  // namespace

// ---- RWaitingStack ----

bool RWaitingStack::tryPut(Successor* successor)
{
    if (!successor->hasEdges()) {
        const int32_t count = int32_t(pending.size());
        for (RSuccessor& r : pending) {
            r.siblings = count;
            r.revisit = nextRevisit ? 1 : 0;
            stack.push_back(r);
        }
        pending.clear();
        nextBudget = 1;
        nextRevisit = false;
        return true;
    }
    RSuccessor r;
    r.state = successor->state;
    r.edges = ConstEdgeArray::intern(successor->edges).get();
    r.budget = nextBudget;
    pending.push_back(r);
    return true;
}

bool RWaitingStack::tryGet(RSuccessor* out)
{
    if (stack.empty())
        return false;
    *out = stack.back();
    stack.pop_back();
    return true;
}

void RWaitingStack::clear()
{
    stack.clear();
    pending.clear();
    nextBudget = 1;
    nextRevisit = false;
}

void RWaitingStack::releaseStates()
{
    for (RSuccessor& r : stack)
        SymbolicState::release(r.state);
    clear();
}

void RWaitingStack::push(SymbolicState* state)
{
    RSuccessor r;
    r.state = state;
    r.edges = noEdges();
    stack.push_back(r);
}

// ---- small stages ----

bool StepRecorder::tighten(const constraint_t* constraints, size_t n)
{
    for (size_t k = 0; k < n; ++k)
        if (constraints[k].j == 0 && constraints[k].i != 0)
            dbm_set_bit(boundedClocks, constraints[k].i);
    return true;
}

void StepRecorder::reset(cindex_t x, int32_t)
{
    dbm_set_bit(resetClocks, x);
}

bool StateDuplicator::tryPut(Successor* successor)
{
    Successor copy(successor->state->clone(), successor->edges, successor->blocking);
    return sink->tryPut(&copy);
}

// ---- RobustDFSStack ----

RobustDFSStack::RobustDFSStack(const FilterConfiguration* registry, PassedList* passed, RWaitingStack* waiting,
                               RWaitingStack* enlarged)
    : passed(passed), waiting(waiting), enlarged(enlarged)
{
    own(registry->createObject(successor, "successor-filter"));
    own(registry->createObject(delay, "delay-filter"));
    own(registry->createObject(extrapolation, "extrapolation-filter"));
    dummy = own(new DummySink());
    if (successor == nullptr)
        throw Bug("The robust search needs a successor filter");
}

RobustDFSStack::~RobustDFSStack()
{
    clear();
    for (SymbolicState* state : discreteStates)
        SymbolicState::release(state);
    for (Entry* e : spare)
        delete e;
}

void RobustDFSStack::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    members.setProperty(key, value);
    if (key == &pipeline::key::SYSTEM)
        system = static_cast<System*>(const_cast<void*>(value));
}

void RobustDFSStack::prepare()
{
    pipeline::Generator<Successor>* last = successor;
    for (pipeline::Filter<Successor, Successor>* stage : {delay, extrapolation})
        if (stage != nullptr) {
            last->setSink(stage);
            last = stage;
        }
    last->setSink(dummy);
    if (extrapolation != nullptr)
        extrapolation->setProperty(&pipeline::key::KALDE_DRIFT, &TRUE_VALUE);
    extrapolationBounds = dynamic_cast<const ExtrapolationBounds*>(extrapolation);
    members.prepare();
}

void RobustDFSStack::disown(SymbolicState* state)
{
    for (Entry* e = topEntry; e != nullptr; e = e->below)
        if (e->state == state) {
            e->state = nullptr;
            return;
        }
}

void RobustDFSStack::removeTop(bool store)
{
    Entry* e = topEntry;
    topEntry = e->below;
    table.remove(e);
    if (store && e->state != nullptr)
        passed->add(e->state);
    SymbolicState::release(e->state);
    e->state = nullptr;
    e->extra = nullptr;
    e->back = nullptr;
    forgetLoops(e);
    spare.push_back(e);
}

void RobustDFSStack::pop()
{
    removeTop(true);
}

void RobustDFSStack::clear()
{
    while (topEntry != nullptr)
        removeTop(false);
    forgetLoopTests();
    levelTries.clear();
    levelHits.clear();
}

void RobustDFSStack::forgetLoopTests()
{
    ownStep.clear();
    prefix.clear();
    prefixTail = nullptr;
    lastSteps.clear();
}

RobustDFSStack::LoopOutcome RobustDFSStack::testLoops(RSuccessor& s, bool& found)
{
    SymbolicState* state = s.state;
    const uint32_t h = discreteHash(*state);
    found = false;
    int32_t matches = 0;
    const ConstEdgeArray edges = ConstEdgeArray::intern(s.edges);
    forgetLoopTests();
    try {
        for (HashTable::Node* node = table.getBucket(table.bucketOf(h)); node != nullptr; node = node->next) {
            auto* e = static_cast<Entry*>(node);
            if (e->hash != h || e->state == nullptr || !SymbolicState::equalDiscrete(*e->state, *state) ||
                !state->getZone().includedIn(e->state->getZone()))
                continue;
            if (checkCycle(e, s)) {
                enlarged->push(state);
                return LoopOutcome::ENLARGED;
            }
            if (!heldOnly && e->edges == edges) {
                ++matches;
                if (matches >= s.budget) {
                    SymbolicState::release(state);
                    return LoopOutcome::DROPPED;
                }
            }
            found = true;
        }
    } catch (...) {
        SymbolicState::release(state);
        throw;
    }
    return LoopOutcome::STACK;
}

bool RobustDFSStack::probe(Successor* item, pipeline::Sink<Successor>* next)
{
    auto& s = static_cast<RSuccessor&>(*item);
    RSuccessor held = s;
    held.state = s.state->clone();
    reached = false;
    bool answer = false;
    try {
        answer = next->tryPut(item);
    } catch (...) {
        SymbolicState::release(held.state);
        throw;
    }
    if (reached) {
        SymbolicState::release(held.state);
        return answer;
    }
    // The passed list held it: the loops it closes through the stacked
    // states are tested all the same, alone and in rows; it is dropped
    // unless one enlarges it.
    heldOnly = true;
    bool found = false;
    LoopOutcome outcome = LoopOutcome::STACK;
    try {
        outcome = testLoops(held, found);
    } catch (...) {
        heldOnly = false;
        throw;
    }
    heldOnly = false;
    if (outcome == LoopOutcome::STACK)
        SymbolicState::release(held.state);
    // An enlarged copy keeps the state's trace record.
    return answer || outcome == LoopOutcome::ENLARGED;
}

bool LoopProbe::tryPut(Successor* successor)
{
    return stack->probe(successor, sink);
}

bool RobustDFSStack::tryPut(Successor* item)
{
    auto& s = static_cast<RSuccessor&>(*item);
    SymbolicState* state = s.state;
    reached = true;
    const uint32_t h = discreteHash(*state);
    const ConstEdgeArray edges = ConstEdgeArray::intern(s.edges);
    bool found = false;
    if (testLoops(s, found) != LoopOutcome::STACK)
        return true;
    // The budget grows by the other transitions of each state met for the
    // first time, up to MAX_BUDGET: a transition that meets an including
    // stacked state is followed once more, so that the loops through the
    // state it reaches close there too and go into rows; unbounded, the
    // budget grows along the whole path and the search goes round the same
    // loops again and again (Fischer's protocol with three processes
    // stacked 2,044 states deep for the 65 of its plain check).
    if (!found && s.revisit == 0)
        s.budget = robustSearchBounded ? std::min(s.budget + s.siblings - 1, MAX_BUDGET) : s.budget + s.siblings - 1;

    Entry* entry;
    if (spare.empty()) {
        entry = new Entry();
    } else {
        entry = spare.back();
        spare.pop_back();
    }
    entry->hash = h;
    entry->state = state;
    entry->edges = edges;
    entry->extra = s.blocking;
    entry->below = topEntry;
    entry->depth = topEntry != nullptr ? topEntry->depth + 1 : 0;
    entry->timePasses = -1;
    entry->countsKnown = false;
    entry->discreteId = -1;
    entry->back = nullptr;
    topEntry = entry;
    table.add(entry);
    waiting->nextBudget = s.budget;
    waiting->nextRevisit = found;
    return sink->tryPut(item);
}

void RobustDFSStack::recordStep(SymbolicState* state, Edge* const* edges, uint32_t* resetClocks,
                                uint32_t* boundedClocks)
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

void RobustDFSStack::stepBackInto(PreNode& node, SymbolicState* state, dbm::fed_t& w)
{
    if (node.delays)
        takePast(w, node.state);
    if (!node.back || !node.back->recordedFor(*state))
        node.back = recordStepBack(state, node.edges.get());
    system->applyStepBack(node.back->step, state, w, node.extra);
}

RobustDFSStack::RecordedStep::~RecordedStep()
{
    SymbolicState::release(origin);
}

bool RobustDFSStack::RecordedStep::recordedFor(const SymbolicState& state) const
{
    return SymbolicState::equalDiscrete(*origin, state) && origin->getMeta() == state.getMeta();
}

std::shared_ptr<const RobustDFSStack::RecordedStep> RobustDFSStack::recordStepBack(SymbolicState* state,
                                                                                   Edge* const* edges)
{
    auto recorded = std::make_shared<RecordedStep>();
    system->recordStepBack(state, edges, -1, recorded->step);
    recorded->origin = state->cloneDiscrete();
    return recorded;
}

const std::shared_ptr<const RobustDFSStack::RecordedStep>& RobustDFSStack::stepBackOf(Entry* entry)
{
    if (!entry->back)
        entry->back = recordStepBack(entry->below->state, entry->edges.get());
    return entry->back;
}

bool RobustDFSStack::timePassesIn(Entry* entry)
{
    if (entry->timePasses < 0)
        entry->timePasses = timeCanPass(entry->state) ? 1 : 0;
    return entry->timePasses == 1;
}

const uint32_t* RobustDFSStack::countsOf(Entry* entry)
{
    countChain.clear();
    for (Entry* t = entry; t != nullptr && !t->countsKnown; t = t->below)
        countChain.push_back(t);
    const size_t clocks = system->getClockCount();
    const size_t words = dbm_bit_words(cindex_t(clocks));
    dbm::ScratchArray<uint32_t, 8> resetBits(words);
    dbm::ScratchArray<uint32_t, 8> boundedBits(words);
    for (auto it = countChain.rbegin(); it != countChain.rend(); ++it) {
        Entry* t = *it;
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

bool RobustDFSStack::loopClocks(Entry* e, const RSuccessor& s, size_t words, uint32_t* resetClocks,
                                uint32_t* boundedClocks)
{
    if (ownStep.empty()) {
        ownStep.assign(2 * words, 0);
        recordStep(topEntry->state, s.edges, ownStep.data(), ownStep.data() + words);
    }
    std::copy_n(ownStep.data(), words, resetClocks);
    std::copy_n(ownStep.data() + words, words, boundedClocks);
    // The steps of the entries above e up to the top, and their states, are
    // the top's counts less e's.
    const uint32_t* top = countsOf(topEntry);
    const uint32_t* at = countsOf(e);
    const size_t clocks = system->getClockCount();
    for (size_t k = 1; k < clocks; ++k) {
        if (top[k] != at[k])
            dbm_set_bit(resetClocks, cindex_t(k));
        if (top[clocks + k] != at[clocks + k])
            dbm_set_bit(boundedClocks, cindex_t(k));
    }
    return timePassesIn(e) || top[2 * clocks] != at[2 * clocks];
}

void RobustDFSStack::selectPrefix(const uint32_t* resetClocks, size_t words, const RSuccessor& s)
{
    if (!prefix.empty() && std::equal(prefixReset.begin(), prefixReset.end(), resetClocks, resetClocks + words))
        return;
    dbm::fed_t z = s.state->getZone();
    for (size_t k = 1; k < system->getClockCount(); ++k)
        if (dbm_bit_is_set(resetClocks, cindex_t(k)))
            z.unconstrainClock(cindex_t(k));
    prefix.clear();
    prefixReset.assign(resetClocks, resetClocks + words);
    prefixInside = z.includedIn(s.state->getZone());
    prefix.push_back({ConstEdgeArray(s.edges), s.blocking.get(), s.state, z, timeCanPass(s.state), nullptr});
    prefixTail = nullptr;
    lastSteps.clear();
}

void RobustDFSStack::extendPrefix(size_t length)
{
    while (prefix.size() < length) {
        Entry* t = prefixTail != nullptr ? prefixTail->below : topEntry;
        dbm::fed_t w = prefix.back().federation;
        stepBackInto(prefix.back(), t->state, w);
        prefix.push_back({t->edges, t->extra.get(), t->state, w, timePassesIn(t), stepBackOf(t)});
        prefixTail = t;
    }
}

SymbolicState* RobustDFSStack::imageOf(const PreNode& source, const dbm::fed_t& zone, const PreNode& target)
{
    SymbolicState* c = source.state->cloneDiscrete();
    c->setZone(zone);
    Successor record(c, target.edges.get(), base::Pointer<Expression>(target.extra));
    return successor->tryPut(&record) ? c : nullptr;  // a rejecting stage has released c
}

// The images along a loop's last steps need not nest: a smaller zone may
// cross a bound that a larger one does not and be extrapolated wider. So
// each zone of the source is taken through the step without drift. An image
// of one zone that is bounded in some clock and nests (dbm_extrapolation_nests)
// holds the images of the zones inside it, with no drift added to them;
// otherwise the hull of the image is replaced by zones that hold the
// extrapolation of every zone inside it (dbm_extrapolation_cover) and, where
// one of those is unbounded in every clock, by the drift zone built from
// their least lower bounds, which holds the drift zone of every such zone
// (its lower bounds are no lower). The zones a loop's forward pass makes
// keep lying each in one zone of these bounds (and of the step-back zones),
// for they only come of such images and of intersections.
dbm::fed_t RobustDFSStack::imageBound(const PreNode& source, const dbm::fed_t& zone, const PreNode& target)
{
    static const bool noDrift = false;
    const cindex_t n = zone.getDimension();
    dbm::ScratchArray<int32_t, 64> lower(n), upper(n);
    dbm::fed_t bound(n);
    bool boundsKnown = false;
    bool unbounded = false;
    std::vector<raw_t> cover;
    extrapolation->setProperty(&pipeline::key::KALDE_DRIFT, &noDrift);
    try {
        for (const dbm::dbm_t& z : zone) {
            SymbolicState* c = imageOf(source, dbm::fed_t(z), target);
            if (c == nullptr)
                continue;
            if (!boundsKnown) {
                extrapolationBounds->boundsFor(*c, lower.get(), upper.get());
                boundsKnown = true;
            }
            dbm::fed_t hull = c->getZone();
            SymbolicState::release(c);
            if (hull.size() == 1 && !hull.hasUnboundedZone() &&
                dbm_extrapolation_nests(hull.begin()->getMatrix(), n, lower.get(), upper.get())) {
                bound.addZoneReduced(*hull.begin());
                continue;
            }
            hull.mergeToHull();
            cover.clear();
            unbounded = dbm_extrapolation_cover(hull.begin()->getMatrix(), n, lower.get(), upper.get(), cover) ||
                        unbounded;
            for (size_t at = 0; at < cover.size(); at += size_t(n) * n)
                bound.addMatrixReduced(cover.data() + at);
        }
    } catch (...) {
        extrapolation->setProperty(&pipeline::key::KALDE_DRIFT, &TRUE_VALUE);
        throw;
    }
    extrapolation->setProperty(&pipeline::key::KALDE_DRIFT, &TRUE_VALUE);
    if (unbounded) {
        dbm::fed_t hull = bound;
        hull.mergeToHull();
        bound.addZoneReduced(hull.lowerBoundZone(upper.get()));
    }
    return bound;
}

// The forward propagation of checkCycle first takes each node's zone to
// its intersection with the forward image of the node after it in time,
// through the whole loop, the first node last. Every zone only shrinks, so
// bounds that hold the images of every smaller zone (imageBound, or the
// images themselves without extrapolation), taken along the last k steps
// alone from the step-back zone of the node k steps earlier (the node's
// zone before any shrinking), hold the first node's zone after that pass
// and hence K. These nodes and zones are the same for every loop of the new
// state with more than k nodes and the same clocks reset.
//
// Level L (k = 2^L steps) costs k image bounds per new state that needs
// it, and the further back the step-back zone, the less it bounds: on long
// loops the deep levels seldom exclude a loop (with Fischer's protocol for
// five processes, none beyond 8 steps), and the test then pays for them on
// top of the fixpoint. A level from the fourth on is used while it excludes
// one test in RATE of those that look at it, or fewer than TRIAL have; once
// given up, it and the levels after it are skipped for the rest of the
// search. Which levels are used changes no verdict, only the steps a check
// takes.
bool RobustDFSStack::lastStepsExclude(size_t n, const dbm::fed_t& zone)
{
    constexpr size_t ALWAYS = 3;      // levels always worked out
    constexpr uint32_t TRIAL = 32;    // tests a level is worked out for before its rate counts
    constexpr uint32_t RATE = 8;      // a level is kept while it excludes one test in RATE
    size_t level = 0;
    for (size_t k = 1; k < n; k *= 2, ++level) {
        if (level == levelTries.size()) {
            levelTries.push_back(0);
            levelHits.push_back(0);
        }
        if (level >= ALWAYS && levelTries[level] >= TRIAL && uint64_t(levelHits[level]) * RATE < levelTries[level])
            return false;
        ++levelTries[level];
        if (level == lastSteps.size()) {
            extendPrefix(k + 1);
            int8_t shown = -1;  // 1 no zone survives the pass, 0 nothing shown
            dbm::fed_t t = prefix[k].federation;
            for (size_t source = k; source > 0 && shown < 0; --source) {
                spendSearchStep();
                const PreNode& target = prefix[source - 1];
                dbm::fed_t image;
                if (extrapolation == nullptr) {
                    // The images nest: guards, resets, delays and invariants
                    // are monotone.
                    SymbolicState* c = imageOf(prefix[source], t, target);
                    if (c == nullptr) {
                        shown = 1;  // no image: the pass rejects the step too
                        break;
                    }
                    image = c->getZone();
                    SymbolicState::release(c);
                } else if (extrapolationBounds == nullptr) {
                    shown = 0;  // no bounds to widen by
                    break;
                } else {
                    image = imageBound(prefix[source], t, target);
                }
                t = target.federation;
                t.intersectFed(image);
                if (t.isEmpty())
                    shown = 1;
            }
            if (shown < 0)
                shown = cannotEnlarge(t, zone) ? 1 : 0;
            lastSteps.push_back(shown);
        }
        if (lastSteps[level] == 1) {
            ++levelHits[level];
            return true;
        }
    }
    return false;
}

bool RobustDFSStack::checkCycle(Entry* e, RSuccessor& s)
{
    const size_t words = dbm_bit_words(cindex_t(system->getClockCount()));
    // The loop's nodes: the new state, then the entries from the top down to
    // e (exclusive); each step is recorded on its source state, so the
    // updates are run on the values they were run on during the search.
    const size_t n = 1 + size_t(topEntry->depth - e->depth);
    dbm::ScratchArray<uint32_t, 8> resetBits(words);
    dbm::ScratchArray<uint32_t, 8> boundedBits(words);
    uint32_t* resetClocks = resetBits.get();
    uint32_t* boundedClocks = boundedBits.get();
    const bool delays = loopClocks(e, s, words, resetClocks, boundedClocks);
    if (!delays || anyBoundedNotReset(boundedClocks, resetClocks, words))
        return compositeEnlarges(e, s, resetClocks, boundedClocks, delays);

    // The zone the loop ends with, K below, lies in the first node's, which
    // starts as z (the new state's zone with the reset clocks freed) and only
    // shrinks: where z lies in the new state's zone the loop cannot enlarge it.
    selectPrefix(resetClocks, words, s);
    if (prefixInside)
        return false;
    const dbm::fed_t& zone = s.state->getZone();
    if (robustLastStepsBound && lastStepsExclude(n, zone))
        return false;
    extendPrefix(n);
    std::vector<PreNode> path(prefix.begin(), prefix.begin() + ptrdiff_t(n));
    if (!loopEnlarges(path, zone))
        return false;
    s.state->getZone().addFedReduced(path[0].federation);
    return true;
}

bool RobustDFSStack::loopEnlarges(std::vector<PreNode>& path, const dbm::fed_t& zone)
{
    const size_t n = path.size();
    // Backward shrinking until a pass meets a node already stable.
#ifdef VELTAR_FUZZING
    int32_t steps = 0;
#endif
    for (bool anyIncluded = false; !anyIncluded;) {
        for (size_t i = 0; i < n; ++i) {
#ifdef VELTAR_FUZZING
            if (++steps == base::FUZZING_STACK_STEPS) {
                untested = true;
                return false;
            }
#endif
            spendSearchStep();
            PreNode& pred = path[i == 0 ? n - 1 : i - 1];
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
#ifdef VELTAR_FUZZING
            if (++steps == 2 * base::FUZZING_STACK_STEPS) {
                untested = true;
                return false;
            }
#endif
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

uint32_t RobustDFSStack::discreteIdOf(const SymbolicState& state, uint32_t hash)
{
    const auto [first, last] = discreteIds.equal_range(hash);
    for (auto it = first; it != last; ++it)
        if (SymbolicState::equalDiscrete(*discreteStates[it->second], state))
            return it->second;
    const auto id = uint32_t(discreteStates.size());
    discreteStates.push_back(const_cast<SymbolicState&>(state).cloneDiscrete());
    discreteIds.emplace(hash, id);
    return id;
}

uint32_t RobustDFSStack::discreteIdOf(Entry* entry)
{
    if (entry->discreteId < 0)
        entry->discreteId = int32_t(discreteIdOf(*entry->state, entry->hash));
    return uint32_t(entry->discreteId);
}

// A loop that bounds a clock it does not reset, or lets no time pass, does
// not drift, but loops through one state taken in turn may: each may reset
// what the others bound. The loops closed at an entry that fail the clock
// test alone are kept on it, and a new one is tested together with the
// kept loops that pass through the locations and variables of one of its
// own states (its start preferred), each entered there and put in before
// that state, that remain after dropping, until none is left to drop,
// every loop that bounds a clock none of the remaining ones resets. Each
// loop so entered starts and ends in the locations and variables where it
// is put in, so their nodes in a row are a loop too: its test, from the new
// state's zone, is the one of a single loop.
bool RobustDFSStack::compositeEnlarges(Entry* e, RSuccessor& s, const uint32_t* resetClocks,
                                       const uint32_t* boundedClocks, bool delays)
{
    const RobustLoopLimits& limits = robustLoopLimits;
    const size_t words = dbm_bit_words(cindex_t(system->getClockCount()));
    std::vector<LoopRecord>& loops = e->loops;
    const uint32_t clockKey = base_hash_words(boundedClocks, words, base_hash_words(resetClocks, words, delays));
    const auto sameClocks = [&](const LoopRecord& r) {
        return r.clockKey == clockKey && r.delays == delays &&
               std::equal(r.resetClocks.begin(), r.resetClocks.end(), resetClocks) &&
               std::equal(r.boundedClocks.begin(), r.boundedClocks.end(), boundedClocks);
    };
    const bool known = std::any_of(loops.begin(), loops.end(), sameClocks);

    const size_t n = 1 + size_t(topEntry->depth - e->depth);
    // A loop of a new kind that the limits leave out of later rows, unless
    // it enlarges the state now, goes untested in them.
    const bool unkept = !known && (loops.size() >= limits.loopsPerState || keptNodes + n > limits.keptStates);
    const bool keep = !known && !unkept;
    // A row needs a kept loop resetting each clock the new one bounds and
    // does not reset. Past the rows an entry may test, a row is still made
    // up, until one has gone untested, to tell whether one would be.
    const bool rowsLeft = e->composites.size() < limits.rowsPerState;
    bool canTest = keptNodes != 0 && (rowsLeft || !untested);
    for (size_t k = 1; canTest && k < system->getClockCount(); ++k)
        canTest = !dbm_bit_is_set(boundedClocks, cindex_t(k)) || dbm_bit_is_set(resetClocks, cindex_t(k)) ||
                  keptResets[k] != 0;
    if (!canTest && !keep) {
        untested = untested || unkept;
        return false;
    }

    // Where the new loop passes through which locations and variables, by
    // their number: n stands for its start and end, e's, else the node
    // nearest the new state.
    if (++pivotEpoch == 0) {
        std::fill(pivotStamps.begin(), pivotStamps.end(), 0);
        for (const std::vector<RecordRef>& refs : visitors)
            for (const RecordRef& ref : refs)
                ref.entry->loops[ref.index].epoch = 0;
        pivotEpoch = 1;
    }
    pivotIds.clear();
    if (canTest) {
        const auto mark = [&](uint32_t id, size_t p) {
            if (id >= pivotStamps.size()) {
                pivotStamps.resize(size_t(id) + 1, 0);
                pivotAt.resize(size_t(id) + 1, 0);
            }
            if (pivotStamps[id] != pivotEpoch) {
                pivotStamps[id] = pivotEpoch;
                pivotIds.push_back(id);
            } else if (p != n) {
                return;
            }
            pivotAt[id] = p;
        };
        size_t p = 1;
        for (Entry* t = topEntry; t != e; t = t->below)
            mark(discreteIdOf(t), p++);
        mark(discreteIdOf(e), n);
    }
    const auto pivot = [&](uint32_t id) -> size_t {
        return id < pivotStamps.size() && pivotStamps[id] == pivotEpoch ? pivotAt[id] : 0;
    };

    // The kept loops that pass through locations and variables of the new
    // loop, each with the first of its nodes that does (the loop is entered
    // there) and the new loop's node there (where it is taken, before that
    // node), the new loop's own kind left out; then those that remain, and
    // the clocks the row resets.
    struct Taken {
        const LoopRecord* record;
        size_t entered;
        size_t at;
        uint32_t owner;  // the id of the first loop kept on the record's entry
        size_t order = 0;  // its place among the loops taken
    };
    std::vector<Taken> taken;
    for (const uint32_t id : pivotIds) {
        if (id >= visitors.size())
            continue;
        for (const RecordRef& ref : visitors[id]) {
            LoopRecord& r = ref.entry->loops[ref.index];
            if (r.epoch == pivotEpoch)
                continue;
            r.epoch = pivotEpoch;
            if (sameClocks(r))
                continue;
            for (const auto& [visited, j] : r.firstVisits)
                if (const size_t at = pivot(visited); at != 0) {
                    taken.push_back({&r, j, at, ref.entry->loops.front().id});
                    break;
                }
        }
    }
    // Drops, again and again, the loops that bound a clock no remaining one
    // resets; drops them all where the new loop bounds such a clock.
    std::vector<uint32_t> reset(words);
    const auto dropUnreset = [&](std::vector<Taken>& row) {
        for (bool dropped = true; dropped;) {
            dropped = false;
            std::copy_n(resetClocks, words, reset.begin());
            for (const Taken& k : row)
                for (size_t w = 0; w < words; ++w)
                    reset[w] |= k.record->resetClocks[w];
            if (anyBoundedNotReset(boundedClocks, reset.data(), words)) {
                row.clear();
                return;
            }
            const size_t before = row.size();
            row.erase(std::remove_if(row.begin(), row.end(),
                                     [&](const Taken& k) {
                                         return anyBoundedNotReset(k.record->boundedClocks.data(), reset.data(), words);
                                     }),
                      row.end());
            dropped = row.size() != before;
        }
    };
    // The first ones in the order the loops were kept, entry by entry: where
    // several go in before one node, the row takes them in that order.
    const size_t kept = std::min(taken.size(), limits.loopsPerRow);
    std::partial_sort(taken.begin(), taken.begin() + ptrdiff_t(kept), taken.end(), [](const Taken& a, const Taken& b) {
        return a.owner != b.owner ? a.owner < b.owner : a.record->id < b.record->id;
    });
    if (taken.size() > kept && !untested) {
        // The row of every loop taken is the one of the first ones where
        // all that remain of it are among them (fewer loops leave no more).
        std::vector<Taken> all = taken;
        for (size_t k = 0; k < all.size(); ++k)
            all[k].order = k;
        dropUnreset(all);
        bool allDelay = delays;
        for (const Taken& k : all)
            allDelay = allDelay || k.record->delays;
        untested = allDelay && std::any_of(all.begin(), all.end(), [&](const Taken& k) { return k.order >= kept; });
    }
    taken.resize(kept);
    dropUnreset(taken);
    bool timePasses = delays;
    for (const Taken& k : taken)
        timePasses = timePasses || k.record->delays;
    // A row is known by its records, where they are entered and taken, and
    // the new loop's clocks.
    std::vector<uint32_t> key(resetClocks, resetClocks + words);
    key.insert(key.end(), boundedClocks, boundedClocks + words);
    for (const Taken& k : taken)
        key.insert(key.end(), {k.record->id, uint32_t(k.entered), uint32_t(k.at)});
    key.insert(key.begin(), base_hash_words(key.data(), key.size(), 0));  // compared first

    bool test = !taken.empty() && timePasses &&
                std::find(e->composites.begin(), e->composites.end(), key) == e->composites.end();
    if (test && !rowsLeft) {
        untested = true;
        test = false;
    }
    if (!test && !keep) {
        untested = untested || unkept;
        return false;
    }

    // The new loop's nodes: the new state, then the entries from the top
    // down to e (exclusive); for a kept loop, the numbers of their
    // locations and variables too.
    std::vector<PreNode> path;
    std::vector<uint32_t> pathIds;
    path.reserve(n);
    path.push_back({ConstEdgeArray(s.edges), s.blocking.get(), s.state, dbm::fed_t(), timeCanPass(s.state), nullptr});
    if (keep)
        pathIds.push_back(discreteIdOf(*s.state, discreteHash(*s.state)));
    for (Entry* t = topEntry; t != e; t = t->below) {
        path.push_back({t->edges, t->extra.get(), t->state, dbm::fed_t(), timePassesIn(t), stepBackOf(t)});
        if (keep)
            pathIds.push_back(discreteIdOf(t));
    }
    bool enlarges = false;
    if (test) {
        e->composites.push_back(key);
        // Each kept loop, from where it is entered round to there again,
        // goes in before the new loop's node where it is taken (at the end
        // for the loop's start).
        std::stable_sort(taken.begin(), taken.end(), [](const Taken& a, const Taken& b) { return a.at < b.at; });
        std::vector<PreNode> composite;
        auto next = taken.begin();
        for (size_t p = 0; p <= n; ++p) {
            for (; next != taken.end() && next->at == p; ++next) {
                const std::vector<PreNode>& nodes = next->record->nodes;
                const auto from = nodes.begin() + ptrdiff_t(next->entered);
                composite.insert(composite.end(), from, nodes.end());
                composite.insert(composite.end(), nodes.begin(), from);
            }
            if (p < n)
                composite.push_back(path[p]);
        }
        const dbm::fed_t& zone = s.state->getZone();
        composite[0].federation = zone;
        for (size_t k = 1; k < system->getClockCount(); ++k)
            if (dbm_bit_is_set(reset.data(), cindex_t(k)))
                composite[0].federation.unconstrainClock(cindex_t(k));
        if (!composite[0].federation.includedIn(zone)) {
            for (size_t k = 1; k < composite.size(); ++k) {
                composite[k].federation = composite[k - 1].federation;
                stepBackInto(composite[k - 1], composite[k].state, composite[k].federation);
            }
            enlarges = loopEnlarges(composite, zone);
        }
        if (enlarges)
            s.state->getZone().addFedReduced(composite[0].federation);
    }

    untested = untested || (unkept && !enlarges);
    if (keep && !enlarges) {
        keptNodes += path.size();
        LoopRecord record;
        record.id = nextLoopId++;
        record.resetClocks.assign(resetClocks, resetClocks + words);
        record.boundedClocks.assign(boundedClocks, boundedClocks + words);
        record.delays = delays;
        record.clockKey = clockKey;
        std::vector<bool> visited;
        for (size_t k = 0; k < path.size(); ++k) {
            PreNode& node = path[k];
            record.extras.emplace_back(node.extra);
            const uint32_t id = pathIds[k];
            if (id >= visited.size())
                visited.resize(size_t(id) + 1);
            if (!visited[id]) {
                visited[id] = true;
                record.firstVisits.emplace_back(id, uint32_t(record.nodes.size()));
            }
            node.state = node.state->clone();
            record.nodes.push_back(node);
        }
        for (const auto& [id, j] : record.firstVisits) {
            if (id >= visitors.size())
                visitors.resize(size_t(id) + 1);
            visitors[id].push_back({e, uint32_t(loops.size())});
        }
        keptResets.resize(system->getClockCount());
        for (size_t k = 1; k < system->getClockCount(); ++k)
            keptResets[k] += dbm_bit_is_set(record.resetClocks.data(), cindex_t(k)) ? 1 : 0;
        loops.push_back(std::move(record));
    }
    return enlarges;
}

void RobustDFSStack::forgetLoops(Entry* entry)
{
    for (LoopRecord& record : entry->loops) {
        for (const auto& [id, j] : record.firstVisits) {
            std::vector<RecordRef>& refs = visitors[id];
            refs.erase(std::find_if(refs.begin(), refs.end(), [&](const RecordRef& ref) { return ref.entry == entry; }));
        }
        for (size_t k = 1; k < system->getClockCount(); ++k)
            keptResets[k] -= dbm_bit_is_set(record.resetClocks.data(), cindex_t(k)) ? 1 : 0;
        keptNodes -= record.nodes.size();
        for (PreNode& node : record.nodes)
            SymbolicState::release(node.state);
    }
    entry->loops.clear();
    entry->composites.clear();
}

// ---- RobustReachabilityChecker ----

RobustReachabilityChecker::RobustReachabilityChecker(const FilterConfiguration* registry)
{
    own(registry->createObject(passed, "passed-list"));
    own(registry->createObject(successor, "successor-filter"));
    own(registry->createObject(traceStoreFilter, "tracestore-filter"));
    own(registry->createObject(transition, "transition-filter"));
    own(registry->createObject(delay, "delay-filter"));
    own(registry->createObject(query, "query-filter"));
    own(registry->createObject(extrapolation, "extrapolation-filter"));
    waiting = new RWaitingStack();
    enlarged = new RWaitingStack();
    stack = new RobustDFSStack(registry, passed, waiting, enlarged);
    toState = own(new StackedStateFilter(
        [](void* st, SymbolicState* state) { static_cast<RobustDFSStack*>(st)->disown(state); }, stack));
    own(waiting);
    own(enlarged);
    own(stack);
    fanOut = own(new FanOut());
    duplicator = own(new StateDuplicator());
    probe = own(new LoopProbe(stack));
}

RobustReachabilityChecker* RobustReachabilityChecker::newInstance(const FilterConfiguration* registry)
{
    return new RobustReachabilityChecker(registry);
}

void RobustReachabilityChecker::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    if (key == &pipeline::key::STOP)
        stop = true;
    else if (key == &pipeline::key::TRACESTORE)
        traceStorePresent = value != nullptr;
    members.setProperty(key, value);
}

void RobustReachabilityChecker::prepare()
{
    if (passed == nullptr || successor == nullptr || transition == nullptr)
        throw Bug("The robust search needs a passed list, a successor filter and a transition filter");
    pipeline::Generator<Successor>* last = successor;
    entry = nullptr;
    auto append = [&](pipeline::Filter<Successor, Successor>* stage, bool entersHere) {
        if (stage == nullptr)
            return;
        last->setSink(stage);
        last = stage;
        if (entersHere && entry == nullptr)
            entry = stage;
    };
    if (traceStorePresent)
        append(traceStoreFilter, false);
    append(delay, true);
    append(extrapolation, true);
    append(probe, true);
    append(passed, true);
    passed->setSink(stack);
    stack->setSink(fanOut);

    fanOut->clearSinks();
    fanOut->setSink(toState);
    fanOut->setSink(duplicator);
    toState->setSink(transition);
    transition->setSink(waiting);
    if (query != nullptr) {
        duplicator->setSink(query);
        query->setSink(sink);
    } else {
        duplicator->setSink(sink);
    }
    if (extrapolation != nullptr)
        extrapolation->setProperty(&pipeline::key::KALDE_DRIFT, &TRUE_VALUE);
    members.prepare();
}

void RobustReachabilityChecker::unprepare()
{
    stack->clear();
    waiting->clear();
    enlarged->releaseStates();
    passed->clear();
    members.unprepare();
}

bool RobustReachabilityChecker::tryPut(Successor* initial)
{
    stop = cut = false;
    stack->startSearch();
    RSuccessor cur;
    cur.state = initial->state;
    cur.edges = initial->edges;
    entry->tryPut(&cur);
#ifdef VELTAR_FUZZING
    int32_t steps = 0;
#endif
    for (;;) {
        while (!stop && waiting->tryGet(&cur)) {
#ifdef VELTAR_FUZZING
            if (++steps == base::FUZZING_STACK_STEPS) stop = cut = true;
#endif
            spendSearchStep();
            while (!stack->empty() && stack->top() != cur.state)
                stack->pop();
            if (stack->empty())
                throw Bug("Robust search lost the source of a transition");
            cur.state = cur.state->clone();
            successor->tryPut(&cur);
        }
        while (!stack->empty())
            stack->pop();
        if (stop || !enlarged->tryGet(&cur))
            break;
        passed->tryPut(&cur);
    }
    stack->clear();
    waiting->clear();
    enlarged->releaseStates();
    return true;
}
