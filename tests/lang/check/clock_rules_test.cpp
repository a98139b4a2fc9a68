// The invariant split, the value and return type classes, and the magnitude
// of the constants that clock bounds and clock values bring into the zones.
#include <gtest/gtest.h>

#include "check_fixture.h"
#include "dbm/bound.h"

namespace ORVA::test {
namespace {

using namespace Constants;

// Checks three decisions of the type checker that concern clocks: how an invariant is split into a
// retained conjunction and a cost rate, which types count as values or as return types, and how
// large a constant beside a clock may be. The split tests share a fixture model; they type an
// expression in it and hand the typed tree to splitInvariant. The type class test builds its types
// by hand and needs no model. The limit tests run whole models and queries and compare each
// message together with the text of its span.
class InvariantSplitting : public testing::Test {
protected:
    static void declareCost(TimedAutomataSystem& s)
    {
        // The model text declares no c, so the rows that use c' depend on this hook to put a cost
        // variable into the globals.
        s.addVariable(s.getGlobals(), type_t::createPrimitive(COST), "c", expression_t());
    }
    CheckedModel m{"clock x, y; bool a, b; process P() { state s; init s; } system P;", declareCost};
};

TEST_F(InvariantSplitting, RetainsBoundsAndClockRatesAndTakesOutCostRates)
{
    struct Case {
        const char* invariant;
        const char* retained;
        const char* costRate; // "" for none
        int costRates;
        bool strict;
        bool clockRate;
    };
    // The retained text starts from the constant 1, and each kept part is joined on with &&. For
    // c' == 3 && x <= 5 the rate 3 is taken out and 1 && x <= 5 remains; with nothing but cost
    // rates the bare 1 is left. Two cost rates give a count of 2 and the later rate. A conjunction
    // without rates is kept whole, hence the parentheses in the last row.
    const Case cases[] = {
        {"x <= 5", "1 && x <= 5", "", 0, false, false},
        {"x < 5", "1 && x < 5", "", 0, true, false},
        {"x <= 5 && x' == 0", "1 && x <= 5 && x' == 0", "", 0, false, true},
        {"c' == 3 && x <= 5", "1 && x <= 5", "3", 1, false, false},
        {"c' == 1 && c' == 2", "1", "2", 2, false, false},
        {"b || x' == 0", "1 && (b || x' == 0)", "", 0, false, true},
        {"x' == 0 || b", "1 && (x' == 0 || b)", "", 0, false, false},
        {"a || (b || x' == 0)", "1 && (a || (b || x' == 0))", "", 0, false, true},
        {"x <= 3 && y < 4", "1 && (x <= 3 && y < 4)", "", 0, true, false},
    };
    for (const Case& c : cases) {
        auto typed = m.typeExpression(c.invariant);
        // The split works on the classes that typing gives the nodes, so a row that fails to type
        // ends the test here.
        ASSERT_TRUE(typed.ok) << c.invariant;
        InvariantSplit split;
        m.checker->splitInvariant(split, typed.expr, false);
        EXPECT_EQ(c.retained, split.invariant.toString()) << c.invariant;
        EXPECT_EQ(c.costRate, split.costRate.empty() ? "" : split.costRate.toString()) << c.invariant;
        EXPECT_EQ(c.costRates, split.costRateCount) << c.invariant;
        EXPECT_EQ(c.strict, split.strict) << c.invariant;
        EXPECT_EQ(c.clockRate, split.clockRate) << c.invariant;
    }
}

TEST_F(InvariantSplitting, TheRetainedConjunctionTakesTheSpanAndClassOfItsLastPart)
{
    auto typed = m.typeExpression("x <= 5 && x' == 0");
    InvariantSplit split;
    m.checker->splitInvariant(split, typed.expr, false);
    // Index 1 is the right operand, x' == 0, which is joined on last. The node at index 0 of the
    // result is 1 && x <= 5, built before any rate was seen, so it is still a plain INVARIANT.
    EXPECT_EQ(typed.expr[1].getPosition(), split.invariant.getPosition());
    EXPECT_EQ(INVARIANT_WR, split.invariant.getType().getKind());
    EXPECT_EQ(INVARIANT, split.invariant[0].getType().getKind());
}

TEST(TypeClasses, ValueTypesAndReturnTypes)
{
    type_t integer = type_t::createPrimitive(INT);
    type_t ranged = type_t::createRange(integer, expression_t::createConstant(0), expression_t::createConstant(5));
    type_t clock = type_t::createPrimitive(CLOCK);
    type_t channel = type_t::createPrimitive(CHANNEL);
    type_t record = type_t::createRecord({integer, type_t::createPrimitive(BOOL)}, {"a", "b"});
    type_t clocks = type_t::createArray(clock, ranged);
    type_t channels = type_t::createArray(channel, ranged);
    type_t constant = type_t::createPrefix(integer, CONSTANT);

    // An array goes by its element: an array of clocks is a value type, an array of channels is
    // not. The default type_t, which has no kind set, is refused as well.
    EXPECT_TRUE(TypeChecker::isValueType(clocks));
    EXPECT_TRUE(TypeChecker::isValueType(record));
    EXPECT_TRUE(TypeChecker::isValueType(constant));
    EXPECT_TRUE(TypeChecker::isValueType(ranged));
    EXPECT_FALSE(TypeChecker::isValueType(channel));
    EXPECT_FALSE(TypeChecker::isValueType(channels));
    EXPECT_FALSE(TypeChecker::isValueType(type_t::createPrimitive(VOID_TYPE)));
    EXPECT_FALSE(TypeChecker::isValueType(type_t()));

    EXPECT_TRUE(TypeChecker::isValidReturnType(ranged));
    EXPECT_TRUE(TypeChecker::isValidReturnType(type_t::createPrimitive(BOOL)));
    EXPECT_TRUE(TypeChecker::isValidReturnType(record));
    // The return rule is narrower than the value rule: the const int and the clock array both
    // passed above and are refused here.
    EXPECT_FALSE(TypeChecker::isValidReturnType(constant));
    EXPECT_FALSE(TypeChecker::isValidReturnType(clocks));
    EXPECT_FALSE(TypeChecker::isValidReturnType(clock));
}

struct RangeCase {
    const char* globals;
    const char* labels;
    Reports errors;
};

TEST(ClockConstants, BoundsBeyondTheZoneLimitAreRefused)
{
    // The rows are literal numbers on either side of the limit, so a changed limit must stop the
    // build instead of leaving rows that test the wrong values.
    static_assert(DBM_MAX_CONSTANT == 536870911, "the cases below sit at the zone limit");
    // A variable counts with its declared range: small * 1000 reaches at most 1000 * 1000 =
    // 1000000 and passes, while big can reach 1000000000 and is refused. Comparisons and
    // assignments of plain integers have no such limit, as the last two rows show.
    const RangeCase cases[] = {
        {"", "guard x > 536870911;", {}},
        {"", "guard x > 536870912;", {"$Out_of_range_clock_constraint @ x > 536870912"}},
        {"", "guard x - y < -536870911;", {}},
        {"", "guard x - y < -536870912;", {"$Out_of_range_clock_constraint @ x - y < -536870912"}},
        {"", "guard x + 600000000 > 5;", {"$Out_of_range_clock_constraint @ x + 600000000 > 5"}},
        {"", "guard x + 300000000 > 300000000;", {}},
        {"const int N = 300000000 * 2;", "guard x == N;", {"$Out_of_range_clock_constraint @ x == N"}},
        {"int[0, 1000000000] big;", "guard x != big;", {"$Out_of_range_clock_constraint @ x != big"}},
        {"int[0, 1000] small;", "guard x < small * 1000;", {}},
        {"", "guard x < i * 100000;", {"$Out_of_range_clock_constraint @ x < i * 100000"}},
        {"", "assign x = 536870912;", {"$Out_of_range_clock_constraint @ x = 536870912"}},
        {"", "assign x = 536870911, i = 600000000;", {}},
        {"", "guard i > 600000000;", {}},
    };
    for (const RangeCase& c : cases)
        EXPECT_EQ(c.errors, checkErrors(edgeModel(c.globals, c.labels))) << c.labels;
}

TEST(ClockConstants, InvariantsPropertiesAndParametersFollowTheSameLimit)
{
    EXPECT_EQ((Reports{"$Out_of_range_clock_constraint @ x <= 700000000"}),
              checkErrors(invariantModel("", "x <= 700000000")));

    // A parameter's value is only known per instance: the compiler bounds it.
    EXPECT_EQ((Reports{}), checkErrors("clock x; process P(const int k) { state s { x <= k }; init s; } "
                                       "Q = P(700000000); system Q;"));

    // A query is checked against a model that has already been checked, and its constants meet the
    // same limit.
    CheckedModel m(edgeModel("", ""));
    EXPECT_EQ((Reports{"$Out_of_range_clock_constraint @ x > 600000000"}), m.checkProperties("E<> x > 600000000"));
}

} // namespace
} // namespace ORVA::test
