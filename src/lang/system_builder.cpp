/*
 * Turns a reader's callbacks into entries of a TimedAutomataSystem. Expressions and types arrive
 * on fragmentStack and typeStack with the latest at index 0, and a callback that reports an error
 * still pops what it was given, so the stacks stay aligned for the next one. Constructs with a
 * scope of their own work as begin/end pairs: the begin records scopeStack.size() and pushes a
 * frame, and the end returns to that depth through popFramesTo. The open template, edge and chart
 * persist between calls and decide where later declarations and edge parts land.
 */
#include "lang/system_builder.h"

#include <stdexcept>
#include <vector>

#include <boost/format.hpp>

#include "lang/type_exception.h"

namespace ORVA {

using namespace Constants;

namespace {

// The format must refer to %1% and no higher argument: boost::format throws when the arguments fed
// do not match the placeholders.
std::string format1(const char* format, const std::string& argument)
{
    return (boost::format(format) % argument).str();
}

} // namespace

SystemBuilder::SystemBuilder(TimedAutomataSystem* system) : StatementBuilder(system) {}

SystemBuilder::~SystemBuilder() = default;

declarations_t& SystemBuilder::currentDeclarations()
{
    if (openTemplate)
        return *openTemplate;
    return system->getGlobals();
}

template_t& SystemBuilder::currentTemplate()
{
    if (!openTemplate)
        throw std::logic_error("template part outside of a template");
    return *openTemplate;
}

variable_t* SystemBuilder::addVariable(type_t type, const std::string& name, expression_t initialiser)
{
    // The function is tested first because openTemplate is also set while a template's function is
    // being read; its locals would otherwise land in the template.
    if (currentFunction)
        return system->addVariable(*currentFunction, innermost(), std::move(type), name, std::move(initialiser));
    return system->addVariable(currentDeclarations(), std::move(type), name, std::move(initialiser));
}

bool SystemBuilder::addFunction(type_t type, const std::string& name)
{
    return currentDeclarations().addFunction(std::move(type), name, currentFunction);
}

void SystemBuilder::declareSelect(const char* name, frame_t frame)
{
    // The type is popped before the checks, so the error exits leave typeStack as short as success
    // does. On an error the name is not declared at all.
    type_t type = typeStack[0];
    typeStack.pop();
    // The added prefix does not disturb the tests below, since is() looks through it: int[0,3]
    // becomes CONSTANT over RANGE over INT and passes both, while a plain int passes the first and
    // stops at the range test.
    if (!type.is(CONSTANT))
        type = type_t::createPrefix(type, CONSTANT);
    if (!type.is(SCALAR) && !type.is(INT)) {
        handleError("$Scalar_set_or_integer_expected");
        return;
    }
    if (!type.is(RANGE)) {
        handleError("$Range_expected");
        return;
    }
    symbol_t shadowed;
    // The lookup has to precede addSymbol, or it could find the new symbol itself. Shadowing is a
    // warning and the variable is still declared.
    if (resolve(name, shadowed))
        handleWarning(format1("%1% $shadows_a_variable", name));
    frame.addSymbol(name, type, nullptr);
}

// --- declarations ---

void SystemBuilder::declProgress(bool hasGuard)
{
    // With a guard, the measure lies on top and the guard beneath it. Without one, an empty
    // expression takes the guard's place and one entry is popped instead of two.
    expression_t measure = fragmentStack[0];
    expression_t guard = hasGuard ? fragmentStack[1] : expression_t();
    fragmentStack.pop(hasGuard ? 2 : 1);
    system->addProgressMeasure(currentDeclarations(), guard, measure);
}

void SystemBuilder::ganttDeclStart(const char* name)
{
    if (currentGantt)
        popFramesTo(ganttScopeDepth); // a chart left open: its declaration is dropped
    currentGantt = std::make_unique<gantt_t>();
    currentGantt->name = name;
    ganttScopeDepth = scopeStack.size();
    pushFrame(frame_t::createChildFrame(innermost()));
}

void SystemBuilder::ganttDeclSelect(const char* name) { declareSelect(name, innermost()); }

void SystemBuilder::ganttDeclEnd()
{
    if (!currentGantt)
        throw std::logic_error("chart end without its chart");
    // The select variables live in the innermost frame, so it is stored before popFramesTo makes
    // another frame innermost. The chart is then added to the declarations around it.
    currentGantt->parameters = innermost();
    popFramesTo(ganttScopeDepth);
    system->addGantt(currentDeclarations(), *currentGantt);
    currentGantt.reset();
}

void SystemBuilder::ganttStart()
{
    ganttEntryScopeDepth = scopeStack.size();
    pushFrame(frame_t::createChildFrame(innermost()));
}

void SystemBuilder::ganttEntrySelect(const char* name) { declareSelect(name, innermost()); }

void SystemBuilder::ganttEntryEnd()
{
    // The predicate was pushed before the mapping, hence index 1. Both are popped even when no
    // chart is open, in which case the entry is dropped.
    expression_t predicate = fragmentStack[1];
    expression_t mapping = fragmentStack[0];
    fragmentStack.pop(2);
    // innermost() is still the frame pushed by ganttStart here; popping first would store the
    // wrong parameters.
    if (currentGantt)
        currentGantt->entries.push_back(ganttmap_t{innermost(), predicate, mapping});
    popFramesTo(ganttEntryScopeDepth);
}

// --- templates ---

void SystemBuilder::procBegin(const char* name)
{
    if (openTemplate) {
        // A template left open by an abandoned read.
        popFramesTo(templateScopeDepth);
        openTemplate = nullptr;
    }
    // A duplicate name is reported but the template is added and opened anyway, so the states and
    // edges that follow have somewhere to go.
    if (innermost().indexOfName(name) != -1)
        handleError(format1("$Duplicate_definition_of %1%", name));
    template_t* templ = system->addTemplate(name, pendingParameters);
    openTemplate = templ;
    templateScopeDepth = scopeStack.size();
    pushFrame(templ->frame);
    // The collected parameters now belong to this template. A fresh frame keeps them from leaking
    // into the next template or instantiation.
    pendingParameters = frame_t::createFrame();
}

void SystemBuilder::procEnd()
{
    // An end without an open template does nothing, so templateScopeDepth is not used when it may
    // be stale.
    if (!openTemplate)
        return;
    openTemplate = nullptr;
    currentEdge = nullptr;
    popFramesTo(templateScopeDepth);
}

void SystemBuilder::procState(const char* name, bool hasInvariant)
{
    template_t& templ = currentTemplate();
    expression_t invariant;
    if (hasInvariant) {
        invariant = fragmentStack[0];
        fragmentStack.pop();
    }
    templ.addLocation(name, invariant);
}

void SystemBuilder::procStateCommit(const char* name)
{
    symbol_t symbol;
    // is(LOCATION) also holds for a location already wrapped in URGENT or COMMITTED, so the
    // exclusion test below is reached. Whichever of the two marks comes first stays, and the other
    // is reported.
    if (!resolve(name, symbol) || !symbol.getType().is(LOCATION)) {
        handleError("$Location_expected");
    } else if (symbol.getType().is(URGENT)) {
        handleError("$States_cannot_be_committed_and_urgent_at_the_same_time");
    } else {
        symbol.setType(type_t::createPrefix(symbol.getType(), COMMITTED, position));
    }
}

void SystemBuilder::procStateUrgent(const char* name)
{
    symbol_t symbol;
    if (!resolve(name, symbol) || !symbol.getType().is(LOCATION)) {
        handleError("$Location_expected");
    } else if (symbol.getType().is(COMMITTED)) {
        handleError("$States_cannot_be_committed_and_urgent_at_the_same_time");
    } else {
        symbol.setType(type_t::createPrefix(symbol.getType(), URGENT, position));
    }
}

void SystemBuilder::procStateInit(const char* name)
{
    template_t& templ = currentTemplate();
    symbol_t symbol;
    // A bad name leaves initialLocation as it was.
    if (!resolve(name, symbol) || !symbol.getType().is(LOCATION))
        handleError("$Location_expected");
    else
        templ.initialLocation = symbol;
}

void SystemBuilder::procEdgeBegin(const char* from, const char* to, bool control, const char* actname)
{
    template_t& templ = currentTemplate();
    // Whatever happens below, the edge parts that follow belong to this edge
    // or to none: never to the previous one.
    currentEdge = nullptr;
    // The depth is recorded before the error exits because procEdgeEnd runs for failed edges too.
    // Those exits push a throwaway frame, which receives the select variables of the bad edge and
    // is discarded at its end.
    edgeScopeDepth = scopeStack.size();

    auto isEnd = [](const symbol_t& s) { return stateOf(s) != nullptr || branchpointOf(s) != nullptr; };
    symbol_t source, target;
    if (!resolve(from, source) || !isEnd(source)) {
        handleError("$No_such_location_or_branchpoint_(source)");
        pushFrame(frame_t::createChildFrame(innermost()));
        return;
    }
    if (!resolve(to, target) || !isEnd(target)) {
        handleError("$No_such_location_or_branchpoint_(destination)");
        pushFrame(frame_t::createChildFrame(innermost()));
        return;
    }
    edge_t* edge = templ.addEdge(source, target, control, actname ? actname : "");
    // The constant 1 stands for a guard or update that was not given; procGuard and procUpdate
    // overwrite it when there is one.
    edge->guard = makeConstant(1);
    edge->update = makeConstant(1);
    // The same frame is stored in the edge and pushed as the innermost scope, so what procSelect
    // declares there becomes the edge's select list.
    edge->select = frame_t::createChildFrame(innermost());
    pushFrame(edge->select);
    currentEdge = edge;
}

void SystemBuilder::procEdgeEnd(const char*, const char*) { popFramesTo(edgeScopeDepth); }

void SystemBuilder::procSelect(const char* id) { declareSelect(id, innermost()); }

void SystemBuilder::procGuard()
{
    // The expression is popped whether or not an edge is current, so the parts of a failed edge
    // vanish without upsetting the stack. procSync and procUpdate follow the same rule.
    expression_t guard = fragmentStack[0];
    fragmentStack.pop();
    if (currentEdge)
        currentEdge->guard = guard;
}

void SystemBuilder::procSync(int direction)
{
    expression_t channel = fragmentStack[0];
    fragmentStack.pop();
    // Direction 1 gives SYNC_BANG; any other value gives SYNC_QUE.
    if (currentEdge)
        currentEdge->sync = expression_t::createSync(channel, direction == 1 ? SYNC_BANG : SYNC_QUE, position);
}

void SystemBuilder::procUpdate()
{
    expression_t update = fragmentStack[0];
    fragmentStack.pop();
    if (currentEdge)
        currentEdge->update = update;
}

// The probability expression is discarded, which keeps the stack level; nothing is stored in the
// edge.
void SystemBuilder::procProb() { fragmentStack.pop(); }

void SystemBuilder::procBranchpoint(const char* name) { currentTemplate().addBranchpoint(name); }

// --- instantiation and the system line ---

void SystemBuilder::instantiationBegin(const char* id, uint32_t, const char* templ)
{
    if (innermost().indexOfName(id) != -1)
        handleError(format1("$Duplicate_definition_of %1%", id));
    symbol_t symbol;
    if (!resolve(templ, symbol) || symbol.getType().getKind() != INSTANCE)
        handleError("$Not_a_template");
    // The frame is pushed even after an error, since instantiationEnd takes innermost() as the
    // instance's own parameters and then pops back to the recorded depth.
    frame_t frame = frame_t::createChildFrame(innermost());
    frame.add(pendingParameters);
    instantiationScopeDepth = scopeStack.size();
    pushFrame(frame);
    pendingParameters = frame_t::createFrame();
}

void SystemBuilder::instantiationEnd(const char* id, uint32_t, const char* templ, uint32_t arguments)
{
    frame_t own = innermost();
    popFramesTo(instantiationScopeDepth);

    // The template is looked up again, after the instance's own frame is gone, so that its
    // parameters cannot hide the template's name. A failure here is silent because
    // instantiationBegin has already reported it.
    symbol_t symbol;
    instance_t* source = nullptr;
    if (resolve(templ, symbol) && symbol.getType().getKind() == INSTANCE)
        source = instanceOf(symbol);
    if (!source) {
        fragmentStack.pop(arguments);
        return;
    }
    // An INSTANCE type has one child per parameter, so its size is the number of arguments
    // required.
    uint32_t expected = symbol.getType().size();
    if (arguments != expected) {
        handleError(arguments < expected ? "$Too_few_arguments" : "$Too_many_arguments");
        fragmentStack.pop(arguments);
        return;
    }
    // The last argument is on top of the stack, so the order is reversed: with three arguments,
    // fragmentStack[0] goes to list[2] and fragmentStack[2] to list[0].
    std::vector<expression_t> list(arguments);
    for (uint32_t i = 0; i < arguments; ++i)
        list[arguments - 1 - i] = fragmentStack[i];
    fragmentStack.pop(arguments);
    instance_t* instance = system->addInstance(id, *source, own, list);
    // Where the source lists a parameter in sizeDependencies, the dependencies of its argument go
    // into the new instance's set, so the information survives a chain of instantiations.
    for (uint32_t i = 0; i < expected && i < source->parameters.getSize(); ++i)
        if (source->sizeDependencies.count(source->parameters[i]))
            collectDependencies(instance->sizeDependencies, list[i]);
}

void SystemBuilder::process(const char* name)
{
    symbol_t symbol;
    if (!resolve(name, symbol))
        throw TypeException(boost::format("$No_such_process: %1%") % name);
    // The kind is tested before instanceOf, so a variable or location named on the system line
    // ends in the exception below.
    instance_t* instance = symbol.getType().getKind() == INSTANCE ? instanceOf(symbol) : nullptr;
    if (!instance)
        throw TypeException(boost::format("$Not_a_template: %1%") % symbol.getName());
    system->addProcess(*instance);
    // The process gets the priority level reached so far: processes named before the first
    // incProcPriority get 0, those after it get 1.
    procPriority(name);
}

void SystemBuilder::done() {}

// --- updates and priorities ---

void SystemBuilder::beforeUpdate()
{
    expression_t e = fragmentStack[0];
    fragmentStack.pop();
    system->setBeforeUpdate(e);
}

void SystemBuilder::afterUpdate()
{
    expression_t e = fragmentStack[0];
    fragmentStack.pop();
    system->setAfterUpdate(e);
}

void SystemBuilder::beginChanPriority()
{
    expression_t e = fragmentStack[0];
    fragmentStack.pop();
    system->beginChanPriority(e);
}

void SystemBuilder::addChanPriority(char separator)
{
    expression_t e = fragmentStack[0];
    fragmentStack.pop();
    system->addChanPriority(separator, e);
}

// The empty expression stands for the default entry and is popped by beginChanPriority or
// addChanPriority like an ordinary channel expression.
void SystemBuilder::defaultChanPriority() { fragmentStack.push(expression_t()); }

void SystemBuilder::incProcPriority() { ++currentPriority; }

void SystemBuilder::procPriority(const char* name)
{
    symbol_t symbol;
    if (resolve(name, symbol))
        system->setProcPriority(name, currentPriority);
    else
        handleError(format1("$No_such_process: %1%", name));
}

// --- parse bracketing ---

void SystemBuilder::parseBegin()
{
    StatementBuilder::parseBegin();
    // These snapshots let parseAbort tell what this parse opened from what was already open.
    parseTemplate = openTemplate;
    parseEdge = currentEdge;
    parseGantt = currentGantt != nullptr;
}

void SystemBuilder::parseAbort()
{
    if (openTemplate != parseTemplate)
        openTemplate = parseTemplate;
    // A changed edge is cleared, not put back, so later edge parts attach to no edge until
    // procEdgeBegin succeeds again.
    if (currentEdge != parseEdge)
        currentEdge = nullptr;
    if (!parseGantt)
        currentGantt.reset();
    StatementBuilder::parseAbort();
}

} // namespace ORVA
