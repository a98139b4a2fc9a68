/*
 * Builds and queries the model's tables: variables, clocks, locations, processes and channel
 * priorities. Construction comes first: each add call numbers its item by its position in a table
 * and, where it has storage, by a word of the state or meta array, and the rest of the code finds
 * items by those numbers. Priorities are sized, filled, expanded to unnamed channels, then closed
 * and checked. During a search, the transition, clock-rate and invariant functions work on a
 * PublicState passed in. Facts about locations are cached and tied to the global location edit
 * count.
 */
#include "model/system.h"

#include <algorithm>
#include <climits>
#include <typeinfo>
#include <ostream>

#include <boost/format.hpp>

#include "base/exceptions.h"
#include "model/edge.h"
#include "model/errors.h"
#include "model/public_state.h"

// The result is always 0; the work is the side effect on the state. ensureDepthVariable appends
// one of these to the after-update, so it runs once per applyTransition.
int32_t IncrementVariable::evaluate(PublicState* state)
{
    variable->increment(state, 1);
    return 0;
}

// Tests the limit for a size known in advance and allocates nothing. add still tests the limit for
// each record.
void LocationTable::reserve(size_t n)
{
    if (n > MAX_LOCATIONS) throw RuntimeError("Cannot handle systems with more than 16777216 locations");
}

// The id of a record is its position both in records and in index. index keeps raw pointers to the
// records, so a record must stay at its address once added.
Location* LocationTable::add(int32_t process, int32_t number, std::string name, bool committed, bool urgent)
{
    if (records.size() >= MAX_LOCATIONS)
        throw RuntimeError("Cannot handle systems with more than 16777216 locations");
    const int32_t id = static_cast<int32_t>(records.size());
    // Growing index before the record exists keeps the two tables the same length if memory runs
    // out. The room asked for goes from 0 to 16, then from 16 to 48.
    if (index.size() == index.capacity()) index.reserve(index.size() * 2 + 16);  // push_back cannot throw below
    Location* record = &records.emplace_back(id, number, process, std::move(name), committed, urgent);
    index.push_back(record);
    return record;
}

void LocationTable::outOfRange()
{
    throw Bug("Location id out of range");
}

// Gives the variable its place in the table and makes it a member of its own read set, so
// dependency sets built from reads include the variable itself.
void System::appendVariable(Variable* variable)
{
    // Taken into a Pointer first, so the new variable has an owner if the insert or the push_back
    // throws.
    base::Pointer<Variable> held(variable);
    uint32_t index = static_cast<uint32_t>(variables.size());
    variable->index = index;
    variable->reads.insert(index);
    variables.push_back(std::move(held));
}

ConstantVariable* System::addConstant(int32_t value) { return addVariable(new ConstantVariable(value)); }

// A clock has two numbers: its clock index, counted among clocks only, and its variable index.
// clocks maps the first to the second: if the third clock is the eighth variable, its clock index
// is 2 and clocks[2] is 7.
ClockVariable* System::addClock(std::string name)
{
    ClockVariable* clock = addVariable(new ClockVariable(std::move(name), static_cast<int32_t>(clocks.size())));
    clocks.push_back(clock->getIndex());
    return clock;
}

// Each such variable takes a whole state word, whatever its range. The offset passed on is the
// word count before the increment.
StateVariable* System::addStateVariable(std::string name, int32_t min, int32_t max, int32_t initial)
{
    StateVariable* v = addVariable(new StateVariable(initial, min, max, std::move(name), stateWordCount));
    ++stateWordCount;
    stateVariables.push_back(v->getIndex());
    discreteVariables.push_back(v->getIndex());
    return v;
}

MetaVariable* System::addMetaVariable(std::string name, int32_t min, int32_t max, int32_t initial)
{
    MetaVariable* v = addVariable(new MetaVariable(initial, min, max, std::move(name), metaWordCount));
    ++metaWordCount;
    metaVariables.push_back(v->getIndex());
    discreteVariables.push_back(v->getIndex());
    return v;
}

// Packs the elements 32 to a state word, each one still being a variable of its own. An array
// starts on a fresh word and shares none with its neighbours; an empty one takes no word. With 40
// elements two words are used, and element 35 is bit 3 of the second. With first 5, element 2 is
// named name[7].
std::vector<StateBitVariable*> System::addStateBitArray(const std::string& name, int32_t first,
                                                        const std::vector<bool>& initial)
{
    std::vector<StateBitVariable*> result;
    for (size_t k = 0; k < initial.size(); ++k) {
        // Opens a word at k = 0, 32, 64 and so on, before the element is made, which is why the
        // element's word is stateWordCount - 1.
        if (k % 32 == 0) ++stateWordCount;
        std::string element = (boost::format("%1%[%2%]") % name % (static_cast<int64_t>(first) + k)).str();
        StateBitVariable* v = addVariable(
            new StateBitVariable(std::move(element), static_cast<int32_t>(k % 32), initial[k], stateWordCount - 1));
        stateVariables.push_back(v->getIndex());
        discreteVariables.push_back(v->getIndex());
        result.push_back(v);
    }
    return result;
}

// The same packing as for state bits, but in the meta words, which SymbolicState::equalDiscrete
// does not compare.
std::vector<MetaBitVariable*> System::addMetaBitArray(const std::string& name, int32_t first,
                                                      const std::vector<bool>& initial)
{
    std::vector<MetaBitVariable*> result;
    for (size_t k = 0; k < initial.size(); ++k) {
        if (k % 32 == 0) ++metaWordCount;
        std::string element = (boost::format("%1%[%2%]") % name % (static_cast<int64_t>(first) + k)).str();
        MetaBitVariable* v = addVariable(
            new MetaBitVariable(std::move(element), static_cast<int32_t>(k % 32), initial[k], metaWordCount - 1));
        metaVariables.push_back(v->getIndex());
        discreteVariables.push_back(v->getIndex());
        result.push_back(v);
    }
    return result;
}

// Takes no state or meta word and is not entered in discreteVariables, so printVariableValues
// leaves it out.
StaticVariable* System::addStaticVariable(std::string name, int32_t min, int32_t max)
{
    return addVariable(new StaticVariable(min, max, std::move(name)));
}

LocationVariable* System::addLocationVariable(int32_t process, const Location* location)
{
    return addVariable(new LocationVariable(location->getName(), process, location));
}

// The index must equal the position in processes, because states are asked for locations by it.
// The index is also registered as a constant variable.
void System::addProcess(const base::Pointer<Process>& process)
{
    process->index = static_cast<int32_t>(processes.size());
    processes.push_back(process);
    addConstant(process->index);
}

namespace {

// The first expression is stored as it is; later ones nest to the left, so a, b, c becomes ((a,
// b), c) and the order of the calls is kept.
void appendTo(base::Pointer<Expression>& slot, const base::Pointer<Expression>& expression)
{
    if (!slot)
        slot = expression;
    else
        slot = base::Pointer<Expression>(new CommaExpression(slot, expression));
}

} // namespace

void System::appendBeforeUpdate(const base::Pointer<Expression>& expression) { appendTo(beforeUpdate, expression); }

void System::appendAfterUpdate(const base::Pointer<Expression>& expression) { appendTo(afterUpdate, expression); }

// Looked up by name, so repeated calls give the same variable. Being a meta variable, it does not
// make two states differ in equalDiscrete.
Variable* System::ensureDistVariable()
{
    if (Variable* v = findVariable("#dist")) return v;
    return addMetaVariable("#dist", INT32_MIN, INT32_MAX, 0);
}

// The increment is appended only when the variable is created; appending it on each call would
// count a transition several times.
Variable* System::ensureDepthVariable()
{
    if (Variable* v = findVariable("#depth")) return v;
    MetaVariable* depth = addMetaVariable("#depth", 0, INT32_MAX, 0);
    appendAfterUpdate(base::Pointer<Expression>(new IncrementVariable(depth)));
    return depth;
}

// Shortens variables only; the index lists and the word counts stay as they are. The test keeps
// resize from growing the table with null entries when n is past the end.
void System::eraseVariablesFrom(size_t n)
{
    if (n < variables.size()) variables.resize(n);
}

ClockVariable* System::addTimeClock()
{
    // Read before the clock is added, the count is the index that addClock is about to give it.
    timeClock = static_cast<int32_t>(clocks.size());
    return addClock("#time");
}

// Does nothing without a time clock. Otherwise the clock must be last among both clocks and
// variables, since popping anything else would shift or misname the remaining indices. With 3
// clocks and 10 variables, timeClock must be 2 and clocks.back() must be 9.
void System::removeTimeClock()
{
    if (timeClock == -1) return;
    if (clocks.empty() || variables.empty() || clocks.back() != variables.size() - 1 ||
        static_cast<int32_t>(clocks.size()) - 1 != timeClock)
        throw Bug("The time clock is not the last clock");
    variables.pop_back();
    clocks.pop_back();
    timeClock = -1;
}

// Row and column 0 stand for an edge without a channel and for the default entry, so the matrix
// has one more row than there are channels. Calling this again clears earlier pairs. With 3
// channels the matrix is 4 by 4 and pair (1, 2) sits at 1 * 4 + 2 = 6.
void System::initPriorities(uint32_t channelCount)
{
    priorities = true;
    priorityDimension = channelCount + 1;
    priorityMatrix.assign(static_cast<size_t>(priorityDimension) * priorityDimension, false);
}

void System::setPriorityBit(uint32_t a, uint32_t b, bool value)
{
    if (a >= priorityDimension || b >= priorityDimension) throw Bug("Channel outside the priority matrix");
    priorityMatrix[static_cast<size_t>(a) * priorityDimension + b] = value;
}

// True when a outranks b. Unlike the setter, it answers false outside the matrix, so it can be
// asked without any priorities set up.
bool System::hasChannelPriority(uint32_t a, uint32_t b) const
{
    if (a >= priorityDimension || b >= priorityDimension) return false;
    return priorityMatrix[static_cast<size_t>(a) * priorityDimension + b];
}

// A cautious test that looks at no state: true when the edge could outrank some other transition.
// With process priorities 0 and 2, an edge of the first process without a channel has 0 and does
// not exceed the lowest, but with a channel it counts as 2 and does.
bool System::mayOutrank(const Edge& edge) const
{
    if (!priorities) return false;
    // A process without priority counts as 0, as in the priority filter.
    int32_t lowest = INT32_MAX;
    int32_t highest = 0;
    for (const base::Pointer<Process>& process : processes) {
        const int32_t p = std::max(process->getPriority(), 0);
        lowest = std::min(lowest, p);
        highest = std::max(highest, p);
    }
    std::set<uint32_t> channels;
    // Both signs of a value mean the same channel. The negation is done in 64 bits because that of
    // INT32_MIN does not fit in 32.
    for (int32_t v : edge.getChannelValues()) channels.insert(static_cast<uint32_t>(v < 0 ? -int64_t(v) : v));
    if (channels.empty()) channels.insert(0);
    for (uint32_t c : channels) {
        // A synchronisation takes the highest priority among its partners.
        const int32_t own = c == 0 ? std::max(edge.getProcess()->getPriority(), 0) : highest;
        if (own > lowest) return true;
        for (uint32_t other = 0; other < priorityDimension; ++other)
            if (hasChannelPriority(c, other)) return true;
    }
    return false;
}

// A negative number turns into a huge unsigned one here, so setPriorityBit throws Bug for it.
void System::setPriorityPairs(const std::vector<int32_t>& higher, const std::vector<int32_t>& lower)
{
    for (int32_t a : higher)
        for (int32_t b : lower) setPriorityBit(static_cast<uint32_t>(a), static_cast<uint32_t>(b), true);
}

// Gives each unnamed channel the relation that entry 0 has to each named one. With three channels
// and only 1 named, (1, 2) and (1, 3) copy (1, 0), while (2, 1) and (3, 1) copy (0, 1). Pairs of
// two named or two unnamed channels keep their bits. Run it before checkPriorities, which closes
// the matrix and looks for conflicts.
void System::expandDefaultPriority(const std::vector<bool>& named)
{
    uint32_t k = priorityDimension == 0 ? 0 : priorityDimension - 1;
    auto isNamed = [&](uint32_t c) { return c < named.size() && named[c]; };
    for (uint32_t i = 1; i <= k; ++i) {
        if (!isNamed(i)) continue;
        for (uint32_t j = 1; j <= k; ++j) {
            if (isNamed(j)) continue;
            setPriorityBit(i, j, hasChannelPriority(i, 0));
            setPriorityBit(j, i, hasChannelPriority(0, i));
        }
    }
}

bool System::checkPriorities(std::string& message)
{
    const uint32_t n = priorityDimension;
    // Transitive closure in place: (1, 2) and (2, 3) add (1, 3). The intermediate channel k must
    // be the outermost loop, or longer chains could be missed.
    for (uint32_t k = 0; k < n; ++k)
        for (uint32_t i = 0; i < n; ++i) {
            if (!hasChannelPriority(i, k)) continue;
            for (uint32_t j = 0; j < n; ++j)
                if (hasChannelPriority(k, j)) setPriorityBit(i, j, true);
        }
    // After the closure, a cycle of any length shows as a pair set in both directions, the
    // diagonal included.
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j)
            if (hasChannelPriority(i, j) && hasChannelPriority(j, i)) {
                message = (boost::format("$Inconsistent_priorities_for_channels %1% $and %2%") % i % j).str();
                return false;
            }
    // Splits the channels into levels so that two on one level are never comparable. The order is
    // total when channels on different levels are always comparable. With 3 entries and only (1,
    // 2) set, the levels are 0, 0, 2 and entries 0 and 2 are unrelated, so it is not total; adding
    // (0, 2) gives 0, 0, 1 and makes it total.
    std::vector<uint32_t> level(n, 0);
    for (uint32_t m = 0; m + 1 < n; ++m)
        for (uint32_t d = m + 1; d < n; ++d)
            if (level[d] == level[m] && (hasChannelPriority(m, d) || hasChannelPriority(d, m))) level[d] = m + 1;
    bool total = true;
    for (uint32_t x = 0; x < n && total; ++x)
        for (uint32_t y = 0; y < n; ++y)
            if (level[x] != level[y] && !hasChannelPriority(x, y) && !hasChannelPriority(y, x)) {
                total = false;
                break;
            }
    if (total) priorityTotal = true;
    return true;
}

// A linear search in which the earliest added variable wins if a name occurs twice.
Variable* System::findVariable(const std::string& name) const
{
    for (const base::Pointer<Variable>& v : variables)
        if (v->getNameRef() == name) return v.get();
    return nullptr;
}

// Turns variable indices into clock indices, skipping those past the end of the table. The exact
// type is compared, so no derived class passes for a clock.
std::set<uint32_t> System::selectClocks(const VariableSet& indices) const
{
    std::set<uint32_t> result;
    for (uint32_t i : indices) {
        if (i >= variables.size()) continue;
        Variable* v = variables[i].get();
        if (typeid(*v) == typeid(ClockVariable))
            result.insert(static_cast<uint32_t>(static_cast<ClockVariable*>(v)->getClockIndex()));
    }
    return result;
}

// Returns state indices, not variable indices. Elements of bit arrays have another type and are
// left out.
std::set<uint32_t> System::selectStateVariables(const VariableSet& indices) const
{
    std::set<uint32_t> result;
    for (uint32_t i : indices) {
        if (i >= variables.size()) continue;
        Variable* v = variables[i].get();
        if (typeid(*v) == typeid(StateVariable))
            result.insert(static_cast<uint32_t>(static_cast<StateVariable*>(v)->getStateIndex()));
    }
    return result;
}

// The order matters, as each step sees what the earlier ones wrote. edges ends with a null
// pointer; a null edges runs just the two system-wide updates.
void System::applyTransition(PublicState* state, Edge* const* edges)
{
    if (beforeUpdate) beforeUpdate->evaluate(state);
    if (edges)
        for (size_t k = 0; edges[k]; ++k)
            edges[k]->applyUpdate(state);
    if (afterUpdate) afterUpdate->evaluate(state);
}

// Fills out with two bit sets of w words each: the stopped clocks, then the clocks whose rate is
// fixed. For 40 clocks w is 2, so out needs 4 words, and clock 37 is bit 5 of word 1 in each set.
// Returns true if some clock is stopped.
bool System::computeClockRates(PublicState* state, uint32_t* out)
{
    if (processes.empty()) return false;
    const uint32_t w = (getClockCount() + 31) / 32;
    uint32_t* stopped = out;
    uint32_t* fixed = out + w;
    bool cleared = false;
    bool anyStopped = false;
    for (const base::Pointer<Process>& process : processes) {
        const Location* location = state->getLocation(static_cast<uint32_t>(process->getIndex()));
        for (const Location::ClockRate& pair : location->getClockRates()) {
            int32_t clock = pair.first->evaluate(state);
            int32_t rate = pair.second->evaluate(state);
            // Cleared only once a rate turns up, so out is left unwritten when no current location
            // has one; after a false result its contents must not be relied on.
            if (!cleared) {
                for (uint32_t k = 0; k < 2 * w; ++k) out[k] = 0;
                cleared = true;
            }
            if (clock < 0 || static_cast<uint32_t>(clock) >= getClockCount()) throw Bug("Clock rate of no clock");
            const std::string clockName = variables[clocks[static_cast<uint32_t>(clock)]]->getNameRef();
            if (rate != 0 && rate != 1)
                throw RuntimeException("[%s.%s:%s] Clock rate(%d) must be to 0 or 1.", process->getName().c_str(),
                                       location->getName().c_str(), clockName.c_str(), rate);
            const uint32_t word = static_cast<uint32_t>(clock) >> 5;
            const uint32_t bit = 1u << (static_cast<uint32_t>(clock) & 31);
            const bool isFixed = (fixed[word] & bit) != 0;
            const bool isStopped = (stopped[word] & bit) != 0;
            // Several locations may give a clock the same rate. The fixed bit tells a clock
            // already set to 1 from one not mentioned yet, as neither has its stopped bit set.
            if (rate == 1) {
                if (isFixed && isStopped)
                    throw RuntimeException("[%s.%s] Conflicting %s'==1", process->getName().c_str(),
                                           location->getName().c_str(), clockName.c_str());
            } else {
                if (isFixed && !isStopped)
                    throw RuntimeException("[%s.%s] Conflicting %s'==0", process->getName().c_str(),
                                           location->getName().c_str(), clockName.c_str());
                stopped[word] |= bit;
                anyStopped = true;
            }
            fixed[word] |= bit;
        }
    }
    return anyStopped;
}

namespace {

bool invariantHolds(PublicState* state, uint32_t process)
{
    const Location* location = state->getLocation(process);
    return location->hasTrivialInvariant() || location->getInvariant()->evaluate(state) != 0;
}

}  // namespace

// Visits only processes that have a non-trivial invariant in at least one location, and stops at
// the first that fails. With no such process the answer is true.
bool System::checkInvariants(PublicState* state)
{
    for (uint32_t p : summary().invariantProcesses)
        if (!invariantHolds(state, p)) return false;
    return true;
}

// Makes a new packing when there is none yet, a location was edited or the number of processes
// changed. Older packings are kept because states hold plain pointers to them and compare by
// address: freeing one could let a new packing reuse its address and match outdated words.
const LocationPacking* System::getLocationPacking()
{
    if (packings.empty() || packingEdits != Location::editCount() || packings.back()->processes() != processes.size()) {
        packings.push_back(std::make_unique<LocationPacking>(*this));
        packingEdits = Location::editCount();
    }
    return packings.back().get();
}

// Refills the cached summary, stamped with the edit count and process count it was made from. The
// flags cover every location of each process, not just the current ones, so a false flag rules the
// case out for all states.
void System::summarise() const
{
    LocationSummary& s = locationSummary;
    s.edits = Location::editCount();
    s.processCount = processes.size();
    s.anyCommitted = s.anyCommittedOrUrgent = false;
    s.invariantProcesses.clear();
    for (size_t p = 0; p < processes.size(); ++p) {
        bool invariant = false;
        for (const Location* location : processes[p]->getLocations()) {
            if (location == nullptr) continue;
            invariant = invariant || !location->hasTrivialInvariant();
            s.anyCommitted = s.anyCommitted || location->isCommitted();
            s.anyCommittedOrUrgent = s.anyCommittedOrUrgent || location->isCommitted() || location->isUrgent();
        }
        if (invariant) s.invariantProcesses.push_back(static_cast<uint32_t>(p));
    }
}

// The priority is compared exactly: a negative group does not stand for all processes, and
// negative priorities are not raised to 0 as they are in mayOutrank.
bool System::checkGroupInvariants(PublicState* state, int32_t group)
{
    for (uint32_t p : summary().invariantProcesses)
        if (processes[p]->getPriority() == group && !invariantHolds(state, p)) return false;
    return true;
}

void System::prepareProcesses()
{
    for (const base::Pointer<Process>& process : processes) process->prepare(*this);
}

// The processes are visited before the system itself, so a visitor has seen them all when
// visitSystem is called.
void System::accept(ModelVisitor& visitor)
{
    for (const base::Pointer<Process>& process : processes) process->accept(visitor);
    visitor.visitSystem(this);
}

void System::printVariables(std::ostream& out) const
{
    for (const base::Pointer<Variable>& v : variables) {
        v->print(out);
        out << '\n';
    }
}

void System::printLocations(PublicState* state, std::ostream& out) const
{
    out << "( ";
    for (size_t p = 0; p < processes.size(); ++p)
        out << processes[p]->getName() << '.' << state->getLocation(static_cast<uint32_t>(p))->getName() << ' ';
    out << ')';
}

// Lists state and meta variables in the order they were added, with one entry per bit of an array.
// Clocks and constants do not appear.
void System::printVariableValues(PublicState* state, std::ostream& out) const
{
    for (uint32_t i : discreteVariables) out << variables[i]->getNameRef() << '=' << variables[i]->getValue(state) << ' ';
}

void System::printState(PublicState* state, std::ostream& out) const
{
    printLocations(state, out);
    out << ' ';
    printVariableValues(state, out);
    out << '\n';
}

void System::print(std::ostream& out) const
{
    out << "The system has " << processes.size() << " processes.\n\n";
    for (const base::Pointer<Process>& process : processes) process->print(out);
}
