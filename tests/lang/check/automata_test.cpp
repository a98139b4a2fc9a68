// Locations, edges, instantiations, processes, progress measures, Gantt charts,
// channel priorities and the three analysis marks.
#include <gtest/gtest.h>

#include "check_fixture.h"

namespace ORVA::test {
namespace {

using namespace Constants;

// Handed to CheckedModel as its setup hook, so the symbol is already among the globals when the
// parser meets cost' in an invariant. The empty expression means no initialiser.
void declareCost(TimedAutomataSystem& s)
{
    s.addVariable(s.getGlobals(), type_t::createPrimitive(COST), "cost", expression_t());
}

// edgeModel places this text after its own x, y, i, j and b, so a name added here must differ from
// those.
const char* kChannels = "chan c; urgent chan u; broadcast chan bc; int v; int[0,3] w; chan ca[2];";

// One row of a table: a piece of model text and the exact reports it must give, in order. An empty
// list means the text must be accepted. What labels holds depends on the test: edge labels, an
// invariant, or the tail of a whole model.
struct LabelCase {
    const char* labels;
    Reports errors;
};

TEST(Edges, GuardsSynchronisationsAndUpdatesFollowTheirRules)
{
    // Neighbouring rows differ in one point to isolate a rule. A clock guard passes with bc! but
    // not with bc?, while on u it is refused in both directions and the integer guard i > 1 is
    // not. The text after @ fixes where the report lands: a clash between guard and channel is
    // shown at the synchronisation, not at the guard.
    const LabelCase cases[] = {
        {"guard x > 3 && i < 2; sync c!; assign i = 1, x = 0;", {}},
        {"guard x' == 0;", {"$Expression_of_type (type(610)) $cannot_be_used_as_a_guard @ x' == 0"}},
        {"guard x * 2 > 1;", {"$Type_error @ x * 2"}},
        {"guard i++ > 0;", {"$Guard_must_be_side-effect_free @ i++ > 0"}},
        {"sync i!;", {"$Channel_expected @ i"}},
        {"sync ca[i++]!;", {"$Synchronisation_must_be_side-effect_free @ ca[i++]!"}},
        {"guard x > 1; sync bc!;", {}},
        {"guard x > 1; sync bc?;", {"$Clock_guards_are_not_allowed_on_broadcast_receivers @ bc?"}},
        {"guard b; sync bc?;", {}},
        {"guard x > 1; sync u!;", {"$Clock_guards_are_not_allowed_on_urgent_edges @ u!"}},
        {"guard x > 1; sync u?;", {"$Clock_guards_are_not_allowed_on_urgent_edges @ u?"}},
        {"guard i > 1; sync u?;", {}},
        {"assign c;", {"$Invalid_assignment_expression @ c"}},
        {"select q : int[0, v];", {"$Must_be_computable_at_compile_time @ v"}},
        {"select q : int[0, 2]; guard q > 0;", {}},
    };
    for (const LabelCase& c : cases)
        EXPECT_EQ(c.errors, checkErrors(edgeModel(kChannels, c.labels))) << c.labels;
}

TEST(Edges, UpdatesWithoutEffectAreWarnedAbout)
{
    // The comma list is judged item by item: i++ changes a variable and stays silent, j alone is
    // reported.
    CheckedModel m(edgeModel("", "assign i++, j;"));
    EXPECT_EQ((Reports{"$Expression_does_not_have_any_effect @ j"}), m.warnings());
    CheckedModel none(edgeModel("", "guard b;"));
    EXPECT_TRUE(none.warnings().empty()) << "an edge without update warns nothing";
    EXPECT_TRUE(none.errors().empty());
}

TEST(Edges, StrictLowerBoundsAreMarkedOnControllableEdgesOnly)
{
    struct Mark {
        const char* model;
        bool marked;
    };
    // The first two rows write the same bound from either side, and the third hides it in a
    // conjunction. The fourth repeats the first with -u-> as its only change, which must clear the
    // mark. The last two show that x >= 3 is not strict and that x < 3, though strict, bounds from
    // above.
    const Mark marks[] = {
        {"clock x; process P() { state s; init s; trans s -> s { guard x > 3; }; } system P;", true},
        {"clock x; process P() { state s; init s; trans s -> s { guard 3 < x; }; } system P;", true},
        {"clock x; bool b; process P() { state s; init s; trans s -> s { guard b && x > 3; }; } system P;", true},
        {"clock x; process P() { state s; init s; trans s -u-> s { guard x > 3; }; } system P;", false},
        {"clock x; process P() { state s; init s; trans s -> s { guard x >= 3; }; } system P;", false},
        {"clock x; process P() { state s; init s; trans s -> s { guard x < 3; }; } system P;", false},
    };
    for (const Mark& m : marks) {
        // The mark is kept on the system, so each row needs a fresh model; a shared one could
        // carry a mark over from an earlier row.
        CheckedModel model(m.model);
        EXPECT_TRUE(model.errors().empty()) << testing::PrintToString(model.errors());
        EXPECT_EQ(m.marked, model.system.hasStrictLowerBoundOnControllableEdges()) << m.model;
    }
}

TEST(Locations, InvariantsAreSplitIntoBoundsAndCostRates)
{
    // The checker rewrites each invariant as a conjunction that starts from 1 and moves the cost
    // rate out of it. For s, x <= 4 && cost' == 3 becomes the invariant 1 && x <= 4 and the cost
    // rate 3. The clock rate x' == 0 of r is no cost rate, so it stays in the invariant.
    CheckedModel m("clock x; process P() { state r { x <= 5 && x' == 0 }, s { x <= 4 && cost' == 3 }, t { x <= 2 }; "
                   "init r; } system P;",
                   declareCost);
    // Must stop the test here: after a read error the checker never runs, and location() returns
    // null for a name it can't find, which the lines below would dereference.
    ASSERT_TRUE(m.errors().empty()) << testing::PrintToString(m.errors());
    EXPECT_EQ("1 && x <= 5 && x' == 0", m.location("r")->invariant.toString());
    EXPECT_TRUE(m.location("r")->costRate.empty());
    EXPECT_EQ("1 && x <= 4", m.location("s")->invariant.toString());
    EXPECT_EQ("3", m.location("s")->costRate.toString());
    EXPECT_EQ("1 && x <= 2", m.location("t")->invariant.toString());
    EXPECT_TRUE(m.system.hasClockRates());
    EXPECT_FALSE(m.system.hasStrictInvariants());
}

TEST(Locations, StrictBoundsMarkTheModel)
{
    const std::pair<const char*, bool> cases[] = {
        {"x < 5", true}, {"x <= 5", false}, {"x < 5 && x' == 0", true}, {"5 > x", false},
        // every '<' conjunct counts, also inside a conjunction of plain bounds
        {"x <= 3 && y < 4", true},
    };
    for (const auto& [invariant, strict] : cases) {
        CheckedModel m(invariantModel("", invariant));
        EXPECT_TRUE(m.errors().empty()) << invariant << testing::PrintToString(m.errors());
        EXPECT_EQ(strict, m.system.hasStrictInvariants()) << invariant;
    }
}

TEST(Locations, RefusedInvariantsAreReportedOnce)
{
    // Each row is the invariant of the single location s. A lower bound is refused as a guard and
    // x != 5 as a constraint, so the type named in the message differs. Two cost rates give one
    // report, placed on the bound x <= 4 that remains once the rates are taken out.
    const LabelCase cases[] = {
        {"x > 5", {"$Expression_of_type (guard) $cannot_be_used_as_an_invariant @ x > 5"}},
        {"x != 5", {"$Expression_of_type (constraint) $cannot_be_used_as_an_invariant @ x != 5"}},
        {"i++ > 0", {"$Invariant_must_be_side-effect_free @ i++ > 0"}},
        {"x <= 4 && cost' == 1 && cost' == 2", {"$Only_one_cost_rate_is_allowed @ x <= 4"}},
        // nothing but cost rates: the rewritten invariant has no span of its own
        {"cost' == 1 && cost' == 2", {"$Only_one_cost_rate_is_allowed @ cost' == 1 && cost' == 2"}},
    };
    for (const LabelCase& c : cases) {
        CheckedModel m(invariantModel("", c.labels), declareCost);
        // Read errors are checked apart because errors() would list them too, and with any present
        // the checker is skipped, so the comparison below would say nothing about invariants.
        EXPECT_TRUE(m.readErrors.empty()) << testing::PrintToString(m.readErrors);
        EXPECT_EQ(c.errors, m.errors()) << c.labels;
    }
}

TEST(Instances, ArgumentsMustBeKnownOrDenoteOneVariable)
{
    // The parameters cover three ways of passing: r by reference, v by value and k as a constant.
    // A reference needs one variable fixed before the run, so ga[1] passes while ga[g], whose
    // element depends on g, and the literal 1 do not. A value must be known as well, hence g is
    // refused for v although v is not const.
    const char* templ = "int g; int ga[2]; process P(int &r, int v, const int k) { state s; init s; } ";
    const LabelCase cases[] = {
        {"Q = P(g, 1, 2); system Q;", {}},
        {"Q = P(ga[1], 1, 2); system Q;", {}},
        {"Q = P(ga[g], 1, 2); system Q;", {"$Incompatible_argument @ ga[g]"}},
        {"Q = P(g, g, 2); system Q;", {"$Incompatible_argument @ g"}},
        {"Q = P(1, 1, 2); system Q;", {"$Incompatible_argument @ 1"}},
        {"Q = P(g, g++, 2); system Q;", {"$Argument_must_be_side-effect_free @ g++"}},
    };
    for (const LabelCase& c : cases)
        EXPECT_EQ(c.errors, checkErrors(std::string(templ) + c.labels)) << c.labels;
}

TEST(Processes, FreeParametersMustBeBoundedAndNotSizeArrays)
{
    // Each system line names P without arguments, which leaves k free. The range int[0,2] gives k
    // finitely many values, a plain const int does not. In the last row k sizes an array through k
    // + 1, and the report lands on the type of the parameter, not on the array.
    const LabelCase cases[] = {
        {"process P(const int[0,2] k) { state s; init s; } system P;", {}},
        {"typedef scalar[2] S; process P(const S k) { state s; init s; } system P;", {}},
        {"process P(const int k) { state s; init s; } system P;",
         {"$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar @ const int"}},
        {"process P(const int[0,2] k) { int a[k + 1]; state s; init s; } system P;",
         {"$Free_process_parameters_must_not_be_used_directly_or_indirectly_in_an_array_declaration_or_select_"
          "expression @ const int[0,2]"}},
    };
    for (const LabelCase& c : cases)
        EXPECT_EQ(c.errors, checkErrors(c.labels)) << c.labels;
}

TEST(SystemParts, ProgressMeasuresGanttChartsAndPriorities)
{
    // N and i are both integers, but only N is constant: that is why ca[N] can stand in a priority
    // list and ca[i] cannot.
    const char* head = "clock x; int i; bool b; chan c; chan ca[2]; const int N = 1; ";
    const char* proc = "process P() { state s; init s; } ";
    // Rows carry their own system line because priorities are written before it, progress and
    // gantt blocks after it. The clock condition x > 1 is accepted in a Gantt chart but refused as
    // a progress guard, which must be a boolean.
    const LabelCase cases[] = {
        {"system P; progress { b : i; i; }", {}},
        {"system P; progress { x; }", {"$Progress_measure_must_evaluate_to_a_value @ x"}},
        {"system P; progress { x > 1 : i; }", {"$Progress_guard_must_evaluate_to_a_boolean @ x > 1"}},
        {"system P; gantt { G(q : int[0,2]) : b -> 1, x > 1 -> i; }", {}},
        {"system P; gantt { G : c -> 1; }", {"$Boolean_expected @ c"}},
        {"system P; gantt { G : b -> x; }", {"$Integer_expected @ x"}},
        {"chan priority c < ca[N], default; system P;", {}},
        {"chan priority c < ca[i]; system P;", {"$Must_be_computable_at_compile_time @ i"}},
        {"chan priority c < i; system P;", {"$Channel_expected @ i"}},
        {"chan cc[2][2]; chan priority cc[N][i++]; system P;",
         {"$Must_be_computable_at_compile_time @ i++", "$Index_must_be_side-effect_free @ N"}},
    };
    for (const LabelCase& c : cases)
        EXPECT_EQ(c.errors, checkErrors(std::string(head) + proc + c.labels)) << c.labels;
}

} // namespace
} // namespace ORVA::test
