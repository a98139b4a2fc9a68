/*
 * Stores states by progress value and hands them out frontier by frontier, deleting on the way
 * what the sweep has passed. tryPut evaluates the measures, finds or makes the frontier, compares
 * the zone with the entries under its two store indices, then stores and queues what is new.
 * tryGet takes entries from the queues through sweep, and the one handed out stays in current for
 * load until release. Index 0 marks an entry as removed although a queue may still list it. Store
 * and order must be set before prepare, and prepare must run before the first tryPut.
 */
#include "search/sweepline.h"

#include <algorithm>
#include <iterator>
#include <ostream>

#include "model/errors.h"
#include "model/symbolic_state.h"
#include "model/system.h"

namespace {

// Means no bound: prunes skips the cost function at this value, and clear returns to it.
constexpr int32_t NO_BOUND = 0x3fffffff;
constexpr const char* CATEGORY = "Passed/Waiting set";

VariableSet unite(const VariableSet& a, const VariableSet& b)
{
    VariableSet both = a;
    both.insert(b.begin(), b.end());
    return both;
}

}  // namespace

// ---- ProgressValue ----

ProgressValue ProgressValue::createLowest(size_t n)
{
    ProgressValue value;
    value.values.assign(n, MINUS_INFINITY);
    return value;
}

ProgressValue ProgressValue::fromState(PublicState* state, const std::vector<base::Pointer<Expression>>& expressions)
{
    ProgressValue value;
    value.assignFromState(state, expressions);
    return value;
}

void ProgressValue::assignFromState(PublicState* state, const std::vector<base::Pointer<Expression>>& expressions)
{
    values.resize(expressions.size());
    for (size_t i = 0; i < expressions.size(); ++i)
        values[i] = expressions[i]->evaluate(state);
}

// The order is partial: (1, 5) against (2, 3) fails at the first component and the reverse fails
// at the second, so neither is at least the other. Only a's length is checked, so b must have as
// many components.
bool ProgressValue::isAtLeast(const ProgressValue& a, const ProgressValue& b)
{
    for (size_t i = 0; i < a.values.size(); ++i)
        if (a.values[i] < b.values[i])
            return false;
    return true;
}

bool ProgressValue::precedes(const ProgressValue& a, const ProgressValue& b)
{
    return std::lexicographical_compare(a.values.begin(), a.values.end(), b.values.begin(), b.values.end());
}

bool ProgressValue::isGreater(const ProgressValue& a, const ProgressValue& b)
{
    for (size_t i = 0; i < a.values.size(); ++i)
        if (a.values[i] <= b.values[i])
            return false;
    return true;
}

bool ProgressValue::differs(const ProgressValue& a, const ProgressValue& b)
{
    for (size_t i = 0; i < a.values.size(); ++i)
        if (a.values[i] != b.values[i])
            return true;
    return false;
}

void ProgressValue::increment()
{
    // Adding as unsigned lets the largest value wrap round, where signed addition would overflow,
    // which is undefined.
    for (int32_t& v : values)
        v = static_cast<int32_t>(static_cast<uint32_t>(v) + 1);
}

std::ostream& operator<<(std::ostream& out, const ProgressValue& value)
{
    const bool asUnsigned = (out.flags() & (std::ios::oct | std::ios::hex)) != 0;
    out << "(";
    for (size_t i = 0; i < value.size(); ++i) {
        if (i > 0)
            out << " ";
        if (asUnsigned)
            out << static_cast<uint32_t>(value[i]);
        else
            out << value[i];
    }
    return out << ")";
}

// ---- ProgressExpression ----

ProgressExpression::ProgressExpression(const base::Pointer<Expression>& guard, const base::Pointer<Expression>& measure)
    : TrivialExpression(unite(guard->getReads(), measure->getReads()), unite(guard->getWrites(), measure->getWrites())),
      guard(guard), measure(measure)
{
}

void ProgressExpression::accept(ExpressionVisitor& visitor)
{
    guard->accept(visitor);
    measure->accept(visitor);
}

int32_t ProgressExpression::evaluate(PublicState* state)
{
    // Where the guard is 0 the measure is not evaluated at all, so an error it would raise there
    // cannot occur.
    if (guard->evaluate(state) == 0)
        return ProgressValue::MINUS_INFINITY;
    return measure->evaluate(state);
}

// ---- Frontier ----

void CSSSweepLinePassedWaitingList::Frontier::erase(CSS* store)
{
    // The queue has a hold on each entry it lists, and these must be given back before the order
    // is destroyed. An order already reset is skipped.
    if (order) {
        key_t* entry;
        while (order->remove(entry))
            store->releaseHold(entry);
    }
    store->relabel(indices, 0);
    order.reset();
}

// ---- CSSSweepLinePassedWaitingList ----

pipeline::Connectable* CSSSweepLinePassedWaitingList::newInstance(const FilterConfiguration*)
{
    return new CSSSweepLinePassedWaitingList;
}

CSSSweepLinePassedWaitingList::~CSSSweepLinePassedWaitingList()
{
    if (store && current != nullptr)
        store->releaseHold(current);
    eraseAll();
}

void CSSSweepLinePassedWaitingList::eraseAll()
{
    for (Frontier& f : frontiers)
        f.erase(store.get());
    frontiers.clear();
    // Clearing the list invalidates the iterator; at the end position isBehind answers false and
    // sweep stops at once.
    currentFrontier = frontiers.end();
}

void CSSSweepLinePassedWaitingList::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    // The prototype gets the value so that later clones start with it; existing frontiers have
    // their own orders and need it separately.
    if (prototype)
        prototype->setProperty(key, value);
    for (Frontier& f : frontiers)
        f.setProperty(key, value);
    // Existing frontiers keep values computed from the old measures, possibly with another number
    // of components, so clear or prepare must follow before states are put.
    if (key == &pipeline::key::SYSTEM) {
        expressions.clear();
        if (value != nullptr)
            for (const System::ProgressMeasure& pm : static_cast<System*>(const_cast<void*>(value))->getProgressMeasures())
                expressions.push_back(pm.guard ? base::Pointer<Expression>(new ProgressExpression(pm.guard, pm.measure))
                                               : pm.measure);
    } else if (key == &pipeline::key::COLOR_STATE_SET) {
        // The frontiers and the held entry belong to the old store: let go of them there.
        if (store && current != nullptr)
            store->releaseHold(current);
        current = nullptr;
        if (store)
            eraseAll();
        store = static_cast<CSS*>(const_cast<void*>(value));
    } else if (key == &pipeline::key::STATE_ORDER) {
        // The new prototype knows none of the settings sent before, so properties meant for the
        // order, such as the priority function, have to come after this one. Existing frontiers
        // keep their old orders until they are erased.
        prototype.reset(newStateOrder<key_t*>(*static_cast<const int32_t*>(value)));
    } else if (key == &pipeline::key::STATISTICS) {
        setCollector(static_cast<StatisticsCollector*>(const_cast<void*>(value)));
        offer(1, CATEGORY, "Size", "states");
        offer(2, CATEGORY, "Load", "states");
    } else if (key == &pipeline::key::MINCOST) {
        // clear resets the bound, so a value sent before prepare is lost.
        costBound = *static_cast<const int32_t*>(value);
    } else if (key == &pipeline::key::PRUNING) {
        cost = pipeline::valueFunction(value);
    }
}

void CSSSweepLinePassedWaitingList::checkConfigured() const
{
    if (!store || !prototype)
        throw Bug("Sweep-line list without store or search order");
}

void CSSSweepLinePassedWaitingList::prepare()
{
    checkConfigured();
    clear();
    for (Frontier& f : frontiers)
        f.prepare();
}

void CSSSweepLinePassedWaitingList::unprepare()
{
    clear();
    for (Frontier& f : frontiers)
        f.unprepare();
}

void CSSSweepLinePassedWaitingList::clear()
{
    eraseAll();
    if (store && prototype) {
        // Starting at the lowest value lets the sweep begin before the states to come. Without
        // progress measures this value is empty and equals that of every state, so this single
        // frontier takes them all.
        insertFrontier(frontiers.end(), ProgressValue::createLowest(expressions.size()));
        currentFrontier = frontiers.begin();
    }
    costBound = NO_BOUND;
}

CSSSweepLinePassedWaitingList::FrontierList::iterator
CSSSweepLinePassedWaitingList::insertFrontier(FrontierList::iterator position, const ProgressValue& value)
{
    Frontier f;
    f.value = value;
    f.order.reset(prototype->clone());
    // Two fresh indices let the sweep delete the transient entries in one step without touching
    // the persistent ones.
    f.persistent = store->newIndex();
    f.transient = store->newIndex();
    f.indices = CSS::IndexSet{f.transient, f.persistent};
    // Inserting into a list leaves other iterators valid, so currentFrontier survives. The cloned
    // order is not yet prepared; that is left to the caller.
    return frontiers.insert(position, std::move(f));
}

size_t CSSSweepLinePassedWaitingList::getCurrentPosition() const
{
    return static_cast<size_t>(std::distance(frontiers.begin(), FrontierList::const_iterator(currentFrontier)));
}

CSSSweepLinePassedWaitingList::Frontier& CSSSweepLinePassedWaitingList::getFrontier(SymbolicState* state)
{
    if (frontiers.empty())
        throw Bug("Sweep-line list used before prepare");
    scratch.assignFromState(state, expressions);
    // The componentwise order of progress values is partial: searching in it
    // could miss a frontier of the same value and make another, so that its
    // stored states were never found again and the search would not end.
    const FrontierList::iterator c = currentFrontier != frontiers.end() ? currentFrontier : frontiers.begin();
    FrontierList::iterator f = c;
    FrontierList::iterator stop = frontiers.end();
    // The current frontier splits the search range. With frontiers (0, 0), (1, 5), (2, 0) and (1,
    // 5) current, a state of value (1, 7) starts at (1, 5), stops at (2, 0), differs from it and
    // gets a new frontier just before it.
    if (ProgressValue::precedes(scratch, c->value)) {
        f = frontiers.begin();
        stop = c;
    }
    while (f != stop && ProgressValue::precedes(f->value, scratch))
        ++f;
    if (f == stop || ProgressValue::differs(f->value, scratch)) {
        f = insertFrontier(f, scratch);
        f->prepare();
    }
    return *f;
}

bool CSSSweepLinePassedWaitingList::isBehind(const Frontier& frontier) const
{
    // One lower component is enough: with (3, 2) current, (4, 1) is behind although it comes later
    // in the list. Once the sweep has run off the end, nothing is behind.
    return currentFrontier != frontiers.end() && !ProgressValue::isAtLeast(frontier.value, currentFrontier->value);
}

bool CSSSweepLinePassedWaitingList::prunes(SymbolicState* state) const
{
    // A cost equal to the bound is pruned too.
    return cost != nullptr && costBound <= NO_BOUND - 1 && cost(state) >= costBound;
}

bool CSSSweepLinePassedWaitingList::tryPut(Successor* successor)
{
    checkConfigured();
    SymbolicState* s = successor->state;
    try {
        dbm::fed_t& fed = s->getZone();
        if (fed.isEmpty() || prunes(s)) {
            SymbolicState::release(s);
            return false;
        }
        Frontier& f = getFrontier(s);
        bool behind = isBehind(f);
        CSS::Handle key(s);
        const int32_t criterion = SymbolicState::getCriterionValue(s);
        CSS::CanvasIterator it = store->findEntry(key, f.indices);
        key_t* found;
        while (store->next(it, found)) {
            const int r = store->relateAndEliminate(fed, criterion, found);
            if (r == 1) {
                // The new zones replace this entry, so they must inherit its persistence; as
                // transient ones they would be deleted by the sweep.
                behind = behind || CSS::indexOf(found) == f.persistent;
                store->moveEntry(found, 0);
            } else if (r == 2) {
                SymbolicState::release(s);
                return false;
            }
        }
        const uint32_t index = behind ? f.persistent : f.transient;
        // Each zone of the federation becomes an entry of its own, queued separately.
        for (const dbm::dbm_t& z : fed)
            storeAndQueue(*store, key, z, index, s, *f.order);
    } catch (...) {
        SymbolicState::release(s);
        throw;
    }
    // Outside the try block, so that an exception from here does not release the state in the
    // handler above.
    passOn(successor);
    return true;
}

bool CSSSweepLinePassedWaitingList::sweep(SymbolicStateReference** out)
{
    while (currentFrontier != frontiers.end()) {
        Frontier& c = *currentFrontier;
        key_t* entry;
        while (c.order->remove(entry)) {
            // An entry replaced while it waited has index 0; it is not explored, and only the
            // queue's hold on it remains to be given back.
            if (CSS::indexOf(entry) != 0) {
                // The queue's hold passes to current. The caller must call release before the next
                // tryGet, or this hold would be overwritten and never given back.
                current = entry;
                *out = this;
                return true;
            }
            store->releaseHold(entry);
        }
        store->relabel(CSS::IndexSet{c.transient}, 0);
        // The first frontier stays even when empty, so the list never runs out and tryGet can
        // restart from it. Others stay only while they have persistent entries.
        if (currentFrontier == frontiers.begin() || store->getCount(c.persistent) > 0) {
            ++currentFrontier;
        } else {
            // The successor is taken first because erasing the list element invalidates its
            // iterator.
            const FrontierList::iterator next = std::next(currentFrontier);
            c.erase(store.get());
            frontiers.erase(currentFrontier);
            currentFrontier = next;
        }
    }
    return false;
}

bool CSSSweepLinePassedWaitingList::tryGet(SymbolicStateReference** out)
{
    if (!store || frontiers.empty())
        return false;
    if (sweep(out))
        return true;
    // States put behind the sweep line wait in earlier frontiers, so a second pass from the start
    // picks them up. Only when that also finds nothing is the search out of waiting states.
    currentFrontier = frontiers.begin();
    return sweep(out);
}

unsigned CSSSweepLinePassedWaitingList::getSize()
{
    // Counts queued elements, including those replaced while waiting, so the figure can exceed the
    // number of states still to be explored.
    unsigned n = 0;
    for (const Frontier& f : frontiers)
        n += static_cast<unsigned>(f.order->getSize());
    return n;
}

int32_t CSSSweepLinePassedWaitingList::load(PublicState* state)
{
    SymbolicState* s = state != nullptr ? state->getSymbolicState() : nullptr;
    if (s == nullptr || current == nullptr)
        throw Bug("No current state to load into a symbolic state");
    store->loadEntry(current, s);
    s->setKeep(current->keep);
    s->setTraceIndex(current->traceIndex);
    return current->traceIndex;
}

void CSSSweepLinePassedWaitingList::release(bool remove)
{
    if (current == nullptr)
        return;
    // An entry that tryPut has meanwhile replaced has index 0 and is not moved again. The move
    // comes before the hold is given back, as the entry is not touched after that.
    if (remove && currentFrontier != frontiers.end() && CSS::indexOf(current) == currentFrontier->transient)
        store->moveEntry(current, 0);
    store->releaseHold(current);
    current = nullptr;
}

int32_t CSSSweepLinePassedWaitingList::get(int32_t id)
{
    switch (id) {
    case 1: {
        uint32_t n = 0;
        for (const Frontier& f : frontiers)
            n += store->getCount(f.transient) + store->getCount(f.persistent);
        return static_cast<int32_t>(n);
    }
    case 2:
        return static_cast<int32_t>(getSize());
    default:
        throw Bug("Unknown statistics ID");
    }
}

// ---- CHSweepLinePassedWaitingList ----

pipeline::Connectable* CHSweepLinePassedWaitingList::newInstance(const FilterConfiguration*)
{
    return new CHSweepLinePassedWaitingList;
}

bool CHSweepLinePassedWaitingList::tryPut(Successor* successor)
{
    checkConfigured();
    SymbolicState* s = successor->state;
    try {
        dbm::fed_t& fed = s->getZone();
        if (fed.isEmpty() || prunes(s)) {
            SymbolicState::release(s);
            return false;
        }
        // Leaves a single zone, which the use of fed.front() below depends on.
        fed.mergeToHull();
        Frontier& f = getFrontier(s);
        bool behind = isBehind(f);
        CSS::Handle key(s);
        const int32_t criterion = SymbolicState::getCriterionValue(s);
        CSS::CanvasIterator it = store->findEntry(key, f.indices);
        key_t* found;
        while (store->next(it, found)) {
            const int r = store->relateAndEliminate(fed, criterion, found);
            if (r == 2) {
                SymbolicState::release(s);
                return false;
            }
            behind = behind || CSS::indexOf(found) == f.persistent;
            // An unrelated entry is merged into the new zone before it is removed: a stored x in
            // [0, 2] and a new x in [5, 7] become one entry with x in [0, 7], queued again for
            // exploration.
            if (r == 0)
                store->hullWithEntry(fed, found);
            store->moveEntry(found, 0);
        }
        storeAndQueue(*store, key, fed.front(), behind ? f.persistent : f.transient, s, *f.order);
    } catch (...) {
        SymbolicState::release(s);
        throw;
    }
    passOn(successor);
    return true;
}
