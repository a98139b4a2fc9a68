// The depth of expression and type trees: what the factories record and what
// they refuse while a depth limit is in force.
#include "lang/depth_limit.h"

#include <string>

#include <gtest/gtest.h>

#include "lang/expression.h"
#include "lang/type.h"

using namespace ORVA;
using namespace ORVA::Constants;

namespace {

// A leaf counts as one level, so every depth below starts from 1.
expression_t one() { return expression_t::createConstant(1); }

// 1 + 1 + ... + 1 with the given number of terms, nested to the left as the
// grammar builds it.
expression_t chain(uint32_t terms)
{
    // The first term is there before the loop, and each further one adds a level on top. The depth
    // thus equals the number of terms: 3 terms give (1 + 1) + 1 with depth 3.
    expression_t e = one();
    for (uint32_t k = 1; k < terms; ++k)
        e = expression_t::createBinary(PLUS, e, one());
    return e;
}

TEST(TreeDepth, FactoriesRecordTheLevelsOfTheTree)
{
    EXPECT_EQ(0u, expression_t().getDepth());
    EXPECT_EQ(1u, one().getDepth());
    EXPECT_EQ(2u, expression_t::createUnary(UNARY_MINUS, one()).getDepth());
    expression_t deep = chain(5);
    EXPECT_EQ(5u, deep.getDepth());
    // A node is one level deeper than its deepest operand, wherever that stands: 5 + 1 = 6 here
    // and in the two lines below.
    EXPECT_EQ(6u, expression_t::createBinary(PLUS, one(), deep).getDepth());
    EXPECT_EQ(6u, expression_t::createTernary(INLINEIF, one(), one(), deep).getDepth());
    EXPECT_EQ(6u, expression_t::createNary(LIST, {one(), deep, one()}).getDepth());
    EXPECT_EQ(5u, deep.clone().getDepth());

    type_t base = type_t::createPrimitive(INT);
    EXPECT_EQ(0u, type_t().getDepth());
    EXPECT_EQ(1u, base.getDepth());
    // The primitive is level 1, the label 2 and the prefix 3. The array and the record below add
    // one more to their deepest part.
    type_t wrapped = type_t::createPrefix(type_t::createLabel(base, "t"), CONSTANT);
    EXPECT_EQ(3u, wrapped.getDepth());
    EXPECT_EQ(4u, type_t::createArray(wrapped, base).getDepth());
    EXPECT_EQ(4u, type_t::createRecord({base, wrapped}, {"a", "b"}).getDepth());
    // Bounds are expressions: they do not add to the depth of the type.
    EXPECT_EQ(2u, type_t::createRange(base, chain(50), chain(50)).getDepth());
}

TEST(TreeDepth, SubstitutionRecordsTheDepthOfTheCopy)
{
    frame_t frame = frame_t::createFrame();
    symbol_t x = frame.addSymbol("x", type_t::createPrimitive(INT));
    expression_t e = expression_t::createBinary(PLUS, expression_t::createIdentifier(x), one());
    EXPECT_EQ(2u, e.getDepth());
    // The identifier sits one level below the sum, so putting a chain of 10 in its place gives 10
    // + 1 = 11.
    EXPECT_EQ(11u, e.subst(x, chain(10)).getDepth());
}

TEST(TreeDepth, WithoutALimitInForceAnyDepthIsBuilt)
{
    EXPECT_EQ(MAX_TREE_DEPTH + 10, chain(MAX_TREE_DEPTH + 10).getDepth());
}

TEST(TreeDepth, ALimitInForceRefusesTheNodeThatGoesBeyondIt)
{
    expression_t atLimit = chain(MAX_TREE_DEPTH);
    type_t typeAtLimit = type_t::createPrimitive(INT);
    // Counting starts at 1 because the primitive is already one level; the prefixes supply the
    // rest up to the limit.
    for (uint32_t k = 1; k < MAX_TREE_DEPTH; ++k)
        typeAtLimit = type_t::createPrefix(typeAtLimit, CONSTANT);
    ASSERT_EQ(MAX_TREE_DEPTH, typeAtLimit.getDepth());
    {
        DepthLimit limit;
        // The limit itself is still allowed: a chain one short of it plus the NOT reaches it
        // exactly.
        EXPECT_EQ(MAX_TREE_DEPTH, expression_t::createUnary(NOT, chain(MAX_TREE_DEPTH - 1)).getDepth());
        // The exception is caught by hand because its text is compared as well. FAIL covers the
        // case that nothing is thrown.
        try {
            expression_t::createBinary(PLUS, atLimit, one());
            FAIL() << "a tree one level beyond the limit was built";
        } catch (const TreeTooDeep& e) {
            EXPECT_EQ("$Expression_is_too_deep._Limit_is_1000_nested_operators.", std::string(e.what()));
        }
        EXPECT_THROW(expression_t::createUnary(UNARY_MINUS, atLimit), TreeTooDeep);
        EXPECT_THROW(expression_t::createNary(LIST, {one(), atLimit}), TreeTooDeep);
        try {
            type_t::createLabel(typeAtLimit, "t");
            FAIL() << "a type one level beyond the limit was built";
        } catch (const TreeTooDeep& e) {
            EXPECT_EQ("$Type_is_too_deep._Limit_is_1000_nested_types.", std::string(e.what()));
        }
        {
            // Limits may overlap. When this inner one ends, the outer one must stay in force,
            // which the check after the block confirms.
            DepthLimit nested;
            EXPECT_THROW(type_t::createArray(typeAtLimit, type_t::createPrimitive(INT)), TreeTooDeep);
        }
        EXPECT_THROW(type_t::createPrefix(typeAtLimit, META), TreeTooDeep);
    }
    // The limit ends with the last instance.
    EXPECT_EQ(MAX_TREE_DEPTH + 1, expression_t::createBinary(PLUS, atLimit, one()).getDepth());
}

} // namespace
