/*
 * Holds one symbolic state, a location per process, integer variables, meta words and a federation
 * of zones, and answers questions of urgency, comparison and output about it. States circulate
 * through a pool in the system: allocate takes a used one and release returns it, so a fresh state
 * carries old contents until its taker fills it. The location pointers, their ids, the location
 * key and the packed words describe the same vector and must change together; setLocation updates
 * them step by step, while locationIdsWritten rebuilds the rest from the ids. The criterion and
 * the tau clock are shared by all states.
 */
#include "model/symbolic_state.h"

#include <algorithm>
#include <ostream>

#include "dbm/graph.h"
#include "dbm/scratch.h"
#include "model/channel.h"
#include "model/edge.h"
#include "model/errors.h"
#include "model/system.h"

namespace {

// While null, relation goes by the zones alone and getCriterionValue answers 0.
SymbolicState::Criterion criterion = nullptr;
// At -1 it matches no clock index, so writeProtocol leaves no clock out.
int32_t tauClock = -1;

// A negative group stands for all processes.
bool inGroup(const Process& process, int32_t group) { return group < 0 || process.getPriority() == group; }

// A location's share of the location key; ids are unique in the system, so a
// location also tells its process.
uint32_t locationTerm(const Location* location) { return location != nullptr ? location->getKeyTerm() : 0; }

// The caller owns the array. -1 marks a process without a location, as setLocation writes it for
// null.
int32_t* noLocationIds(size_t n)
{
    int32_t* ids = new int32_t[n];
    std::fill_n(ids, n, -1);
    return ids;
}

} // namespace

SymbolicState::SymbolicState(System* system)
    : processCount(static_cast<uint32_t>(system->getProcessCount())),
      locations(new const Location*[system->getProcessCount()]()),
      locationIds(noLocationIds(system->getProcessCount())), zone(system->getClockCount()),
      variables(system->getStateWordCount()), meta(system->getMetaWordCount()), system(system)
{
}

// Refits a pooled state to the system's present sizes. Parts whose size still matches keep their
// old values, so this does not reset the state.
void SymbolicState::fitToSystem()
{
    if (processCount != system->getProcessCount()) {
        processCount = static_cast<uint32_t>(system->getProcessCount());
        locations.reset(new const Location*[processCount]());
        locationIds.reset(noLocationIds(processCount));
        // All locations are null now and a null location adds 0 to the key, so 0 is the matching
        // key. The packed words described the former vector and are dropped.
        locationKey = 0;
        packedBy = nullptr;
    }
    if (variables.size() != system->getStateWordCount()) variables = IntArray(system->getStateWordCount());
    if (meta.size() != system->getMetaWordCount()) meta = IntArray(system->getMetaWordCount());
    if (zone.getDimension() != system->getClockCount()) zone.makeEmptyOfDim(system->getClockCount());
}

SymbolicState* SymbolicState::allocate(System* system)
{
    std::vector<SymbolicState*>& pool = system->statePool;
    SymbolicState* state;
    if (pool.empty()) {
        state = new SymbolicState(system);
    } else {
        state = pool.back();
        pool.pop_back();
        try {
            state->fitToSystem();
        } catch (...) {
            pool.push_back(state);  // into the room it left: cannot throw
            throw;
        }
    }
    // Counted only once the fitting has succeeded, so an exception leaves the number unchanged.
    ++system->statesInUse;
    return state;
}

// Null is accepted. A state must be released once only: a second release would put it into the
// pool twice, and two later calls of allocate would hand out the same object.
void SymbolicState::release(SymbolicState* state)
{
    if (state == nullptr) return;
    state->system->statePool.push_back(state);
    --state->system->statesInUse;
}

// Copies everything but the zone, which stays as the pooled state left it; the caller must set it
// before reading it. The arrays are not resized here, so this state must still have the system's
// process count.
SymbolicState* SymbolicState::cloneDiscrete()
{
    SymbolicState* copy = allocate(system);
    std::copy_n(locations.get(), processCount, copy->locations.get());
    std::copy_n(locationIds.get(), processCount, copy->locationIds.get());
    copy->locationKey = locationKey;
    copy->copyPacking(*this);
    copy->variables = variables;
    copy->meta = meta;
    copy->keep = keep;
    copy->traceIndex = traceIndex;
    return copy;
}

SymbolicState* SymbolicState::duplicate()
{
    SymbolicState* copy = cloneDiscrete();
    copy->zone = zone;
    return copy;
}

// Unlike cloneDiscrete this takes a source with another process count. The system pointer is not
// taken over, so the state still returns to its own pool.
void SymbolicState::assign(const SymbolicState& source)
{
    zone = source.zone;
    if (processCount != source.processCount) {
        processCount = source.processCount;
        // No initial values are needed, since both arrays are overwritten in full just below.
        locations.reset(new const Location*[processCount]);
        locationIds.reset(new int32_t[processCount]);
    }
    std::copy_n(source.locations.get(), processCount, locations.get());
    std::copy_n(source.locationIds.get(), processCount, locationIds.get());
    locationKey = source.locationKey;
    copyPacking(source);
    variables = source.variables;
    meta = source.meta;
    keep = source.keep;
    traceIndex = source.traceIndex;
}

void SymbolicState::setLocation(uint32_t process, const Location* location)
{
    // Has to run before the new location is written, because it reads the old id. The packed words
    // are patched in place only when both old and new locations exist and the packing accepts the
    // change; otherwise they are given up.
    if (packedBy != nullptr &&
        (location == nullptr || locations[process] == nullptr ||
         !packedBy->change(packedLocations, process, locations[process]->getId(), location->getId())))
        packedBy = nullptr;
    // Unsigned wrap-around makes the difference exact: with key 10, old term 7 and new term 3, the
    // difference is 2^32 - 4 and the key becomes 6, as computeLocationKey would find it.
    locationKey += locationTerm(location) - locationTerm(locations[process]);
    locations[process] = location;
    locationIds[process] = location != nullptr ? location->getId() : -1;
}

// To be called after the id array has been filled directly. Each process needs a real id by then:
// -1 would turn into the index 4294967295.
void SymbolicState::locationIdsWritten()
{
    const LocationTable& table = system->getLocationTable();
    uint32_t key = 0;
    for (uint32_t p = 0; p < processCount; ++p) {
        const Location* location = &table.at(static_cast<uint32_t>(locationIds[p]));
        locations[p] = location;
        key += location->getKeyTerm();
    }
    locationKey = key;
    packedBy = nullptr;
}

// The words must pack the present locations, which is not checked here. The packing is kept by
// pointer and has to outlive its use by this state and its copies; with a null packing the words
// are not read.
void SymbolicState::setPackedLocations(const LocationPacking* packing, const uint32_t* words)
{
    packedBy = packing;
    if (packing == nullptr)
        return;
    std::copy_n(words, packing->words(), packedLocations);
}

void SymbolicState::copyPacking(const SymbolicState& source)
{
    packedBy = source.packedBy;
    if (packedBy != nullptr)
        std::copy_n(source.packedLocations, packedBy->words(), packedLocations);
}

// Sums from scratch what setLocation maintains by differences. The sum wraps modulo 2^32 and does
// not depend on the order of processes.
uint32_t SymbolicState::computeLocationKey() const
{
    uint32_t key = 0;
    for (uint32_t p = 0; p < processCount; ++p) key += locationTerm(locations[p]);
    return key;
}

SymbolicState* SymbolicState::clone()
{
    SymbolicState* copy = allocate(system);
    copy->assign(*this);
    return copy;
}

bool SymbolicState::tighten(const constraint_t* constraints, size_t n)
{
    // Without constraints the answer is still whether any point is left, and the pointer is not
    // touched.
    if (n == 0) return !zone.isEmpty();
    return zone.constrainMany(constraints, n);
}

void SymbolicState::delay()
{
    if (system->hasClockRates()) {
        // One bit per clock, rounded up to whole words: 33 clocks give 64 / 32 = 2 words, so the
        // array takes 4.
        const size_t words = (system->getClockCount() + 31) / 32;
        dbm::ScratchArray<uint32_t, 8> rates(2 * words);
        if (system->computeClockRates(this, rates.get())) {
            // Recorded only when some delay really needed the rates; when computeClockRates
            // answers false, the plain delay below is enough.
            system->setStopwatchUsed();
            zone.futureWithStopped(rates.get());
            return;
        }
    }
    zone.future();
}

bool SymbolicState::hasCommitted(int32_t group) const
{
    // A system-wide answer that spares the scan. The scan itself reads each location, so none may
    // be null.
    if (!system->mayBeCommitted()) return false;
    for (uint32_t p = 0; p < processCount; ++p)
        if (locations[p]->isCommitted() && inGroup(*system->getProcess(p), group)) return true;
    return false;
}

bool SymbolicState::hasCommittedOrUrgent(int32_t group) const
{
    if (!system->mayBeCommittedOrUrgent()) return false;
    for (uint32_t p = 0; p < processCount; ++p)
        if ((locations[p]->isCommitted() || locations[p]->isUrgent()) && inGroup(*system->getProcess(p), group))
            return true;
    return false;
}

// Works in two passes. The first looks for an urgent broadcast edge whose guard holds, which is
// enough without a partner, and collects the processes that have urgent channels; the second tries
// those in pairs.
bool SymbolicState::urgentSyncEnabled(PublicState* state, int32_t group)
{
    if (ChannelInfo::urgentCount() == 0) return false;
    System* system = state->getSystem();
    const size_t n = system->getProcessCount();
    dbm::ScratchArray<uint32_t, 64> remembered(n);
    size_t count = 0;
    for (size_t p = 0; p < n; ++p) {
        if (!inGroup(*system->getProcess(p), group)) continue;
        const Location* location = state->getLocation(static_cast<uint32_t>(p));
        for (const base::Pointer<Edge>& edge : location->getUrgentBroadcastEdges())
            if (edge->evalGuard(state)) return true;
        if (!location->getUrgentChannels().empty()) remembered[count++] = static_cast<uint32_t>(p);
    }
    for (size_t a = 0; a < count; ++a) {
        const Location* lp = state->getLocation(remembered[a]);
        for (size_t b = a + 1; b < count; ++b) {
            const Location* lq = state->getLocation(remembered[b]);
            const ChannelSets& p = lp->getUrgentChannels();
            const ChannelSets& q = lq->getUrgentChannels();
            // Each pair is visited once, so both directions are tested. This set test spares
            // evaluating guards and synchronisations of pairs that share no channel.
            if (!p.send.intersects(q.receive) && !p.receive.intersects(q.send)) continue;
            for (const base::Pointer<Edge>& e : lp->getUrgentEdges()) {
                const int64_t s = e->evalSync(state);
                if (!e->evalGuard(state)) continue;
                for (const base::Pointer<Edge>& f : lq->getUrgentEdges()) {
                    const int64_t t = f->evalSync(state);
                    // Two ends of a channel carry opposite numbers, so 3 and -3 cancel. The 64-bit
                    // sum cannot wrap for 32-bit values.
                    if (s + t == 0 && f->evalGuard(state)) return true;
                }
            }
        }
    }
    return false;
}

bool SymbolicState::hasUrgentSync(int32_t group) { return urgentSyncEnabled(this, group); }

// The list ends with a null pointer. The locations tested are those this state has now, not the
// sources or targets of the edges; a missing or empty list answers false.
bool SymbolicState::avoidsLoopEntries(Edge* const* edges) const
{
    if (!edges || !edges[0]) return false;
    for (size_t k = 0; edges[k]; ++k) {
        const uint32_t p = static_cast<uint32_t>(edges[k]->getProcess()->getIndex());
        if (locations[p]->isLoopEntry()) return false;
    }
    return true;
}

bool SymbolicState::isUrgentTransition(Edge* const* edges)
{
    if (!edges || !edges[0]) throw Bug("Urgency test of an empty transition");
    const Edge* e = edges[0];
    if (e->getSource()->isUrgent() || e->getSource()->isCommitted()) return true;
    const int32_t s = e->evalSync(this);
    // Only a positive number is looked up as a channel; zero and negative ones end here, before
    // the range check casts to unsigned.
    if (s <= 0) return false;
    if (static_cast<uint32_t>(s) > ChannelInfo::count()) throw Bug("Synchronisation on no channel");
    const ChannelInfo& channel = ChannelInfo::get(s);
    if (!channel.urgent) return false;
    if (!e->evalGuard(this)) return false;
    // A broadcast does not wait for its receivers, so the guards of the other edges do not matter.
    if (channel.broadcast) return true;
    for (size_t k = 1; edges[k]; ++k)
        if (!edges[k]->evalGuard(this)) return false;
    return true;
}

int32_t SymbolicState::getCostRate()
{
    // Summed unsigned so that overflow wraps instead of being undefined. A location without a rate
    // counts as 0.
    uint32_t sum = 0;
    for (uint32_t p = 0; p < processCount; ++p) {
        const base::Pointer<Expression>& rate = getLocation(p)->getCostRate();
        if (rate) sum += static_cast<uint32_t>(rate->evaluate(this));
    }
    return static_cast<int32_t>(sum);
}

// Locations are compared by identity. Meta words are left out, so two states that differ only
// there count as equal.
bool SymbolicState::equalDiscrete(const SymbolicState& a, const SymbolicState& b)
{
    if (a.processCount != b.processCount) return false;
    for (uint32_t p = 0; p < a.processCount; ++p)
        if (a.locations[p] != b.locations[p]) return false;
    return a.variables == b.variables;
}

int32_t SymbolicState::relation(SymbolicState* a, SymbolicState* b)
{
    if (!equalDiscrete(*a, *b)) return 0;
    const int32_t r = static_cast<int32_t>(a->zone.compareFed(b->zone));
    if (r < 0 || r > 3) throw Bug("Strange result from relation");
    if (!criterion) return r;
    // The smaller criterion wins. A one-sided zone result stands only if the criterion does not
    // contradict it, else the states are unrelated; equal zones are decided by it: values 5 for a
    // and 3 for b give 2, equal values give 3.
    const int32_t fa = criterion(a);
    const int32_t fb = criterion(b);
    switch (r) {
    case 1: return fb >= fa ? 1 : 0;
    case 2: return fa >= fb ? 2 : 0;
    case 3: return fa > fb ? 2 : fb > fa ? 1 : 3;
    default: return 0;
    }
}

void SymbolicState::setCriterion(Criterion value) { criterion = value; }

int32_t SymbolicState::getCriterionValue(SymbolicState* state) { return criterion ? criterion(state) : 0; }

int32_t SymbolicState::getTauClock() { return tauClock; }

void SymbolicState::setTauClock(int32_t clock) { tauClock = clock; }

void SymbolicState::unsupportedOperation() { throw Bug("Not implemented"); }

void SymbolicState::print(std::ostream& out)
{
    out << '\n';
    system->printLocations(this, out);
    out << '\n';
    printConstraints(out);
    out << ' ';
    system->printVariableValues(this, out);
    out << '\n';
}

void SymbolicState::printState(std::ostream& out) { system->printState(this, out); }

// Zones are joined by "or", with brackets only when there are several. Entry (i, j) bounds clock i
// minus clock j, and index 0 is the constant zero, for which no name is ever looked up.
void SymbolicState::printConstraints(std::ostream& out) const
{
    const bool several = zone.size() > 1;
    bool firstZone = true;
    auto clockName = [&](cindex_t c) -> const std::string& {
        return system->getVariable(system->getClocks()[c])->getNameRef();
    };
    for (const dbm::dbm_t& z : zone) {
        if (!firstZone) out << " or ";
        firstZone = false;
        if (several) out << '(';
        const cindex_t n = z.getDimension();
        const raw_t* d = z.getMatrix();
        bool firstEntry = true;
        for (cindex_t i = 0; i < n; ++i)
            for (cindex_t j = 0; j < n; ++j) {
                const raw_t raw = d[i * n + j];
                if (i == j || raw > DBM_MAX_FINITE) continue;
                const int32_t c = dbm_raw_bound(raw);
                // This bound only says that a clock is not negative, which holds anyway.
                if (i == 0 && raw == DBM_LE_ZERO) continue;
                if (!firstEntry) out << ", ";
                firstEntry = false;
                if (i == 0) {
                    // Row 0 bounds the negated clock, so the sign is turned: a weak bound of -5
                    // prints as ">=5". Widening first keeps the negation from overflowing.
                    out << clockName(j) << (dbm_raw_is_strict(raw) ? ">" : ">=") << -static_cast<int64_t>(c);
                } else {
                    out << clockName(i);
                    if (j > 0) out << '-' << clockName(j);
                    out << (dbm_raw_is_strict(raw) ? "<" : "<=") << c;
                }
            }
        if (several) out << ')';
    }
}

void SymbolicState::writeProtocol(std::ostream& out, bool minimal)
{
    for (uint32_t p = 0; p < processCount; ++p) out << locations[p]->getNumber() << ' ';
    out << "\n.\n";
    if (zone.isEmpty()) throw Bug("A state without zone cannot be written");
    // Only the first zone is written. It is a copy, because the minimal form may change it.
    dbm::dbm_t z = zone.front();
    const cindex_t n = z.getDimension();
    const int64_t tau = tauClock;
    // The lowest bit is flipped on output, so raw 10 is written as 11 and 11 as 10; a reader has
    // to flip it back.
    auto entry = [&](cindex_t i, cindex_t j, raw_t raw) { out << i << ' ' << j << ' ' << (raw ^ 1) << "\n.\n"; };
    if (minimal) {
        // Must come before the graph is analysed. Bounds a - tau <= 2 and tau - b <= 3 could make
        // a - b <= 5 redundant, and with tau's entries skipped below that bound would be lost.
        if (tau >= 0 && tau < n) z.unconstrainClock(static_cast<cindex_t>(tau));
        const raw_t* d = z.getMatrix();
        dbm::ScratchArray<uint32_t, 32> bits((static_cast<size_t>(n) * n + 31) / 32);
        dbm_analyse_graph(d, n, bits.get());
        for (cindex_t i = 0; i < n; ++i)
            for (cindex_t j = 0; j < n; ++j) {
                if (i == tau || j == tau) continue;
                // Entries are numbered row by row: with n = 6, entry (5, 4) is bit 34, found as
                // bit 2 of word 1.
                const size_t bit = static_cast<size_t>(i) * n + j;
                if ((bits[bit >> 5] >> (bit & 31)) & 1u) entry(i, j, d[bit]);
            }
    } else {
        // Here all finite bounds are listed, the diagonal included, so leaving out tau's row and
        // column takes no bound between other clocks away.
        const raw_t* d = z.getMatrix();
        for (cindex_t i = 0; i < n; ++i)
            for (cindex_t j = 0; j < n; ++j)
                if (i != tau && j != tau && d[i * n + j] <= DBM_MAX_FINITE) entry(i, j, d[i * n + j]);
    }
    out << ".\n";
    for (uint32_t index : system->getStateVariables()) out << system->getVariable(index)->getValue(this) << ' ';
    for (uint32_t index : system->getMetaVariables()) {
        Variable* v = system->getVariable(index);
        // Meta variables whose name starts with '#' are skipped, so a reader must leave out the
        // same ones to keep the values aligned. Unnamed ones are written.
        if (v->getNameRef().empty() || v->getNameRef()[0] != '#') out << v->getValue(this) << ' ';
    }
    out << "\n.\n";
}
