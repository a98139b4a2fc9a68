/*
 * Evaluates boolean and numeric expressions over clocks against whichever kind of state it is
 * given. A clock constraint becomes a raw triple (i, j, value) that the state applies through
 * tighten; on a symbolic state this narrows the zone, so evaluation has a side effect that the And
 * and Or nodes must order or undo. Negation builds new trees by De Morgan's laws, and conjunctions
 * of plain clock constraints are merged into one node. Sums and clock suprema yield numbers and
 * refuse negation.
 */
#include "model/clock_expression.h"

#include <cmath>
#include <typeinfo>

#include "dbm/fed.h"
#include "dbm/scratch.h"
#include "model/concrete_state.h"
#include "model/errors.h"
#include "model/public_state.h"
#include "model/symbolic_state.h"
#include "model/system.h"

namespace {

VariableSet unite(const VariableSet& a, const VariableSet& b)
{
    VariableSet result = a;
    result.insert(b.begin(), b.end());
    return result;
}

VariableSet readsOf(const std::vector<Constraint>& constraints)
{
    VariableSet result;
    for (const Constraint& c : constraints) result.insert(c.reads.begin(), c.reads.end());
    return result;
}

// INT32_MIN has no positive counterpart in 32 bits, so it is clamped to INT32_MAX.
int32_t negated(int32_t v) { return v == INT32_MIN ? INT32_MAX : -v; }

// Tests for exactly Constant: a class derived from it does not count, and neither does a null
// pointer.
bool isSharedConstant(const base::Pointer<Expression>& e)
{
    if (!e) return false;
    const Expression& expression = *e;
    return typeid(expression) == typeid(Constant);
}

// The number of clocks of the state's system, or none when it cannot be told.
uint32_t clockLimit(PublicState* state)
{
    // With no system to ask, UINT32_MAX lets every non-negative index pass the range checks.
    System* system = state ? state->getSystem() : nullptr;
    return system ? system->getClockCount() : UINT32_MAX;
}

} // namespace

// For example, x1 - x2 <= 5 fails exactly when x2 - x1 < -5, so the sides swap, the bound changes
// sign and weak becomes strict. A bound range of [0, 5] becomes [-5, 0], which is why low comes
// from high and high from low.
Constraint Constraint::negate() const
{
    Constraint result;
    result.first = second;
    result.second = first;
    result.bound = base::Pointer<Expression>(new Product(new Constant(-1), bound));
    result.strict = !strict;
    result.firstClocks = secondClocks;
    result.secondClocks = firstClocks;
    result.low = negated(high);
    result.high = negated(low);
    result.reads = reads;
    return result;
}

ClockExpr::ClockExpr(const Constraint& constraint) : ClockExpr(std::vector<Constraint>{constraint}) {}

// The base class is initialised before the member, so readsOf sees the list before it is moved
// away.
ClockExpr::ClockExpr(std::vector<Constraint> list) : Expression(false, readsOf(list), VariableSet()), constraints(std::move(list))
{
    if (constraints.empty()) throw Bug("ClockExpr without constraints");
}

void ClockExpr::accept(ExpressionVisitor& visitor) { visitor.visitClockExpr(this); }

base::Pointer<Expression> ClockExpr::negate()
{
    // Three constraints give Or(Or(n0, n1), n2), where nk is the negation of constraint k.
    base::Pointer<Expression> result(new ClockExpr(constraints[0].negate()));
    for (size_t k = 1; k < constraints.size(); ++k)
        result = base::Pointer<Expression>(new OrExpr(result, new ClockExpr(constraints[k].negate())));
    return result;
}

// Encodes the bound as 2 * bound, plus 1 when it is weak: < 3 gives 6 and <= 3 gives 7. With
// strictLowerAsWeak, a strict bound whose first side is the reference clock 0 is made weak, so 0 -
// x < -3 gives -5 instead of -6. Indices are checked before they are narrowed to cindex_t, and the
// bound before it is doubled.
constraint_t ClockExpr::evaluateConstraint(const Constraint& c, PublicState* state, bool strictLowerAsWeak) const
{
    const int32_t i = c.first->evaluate(state);
    const int32_t j = c.second->evaluate(state);
    const int32_t bound = c.bound->evaluate(state);
    const uint32_t limit = clockLimit(state);
    if (i < 0 || j < 0 || static_cast<uint32_t>(i) >= limit || static_cast<uint32_t>(j) >= limit)
        throw CannotEvaluateExpression("Index out of range", 0, -1);
    // A zone takes constants of at most DBM_MAX_CONSTANT in magnitude.
    if (!dbm_constant_in_range(bound)) throw CannotEvaluateExpression("Clock bound is out of range", 0, -1);
    const bool weak = !c.strict || (strictLowerAsWeak && i == 0);
    return constraint_t{static_cast<cindex_t>(i), static_cast<cindex_t>(j), 2 * bound + (weak ? 1 : 0)};
}

void ClockExpr::prepare(PublicState* state)
{
    // A single expression that is not a plain Constant sends the whole conjunction to GENERAL,
    // where no triple is cached.
    for (const Constraint& c : constraints)
        if (!isSharedConstant(c.first) || !isSharedConstant(c.second) || !isSharedConstant(c.bound)) {
            mode = Mode::GENERAL;
            return;
        }
    std::unique_ptr<constraint_t[]> triples(new constraint_t[constraints.size()]);
    for (size_t k = 0; k < constraints.size(); ++k) triples[k] = evaluateConstraint(constraints[k], state, false);
    // The mode changes only once every triple has been computed. If an evaluation throws, it stays
    // UNDECIDED and the next call tries again.
    prepared = std::move(triples);
    mode = Mode::CONSTANT;
}

int32_t ClockExpr::evaluate(PublicState* state)
{
    if (mode == Mode::UNDECIDED) prepare(state);
    const size_t n = constraints.size();
    if (mode == Mode::CONSTANT) return state->tighten(prepared.get(), n) ? 1 : 0;
    dbm::ScratchArray<constraint_t, 16> triples(n);
    for (size_t k = 0; k < n; ++k) triples[k] = evaluateConstraint(constraints[k], state, false);
    return state->tighten(triples.get(), n) ? 1 : 0;
}

bool ClockExpr::constrainFederation(PublicState* state, dbm::fed_t& federation)
{
    const size_t n = constraints.size();
    dbm::ScratchArray<constraint_t, 16> triples(n);
    // Evaluates afresh even in CONSTANT mode, because the cached triples keep strict lower bounds
    // strict.
    for (size_t k = 0; k < n; ++k) triples[k] = evaluateConstraint(constraints[k], state, true);
    federation.constrainMany(triples.get(), n);
    return !federation.isEmpty();
}

// The initialisers read the constructor parameters, since the members of the same name are not yet
// set when the base is built. The write set is left empty.
AndExpr::AndExpr(const base::Pointer<Expression>& left, const base::Pointer<Expression>& right)
    : Expression(left->isTrivial() && right->isTrivial(), unite(left->getReads(), right->getReads()), VariableSet()),
      left(left), right(right)
{
}

void AndExpr::accept(ExpressionVisitor& visitor)
{
    // Operands are visited before the node itself, so a visitor sees the tree bottom-up.
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitAndExpr(this);
}

base::Pointer<Expression> AndExpr::negate()
{
    base::Pointer<Expression> l = left->negate();
    base::Pointer<Expression> r = right->negate();
    return base::Pointer<Expression>(new OrExpr(l, r));
}

int32_t AndExpr::evaluate(PublicState* state)
{
    // On a symbolic state the right operand works on the zone already narrowed by the left, which
    // yields the intersection. The narrowing is not undone when the right operand fails.
    if (left->evaluate(state) == 0) return 0;
    return right->evaluate(state) != 0 ? 1 : 0;
}

OrExpr::OrExpr(const base::Pointer<Expression>& left, const base::Pointer<Expression>& right)
    : Expression(left->isTrivial() && right->isTrivial(), unite(left->getReads(), right->getReads()), VariableSet()),
      left(left), right(right)
{
}

void OrExpr::accept(ExpressionVisitor& visitor)
{
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitOrExpr(this);
}

base::Pointer<Expression> OrExpr::negate()
{
    base::Pointer<Expression> r = right->negate();
    base::Pointer<Expression> l = left->negate();
    // When both negations are ClockExprs they merge into one, so the state is tightened by all
    // their constraints in a single call.
    return conjoinExpressions(l, r);
}

int32_t OrExpr::evaluate(PublicState* state)
{
    SymbolicState* symbolic = nullptr;
    // A trivial right operand goes first: if it holds, the result is 1 and the zone keeps its full
    // extent instead of being cut down by the left operand.
    if (right->isTrivial() && !left->isTrivial()) {
        if (right->evaluate(state) != 0) return 1;
        return left->evaluate(state) != 0 ? 1 : 0;
    }
    // The symbolic state is looked up only when the left operand is not trivial. By this point the
    // right one is then not trivial either, so both may narrow the zone; otherwise ordinary
    // short-circuit evaluation is enough.
    if (!left->isTrivial()) symbolic = state->getSymbolicState();
    if (!symbolic) {
        if (left->evaluate(state) != 0) return 1;
        return right->evaluate(state) != 0 ? 1 : 0;
    }
    // Both operands constrain clocks: the zone becomes the union of the part
    // where the left holds and the part where the right holds.
    dbm::fed_t before = symbolic->getZone();
    // A failed left operand may have changed the zone, so the saved copy is put back before the
    // right one is tried.
    if (left->evaluate(symbolic) == 0) {
        symbolic->getZone() = before;
        return right->evaluate(symbolic) != 0 ? 1 : 0;
    }
    // Each operand must start from the original zone. With 0 <= x <= 10, left x < 3 and right x >
    // 7, the left part is 0 <= x < 3, the right part 7 < x <= 10, and the zone ends as their
    // union. If the right operand fails, the left part alone remains.
    dbm::fed_t leftPart = symbolic->getZone();
    symbolic->getZone() = before;
    if (right->evaluate(symbolic) != 0)
        symbolic->getZone().addFedReduced(leftPart);
    else
        symbolic->getZone() = leftPart;
    return 1;
}

void SumExpr::addTerm(const base::Pointer<Expression>& term)
{
    terms.insert(terms.begin(), term);
    reads.insert(term->getReads().begin(), term->getReads().end());
    writes.insert(term->getWrites().begin(), term->getWrites().end());
    // Once a non-trivial term has been added, the sum stays non-trivial.
    trivial = trivial && term->isTrivial();
}

void SumExpr::accept(ExpressionVisitor& visitor)
{
    for (const base::Pointer<Expression>& term : terms) term->accept(visitor);
    visitor.visitSumExpr(this);
}

base::Pointer<Expression> SumExpr::negate() { throw Bug("SumExpr cannot be negated."); }

int32_t SumExpr::evaluate(PublicState* state)
{
    // Adds in unsigned arithmetic, where overflow wraps instead of being undefined: INT32_MAX plus
    // 1 comes out as INT32_MIN. A sum without terms is 0.
    uint32_t sum = 0;
    for (const base::Pointer<Expression>& term : terms) sum += static_cast<uint32_t>(term->evaluate(state));
    return static_cast<int32_t>(sum);
}

ClockSupExpr::ClockSupExpr(const base::Pointer<Expression>& clockIndex, std::set<uint32_t> clocks)
    : Expression(false, clockIndex->getReads(), VariableSet()), clockIndex(clockIndex), clocks(std::move(clocks))
{
}

void ClockSupExpr::accept(ExpressionVisitor& visitor) { visitor.visitClockSupExpr(this); }

base::Pointer<Expression> ClockSupExpr::negate() { throw Bug("ClockSupExpr cannot be negated."); }

int32_t ClockSupExpr::evaluate(PublicState* state)
{
    const int32_t k = clockIndex->evaluate(state);
    if (k < 0 || static_cast<uint32_t>(k) >= clockLimit(state))
        throw CannotEvaluateExpression("Index out of range", 0, -1);
    if (SymbolicState* symbolic = state->getSymbolicState())
        return symbolic->getZone().largestUpperBound(static_cast<cindex_t>(k));
    if (ConcreteState* concrete = state->getConcreteState()) {
        // A value of 2.3 rounds up to 3 and gives 7, the raw form of <= 3. The two range tests
        // must precede the cast, since converting a double that does not fit into int32_t is
        // undefined.
        const double bound = std::ceil(concrete->getClockValues()[k]);
        if (bound >= DBM_BOUND_INFINITY) return DBM_INFINITY;
        if (bound <= -DBM_BOUND_INFINITY) return DBM_RAW_MIN;
        return 2 * static_cast<int32_t>(bound) + 1;
    }
    throw Bug("ClockIndexExp cannot be evaluated");
}

base::Pointer<Expression> conjoinExpressions(const base::Pointer<Expression>& a, const base::Pointer<Expression>& b)
{
    const Expression& left = *a;
    const Expression& right = *b;
    // The exact type test keeps a class derived from ClockExpr whole inside an AndExpr, as merging
    // would carry over nothing but its constraints.
    if (typeid(left) == typeid(ClockExpr) && typeid(right) == typeid(ClockExpr)) {
        std::vector<Constraint> all = static_cast<ClockExpr*>(a.get())->getConstraints();
        const std::vector<Constraint>& more = static_cast<ClockExpr*>(b.get())->getConstraints();
        all.insert(all.end(), more.begin(), more.end());
        return base::Pointer<Expression>(new ClockExpr(std::move(all)));
    }
    return base::Pointer<Expression>(new AndExpr(a, b));
}
