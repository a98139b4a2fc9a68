// The lower and upper bounds of the clocks per location, merged with the
// constants of the property: what the local extrapolations and the store's
// subsumption by the lower/upper abstraction read for a state.
#pragma once

#include <cstdint>
#include <vector>

#include "model/extrapolation_info.h"

class Location;
class SymbolicState;
class System;

/// A location's bounds merged with the property's. Throws RuntimeException
/// "$Local_extrapolation_is_used_with_diagonal_constraints" when there are
/// difference constraints.
ExtrapolationInfo localBoundInfo(const ExtrapolationInfo& expressionInfo, const Location& location);

/// A table, by location id, of the bounds of every clock a location bounds.
class LocalBounds {
public:
    struct Bound {
        uint32_t clock;
        int32_t lower;
        int32_t upper;
    };

    LocalBounds() = default;
    /// The bounds of every location of system merged with expressionInfo's
    /// (localBoundInfo, whose refusal passes).
    LocalBounds(System& system, const ExtrapolationInfo& expressionInfo);

    /// The bounds of a location by its id.
    const std::vector<Bound>& of(size_t locationId) const { return table[locationId]; }
    /// Both bounds of every clock but tau become the larger of the two.
    void useMaxima(int64_t tau);
    /// Writes the state's bounds, the largest over its locations, into lower
    /// and upper (one entry per clock, MINUS_INFINITY where no location
    /// bounds the clock; the reference clock's at least 0).
    void compute(const SymbolicState& state, int32_t* lower, int32_t* upper) const;

private:
    std::vector<std::vector<Bound>> table;
    uint32_t clockCount = 0;
};
