/*
 * Tests the basic expression nodes: negation, products, comma chains and the visitor walk over
 * them. Nodes are reference counted and share their operands, so several tests compare pointers
 * and counts as well as values. Expressions built only from constants are evaluated without a
 * state, while the comma test needs a real one because it writes a variable.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/clock_expression.h"
#include "model/errors.h"
#include "model/expression.h"
#include "support/model_fixture.h"

namespace {

// Records the order of visits.
class TraceVisitor : public ExpressionVisitor {
public:
    std::vector<std::string> visits;
    void visitProduct(Product*) override { visits.push_back("product"); }
    void visitCommaExpression(CommaExpression*) override { visits.push_back("comma"); }
    // The value goes into the entry so that the order of two constants can be told apart.
    void visitConstant(Constant* c) override { visits.push_back("c" + std::to_string(c->getValue())); }
    void visitNotExpression(NotExpression*) override { visits.push_back("not"); }
};

base::Pointer<Expression> constant(int32_t v) { return new Constant(v); }

} // namespace

TEST(RuntimeExpressions, NegationOfANotExpressionIsItsOperand)
{
    base::Pointer<Expression> operand = constant(4);
    base::Pointer<Expression> negation(new NotExpression(operand));
    // Taken after the negation was built, so its reference is already included. The one extra
    // count checked below belongs to back.
    const int32_t before = operand->getRefCount();
    base::Pointer<Expression> back = negation->negate();
    EXPECT_EQ(operand.get(), back.get());
    EXPECT_EQ(before + 1, operand->getRefCount());
}

TEST(RuntimeExpressions, NegatedZeroIsOneAndProductsWrap)
{
    // Passing no state works because constants and their products never look at it. Negation is
    // logical: 0 gives 1 and any other value gives 0.
    EXPECT_EQ(1, constant(0)->negate()->evaluate(nullptr));
    EXPECT_EQ(0, constant(3)->negate()->evaluate(nullptr));
    // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits.
    EXPECT_EQ(0, base::Pointer<Expression>(new Product(constant(65536), constant(65536)))->evaluate(nullptr));
    EXPECT_EQ(-6, base::Pointer<Expression>(new Product(constant(-2), constant(3)))->evaluate(nullptr));
}

TEST(RuntimeExpressions, VisitorsSeeOperandsBeforeTheirNode)
{
    base::Pointer<Expression> e(new NotExpression(new Product(constant(2), constant(3))));
    TraceVisitor visitor;
    e->accept(visitor);
    EXPECT_EQ((std::vector<std::string>{"c2", "c3", "product", "not"}), visitor.visits);
    // The base visitor can be used as it is; its methods do nothing, so a visitor overrides just
    // the nodes it cares about.
    ExpressionVisitor silent;
    e->accept(silent);
    base::Pointer<Expression> comma(new CommaExpression(constant(1), constant(2)));
    comma->accept(visitor);
    EXPECT_EQ("comma", visitor.visits.back());
}

TEST(RuntimeExpressions, CommaSeesTheWritesOfItsFirstPart)
{
    modeltest::SystemBuilder b;
    StateVariable* x = b.variable("x", 0, 10);
    b.finish();
    SymbolicState* state = b.system->getInitialState();
    base::Pointer<Expression> chain(new CommaExpression(b.assign(x, 7), x));
    // The first part assigns 7 and the second reads x afterwards, so the chain yields 7.
    // Evaluating the parts in the other order would return the old value.
    EXPECT_EQ(7, chain->evaluate(state));
    EXPECT_EQ(VariableSet{x->getIndex()}, chain->getWrites());
    EXPECT_TRUE(chain->getReads().count(x->getIndex()));
    SymbolicState::release(state);
}

TEST(RuntimeExpressions, NonTrivialOperandsAreRefusedWithoutLeavingAnything)
{
    base::Pointer<Expression> clock(new ClockExpr(modeltest::SystemBuilder::constraint(1, 0, 5, false)));
    const int32_t count = clock->getRefCount();
    EXPECT_THROW(NotExpression{clock}, Bug);
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_THROW((Product{constant(1), clock}), Bug);
    EXPECT_THROW((CommaExpression{clock, constant(1)}), Bug);
    // A constructor that throws must give back the reference it took on its operand; a higher
    // count here would mean the operand is never freed.
    EXPECT_EQ(count, clock->getRefCount());
    try {
        NotExpression refused(clock);
    } catch (const Bug& e) {
        EXPECT_STREQ("NotExpression used with non-trivial expression.", e.what());
    }
}
