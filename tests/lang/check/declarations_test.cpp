// Construction, the compile-time set, declared types and global variables.
#include <gtest/gtest.h>

#include "check_fixture.h"

namespace ORVA::test {
namespace {

using namespace Constants;

// Builds small models, from text or through calls on the system, and checks what the type checker
// makes of their declarations: which symbols are known before the run, which expressions name one
// fixed variable, and which errors a declared type or initialiser brings. Models from text are
// compared by message and span text, while types added by hand are compared by message alone. The
// checks run as the checker is constructed, so anything a test adds must be in the system before
// that. The lookup helper returns an empty symbol for an unknown name.
symbol_t find(const frame_t& frame, const std::string& name)
{
    int32_t index = frame.indexOfName(name);
    return index < 0 ? symbol_t() : frame[uint32_t(index)];
}

TEST(CompileTimeValues, ConstantsAndConstantValueParametersAreKnownBeforeTheRun)
{
    CheckedModel m("const int N = 3; int v; "
                   "process P(const int k, const int &r, int w) { void f() { const int L = 1; v = L; } "
                   "state s; init s; } Q = P(1, v, 2); system Q;");
    // The lookups below rely on a completely read model, so a reading error ends the test first.
    ASSERT_TRUE(m.readErrors.empty()) << testing::PrintToString(m.readErrors);
    TypeChecker& checker = *m.checker;
    frame_t globals = m.system.getGlobals().frame;
    template_t& p = m.system.getTemplates().front();
    auto id = [](const symbol_t& s) { return expression_t::createIdentifier(s); };

    symbol_t n = find(globals, "N");
    EXPECT_TRUE(checker.isCompileTimeComputable(id(n)));
    EXPECT_TRUE(checker.isCompileTimeComputable(expression_t::createBinary(PLUS, id(n), expression_t::createConstant(1))));
    EXPECT_TRUE(checker.isCompileTimeComputable(expression_t::createConstant(7)));
    EXPECT_FALSE(checker.isCompileTimeComputable(id(find(globals, "v"))));
    // Only k is both const and passed by value, so its value is settled when P is instantiated.
    // The const on r merely bars writing through it: r is bound to v, which can change during the
    // run. The parameter w is a copy but may be assigned.
    EXPECT_TRUE(checker.isCompileTimeComputable(id(find(p.frame, "k"))));
    EXPECT_FALSE(checker.isCompileTimeComputable(id(find(p.frame, "r")))) << "a constant reference";
    EXPECT_FALSE(checker.isCompileTimeComputable(id(find(p.frame, "w"))));

    // The only variable of f is L. It is const with the value 1, yet it stays outside the set
    // because it is declared inside a function.
    function_t& f = p.functions.front();
    ASSERT_FALSE(f.variables.empty());
    EXPECT_FALSE(checker.isCompileTimeComputable(id(f.variables.front().symbol))) << "a function-local constant";
}

TEST(CompileTimeValues, UniqueReferencesNeedComputableIndices)
{
    CheckedModel m("const int N = 1; int i; int a[2]; int x, y; bool c; process P() { state s; init s; } system P;");
    ASSERT_TRUE(m.readErrors.empty());
    auto typed = [&](const char* text) { return m.typeExpression(text).expr; };
    // With N = 1 the first expression names a[1] in every state, while a[i] names whichever
    // element i selects at that moment.
    EXPECT_TRUE(m.checker->isUniqueReference(typed("a[N]")));
    EXPECT_FALSE(m.checker->isUniqueReference(typed("a[i]")));
    // A comma expression stands for its right operand, here x. The inline if may stand for x or y,
    // so it is not unique. The prefix ++x yields the variable itself, the postfix x++ only its old
    // value.
    EXPECT_TRUE(m.checker->isUniqueReference(typed("i = 1, x")));
    EXPECT_FALSE(m.checker->isUniqueReference(typed("c ? x : y")));
    EXPECT_TRUE(m.checker->isUniqueReference(typed("++x")));
    EXPECT_FALSE(m.checker->isUniqueReference(typed("x++")));
}

struct DeclarationCase {
    const char* declarations;
    Reports errors;
};

TEST(DeclaredTypes, RefusedTypesAndInitialisersAreReportedAtTheirSpans)
{
    // A range bound is reported at the bound alone, an array size together with its brackets. The
    // bound true could be computed but is no integer, so it gets the type message. A list given to
    // a plain int is reported at its first element, not at the braces.
    const DeclarationCase cases[] = {
        {"const int N = 3; int[0, N] z; int a[N + 1]; const int b[2] = {1, 2};", {}},
        {"int v; int[0, v] z;", {"$Must_be_computable_at_compile_time @ v"}},
        {"int[0, true] z;", {"$Integer_expected @ true"}},
        {"int v; int a[v];", {"$Must_be_computable_at_compile_time @ [v]"}},
        {"urgent int z;", {"$Prefix_urgent_only_allowed_for_locations_and_channels @ urgent int"}},
        {"broadcast int z;", {"$Prefix_broadcast_only_allowed_for_channels @ broadcast int"}},
        {"urgent chan a; broadcast chan b; urgent broadcast chan c;", {}},
        {"int v; int z = v;", {"$Must_be_computable_at_compile_time @ v"}},
        {"const int k = 2; int z = k + 1; bool q = k > 1;", {}},
        {"clock x; int z = x;", {"$Must_be_computable_at_compile_time @ x"}},
        {"int z = 1 + true;", {}},
        {"int z = { 1 };", {"$Too_many_elements_in_initialiser @ 1"}},
    };
    for (const DeclarationCase& c : cases) {
        // The rows hold only global declarations; the process and the system line make each of
        // them a complete model.
        std::string text = std::string(c.declarations) + " process P() { state s; init s; } system P;";
        EXPECT_EQ(c.errors, checkErrors(text)) << c.declarations;
    }
}

TEST(DeclaredTypes, ConstOrMetaIsOnlyForValues)
{
    // The readers build no const clock; the checker refuses it wherever it comes from.
    CheckedModel m("process P() { state s; init s; } system P;", [](TimedAutomataSystem& s) {
        s.addVariable(s.getGlobals(), type_t::createPrefix(type_t::createPrimitive(CLOCK), CONSTANT, position_t(0, 1)),
                      "cx", expression_t());
        s.addVariable(s.getGlobals(), type_t::createPrefix(type_t::createPrimitive(CHANNEL), META, position_t(0, 1)),
                      "mc", expression_t());
        // A third rule on a prefix: committed is for locations alone, so a channel cannot carry
        // it, although urgent channels are accepted.
        s.addVariable(s.getGlobals(),
                      type_t::createPrefix(type_t::createPrimitive(CHANNEL), COMMITTED, position_t(0, 1)), "cc",
                      expression_t());
    });
    std::vector<std::string> messages;
    for (const error_t& e : m.system.getErrors())
        messages.push_back(e.message);
    // The messages follow the order in which the variables were added. The extra parentheses keep
    // the commas of the braced list from splitting the macro's arguments.
    EXPECT_EQ((Reports{"$This_type_cannot_be_declared_const_or_meta", "$This_type_cannot_be_declared_const_or_meta",
                       "$Prefix_committed_only_allowed_for_locations"}),
              messages);
}

TEST(DeclaredTypes, RangesAreOverIntegersOrScalarSets)
{
    CheckedModel m("process P() { state s; init s; } system P;", [](TimedAutomataSystem& s) {
        // The bounds 0 and 1 are valid constants, so the bool base is the one thing to refuse and
        // exactly one error is expected.
        s.addVariable(s.getGlobals(),
                      type_t::createRange(type_t::createPrimitive(BOOL), expression_t::createConstant(0),
                                          expression_t::createConstant(1), position_t(0, 1)),
                      "r", expression_t());
    });
    ASSERT_EQ(1u, m.system.getErrors().size());
    EXPECT_EQ("$Range_over_this_type_not_allowed", m.system.getErrors()[0].message);
}

TEST(DeclaredTypes, AnArraySizeThatIsNoRangeIsInvalidAndTheElementStillChecked)
{
    CheckedModel m("process P() { state s; init s; } system P;", [](TimedAutomataSystem& s) {
        type_t element = type_t::createPrefix(type_t::createPrimitive(INT), URGENT, position_t(0, 1));
        // Both parts are wrong on purpose: bool is no size and int takes no urgent prefix. Two
        // messages, the size first, show that a bad size does not stop the check of the element.
        s.addVariable(s.getGlobals(), type_t::createArray(element, type_t::createPrimitive(BOOL), position_t(0, 1)),
                      "a", expression_t());
    });
    std::vector<std::string> messages;
    for (const error_t& e : m.system.getErrors())
        messages.push_back(e.message);
    EXPECT_EQ((Reports{"$Invalid_array_size", "$Prefix_urgent_only_allowed_for_locations_and_channels"}), messages);
}

TEST(Construction, TheSystemUpdatesAreTypedBeforeAnyDeclaration)
{
    // The update follows the template in the text, yet its error comes first.
    CheckedModel m("clock x; int i; process P() { int z = x * 3; state s; init s; } "
                   "before_update { i = x * 2 } system P;");
    // The factors 2 and 3 differ so that the two errors can be told apart and their order is
    // visible.
    EXPECT_EQ((Reports{"$Type_error @ x * 2", "$Type_error @ x * 3"}), m.errors());
}

TEST(Construction, AModelWithoutTextStillGetsItsErrors)
{
    // No reader ran, so the line table is empty: reports must land all the same.
    TimedAutomataSystem system;
    // A fresh system already has a symbol at index 0 of its global frame, and adding it to itself
    // is a type error. The update has to be set before the checker exists, because the constructor
    // does the checking.
    system.setBeforeUpdate(expression_t::createBinary(
        PLUS, expression_t::createIdentifier(system.getGlobals().frame[0]), expression_t::createIdentifier(system.getGlobals().frame[0])));
    TypeChecker checker(&system);
    ASSERT_EQ(1u, system.getErrors().size());
    EXPECT_EQ("$Type_error", system.getErrors()[0].message);
}

} // namespace
} // namespace ORVA::test
