// The layout tree's shapes: what declaring each kind of name builds, lookup
// through the scopes, and the dump.
#include "compiler/symbol.h"

#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "support/model_text.h"

using namespace ORVA;

namespace {

// Reads a model and lays out its global frame under a fresh root. The model is kept beside the
// tree, because tests compare tree nodes with the symbols of its frame. The constructor uses
// EXPECT because the ASSERT macros contain a return that a constructor does not allow.
struct Tree {
    modeltext::Model model;
    base::Pointer<Symbol> root = new Symbol();
    explicit Tree(const std::string& text) : model(modeltext::read(text))
    {
        EXPECT_TRUE(model.ok()) << model.errors();
        root->declareFrame(model->getGlobals().frame);
    }
    // Looks only at the direct children of the root and returns the first match, or null if there
    // is none. Where a template and its process share a name, this finds the one declared first,
    // so tests that need the process search for themselves.
    Symbol* child(const std::string& name) const
    {
        for (Symbol* s = root->first(); s; s = s->following())
            if (s->name == name)
                return s;
        return nullptr;
    }
};

std::vector<std::string> childNames(const Symbol* s)
{
    std::vector<std::string> names;
    for (Symbol* c = s->first(); c; c = c->following())
        names.push_back(c->name);
    return names;
}

// Completes a text that holds only declarations with a minimal process and system line. The
// leading space keeps it apart from the text before it.
const char* const kEmptySystem = " process P() { state s; init s; } system P;";

} // namespace

// The id of a global is its index in the model's frame. The built-in clock t(0) takes index 0, so
// the first name in the text has id 1, which is why frame[1] below is the symbol of a.
TEST(SymbolTree, GlobalsAreDeclaredInFrameOrderWithTheirFramePositions)
{
    Tree tree(std::string("int a; clock x; chan c;") + kEmptySystem);
    ASSERT_NE(tree.child("a"), nullptr);
    EXPECT_EQ(tree.child("t(0)")->id, 0) << "the reference clock is the first global";
    EXPECT_EQ(tree.child("a")->id, 1);
    EXPECT_EQ(tree.child("x")->id, 2);
    EXPECT_EQ(tree.child("c")->id, 3);
    EXPECT_EQ(tree.child("a")->symbol, tree.model->getGlobals().frame[1]);
    EXPECT_EQ(tree.child("a")->first(), nullptr) << "a scalar-like name is a leaf";
}

// The number of children does not depend on the array size: int a[3] has one child that stands for
// all three elements. Two dimensions give two levels, b over its rows over their cells.
TEST(SymbolTree, ArrayHasOneUnnamedElementChild)
{
    Tree tree(std::string("int a[3]; int b[2][4];") + kEmptySystem);
    Symbol* a = tree.child("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(childNames(a), std::vector<std::string>{""});
    EXPECT_EQ(a->first()->first(), nullptr);
    Symbol* b = tree.child("b");
    ASSERT_NE(b->first(), nullptr);
    EXPECT_EQ(childNames(b->first()), std::vector<std::string>{""}) << "each array level has its element";
}

TEST(SymbolTree, RecordFieldsCarryTheirFieldIndex)
{
    Tree tree(std::string("struct { int x; int y[2]; bool z; } r;") + kEmptySystem);
    Symbol* r = tree.child("r");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(childNames(r), (std::vector<std::string>{"x", "y", "z"}));
    // findChild goes by the field index, which starts at 0, and gives null for index 3, one past
    // the last field.
    EXPECT_EQ(r->findChild(1)->name, "y");
    EXPECT_EQ(r->findChild(2)->name, "z");
    EXPECT_TRUE(r->findChild(0)->symbol.isNull()) << "fields carry no model symbol";
    EXPECT_EQ(r->findChild(3), nullptr);
}

TEST(SymbolTree, ConstantRecordFieldsKeepTheConstantPrefix)
{
    Tree tree(std::string("typedef struct { int a; int b; } s_t; const s_t S = {1, 2};") + kEmptySystem);
    Symbol* s = tree.child("S");
    ASSERT_NE(s, nullptr);
    // The const is written on the record as a whole, yet the type of a single field still carries
    // it, so code that looks only at a field can tell that it is constant.
    EXPECT_TRUE(s->findChild(0)->type.is(Constants::CONSTANT));
    EXPECT_TRUE(s->hasValue);
    EXPECT_FALSE(s->value.empty());
}

// Names from nested blocks are laid out in one flat list under the function: the iteration
// variable i and the local m of the loop body follow l, with no node for the block.
TEST(SymbolTree, FunctionHasReturnValueThenParametersLocalsAndIterationVariables)
{
    Tree tree(std::string("typedef int[0,2] r_t; "
                          "void f(int p, int &q) { int l; for (i : r_t) { int m; m = i; } l = p; q = l; }") +
              kEmptySystem);
    Symbol* f = tree.child("f");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(childNames(f), (std::vector<std::string>{"return value", "p", "q", "l", "i", "m"}));
    EXPECT_TRUE(f->first()->type.is(Constants::VOID_TYPE)) << "a void function still has its return value";
    // The first child is the return value and the next is p, so the second step reaches q.
    Symbol* q = f->first()->following()->following();
    EXPECT_TRUE(q->isReference);
    EXPECT_EQ(childNames(q), std::vector<std::string>{"q"}) << "the referent is the reference's only child";
    // The child of q has the type without the reference prefix. This separates the cell that holds
    // the reference from the thing it refers to.
    EXPECT_FALSE(q->first()->type.is(Constants::REF));
}

TEST(SymbolTree, LookupSearchesTheScopeThenItsParents)
{
    Tree tree(std::string("int g; int f(int p) { return p + g; }") + kEmptySystem);
    Symbol* f = tree.child("f");
    Symbol* g = tree.child("g");
    ASSERT_NE(f, nullptr);
    const frame_t& globals = tree.model->getGlobals().frame;
    // indexOfName returns a signed value while the frame takes an unsigned index, hence the cast.
    symbol_t gSymbol = globals[static_cast<uint32_t>(globals.indexOfName("g"))];
    // f does not declare g, so the search goes on to the parent and finds it there. The search
    // runs only upwards, which is why the root cannot find p below.
    EXPECT_EQ(f->lookup(gSymbol), g);
    Symbol* p = f->first()->following();
    EXPECT_EQ(f->lookup(p->symbol), p);
    EXPECT_EQ(tree.root->lookup(p->symbol), nullptr) << "a function's locals are not seen from outside";
    EXPECT_EQ(tree.root->lookup(symbol_t()), nullptr);
}

TEST(SymbolTree, ProcessWithUnboundParametersIsAChainOfOneSymbolPerParameter)
{
    Tree tree("typedef int[0,1] a_t; typedef int[0,2] b_t; "
              "process P(const a_t a, const b_t b) { int x; state s; init s; } system P;");
    // The global frame holds the template "P" and, later, the process "P".
    Symbol* process = nullptr;
    // There is no break, so the loop ends with the last match, which is the process and not the
    // template of the same name.
    for (Symbol* s = tree.root->first(); s; s = s->following())
        if (s->name == "P")
            process = s;
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(process->type.getKind(), Constants::PROCESSSET);
    // Two unbound parameters put two levels above the contents. The chain is process, second,
    // innermost, each named P, and only the innermost holds the parameters, variables and
    // locations.
    Symbol* second = process->first();
    ASSERT_NE(second, nullptr);
    Symbol* innermost = second->first();
    ASSERT_NE(innermost, nullptr);
    EXPECT_EQ(childNames(process), std::vector<std::string>{"P"});
    EXPECT_EQ(childNames(second), std::vector<std::string>{"P"});
    EXPECT_EQ(childNames(innermost), (std::vector<std::string>{"a", "b", "x", "s"}));
    Symbol* a = innermost->first();
    EXPECT_TRUE(a->isParameter);
    EXPECT_TRUE(a->hasValue);
    EXPECT_TRUE(a->value.empty()) << "an unbound parameter has no argument";
    EXPECT_EQ(a->following()->id, 1);
    // The third child is x, so only the first two, a and b, are marked as parameters.
    EXPECT_FALSE(a->following()->following()->isParameter);
}

// With its only parameter bound, Q has kind PROCESS instead of PROCESSSET, and k hangs directly
// below it without a chain.
TEST(SymbolTree, BoundParameterTakesItsArgument)
{
    Tree tree("process P(const int k) { state s; init s; } Q = P(3); system Q;");
    Symbol* q = nullptr;
    // The kind is tested as well as the name, so another entry named Q in the frame would not be
    // taken for the process.
    for (Symbol* s = tree.root->first(); s; s = s->following())
        if (s->name == "Q" && s->type.getKind() == Constants::PROCESS)
            q = s;
    ASSERT_NE(q, nullptr);
    Symbol* k = q->first();
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->name, "k");
    EXPECT_TRUE(k->isParameter);
    ASSERT_FALSE(k->value.empty());
    EXPECT_EQ(k->value.getValue(), 3);
}

TEST(SymbolTree, VariablesTakeTheirInitialiserAsValue)
{
    Tree tree(std::string("int a = 4; clock x; int b;") + kEmptySystem);
    EXPECT_TRUE(tree.child("a")->hasValue);
    EXPECT_EQ(tree.child("a")->value.getValue(), 4);
    // hasValue and value answer different questions: b has a value cell, so hasValue is true, but
    // it has no initialiser, so value is empty.
    EXPECT_TRUE(tree.child("b")->hasValue);
    EXPECT_TRUE(tree.child("b")->value.empty());
    EXPECT_FALSE(tree.child("x")->hasValue) << "clocks have no value cells";
}

TEST(SymbolTree, OffsetsAreRelativeToTheParent)
{
    base::Pointer<Symbol> root = new Symbol();
    Symbol* a = root->addChild("a", type_t());
    Symbol* b = a->addChild("b", type_t());
    // The parent is placed first, since the offset stored for b is the distance from it: 7 - 5 =
    // 2. Reading the absolute offset adds the two again.
    a->setAbsoluteOffset(5);
    b->setAbsoluteOffset(7);
    EXPECT_EQ(a->offset, 5);
    EXPECT_EQ(b->offset, 2);
    EXPECT_EQ(b->getAbsoluteOffset(), 7);
}

TEST(SymbolTree, DumpIndentsChildrenByFourSpaces)
{
    base::Pointer<Symbol> root = new Symbol();
    Symbol* i = root->addChild("i", type_t::createPrimitive(Constants::INT));
    i->size = 1;
    i->offset = 3;
    std::ostringstream out;
    root->print(out, "");
    // The type texts come from toString, so the test fixes the layout of the dump but not how a
    // type is written. The root prints with the given indent, and its child adds four spaces.
    EXPECT_EQ(out.str(), "name: '', array: 0 to 0, size: 0, offset: 0, ref: 0, type: " + type_t().toString() +
                             "\n    name: 'i', array: 0 to 0, size: 1, offset: 3, ref: 0, type: " +
                             type_t::createPrimitive(Constants::INT).toString() + "\n");
}

TEST(SymbolTree, LongSiblingChainsAreFreedWithoutDeepRecursion)
{
    base::Pointer<Symbol> root = new Symbol();
    // Freeing the siblings by recursion from one to the next would need a stack frame for each of
    // the 200000 nodes.
    for (int i = 0; i < 200000; ++i)
        root->addChild("v", type_t());
    // Dropping the only counted reference to the root frees the whole tree at this line.
    root = nullptr; // must not exhaust the stack
    SUCCEED();
}
