/*
 * Calls TimedAutomataSystem directly, without a builder, and checks what each addition does to the
 * records, the frames and the symbols that link them. Records returned by the add calls are kept
 * as pointers and compared by address after further additions. The last tests walk a system with a
 * visitor that logs each call as text, so that the order of a whole walk can be compared as one
 * list. That order follows from the kind of record, with the global declarations first.
 */
#include "lang/system.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lang/system_visitor.h"
#include "lang/type_exception.h"

#include <boost/format.hpp>

using namespace ORVA;
using namespace ORVA::Constants;

namespace {

type_t prim(kind_t kind) { return type_t::createPrimitive(kind); }

// Expects body to throw a TypeException with exactly that message.
template <typename F>
void expectTypeException(const std::string& message, F body)
{
    try {
        body();
        // Records a failure without throwing, so the handler below sees just what body throws. An
        // exception of another type leaves this helper and fails the test in the framework.
        ADD_FAILURE() << "expected TypeException " << message;
    } catch (const TypeException& e) {
        EXPECT_EQ(message, e.what());
    }
}

TEST(TypeException, FormatsAndKeepsText)
{
    TypeException formatted(boost::format("$Duplicate_definition_of %1%") % "x");
    EXPECT_STREQ("$Duplicate_definition_of x", formatted.what());
    // A string passed directly is not treated as a format. The percent sign would otherwise be
    // read as the start of a directive.
    TypeException plain(std::string("50% $odd"));
    EXPECT_STREQ("50% $odd", plain.what());
}

TEST(System, FreshSystem)
{
    TimedAutomataSystem system;
    declarations_t& globals = system.getGlobals();
    // The built-in clock is already there, so counts of global variables in later tests are one
    // higher than the number added.
    ASSERT_EQ(1u, globals.variables.size());
    ASSERT_EQ(1u, globals.frame.getSize());
    symbol_t clock = globals.frame[0];
    EXPECT_EQ("t(0)", clock.getName());
    EXPECT_EQ(CLOCK, clock.getType().getKind());
    // Symbol and record refer to each other: the record holds the symbol, and the symbol's data
    // points back at the record.
    EXPECT_EQ(&globals.variables.front(), clock.getData());
    EXPECT_TRUE(globals.variables.front().initialiser.empty());
    EXPECT_FALSE(globals.frame.hasParent());
    EXPECT_TRUE(system.getTemplates().empty());
    EXPECT_FALSE(system.hasErrors());
    EXPECT_FALSE(system.hasWarnings());
    EXPECT_FALSE(system.hasPriorityDeclaration());
    EXPECT_FALSE(system.hasStrictInvariants());
    EXPECT_FALSE(system.hasClockRates());
    EXPECT_FALSE(system.hasStrictLowerBoundOnControllableEdges());
    EXPECT_TRUE(system.getBeforeUpdate().empty());
    EXPECT_TRUE(system.getAfterUpdate().empty());
}

TEST(System, AnalysisFlags)
{
    TimedAutomataSystem system;
    // The three flags start out false, as the previous test shows, and each record call switches
    // its own on.
    system.recordStrictInvariant();
    system.recordClockRate();
    system.recordStrictLowerBoundOnControllableEdges();
    EXPECT_TRUE(system.hasStrictInvariants());
    EXPECT_TRUE(system.hasClockRates());
    EXPECT_TRUE(system.hasStrictLowerBoundOnControllableEdges());
}

TEST(System, DuplicateDefinitionsAreAddedThenReported)
{
    TimedAutomataSystem system;
    template_t* t = system.addTemplate("T", frame_t::createFrame());
    t->addLocation("A", expression_t());
    // The location is in the list before the exception leaves addLocation. The caller gets no
    // pointer then and has to use locations.back() to reach it.
    expectTypeException("$Duplicate_definition_of A", [&] { t->addLocation("A", expression_t()); });
    ASSERT_EQ(2u, t->locations.size());
    EXPECT_EQ(1, t->locations.back().index);
    // After the duplicate, looking up A gives the newer location, the one with index 1.
    EXPECT_EQ(t->locations.back().symbol, t->frame[static_cast<uint32_t>(t->frame.indexOfName("A"))]);

    // Locations and branch points share the template's frame, so a name used for one clashes with
    // the other. The branch point is added all the same.
    expectTypeException("$Duplicate_definition_of A", [&] { t->addBranchpoint("A"); });
    EXPECT_EQ(1u, t->branchpoints.size());

    system.addVariable(system.getGlobals(), prim(INT), "x", expression_t());
    expectTypeException("$Duplicate_definition_of x",
                        [&] { system.addVariable(system.getGlobals(), prim(BOOL), "x", expression_t::createConstant(1)); });
    // The clock and two variables named x. The last one carries the initialiser 1, so it is the
    // second x.
    EXPECT_EQ(3u, system.getGlobals().variables.size());
    EXPECT_EQ(1, system.getGlobals().variables.back().initialiser.getValue());

    function_t* f = nullptr;
    // The function comes back through the reference argument, because the result only says whether
    // the name was new. On a duplicate, f is still moved to a newly made function.
    EXPECT_TRUE(system.getGlobals().addFunction(prim(FUNCTION), "f", f));
    function_t* first = f;
    EXPECT_FALSE(system.getGlobals().addFunction(prim(FUNCTION), "f", f)); // reported by result only
    EXPECT_NE(first, f);
    EXPECT_EQ(f, f->symbol.getData());
    // No body is set by addFunction; whoever adds the function has to supply it.
    EXPECT_EQ(nullptr, f->body);

    // A local of a function goes into the frame it is given.
    frame_t block = frame_t::createChildFrame(system.getGlobals().frame);
    // The duplicate check covers just the frame given, not its parents, so the global x does not
    // matter. The second x in the same block does clash, and both records stay in the function.
    system.addVariable(*f, block, prim(INT), "x", expression_t()); // shadows, no duplicate
    expectTypeException("$Duplicate_definition_of x", [&] { system.addVariable(*f, block, prim(INT), "x", expression_t()); });
    EXPECT_EQ(2u, f->variables.size());
    EXPECT_EQ(2u, block.getSize());
}

TEST(System, EdgesAndTheirEnds)
{
    TimedAutomataSystem system;
    template_t* t = system.addTemplate("T", frame_t::createFrame());
    template_t* u = system.addTemplate("U", frame_t::createFrame());
    state_t* a = t->addLocation("A", expression_t());
    branchpoint_t* b = t->addBranchpoint("B");
    state_t* other = u->addLocation("O", expression_t());

    // Edge indices count per template: the edge of U gets 0 although T already has one, and the
    // next edge of T gets 1.
    edge_t* first = t->addEdge(a->symbol, a->symbol, true, "go");
    u->addEdge(other->symbol, other->symbol, false, "");
    edge_t* second = t->addEdge(b->symbol, a->symbol, false, "act");
    EXPECT_EQ(0, first->index);
    EXPECT_EQ(1, second->index);
    EXPECT_EQ(0, u->edges.front().index);
    // At each end one of the two pointers is set and the other is null, which tells whether the
    // edge meets a location or a branch point.
    EXPECT_EQ(nullptr, second->sourceLocation);
    EXPECT_EQ(b, second->sourceBranchpoint);
    EXPECT_EQ(a, second->targetLocation);
    EXPECT_EQ(nullptr, second->targetBranchpoint);
    EXPECT_EQ("act", second->action);
    EXPECT_FALSE(second->controllable);
    // addEdge fills in ends, index, action and controllability. The select frame and the guard are
    // left for the caller to set.
    EXPECT_TRUE(second->select.isNull());
    EXPECT_TRUE(second->guard.empty());

    // A prefixed location is still a location end.
    a->symbol.setType(type_t::createPrefix(a->symbol.getType(), URGENT));
    // The URGENT prefix is around the location type by now, so the test for a location has to look
    // through it.
    EXPECT_EQ(a, t->addEdge(a->symbol, b->symbol, true, "")->sourceLocation);

    // Symbols that are no location or branch point are refused before anything is added.
    symbol_t x = system.addVariable(system.getGlobals(), prim(INT), "x", expression_t())->symbol;
    size_t edges = t->edges.size();
    // Here the check comes before the addition, the reverse of the duplicate case, so the number
    // of edges must not change.
    EXPECT_THROW(t->addEdge(x, a->symbol, true, ""), std::invalid_argument);
    EXPECT_EQ(edges, t->edges.size());
}

TEST(System, Priorities)
{
    TimedAutomataSystem system;
    // Level 0 is the default and is not a declaration. A name that was not set also gives 0, so
    // the value cannot tell the two apart.
    system.setProcPriority("P", 0);
    EXPECT_FALSE(system.hasPriorityDeclaration());
    EXPECT_EQ(0, system.getProcPriority("P"));
    EXPECT_EQ(0, system.getProcPriority("unknown"));
    system.setProcPriority("P", 1);
    EXPECT_TRUE(system.hasPriorityDeclaration());
    system.setProcPriority("P", 3);
    EXPECT_EQ(3, system.getProcPriority("P"));

    TimedAutomataSystem chans;
    // There is no list to append to until beginChanPriority has started one.
    EXPECT_THROW(chans.addChanPriority('<', expression_t()), std::logic_error);
    chans.beginChanPriority(expression_t());
    // Starting the list is enough to count as a priority declaration, even before a second channel
    // is added to it.
    EXPECT_TRUE(chans.hasPriorityDeclaration());
    chans.addChanPriority('<', expression_t::createConstant(1));
    ASSERT_EQ(1u, chans.getChanPriorities().size());
    EXPECT_EQ('<', chans.getChanPriorities().back().tail.front().first);
}

TEST(System, InstantiationChains)
{
    TimedAutomataSystem system;
    frame_t params = frame_t::createFrame();
    symbol_t a = params.addSymbol("a", prim(INT));
    symbol_t b = params.addSymbol("b", prim(INT));
    template_t* t = system.addTemplate("T", params);
    // A template is also an instance of itself: it is its own base, its parameters are all free,
    // and it has no arguments.
    EXPECT_EQ(t, t->baseTemplate);
    EXPECT_EQ(2, t->freeCount);
    EXPECT_EQ(0, t->argumentCount);
    EXPECT_EQ(a, t->frame[0]); // the same symbols, not copies
    EXPECT_EQ(system.getGlobals().frame, t->frame.getParent());
    EXPECT_EQ(INSTANCE, t->symbol.getType().getKind());
    EXPECT_EQ(t, instanceOf(t->symbol));

    // Two levels: I(x) = T(x, 2), then J = I(5). This binds a to x, b to 2 and x to 5.
    frame_t own = frame_t::createFrame();
    symbol_t x = own.addSymbol("x", prim(INT));
    instance_t* i = system.addInstance("I", *t, own, {expression_t::createIdentifier(x), expression_t::createConstant(2)});
    instance_t* j = system.addInstance("J", *i, frame_t::createFrame(), {expression_t::createConstant(5)});

    // The parameters run from the outermost instance inwards. J has none of its own, then comes x
    // from I, then a and b from T.
    ASSERT_EQ(3u, j->parameters.getSize());
    EXPECT_EQ(x, j->parameters[0]);
    EXPECT_EQ(a, j->parameters[1]);
    EXPECT_EQ(b, j->parameters[2]);
    EXPECT_EQ(0, j->freeCount);
    EXPECT_EQ(1, j->argumentCount);
    EXPECT_EQ(t, j->baseTemplate);
    ASSERT_EQ(3u, j->bindings.size());
    // Bindings are not resolved through the chain. The value of a is found in two steps, a to x
    // and then x to 5.
    EXPECT_EQ(x, j->bindings[a].getSymbol());
    EXPECT_EQ(2, j->bindings[b].getValue());
    EXPECT_EQ(5, j->bindings[x].getValue());

    system.addProcess(*i);
    system.addProcess(*j);
    instance_t& pi = *system.getProcesses().begin();
    instance_t& pj = system.getProcesses().back();
    EXPECT_EQ(PROCESSSET, pi.symbol.getType().getKind());
    EXPECT_EQ("x", pi.symbol.getType().getLabel(0));
    EXPECT_EQ(PROCESS, pj.symbol.getType().getKind());
    // A process type has one field per symbol in the template's frame: two here, a and b, as T has
    // no locations.
    EXPECT_EQ(t->frame.getSize(), pj.symbol.getType().size());
    // The data of the symbol leads to the record in the process list, which is how code gets from
    // a resolved name to the process.
    EXPECT_EQ(&pj, pj.symbol.getData());

    symbol_t found;
    ASSERT_TRUE(system.getGlobals().frame.resolve("J", found));
    EXPECT_EQ(pj.symbol, found); // lookups find the process
}

TEST(System, ErrorsNeedTheLineTableAndCanBeCleared)
{
    TimedAutomataSystem system;
    // Reports need a position, so addError throws until addPosition has filled the line table.
    EXPECT_THROW(system.addError(0, 1, "E"), std::logic_error);
    system.addPosition(0, 0, 1, "");
    system.addError(0, 1, "$E");
    system.addWarning(0, 1, "$W");
    EXPECT_TRUE(system.hasErrors());
    EXPECT_EQ("$E", system.getErrors()[0].message);
    EXPECT_EQ(position_t(0, 1), system.getErrors()[0].position);
    // Errors and warnings are separate lists, and clearing one leaves the other alone.
    system.clearErrors();
    EXPECT_FALSE(system.hasErrors());
    EXPECT_TRUE(system.hasWarnings());
    system.clearWarnings();
    EXPECT_FALSE(system.hasWarnings());
}

TEST(System, ReportsBeyondAThousandPerListAreCountedNotKept)
{
    TimedAutomataSystem system;
    system.addPosition(0, 0, 1, "");
    // The messages run from $E0 to $E2499. The list stops at $E999, its thousandth entry, while
    // the count goes on to 2500. Warnings have their own limit and count.
    for (int k = 0; k < 2500; ++k)
        system.addError(0, 1, "$E" + std::to_string(k));
    for (int k = 0; k < 10; ++k)
        system.addWarning(0, 1, "$W");
    EXPECT_EQ(TimedAutomataSystem::MAX_REPORTS, system.getErrors().size());
    EXPECT_EQ("$E999", system.getErrors().back().message) << "the first ones are kept";
    EXPECT_EQ(2500u, system.getErrorCount());
    EXPECT_EQ(10u, system.getWarningCount());
    // Clearing resets the count together with the list, which makes room for new reports.
    system.clearErrors();
    EXPECT_EQ(0u, system.getErrorCount());
    system.addError(0, 1, "$again");
    EXPECT_EQ(1u, system.getErrors().size());
}

// Records every call as a line of text.
class Recorder : public SystemVisitor {
public:
    std::vector<std::string> log;
    std::string skip; // a template name whose visit is refused

    void visitSystemBefore(TimedAutomataSystem*) override { log.push_back("systemBefore"); }
    void visitSystemAfter(TimedAutomataSystem*) override { log.push_back("systemAfter"); }
    void visitVariable(variable_t& v) override { log.push_back("variable " + v.symbol.getName()); }
    // The result steers the walk: false skips the contents of the template and the matching
    // visitTemplateAfter call.
    bool visitTemplateBefore(template_t& t) override
    {
        log.push_back("templateBefore " + t.symbol.getName());
        return t.symbol.getName() != skip;
    }
    void visitTemplateAfter(template_t& t) override { log.push_back("templateAfter " + t.symbol.getName()); }
    void visitState(state_t& s) override { log.push_back("state " + s.symbol.getName()); }
    // An edge is logged by its index within the template.
    void visitEdge(edge_t& e) override { log.push_back("edge " + std::to_string(e.index)); }
    void visitInstance(instance_t& i) override { log.push_back("instance " + i.symbol.getName()); }
    void visitProcess(instance_t& i) override { log.push_back("process " + i.symbol.getName()); }
    void visitFunction(function_t& f) override { log.push_back("function " + f.symbol.getName()); }
    void visitTypeDef(symbol_t s) override { log.push_back("typedef " + s.getName()); }
    void visitProgressMeasure(progress_t&) override { log.push_back("progress"); }
    void visitGanttChart(gantt_t& g) override { log.push_back("gantt " + g.name); }
};

using Log = std::vector<std::string>;

TEST(SystemWalk, FreshSystem)
{
    TimedAutomataSystem system;
    Recorder r;
    system.accept(r);
    EXPECT_EQ((Log{"systemBefore", "variable t(0)", "systemAfter"}), r.log);

    // SystemVisitor can be used as it is, so a visitor needs to override just the calls it cares
    // about.
    SystemVisitor silent; // the defaults walk without effect
    system.accept(silent);
}

// Builds a small model with something for each call that Recorder logs. The system owns the
// template, so t stays valid as long as the fixture does.
class SystemWalkModel : public testing::Test {
protected:
    TimedAutomataSystem system;
    template_t* t = nullptr;

    void SetUp() override
    {
        declarations_t& g = system.getGlobals();
        // A typedef is just a symbol in the frame with no variable or function record, so the walk
        // has to find it through the frame.
        g.frame.addSymbol("Byte", type_t::createTypeDef("Byte", prim(INT)));
        system.addVariable(g, prim(BOOL), "flag", expression_t());
        function_t* f = nullptr;
        g.addFunction(type_t::createFunction(prim(VOID_TYPE), {}, {}), "f", f);

        frame_t params = frame_t::createFrame();
        params.addSymbol("p", prim(INT)); // a parameter has no variable record
        t = system.addTemplate("T", params);
        system.addVariable(*t, type_t::createRecord({prim(INT)}, {"a"}), "local", expression_t());
        state_t* a = t->addLocation("A", expression_t());
        // Recorder has no call for branch points, so B does not appear in the expected logs.
        t->addBranchpoint("B");
        t->addEdge(a->symbol, a->symbol, true, "");

        instance_t* i = system.addInstance("I", *t, frame_t::createFrame(), {expression_t::createConstant(1)});
        system.addProcess(*i);
        system.addProgressMeasure(g, expression_t(), expression_t::createConstant(1));
        system.addProgressMeasure(*t, expression_t(), expression_t::createConstant(1)); // not reported
        system.addGantt(g, gantt_t{"chart", frame_t::createFrame(), {}});
    }
};

TEST_F(SystemWalkModel, FixedOrder)
{
    Recorder r;
    // T is logged twice, first as a template with its contents and then again as an instance,
    // ahead of I.
    system.accept(r);
    EXPECT_EQ((Log{"systemBefore", "variable t(0)", "typedef Byte", "variable flag", "function f",
                   "templateBefore T", "variable local", "state A", "edge 0", "templateAfter T", "instance T",
                   "instance I", "process I", "progress", "gantt chart", "systemAfter"}),
              r.log);
}

TEST_F(SystemWalkModel, RefusedTemplateIsStillAnInstance)
{
    Recorder r;
    r.skip = "T";
    // Four lines are missing compared with the full walk: the local variable, the state, the edge
    // and templateAfter. Instances and processes do not depend on the refusal.
    system.accept(r);
    EXPECT_EQ((Log{"systemBefore", "variable t(0)", "typedef Byte", "variable flag", "function f",
                   "templateBefore T", "instance T", "instance I", "process I", "progress", "gantt chart",
                   "systemAfter"}),
              r.log);
}

} // namespace
