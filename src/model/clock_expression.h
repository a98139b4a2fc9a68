// Clock-constraint expressions: ClockExpr (a conjunction of difference
// constraints x_i - x_j < or <= c whose indices and bound may depend on
// variables), AndExpr, OrExpr, SumExpr and ClockSupExpr, and the conjunction
// helper. On a symbolic state evaluation narrows the zone; on a concrete state
// it tests the valuation; on a recording decorator it only records.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "base/object.h"
#include "dbm/bound.h"
#include "model/expression.h"

namespace dbm {
class fed_t;
}

/// One difference constraint x_first - x_second < bound (strict) or <= bound.
/// The three expressions are trivial; the index sets list every clock each
/// side can denote (empty for the reference clock); [low, high] is the range
/// the bound can take. Copies share the expressions.
struct Constraint {
    base::Pointer<Expression> first;
    base::Pointer<Expression> second;
    base::Pointer<Expression> bound;
    bool strict = false;
    std::set<uint32_t> firstClocks;
    std::set<uint32_t> secondClocks;
    int32_t low = 0;
    int32_t high = 0;
    VariableSet reads;

    /// The complement: sides exchanged, bound -c, strictness flipped, range negated.
    Constraint negate() const;
};

/// A conjunction of at least one constraint. The first evaluation decides
/// whether every expression is a shared Constant: then the raw triples are
/// computed once; otherwise they are evaluated anew each time (on the stack).
/// A bound beyond DBM_MAX_CONSTANT in magnitude, or a clock index outside the
/// state's clocks, raises CannotEvaluateExpression before the state is touched.
class ClockExpr : public Expression {
public:
    explicit ClockExpr(const Constraint& constraint);
    /// A conjunction of the given constraints (at least one).
    explicit ClockExpr(std::vector<Constraint> constraints);

    const std::vector<Constraint>& getConstraints() const { return constraints; }
    /// Calls visitClockExpr only (the constraints' expressions are not walked).
    void accept(ExpressionVisitor& visitor) override;
    /// The disjunction of the negated constraints, left-nested OrExprs.
    base::Pointer<Expression> negate() override;
    /// Tightens the state by all constraints at once; 1 when something is left.
    int32_t evaluate(PublicState* state) override;
    /// Applies the constraints, evaluated on the state, to the given
    /// federation (strict lower bounds applied as non-strict); true when it
    /// is non-empty. The federation is left as it was on an evaluation fault.
    bool constrainFederation(PublicState* state, dbm::fed_t& federation);

private:
    enum class Mode : uint8_t { UNDECIDED, CONSTANT, GENERAL };

    void prepare(PublicState* state);
    /// Evaluates constraint k into a checked triple; strictLowerAsWeak applies
    /// strict bounds on the reference clock as non-strict.
    constraint_t evaluateConstraint(const Constraint& c, PublicState* state, bool strictLowerAsWeak) const;

    std::vector<Constraint> constraints;
    std::unique_ptr<constraint_t[]> prepared;
    Mode mode = Mode::UNDECIDED;
};

/// left and right; trivial when both are.
class AndExpr : public Expression {
public:
    AndExpr(const base::Pointer<Expression>& left, const base::Pointer<Expression>& right);
    const base::Pointer<Expression>& getLeft() const { return left; }
    const base::Pointer<Expression>& getRight() const { return right; }
    void accept(ExpressionVisitor& visitor) override;
    /// An OrExpr of the two negations (left's made first).
    base::Pointer<Expression> negate() override;
    /// Left, then right when left holds; 1 or 0.
    int32_t evaluate(PublicState* state) override;

private:
    base::Pointer<Expression> left;
    base::Pointer<Expression> right;
};

/// left or right; trivial when both are. On a symbolic state with two clock
/// operands the zone becomes the union of the parts where each holds.
class OrExpr : public Expression {
public:
    OrExpr(const base::Pointer<Expression>& left, const base::Pointer<Expression>& right);
    const base::Pointer<Expression>& getLeft() const { return left; }
    const base::Pointer<Expression>& getRight() const { return right; }
    void accept(ExpressionVisitor& visitor) override;
    /// conjoinExpressions of the two negations (right's made first).
    base::Pointer<Expression> negate() override;
    int32_t evaluate(PublicState* state) override;

private:
    base::Pointer<Expression> left;
    base::Pointer<Expression> right;
};

/// The 32-bit wrap-around sum of its terms (newest first); cannot be negated.
class SumExpr : public Expression {
public:
    SumExpr() : Expression(true) {}
    /// Puts a term at the front and unites its reads and writes.
    void addTerm(const base::Pointer<Expression>& term);
    const std::vector<base::Pointer<Expression>>& getTerms() const { return terms; }
    void accept(ExpressionVisitor& visitor) override;
    /// Throws Bug.
    base::Pointer<Expression> negate() override;
    int32_t evaluate(PublicState* state) override;

private:
    std::vector<base::Pointer<Expression>> terms;  // newest first
};

/// The current supremum of one clock, as a raw upper bound, for sup: queries.
class ClockSupExpr : public Expression {
public:
    /// clockIndex evaluates to the clock; clocks are the clocks it may read.
    ClockSupExpr(const base::Pointer<Expression>& clockIndex, std::set<uint32_t> clocks);
    const std::set<uint32_t>& getClocks() const { return clocks; }
    const base::Pointer<Expression>& getClockIndex() const { return clockIndex; }
    /// Calls visitClockSupExpr only.
    void accept(ExpressionVisitor& visitor) override;
    /// Throws Bug.
    base::Pointer<Expression> negate() override;
    /// Symbolic state: the largest raw upper bound of the clock over the
    /// zones; concrete state: 2 * ceil(value) + 1; anything else: Bug.
    int32_t evaluate(PublicState* state) override;

private:
    base::Pointer<Expression> clockIndex;
    std::set<uint32_t> clocks;
};

/// A ClockExpr of a's then b's constraints when both are exactly ClockExprs,
/// otherwise an AndExpr of a and b. Neither operand is changed.
base::Pointer<Expression> conjoinExpressions(const base::Pointer<Expression>& a, const base::Pointer<Expression>& b);
