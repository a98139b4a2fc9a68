// Typing of expressions: the operator tables, the predicate chain, and one
// error at the innermost failing node.
#include <map>

#include <gtest/gtest.h>

#include "check_fixture.h"

namespace ORVA::test {
namespace {

using namespace Constants;

// Types expressions one at a time in a shared model and compares either the kind of the result or
// the reported messages with their spans. The declarations and the small process below are joined
// into the model text, and a hook adds the cost variable that the text lacks. Rows that should
// succeed also require an empty error list, because some rules report an error and still give the
// node a type. The last tests cover that distinction, queries with sup, and typing the same tree
// twice.
const char* kDeclarations =
    "clock x, y; int i, j; bool b; int a[3]; chan c, d; urgent chan u; broadcast chan bc;"
    "typedef scalar[3] S; typedef scalar[3] R; S s; R r; int as[S];"
    "struct { int f; bool g; } st; int k = 2;"
    "void touch() { i++; } void idle() { } int twice(int v, int &w) { return 2 * v; }";

const char* kSystem = " process P() { state s0; init s0; } system P;";

// Prefixes are stripped first, so a const or urgent type is named by the kind beneath it. A kind
// outside the table comes back as its number, which keeps a failed comparison readable.
std::string kindName(const type_t& type)
{
    static const std::map<kind_t, std::string> names = {
        {INT, "int"},           {BOOL, "bool"},       {CLOCK, "clock"},         {DIFF, "diff"},
        {RATE, "rate"},         {COST, "cost"},       {INVARIANT, "invariant"}, {INVARIANT_WR, "invariant with rates"},
        {GUARD, "guard"},       {CONSTRAINT, "constraint"}, {FORMULA, "formula"}, {CHANNEL, "chan"},
        {VOID_TYPE, "void"},    {SCALAR, "scalar"},   {RECORD, "struct"},
    };
    kind_t kind = type.stripPrefixes().getKind();
    auto it = names.find(kind);
    return it == names.end() ? "kind " + std::to_string(kind) : it->second;
}

class ExpressionTyping : public testing::Test {
protected:
    static void addCost(TimedAutomataSystem& s)
    {
        // The rows with cost' and cost += depend on this variable; no declaration in the text
        // provides it.
        s.addVariable(s.getGlobals(), type_t::createPrimitive(COST), "cost", expression_t());
    }
    CheckedModel model{std::string(kDeclarations) + kSystem, addCost};
};

// The expected type is a name from kindName and not a kind_t value, so a mismatch prints words.
struct TypeCase {
    const char* text;
    const char* type; // expected kind name when typing succeeds
};

TEST_F(ExpressionTyping, OperatorsGiveTheTypesOfTheirTables)
{
    // Bounds are classed by direction, not by the side the clock is on: 5 > x bounds x from above
    // like x < 5 and is an invariant. A conjunction takes the weaker class, so x > 1 && x < 5 is a
    // guard. A disjunction keeps the class of its clock part only beside a plain bool; x < 5 || x
    // > 10 drops to a constraint. The quantifiers behave alike: forall keeps the invariant of x <
    // q, exists does not.
    const TypeCase cases[] = {
        // arithmetic: clocks move by ints, two clocks give a difference
        {"i + 1", "int"}, {"b + 1", "int"}, {"x + 1", "clock"}, {"1 + x", "clock"}, {"x - 1", "clock"},
        {"x - y", "diff"}, {"(x - y) + 1", "diff"}, {"-i", "int"}, {"i * j % 3 << 1", "int"},
        // comparisons: upper bounds are invariants, lower bounds guards
        {"x < 5", "invariant"}, {"5 > x", "invariant"}, {"x <= y", "invariant"}, {"x - y < 3", "invariant"},
        {"5 < x", "guard"}, {"x > 5", "guard"}, {"x == 5", "guard"}, {"x != 5", "constraint"},
        // two clocks (or clock expressions) are not plain values to compare
        {"x != y", "constraint"}, {"x != y + 1", "constraint"}, {"x - 3 != y", "constraint"},
        {"x == y + 1", "guard"},
        {"i < j", "bool"}, {"i == b", "bool"}, {"c == d", "bool"}, {"s == s", "bool"}, {"st == st", "bool"},
        // the predicate chain through the logical operators
        {"b && x < 5", "invariant"}, {"x < 5 || b", "invariant"}, {"b || x > 2", "guard"},
        {"x < 5 || x > 10", "constraint"}, {"x > 1 && x < 5", "guard"}, {"!(x < 5)", "constraint"},
        {"!b", "bool"}, {"x != 1 && b", "constraint"},
        // rates stand beside the chain
        {"x' == 0", "invariant with rates"}, {"x' == 0 && x <= 5", "invariant with rates"},
        {"b || x' == 1", "invariant with rates"}, {"cost' == 3", "invariant with rates"},
        // quantifiers, sums and the inline if
        {"forall (q : int[0,2]) a[q] > 0", "bool"}, {"forall (q : int[0,2]) x < q", "invariant"},
        {"exists (q : int[0,2]) x < q", "constraint"}, {"sum (q : int[0,2]) a[q]", "int"},
        {"b ? x : y", "clock"}, {"b ? 1 : 2", "int"}, {"b ? c : d", "chan"},
        // assignments
        {"i = 2", "int"}, {"x = 0", "clock"}, {"cost += 2", "cost"}, {"i += b", "int"}, {"i++", "int"},
        {"i <<= 2", "int"}, {"st = st", "struct"},
        // subscripts, calls, commas
        {"a[i] + 1", "int"}, {"as[s]", "int"}, {"twice(1, i)", "int"}, {"i = 1, j", "int"}, {"touch()", "void"},
    };
    for (const TypeCase& c : cases) {
        auto typed = model.typeExpression(c.text);
        EXPECT_TRUE(typed.ok) << c.text << ": " << testing::PrintToString(typed.errors);
        EXPECT_TRUE(typed.errors.empty()) << c.text << ": " << testing::PrintToString(typed.errors);
        // An expression that failed may carry no type, and its failure has been reported above, so
        // the kind is compared only on success.
        if (typed.ok) {
            EXPECT_EQ(c.type, kindName(typed.expr.getType())) << c.text;
        }
    }
}

struct ErrorCase {
    const char* text;
    // The list is compared whole and in order, so an additional follow-up error fails the row too.
    Reports errors;     // "message @ text of the span"
    bool fails = true;  // some rules report and still type the node
};

TEST_F(ExpressionTyping, EachTypeErrorIsReportedOnceAtItsNode)
{
    // An operand that fails silences the nodes around it: (x * 2) < 5 is reported at x * 2 alone.
    // A quantifier or sum over a clock gives two errors, one at the body and one at the whole
    // expression. Calls are checked argument by argument, so twice(x, x) gives two errors, and
    // twice(1, 2) fails because the constant 2 cannot bind to the reference w. S and R both have
    // three elements but are different sets, so r is no index for as.
    const ErrorCase cases[] = {
        {"x + y", {"$Type_error @ x + y"}},
        {"x * 2", {"$Type_error @ x * 2"}},
        {"2 - x", {"$Type_error @ 2 - x"}},
        {"b + x", {"$Type_error @ b + x"}},
        {"(x * 2) < 5", {"$Type_error @ x * 2"}},
        {"x' == 0 || x' == 1", {"$Type_error @ x' == 0 || x' == 1"}},
        {"x' == 0 && x > 3", {"$Type_error @ x' == 0 && x > 3"}},
        {"i' == 0", {"$Type_error @ i'"}},
        {"forall (q : int[0,2]) x", {"$Boolean_expected @ x", "$Type_error @ forall (q : int[0,2]) x"}},
        {"sum (q : int[0,2]) x", {"$Integer_expected @ x", "$Type_error @ sum (q : int[0,2]) x"}},
        {"sum (q : int[0,2]) i++", {"$Expression_must_be_side-effect_free @ i++"}, false},
        {"b++", {"$Integer_expected @ b++"}},
        {"5++", {"$Left_hand_side_value_expected @ 5"}},
        {"i = x", {"$Incompatible_types @ i = x"}},
        {"cost += x", {"$Increment_operator_can_only_be_used_for_integers_and_cost_variables @ cost += x"}, false},
        {"x -= 1", {"$Non-integer_types_must_use_regular_assignment_operator @ x -= 1"}},
        {"i[0]", {"$Array_expected @ i"}},
        {"as[i] + 1", {"$Incompatible_type @ i"}, false},
        {"as[r] + 1", {"$Incompatible_type @ r"}},
        {"b ? 1 : x", {"$Incompatible_arguments_to_inline_if @ b ? 1 : x"}},
        {"x ? 1 : 2", {"$First_argument_of_inline_if_must_be_an_integer @ x ? 1 : 2"}},
        {"c, d", {"$Incompatible_type_for_comma_expression @ c"}},
        {"twice(x, x)", {"$Incompatible_argument @ x", "$Incompatible_argument @ x"}},
        {"twice(1, 2)", {"$Incompatible_argument @ 2"}},
    };
    for (const ErrorCase& c : cases) {
        auto typed = model.typeExpression(c.text);
        EXPECT_EQ(c.errors, typed.errors) << c.text;
        // The flag says that typing fails, the result says that it succeeded, hence the negation.
        EXPECT_EQ(!c.fails, typed.ok) << c.text;
    }
}

TEST_F(ExpressionTyping, SomeRulesReportWithoutFailing)
{
    // '+=' reports its own message and keeps the target's type.
    auto plus = model.typeExpression("cost += x");
    // The error is recorded although typing succeeds, so the returned flag alone does not tell
    // whether a model is free of errors.
    EXPECT_TRUE(plus.ok);
    EXPECT_EQ("cost", kindName(plus.expr.getType()));

    // A mismatched subscript still types the element: the sum reports nothing more.
    auto subscript = model.typeExpression("as[i] + 1");
    EXPECT_TRUE(subscript.ok);
    EXPECT_EQ("int", kindName(subscript.expr.getType()));

    // A comma warns about a left operand without effect, not about one with.
    EXPECT_EQ((Reports{"$Expression_does_not_have_any_effect @ i"}), model.typeExpression("i, j = 1").warnings);
    // Here the left operand assigns i, so dropping its value loses nothing and no warning is due.
    EXPECT_TRUE(model.typeExpression("i = 1, j").warnings.empty());
}

TEST_F(ExpressionTyping, SupremumQueriesAskForClocksAndPureIntegers)
{
    // This test uses a model of its own, without the cost variable, because sup is checked as a
    // whole query and not through typeExpression.
    CheckedModel m(std::string(kDeclarations) + kSystem);
    EXPECT_EQ((Reports{}), m.checkProperties("sup: x, y"));
    // The query as a whole is a formula whatever its list holds. The access through at throws if
    // no property was stored.
    EXPECT_EQ("formula", kindName(m.lastProperties.at(0).getType()));
    EXPECT_EQ((Reports{"$Expression_must_be_side-effect_free @ i++"}), m.checkProperties("sup: x, i++"));
    EXPECT_EQ((Reports{"$Type_error @ c"}), m.checkProperties("sup: c"));
}

TEST_F(ExpressionTyping, AFailedNodeKeepsItsTypeAndTypingRepeatsTheSameResult)
{
    auto first = model.typeExpression("x + 1 < 5");
    ASSERT_TRUE(first.ok);
    type_t before = first.expr.getType();
    // The count is taken after the first typing, so any error from the second pass over the same
    // tree would show as a difference.
    size_t errors = model.system.getErrors().size();
    EXPECT_TRUE(model.checker->checkExpression(first.expr));
    EXPECT_EQ(errors, model.system.getErrors().size());
    EXPECT_EQ(kindName(before), kindName(first.expr.getType()));

    auto failed = model.typeExpression("x * 2");
    EXPECT_FALSE(failed.ok);
    // A failed node never receives a type and still equals a default type_t, which is how code
    // that holds only the tree can recognise it.
    EXPECT_TRUE(failed.expr.getType() == type_t());
}

} // namespace
} // namespace ORVA::test
