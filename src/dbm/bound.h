// The raw bound encoding every zone of the engine is written in, the clock
// constraint record, the relation codes, and the inline arithmetic on raw bounds.
// A raw bound is 2c + 1 for (<= c) and 2c for (< c); plain integer order is tightness.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

/// One clock-difference bound in the raw encoding.
typedef int32_t raw_t;
/// A clock index; 0 is the reference clock.
typedef uint32_t cindex_t;

/// (< infinity): no constraint; the only infinite raw ever written.
constexpr raw_t DBM_INFINITY = 0x7ffffffe;
/// The largest finite raw; a raw is finite exactly when it is below DBM_INFINITY.
constexpr raw_t DBM_MAX_FINITE = 0x7ffffffd;
/// The smallest raw any operation writes; tighter sums saturate here (see below).
constexpr raw_t DBM_RAW_MIN = -0x7ffffffc;
/// (<= 0) and (< 0).
constexpr raw_t DBM_LE_ZERO = 1;
constexpr raw_t DBM_LT_ZERO = 0;
/// Written into entry (0, 0) of a matrix found empty.
constexpr raw_t DBM_EMPTY_MARK = -1;
/// Plain bound values (not raw): what infinity shifts down to, and "no bound"
/// in the per-clock bound arrays of extrapolation.
constexpr int32_t DBM_BOUND_INFINITY = 0x3fffffff;
constexpr int32_t DBM_BOUND_MINUS_INFINITY = -0x3fffffff;
/// Largest dimension (clocks including the reference clock) a matrix record can hold.
constexpr cindex_t DBM_MAX_DIMENSION = 0x7fff;

/// The largest magnitude of a constant that may enter a zone (guard and
/// invariant bounds, assigned values, shifts, extrapolation bounds). The
/// model compiler rejects larger constants; the zone operations assert it in
/// debug builds. With it the sum of any two raws built from such constants is
/// finite and fits 32 bits. Sums of sums (closure paths, repeated shifts) are
/// computed in 64 bits and saturate: a bound beyond the raw range becomes
/// infinity (above) or DBM_RAW_MIN (below). Saturation only ever widens a
/// bound, so it never makes a non-empty zone empty.
constexpr int32_t DBM_MAX_CONSTANT = 0x1fffffff;

/// One clock constraint: x_i - x_j bounded by the raw value.
struct constraint_t {
    cindex_t i;
    cindex_t j;
    raw_t value;

    friend bool operator==(const constraint_t& a, const constraint_t& b)
    {
        return a.i == b.i && a.j == b.j && a.value == b.value;
    }
    friend bool operator!=(const constraint_t& a, const constraint_t& b) { return !(a == b); }
    /// Orders by i, then j, then the raw bound.
    friend bool operator<(const constraint_t& a, const constraint_t& b)
    {
        if (a.i != b.i) return a.i < b.i;
        if (a.j != b.j) return a.j < b.j;
        return a.value < b.value;
    }
};

/// Relation of a first operand to a second: bit 0 = the first includes the
/// second, bit 1 = the first is included in the second.
enum relation_t : uint32_t {
    DBM_DIFFERENT = 0,
    DBM_SUPERSET = 1,
    DBM_SUBSET = 2,
    DBM_EQUAL = 3,
};

/// True when raw is a finite bound.
inline bool dbm_raw_is_finite(raw_t raw) { return raw < DBM_INFINITY; }
/// True when raw is a strict bound (<).
inline bool dbm_raw_is_strict(raw_t raw) { return (raw & 1) == 0; }
/// The bound value of a raw (DBM_BOUND_INFINITY for infinity).
inline int32_t dbm_raw_bound(raw_t raw) { return raw >> 1; }

/// Saturates a 64-bit raw into the written range [DBM_RAW_MIN, DBM_INFINITY].
inline raw_t dbm_raw_clamp(int64_t raw)
{
    if (raw >= DBM_INFINITY) return DBM_INFINITY;
    if (raw < DBM_RAW_MIN) return DBM_RAW_MIN;
    return static_cast<raw_t>(raw);
}

/// The raw of (< value) or (<= value), saturated; value should be within DBM_MAX_CONSTANT.
inline raw_t dbm_raw_of(int64_t value, bool strict)
{
    return dbm_raw_clamp(2 * value + (strict ? 0 : 1));
}
inline raw_t dbm_raw_le(int64_t value) { return dbm_raw_of(value, false); }
inline raw_t dbm_raw_lt(int64_t value) { return dbm_raw_of(value, true); }

/// a (+) b of two finite raws, exact: the values add, non-strict only when both are.
inline int64_t dbm_raw_sum(raw_t a, raw_t b)
{
    return static_cast<int64_t>(a) + b - ((a | b) & 1);
}

/// a (+) b saturated into the raw range; infinity when either operand is infinite.
inline raw_t dbm_raw_add(raw_t a, raw_t b)
{
    if (!dbm_raw_is_finite(a) || !dbm_raw_is_finite(b)) return DBM_INFINITY;
    return dbm_raw_clamp(dbm_raw_sum(a, b));
}

/// A finite raw moved by delta (2c for a constant c), saturated; infinity stays infinity.
inline raw_t dbm_raw_shift(raw_t raw, int64_t delta)
{
    return dbm_raw_is_finite(raw) ? dbm_raw_clamp(raw + delta) : DBM_INFINITY;
}

/// The raw of the complement of a bound: not (x_i - x_j ~ c) is x_j - x_i ~' -c.
inline raw_t dbm_raw_negate(raw_t raw) { return 1 - raw; }

/// True when tightening x_i - x_j to raw empties a zone whose x_j - x_i entry
/// is opposite (raw (+) opposite below (<= 0)); false for an infinite opposite.
inline bool dbm_raw_contradicts(raw_t raw, raw_t opposite)
{
    return static_cast<int64_t>(raw) + opposite <= 1;
}

/// True when the constant may enter a zone (see DBM_MAX_CONSTANT).
inline bool dbm_constant_in_range(int64_t value)
{
    return value >= -DBM_MAX_CONSTANT && value <= DBM_MAX_CONSTANT;
}

/// True when raw may enter a zone as a constraint: infinity, or a bound
/// whose value is within DBM_MAX_CONSTANT.
inline bool dbm_raw_in_range(raw_t raw)
{
    return raw == DBM_INFINITY || dbm_constant_in_range(dbm_raw_bound(raw));
}

/// Bit k of a clock bit set (clock k is bit k % 32 of word k / 32).
inline bool dbm_bit_is_set(const uint32_t* bits, cindex_t k)
{
    return (bits[k >> 5] >> (k & 31)) & 1;
}
inline void dbm_set_bit(uint32_t* bits, cindex_t k) { bits[k >> 5] |= 1u << (k & 31); }
/// Number of words of a bit set over n bits.
inline cindex_t dbm_bit_words(cindex_t n) { return (n + 31) >> 5; }
