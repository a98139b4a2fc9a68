// Guards, invariants and state formulas as runtime expressions: clock-free
// parts as compiled code, each clock comparison as one normalised difference
// constraint, conjunctions merged, disjunctions and quantifiers unrolled, and
// rate equations recorded on the location being compiled.
#include <vector>

#include <boost/format.hpp>

#include "compiler/compiler.h"
#include "dbm/bound.h"
#include "model/clock_expression.h"
#include "model/errors.h"
#include "model/location.h"
#include "model/system.h"

using namespace ORVA;
using namespace ORVA::Constants;

// Walks a formula tree and returns its runtime expression, handing a subtree of integral type
// whole to compileExpression and taking apart here what is left. compileGuard recurses through
// connectives and quantifiers and passes comparisons to normaliseConstraint. That method builds a
// ClockExpr for an inequality, and rewrites equality and inequality tests into smaller comparisons
// that it sends back through compileGuard. The deadlock expression travels down the recursion
// unchanged and is returned where a DEADLOCK node stands. Rate equations also have a side effect:
// they add to currentLocation when one is set.
base::Pointer<Expression> Compiler::compileGuard(const expression_t& expr, const base::Pointer<Expression>& deadlock)
{
    if (expr.getType().isIntegral())
        return compileExpression(expr);

    const kind_t kind = expr.getKind();
    switch (kind) {
    case AND: {
        base::Pointer<Expression> right = compileGuard(expr[1], deadlock);
        base::Pointer<Expression> left = compileGuard(expr[0], deadlock);
        return conjoinExpressions(left, right);
    }
    case OR: {
        base::Pointer<Expression> left = compileGuard(expr[0], deadlock);
        base::Pointer<Expression> right = compileGuard(expr[1], deadlock);
        return new OrExpr(left, right);
    }
    case LT: case LE: case EQ: case NEQ: case GE: case GT:
        return normaliseConstraint(expr);
    // The operand is compiled first and the result negated, so negation works on runtime
    // expressions, not on the source tree. A negation of integral type has already left through
    // compileExpression.
    case NOT:
        return compileGuard(expr[0], deadlock)->negate();
    case FORALL:
    case EXISTS:
    case SUM: {
        symbol_t variable = expr[0].getSymbol();
        range_t r = evaluateRange(variable.getType());
        // An empty range yields the neutral value: 1 for FORALL, 0 for EXISTS and SUM. Returning
        // here also keeps parts.front() below from running on an empty vector.
        if (r.upper < r.lower)
            return constantExpression(kind == FORALL ? 1 : 0);
        // The count is worked out in 64 bits because the width of a full 32-bit range does not fit
        // in 32 bits. A range 0..3 reserves 4 instances, before the first one is built.
        reserveInstances(expr, int64_t(r.upper) - int64_t(r.lower) + 1);
        auto instance = [&](int64_t i) {
            return compileGuard(substitute(expr[1], variable, static_cast<int32_t>(i)), deadlock);
        };
        if (kind == SUM) {
            base::Pointer<SumExpr> sum = new SumExpr();
            // The 64-bit counter lets the loop end even when r.upper is the largest 32-bit value,
            // where a 32-bit counter would overflow.
            for (int64_t i = r.lower; i <= r.upper; ++i)
                sum->addTerm(instance(i));
            return sum;
        }
        // The instances are joined pairwise, in order, so that the
        // conjunction or disjunction of n instances nests log n levels.
        std::vector<base::Pointer<Expression>> parts;
        for (int64_t i = r.lower; i <= r.upper; ++i)
            parts.push_back(instance(i));
        // Each round halves the list, rounding up: 5 parts become 3, then 2, then 1. An odd last
        // part moves to the next round as it is, which keeps the order.
        while (parts.size() > 1) {
            std::vector<base::Pointer<Expression>> joined;
            for (size_t k = 0; k + 1 < parts.size(); k += 2)
                joined.push_back(kind == FORALL ? conjoinExpressions(parts[k], parts[k + 1])
                                                : base::Pointer<Expression>(new OrExpr(parts[k], parts[k + 1])));
            if (parts.size() % 2 != 0)
                joined.push_back(parts.back());
            parts = std::move(joined);
        }
        return parts.front();
    }
    case DEADLOCK:
        return deadlock;
    default:
        throw Bug(boost::format("Operation %1% not supported.") % static_cast<int32_t>(kind));
    }
}

// Expects a comparison that compileGuard did not treat as integral. An inequality ends up as first
// - second against an upper bound, strict or not.
base::Pointer<Expression> Compiler::normaliseConstraint(const expression_t& expr)
{
    const kind_t kind = expr.getKind();
    const position_t& pos = expr.getPosition();
    switch (kind) {
    case LT: case LE: case GE: case GT: {
        expression_t x, y, c;
        // Both calls add to the same x, y and c; the flag tells the left operand from the right.
        // Each of the three may stay empty, which the code below reads as zero.
        splitConstraintTerms(x, y, c, expr[0], true);
        splitConstraintTerms(x, y, c, expr[1], false);
        // Lower bounds are turned into upper bounds by swapping the clocks and negating the
        // constant: x - y >= 3 becomes y - x <= -3. Strictness survives the swap, so GT is still
        // strict below.
        if (kind == GE || kind == GT) {
            std::swap(x, y);
            if (!c.empty())
                c = expression_t::createUnary(UNARY_MINUS, c, position_t(), type_t::createPrimitive(INT));
        }
        Constraint constraint;
        CellSet firstCells, secondCells;
        // Compiles one clock term and gathers the cells it may denote. Those cells, and what is
        // read to evaluate the term, go into the reads set shared by both sides and the bound. A
        // missing term is the constant 0, so x < 5 is handled as x - 0 < 5.
        auto side = [&](const expression_t& term, CellSet& cells) -> base::Pointer<Expression> {
            if (term.empty())
                return constantExpression(0);
            PlaceSet places;
            analyser->collectPossibleIndex(term, places);
            for (const place_t& place : places)
                insertCellIndex(cells, place);
            analyser->collectReads(term, constraint.reads);
            constraint.reads.insert(cells.begin(), cells.end());
            return compileExpression(term);
        };
        constraint.first = side(x, firstCells);
        constraint.second = side(y, secondCells);
        if (c.empty()) {
            constraint.bound = constantExpression(0);
            constraint.low = constraint.high = 0;
        } else {
            constraint.bound = compileExpression(c);
            range_t r;
            try {
                // The range is taken after the negation above, so low and high describe the bound
                // as stored. For x >= 3 both are -3.
                r = analyser->getRange(c);
            } catch (const UndefinedRangeException& e) {
                // Property compilation calls this outside compile(): refuse it here.
                throw CompileError(e.what(), pos);
            }
            constraint.low = r.lower;
            constraint.high = r.upper;
            analyser->collectReads(c, constraint.reads);
            // The zones take constants up to DBM_MAX_CONSTANT in magnitude only.
            if (r.lower < -DBM_MAX_CONSTANT || r.upper > DBM_MAX_CONSTANT)
                throw CompileError("$Out_of_range_clock_constraint", pos);
        }
        constraint.firstClocks = system->selectClocks(firstCells);
        constraint.secondClocks = system->selectClocks(secondCells);
        constraint.strict = kind == LT || kind == GT;
        return new ClockExpr(constraint);
    }
    // x != 5 becomes x < 5 or x > 5. The new nodes reuse the original type, so compileGuard does
    // not take them for integral expressions but leads them back here.
    case NEQ: {
        type_t type = expr.getType();
        expression_t below = expression_t::createBinary(LT, expr[0], expr[1], pos, type);
        expression_t above = expression_t::createBinary(GT, expr[0], expr[1], pos, type);
        return compileGuard(expression_t::createBinary(OR, below, above, pos, type), base::Pointer<Expression>());
    }
    case EQ: {
        type_t type = expr.getType();
        if (type.getKind() == INVARIANT_WR) {
            if (!type.is(COST)) {
                // The rate may stand on either side. In 2 == x' the left operand is not a RATE
                // node, so rateSide is 1, the clock is x and the rate is 2.
                const int rateSide = expr[0].getKind() == RATE ? 0 : 1;
                expression_t clock = expr[rateSide][0];
                expression_t rate = expr[1 - rateSide];
                if (expr[rateSide].getKind() == RATE && !clock.getType().is(COST)) {
                    base::Pointer<Expression> rateExpression = compileExpression(rate);
                    base::Pointer<Expression> clockExpression = compileExpression(clock);
                    if (currentLocation)
                        currentLocation->addClockRate(clockExpression, rateExpression);
                }
            }
            // A rate equation puts no bound on clock values, so it counts as true in the
            // surrounding conjunction.
            return constantExpression(1);
        }
        // x == 5 becomes x <= 5 and x >= 5, which normalise to the bounds 5 and -5.
        expression_t below = expression_t::createBinary(LE, expr[0], expr[1], pos, type);
        expression_t above = expression_t::createBinary(GE, expr[0], expr[1], pos, type);
        return compileGuard(expression_t::createBinary(AND, below, above, pos, type), base::Pointer<Expression>());
    }
    default:
        throw Bug("Cannot normalise constraint of this kind");
    }
}
