// Closed intervals of 32-bit integers, as the model compiler's range analysis
// combines them. The default interval [INT_MAX, INT_MIN] is empty and is the
// neutral element of join.
#pragma once

#include <climits>
#include <cstdint>

namespace ORVA {

/// The closed interval [lower, upper]; empty when upper < lower.
struct range_t {
    int32_t lower;
    int32_t upper;

    /// The empty interval [INT_MAX, INT_MIN].
    range_t() : lower(INT_MAX), upper(INT_MIN) {}
    /// The interval [value, value].
    explicit range_t(int32_t value) : lower(value), upper(value) {}
    /// The interval [lower, upper], stored as given (lower <= upper not checked).
    range_t(int32_t lower, int32_t upper) : lower(lower), upper(upper) {}

    bool operator==(const range_t& other) const { return lower == other.lower && upper == other.upper; }
    bool operator!=(const range_t& other) const { return !(*this == other); }

    /// Whether lower <= value <= upper.
    bool contains(int32_t value) const { return lower <= value && value <= upper; }
    bool isEmpty() const { return upper < lower; }

    /// The number of values modulo 2^32: 0 when empty, and 0 for all 2^32 values.
    uint32_t size() const
    {
        if (isEmpty())
            return 0;
        // Unsigned arithmetic: the difference of two int32 always fits modulo 2^32.
        return static_cast<uint32_t>(upper) - static_cast<uint32_t>(lower) + 1u;
    }

    /// [max of the lowers, min of the uppers]; empty when they do not overlap.
    range_t intersect(const range_t& other) const
    {
        return range_t(lower > other.lower ? lower : other.lower, upper < other.upper ? upper : other.upper);
    }

    /// The smallest interval covering both, [min of the lowers, max of the uppers].
    range_t join(const range_t& other) const
    {
        return range_t(lower < other.lower ? lower : other.lower, upper > other.upper ? upper : other.upper);
    }
};

} // namespace ORVA
