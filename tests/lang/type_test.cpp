/*
 * Builds types as trees of nodes and checks how the queries read them. The recurring question is
 * which wrapper nodes a query looks through and where it stops, because const, label, range and
 * reference nodes are all separate layers around the type itself. Operations that change a type
 * return a new tree and leave the old one alone. Comparing two handles with EXPECT_EQ therefore
 * also shows whether a node is shared or was newly made.
 */
#include "lang/type.h"

#include <gtest/gtest.h>

#include "lang/expression.h"

using namespace ORVA;
using namespace ORVA::Constants;

namespace {

type_t prim(kind_t kind) { return type_t::createPrimitive(kind); }
// Takes the kind first so that nested wrappers read from the outside in. It is also used with
// kinds that are not prefixes, to get a node of that kind with one child.
type_t prefix(kind_t kind, const type_t& t) { return type_t::createPrefix(t, kind); }
type_t intRange(int lo, int hi)
{
    return type_t::createRange(prim(INT), expression_t::createConstant(lo), expression_t::createConstant(hi));
}

TEST(Type, EmptyHandleIsUnknown)
{
    // A handle without a node still answers each query below, so callers need no separate test for
    // emptiness.
    type_t empty;
    EXPECT_EQ(UNKNOWN, empty.getKind());
    EXPECT_TRUE(empty.unknown());
    EXPECT_TRUE(empty.is(UNKNOWN));
    EXPECT_FALSE(empty.isIntegral());
    EXPECT_FALSE(empty.isPrefix());
    EXPECT_EQ("unknown", empty.toString());
}

TEST(Type, IsPrefixByKind)
{
    // Each kind is wrapped around an int, which shows that the kind of the outer node decides and
    // not the fact that it has a child. REF, RANGE and LABEL are wrappers too but do not count as
    // prefixes.
    const kind_t notPrefix[] = {RATE, ARRAY, UNKNOWN, VOID_TYPE, CLOCK, INT, BOOL, SCALAR, LOCATION, CHANNEL,
                                COST, INVARIANT, INVARIANT_WR, GUARD, DIFF, CONSTRAINT, FORMULA, BRANCHPOINT,
                                RANGE, LABEL, RECORD, REF, TYPEDEF, PROCESS, PROCESSSET, INSTANCE, FUNCTION};
    for (kind_t k : notPrefix)
        EXPECT_FALSE(prefix(k, prim(INT)).isPrefix()) << k;
    const kind_t isPrefix[] = {CONSTANT, SPARE_PREFIX, URGENT, COMMITTED, BROADCAST, META};
    for (kind_t k : isPrefix)
        EXPECT_TRUE(prefix(k, prim(INT)).isPrefix()) << k;
}

TEST(Type, KindTestLooksThroughWrappers)
{
    // The test for a kind passes through prefixes, ranges, references and labels, and stops at
    // arrays and typedefs. For the last positive case it goes META, CONSTANT, RANGE, INT.
    type_t i = prim(INT);
    struct Case {
        const char* name;
        type_t type;
        bool isInt;
    } cases[] = {
        {"int", i, true},
        {"const int", prefix(CONSTANT, i), true},
        {"range over int", intRange(0, 3), true},
        {"ref int", type_t::createPrefix(i, REF), true},
        {"label over int", type_t::createLabel(i, "T"), true},
        {"meta const range", prefix(META, prefix(CONSTANT, intRange(1, 2))), true},
        {"array of int", type_t::createArray(i, intRange(0, 1)), false},
        {"typedef of int", type_t::createTypeDef("T", i), false},
        {"bool", prim(BOOL), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.isInt, c.type.is(INT)) << c.name;
}

TEST(Type, PredicateChain)
{
    // The predicates widen from left to right: once a kind answers true, it stays true in the
    // columns after it. GUARD, for example, is no invariant but is a guard, a constraint and a
    // formula. The last three kinds are outside the chain.
    struct Case {
        kind_t kind;
        bool integral, invariant, guard, constraint, formula;
    } cases[] = {
        {INT, true, true, true, true, true},
        {BOOL, true, true, true, true, true},
        {INVARIANT, false, true, true, true, true},
        {GUARD, false, false, true, true, true},
        {CONSTRAINT, false, false, false, true, true},
        {FORMULA, false, false, false, false, true},
        {INVARIANT_WR, false, false, false, false, false},
        {DIFF, false, false, false, false, false},
        {CLOCK, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        type_t t = prefix(CONSTANT, prim(c.kind)); // wrappers do not change the answers
        EXPECT_EQ(c.integral, t.isIntegral()) << c.kind;
        EXPECT_EQ(c.invariant, t.isInvariant()) << c.kind;
        EXPECT_EQ(c.guard, t.isGuard()) << c.kind;
        EXPECT_EQ(c.constraint, t.isConstraint()) << c.kind;
        EXPECT_EQ(c.formula, t.isFormula()) << c.kind;
    }
}

TEST(Type, Constancy)
{
    type_t i = prim(INT);
    type_t ci = prefix(CONSTANT, i);
    // The two answers are not opposites. A struct with one const and one plain field is neither,
    // and an empty struct is both, because a condition on every field holds when there are none.
    // Code must not replace one query by the negation of the other.
    struct Case {
        const char* name;
        type_t type;
        bool constant, nonConstant;
    } cases[] = {
        {"int", i, false, true},
        {"const int", ci, true, false},
        {"array of const int", type_t::createArray(ci, intRange(0, 1)), true, false},
        {"mixed struct", type_t::createRecord({ci, i}, {"a", "b"}), false, false},
        {"const struct", type_t::createRecord({ci, ci}, {"a", "b"}), true, false},
        {"empty struct", type_t::createRecord({}, {}), true, true},
        {"function", type_t::createFunction(i, {i}, {"p"}), false, false},
        {"process", type_t::createPrimitive(PROCESS), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.constant, c.type.isConstant()) << c.name;
        EXPECT_EQ(c.nonConstant, c.type.isNonConstant()) << c.name;
    }
}

TEST(Type, GetSubAtReappliesPrefixesAndDropsReferences)
{
    type_t i = prim(INT);
    type_t constArray = prefix(CONSTANT, type_t::createArray(i, intRange(0, 2)));
    // The const belongs to the array node, so getSub wraps the element in a new CONSTANT node.
    // Without that, an element of a const array would look writable.
    type_t sub = constArray.getSub();
    EXPECT_EQ(CONSTANT, sub.getKind());
    EXPECT_NE(constArray, sub);
    EXPECT_EQ(position_t(0, -1), sub.getPosition());
    EXPECT_EQ(i, sub[0]);

    type_t refArray = type_t::createPrefix(type_t::createArray(i, intRange(0, 2)), REF);
    // A reference is not carried over, and the result is the element type itself.
    EXPECT_EQ(i, refArray.getSub());

    EXPECT_EQ(RANGE, constArray.getArraySize().getKind());
}

TEST(Type, StripAndRecordAccess)
{
    type_t i = prim(INT);
    type_t record = type_t::createRecord({i, prim(BOOL)}, {"a", "b"});
    type_t wrapped = prefix(CONSTANT, type_t::createLabel(record, "S"));
    // Both layers, the prefix and the label, are removed, and the result is the original struct
    // node. The record queries below look through the same layers.
    EXPECT_EQ(record, wrapped.stripPrefixes());
    EXPECT_EQ(2u, wrapped.getRecordSize());
    EXPECT_EQ("b", wrapped.getRecordLabel(1));
    EXPECT_EQ(1, wrapped.findIndexOf("b"));
    EXPECT_EQ(0, wrapped.findIndexOf("a"));
    EXPECT_EQ(-1, wrapped.findIndexOf("c"));
    // Names are compared exactly, so a trailing blank is enough to miss.
    EXPECT_EQ(-1, wrapped.findIndexOf("a "));

    // Prefixes sit both outside and between the array levels, and stripArray has to remove them on
    // the way: URGENT, ARRAY, CONSTANT, ARRAY, then the int.
    type_t nested = prefix(URGENT, type_t::createArray(prefix(CONSTANT, type_t::createArray(i, i)), i));
    EXPECT_EQ(i, nested.stripArray());
}

TEST(Type, GetRangeFollowsFirstChildren)
{
    expression_t lo = expression_t::createConstant(1), hi = expression_t::createConstant(9);
    // The range lies two layers down, below META and a label, and getRange hands back the very
    // expressions it was built with.
    type_t r = prefix(META, type_t::createLabel(type_t::createRange(prim(INT), lo, hi), "T"));
    auto range = r.getRange();
    EXPECT_EQ(lo, range.first);
    EXPECT_EQ(hi, range.second);
}

TEST(Type, RenameOnlyTouchesLabelNodes)
{
    type_t i = prim(INT);
    // The name T is used both as a field name and as a label, to show that rename tells the two
    // apart.
    type_t record = type_t::createRecord({type_t::createLabel(i, "T"), i}, {"T", "x"});
    type_t renamed = record.rename("T", "U");
    EXPECT_NE(record, renamed);
    EXPECT_EQ("T", renamed.getLabel(0));           // field name stays
    EXPECT_EQ("U", renamed[0].getLabel(0));        // label node renamed
    EXPECT_EQ("T", record[0].getLabel(0));         // original untouched
    EXPECT_EQ("(struct T:(label U:(int)) x:(int))", renamed.toString());
}

TEST(Type, FactoriesShapeTheirChildren)
{
    frame_t frame = frame_t::createFrame();
    frame.addSymbol("a", prim(INT));
    frame.addSymbol("b", prim(CLOCK));
    type_t process = type_t::createProcess(frame);
    type_t instance = type_t::createInstance(frame);
    // The set is made from the instance type, not from the frame, and shares the child types with
    // it.
    type_t set = type_t::createProcessSet(instance);
    for (const type_t& t : {process, instance, set}) {
        ASSERT_EQ(2u, t.size());
        EXPECT_EQ("a", t.getLabel(0));
        EXPECT_EQ(CLOCK, t[1].getKind());
    }
    EXPECT_EQ(PROCESS, process.getKind());
    EXPECT_EQ(INSTANCE, instance.getKind());
    EXPECT_EQ(PROCESSSET, set.getKind());
    EXPECT_EQ(instance[0], set[0]); // shared

    type_t fn = type_t::createFunction(prim(VOID_TYPE), {prim(INT)}, {"p"});
    ASSERT_EQ(2u, fn.size());
    // The return type is the first child and has an empty label, so parameter number 0 is child 1.
    EXPECT_EQ("", fn.getLabel(0));
    EXPECT_EQ("p", fn.getLabel(1));

    type_t range = type_t::createRange(prim(INT), expression_t::createConstant(0),
                                       expression_t::createConstant(1), position_t(3, 7));
    // A range has three children: the base type, then the lower and the upper bound. The bounds
    // are UNKNOWN nodes that hold an expression and carry the position given.
    EXPECT_EQ(UNKNOWN, range[1].getKind());
    EXPECT_EQ(position_t(3, 7), range[2].getPosition());
}

TEST(Type, SubstReplacesHeldExpressions)
{
    frame_t frame = frame_t::createFrame();
    symbol_t n = frame.addSymbol("N", prim(INT));
    type_t t = type_t::createRange(prim(INT), expression_t::createConstant(0), expression_t::createIdentifier(n));
    // The upper bound N becomes 5 in the result, while the original type still refers to the
    // identifier.
    type_t s = t.subst(n, expression_t::createConstant(5));
    EXPECT_EQ(5, s.getRange().second.getValue());
    EXPECT_EQ(IDENTIFIER, t.getRange().second.getKind());
}

TEST(TypeText, Texts)
{
    type_t i = prim(INT);
    // Kinds that toString has no word for are printed as type(number), with their child after it
    // if there is one.
    struct Case {
        type_t type;
        const char* text;
    } cases[] = {
        {i, "(int)"},
        {prefix(CONSTANT, i), "(const (int))"},
        {intRange(0, 3), "(range (int) \"0\" \"3\")"},
        {type_t::createRecord({i, i}, {"a", "b"}), "(struct a:(int) b:(int))"},
        {prim(INVARIANT_WR), "(type(610))"},
        {prefix(META, i), "(type(662) (int))"},
        {type_t::createTypeDef("T", i), "(def T:(int))"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.type.toString());
}

TEST(TypeRelease, LongChainsOfTypesAreFreedWithoutNestedDestructors)
{
    // Each node is held just by the one around it, so dropping the outermost handle frees a chain
    // of about a million. If each destructor called the next, that depth would exhaust the call
    // stack.
    type_t t = type_t::createPrimitive(INT);
    for (int k = 1; k < 1000000; ++k)
        t = k % 3 ? type_t::createPrefix(t, k % 2 ? CONSTANT : META) : type_t::createLabel(t, "t");
    // The last step is k = 999999, which is divisible by 3 and therefore adds a label.
    EXPECT_EQ(LABEL, t.getKind());
    t = type_t();
    EXPECT_TRUE(t.unknown());
}

} // namespace
