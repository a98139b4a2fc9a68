#include "lang/expression.h"

#include <set>

#include <gtest/gtest.h>

#include "lang/function.h"

using namespace ORVA;
using namespace ORVA::Constants;

namespace {

using Symbols = std::set<symbol_t>;

class ExpressionTest : public testing::Test {
protected:
    frame_t frame = frame_t::createFrame();
    type_t intType = type_t::createPrimitive(INT);
    symbol_t x = frame.addSymbol("x", intType);
    symbol_t y = frame.addSymbol("y", intType);
    symbol_t a = frame.addSymbol("a", intType);
    symbol_t i = frame.addSymbol("i", intType);
    symbol_t c = frame.addSymbol("c", intType);

    static expression_t id(const symbol_t& s) { return expression_t::createIdentifier(s); }
    static expression_t num(int v) { return expression_t::createConstant(v); }
    static expression_t bin(kind_t k, expression_t l, expression_t r) { return expression_t::createBinary(k, l, r); }
    static expression_t un(kind_t k, expression_t e) { return expression_t::createUnary(k, e); }

    static Symbols writes(const expression_t& e)
    {
        Symbols s;
        e.collectPossibleWrites(s);
        return s;
    }
    static Symbols reads(const expression_t& e)
    {
        Symbols s;
        e.collectPossibleReads(s);
        return s;
    }
    static Symbols lvalues(const expression_t& e)
    {
        Symbols s;
        e.getSymbols(s);
        return s;
    }
};

TEST_F(ExpressionTest, EmptyHandle)
{
    expression_t e;
    EXPECT_TRUE(e.empty());
    EXPECT_EQ(0u, e.getSize());
    EXPECT_TRUE(writes(e).empty());
    EXPECT_TRUE(reads(e).empty());
    EXPECT_TRUE(lvalues(e).empty());
    EXPECT_FALSE(e.changesAnyVariable());
    EXPECT_TRUE(e.subst(x, num(1)).empty());
    EXPECT_EQ("", e.toString());
    EXPECT_TRUE(expression_t() == expression_t());
    expression_t n = num(1);
    EXPECT_FALSE(e < n);
    EXPECT_FALSE(n < e);
}

TEST_F(ExpressionTest, Arity)
{
    struct Case {
        const char* name;
        expression_t expr;
        uint32_t size;
    } cases[] = {
        {"constant", num(1), 0},
        {"identifier", id(x), 0},
        {"deadlock", expression_t::createDeadlock(), 0},
        {"list of three", expression_t::createNary(LIST, {num(1), num(2), num(3)}), 3},
        {"call with two arguments", expression_t::createNary(FUNCALL, {id(x), num(1), num(2)}), 3},
        {"inline if", expression_t::createTernary(INLINEIF, id(c), id(x), id(y)), 3},
        {"member access", expression_t::createDot(id(x), 0), 1},
        {"sync", expression_t::createSync(id(c), SYNC_BANG), 1},
        {"sum", bin(PLUS, id(x), num(1)), 2},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.size, k.expr.getSize()) << k.name;
}

TEST_F(ExpressionTest, FactoriesAttachTypes)
{
    EXPECT_EQ(INT, num(3).getType().getKind());
    EXPECT_EQ(position_t(0, -1), num(3).getType().getPosition());
    EXPECT_EQ(CONSTRAINT, expression_t::createDeadlock().getType().getKind());
    EXPECT_EQ(intType, id(x).getType());
    EXPECT_TRUE(id(symbol_t()).getType().unknown());
    EXPECT_TRUE(expression_t::createSync(id(c), SYNC_QUE).getType().unknown());
    EXPECT_EQ(SYNC_QUE, expression_t::createSync(id(c), SYNC_QUE).getSync());
    EXPECT_EQ(2, expression_t::createDot(id(x), 2).getIndex());
}

TEST_F(ExpressionTest, AssignmentWritesTargetReadsAll)
{
    expression_t e = bin(ASSIGN, id(x), bin(PLUS, id(y), num(1)));
    EXPECT_EQ(Symbols({x}), writes(e));
    EXPECT_EQ(Symbols({x, y}), reads(e));
    EXPECT_TRUE(e.changesAnyVariable());
    EXPECT_EQ(x, e.getSymbol());
}

TEST_F(ExpressionTest, IncrementForms)
{
    expression_t element = bin(ARRAY, id(a), id(i));
    expression_t post = un(POSTINCREMENT, element);
    expression_t pre = un(PREINCREMENT, element);
    EXPECT_EQ(Symbols({a}), writes(post));
    EXPECT_EQ(Symbols({a}), writes(pre));
    EXPECT_EQ(Symbols({a, i}), reads(post));
    EXPECT_TRUE(post.getSymbol().isNull()); // postfix forms are not lvalues
    EXPECT_EQ(a, pre.getSymbol());
    EXPECT_TRUE(un(POSTDECREMENT, id(x)).getSymbol().isNull());
    EXPECT_EQ(x, un(PREDECREMENT, id(x)).getSymbol());
}

TEST_F(ExpressionTest, InlineIfTargetDenotesBothBranches)
{
    expression_t target = expression_t::createTernary(INLINEIF, id(c), id(x), id(y));
    EXPECT_EQ(Symbols({x, y}), lvalues(target));
    EXPECT_EQ(x, target.getSymbol());
    expression_t assign = bin(ASSIGN, target, num(0));
    EXPECT_EQ(Symbols({x, y}), writes(assign));

    expression_t comma = bin(COMMA, id(x), id(y));
    EXPECT_EQ(Symbols({y}), lvalues(comma));
    EXPECT_EQ(y, comma.getSymbol());
}

// A function record for calls: f(ref int v, int w) writing g and reading r.
class CallTest : public ExpressionTest {
protected:
    symbol_t g = frame.addSymbol("g", intType);
    symbol_t r = frame.addSymbol("r", intType);
    symbol_t v = frame.addSymbol("v", intType);
    symbol_t w = frame.addSymbol("w", intType);
    function_t record;

    symbol_t declare(const std::string& name, const std::vector<type_t>& params)
    {
        std::vector<std::string> labels(params.size(), "p");
        symbol_t f = frame.addSymbol(name, type_t::createFunction(intType, params, labels), &record);
        record.symbol = f;
        record.writes = {g};
        record.reads = {r};
        return f;
    }
    expression_t call(const symbol_t& f, std::vector<expression_t> args)
    {
        args.insert(args.begin(), id(f));
        return expression_t::createNary(FUNCALL, args);
    }
};

TEST_F(CallTest, CallThroughReferenceParameterWritesArgument)
{
    symbol_t f = declare("f", {type_t::createPrefix(intType, REF), intType});
    expression_t e = call(f, {id(v), id(w)});
    EXPECT_EQ(Symbols({g, v}), writes(e));
    EXPECT_EQ(Symbols({f, v, w, r}), reads(e));
    EXPECT_EQ(f, e.getSymbol());
    EXPECT_TRUE(lvalues(e).empty()); // a call denotes no lvalue
}

TEST_F(CallTest, ConstantReferenceWritesNothingThroughArguments)
{
    type_t constRef = type_t::createPrefix(type_t::createPrefix(intType, CONSTANT), REF);
    symbol_t f = declare("f", {constRef, constRef});
    EXPECT_EQ(Symbols({g}), writes(call(f, {id(v), id(w)})));
}

TEST_F(CallTest, MoreArgumentsThanParametersAreNotReadAsReferences)
{
    symbol_t f = declare("f", {type_t::createPrefix(intType, REF)});
    EXPECT_EQ(Symbols({g, v}), writes(call(f, {id(v), id(w)})));
}

TEST_F(CallTest, UserDataOfANonFunctionIsNeverTreatedAsARecord)
{
    // An int symbol whose user data is not a function record: the call must
    // not read it as one.
    int notARecord = 0;
    symbol_t h = frame.addSymbol("h", intType, &notARecord);
    expression_t e = call(h, {id(v)});
    EXPECT_TRUE(writes(e).empty());
    EXPECT_EQ(Symbols({h, v}), reads(e));
}

TEST_F(ExpressionTest, StructuralEquality)
{
    expression_t one = bin(PLUS, id(x), num(1));
    expression_t two = expression_t::createBinary(PLUS, id(x), expression_t::createConstant(1, position_t(4, 5)),
                                                  position_t(1, 9), intType);
    EXPECT_TRUE(one.equal(two)); // positions and types are ignored
    EXPECT_FALSE(one == two);
    EXPECT_FALSE(one.equal(bin(PLUS, num(1), id(x))));
    EXPECT_FALSE(one.equal(bin(MINUS, id(x), num(1))));
    EXPECT_FALSE(one.equal(bin(PLUS, id(y), num(1))));
    EXPECT_FALSE(one.equal(expression_t()));
    EXPECT_FALSE(expression_t().equal(one));
    EXPECT_TRUE(expression_t().equal(expression_t()));
}

TEST_F(ExpressionTest, CloneIsOneLevelDeep)
{
    expression_t left = id(x);
    expression_t e = expression_t::createBinary(PLUS, left, num(1), position_t(2, 3), intType);
    expression_t copy = e.clone();
    EXPECT_FALSE(copy == e);
    EXPECT_TRUE(copy[0] == left);
    EXPECT_EQ(PLUS, copy.getKind());
    EXPECT_EQ(position_t(2, 3), copy.getPosition());
    EXPECT_EQ(intType, copy.getType());
}

TEST_F(ExpressionTest, SubstSharesLeavesAndCopiesInnerNodes)
{
    expression_t xId = id(x), yId = id(y), five = num(5);
    expression_t e = bin(PLUS, xId, yId);
    expression_t s = e.subst(x, five);
    EXPECT_FALSE(s == e);
    EXPECT_TRUE(s[0] == five);
    EXPECT_TRUE(s[1] == yId);
    EXPECT_TRUE(e[0] == xId); // the given expression is unchanged

    // Inner nodes are new even where nothing was replaced below them.
    expression_t deep = bin(MULT, bin(PLUS, id(y), num(1)), xId);
    expression_t d = deep.subst(x, five);
    EXPECT_FALSE(d[0] == deep[0]);
    EXPECT_TRUE(d[0][0] == deep[0][0]);
    EXPECT_TRUE(d[1] == five);

    expression_t constant = num(3);
    EXPECT_TRUE(constant.subst(x, five) == constant);
}

TEST(ExpressionRelease, AMillionLevelsAreFreedWithoutNestedDestructors)
{
    // A refused model's flat chain of a million terms overflowed the stack
    // when its last handle went: each node's destructor ran its operand's.
    expression_t e = expression_t::createConstant(1);
    for (int k = 1; k < 1000000; ++k)
        e = expression_t::createBinary(PLUS, e, expression_t::createConstant(1));
    expression_t shared = e;
    e = expression_t();
    EXPECT_EQ(PLUS, shared.getKind());
    shared = expression_t();
    EXPECT_TRUE(shared.empty());

    // Types holding expressions holding types: both kinds in one release.
    type_t t = type_t::createPrimitive(INT);
    expression_t bound = expression_t::createConstant(1);
    for (int k = 1; k < 100000; ++k) {
        t = type_t::createRange(t, bound, expression_t::createConstant(2));
        bound = expression_t::createUnary(UNARY_MINUS, bound, position_t(), t);
    }
}

} // namespace
