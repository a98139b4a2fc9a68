// ExtrapolationInfo: the largest lower and upper bound constant each clock is
// compared with, and the diagonal constraints of a model, collected by walking
// clock constraints. Used per System by the model checker and per location for
// local extrapolation. A diagonal with a bound of a range is kept as the range.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <set>
#include <tuple>

#include "dbm/bound.h"
#include "model/expression.h"

/// A set of diagonal constraints x_i - x_j < v (strict) or x_i - x_j <= v
/// with one pair of clocks and one strictness, kept as the closed ranges of
/// their values v: a guard x - y < n with n of a wide range is one entry.
struct DiagonalRanges {
    uint32_t i;
    uint32_t j;
    bool strict;
    /// Disjoint ranges of v, lowest value to highest, none adjacent to another.
    std::map<int32_t, int32_t> values;

    /// The raw bound of the constraint with value v.
    raw_t rawOf(int64_t v) const { return static_cast<raw_t>(2 * v + (strict ? 0 : 1)); }
};

/// Per-clock maximal bounds (plain integers, not raw) and diagonal
/// constraints (raw). A clock without entry counts as minus infinity
/// (-1073741823); +1073741823 stands for plus infinity.
class ExtrapolationInfo : public ModelVisitor, public ExpressionVisitor {
public:
    /// The diagonal constraints by (i, j, strictness).
    using Diagonals = std::map<std::tuple<uint32_t, uint32_t, bool>, DiagonalRanges>;

    static constexpr int32_t MINUS_INFINITY = -1073741823;
    static constexpr int32_t PLUS_INFINITY = 1073741823;

    /// Lower and upper bound 0 for the reference clock, nothing else.
    ExtrapolationInfo();

    /// Raises the clock's bound to b; false when it already was at least b.
    bool raiseLowerBound(uint32_t clock, int32_t b);
    bool raiseUpperBound(uint32_t clock, int32_t b);
    /// Raises by every bound of other and adds its diagonal constraints; true
    /// when anything changed.
    bool merge(const ExtrapolationInfo& other);
    /// As merge, leaving out the bounds of the clocks in skip (diagonal
    /// constraints are always merged).
    bool merge(const ExtrapolationInfo& other, const std::set<uint32_t>& skip);
    /// Same entries in all three fields.
    bool equals(const ExtrapolationInfo& other) const;

    const std::map<uint32_t, int32_t>& getLowerBounds() const { return lower; }
    const std::map<uint32_t, int32_t>& getUpperBounds() const { return upper; }
    /// Whether any diagonal constraint was seen.
    bool hasDifferenceConstraints() const { return !diagonals.empty(); }
    /// The diagonal constraints, as ranges of values.
    const Diagonals& getDiagonals() const { return diagonals; }
    /// Every diagonal constraint, one per value: as many as the ranges hold.
    std::set<constraint_t> getDifferenceConstraints() const;
    /// Adds x_i - x_j < v (strict) or <= v for every v from low to high.
    void addDifferenceConstraints(uint32_t i, uint32_t j, bool strict, int32_t low, int32_t high);
    /// The clock's bound, MINUS_INFINITY when it has none.
    int32_t getLowerBound(uint32_t clock) const;
    int32_t getUpperBound(uint32_t clock) const;

    /// Walks the location's invariant, if any.
    void visitLocation(Location* location) override;
    /// Walks the edge's clock guard, then its update, each if present. The
    /// guard of an edge that may outrank another counts as a lower and as an
    /// upper bound, since its negation guards the transitions it blocks.
    void visitEdge(Edge* edge) override;
    /// Collects the bounds and diagonals of every constraint of the conjunction.
    void visitClockExpr(ClockExpr* expr) override;
    /// Gives each clock of a supremum query without an entry the bound +infinity.
    void visitClockSupExpr(ClockSupExpr* expr) override;

private:
    std::map<uint32_t, int32_t> lower;
    std::map<uint32_t, int32_t> upper;
    Diagonals diagonals;
    bool bothWays = false;  // while walking the guard of an edge that may outrank another
};

/// "Maximum lower bounds: ", "Maximum upper bounds: " and "Difference
/// constraints: " lines.
std::ostream& operator<<(std::ostream& out, const ExtrapolationInfo& info);
