/*
 * Implements a state with one exact value per clock, next to a location per process and the
 * variable and meta words. Constraints are tested against the clock values and never change them,
 * unlike on a symbolic state. The same test serves whole conjunctions and single bounds. Delay is
 * possible only when no process sits in a committed or urgent location and no urgent
 * synchronisation is enabled.
 */
#include "model/concrete_state.h"

#include <algorithm>

#include "base/hash.h"
#include "model/errors.h"
#include "model/symbolic_state.h"
#include "model/system.h"

namespace {

// An infinite bound holds for any values. Otherwise equality decides between weak and strict: a
// difference of exactly 3 satisfies raw 7 (<= 3) but not raw 6 (< 3).
bool holds(const double* clocks, cindex_t i, cindex_t j, raw_t raw)
{
    if (raw >= DBM_INFINITY) return true;
    const double d = clocks[i] - clocks[j];
    const double c = static_cast<double>(dbm_raw_bound(raw));
    return d < c || (d == c && !dbm_raw_is_strict(raw));
}

} // namespace

// The empty parentheses after the array sizes zero the arrays, so locations start as null and
// clocks at 0.
ConcreteState::ConcreteState(System* system)
    : system(system), processes(static_cast<uint32_t>(system->getProcessCount())),
      locations(new const Location*[processes]()), variables(system->getStateWordCount()),
      meta(system->getMetaWordCount()), clocks(new double[system->getClockCount()]()),
      clockCount(static_cast<int32_t>(system->getClockCount()))
{
    std::fill_n(variables.data(), variables.size(), 0);
    std::fill_n(meta.data(), meta.size(), 0);
}

ConcreteState::ConcreteState(const ConcreteState& other) : ConcreteState(other.system)
{
    std::copy_n(other.locations.get(), std::min(processes, other.processes), locations.get());
    std::copy_n(other.variables.data(), std::min(variables.size(), other.variables.size()), variables.data());
    std::copy_n(other.meta.data(), std::min(meta.size(), other.meta.size()), meta.data());
    std::copy_n(other.clocks.get(), std::min(clockCount, other.clockCount), clocks.get());
}

// The caller owns the returned state; until release, the unique_ptr frees it if a step throws.
ConcreteState* ConcreteState::createInitial(System* system)
{
    std::unique_ptr<ConcreteState> state(new ConcreteState(system));
    for (uint32_t index : system->getDiscreteVariables()) {
        Variable* v = system->getVariable(index);
        v->setValue(state.get(), v->getInitialValue());
    }
    for (size_t p = 0; p < system->getProcessCount(); ++p) {
        const Location* initial = system->getProcess(p)->getInitialLocation();
        if (!initial) throw Bug("Process without initial location");
        state->setLocation(static_cast<uint32_t>(p), initial);
    }
    // Runs after the variables and locations are set, so it can read them and override initial
    // values. The invariants are checked last, on the finished state.
    if (system->getInitExpression()) system->getInitExpression()->evaluate(state.get());
    if (!system->checkInvariants(state.get())) throw InitialStateUndefinedException();
    return state.release();
}

bool ConcreteState::tighten(const constraint_t* constraints, size_t n)
{
    // An empty list of constraints holds.
    for (size_t k = 0; k < n; ++k)
        if (!holds(clocks.get(), constraints[k].i, constraints[k].j, constraints[k].value)) return false;
    return true;
}

bool ConcreteState::satisfies(cindex_t i, cindex_t j, raw_t raw) { return holds(clocks.get(), i, j, raw); }

bool ConcreteState::hasCommittedOrUrgent() const
{
    // Every process must have its location set, as the pointers are dereferenced unchecked.
    for (uint32_t p = 0; p < processes; ++p)
        if (locations[p]->isCommitted() || locations[p]->isUrgent()) return true;
    return false;
}

bool ConcreteState::hasUrgentSync() { return SymbolicState::urgentSyncEnabled(this, -1); }

bool ConcreteState::canDelay() { return !hasCommittedOrUrgent() && !hasUrgentSync(); }

// Only the discrete part is carried over; the clock values are dropped and the zone is left
// unconstrained.
void ConcreteState::copyInto(SymbolicState* state) const
{
    for (uint32_t p = 0; p < processes && p < state->getProcessCount(); ++p) state->setLocation(p, locations[p]);
    state->getVariables() = variables;
    state->getMeta() = meta;
    state->getZone().makeUnconstrained();
}

uint32_t ConcreteState::hash(uint32_t seed) const
{
    // Locations are hashed by address, so the hash is not stable between runs. With 8-byte
    // pointers, 3 processes give 6 words. The result seeds the hash of the variables; meta words
    // and clocks are left out, so states differing only there hash alike.
    const uint32_t h = base_hash_words(reinterpret_cast<const uint32_t*>(locations.get()),
                                       processes * (sizeof(const Location*) / sizeof(uint32_t)), seed);
    return base_hash_words(reinterpret_cast<const uint32_t*>(variables.data()), static_cast<size_t>(variables.size()), h);
}
