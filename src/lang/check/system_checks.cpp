// Locations, edges, instantiations, processes, progress measures, Gantt charts
// and channel priorities; and the three analysis marks of the model.
#include "lang/check/type_checker.h"
#include "lang/check/type_classes.h"

namespace ORVA {

using namespace Constants;
using namespace typeclass;

namespace {

std::string typeText(const expression_t& expr) { return typeOf(expr).toString(); }

} // namespace

// An early return leaves the invariant as written and records nothing. Once the checks pass,
// splitInvariant separates it into the part kept as invariant and the cost rate, and the state is
// updated from both.
void TypeChecker::visitState(state_t& state)
{
    expression_t invariant = state.invariant;
    if (invariant.empty() || !checkExpression(invariant))
        return;
    if (!isInvariantWithRates(invariant)) {
        handleError(invariant, "$Expression_of_type " + typeText(invariant) + " $cannot_be_used_as_an_invariant");
        return;
    }
    if (invariant.changesAnyVariable()) {
        handleError(invariant, "$Invariant_must_be_side-effect_free");
        return;
    }

    InvariantSplit split;
    splitInvariant(split, invariant, false);
    state.invariant = split.invariant;
    state.costRate = split.costRate;
    if (split.costRateCount > 1) {
        // When nothing but cost rates was written, the rewritten invariant is
        // the bare constant without a span: point at what was written.
        bool located = state.invariant.getPosition() != position_t();
        handleError(located ? state.invariant : invariant, "$Only_one_cost_rate_is_allowed");
    }
    // These facts are recorded on the system rather than on the state, so a single location is
    // enough to report them.
    if (split.clockRate)
        system->recordClockRate();
    if (split.strict)
        system->recordStrictInvariant();
}

// The guard is handled before the synchronisation, whose checks ask for the guard's type, and
// checkExpression may set that type in the first step.
void TypeChecker::visitEdge(edge_t& edge)
{
    if (!edge.select.isNull())
        for (uint32_t i = 0; i < edge.select.getSize(); ++i)
            checkType(edge.select[i].getType(), false);

    if (!edge.guard.empty() && checkExpression(edge.guard)) {
        if (isGuard(edge.guard)) {
            if (edge.guard.changesAnyVariable())
                handleError(edge.guard, "$Guard_must_be_side-effect_free");
        } else {
            handleError(edge.guard, "$Expression_of_type " + typeText(edge.guard) + " $cannot_be_used_as_a_guard");
        }
        // This matters for controllable edges because a guard such as x > 3 has no earliest moment
        // at which the edge can be taken.
        if (edge.controllable && hasStrictLowerBound(edge.guard))
            system->recordStrictLowerBoundOnControllableEdges();
    }

    if (!edge.sync.empty() && checkExpression(edge.sync)) {
        expression_t channel = edge.sync.getSize() > 0 ? edge.sync[0] : expression_t();
        type_t channelType = typeOf(channel);
        // A guard that is not integral restricts clocks, as x > 3 does, while i == 2 is a plain
        // value and does not count as a clock guard.
        bool clockGuard = !edge.guard.empty() && !isIntegral(edge.guard);
        // The tests form one chain, so a synchronisation gets at most one of these errors; the
        // channel test comes first because the later ones ask about properties of a channel. On a
        // broadcast channel that is not urgent, a clock guard is refused for SYNC_QUE but not for
        // the sending side.
        if (!channelType.is(CHANNEL))
            handleError(channel, "$Channel_expected");
        else if (edge.sync.changesAnyVariable())
            handleError(edge.sync, "$Synchronisation_must_be_side-effect_free");
        else if (channelType.is(URGENT) && clockGuard)
            handleError(edge.sync, "$Clock_guards_are_not_allowed_on_urgent_edges");
        else if (channelType.is(BROADCAST) && edge.sync.getSync() == SYNC_QUE && clockGuard)
            handleError(edge.sync, "$Clock_guards_are_not_allowed_on_broadcast_receivers");
    }

    checkAssignmentExpression(edge.update);
}

void TypeChecker::visitInstance(instance_t& instance)
{
    type_t type = instance.symbol.getType();
    for (uint32_t i = 0; type != type_t() && i < type.size(); ++i)
        checkType(type[i], false);

    if (instance.parameters.isNull())
        return;
    for (int32_t k = 0; k < instance.argumentCount; ++k) {
        // Free parameters come first and the bound ones follow: with freeCount 2 and argumentCount
        // 3, the indices are 2, 3 and 4. The size test stops the loop when the counts exceed the
        // frame.
        uint32_t index = static_cast<uint32_t>(instance.freeCount + k);
        if (index >= instance.parameters.getSize())
            break;
        symbol_t parameter = instance.parameters[index];
        auto binding = instance.bindings.find(parameter);
        if (binding == instance.bindings.end())
            continue;
        expression_t argument = binding->second;
        if (argument.empty() || !checkExpression(argument))
            continue;
        if (argument.changesAnyVariable()) {
            handleError(argument, "$Argument_must_be_side-effect_free");
            continue;
        }
        type_t parameterType = parameter.getType();
        // A non-constant reference has to name one definite object, while a value or a constant
        // reference needs an argument that can be worked out at compile time.
        bool acceptable = parameterType.is(REF) && !parameterType.isConstant() ? isUniqueReference(argument)
                                                                                : isCompileTimeComputable(argument);
        if (!acceptable)
            handleError(argument, "$Incompatible_argument");
        else
            checkParameterCompatible(parameterType, argument);
    }
}

void TypeChecker::visitProcess(instance_t& process)
{
    if (process.parameters.isNull())
        return;
    // The free parameters are the leading freeCount entries of the frame. Their types must have a
    // finite set of values to instantiate the process with, so a reference is refused even over a
    // range.
    for (int32_t i = 0; i < process.freeCount && static_cast<uint32_t>(i) < process.parameters.getSize(); ++i) {
        symbol_t parameter = process.parameters[static_cast<uint32_t>(i)];
        type_t type = parameter.getType();
        if ((!type.is(SCALAR) && !type.is(RANGE)) || type.is(REF))
            handleError(type, "$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar");
        // Independent of the test above, so one parameter can earn both errors.
        if (process.sizeDependencies.count(parameter))
            handleError(type, "$Free_process_parameters_must_not_be_used_directly_or_indirectly_in_an_array_"
                              "declaration_or_select_expression");
    }
}

void TypeChecker::visitProgressMeasure(progress_t& progress)
{
    checkExpression(progress.guard);
    checkExpression(progress.measure);
    // The guard is optional, so an empty one is let through; the measure gets no such exemption.
    if (!progress.guard.empty() && !isIntegral(progress.guard))
        handleError(progress.guard, "$Progress_guard_must_evaluate_to_a_boolean");
    if (!isIntegral(progress.measure))
        handleError(progress.measure, "$Progress_measure_must_evaluate_to_a_value");
}

void TypeChecker::visitGanttChart(gantt_t& gantt)
{
    auto checkSelectors = [this](const frame_t& frame) {
        if (!frame.isNull())
            for (uint32_t i = 0; i < frame.getSize(); ++i)
                checkType(frame[i].getType(), false);
    };
    checkSelectors(gantt.parameters);
    for (ganttmap_t& entry : gantt.entries) {
        // The selectors are checked before the predicate and the mapping, which may use them. The
        // predicate may be a constraint over clocks, but the mapping has to be integral.
        checkSelectors(entry.parameters);
        checkExpression(entry.predicate);
        if (!isConstraint(entry.predicate))
            handleError(entry.predicate, "$Boolean_expected");
        checkExpression(entry.mapping);
        if (!isIntegral(entry.mapping))
            handleError(entry.mapping, "$Integer_expected");
    }
}

void TypeChecker::visitSystemAfter(TimedAutomataSystem* model)
{
    auto checkChannel = [this](const expression_t& channel) {
        if (channel.empty() || !checkExpression(channel))
            return;
        type_t type = channel.getType();
        // Array types are peeled off down to the element, so both a single channel and a whole
        // array of channels are accepted.
        while (type.is(ARRAY))
            type = type.getSub();
        if (!type.is(CHANNEL))
            handleError(channel, "$Channel_expected");
        // Walks the indices from the last to the first: for c[1][2] it tests 2, then 1, and stops
        // at c.
        for (expression_t e = channel; e.getKind() == ARRAY; e = e[0]) {
            if (!isCompileTimeComputable(e[1]))
                handleError(e[1], "$Must_be_computable_at_compile_time");
            else if (channel.changesAnyVariable())
                handleError(e[1], "$Index_must_be_side-effect_free");
        }
    };
    for (chan_priority_t& priority : model->getChanPriorities()) {
        checkChannel(priority.head);
        for (auto& entry : priority.tail)
            checkChannel(entry.second);
    }
}

} // namespace ORVA
