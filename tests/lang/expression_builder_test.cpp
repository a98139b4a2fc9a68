#include "lang/expression_builder.h"

#include <gtest/gtest.h>

#include "builder_fixture.h"

using namespace ORVA;
using namespace ORVA::Constants;
using namespace ORVA::test;

namespace {

class ExpressionBuilderTest : public BuilderTest {};

TEST_F(ExpressionBuilderTest, IntPrefixes)
{
    struct Case {
        int prefix;
        const char* text;
    } cases[] = {
        {0, "(range (int) \"-32767\" \"32767\")"},
        {1, "(const (int))"},
        {2, "(urgent (range (int) \"-32767\" \"32767\"))"},
        {4, "(broadcast (range (int) \"-32767\" \"32767\"))"},
        {6, "(broadcast (urgent (range (int) \"-32767\" \"32767\")))"},
        {8, "(type(662) (range (int) \"-32767\" \"32767\"))"},
        {3, "(range (int) \"-32767\" \"32767\")"}, // no such code: no prefix
    };
    for (const Case& c : cases) {
        b.typeInt(c.prefix);
        EXPECT_EQ(c.text, topType().toString()) << "prefix " << c.prefix;
        b.typePop();
    }
    EXPECT_TRUE(b.typeStack.empty());
}

TEST_F(ExpressionBuilderTest, PrimitiveTypesCarryThePosition)
{
    b.setPosition(3, 8);
    b.typeBool(1);
    EXPECT_EQ("(const (bool))", topType().toString());
    EXPECT_EQ(position_t(3, 8), topType().getPosition());
    b.typeChannel(4);
    EXPECT_EQ("(broadcast (channel))", topType().toString());
    b.typeClock();
    EXPECT_EQ(CLOCK, topType().getKind());
    b.typeVoid();
    EXPECT_EQ(VOID_TYPE, topType().getKind());
    b.typeDuplicate();
    EXPECT_EQ(b.typeStack[1], topType());
    EXPECT_EQ(5u, b.typeStack.size());

    b.exprNar(1);
    b.exprNar(5);
    b.typeBoundedInt(0);
    EXPECT_EQ("(range (int) \"1\" \"5\")", topType().toString());
    EXPECT_TRUE(b.fragmentStack.empty());
}

TEST_F(ExpressionBuilderTest, ScalarSetsAreNamedAndCountedPerBuilder)
{
    b.exprNar(4);
    b.typeScalar(0);
    type_t first = topType();
    EXPECT_EQ(LABEL, first.getKind());
    EXPECT_EQ("#scalarset0", first.getLabel(0));
    EXPECT_EQ("4 - 1", first.getRange().second.toString());
    EXPECT_EQ(0, first.getRange().first.getValue());
    EXPECT_TRUE(first.is(SCALAR));
    EXPECT_TRUE(b.fragmentStack.empty());

    b.exprNar(2);
    b.typeScalar(1);
    EXPECT_EQ("#scalarset1", topType().getLabel(0));
    EXPECT_EQ(CONSTANT, topType()[0].getKind());
}

TEST_F(ExpressionBuilderTest, ScalarSetInATemplateRecordsItsSizeDependencies)
{
    int three = 3;
    declareInt("M", 1, &three);
    b.typeInt(1);
    b.exprId("M");
    b.declVar("N", true); // const int N = M;
    declareInt("unrelated");

    b.procBegin("T");
    b.exprId("N");
    b.typeScalar(0);
    type_t t = topType();
    EXPECT_EQ("T::", t.getLabel(0));
    EXPECT_EQ("#scalarset0", t[0].getLabel(0));
    std::set<std::string> names;
    for (const symbol_t& s : b.openTemplate->sizeDependencies)
        names.insert(s.getName());
    EXPECT_EQ((std::set<std::string>{"M", "N"}), names); // closed through N's initialiser
    EXPECT_TRUE(errors().empty());
}

TEST_F(ExpressionBuilderTest, TypeNames)
{
    b.typeInt(0);
    b.declTypeDef("Byte");
    declareInt("x");
    EXPECT_TRUE(b.isType("Byte"));
    EXPECT_FALSE(b.isType("x"));
    EXPECT_FALSE(b.isType("nothing"));

    b.typeName(1, "Byte");
    type_t named = topType();
    EXPECT_EQ(CONSTANT, named.getKind());
    EXPECT_EQ(LABEL, named[0].getKind());
    EXPECT_EQ("Byte", named[0].getLabel(0));
    EXPECT_TRUE(named.is(INT));

    for (const char* wrong : {"x", "nothing"}) {
        expectTypeException("$Identifier_is_undeclared_or_not_a_type_name", [&] { b.typeName(0, wrong); });
        EXPECT_EQ(VOID_TYPE, topType().getKind()) << wrong;
        EXPECT_EQ(position_t(0, -1), topType().getPosition());
    }
}

TEST_F(ExpressionBuilderTest, ConstantsAndIdentifiers)
{
    b.setPosition(2, 4);
    b.exprTrue();
    EXPECT_EQ(1, top().getValue());
    EXPECT_EQ(BOOL, top().getType().getKind());
    EXPECT_EQ(position_t(0, -1), top().getType().getPosition());
    EXPECT_EQ(position_t(2, 4), top().getPosition());
    b.exprFalse();
    EXPECT_EQ(0, top().getValue());
    b.exprNar(42);
    EXPECT_EQ(INT, top().getType().getKind());
    b.exprDeadlock();
    EXPECT_EQ(CONSTRAINT, top().getType().getKind());

    declareInt("x");
    b.exprId("x");
    EXPECT_EQ(IDENTIFIER, top().getKind());
    EXPECT_EQ("x", top().getSymbol().getName());
    EXPECT_TRUE(top().getType().is(INT));

    uint32_t before = b.fragmentStack.size();
    expectTypeException("$Unknown_identifier: nope", [&] { b.exprId("nope"); });
    EXPECT_EQ(before + 1, b.fragmentStack.size());
    EXPECT_EQ(0, top().getValue()); // false stands in
    EXPECT_EQ(BOOL, top().getType().getKind());
}

TEST_F(ExpressionBuilderTest, OperatorsAndTheirTypes)
{
    declareInt("x");
    declareInt("y");
    type_t xType = system.getGlobals().variables.back().symbol.getType();

    b.exprId("x");
    expression_t x = top();
    b.exprUnary(PLUS);
    EXPECT_TRUE(top() == x); // unary plus leaves the fragment alone
    b.exprUnary(MINUS);
    EXPECT_EQ(UNARY_MINUS, top().getKind());
    b.exprUnary(NOT);
    EXPECT_EQ(NOT, top().getKind());
    EXPECT_TRUE(top().getType().unknown());
    b.fragmentStack.pop();

    b.exprId("x");
    b.exprPostIncrement();
    EXPECT_EQ(POSTINCREMENT, top().getKind());
    EXPECT_TRUE(top().getType().unknown());
    b.exprPreIncrement();
    EXPECT_EQ(PREINCREMENT, top().getKind());
    EXPECT_TRUE(top().getType().unknown()); // its operand (a post-increment) had none
    b.fragmentStack.pop();
    b.exprId("y");
    b.exprPreDecrement();
    EXPECT_EQ(xType.getKind(), top().getType().getKind());
    b.exprPostDecrement();
    EXPECT_EQ(POSTDECREMENT, top().getKind());
    b.fragmentStack.pop();

    b.exprId("x");
    b.exprId("y");
    b.exprAssignment(ASSPLUS);
    EXPECT_EQ("x += y", top().toString());
    EXPECT_TRUE(top().getType().is(INT));

    b.exprId("y");
    b.exprComma();
    EXPECT_TRUE(top().getType().is(INT));

    b.exprNar(1);
    b.exprBinary(MULT);
    EXPECT_EQ("(x += y, y) * 1", top().toString());
    b.fragmentStack.pop();

    b.exprTrue();
    b.exprId("x");
    b.exprNar(0);
    b.exprInlineIf();
    EXPECT_TRUE(top().getType().is(INT));
    EXPECT_EQ("1 ? x : 0", top().toString());
    b.fragmentStack.pop();

    b.exprId("x");
    b.exprId("y");
    b.exprTernary(CONTROL_TOPT, true);
    EXPECT_EQ("control_t*(1,x): y", top().toString());
    b.exprId("x");
    b.exprId("y");
    b.exprTernary(CONTROL_TOPT, false);
    EXPECT_EQ("control_t*(control_t*(1,x): y,x): y", top().toString());
    EXPECT_EQ(1u, b.fragmentStack.size());
}

TEST_F(ExpressionBuilderTest, ArrayElementTypes)
{
    // const int table[3][2] = {{1, 2}, {1, 2}, {1, 2}};
    b.typeInt(1);
    b.typeDuplicate();
    b.exprNar(2);
    b.typeArrayOfSize(0);
    b.exprNar(3);
    b.typeArrayOfSize(0);
    for (int row = 0; row < 3; ++row) {
        b.exprNar(1);
        b.declFieldInit("");
        b.exprNar(2);
        b.declFieldInit("");
        b.declInitialieserList(2);
        b.declFieldInit("");
    }
    b.declInitialieserList(3);
    b.declVar("table", true);
    b.typePop();
    EXPECT_TRUE(errors().empty());

    b.exprId("table");
    b.exprNar(0);
    b.exprArray();
    type_t row = top().getType();
    EXPECT_EQ(ARRAY, row.getKind()); // no prefix sits above the outer array
    b.exprNar(1);
    b.exprArray();
    EXPECT_TRUE(top().getType().is(INT));
    EXPECT_TRUE(top().getType().isConstant());
    EXPECT_EQ("table[0][1]", top().toString());

    declareInt("x");
    b.exprId("x");
    b.exprNar(0);
    b.exprArray();
    EXPECT_TRUE(top().getType().unknown());
}

TEST_F(ExpressionBuilderTest, CallsOfFunctions)
{
    b.typeInt(0);
    b.typeInt(0);
    b.declParameter("p", false);
    b.declFuncBegin("f");
    b.exprId("p");
    b.returnStatement(true);
    b.declFuncEnd();
    declareInt("x");

    b.exprId("f");
    b.exprCallBegin();
    b.exprNar(1);
    b.exprCallEnd(1);
    EXPECT_EQ(FUNCALL, top().getKind());
    EXPECT_TRUE(top().getType().is(INT));
    EXPECT_TRUE(errors().empty());

    b.exprId("f");
    b.exprCallBegin();
    b.exprNar(1);
    b.exprNar(2);
    b.exprCallEnd(2);
    EXPECT_EQ((Messages{"$Wrong_number_of_arguments"}), errors());
    EXPECT_EQ("f(1, 2)", top().toString());

    b.exprId("x");
    b.exprCallBegin();
    b.exprCallEnd(0);
    EXPECT_EQ((Messages{"$Wrong_number_of_arguments", "$Function_expected"}), errors());
    EXPECT_EQ(CONSTANT, top().getKind());
    EXPECT_EQ(0, top().getValue());
    EXPECT_EQ(3u, b.fragmentStack.size());
}

// A template P(int i) with location L and local int v, listed directly in the system line.
class ProcessSetTest : public BuilderTest {
protected:
    void SetUp() override
    {
        b.exprNar(0);
        b.exprNar(2);
        b.typeBoundedInt(1);
        b.declParameter("i", false);
        b.procBegin("P");
        b.procState("L", false);
        declareInt("v");
        b.procEnd();
        b.process("P");
    }
};

TEST_F(ProcessSetTest, LocationOfOneProcessOfTheSet)
{
    b.exprId("P");
    EXPECT_EQ(PROCESSSET, top().getType().getKind());
    b.exprCallBegin();
    b.exprNar(1);
    b.exprCallEnd(1);
    EXPECT_EQ(ARRAY, top().getKind());
    EXPECT_TRUE(top().getType().is(PROCESS));
    b.exprDot("L");
    EXPECT_EQ(DOT, top().getKind());
    EXPECT_EQ(BOOL, top().getType().getKind());
    EXPECT_EQ(ARRAY, top()[0].getKind());
    EXPECT_EQ("P[1].L", top().toString());
    EXPECT_TRUE(errors().empty());

    b.exprId("P");
    b.exprCallBegin();
    b.exprNar(0);
    b.exprCallEnd(1);
    b.exprDot("v");
    EXPECT_TRUE(top().getType().is(INT));
}

TEST_F(ProcessSetTest, TooManyArgumentsIndexNoFurtherThanTheSet)
{
    b.exprId("P");
    b.exprCallBegin();
    b.exprNar(1);
    b.exprNar(2);
    b.exprNar(3);
    b.exprCallEnd(3);
    EXPECT_EQ((Messages{"$Wrong_number_of_arguments"}), errors());
    // One free parameter: one array access, whose element is a process.
    EXPECT_EQ(ARRAY, top().getKind());
    EXPECT_EQ(IDENTIFIER, top()[0].getKind());
    EXPECT_TRUE(top().getType().is(PROCESS));
}

TEST_F(ExpressionBuilderTest, MemberAccessOnStructs)
{
    b.typeInt(0);
    b.structField("a");
    b.typeBool(0);
    b.structField("b");
    b.typeStruct(1, 2);
    b.exprNar(1);
    b.declFieldInit("a");
    b.exprTrue();
    b.declFieldInit("b");
    b.declInitialieserList(2);
    b.declVar("s", true);
    declareInt("x");

    b.exprId("s");
    b.exprDot("b");
    EXPECT_EQ(DOT, top().getKind());
    EXPECT_EQ(1, top().getIndex());
    EXPECT_EQ(CONSTANT, top().getType().getKind()); // the struct's const re-applied
    EXPECT_TRUE(top().getType().is(BOOL));
    EXPECT_EQ("s.b", top().toString());

    b.exprId("s");
    expression_t s = top();
    b.exprDot("z");
    EXPECT_TRUE(top() == s);
    b.exprId("x");
    b.exprNar(1);
    b.exprAssignment(ASSIGN);
    b.exprDot("f");
    EXPECT_EQ((Messages{"s $has_no_member_named z", "x := 1 $is_not_a_structure"}), errors());
    EXPECT_EQ(ASSIGN, top().getKind());
}

TEST_F(ExpressionBuilderTest, Quantifiers)
{
    declareInt("x");
    struct Case {
        void (ExpressionBuilder::*begin)(const char*);
        void (ExpressionBuilder::*end)(const char*);
        kind_t kind;
    } cases[] = {
        {&ExpressionBuilder::exprForAllBegin, &ExpressionBuilder::exprForAllEnd, FORALL},
        {&ExpressionBuilder::exprExistsBegin, &ExpressionBuilder::exprExistsEnd, EXISTS},
        {&ExpressionBuilder::exprSumBegin, &ExpressionBuilder::exprSumEnd, SUM},
    };
    for (const Case& c : cases) {
        b.exprNar(0);
        b.exprNar(3);
        b.typeBoundedInt(0);
        (b.*c.begin)("i");
        b.exprId("i");
        b.exprId("x");
        b.exprBinary(LT);
        (b.*c.end)("i");
        EXPECT_EQ(c.kind, top().getKind());
        symbol_t bound = top()[0].getSymbol();
        EXPECT_EQ("i", bound.getName());
        EXPECT_EQ(CONSTANT, bound.getType().getKind());
        EXPECT_EQ(bound, top()[1][0].getSymbol());
        b.fragmentStack.pop();
        EXPECT_EQ(1u, b.scopeStack.size());
    }
    EXPECT_TRUE(errors().empty());

    b.typeClock();
    b.exprForAllBegin("c");
    b.exprTrue();
    b.exprForAllEnd("c");
    EXPECT_EQ((Messages{"$Quantifier_must_range_over_integer_or_scalar_set"}), errors());
    EXPECT_EQ(FORALL, top().getKind());
}

TEST_F(ExpressionBuilderTest, CountsBeyondTheStackAreRefusedNotOverrun)
{
    b.exprNar(1);
    EXPECT_THROW(b.exprCallEnd(1), std::logic_error);
    EXPECT_THROW(b.exprCallEnd(0xffffffffu), std::logic_error);
    EXPECT_THROW(b.declExprList(0xffffffffu), std::logic_error);
    EXPECT_THROW(b.declInitialieserList(2), std::logic_error);
    EXPECT_THROW(b.exprBinary(PLUS), std::logic_error);
    EXPECT_EQ(1u, b.fragmentStack.size()); // nothing was taken
    EXPECT_THROW(b.typePop(), std::logic_error);
}

TEST_F(ExpressionBuilderTest, ReportsGoToTheModelAtTheCurrentPosition)
{
    b.addPosition(10, 0, 2, "/nta/declaration");
    b.setPosition(12, 15);
    b.handleError("$E");
    b.handleWarning("$W");
    b.errorf("%s $has_no_member_named %s", "50%", "x");
    ASSERT_EQ(2u, system.getErrors().size());
    EXPECT_EQ(position_t(12, 15), system.getErrors()[0].position);
    EXPECT_EQ(2u, system.getErrors()[0].start.line);
    EXPECT_EQ("/nta/declaration", system.getErrors()[0].start.path);
    EXPECT_EQ("50% $has_no_member_named x", system.getErrors()[1].message);
    EXPECT_EQ((Messages{"$W"}), warnings());
    EXPECT_FALSE(b.allowProcessReferences());
}

TEST_F(ExpressionBuilderTest, ParseAbortCutsTheStacksBack)
{
    b.exprNar(1);
    b.typeBool(0);
    b.parseBegin();
    b.exprNar(2);
    b.exprNar(3);
    b.typeInt(0);
    b.exprForAllBegin("q");
    b.parseAbort();
    EXPECT_EQ(1u, b.fragmentStack.size());
    EXPECT_EQ(1, top().getValue());
    EXPECT_EQ(1u, b.typeStack.size());
    EXPECT_EQ(1u, b.scopeStack.size());
}

// The type of a process member substitutes every binding of the instance,
// through partial instantiations, whatever order the bindings are stored in.
TEST_F(ExpressionBuilderTest, ProcessMemberTypesFollowBindingChains)
{
    for (bool ownFirst : {true, false}) {
        TimedAutomataSystem model;
        model.addPosition(0, 0, 1, "");
        TestBuilder builder(&model);
        const std::string suffix = ownFirst ? "1" : "2";

        // Make the partial instance's own parameter before or after the
        // template's, so that the two bindings land in either order.
        frame_t own = frame_t::createFrame();
        frame_t params = frame_t::createFrame();
        type_t constInt = type_t::createPrefix(type_t::createPrimitive(INT), CONSTANT);
        symbol_t m, n;
        if (ownFirst) {
            m = own.addSymbol("m", constInt);
            n = params.addSymbol("n", constInt);
        } else {
            n = params.addSymbol("n", constInt);
            m = own.addSymbol("m", constInt);
        }
        template_t* t = model.addTemplate("T", params);
        type_t bounded = type_t::createRange(type_t::createPrimitive(INT), expression_t::createConstant(0),
                                             expression_t::createIdentifier(n));
        model.addVariable(*t, bounded, "v", expression_t());
        instance_t* i = model.addInstance("I", *t, own, {expression_t::createIdentifier(m)});
        instance_t* j = model.addInstance("J", *i, frame_t::createFrame(), {expression_t::createConstant(7)});
        model.addProcess(*j);

        builder.exprId("J");
        builder.exprDot("v");
        type_t member = builder.fragmentStack[0].getType();
        EXPECT_EQ(7, member.getRange().second.getValue()) << "own parameter made first: " << ownFirst << " "
                                                           << member.toString();
        EXPECT_TRUE(model.getErrors().empty());
    }
}

TEST_F(ExpressionBuilderTest, ProcessScalarSetsAreRenamedPerProcess)
{
    b.procBegin("T");
    b.exprNar(2);
    b.typeScalar(0);
    b.declVar("s", false);
    b.procEnd();
    b.instantiationBegin("Q", 0, "T");
    b.instantiationEnd("Q", 0, "T", 0);
    b.process("Q");
    b.exprId("Q");
    b.exprDot("s");
    type_t member = top().getType();
    EXPECT_EQ(LABEL, member.getKind());
    EXPECT_EQ("Q::", member.getLabel(0));
    EXPECT_EQ("#scalarset0", member[0].getLabel(0));
    EXPECT_TRUE(errors().empty());
}

} // namespace
