/*
 * Rules out delay by asking the state about blocking locations and synchronisations, and steps
 * zones back in time, by the plain past unless clock rates were computed.
 */
#include "verifier/time_passing.h"

#include "dbm/scratch.h"
#include "model/system.h"

bool timeCanPass(SymbolicState* state)
{
    return !state->hasCommittedOrUrgent(-1) && !state->hasUrgentSync(-1);
}

void takePast(dbm::fed_t& zone, SymbolicState* ratesOf)
{
    System* system = ratesOf->getSystem();
    if (system->hasClockRates()) {
        // Two words per 32 clocks, rounded up: 33 clocks take 4.
        const size_t words = 2 * ((size_t(system->getClockCount()) + 31) / 32);
        dbm::ScratchArray<uint32_t, 16> rates(words);
        if (system->computeClockRates(ratesOf, rates.cleared())) {
            zone.pastWithStopped(rates.get());
            return;
        }
    }
    zone.past();
}
