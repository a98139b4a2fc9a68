// Type equivalence, parameter compatibility and the conversion of initialisers.
#include <gtest/gtest.h>

#include "check_fixture.h"

namespace ORVA::test {
namespace {

using namespace Constants;

// This is the least a model needs besides its declarations. The leading space keeps it apart from
// the text it is appended to.
const char* kSystem = " process P() { state s0; init s0; } system P;";

class TypeRelations : public testing::Test {
protected:
    // The declarations come in near pairs that differ in one respect: a range, an array size, a
    // field name, the order of fields, or the typedef behind two scalar sets of equal size.
    CheckedModel m{std::string("int[0,3] a; int[0,3] b; int[0,4] c; int d; const int e = 1; bool f; clock x; "
                               "int A[3]; int B[3]; int C[4]; int D[1 + 2]; typedef scalar[2] S; typedef scalar[2] T; "
                               "int AS[S]; int AS2[S]; int AT[T]; S s1; S s2; T t1;"
                               "struct { int f; int g; } r1; struct { int g; int f; } r2; struct { int f; int h; } r3; "
                               "struct { int f; int g; } r4; chan ch; urgent chan uch; broadcast chan bch;") +
                   kSystem};

    // The type is looked up by name among the globals. An unknown name fails the test and yields
    // an empty type.
    type_t typeOf(const std::string& name)
    {
        frame_t globals = m.system.getGlobals().frame;
        int32_t index = globals.indexOfName(name);
        EXPECT_GE(index, 0) << name;
        // EXPECT_GE does not leave the function, so a negative index must be caught here before it
        // is converted to unsigned.
        return index < 0 ? type_t() : globals[uint32_t(index)].getType();
    }
};

TEST_F(TypeRelations, EquivalenceFollowsStructureBoundsAndDeclarations)
{
    ASSERT_TRUE(m.readErrors.empty()) << testing::PrintToString(m.readErrors);
    struct Pair {
        const char* a;
        const char* b;
        bool equivalent;
    };
    // Sizes are compared as written, so D with "1 + 2" does not match A with 3. S and T both have
    // two elements, yet come from separate declarations and stay distinct, also as index types of
    // arrays. Records need the same field names in the same order, which r2 and r3 each break.
    const Pair pairs[] = {
        // A plain int carries its default range, so only an unranged int (e) matches any range.
        {"a", "b", true},    {"a", "c", false},  {"a", "d", false},   {"e", "d", true},    {"e", "a", true},
        {"f", "d", false},
        {"x", "d", false},   {"A", "B", true},   {"A", "C", false},   {"A", "D", false},   {"AS", "AS2", true},
        {"AS", "AT", false}, {"s1", "s2", true}, {"s1", "t1", false}, {"r1", "r4", true},  {"r1", "r2", false},
        {"r1", "r3", false}, {"ch", "ch", true}, {"ch", "uch", false}, {"uch", "bch", false},
    };
    for (const Pair& p : pairs)
        EXPECT_EQ(p.equivalent, m.checker->areEquivalent(typeOf(p.a), typeOf(p.b))) << p.a << " ~ " << p.b;
}

TEST_F(TypeRelations, AssignmentIsLooseForIntegersAndClocks)
{
    // The target comes first. A clock takes an integer, but an integer does not take a clock, as
    // the reversed pair further down shows. Ranges may differ here, unlike in the equivalence
    // test, whereas array sizes still may not.
    EXPECT_TRUE(m.checker->areAssignmentCompatible(typeOf("x"), typeOf("a")));
    EXPECT_TRUE(m.checker->areAssignmentCompatible(typeOf("a"), typeOf("c")));
    EXPECT_TRUE(m.checker->areAssignmentCompatible(typeOf("f"), typeOf("d")));
    EXPECT_FALSE(m.checker->areAssignmentCompatible(typeOf("d"), typeOf("x")));
    EXPECT_FALSE(m.checker->areAssignmentCompatible(typeOf("A"), typeOf("C")));
}

/// Declarations (or a whole model) and the errors they draw.
struct InitialiserCase {
    // Some tables leave out the system line or the process; the loop that runs the table appends
    // what is missing.
    const char* declaration;
    Reports errors;
};

// A clock holds a time, but read as a value it is its clock number: every
// assignment that would hand a clock's value on (a clock or an array of
// clocks copied, a clock passed by value) is refused where it stands.
TEST(ClockAssignments, TakeIntegerValuesOnly)
{
    // The report names the value that is handed on, not its target: "y = x + 1" is refused at "x +
    // 1", because a sum with a clock is no integer either. In the last case the clocks are only
    // targets or passed by reference, so nothing is reported.
    const InitialiserCase cases[] = {
        {"clock x, y; int[0,3] i; process P() { state a, b; init a; trans a -> b { guard x >= 5; assign y = x; }; }",
         {"$Clocks_can_only_be_assigned_integer_values @ x"}},
        {"clock x, y; process P() { state a, b; init a; trans a -> b { assign y = x + 1; }; }",
         {"$Clocks_can_only_be_assigned_integer_values @ x + 1"}},
        {"clock x; process P() { state a, b; init a; trans a -> b { assign x = x + 1; }; }",
         {"$Clocks_can_only_be_assigned_integer_values @ x + 1"}},
        {"clock x, y; void f() { y = x; } process P() { state a; init a; }",
         {"$Clocks_can_only_be_assigned_integer_values @ x"}},
        {"clock a[2], b[2]; void f() { a = b; } process P() { state s; init s; }",
         {"$Clocks_can_only_be_assigned_integer_values @ b"}},
        {"clock x; void f(clock c) { } void g() { f(x); } process P() { state s; init s; }",
         {"$Incompatible_argument @ x"}},
        // Resets, integer values and clocks passed by reference stay.
        {"clock x, y; int[0,3] i; int k() { return 2; } void r(clock &c) { c = i; }"
         "process P() { state a, b; init a; trans a -> b { assign x = 3, y = i + k(), r(x); }; }",
         {}},
    };
    for (const InitialiserCase& c : cases)
        EXPECT_EQ(c.errors, checkErrors(std::string(c.declaration) + " system P;")) << c.declaration;
}

TEST(ParameterCompatibility, ReferencesNeedVariablesOfEquivalentTypesAndChannelsEnoughCapability)
{
    // v has the wider range. It is refused for the reference parameter with range 0 to 5, although
    // it is accepted by value, where only the assignment has to fit.
    CheckedModel m(std::string("int[0,10] v; int[0,5] w; chan c; urgent chan u; broadcast chan bc;"
                               "void plain(chan &p) { } void bcast(broadcast chan &p) { } void urg(urgent chan &p) { }"
                               "void byRef(int[0,5] &p) { } void byValue(int[0,5] p) { } void byConstRef(const int &p) { }") +
                   kSystem);
    ASSERT_TRUE(m.readErrors.empty()) << testing::PrintToString(m.readErrors);
    struct Call {
        const char* text;
        Reports errors;
    };
    // The channel c is accepted by all three kinds of parameter. The broadcast channel is accepted
    // as broadcast or urgent, the urgent one as urgent, and both are refused where a plain channel
    // is asked for. A literal needs a const reference or a parameter passed by value.
    const Call calls[] = {
        {"plain(c)", {}},          {"plain(u)", {"$Incompatible_argument @ u"}},
        {"plain(bc)", {"$Incompatible_argument @ bc"}},
        {"bcast(c)", {}},          {"bcast(bc)", {}},
        {"urg(c)", {}},            {"urg(bc)", {}},
        {"urg(u)", {}},            {"byRef(5)", {"$Incompatible_argument @ 5"}},
        {"byRef(v)", {"$Incompatible_argument @ v"}},
        {"byRef(w)", {}},          {"byValue(v)", {}},
        {"byConstRef(5)", {}},
    };
    for (const Call& c : calls)
        EXPECT_EQ(c.errors, m.typeExpression(c.text).errors) << c.text;
}

TEST(Initialisers, BraceListsAreMatchedAgainstFieldsAndElements)
{
    // A list can draw two reports: in "{ a: 1, a: 2 }" the second value for a is refused, and b
    // then remains without one, which makes the whole list incomplete. An unknown field leaves the
    // same gap. In nested lists the inner list is blamed, here "{ 2 }".
    const InitialiserCase cases[] = {
        {"struct { int a; int b; } s = { 1 };", {"$Incomplete_initialiser @ { 1 }"}},
        {"struct { int a; int b; } s = { 1, 2, 3 };", {"$Too_many_elements_in_initialiser @ 3"}},
        {"struct { int a; int b; } s = { b: 2, a: 1 };", {}},
        {"struct { int a; int b; } s = { a: 1, a: 2 };",
         {"$Multiple_initialisers_for_field @ 2", "$Incomplete_initialiser @ { a: 1, a: 2 }"}},
        {"struct { int a; int b; } s = { c: 1 };", {"$Unknown_field @ 1", "$Incomplete_initialiser @ { c: 1 }"}},
        {"int a[2] = { x: 1, 2 };", {"$Field_name_not_allowed_in_array_initialiser @ 1"}},
        {"int a[2] = { 1, 2, 3 };", {}},
        {"struct { int p; bool q; } a[2] = { { 1, true }, { 2 } };", {"$Incomplete_initialiser @ { 2 }"}},
        {"clock x; const int k = 1; int z = k;", {}},
    };
    for (const InitialiserCase& c : cases)
        EXPECT_EQ(c.errors, checkErrors(std::string(c.declaration) + kSystem)) << c.declaration;
}

TEST(Initialisers, NamedElementsAreStoredInFieldOrder)
{
    // A value without a name goes to the field after the last one filled: "b: 2" is followed by 3,
    // which therefore lands in c. Then a is named explicitly, so all three fields are filled once.
    CheckedModel m(std::string("struct { int a; int b; int c; } s = { b: 2, 3, a: 1 };") + kSystem);
    ASSERT_TRUE(m.errors().empty()) << testing::PrintToString(m.errors());
    // s is the last global declared, so its converted initialiser is found at the back.
    expression_t init = m.system.getGlobals().variables.back().initialiser;
    ASSERT_EQ(LIST, init.getKind());
    ASSERT_EQ(3u, init.getSize());
    EXPECT_EQ(1, init[0].getValue());
    EXPECT_EQ(2, init[1].getValue());
    EXPECT_EQ(3, init[2].getValue());
    EXPECT_TRUE(init.getType().is(RECORD)) << "the converted list has the declared type";
}

TEST(Initialisers, ArraysOfStructsAreConvertedLevelByLevel)
{
    // The first element names its fields in reverse and the second gives them by position, so
    // reordering has to happen inside each element and not just on the outer list.
    CheckedModel m(std::string("struct { int p; bool q; } a[2] = { { q: true, p: 1 }, { 2, false } };") + kSystem);
    ASSERT_TRUE(m.errors().empty()) << testing::PrintToString(m.errors());
    expression_t init = m.system.getGlobals().variables.back().initialiser;
    ASSERT_EQ(2u, init.getSize());
    EXPECT_TRUE(init.getType().is(ARRAY));
    ASSERT_EQ(2u, init[0].getSize());
    EXPECT_EQ(1, init[0][0].getValue());
    // The value of q is second after reordering, and true reads as 1.
    EXPECT_EQ(1, init[0][1].getValue());
    EXPECT_TRUE(init[0].getType().is(RECORD));
}

TEST(Initialisers, LocalInitialisersMayReadVariablesButNotHaveEffects)
{
    // Reading the variable g is fine. A channel has no value to start an integer with, and g++
    // would change g. The reports follow the order of the declarations.
    CheckedModel m(std::string("int g; chan c; void f() { int a = g; int b = c; int k = g++; }") + kSystem);
    EXPECT_EQ((Reports{"$Invalid_initialiser @ c", "$Initialiser_must_be_side-effect_free @ g++"}), m.errors());
}

} // namespace
} // namespace ORVA::test
