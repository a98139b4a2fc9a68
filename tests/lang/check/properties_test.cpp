// Properties checked against a loaded model.
#include <gtest/gtest.h>

#include "check_fixture.h"

namespace ORVA::test {
namespace {

using namespace Constants;

class Properties : public testing::Test {
protected:
    // Q is a second process made from the same template, so lists can name two processes. Each
    // test gets a fresh model, but errors pile up in it during a test.
    CheckedModel m{"clock x, y; int i; bool b; process P() { state s; init s; } Q = P(); system P, Q;"};
};

TEST_F(Properties, QueriesMustBeSideEffectFreeFormulasWithoutNesting)
{
    ASSERT_TRUE(m.errors().empty()) << testing::PrintToString(m.errors());
    // Each case pairs a query with its reports in order, the part blamed standing after the "@".
    // An empty list means the query is accepted. "i++" draws two reports, since it has an effect
    // and is no formula either.
    const std::pair<const char*, Reports> cases[] = {
        {"E<> i > 1", {}},
        {"A[] x < 5 || b", {}},
        {"b --> i > 2", {}},
        {"A[ b U i > 1 ]", {}},
        {"A[] E<> b", {"$Nesting_of_path_quantifiers_is_not_allowed @ E<> b"}},
        {"(E<> b) --> b", {"$Nesting_of_path_quantifiers_is_not_allowed @ E<> b"}},
        {"i > 1", {"$Property_must_be_a_valid_formula @ i > 1"}},
        {"x < 5", {"$Property_must_be_a_valid_formula @ x < 5"}},
        {"E<> i++ > 0", {"$Property_must_be_side-effect_free @ E<> i++ > 0"}},
        {"i++", {"$Property_must_be_side-effect_free @ i++", "$Property_must_be_a_valid_formula @ i++"}},
        {"E<> x * 2 > 1", {"$Type_error @ x * 2"}},
    };
    for (const auto& [text, errors] : cases)
        EXPECT_EQ(errors, m.checkProperties(text)) << text;
}

TEST_F(Properties, ObservationListsMustNameProcesses)
{
    EXPECT_EQ((Reports{}), m.checkProperties("{P, Q} <= {P}"));
    ASSERT_EQ(1u, m.lastProperties.size());
    EXPECT_TRUE(m.lastProperties[0].getType().is(FORMULA));
    EXPECT_EQ((Reports{}), m.checkProperties("{} <= {Q}"));
    // One operand that is no process spoils the list, and the report names the whole list, not
    // just i.
    EXPECT_EQ((Reports{"$List_of_processes_expected @ {P, i}"}), m.checkProperties("{P, i} <= {Q}"));

    // A bare '<=' is read as such a comparison: both operands are refused, and
    // it is not called "no formula".
    EXPECT_EQ((Reports{"$List_of_processes_expected @ i", "$List_of_processes_expected @ 2"}),
              m.checkProperties("i <= 2"));
    EXPECT_TRUE(m.lastProperties[0].getType().is(FORMULA));
}

TEST_F(Properties, ControlObjectivesMayHoldPathFormulas)
{
    // The readers have no control objectives; the checker handles them all the same.
    auto typed = m.typeExpression("b");
    // The tree is put together by hand from a typed operand, because no query text leads to a
    // CONTROL node.
    expression_t inner = expression_t::createUnary(EF, typed.expr);
    expression_t objective = expression_t::createUnary(CONTROL, inner);
    m.checker->checkProperty(objective);
    EXPECT_TRUE(m.errors().empty()) << testing::PrintToString(m.errors());
    EXPECT_TRUE(objective.getType().is(FORMULA));
}

TEST_F(Properties, ObservedControlObjectivesBoundClocksWeaklyBelowAndStrictlyAbove)
{
    // A null message marks an accepted goal. Swapped operands count alike: "5 <= x" is the weak
    // lower bound x >= 5. An equality also bounds the clock weakly from above, so "5 == x" is
    // refused.
    const std::pair<const char*, const char*> cases[] = {
        {"x <= 5", "$Clock_lower_bound_must_be_weak_and_upper_bound_strict"},
        {"x > 5", "$Clock_lower_bound_must_be_weak_and_upper_bound_strict"},
        {"5 == x", "$Clock_lower_bound_must_be_weak_and_upper_bound_strict"},
        {"x != 5", "$Clock_lower_bound_must_be_weak_and_upper_bound_strict"},
        {"x < 5", nullptr},
        {"x >= 5", nullptr},
        {"5 <= x", nullptr},
        {"x - y < 2", "$Clock_differences_are_not_supported"},
        {"x < y", "$Clock_differences_are_not_supported"},
        {"i < 2", nullptr},
    };
    for (const auto& [goal, message] : cases) {
        auto typed = m.typeExpression(goal);
        ASSERT_TRUE(typed.ok) << goal;
        // All cases share one system, so its errors from earlier cases are still there. Counting
        // after the goal is typed leaves only what checkProperty adds.
        size_t before = m.system.getErrors().size();
        // The observation list stays empty; the goal sits under AG in the second operand.
        expression_t property = expression_t::createBinary(
            CONTROL_OBS, expression_t::createNary(LIST, {}), expression_t::createUnary(AG, typed.expr));
        m.checker->checkProperty(property);
        std::vector<std::string> added;
        for (size_t k = before; k < m.system.getErrors().size(); ++k)
            added.push_back(m.system.getErrors()[k].message);
        // The null test must come first, since a std::string cannot be built from a null pointer.
        EXPECT_EQ(message ? std::vector<std::string>{message} : std::vector<std::string>{}, added) << goal;
    }
}

} // namespace
} // namespace ORVA::test
