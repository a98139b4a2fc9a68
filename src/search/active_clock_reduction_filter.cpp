/*
 * Keeps a bitmap with one row of clock bits per location and uses it to drop constraints from
 * successors on their way to the sink. Preparation sizes the bitmap and sends this object through
 * the system as a visitor, which fills the rows. For each successor, the rows of its current
 * locations are OR-ed together and every clock left unset is unconstrained. Property bounds are
 * merged into the rows during preparation, so later changes to them have no effect until it runs
 * again.
 */
#include "search/active_clock_reduction_filter.h"

#include <ostream>

#include "dbm/scratch.h"
#include "model/errors.h"
#include "model/location.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model/variable.h"

void ActiveClockReductionFilter::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    if (key == &pipeline::key::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
        clockCount = system ? system->getClockCount() : 0;
    } else if (key == &pipeline::key::EXPRESSION_INFO) {
        expressionInfo = *static_cast<const ExtrapolationInfo*>(value);
    }
}

void ActiveClockReductionFilter::prepare()
{
    if (!system)
        throw Bug("Active-clock reduction prepared without a system");
    clockCount = system->getClockCount();
    // Rounds up to whole 32-bit words: 32 clocks need one word, 33 need two.
    words = (clockCount + 31) / 32;
    active.assign(system->getLocationTable().size() * words, 0u);
    system->accept(*this);
}

void ActiveClockReductionFilter::visitLocation(Location* location)
{
    // Merging into a local keeps one location's bounds from leaking into the shared property
    // bounds and so into later rows.
    ExtrapolationInfo info;
    info.merge(expressionInfo);
    info.merge(location->getBounds());
    uint32_t* bits = &active[size_t(location->getId()) * words];
    auto mark = [&](uint32_t clock) {
        // Clock 37, for example, sets bit 5 of word 1; a number outside the row is dropped.
        if (clock < clockCount)
            bits[clock >> 5] |= 1u << (clock & 31);
    };
    for (uint32_t i = 1; i < clockCount; ++i)
        if (info.getLowerBound(i) > ExtrapolationInfo::MINUS_INFINITY ||
            info.getUpperBound(i) > ExtrapolationInfo::MINUS_INFINITY)
            mark(i);
    for (const auto& [key, ranges] : info.getDiagonals()) {
        mark(ranges.i);
        mark(ranges.j);
    }
}

bool ActiveClockReductionFilter::isActive(size_t locationId, uint32_t clock) const
{
    return clock < clockCount && ((active[locationId * words + (clock >> 5)] >> (clock & 31)) & 1u) != 0;
}

void ActiveClockReductionFilter::activeClocks(const SymbolicState& state, uint32_t* flags) const
{
    // Rows need not contain the reference clock, since the bounds loop starts at 1, so it is added
    // here.
    flags[0] |= 1u;
    const int32_t tau = SymbolicState::getTauClock();
    if (tau > 0 && uint32_t(tau) < clockCount)
        flags[uint32_t(tau) >> 5] |= 1u << (uint32_t(tau) & 31);
    for (uint32_t p = 0; p < state.getProcessCount(); ++p) {
        const uint32_t* bits = &active[size_t(state.getLocationOf(p)->getId()) * words];
        for (uint32_t w = 0; w < words; ++w)
            flags[w] |= bits[w];
    }
}

void ActiveClockReductionFilter::reduce(SymbolicState* state) const
{
    dbm::fed_t& zone = state->getZone();
    // A zone may have fewer dimensions than the system has clocks; the smaller count keeps the
    // loop within both.
    const uint32_t n = std::min<uint32_t>(clockCount, zone.getDimension());
    dbm::ScratchArray<uint32_t, 8> keep(words);
    uint32_t* flags = keep.cleared();
    activeClocks(*state, flags);
    for (uint32_t i = 1; i < n; ++i)
        if (((flags[i >> 5] >> (i & 31)) & 1u) == 0)
            zone.unconstrainClock(i);
}

bool ActiveClockReductionFilter::tryPut(Successor* successor)
{
    try {
        reduce(successor->state);
    } catch (...) {
        // On failure the successor never reaches the sink, so its state is released here.
        // Exceptions from the sink itself are outside this block.
        SymbolicState::release(successor->state);
        throw;
    }
    return sink->tryPut(successor);
}

void ActiveClockReductionFilter::print(std::ostream& out) const
{
    const LocationTable& locations = system->getLocationTable();
    for (size_t id = 0; id < locations.size(); ++id) {
        out << locations.at(id).getName() << ":";
        // Shows the stored row alone, without the clocks that activeClocks adds for every state.
        for (uint32_t clock = 0; clock < clockCount; ++clock)
            if (isActive(id, clock))
                out << "\t" << system->getVariable(system->getClocks()[clock])->getName();
        out << "\n";
    }
}
