/*
 * Drives a builder by hand with the calls a parser would make, then checks the types, symbols,
 * statements and messages that result. Operands come first: types go on typeStack and expressions
 * on fragmentStack, and a later declaration or statement call consumes them. Statements land in
 * the block on top of blockStack, which beginFunction opens and declFuncEnd closes. The later
 * tests break that pairing on purpose to check how open blocks, scopes and pending parameters are
 * unwound. Mistakes in the modelled program appear in errors(), while several misuses of the call
 * order throw std::logic_error.
 */
#include "lang/statement_builder.h"

#include <gtest/gtest.h>

#include "builder_fixture.h"

using namespace ORVA;
using namespace ORVA::Constants;
using namespace ORVA::test;

namespace {

class StatementBuilderTest : public BuilderTest {
protected:
    // Opens "int name(<pending parameters>)" with the given return type code.
    void beginFunction(const char* name, bool isVoid = false)
    {
        if (isVoid)
            b.typeVoid();
        else
            b.typeInt(0);
        // Takes the return type pushed above and the parameters gathered by earlier declParameter
        // calls, so parameters must be declared before this helper runs.
        b.declFuncBegin(name);
    }
    // The function declared last, whether still open or already closed; several tests use this to
    // inspect a body after declFuncEnd.
    function_t& lastFunction() { return system.getGlobals().functions.back(); }
    BlockStatement* body() { return lastFunction().body; }
};

TEST_F(StatementBuilderTest, ArrayOfASizeIndexesFromZeroToSizeMinusOne)
{
    b.typeInt(0);
    b.exprNar(3);
    // Consumes the size 3 from fragmentStack; the argument 0 selects the element type at the top
    // of typeStack.
    b.typeArrayOfSize(0);
    type_t array = topType();
    EXPECT_EQ(ARRAY, array.getKind());
    type_t index = array.getArraySize();
    EXPECT_TRUE(index.is(RANGE));
    EXPECT_EQ(0, index.getRange().first.getValue());
    EXPECT_EQ(MINUS, index.getRange().second.getKind()); // 3 - 1, not folded
    EXPECT_EQ("3 - 1", index.getRange().second.toString());
    EXPECT_TRUE(b.fragmentStack.empty());
    EXPECT_TRUE(errors().empty());
}

// A rejected index type is reported, but an array is still built, so the kind and the element are
// checked in every row.
TEST_F(StatementBuilderTest, ArrayOfATypeChecksTheIndex)
{
    struct Case {
        const char* name;
        void (*pushIndex)(TestBuilder&);
        // False expects exactly one message, the one about the index type; true expects none.
        bool ok;
    } cases[] = {
        {"bool", [](TestBuilder& t) { t.typeBool(0); }, false},
        {"const int", [](TestBuilder& t) { t.typeInt(1); }, false},
        {"int", [](TestBuilder& t) { t.typeInt(0); }, true},
        {"scalar set", [](TestBuilder& t) { t.exprNar(3); t.typeScalar(0); }, true},
    };
    for (const Case& c : cases) {
        system.clearErrors();
        b.typeClock();
        c.pushIndex(b);
        // The top type is the index and position 1, the clock below it, is the element. The array
        // replaces both, which leaves one type to pop.
        b.typeArrayOfType(1);
        EXPECT_EQ(ARRAY, topType().getKind()) << c.name;
        EXPECT_EQ(CLOCK, topType()[0].getKind()) << c.name;
        EXPECT_EQ(c.ok ? Messages{} : Messages{"$Array_must_be_defined_over_an_integer_range_or_a_scalar_set"},
                  errors())
            << c.name;
        b.typePop();
    }
}

TEST_F(StatementBuilderTest, ArrayOfTypeReplacesTheNthTypeFromTheTop)
{
    // int a[int][3]: the type-written dimension's index type stays below while
    // the size-written one is reported.
    b.typeBool(0);     // element
    b.typeInt(0);      // index of the outer, type-written dimension
    b.exprNar(3);
    b.typeArrayOfSize(1); // inner dimension: element is 2nd from the top
    // The size came from fragmentStack, so no type was consumed. Positions count from the top: 0
    // is still the int index and 1 is now bool[3].
    EXPECT_EQ(2u, b.typeStack.size());
    EXPECT_EQ(ARRAY, b.typeStack[1].getKind());
    // Uses the int on top as the index of an outer array over bool[3], so the outermost size is
    // int while stripArray still reaches bool.
    b.typeArrayOfType(1);
    EXPECT_EQ(1u, b.typeStack.size());
    EXPECT_EQ(BOOL, topType().stripArray().getKind());
    EXPECT_TRUE(topType().getArraySize().is(INT));
    EXPECT_THROW(b.typeArrayOfType(1), std::logic_error); // no element below the index
}

TEST_F(StatementBuilderTest, StructFields)
{
    b.typeInt(1);
    b.structField("c");
    b.typeClock();
    b.structField("k");
    b.typeInt(0);
    b.structField("inner");
    // The second argument says how many of the latest fields to take. Taking 1 collects only
    // "inner" and leaves c and k waiting for the outer struct.
    b.typeStruct(0, 1); // struct { int inner; }
    b.structField("s");
    b.typeStruct(8, 3);
    // The constant c and the clock k give one message each, in field order, yet both stay in the
    // record, which therefore still has c, k and s.
    EXPECT_EQ((Messages{"$Constant_fields_not_allowed_in_struct", "$Invalid_type_in_structure"}), errors());
    type_t record = topType();
    EXPECT_EQ(META, record.getKind());
    // Size and labels are read through the META wrapper, with no need to strip it first.
    EXPECT_EQ(3u, record.getRecordSize());
    EXPECT_EQ("c", record.getRecordLabel(0));
    EXPECT_EQ("s", record.getRecordLabel(2));
    EXPECT_EQ(RECORD, record[0][2].getKind());

    b.typeStruct(0, 0); // a struct whose body failed to parse
    EXPECT_EQ(0u, topType().size());
    // The outer struct used up the pending fields, so asking for one more breaks the call order
    // and throws.
    EXPECT_THROW(b.typeStruct(0, 1), std::logic_error);
}

TEST_F(StatementBuilderTest, TypedefDeclaresANameInTheInnermostScope)
{
    b.typeInt(0);
    b.declTypeDef("T");
    symbol_t t;
    // Stops the test on failure, because t would stay an empty handle and the checks below would
    // read through it.
    ASSERT_TRUE(system.getGlobals().frame.resolve("T", t));
    EXPECT_EQ(TYPEDEF, t.getType().getKind());
    EXPECT_EQ("T", t.getType().getLabel(0));
    EXPECT_EQ(nullptr, t.getData());
    EXPECT_TRUE(b.typeStack.empty());
}

TEST_F(StatementBuilderTest, VariableChecks)
{
    struct Case {
        const char* name;
        void (*pushType)(TestBuilder&);
        // When set, a 0 is pushed as the initialiser and declVar is told to take it.
        bool init;
        // Declares the variable in the body of a new function instead of in the global
        // declarations.
        bool inFunction;
        Messages errors;
    } cases[] = {
        {"clock with initialiser", [](TestBuilder& t) { t.typeClock(); }, true, false, {"$Cannot_have_initialiser"}},
        {"const int without initialiser", [](TestBuilder& t) { t.typeInt(1); }, false, false,
         {"$Constants_must_have_an_initialiser"}},
        {"array of constants without initialiser",
         [](TestBuilder& t) { t.typeInt(1); t.exprNar(2); t.typeArrayOfSize(0); }, false, false,
         {"$Constants_must_have_an_initialiser"}},
        {"int with initialiser", [](TestBuilder& t) { t.typeInt(0); }, true, false, {}},
        {"scalar set in a function", [](TestBuilder& t) { t.exprNar(2); t.typeScalar(0); }, false, true,
         {"$Type_is_not_allowed_in_functions"}},
        {"array over a scalar set in a function",
         [](TestBuilder& t) { t.typeInt(0); t.exprNar(2); t.typeScalar(0); t.typeArrayOfType(1); }, false, true,
         {"$Type_is_not_allowed_in_functions"}},
        {"array over a scalar set with initialiser",
         [](TestBuilder& t) { t.typeInt(0); t.exprNar(2); t.typeScalar(0); t.typeArrayOfType(1); }, true, false,
         {"$Cannot_have_initialiser"}},
        {"int in a function", [](TestBuilder& t) { t.typeInt(0); }, false, true, {}},
    };
    int counter = 0;
    for (const Case& c : cases) {
        system.clearErrors();
        // Each row gets its own names, such as v4 inside function fv4, so that no row adds a
        // duplicate definition message to another.
        std::string name = "v" + std::to_string(counter++);
        // The function is void, so closing its body without a return adds no message to the
        // expected ones.
        if (c.inFunction)
            beginFunction(("f" + name).c_str(), true);
        c.pushType(b);
        if (c.init)
            b.exprNar(0);
        b.declVar(name.c_str(), c.init);
        // A rejected variable is still declared, so its name must be last in the matching list in
        // the error rows too.
        if (c.inFunction) {
            EXPECT_EQ(name, lastFunction().variables.back().symbol.getName()) << c.name;
            b.declFuncEnd();
        } else {
            EXPECT_EQ(name, system.getGlobals().variables.back().symbol.getName()) << c.name;
        }
        EXPECT_EQ(c.errors, errors()) << c.name;
        EXPECT_TRUE(b.fragmentStack.empty()) << c.name;
        EXPECT_TRUE(b.typeStack.empty()) << c.name;
    }
}

TEST_F(StatementBuilderTest, InitialiserListsAndExpressionLists)
{
    b.exprNar(1);
    // The label travels on the type of the top expression until declInitialieserList moves it to
    // the record type of the whole list.
    b.declFieldInit("a");
    b.exprTrue();
    b.declFieldInit("");
    b.declInitialieserList(2);
    expression_t list = top();
    EXPECT_EQ(LIST, list.getKind());
    EXPECT_EQ(2u, list.getSize());
    type_t record = list.getType();
    EXPECT_EQ(RECORD, record.getKind());
    EXPECT_EQ("a", record.getLabel(0));
    EXPECT_EQ("", record.getLabel(1));
    EXPECT_EQ(INT, list[0].getType().getKind()); // the label is gone from the element
    EXPECT_EQ(BOOL, list[1].getType().getKind());

    b.exprNar(5);
    b.exprNar(6);
    // Three elements are taken: 5, 6 and the initialiser list beneath them. That leaves one
    // fragment, with 6 at index 2.
    b.declExprList(3);
    EXPECT_EQ(1u, b.fragmentStack.size());
    EXPECT_EQ(LIST, top().getKind());
    EXPECT_TRUE(top().getType().unknown());
    EXPECT_EQ(6, top()[2].getValue());
}

TEST_F(StatementBuilderTest, FunctionParametersAndBody)
{
    b.typeInt(0);
    // Parameters wait in pendingParameters until declFuncBegin claims them; the second argument
    // asks for a reference, seen below as a REF type.
    b.declParameter("byValue", false);
    b.typeInt(0);
    b.declParameter("byRef", true);
    beginFunction("f");
    type_t type = lastFunction().symbol.getType();
    // Parameters start at entry 1 of the function type, so two of them give size 3 and byRef sits
    // at entry 2.
    ASSERT_EQ(3u, type.size());
    EXPECT_EQ("byValue", type.getLabel(1));
    EXPECT_EQ(REF, type[2].getKind());
    EXPECT_EQ(position_t(0, -1), type[2].getPosition());
    EXPECT_EQ(0u, b.pendingParameters.getSize());
    ASSERT_NE(nullptr, body());
    EXPECT_EQ(2u, body()->frame.getSize());
    // The parameter symbols are handed over rather than just listed, so their owner is the body's
    // frame and they disappear with its scope.
    EXPECT_TRUE(body()->frame[0].belongsTo(body()->frame));

    // The name resolves only while the function's scope is open; the end of the test shows that
    // the global frame does not know it.
    b.exprId("byRef");
    b.returnStatement(true);
    b.declFuncEnd();
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(nullptr, b.currentFunction);
    EXPECT_TRUE(b.blockStack.empty());
    EXPECT_EQ(1u, b.scopeStack.size());
    symbol_t gone;
    EXPECT_FALSE(system.getGlobals().frame.resolve("byRef", gone));
}

// Builds "int f() { if (c) return 1; [else return 2;] }" and ends it.
TEST_F(StatementBuilderTest, ReturnChecks)
{
    struct Case {
        const char* name;
        bool isVoid;
        // Shapes 0 and 1 go through the if calls; 2 and 3 append a single return, with and without
        // a value.
        int shape; // 0: if without else, 1: if with returning else, 2: valued return, 3: bare return
        Messages errors;
    } cases[] = {
        {"if without else", false, 0, {"$Return_statement_expected"}},
        {"if with both branches returning", false, 1, {}},
        {"void with a valued return", true, 2, {"$return_with_a_value_in_function_returning_void"}},
        {"non-void with a bare return", false, 3, {"$return_with_no_value_in_function_returning_non-void"}},
        {"void with a bare return", true, 3, {}},
    };
    int counter = 0;
    for (const Case& c : cases) {
        system.clearErrors();
        beginFunction(("f" + std::to_string(counter++)).c_str(), c.isVoid);
        if (c.shape <= 1) {
            b.ifBegin();
            b.exprTrue();
            b.exprNar(1);
            b.returnStatement(true);
            if (c.shape == 1) {
                b.ifElse();
                b.exprNar(2);
                b.returnStatement(true);
            }
            // The flag has to agree with whether ifElse was called, since it tells ifEnd if there
            // is an else branch to take besides the then branch.
            b.ifEnd(c.shape == 1);
        } else {
            if (c.shape == 2)
                b.exprNar(1);
            b.returnStatement(c.shape == 2);
        }
        BlockStatement* fbody = body();
        // Close the function before reading the messages: whether a return is missing can only be
        // judged on the complete body. The saved pointer stays usable because the body outlives
        // this call.
        b.declFuncEnd();
        EXPECT_EQ(c.errors, errors()) << c.name;
        // A refused return is still appended, and an if has absorbed its branches, so each shape
        // leaves exactly one statement.
        ASSERT_EQ(1u, fbody->size()) << c.name;
        if (c.shape == 2) {
            auto* ret = dynamic_cast<ReturnStatement*>(fbody->back());
            ASSERT_NE(nullptr, ret) << c.name;
            EXPECT_EQ(1, ret->value.getValue()) << c.name; // kept with its value
        }
        EXPECT_TRUE(b.fragmentStack.empty()) << c.name;
    }
}

TEST_F(StatementBuilderTest, RecursionAndDuplicates)
{
    beginFunction("f", true);
    // The function's own name resolves inside its body, which is what makes the recursive call
    // expressible and the check necessary.
    b.exprId("f");
    b.exprCallBegin();
    b.exprCallEnd(0);
    b.exprStatement();
    b.declFuncEnd();
    EXPECT_EQ((Messages{"$Recursion_is_not_allowed"}), errors());

    system.clearErrors();
    beginFunction("f", true);
    b.exprNar(1);
    b.exprStatement();
    b.declFuncEnd();
    EXPECT_EQ((Messages{"$Duplicate_definition_of f"}), errors());
    // The duplicate is recorded as a second function, so body() below refers to it and not to the
    // first f.
    EXPECT_EQ(2u, system.getGlobals().functions.size());
    EXPECT_EQ(1u, body()->size()); // the duplicate's body was still read
}

TEST_F(StatementBuilderTest, LoopsAndConditionals)
{
    beginFunction("f", true);
    declareInt("i");
    // for (i = 0; i < 3; i++) ;
    b.exprId("i");
    b.exprNar(0);
    b.exprAssignment(ASSIGN);
    b.exprId("i");
    b.exprNar(3);
    b.exprBinary(LT);
    b.exprId("i");
    b.exprPostIncrement();
    // Three complete expressions must be waiting on fragmentStack in source order: i = 0, i < 3
    // and i++. The body's statement comes between forBegin and forEnd.
    b.forBegin();
    b.emptyStatement();
    b.forEnd();
    // while (i) i--;
    b.whileBegin();
    b.exprId("i");
    // The first i is the condition and stays on fragmentStack under the body's expression.
    // exprStatement takes only i--, so whileEnd finds the condition on top.
    b.exprId("i");
    b.exprPostDecrement();
    b.exprStatement();
    b.whileEnd();
    // do { assert(i); } while (i);
    b.doWhileBegin();
    b.blockBegin();
    b.exprId("i");
    b.assertStatement();
    b.blockEnd();
    // The condition of a do-while follows its body, so it is pushed after the block is closed and
    // just before doWhileEnd.
    b.exprId("i");
    b.doWhileEnd();
    // for (j : int[0,2]) ;
    b.exprNar(0);
    b.exprNar(2);
    // Turns the bounds 0 and 2 from fragmentStack into the type that iterationBegin takes for j.
    b.typeBoundedInt(0);
    b.iterationBegin("j");
    b.emptyStatement();
    b.iterationEnd("j");

    BlockStatement* fbody = body();
    b.declFuncEnd();
    EXPECT_TRUE(errors().empty());
    // Exactly four: each loop body was moved out of the function's block into its loop and is not
    // listed a second time.
    ASSERT_EQ(4u, fbody->size());
    auto it = fbody->begin();
    auto* loop = dynamic_cast<ForStatement*>(*it++);
    ASSERT_NE(nullptr, loop);
    EXPECT_EQ("i = 0", loop->init.toString());
    EXPECT_EQ("i < 3", loop->cond.toString());
    EXPECT_EQ("i++", loop->step.toString());
    EXPECT_NE(nullptr, dynamic_cast<EmptyStatement*>(loop->stat));
    auto* whileLoop = dynamic_cast<WhileStatement*>(*it++);
    ASSERT_NE(nullptr, whileLoop);
    EXPECT_NE(nullptr, dynamic_cast<ExprStatement*>(whileLoop->stat));
    auto* doLoop = dynamic_cast<DoWhileStatement*>(*it++);
    ASSERT_NE(nullptr, doLoop);
    auto* inner = dynamic_cast<BlockStatement*>(doLoop->stat);
    ASSERT_NE(nullptr, inner);
    EXPECT_EQ(1u, inner->size());
    auto* iteration = dynamic_cast<IterationStatement*>(*it++);
    ASSERT_NE(nullptr, iteration);
    EXPECT_EQ("j", iteration->symbol.getName());
    // A plain bounded int was pushed, so the constant wrapper comes from iterationBegin.
    EXPECT_EQ(CONSTANT, iteration->symbol.getType().getKind());
    EXPECT_NE(nullptr, dynamic_cast<EmptyStatement*>(iteration->stat));
    EXPECT_EQ(2u, lastFunction().variables.size()); // i and j
    EXPECT_EQ(1u, b.scopeStack.size());
    EXPECT_TRUE(b.fragmentStack.empty());
}

TEST_F(StatementBuilderTest, IterationWithoutBodyGetsAnEmptyOneNotItself)
{
    beginFunction("f", true);
    // An earlier statement in the same block shows whether iterationEnd wrongly reaches back for a
    // body.
    b.emptyStatement();
    b.typeInt(0);
    b.iterationBegin("j");
    b.iterationEnd("j"); // nothing was appended for the body
    BlockStatement* fbody = body();
    b.declFuncEnd();
    ASSERT_EQ(2u, fbody->size());
    auto* iteration = dynamic_cast<IterationStatement*>(fbody->back());
    ASSERT_NE(nullptr, iteration);
    // An iteration that held itself as its body would send a walk or its destructor into endless
    // recursion.
    EXPECT_NE(iteration, iteration->stat);
    EXPECT_NE(nullptr, dynamic_cast<EmptyStatement*>(iteration->stat));
    EXPECT_NE(nullptr, dynamic_cast<EmptyStatement*>(*fbody->begin())); // the earlier statement stays
}

TEST_F(StatementBuilderTest, EndsWithoutABodyTakeAnEmptyStatement)
{
    beginFunction("f", true);
    b.exprTrue();
    // There was no whileBegin and no body, but the condition must still be on fragmentStack.
    b.whileEnd(); // an empty block: nothing to take
    BlockStatement* fbody = body();
    ASSERT_EQ(1u, fbody->size());
    auto* loop = dynamic_cast<WhileStatement*>(fbody->back());
    ASSERT_NE(nullptr, loop);
    EXPECT_NE(nullptr, dynamic_cast<EmptyStatement*>(loop->stat));
    b.declFuncEnd();
}

TEST_F(StatementBuilderTest, ReturnOutsideAFunctionLeavesOneStatement)
{
    // The test owns the query block, while blockStack holds only a plain pointer to it. No
    // function is open, so the return below has nothing to belong to.
    std::unique_ptr<BlockStatement> query(b.openQueryBlock());
    b.emptyStatement();
    // while (true) return 1;
    b.whileBegin();
    b.exprTrue();
    b.exprNar(1);
    // The value is consumed even though the return is refused, which keeps fragmentStack balanced
    // so that whileEnd finds its own condition.
    b.returnStatement(true);
    b.whileEnd();
    EXPECT_EQ((Messages{"$Cannot_return_outside_of_function_declaration"}), errors());
    ASSERT_EQ(2u, query->size());
    auto* loop = dynamic_cast<WhileStatement*>(query->back());
    ASSERT_NE(nullptr, loop);
    EXPECT_NE(nullptr, dynamic_cast<EmptyStatement*>(loop->stat));
    EXPECT_NE(nullptr, dynamic_cast<EmptyStatement*>(*query->begin())); // not stolen by the loop
    EXPECT_TRUE(b.fragmentStack.empty());
    // Drop the plain pointer before query frees the block at the end of the test; the builder in
    // the fixture lives longer.
    b.blockStack.pop_back();
}

TEST_F(StatementBuilderTest, FunctionEndUnwindsOnlyToItsOwnBody)
{
    // A block below the function (a query block) must survive the function's end.
    std::unique_ptr<BlockStatement> query(b.openQueryBlock());
    beginFunction("f", true);
    // Counted with f's scope already open, so scopes - 1 below is the depth before f began.
    size_t scopes = b.scopeStack.size();
    b.blockBegin();
    b.blockBegin(); // two blocks a syntax error left open
    b.emptyStatement();
    b.declFuncEnd();
    // The body of f and both nested blocks are popped, which makes the query block current again.
    ASSERT_EQ(1u, b.blockStack.size());
    EXPECT_EQ(query.get(), b.blockStack.back());
    EXPECT_EQ(scopes - 1, b.scopeStack.size());
    EXPECT_EQ(nullptr, b.currentFunction);
    EXPECT_EQ(0u, lastFunction().body->size()); // the abandoned blocks were dropped, the body kept
    b.emptyStatement();
    EXPECT_EQ(1u, query->size());
    b.blockStack.pop_back();
}

TEST_F(StatementBuilderTest, AbandonedFunctionIsClosedBeforeTheNextOne)
{
    // Gives f a name that exists only in its scope, so a failed lookup of p below proves that this
    // scope was closed.
    b.typeInt(0);
    b.declParameter("p", false);
    beginFunction("f", true);
    b.blockBegin(); // the parse of f ends here without declFuncEnd
    BlockStatement* fbody = body();

    // Starting g has to close f first. Otherwise g's body would be stacked on f's open blocks and
    // could still see p.
    beginFunction("g", true);
    EXPECT_NE(fbody, body());
    EXPECT_EQ(1u, b.blockStack.size());
    EXPECT_EQ(body(), b.blockStack.back());
    EXPECT_THROW(b.exprId("p"), TypeException); // f's scope is gone
    // exprId leaves a fragment behind even when it throws, so it is removed by hand.
    b.fragmentStack.pop();
    b.declFuncEnd();
    EXPECT_EQ(1u, b.scopeStack.size());

    beginFunction("h", true);
    b.parseBegin(); // a new text starts: h was abandoned
    EXPECT_EQ(nullptr, b.currentFunction);
    EXPECT_TRUE(b.blockStack.empty());
    EXPECT_EQ(1u, b.scopeStack.size());
}

TEST_F(StatementBuilderTest, ParseAbortClosesWhatTheParseOpened)
{
    b.typeInt(0);
    b.declParameter("kept", false);
    // Marks the state that parseAbort returns to: the parameter declared before this call survives
    // and the one declared after it is dropped.
    b.parseBegin();
    b.typeInt(0);
    b.declParameter("dropped", false);
    b.typeInt(0);
    b.structField("x");
    b.parseAbort();
    EXPECT_EQ(1u, b.pendingParameters.getSize());
    EXPECT_EQ("kept", b.pendingParameters[0].getName());
    b.typeStruct(0, 0);
    b.typePop();

    b.parseBegin();
    // The abort below has to unwind several things at once: the function body, a nested block, the
    // scope of an unfinished iteration and a loose expression.
    beginFunction("f", true);
    b.blockBegin();
    b.typeInt(0);
    b.iterationBegin("i");
    b.exprNar(1);
    b.parseAbort();
    EXPECT_EQ(nullptr, b.currentFunction);
    EXPECT_TRUE(b.blockStack.empty());
    EXPECT_TRUE(b.fragmentStack.empty());
    EXPECT_EQ(1u, b.scopeStack.size());
    // The aborted function stays declared with its body, but nothing from the unfinished blocks
    // was added to it.
    EXPECT_EQ(0u, body()->size());
}

TEST_F(StatementBuilderTest, MisusedBlockEndsAreRefused)
{
    EXPECT_THROW(b.blockEnd(), std::logic_error);
    beginFunction("f", true);
    EXPECT_THROW(b.blockEnd(), std::logic_error); // the body is not a nested block
    // The refused call must leave the body on blockStack, or declFuncEnd could no longer close f
    // properly.
    EXPECT_EQ(body(), b.blockStack.back());
    b.declFuncEnd();
    EXPECT_THROW(b.emptyStatement(), std::logic_error); // no block at all
}

} // namespace
