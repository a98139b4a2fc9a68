/*
 * Feeds parser callbacks to a builder by hand and checks the records that end up in the system,
 * the reports made, and what is left on the builder's stacks. Operands are pushed first and the
 * callback that takes them comes after, so the order of the b lines is part of each test. Both b
 * and system come from the BuilderTest fixture, and errors() keeps growing until
 * system.clearErrors() is called. Problems surface either as a TypeException or as an entry in
 * errors(), and the tests pin down which.
 */
#include "lang/system_builder.h"

#include <gtest/gtest.h>

#include "builder_fixture.h"

using namespace ORVA;
using namespace ORVA::Constants;
using namespace ORVA::test;

namespace {

// The helpers only issue callbacks in a workable order. Checking is left to the tests, since a
// failed step shows up in errors() or as an exception.
class SystemBuilderTest : public BuilderTest {
protected:
    // template T() with locations A, B and branch point C; left open.
    template_t* openTemplate(const char* name = "T")
    {
        // The false says that no invariant waits on the fragment stack. With true, procState takes
        // one, as happens for D in the first test.
        b.procBegin(name);
        b.procState("A", false);
        b.procState("B", false);
        b.procBranchpoint("C");
        return b.openTemplate;
    }
    // A template with n int parameters a0, a1, ... and no automaton.
    void declareTemplate(const char* name, int n)
    {
        // Parameters come before procBegin, which takes over the pending ones: n = 2 gives the
        // template a0 and a1, n = 0 gives it none.
        for (int i = 0; i < n; ++i) {
            b.typeInt(0);
            b.declParameter(("a" + std::to_string(i)).c_str(), false);
        }
        b.procBegin(name);
        b.procState("L", false);
        b.procStateInit("L");
        b.procEnd();
    }
    // Declares an instance without parameters of its own, hence the 0, and pushes one constant per
    // argument.
    void instantiate(const char* name, const char* templ, std::vector<int> arguments)
    {
        b.instantiationBegin(name, 0, templ);
        for (int a : arguments)
            b.exprNar(a);
        // By now the arguments are plain fragments, so their number is passed along: {1, 2, 3}
        // arrives as three fragments and the count 3. The callback has to remove them even when
        // the count does not fit the template.
        b.instantiationEnd(name, 0, templ, static_cast<uint32_t>(arguments.size()));
    }
};

TEST_F(SystemBuilderTest, TemplatesAndLocations)
{
    // A marker below everything the template pushes. If a later callback popped one fragment too
    // many, the size check after procEnd would find 0 instead of 1.
    b.exprTrue();
    template_t* t = openTemplate();
    ASSERT_NE(nullptr, t);
    EXPECT_EQ("T", t->symbol.getName());
    // The template's frame is the innermost scope while it is open, so names are looked up there
    // first.
    EXPECT_EQ(t->frame, b.scopeStack.back());
    b.exprTrue();
    b.procState("D", true);
    // Three locations (A, B, D) and one branch point (C) are kept in separate lists.
    EXPECT_EQ(4u, t->locations.size() + t->branchpoints.size());
    EXPECT_EQ(BOOL, t->locations.back().invariant.getType().getKind());
    b.procStateInit("A");
    EXPECT_EQ("A", t->initialLocation.getName());
    b.procEnd();
    EXPECT_EQ(nullptr, b.openTemplate);
    EXPECT_EQ(1u, b.scopeStack.size());
    EXPECT_EQ(1u, b.fragmentStack.size()); // the fragment from before stays

    b.procBegin("T"); // a duplicate name is reported, and the template still made
    b.procEnd();
    EXPECT_EQ((Messages{"$Duplicate_definition_of T"}), errors());
    EXPECT_EQ(2u, system.getTemplates().size());

    b.procBegin("U");
    // A duplicate location is thrown, unlike the duplicate template above, which is put in
    // errors(). The second X is added before the throw, so two locations remain.
    expectTypeException("$Duplicate_definition_of X", [&] {
        b.procState("X", false);
        b.procState("X", false);
    });
    EXPECT_EQ(2u, b.openTemplate->locations.size());
}

TEST_F(SystemBuilderTest, CommittedAndUrgentLocations)
{
    template_t* t = openTemplate();
    b.procStateUrgent("A");
    b.procStateCommit("A");
    EXPECT_EQ((Messages{"$States_cannot_be_committed_and_urgent_at_the_same_time"}), errors());
    // Urgency is a prefix node around the location type. The refused commit leaves that type as it
    // was: URGENT over LOCATION.
    type_t a = t->locations[0].symbol.getType();
    EXPECT_EQ(URGENT, a.getKind());
    EXPECT_EQ(LOCATION, a[0].getKind());

    b.procStateUrgent("B");
    b.procStateUrgent("B"); // twice: wrapped twice, no report
    EXPECT_EQ(URGENT, t->locations[1].symbol.getType()[0].getKind());
    // Three ways to miss a location: D was not declared, C is a branch point, and the last name
    // resolves to nothing. They share one message, and the failed init leaves the initial location
    // null.
    b.procStateCommit("D");
    b.procStateInit("C"); // a branch point
    b.procStateUrgent("nothing");
    EXPECT_EQ((Messages{"$States_cannot_be_committed_and_urgent_at_the_same_time", "$Location_expected",
                        "$Location_expected", "$Location_expected"}),
              errors());
    EXPECT_TRUE(t->initialLocation.isNull());

    // B is urgent, so this is refused. Its report has index 4, after one for A and three for
    // missing locations.
    b.procStateCommit("B");
    b.procStateCommit("C");
    EXPECT_EQ("$States_cannot_be_committed_and_urgent_at_the_same_time", errors()[4]);
    // Committing a committed location is fine; urging it is not.
    b.procStateInit("B");
    // B's type is URGENT twice over LOCATION by now, so procStateInit has to look through prefixes
    // to accept it.
    EXPECT_EQ("B", t->initialLocation.getName());
}

TEST_F(SystemBuilderTest, EdgesGetTrueGuardsAndNeutralUpdates)
{
    template_t* t = openTemplate();
    // Set before the edge begins, because the default guard and update are created with the
    // current position.
    b.setPosition(5, 6);
    b.procEdgeBegin("A", "C", false, "act");
    b.procEdgeEnd("A", "C");
    ASSERT_EQ(1u, t->edges.size());
    edge_t& e = t->edges.back();
    // An edge without labels still gets the constant 1 as guard and as update, so code reading
    // them finds a value. The synchronisation has no such default and stays empty.
    EXPECT_EQ(1, e.guard.getValue());
    EXPECT_EQ(1, e.update.getValue());
    EXPECT_EQ(position_t(5, 6), e.guard.getPosition());
    EXPECT_TRUE(e.sync.empty());
    // The ends are compared by address: an edge points at the template's own location and branch
    // point records, so these must stay put while edges refer to them.
    EXPECT_EQ(&t->locations[0], e.sourceLocation);
    EXPECT_EQ(&t->branchpoints[0], e.targetBranchpoint);
    EXPECT_FALSE(e.controllable);
    EXPECT_EQ("act", e.action);
    // The builder gives the edge a select frame even if nothing is selected, whereas addEdge on
    // the template alone leaves it null.
    EXPECT_FALSE(e.select.isNull());
    EXPECT_EQ(t->frame, b.scopeStack.back());
}

TEST_F(SystemBuilderTest, EdgeLabels)
{
    b.typeChannel(0);
    b.declVar("c", false);
    template_t* t = openTemplate();
    b.procEdgeBegin("A", "B", true, "");
    // The two bounds of the select range, lower one first: i runs from 0 to 3.
    b.exprNar(0);
    b.exprNar(3);
    b.typeBoundedInt(0);
    b.procSelect("i");
    // This resolves because procSelect has put i in the edge's scope, which stays open until
    // procEdgeEnd. The left operand is pushed before the right one, giving i < 1.
    b.exprId("i");
    b.exprNar(1);
    b.exprBinary(LT);
    b.procGuard();
    b.exprId("c");
    b.procSync(1);
    b.exprNar(7);
    b.procUpdate();
    // The weight must be taken off the stack as well, or the emptiness check below would find the
    // 9.
    b.exprNar(9);
    b.procProb();
    b.procEdgeEnd("A", "B");
    edge_t& e = t->edges.back();
    EXPECT_EQ("i < 1", e.guard.toString());
    EXPECT_EQ("c!", e.sync.toString());
    EXPECT_EQ(SYNC_BANG, e.sync.getSync());
    EXPECT_EQ(7, e.update.getValue());
    ASSERT_EQ(1u, e.select.getSize());
    // typeBoundedInt(0) asks for no prefix, so the CONSTANT comes from procSelect: a select
    // variable is read-only.
    EXPECT_EQ(CONSTANT, e.select[0].getType().getKind());
    EXPECT_TRUE(b.fragmentStack.empty());
    EXPECT_TRUE(errors().empty());
}

TEST_F(SystemBuilderTest, FailedEdgeLabelsChangeNoEdge)
{
    declareInt("x");
    template_t* t = openTemplate();
    b.procEdgeBegin("A", "B", true, "");
    b.procEdgeEnd("A", "B");
    // Taken with the template open and one good edge finished, as the level each failed edge has
    // to return to.
    size_t scopes = b.scopeStack.size();

    // Finding the name is not enough. x resolves to a variable and T to the enclosing template,
    // and both are refused just like a name that does not resolve.
    struct Case {
        const char* from;
        const char* to;
        const char* message;
    } cases[] = {
        {"x", "B", "$No_such_location_or_branchpoint_(source)"},
        {"nothing", "B", "$No_such_location_or_branchpoint_(source)"},
        {"A", "x", "$No_such_location_or_branchpoint_(destination)"},
        {"A", "T", "$No_such_location_or_branchpoint_(destination)"},
    };
    for (const Case& c : cases) {
        system.clearErrors();
        b.procEdgeBegin(c.from, c.to, true, "");
        // With no current edge the labels still arrive, and each has to consume its fragment
        // without storing it. The three pushes below must all be gone at the end.
        EXPECT_EQ(nullptr, b.currentEdge);
        b.exprNar(0);
        b.procGuard();
        b.exprId("x");
        b.procSync(0);
        b.exprNar(5);
        b.procUpdate();
        b.procEdgeEnd(c.from, c.to);
        EXPECT_EQ((Messages{c.message}), errors()) << c.from << " -> " << c.to;
        EXPECT_EQ(1u, t->edges.size());
        // The previous edge keeps its labels.
        EXPECT_EQ(1, t->edges.back().guard.getValue());
        // Had the labels gone to the last edge in the list instead of the current one, its guard
        // would now be 0 and its update 5.
        EXPECT_EQ(1, t->edges.back().update.getValue());
        EXPECT_TRUE(t->edges.back().sync.empty());
        EXPECT_TRUE(b.fragmentStack.empty());
        EXPECT_EQ(scopes, b.scopeStack.size());
    }
}

TEST_F(SystemBuilderTest, SelectVariables)
{
    declareInt("g");
    // Each row pushes a type, and declared tells whether procSelect accepts it. The rows s2 and g
    // differ in the prefix alone: typeInt(1) is refused for lacking a range, typeInt(0) is
    // accepted, and shadowing g costs just a warning.
    struct Case {
        const char* name;
        void (*pushType)(TestBuilder&);
        Messages errors;
        Messages warnings;
        bool declared;
    } cases[] = {
        {"s1", [](TestBuilder& t) { t.exprNar(0); t.exprNar(1); t.typeBoundedInt(0); }, {}, {}, true},
        {"s2", [](TestBuilder& t) { t.typeInt(1); }, {"$Range_expected"}, {}, false},
        {"s3", [](TestBuilder& t) { t.typeBool(0); }, {"$Scalar_set_or_integer_expected"}, {}, false},
        {"s4", [](TestBuilder& t) { t.exprNar(3); t.typeScalar(0); }, {}, {}, true},
        {"g", [](TestBuilder& t) { t.typeInt(0); }, {}, {"g $shadows_a_variable"}, true},
    };
    template_t* t = openTemplate();
    b.procEdgeBegin("A", "B", true, "");
    // Copies of a frame_t share one frame, so this handle sees the symbols that procSelect adds
    // later.
    frame_t select = t->edges.back().select;
    for (const Case& c : cases) {
        system.clearErrors();
        system.clearWarnings();
        uint32_t before = select.getSize();
        c.pushType(b);
        b.procSelect(c.name);
        EXPECT_EQ(c.errors, errors()) << c.name;
        EXPECT_EQ(c.warnings, warnings()) << c.name;
        // A refused select adds no symbol, but its type is popped all the same.
        EXPECT_EQ(before + (c.declared ? 1 : 0), select.getSize()) << c.name;
        EXPECT_TRUE(b.typeStack.empty()) << c.name;
    }
    b.procEdgeEnd("A", "B");
}

TEST_F(SystemBuilderTest, Instantiations)
{
    declareTemplate("T", 2);
    declareInt("x");

    // One argument for two parameters. Nothing is instantiated, and the single fragment is still
    // removed.
    instantiate("I", "T", {1});
    EXPECT_EQ((Messages{"$Too_few_arguments"}), errors());
    EXPECT_TRUE(system.getInstances().empty());
    EXPECT_TRUE(b.fragmentStack.empty());

    system.clearErrors();
    instantiate("I", "T", {1, 2, 3});
    EXPECT_EQ((Messages{"$Too_many_arguments"}), errors());
    EXPECT_TRUE(b.fragmentStack.empty());

    system.clearErrors();
    // x is a variable and the other name is unknown. Both calls get the same report, and the scope
    // stack must be balanced although no instance was begun.
    instantiate("I", "x", {});
    instantiate("I", "nothing", {});
    EXPECT_EQ((Messages{"$Not_a_template", "$Not_a_template"}), errors());
    EXPECT_TRUE(system.getInstances().empty());
    EXPECT_EQ(1u, b.scopeStack.size());

    // I(int m) = T(m, 4);
    system.clearErrors();
    b.typeInt(0);
    b.declParameter("m", false);
    b.instantiationBegin("I", 1, "T");
    // m can be named here because instantiationBegin has opened a scope with the instance's own
    // parameters.
    b.exprId("m");
    b.exprNar(4);
    b.instantiationEnd("I", 1, "T", 2);
    EXPECT_TRUE(errors().empty());
    ASSERT_EQ(1u, system.getInstances().size());
    instance_t& i = system.getInstances().back();
    // One free parameter (m), two arguments (m and 4), and three parameters in total: m followed
    // by a0 and a1 of T.
    EXPECT_EQ(1, i.freeCount);
    EXPECT_EQ(2, i.argumentCount);
    EXPECT_EQ(3u, i.parameters.getSize());
    EXPECT_EQ("m", i.parameters[0].getName());
    EXPECT_EQ(&system.getTemplates().front(), i.baseTemplate);
    // The pending list is emptied, so the next declaration does not inherit m.
    EXPECT_EQ(0u, b.pendingParameters.getSize());

    instantiate("I", "T", {1, 2}); // the name is taken
    EXPECT_EQ((Messages{"$Duplicate_definition_of I"}), errors());
}

TEST_F(SystemBuilderTest, InstantiationCarriesSizeDependencies)
{
    int two = 2;
    declareInt("K", 1, &two);
    // T(const int n) { int a[n]; }
    b.typeInt(1);
    b.declParameter("n", false);
    b.procBegin("T");
    b.typeInt(0);
    // The array size mentions n, which makes n a size dependency of the template.
    b.exprId("n");
    b.typeArrayOfSize(0);
    b.declVar("a", false);
    b.procEnd();
    template_t& t = system.getTemplates().back();
    ASSERT_EQ(1u, t.sizeDependencies.size());
    EXPECT_EQ("n", t.sizeDependencies.begin()->getName());

    b.instantiationBegin("I", 0, "T");
    b.exprId("K");
    b.instantiationEnd("I", 0, "T", 1);
    instance_t& i = system.getInstances().back();
    // Binding n to K turns the dependency on n into one on K. A plain copy of the template's set
    // would hold n here.
    ASSERT_EQ(1u, i.sizeDependencies.size());
    EXPECT_EQ("K", i.sizeDependencies.begin()->getName());
}

TEST_F(SystemBuilderTest, SystemLineAndPriorities)
{
    for (const char* name : {"P1", "P2", "P3"})
        declareTemplate(name, 0);
    b.process("P1");
    b.process("P2");
    EXPECT_FALSE(system.hasPriorityDeclaration());
    EXPECT_EQ(0, system.getProcPriority("P1"));
    // Processes get the level current when they are named: P1 and P2 get 0, and P3, named after
    // the increment, gets 1. Level 0 alone does not count as a priority declaration.
    b.incProcPriority();
    b.process("P3");
    EXPECT_EQ(0, system.getProcPriority("P2"));
    EXPECT_EQ(1, system.getProcPriority("P3"));
    EXPECT_TRUE(system.hasPriorityDeclaration());
    EXPECT_EQ(3u, system.getProcesses().size());
    EXPECT_EQ(PROCESS, system.getProcesses().back().symbol.getType().getKind());

    declareInt("x");
    expectTypeException("$No_such_process: Q", [&] { b.process("Q"); });
    expectTypeException("$Not_a_template: x", [&] { b.process("x"); });
    // procPriority puts an unknown name in errors(), while process throws for it.
    b.procPriority("Q");
    EXPECT_EQ((Messages{"$No_such_process: Q"}), errors());
}

TEST_F(SystemBuilderTest, ProcessKindsFollowTheirFreeParameters)
{
    declareTemplate("T", 2);
    instantiate("I", "T", {1, 2});
    b.process("T");
    EXPECT_EQ(PROCESSSET, system.getProcesses().back().symbol.getType().getKind());
    EXPECT_EQ(2u, system.getProcesses().back().symbol.getType().size());
    b.process("I");
    EXPECT_EQ(PROCESS, system.getProcesses().back().symbol.getType().getKind());
}

TEST_F(SystemBuilderTest, ProgressUpdatesAndChannelPriorities)
{
    b.exprNar(1);
    b.declProgress(false);
    // With true, a guard lies below the measure: the first fragment is the guard and the 2 on top
    // is the measure.
    b.exprTrue();
    b.exprNar(2);
    b.declProgress(true);
    ASSERT_EQ(2u, system.getGlobals().progress.size());
    EXPECT_TRUE(system.getGlobals().progress.front().guard.empty());
    EXPECT_EQ(1, system.getGlobals().progress.front().measure.getValue());
    EXPECT_EQ(2, system.getGlobals().progress.back().measure.getValue());
    EXPECT_FALSE(system.getGlobals().progress.back().guard.empty());

    b.exprNar(3);
    b.beforeUpdate();
    b.exprNar(4);
    b.afterUpdate();
    EXPECT_EQ(3, system.getBeforeUpdate().getValue());
    EXPECT_EQ(4, system.getAfterUpdate().getValue());

    b.typeChannel(0);
    b.declVar("c", false);
    b.exprId("c");
    b.beginChanPriority();
    // Pushes an empty expression to stand for the default channel, which addChanPriority then
    // takes together with '<'. The line reads c < default.
    b.defaultChanPriority();
    b.addChanPriority('<');
    ASSERT_EQ(1u, system.getChanPriorities().size());
    const chan_priority_t& p = system.getChanPriorities().back();
    EXPECT_EQ("c", p.head.toString());
    ASSERT_EQ(1u, p.tail.size());
    EXPECT_EQ('<', p.tail.front().first);
    EXPECT_TRUE(p.tail.front().second.empty());
    EXPECT_TRUE(system.hasPriorityDeclaration());
    EXPECT_TRUE(b.fragmentStack.empty());
}

TEST_F(SystemBuilderTest, GanttCharts)
{
    b.ganttDeclStart("chart");
    b.exprNar(0);
    b.exprNar(1);
    b.typeBoundedInt(0);
    b.ganttDeclSelect("p");
    // Separates the two selects: p, before it, belongs to the chart, and q, after it, to the
    // entry. The entry's expressions can use both.
    b.ganttStart();
    b.exprNar(0);
    b.exprNar(2);
    b.typeBoundedInt(0);
    b.ganttEntrySelect("q");
    b.exprId("p");
    b.exprId("q");
    b.exprBinary(EQ);
    // The mapping lies on top of the predicate p == q when ganttEntryEnd takes the two.
    b.exprNar(5);
    b.ganttEntryEnd();
    b.ganttDeclEnd();
    ASSERT_EQ(1u, system.getGlobals().ganttCharts.size());
    const gantt_t& g = system.getGlobals().ganttCharts.back();
    EXPECT_EQ("chart", g.name);
    EXPECT_EQ("p", g.parameters[0].getName());
    ASSERT_EQ(1u, g.entries.size());
    EXPECT_EQ("p == q", g.entries.front().predicate.toString());
    EXPECT_EQ(5, g.entries.front().mapping.getValue());
    EXPECT_EQ("q", g.entries.front().parameters[0].getName());
    EXPECT_EQ(1u, b.scopeStack.size());
    EXPECT_TRUE(b.fragmentStack.empty());
    EXPECT_TRUE(errors().empty());
}

TEST_F(SystemBuilderTest, DeclarationsGoToTheirContext)
{
    declareInt("g");
    template_t* t = openTemplate();
    // The same callback stores a variable by context: g in the globals, this one in the open
    // template, and inner in the open function.
    declareInt("local");
    b.typeVoid();
    b.declFuncBegin("f");
    declareInt("inner");
    b.declFuncEnd();
    b.exprNar(1);
    b.declProgress(false);
    b.procEnd();

    EXPECT_EQ("g", system.getGlobals().variables.back().symbol.getName());
    EXPECT_EQ("local", t->variables.back().symbol.getName());
    ASSERT_EQ(1u, t->functions.size());
    EXPECT_EQ("inner", t->functions.back().variables.back().symbol.getName());
    EXPECT_EQ(-1, t->frame.indexOfName("inner")); // it lives in the function's block scope
    EXPECT_EQ(1u, t->progress.size());
    expectTypeException("$Duplicate_definition_of g", [&] { declareInt("g"); });
}

TEST_F(SystemBuilderTest, ParseAbortClosesTemplatesEdgesAndCharts)
{
    // Marks what parseAbort has to undo. Template, edge and the stray fragment all come after it,
    // so all are dropped.
    b.parseBegin();
    openTemplate();
    b.procEdgeBegin("A", "B", true, "");
    b.exprNar(1);
    b.parseAbort();
    EXPECT_EQ(nullptr, b.openTemplate);
    EXPECT_EQ(nullptr, b.currentEdge);
    EXPECT_EQ(1u, b.scopeStack.size());
    EXPECT_TRUE(b.fragmentStack.empty());

    // A template opened outside the parse (as the XML reader does) stays open.
    template_t* t = openTemplate("U");
    // This edge is older than parseBegin, so the abort discards just the two expressions, and the
    // edge can be ended as usual.
    b.procEdgeBegin("A", "B", true, "");
    b.parseBegin();
    b.exprNar(2);
    b.exprNar(3);
    b.parseAbort();
    EXPECT_EQ(t, b.openTemplate);
    EXPECT_EQ(&t->edges.back(), b.currentEdge);
    b.procEdgeEnd("A", "B");
    b.procEnd();

    b.parseBegin();
    b.ganttDeclStart("g");
    b.parseAbort();
    EXPECT_EQ(1u, b.scopeStack.size());
    b.ganttDeclStart("h");
    b.ganttDeclEnd();
    // The chart cut off by the abort leaves no record, and the one begun after it is stored as
    // usual.
    EXPECT_EQ(1u, system.getGlobals().ganttCharts.size());
}

} // namespace
