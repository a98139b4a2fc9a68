#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "lang/expression.h"

using namespace ORVA;
using namespace ORVA::Constants;

namespace {

class ExpressionText : public testing::Test {
protected:
    frame_t frame = frame_t::createFrame();
    type_t intType = type_t::createPrimitive(INT);
    symbol_t a = frame.addSymbol("a", intType);
    symbol_t b = frame.addSymbol("b", intType);
    symbol_t c = frame.addSymbol("c", intType);

    expression_t A() { return expression_t::createIdentifier(a); }
    expression_t B() { return expression_t::createIdentifier(b); }
    expression_t C() { return expression_t::createIdentifier(c); }
    static expression_t num(int v) { return expression_t::createConstant(v); }
    static expression_t bin(kind_t k, expression_t l, expression_t r) { return expression_t::createBinary(k, l, r); }
    static expression_t un(kind_t k, expression_t e) { return expression_t::createUnary(k, e); }
    static expression_t tern(kind_t k, expression_t x, expression_t y, expression_t z)
    {
        return expression_t::createTernary(k, x, y, z);
    }
};

TEST_F(ExpressionText, OperatorsAndParentheses)
{
    expression_t ite = tern(INLINEIF, A(), B(), C());
    struct Case {
        expression_t expr;
        const char* text;
    } cases[] = {
        {bin(MULT, bin(PLUS, A(), B()), C()), "(a + b) * c"},
        {bin(PLUS, A(), bin(MULT, B(), C())), "a + b * c"},
        {bin(MINUS, A(), bin(MINUS, B(), C())), "a - (b - c)"},
        {bin(MINUS, bin(MINUS, A(), B()), C()), "a - b - c"},
        {bin(ASSIGN, A(), bin(ASSIGN, B(), C())), "a = (b = c)"},
        {tern(INLINEIF, ite, ite, ite), "(a ? b : c) ? (a ? b : c) : (a ? b : c)"},
        {tern(INLINEIF, bin(LT, A(), B()), A(), B()), "a < b ? a : b"},
        {un(NOT, bin(AND, A(), B())), "!(a && b)"},
        {un(NOT, A()), "!a"},
        {un(UNARY_MINUS, bin(PLUS, A(), num(-1))), "-(a + -1)"},
        {un(PREINCREMENT, A()), "++a"},
        {un(POSTDECREMENT, bin(ARRAY, A(), bin(PLUS, B(), num(1)))), "a[b + 1]--"},
        {un(RATE, A()), "a'"},
        {bin(COMMA, bin(ASSIGN, A(), num(1)), B()), "a = 1, b"},
        {expression_t::createNary(LIST, {A(), B(), num(3)}), "a, b, 3"},
        {expression_t::createNary(FUNCALL, {A()}), "a()"},
        {expression_t::createNary(FUNCALL, {A(), B(), bin(COMMA, B(), C())}), "a(b, b, c)"},
        {expression_t::createSync(A(), SYNC_BANG), "a!"},
        {expression_t::createSync(A(), SYNC_QUE), "a?"},
        {expression_t::createDeadlock(), "deadlock"},
        {num(-2147483647 - 1), "-2147483648"},
        {bin(MIN, A(), bin(BIT_LSHIFT, B(), C())), "a <? b << c"},
        {bin(BIT_OR, bin(BIT_XOR, A(), B()), bin(BIT_AND, B(), C())), "a ^ b | b & c"},
        {bin(ASSRSHIFT, A(), B()), "a >>= b"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.text, k.expr.toString());
}

TEST_F(ExpressionText, AssignmentFlag)
{
    expression_t e = bin(ASSIGN, A(), num(5));
    EXPECT_EQ("a := 5", e.toString(true));
    EXPECT_EQ("a = 5", e.toString(false));
    std::ostringstream out;
    out << e;
    EXPECT_EQ("a = 5", out.str());
    EXPECT_EQ("a += 5", bin(ASSPLUS, A(), num(5)).toString(true));
}

TEST_F(ExpressionText, PropertiesAndControlFormsKeepTheirBlanks)
{
    struct Case {
        expression_t expr;
        const char* text;
    } cases[] = {
        {un(EF, A()), "E<> a"},
        {un(EG, A()), "E[] a"},
        {un(AF, A()), "A<> a"},
        {un(AG, A()), "A[] a"},
        {un(AG_R, A()), "A[]* a"},
        {un(EF_R, A()), "E<>* a"},
        {bin(LEADSTO, A(), B()), "a --> b"},
        {bin(A_UNTIL, A(), B()), "A[a U b] "},
        {bin(A_WEAKUNTIL, A(), B()), "A[a W b] "},
        {bin(A_BUCHI, A(), B()), "A[] ((a) and A<> b) "},
        {bin(CONTROL_OBS, expression_t::createNary(LIST, {A(), B()}), C()), "{ a, b} control: c"},
        {un(CONTROL, A()), "control: a"},
        {un(EF_CONTROL, A()), "E<> control: a"},
        {tern(CONTROL_TOPT, A(), B(), C()), "control_t*(a,b): c"},
        {bin(CONTROL_TOPT_DEF1, A(), B()), "control_t*(a): b"},
        {un(CONTROL_TOPT_DEF2, A()), "control_t*: a"},
        {un(SUP, expression_t::createNary(LIST, {A(), B()})), "sup: a, b"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.text, k.expr.toString());
}

TEST_F(ExpressionText, QuantifierWritesBoundSymbolAndType)
{
    frame_t scope = frame_t::createChildFrame(frame);
    type_t range = type_t::createRange(intType, num(0), num(3));
    symbol_t i = scope.addSymbol("i", range);
    expression_t body = bin(LT, expression_t::createIdentifier(i), A());
    expression_t q = bin(FORALL, expression_t::createIdentifier(i), body);
    EXPECT_EQ("forall (i:(range (int) \"0\" \"3\")) i < a", q.toString());
    EXPECT_EQ("exists (i:(range (int) \"0\" \"3\")) i < a", bin(EXISTS, q[0], body).toString());
    EXPECT_EQ("sum (i:(range (int) \"0\" \"3\")) i < a", bin(SUM, q[0], body).toString());
}

TEST_F(ExpressionText, MemberAccessNeedsAStructOrProcessOperand)
{
    type_t record = type_t::createRecord({intType, intType}, {"f", "g"});
    symbol_t s = frame.addSymbol("s", type_t::createPrefix(record, CONSTANT));
    expression_t dot = expression_t::createDot(expression_t::createIdentifier(s), 1);
    EXPECT_EQ("s.g", dot.toString());

    frame_t locals = frame_t::createFrame();
    locals.addSymbol("L", type_t::createPrimitive(LOCATION));
    symbol_t p = frame.addSymbol("P", type_t::createProcess(locals));
    EXPECT_EQ("P.L", expression_t::createDot(expression_t::createIdentifier(p), 0).toString());

    // An operand of unknown type contributes nothing, and neither does the node.
    symbol_t u = frame.addSymbol("u", type_t());
    EXPECT_EQ("", expression_t::createDot(expression_t::createIdentifier(u), 0).toString());
    EXPECT_EQ("u + ", bin(PLUS, expression_t::createIdentifier(u), expression_t::createDot(A(), 0)).toString());
}

TEST_F(ExpressionText, StrangeExpression)
{
    expression_t pmax = un(PMAX, A());
    for (const expression_t& e : {pmax, un(EF, pmax), bin(PLUS, A(), un(NOT, pmax)),
                                  expression_t::createUnary(static_cast<kind_t>(99), A())}) {
        try {
            e.toString();
            FAIL() << "expected Strange expression";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ("Strange expression", error.what());
        }
    }
    EXPECT_THROW(expression_t::getPrecedenceOf(PMAX), std::runtime_error);
    EXPECT_EQ(-1, expression_t::getPrecedenceOf(LIST));
    EXPECT_EQ(0, expression_t::getPrecedenceOf(SYNC));
}

TEST_F(ExpressionText, LongTextsGrowTheBuffer)
{
    expression_t e = A();
    std::string expected = "a";
    for (int n = 0; n < 200; ++n) {
        e = bin(PLUS, e, B());
        expected += " + b";
    }
    EXPECT_EQ(expected, e.toString());
}

} // namespace
