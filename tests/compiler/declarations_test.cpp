// Declarations as cells: kinds, names, ranges, initial values, the layout
// errors, functions and state-set query blocks.
#include "compiled_model.h"

#include <gtest/gtest.h>

#include "lang/read/model_loading.h"
#include "lang/statement_builder.h"

using namespace compilertest;
using namespace ORVA;

namespace {

// The edge built around the declarations has the constant guard 1 and no other label, so models
// made here differ in their global declarations alone.
std::string global(const std::string& declarations) { return edgeModel(declarations, "guard 1;"); }

} // namespace

TEST(Declarations, LayoutFaultsAreModelErrorsAtTheirSource)
{
    // Each expected string has the form built by describe(): message, " @ ", source text at the
    // error position. The second case breaks two rules, as 7 also lies outside int[5,3], and
    // expects the fault of the bounds. In the last two Z is a constant 0, so the zero divisor is
    // met while compiling, once in an initialiser and once in a range bound.
    struct Case {
        const char* declarations;
        const char* expected;
    } cases[] = {
        {"int[0,5] v = 7;", "$Initial_value_out_of_range @ int[0,5]"},
        {"int[5,3] v = 7;", "$Upper_bound_must_be_larger_than_lower_bound @ int[5,3]"},
        {"const int Z = 0; const int K = 1 / Z;", "Division by zero @ 1 / Z"},
        {"const int Z = 0; int[0, 1 % Z] v;", "Division by zero @ 1 % Z"},
    };
    for (const Case& c : cases) {
        // With mustRead false the fixture does not report a read failure itself; the loop reports
        // it with the declaration and goes on to the next case. After such a failure nothing was
        // compiled and failed stays false.
        Compiled compiled(global(c.declarations), false);
        if (!compiled.model.ok()) {
            ADD_FAILURE() << c.declarations << " was refused before compiling:\n" << compiled.model.errors();
            continue;
        }
        EXPECT_TRUE(compiled.failed) << c.declarations;
        EXPECT_EQ(describe(compiled), c.expected) << c.declarations;
    }
}

TEST(Declarations, InitialValuesAndRanges)
{
    // Neither a nor b has an initialiser: 0 lies outside 2..5, so a takes 2, while the range of b
    // contains 0. m is the single meta variable, which the count at the end relies on.
    Compiled c(global("int[2,5] a; int[-3,3] b; bool t = 7; meta int[0,9] m = 4; int plain;"));
    ASSERT_FALSE(c.failed) << describe(c);
    // The constructor stores the initial values, so the reads by name below see them without an
    // edge having run. The state keeps a raw pointer to the system, so c must outlive it.
    ValuationState state(c.system.get());
    EXPECT_EQ(state["a"], 2) << "a range without 0 starts at its lower bound";
    EXPECT_EQ(state["b"], 0);
    EXPECT_EQ(state["t"], 1) << "a boolean initialised with 7 holds 1";
    EXPECT_EQ(state["m"], 4);
    EXPECT_EQ(c.var("plain")->getMin(), -32767);
    EXPECT_EQ(c.var("m")->getMax(), 9);
    EXPECT_EQ(c.system->getMetaVariables().size(), 1u);
}

TEST(Declarations, ConstantsArraysAndRecordsInLayoutOrder)
{
    Compiled c(global("const int K[3] = {1, 2, 3}; typedef struct { int x; bool y; } r_t; r_t a[2] = {{1, true}, {2, "
                      "false}};"));
    ASSERT_FALSE(c.failed) << describe(c);
    std::string layout = c.layout();
    // The newline is part of the searched text: without it ":const:1" would also be found in a
    // line ending in 10 or 12.
    EXPECT_NE(layout.find(":const:1\n"), std::string::npos) << layout;
    EXPECT_NE(layout.find(":const:2\n"), std::string::npos);
    EXPECT_NE(layout.find(":const:3\n"), std::string::npos);
    ValuationState state(c.system.get());
    EXPECT_EQ(state["a[0].x"], 1);
    EXPECT_EQ(state["a[0].y"], 1);
    EXPECT_EQ(state["a[1].x"], 2);
    EXPECT_EQ(state["a[1].y"], 0);
    // An element has two fields of one cell each, so a[i] starts at first + 2 * i with y right
    // after x; a[1].y is at first + 3.
    uint32_t first = c.var("a[0].x")->getIndex();
    EXPECT_EQ(c.var("a[0].y")->getIndex(), first + 1);
    EXPECT_EQ(c.var("a[1].x")->getIndex(), first + 2);
    EXPECT_EQ(c.var("a[1].y")->getIndex(), first + 3);
}

TEST(Declarations, BooleanArraysArePackedIntoStateWords)
{
    Compiled c(global("bool flags[3] = {true, false, true}; meta bool seen[2];"));
    ASSERT_FALSE(c.failed) << describe(c);
    ValuationState state(c.system.get());
    EXPECT_EQ(state["flags[0]"], 1);
    EXPECT_EQ(state["flags[1]"], 0);
    EXPECT_EQ(state["flags[2]"], 1);
    EXPECT_EQ(c.system->getStateWordCount(), 1) << "three flags share one word";
    EXPECT_EQ(c.system->getMetaWordCount(), 1);
}

TEST(Declarations, ChannelsGetConsecutiveIdsInLayoutOrder)
{
    Compiled c(global("chan a; broadcast chan b; urgent chan u[3];"));
    ASSERT_FALSE(c.failed) << describe(c);
    // The fixture empties the channel table before compiling, so ids start at 1 whatever ran
    // earlier: a is 1, b is 2, u[0] to u[2] are 3 to 5. A wrong count ends the test here, before
    // the lookups by id.
    ASSERT_EQ(ChannelInfo::count(), 5u);
    EXPECT_EQ(ChannelInfo::get(1).name, "a");
    EXPECT_TRUE(ChannelInfo::get(2).broadcast);
    for (int id = 3; id <= 5; ++id) {
        EXPECT_TRUE(ChannelInfo::get(id).urgent) << id;
        EXPECT_EQ(ChannelInfo::get(id).name, "u[" + std::to_string(id - 3) + "]");
    }
    EXPECT_EQ(ChannelInfo::urgentCount(), 3u);
}

TEST(Declarations, FunctionOccupiesEntryReturnParameterAndLocalCells)
{
    Compiled c(global("int before; int f(int p) { int l = p; return l; } int after;"));
    ASSERT_FALSE(c.failed) << describe(c);
    // The distance counts the cell of before itself and the four cells of f: 1 + 4 = 5.
    EXPECT_EQ(c.var("after")->getIndex() - c.var("before")->getIndex(), 5u)
        << "entry address, return address, parameter and local lie between";
}

TEST(Declarations, FunctionLocalClocksAndChannelsAreRefused)
{
    // The checker refuses them first; the compiler refuses them on its own too.
    Compiled c(global(""));
    ASSERT_FALSE(c.failed);
    Symbol* scope = c.compiler->getScope();
    for (auto [kind, message] : {std::pair(Constants::CLOCK, "$Clock_type_not_allowed,_please_use_a_reference"),
                                 std::pair(Constants::CHANNEL, "$Channel_type_not_allowed,_please_use_a_reference")}) {
        Symbol* local = scope->addChild("y", type_t::createPrimitive(kind));
        try {
            // The symbol was made by hand and goes straight to the compiler, so the reader and its
            // checks play no part in the refusal.
            c.compiler->declareLocalVariable("", local);
            ADD_FAILURE() << message;
        } catch (const CompileError& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

TEST(Declarations, ReferenceParameterBoundToAConstantRefersToAConstantCell)
{
    // k is a reference but its argument 4 is no variable, so the compiler has to supply a cell to
    // refer to. out starts at 0, so the 4 read at the end must have come through k when the update
    // ran.
    Compiled c("int[0,9] out; process P(const int &k) { state s; init s; trans s -> s { assign out = k; }; } "
               "Q = P(4); system Q;");
    ASSERT_FALSE(c.failed) << describe(c);
    ValuationState state(c.system.get());
    firstEdge(c)->getUpdate()->evaluate(&state);
    EXPECT_EQ(state["out"], 4);
}

TEST(Declarations, QueryBlocksNestBeneathEachOther)
{
    Compiled c(global("int[0,9] v = 3;"));
    ASSERT_FALSE(c.failed) << describe(c);
    // Query blocks are built by the property reader; here one by hand: { int n = 2; n = n + v; }
    auto block = [&](const char* name) {
        frame_t frame = frame_t::createChildFrame(c.model->getGlobals().frame);
        auto* b = new BlockStatement(frame);
        type_t type = type_t::createRange(type_t::createPrimitive(Constants::INT), expression_t::createConstant(0),
                                          expression_t::createConstant(100));
        auto* variable = new variable_t();
        variable->symbol = frame.addSymbol(name, type, variable);
        variable->initialiser = expression_t::createConstant(2);
        symbol_t v = c.model->getGlobals().frame[uint32_t(c.model->getGlobals().frame.indexOfName("v"))];
        expression_t n = expression_t::createIdentifier(variable->symbol);
        // These nodes are built by hand and not read from text, so their types are set here.
        n.setType(type);
        expression_t vid = expression_t::createIdentifier(v);
        vid.setType(v.getType());
        expression_t sum = expression_t::createBinary(Constants::PLUS, n, vid, {}, type_t::createPrimitive(Constants::INT));
        b->push(new ExprStatement(expression_t::createBinary(Constants::ASSIGN, n, sum, {}, type)));
        // The caller owns both objects and holds them until the test ends, so they outlive
        // compiling and running the block.
        return std::pair(std::unique_ptr<BlockStatement>(b), std::unique_ptr<variable_t>(variable));
    };
    auto [first, firstVariable] = block("n");
    auto [second, secondVariable] = block("m");
    Symbol* root = c.compiler->getScope();
    // compileBlock returns the address that execute() takes and leaves the compiler in the new
    // block's scope. The second block therefore lands beneath the first.
    int32_t a = c.compiler->compileBlock(first.get());
    Symbol* firstScope = c.compiler->getScope();
    int32_t b = c.compiler->compileBlock(second.get());
    EXPECT_EQ(c.compiler->getScope()->parent, firstScope);
    EXPECT_EQ(firstScope->parent, root);
    ValuationState state(c.system.get());
    // The initialiser is not run again, so with v = 3 the two runs take n from 2 to 5 and then to
    // 8. The other block runs once and takes m from 2 to 5.
    c.compiler->getProgram()->execute(&state, a);
    c.compiler->getProgram()->execute(&state, a);
    c.compiler->getProgram()->execute(&state, b);
    EXPECT_EQ(c.var("n")->getValue(nullptr), 8) << "static cells keep their values between runs";
    EXPECT_EQ(c.var("m")->getValue(nullptr), 5);
}

TEST(Declarations, LayoutTreeSizesAndOffsets)
{
    Compiled c("typedef struct { int f; int g[2]; } r_t; int a[3]; r_t r; int[0,9] v; "
               "process P(int[0,9] &ref) { state s; init s; } Q = P(v); system Q;");
    ASSERT_FALSE(c.failed) << describe(c);
    // Searches the direct children of a scope and gives null when none has the name; nested scopes
    // are not entered.
    auto find = [&](Symbol* scope, const std::string& name) {
        for (Symbol* s = scope->first(); s; s = s->following())
            if (s->name == name)
                return s;
        return static_cast<Symbol*>(nullptr);
    };
    Symbol* root = c.compiler->getRoot();
    Symbol* a = find(root, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->size, 3);
    EXPECT_EQ(a->lower, 0);
    EXPECT_EQ(a->upper, 2);
    Symbol* r = find(root, "r");
    EXPECT_EQ(r->size, 3);
    EXPECT_EQ(r->findChild(0)->offset, 0);
    EXPECT_EQ(r->findChild(1)->offset, 1);
    EXPECT_EQ(uint32_t(r->getAbsoluteOffset()), c.var("r.f")->getIndex());
    Symbol* q = nullptr;
    // Name and kind are both compared, so a symbol Q that is not a process is passed over.
    for (Symbol* s = root->first(); s; s = s->following())
        if (s->name == "Q" && s->type.getKind() == Constants::PROCESS)
            q = s;
    ASSERT_NE(q, nullptr);
    Symbol* ref = q->first();
    ASSERT_TRUE(ref->isReference);
    EXPECT_EQ(ref->size, 1) << "a reference occupies one cell";
    // The cell is evaluated without a state, so what it holds must not depend on one: it is the
    // index of v's cell, not the value of v.
    Variable* cell = c.system->getVariable(uint32_t(ref->getAbsoluteOffset()));
    EXPECT_EQ(cell->evaluate(nullptr), int32_t(c.var("v")->getIndex())) << "it holds the referenced cell";
}
