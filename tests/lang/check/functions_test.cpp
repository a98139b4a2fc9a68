// Function declarations and the statements of their bodies.
#include <gtest/gtest.h>

#include "check_fixture.h"

namespace ORVA::test {
namespace {

using namespace Constants;

// Puts the functions under test between fixed globals and a trivial process, then compares the
// errors and warnings of the checker. Most bodies come from text; the later tests pass a hook that
// edits the statement tree after reading and before the check. Among the globals, touch changes i
// and idle does nothing, so the tables can tell a call with an effect from one without. One test
// looks at the read and write sets that checking leaves on each function.
const char* kGlobals = "clock x; int i, j; bool b; chan c; int a[2];"
                       "void touch() { i++; } void idle() { } ";
const char* kSystem = " process P() { state s0; init s0; } system P;";

// The functions follow the globals so that their bodies can name i, x, touch and the others.
std::string model(const std::string& functions) { return std::string(kGlobals) + functions + kSystem; }

// Errors and warnings are separate because one body can bring both, as the for loop with x < 2 as
// its condition and i as its step does.
struct BodyCase {
    const char* functions;
    Reports errors;
    Reports warnings;
};

TEST(FunctionBodies, StatementsAreCheckedForTypeAndEffect)
{
    // A statement without effect, such as i; or a call of idle, is only a warning, while a channel
    // as a statement is an error. Conditions need a plain bool: x < 5 types without error, but as
    // a clock bound, so it is refused as a condition. In x * 2 > 1 the operand fails first and is
    // the only thing reported. A local such as int k = i may start from a variable, which a global
    // initialiser may not.
    const BodyCase cases[] = {
        {"void f() { i; }", {}, {"$Expression_does_not_have_any_effect @ i"}},
        {"void f() { i < j; }", {}, {"$Expression_does_not_have_any_effect @ i < j"}},
        {"void f() { i++; j = 2; }", {}, {}},
        {"void f() { touch(); idle(); }", {}, {"$Expression_does_not_have_any_effect @ idle()"}},
        {"void f() { c; }", {"$Invalid_assignment_expression @ c"}, {}},
        {"void f() { for (i = 0; i < 2; i++) { j++; } }", {}, {}},
        {"void f() { for (i = 0; x < 2; i) { } }",
         {"$Boolean_expected @ x < 2"}, {"$Expression_does_not_have_any_effect @ i"}},
        {"void f() { if (x < 5) { i++; } }", {"$Boolean_expected @ x < 5"}, {}},
        {"void f() { while (x * 2 > 1) { i++; } }", {"$Type_error @ x * 2"}, {}},
        {"void f() { do { i++; } while (x > 1); }", {"$Boolean_expected @ x > 1"}, {}},
        {"void f() { assert i > 0; assert i++ > 0; }", {"$Assertion_must_be_side-effect_free @ i++ > 0"}, {}},
        {"void f() { for (q : int[0,2]) { a[q] = 1; } }", {}, {}},
        {"void f() { for (q : const int) { i++; } }", {"$Range_expected @ const int"}, {}},
        // the loop variable is made constant, which a clock cannot be
        {"void f() { for (q : clock) { } }",
         {"$This_type_cannot_be_declared_const_or_meta @ clock", "$Scalar_set_or_integer_expected @ clock"}, {}},
        {"void f(void &p) { }", {"$Reference_to_this_type_not_allowed @ void"}, {}},
        {"void f(clock &p, chan &q, int a[2], int &r[2]) { }", {}, {}},
        {"void f() { int k = i; k++; }", {}, {}},
        {"int f() { return x; }", {"$Incompatible_argument @ x"}, {}},
        {"int[0,5] f() { return 1; } bool g() { return true; }", {}, {}},
        {"typedef struct { int p; } R; R f() { R r; return r; }", {}, {}},
        {"const int f() { return 1; }", {"$Invalid_return_type @ const int"}, {}},
    };
    for (const BodyCase& c : cases) {
        CheckedModel m(model(c.functions));
        // A body that cannot be read would make the comparisons below meaningless, so a reading
        // error ends the whole table.
        ASSERT_TRUE(m.readErrors.empty()) << c.functions << ": " << testing::PrintToString(m.readErrors);
        EXPECT_EQ(c.errors, m.errors()) << c.functions;
        EXPECT_EQ(c.warnings, m.warnings()) << c.functions;
    }
}

TEST(FunctionBodies, ReadAndWriteSetsNameOnlyWhatLivesOutside)
{
    // The function local assigns its own variable l and its parameter p. Both symbols belong to
    // the function, even though p is a reference, so neither set mentions them.
    CheckedModel m(model("int g; int h; void local(int &p, int q) { int l; l = q; p = 1; } "
                         "void global() { g = h; } void calls() { global(); }"));
    ASSERT_TRUE(m.errors().empty()) << testing::PrintToString(m.errors());
    // The sets hold symbols; their names are compared because the tests have no symbols at hand.
    auto names = [](const std::set<symbol_t>& set) {
        std::set<std::string> out;
        for (const symbol_t& s : set)
            out.insert(s.getName());
        return out;
    };
    function_t* local = m.functionNamed("local");
    ASSERT_NE(nullptr, local);
    EXPECT_TRUE(local->writes.empty()) << testing::PrintToString(names(local->writes));
    EXPECT_TRUE(local->reads.empty()) << testing::PrintToString(names(local->reads));
    EXPECT_EQ((std::set<std::string>{"g"}), names(m.functionNamed("global")->writes));
    // The assignment g = h puts g into the read set too, so the target of an assignment counts as
    // read as well as written.
    EXPECT_EQ((std::set<std::string>{"g", "h"}), names(m.functionNamed("global")->reads));
    EXPECT_EQ((std::set<std::string>{"g"}), names(m.functionNamed("calls")->writes))
        << "a call contributes the callee's set";
}

// Bodies the readers would refuse, built by changing a read model before the check.
TEST(FunctionBodies, ANonVoidFunctionThatCanEndWithoutReturnIsRefused)
{
    // Popping hands the removed statement to the caller, so the hook deletes it. What remains is
    // i++ with no return after it.
    auto lastReturnRemoved = [](TimedAutomataSystem& s) {
        for (function_t& f : s.getGlobals().functions)
            if (f.symbol.getName() == "f")
                delete f.body->pop();
    };
    // The empty second argument skips the hook for extra declarations; the third is the one that
    // edits the finished tree.
    CheckedModel dropped(model("int f() { i++; return 1; }"), {}, lastReturnRemoved);
    EXPECT_EQ((Reports{"$Return_statement_expected @ int f"}), dropped.errors());

    auto ifWithoutElse = [](TimedAutomataSystem& s) {
        for (function_t& f : s.getGlobals().functions)
            if (f.symbol.getName() == "f") {
                Statement* ret = f.body->pop();
                // The popped return is reused as the branch of the new if and therefore not
                // deleted. The constant condition 1 does not help: an if without an else counts as
                // a path that can reach the end.
                f.body->push(new IfStatement(expression_t::createConstant(1), ret));
            }
    };
    CheckedModel partial(model("int f() { return 1; }"), {}, ifWithoutElse);
    EXPECT_EQ((Reports{"$Return_statement_expected @ int f"}), partial.errors());

    // Both branches return, so the end of f cannot be reached, and a void function needs no return
    // at all.
    CheckedModel fine(model("int f() { if (b) return 1; else return 2; } void g() { }"));
    EXPECT_TRUE(fine.errors().empty()) << testing::PrintToString(fine.errors());
}

TEST(FunctionBodies, ReturnValuesFollowTheReturnType)
{
    // A value returned from a void function does not fit; a bare return is not examined.
    auto addReturns = [](TimedAutomataSystem& s) {
        // In v the added return is the whole body and carries the value 1. In n it follows return
        // 1 and has no value. The returned constant takes the position of the function's type,
        // which is why the error reads void v.
        for (function_t& f : s.getGlobals().functions) {
            if (f.symbol.getName() == "v")
                f.body->push(new ReturnStatement(expression_t::createConstant(1, f.symbol.getType().getPosition())));
            if (f.symbol.getName() == "n")
                f.body->push(new ReturnStatement());
        }
    };
    CheckedModel m(model("void v() { } int n() { return 1; }"), {}, addReturns);
    EXPECT_EQ((Reports{"$Incompatible_argument @ void v"}), m.errors());
}

TEST(FunctionBodies, SwitchCasesAreCheckedLikeBlocksButTheirValuesAreNot)
{
    auto addSwitch = [](TimedAutomataSystem& s) {
        for (function_t& f : s.getGlobals().functions) {
            if (f.symbol.getName() != "f")
                continue;
            // Names are looked up in the global frame, and each identifier borrows the position of
            // the function's type. An error anywhere in the built tree would therefore be reported
            // at void f.
            frame_t globals = s.getGlobals().frame;
            auto id = [&](const char* name) {
                return expression_t::createIdentifier(globals[uint32_t(globals.indexOfName(name))],
                                                      f.symbol.getType().getPosition());
            };
            // Multiplying two clocks does not type, yet the test expects no error for it, so the
            // switch condition is not examined. The frames are nested like the blocks: the body's
            // frame, then the switch, then the case.
            auto* sw = new SwitchStatement(frame_t::createChildFrame(f.body->frame),
                                           expression_t::createBinary(MULT, id("x"), id("x")));
            // The channel c serves twice, as the case value and as a statement inside the case.
            // The single error expected below comes from the statement, since the value is not
            // looked at.
            auto* cs = new CaseStatement(frame_t::createChildFrame(sw->frame), id("c"));
            cs->push(new ExprStatement(id("c")));
            sw->push(cs);
            f.body->push(sw);
        }
    };
    CheckedModel m(model("void f() { }"), {}, addSwitch);
    EXPECT_EQ((Reports{"$Invalid_assignment_expression @ void f"}), m.errors());
}

} // namespace
} // namespace ORVA::test
