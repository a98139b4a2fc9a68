#include "model/expression.h"

#include "model/errors.h"

namespace {

VariableSet unite(const VariableSet& a, const VariableSet& b)
{
    VariableSet result = a;
    result.insert(b.begin(), b.end());
    return result;
}

// Checked before any handle is taken, so a refused operand is left as it was.
const base::Pointer<Expression>& requireTrivial(const base::Pointer<Expression>& e, const char* message)
{
    if (!e || !e->isTrivial()) throw Bug(message);
    return e;
}

const VariableSet& readsOf(const base::Pointer<Expression>& e) { return e->getReads(); }
const VariableSet& writesOf(const base::Pointer<Expression>& e) { return e->getWrites(); }

} // namespace

base::Pointer<Expression> TrivialExpression::negate()
{
    return base::Pointer<Expression>(new NotExpression(this));
}

void Constant::accept(ExpressionVisitor& visitor) { visitor.visitConstant(this); }

NotExpression::NotExpression(const base::Pointer<Expression>& operand)
    : TrivialExpression(requireTrivial(operand, "NotExpression used with non-trivial expression.")->getReads(),
                        operand->getWrites()),
      operand(operand)
{
}

void NotExpression::accept(ExpressionVisitor& visitor)
{
    operand->accept(visitor);
    visitor.visitNotExpression(this);
}

int32_t NotExpression::evaluate(PublicState* state) { return operand->evaluate(state) == 0 ? 1 : 0; }

Product::Product(const base::Pointer<Expression>& left, const base::Pointer<Expression>& right)
    : TrivialExpression(
          unite(readsOf(requireTrivial(left, "Product used with non-trivial expressions.")),
                readsOf(requireTrivial(right, "Product used with non-trivial expressions."))),
          unite(writesOf(left), writesOf(right))),
      left(left), right(right)
{
}

void Product::accept(ExpressionVisitor& visitor)
{
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitProduct(this);
}

int32_t Product::evaluate(PublicState* state)
{
    uint32_t a = static_cast<uint32_t>(left->evaluate(state));
    uint32_t b = static_cast<uint32_t>(right->evaluate(state));
    return static_cast<int32_t>(a * b);
}

CommaExpression::CommaExpression(const base::Pointer<Expression>& first, const base::Pointer<Expression>& second)
    : TrivialExpression(
          unite(readsOf(requireTrivial(first, "CommaExpression used with non-trivial expressions.")),
                readsOf(requireTrivial(second, "CommaExpression used with non-trivial expressions."))),
          unite(writesOf(first), writesOf(second))),
      first(first), second(second)
{
}

void CommaExpression::accept(ExpressionVisitor& visitor)
{
    first->accept(visitor);
    second->accept(visitor);
    visitor.visitCommaExpression(this);
}

int32_t CommaExpression::evaluate(PublicState* state)
{
    first->evaluate(state);
    return second->evaluate(state);
}
