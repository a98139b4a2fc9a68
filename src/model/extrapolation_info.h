// ExtrapolationInfo: the largest lower and upper bound constant each clock is
// compared with, and the diagonal constraints of a model, collected by walking
// clock constraints. Used per System by the model checker and per location for
// local extrapolation.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <set>

#include "dbm/bound.h"
#include "model/expression.h"

/// Per-clock maximal bounds (plain integers, not raw) and diagonal
/// constraints (raw). A clock without entry counts as minus infinity
/// (-1073741823); +1073741823 stands for plus infinity.
class ExtrapolationInfo : public ModelVisitor, public ExpressionVisitor {
public:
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
    const std::set<constraint_t>& getDifferenceConstraints() const { return differences; }
    /// The clock's bound, MINUS_INFINITY when it has none.
    int32_t getLowerBound(uint32_t clock) const;
    int32_t getUpperBound(uint32_t clock) const;

    /// Walks the location's invariant, if any.
    void visitLocation(Location* location) override;
    /// Walks the edge's clock guard, then its update, each if present.
    void visitEdge(Edge* edge) override;
    /// Collects the bounds and diagonals of every constraint of the conjunction.
    void visitClockExpr(ClockExpr* expr) override;
    /// Gives each clock of a supremum query without an entry the bound +infinity.
    void visitClockSupExpr(ClockSupExpr* expr) override;

private:
    std::map<uint32_t, int32_t> lower;
    std::map<uint32_t, int32_t> upper;
    std::set<constraint_t> differences;
};

/// "Maximum lower bounds: ", "Maximum upper bounds: " and "Difference
/// constraints: " lines.
std::ostream& operator<<(std::ostream& out, const ExtrapolationInfo& info);
