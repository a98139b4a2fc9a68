// A conservative estimate of the values an integer expression can take, from
// constants, constant initialisers and declared ranges, before the model runs; the
// type checker refuses with it the clock bounds that the zones cannot hold.
#pragma once

#include <cstdint>
#include <optional>

#include "lang/expression.h"

namespace ORVA {

/// A closed interval of 64-bit integers.
struct value_range_t {
    int64_t lower;
    int64_t upper;
};

/// The values an integral expression may take, or nothing when they cannot be
/// bounded without running the model (parameters, calls without a bounded
/// return type, operators outside the simple arithmetic). Magnitudes are
/// saturated at 2^31, so any result beyond 32 bits stays beyond it.
std::optional<value_range_t> constantRangeOf(const expression_t& expr);

} // namespace ORVA
