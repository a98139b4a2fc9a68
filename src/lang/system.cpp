/*
 * Builds and stores the records of a model and ties them to symbols in the global, template and
 * function frames. An add method typically creates its record in a container first and then a
 * symbol whose untyped user data is the record's address, which stateOf, branchpointOf and
 * instanceOf turn back after checking the type's kind. Templates come first, instances are derived
 * from them or from other instances, and processes are copies of instances. Errors and warnings
 * are resolved against the line table when they are reported, so its entries must be added before.
 */
#include "lang/system.h"

#include <ostream>
#include <stdexcept>

#include <boost/format.hpp>

#include "lang/system_visitor.h"
#include "lang/type_exception.h"

namespace ORVA {

using namespace Constants;

namespace {

[[noreturn]] void duplicate(const std::string& name)
{
    throw TypeException(boost::format("$Duplicate_definition_of %1%") % name);
}

} // namespace

// --- record accessors ---

state_t* stateOf(const symbol_t& symbol)
{
    // The user data is a void pointer, so the kind is the only evidence of what it points to. Null
    // is ruled out first because the accessors need a real symbol.
    if (symbol.isNull() || !symbol.getData() || symbol.getType().stripPrefixes().getKind() != LOCATION)
        return nullptr;
    return static_cast<state_t*>(symbol.getData());
}

branchpoint_t* branchpointOf(const symbol_t& symbol)
{
    if (symbol.isNull() || !symbol.getData() || symbol.getType().stripPrefixes().getKind() != BRANCHPOINT)
        return nullptr;
    return static_cast<branchpoint_t*>(symbol.getData());
}

instance_t* instanceOf(const symbol_t& symbol)
{
    if (symbol.isNull() || !symbol.getData())
        return nullptr;
    switch (symbol.getType().stripArray().getKind()) {
    case INSTANCE:
    case PROCESS:
    case PROCESSSET:
        return static_cast<instance_t*>(symbol.getData());
    default:
        return nullptr;
    }
}

// --- templates ---

state_t* template_t::addLocation(const std::string& name, expression_t invariant)
{
    // Tested before adding, since addSymbol would enter the name itself. Only this frame is
    // searched: a global of the same name is merely hidden, but a template parameter counts as a
    // duplicate.
    bool present = frame.indexOfName(name) != -1;
    state_t& state = locations.emplace_back();
    state.symbol = frame.addSymbol(name, type_t::createPrimitive(LOCATION), &state);
    state.index = static_cast<int32_t>(locations.size()) - 1;
    state.invariant = std::move(invariant);
    // Thrown last, so the location and its symbol are complete and stay in the template even when
    // the caller catches the exception.
    if (present)
        duplicate(name);
    return &state;
}

branchpoint_t* template_t::addBranchpoint(const std::string& name)
{
    // Locations and branch points share the frame, so a branch point named like a location is a
    // duplicate too, while the index below counts branch points alone.
    bool present = frame.indexOfName(name) != -1;
    branchpoint_t& branchpoint = branchpoints.emplace_back();
    branchpoint.symbol = frame.addSymbol(name, type_t::createPrimitive(BRANCHPOINT), &branchpoint);
    branchpoint.index = static_cast<int32_t>(branchpoints.size()) - 1;
    if (present)
        duplicate(name);
    return &branchpoint;
}

edge_t* template_t::addEdge(const symbol_t& source, const symbol_t& target, bool controllable,
                            const std::string& action)
{
    state_t* sourceLocation = stateOf(source);
    // Looked up only when the end is no location, so at most one pointer of the pair is set.
    branchpoint_t* sourceBranchpoint = sourceLocation ? nullptr : branchpointOf(source);
    state_t* targetLocation = stateOf(target);
    branchpoint_t* targetBranchpoint = targetLocation ? nullptr : branchpointOf(target);
    // Checked before the edge is created, so a refused call leaves the edge list unchanged.
    if (!(sourceLocation || sourceBranchpoint) || !(targetLocation || targetBranchpoint))
        throw std::invalid_argument("edge ends must be locations or branch points");

    // Counts on from the last edge rather than from the size: after index 4 comes 5, and the first
    // edge gets 0.
    int32_t index = edges.empty() ? 0 : edges.back().index + 1;
    edge_t& edge = edges.emplace_back();
    edge.sourceLocation = sourceLocation;
    edge.sourceBranchpoint = sourceBranchpoint;
    edge.targetLocation = targetLocation;
    edge.targetBranchpoint = targetBranchpoint;
    edge.controllable = controllable;
    edge.action = action;
    edge.index = index;
    return &edge;
}

// --- the system ---

TimedAutomataSystem::TimedAutomataSystem()
{
    // The frame must exist before addVariable, which searches it for the name.
    globals.frame = frame_t::createFrame();
    addVariable(globals, type_t::createPrimitive(CLOCK), "t(0)", expression_t());
}

TimedAutomataSystem::~TimedAutomataSystem() = default;

void TimedAutomataSystem::beginChanPriority(expression_t chan)
{
    hasPriorities = true;
    chanPriorities.push_back(chan_priority_t{std::move(chan), {}});
}

void TimedAutomataSystem::addChanPriority(char separator, expression_t chan)
{
    // back() on an empty list is undefined, so a missing head is reported instead.
    if (chanPriorities.empty())
        throw std::logic_error("channel priority without head");
    // For "a , b < c" the head is a and the tail becomes (',', b), ('<', c).
    chanPriorities.back().tail.emplace_back(separator, std::move(chan));
}

void TimedAutomataSystem::setProcPriority(const std::string& name, int32_t priority)
{
    // The mark stays once set: going back to level 0 does not clear it.
    hasPriorities = hasPriorities || priority != 0;
    procPriorities[name] = priority;
}

int32_t TimedAutomataSystem::getProcPriority(const std::string& name) const
{
    auto it = procPriorities.find(name);
    return it == procPriorities.end() ? 0 : it->second;
}

template_t* TimedAutomataSystem::addTemplate(const std::string& name, const frame_t& parameters)
{
    type_t type = type_t::createInstance(parameters);
    template_t& templ = templates.emplace_back();
    templ.parameters = parameters;
    templ.frame = frame_t::createChildFrame(globals.frame);
    // Parameters go in first, so parameter i is also symbol i of the template's frame. They still
    // belong to the parameter frame.
    templ.frame.add(parameters);
    templ.baseTemplate = &templ;
    // Stored as instance_t*, because instanceOf casts the void pointer back to exactly that type.
    templ.symbol = globals.frame.addSymbol(name, type, static_cast<instance_t*>(&templ));
    templ.argumentCount = 0;
    templ.freeCount = static_cast<int32_t>(parameters.getSize());
    return &templ;
}

instance_t* TimedAutomataSystem::addInstance(const std::string& name, instance_t& source, frame_t parameters,
                                             const std::vector<expression_t>& arguments)
{
    type_t type = type_t::createInstance(parameters);
    instance_t& instance = instances.emplace_back();
    instance.symbol = globals.frame.addSymbol(name, type, &instance);
    // Read before the source's parameters are appended: the handle shares the caller's frame, so
    // its size would then count those as well.
    instance.freeCount = static_cast<int32_t>(parameters.getSize());
    instance.parameters = parameters;
    instance.parameters.add(source.parameters);
    instance.bindings = source.bindings;
    instance.argumentCount = static_cast<int32_t>(arguments.size());
    instance.baseTemplate = source.baseTemplate;
    // Arguments bind the source's leading parameters; surplus ones are counted but not bound. With
    // P(a, b) and Q(x) = P(x, 3), Q has freeCount 1, parameters x, a, b and bindings a to x, b to
    // 3. R = Q(5) then adds x to 5 and has freeCount 0.
    for (size_t i = 0; i < arguments.size() && i < source.parameters.getSize(); ++i)
        instance.bindings[source.parameters[static_cast<uint32_t>(i)]] = arguments[i];
    return &instance;
}

void TimedAutomataSystem::addProcess(instance_t& instance)
{
    instance_t& process = processes.emplace_back(instance);
    type_t type;
    // With no free parameter left there is one process, typed by its template's frame; otherwise
    // the instance stands for a set.
    if (process.freeCount == 0)
        type = type_t::createProcess(process.baseTemplate->frame);
    else
        type = type_t::createProcessSet(instance.symbol.getType());
    // This second global symbol of the same name hides the instance's, so lookups by name now find
    // the process. The instance keeps its own symbol.
    process.symbol = globals.frame.addSymbol(instance.symbol.getName(), type, &process);
}

variable_t* TimedAutomataSystem::addVariable(declarations_t& context, type_t type, const std::string& name,
                                             expression_t initialiser)
{
    bool present = context.frame.indexOfName(name) != -1;
    variable_t& var = context.variables.emplace_back();
    var.symbol = context.frame.addSymbol(name, std::move(type), &var);
    var.initialiser = std::move(initialiser);
    if (present)
        duplicate(name);
    return &var;
}

variable_t* TimedAutomataSystem::addVariable(function_t& function, frame_t frame, type_t type,
                                             const std::string& name, expression_t initialiser)
{
    // Only the given frame is searched, so an inner block may reuse an outer name although both
    // records go into the same function.
    bool present = frame.indexOfName(name) != -1;
    variable_t& var = function.variables.emplace_back();
    var.symbol = frame.addSymbol(name, std::move(type), &var);
    var.initialiser = std::move(initialiser);
    if (present)
        duplicate(name);
    return &var;
}

void TimedAutomataSystem::addProgressMeasure(declarations_t& context, expression_t guard, expression_t measure)
{
    context.progress.push_back(progress_t{std::move(guard), std::move(measure)});
}

void TimedAutomataSystem::addGantt(declarations_t& context, const gantt_t& gantt)
{
    context.ganttCharts.push_back(gantt);
}

void TimedAutomataSystem::addPosition(uint32_t position, uint32_t offset, uint32_t line, std::string path)
{
    positions.add(position, offset, line, std::move(path));
}

const Positions::line_t& TimedAutomataSystem::findPosition(uint32_t position) const
{
    return positions.find(position);
}

bool error_t::isPlaced() const
{
    // These checks also protect the unsigned subtractions in operator<<, which would wrap if a
    // line began after the position. The span (0, -1) fails because its end precedes its start.
    return start.line > 0 && 0 <= position.start && position.start <= position.end &&
           start.position <= static_cast<uint32_t>(position.start) &&
           end.position <= static_cast<uint32_t>(position.end);
}

error_t TimedAutomataSystem::locate(int32_t start, int32_t end, const std::string& message) const
{
    const Positions::line_t& last = positions.find(static_cast<uint32_t>(end));
    const Positions::line_t& first = positions.find(static_cast<uint32_t>(start));
    // The line entries are copied, so lines added later do not change a stored report.
    return error_t{first, last, position_t(start, end), message};
}

void TimedAutomataSystem::addError(int32_t start, int32_t end, const std::string& message)
{
    // After 1000 kept errors the next is only counted: getErrorCount gives 1001 while the list
    // stays at 1000. Warnings have their own limit, so they cannot crowd out errors.
    if (errors.size() < MAX_REPORTS)
        errors.push_back(locate(start, end, message));
    else
        ++droppedErrors;
}

void TimedAutomataSystem::addWarning(int32_t start, int32_t end, const std::string& message)
{
    if (warnings.size() < MAX_REPORTS)
        warnings.push_back(locate(start, end, message));
    else
        ++droppedWarnings;
}

std::ostream& operator<<(std::ostream& out, const error_t& error)
{
    out << error.message;
    if (!error.isPlaced())
        return out;
    if (!error.start.path.empty())
        out << " in " << error.start.path;
    uint32_t startColumn = static_cast<uint32_t>(error.position.start) - error.start.position;
    uint32_t endColumn = static_cast<uint32_t>(error.position.end) - error.end.position;
    return out << " at line " << error.start.line << " column " << startColumn << " to line " << error.end.line
               << " column " << endColumn;
}

} // namespace ORVA
