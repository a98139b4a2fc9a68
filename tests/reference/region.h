// Clock regions: for each clock its integer part up to the largest constant M
// (or "above M"), whether its fractional part is zero, and the order of the
// non-zero fractional parts. Every constraint x ~ c with c <= M and every
// difference x - y ~ c over clocks at most M is constant on a region, and so
// is one over a clock above M where the other clock's region keeps the
// difference on one side of c; a region's time successor and integer
// assignments are regions again.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "lang/constants.h"

namespace reference {

/// What the explorer cannot decide exactly: the test skips the query.
class Undecided : public std::runtime_error {
public:
    explicit Undecided(const std::string& what) : std::runtime_error(what) {}
};

/// The least upper bound of a clock's values in a set of valuations: the
/// value, and whether some valuation reaches it.
struct Supremum {
    int32_t value = 0;
    bool attained = true;

    bool operator<(const Supremum& other) const
    {
        return value < other.value || (value == other.value && !attained && other.attained);
    }
};

/// One region over n clocks with the largest constant M.
class Region {
public:
    /// Every clock at 0.
    Region(int32_t clocks, int32_t largest);

    int32_t clocks() const { return int32_t(integer.size()); }
    int32_t largest() const { return maximum; }
    /// Whether clock x is above M.
    bool above(int32_t x) const { return integer[size_t(x)] > maximum; }

    /// Whether x ~ c holds (rel one of LT, LE, EQ, NEQ, GE, GT); Undecided
    /// when x is above M and c is not below it.
    bool compare(int32_t x, ORVA::Constants::kind_t rel, int64_t c) const;
    /// Whether x - y ~ c holds; Undecided when x and y are above M, or one is
    /// and the other's region leaves the difference on both sides of c.
    bool compareDifference(int32_t x, int32_t y, ORVA::Constants::kind_t rel, int64_t c) const;

    /// x := value (value >= 0).
    void assign(int32_t x, int32_t value);
    /// Moves to the time successor; false (and unchanged) when the region is
    /// its own successor (every clock above M).
    bool delay();

    /// The supremum of x over the region; x must be at most M.
    Supremum supremum(int32_t x) const;

    /// Appends a canonical encoding (equal regions, equal encodings).
    void encode(std::vector<int32_t>& out) const;
    /// "x=2 y in (0,1) ..." with the fractional order, for messages.
    std::string text(const std::vector<std::string>& names) const;

    bool operator==(const Region& other) const { return integer == other.integer && rank == other.rank; }

private:
    /// Renumbers the ranks of the bounded clocks with non-zero fractions to 1..k.
    void normalise();

    int32_t maximum;
    std::vector<int32_t> integer; // 0..M, or M + 1 for above M
    std::vector<int32_t> rank;    // 0: zero fraction (or above M); 1..k: fraction classes in increasing order
};

/// Whether a ~ b for the relation kind.
bool holds(ORVA::Constants::kind_t rel, int64_t a, int64_t b);

} // namespace reference
