#include "verifier/model_checker.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "base/exceptions.h"
#include "compiler/analyser.h"
#include "model/channel.h"
#include "model/clock_expression.h"
#include "model/edge_array.h"
#include "model/errors.h"
#include "model/symbolic_state.h"
#include "verifier/deadlock_expr.h"
#include "verifier/leads_to_checker.h"
#include "verifier/liveness_checker.h"
#include "verifier/robust_checker.h"
#include "verifier/search_budget.h"
#include "verifier/sinks.h"

using namespace ORVA::Constants;
using base::Extrapolation;
using base::Optimality;
using base::Representation;
using base::SearchOrder;
using base::TraceKind;

namespace {

const bool TRUE_VALUE = true;

/// Empty edge array of a successor that starts a search.
Edge* const* noEdges()
{
    static Edge* const none[1] = {nullptr};
    return none;
}

/// Ends a checker run on every way out: unprepares the pipeline once it was
/// prepared and forgets it as the running one. A run broken off by an
/// exception may have kept a state as passed without storing all of its
/// successors, so the compilation and its stores are not reused after it.
struct RunGuard {
    pipeline::Connectable* pipeline;
    pipeline::Connectable*& running;
    int32_t& lastKind;
    bool prepared = false;
    bool completed = false;
    ~RunGuard()
    {
        if (!completed)
            lastKind = -1;
        if (prepared)
            pipeline->unprepare();
        running = nullptr;
    }
};

}  // namespace

namespace {

/// The model checkers constructed and not yet destroyed.
int& liveCheckers()
{
    static int count = 0;
    return count;
}

}  // namespace

ModelChecker::ModelChecker(ORVA::TimedAutomataSystem* model, const base::OptionsRecord& options)
    : model(model), options(options)
{
    // The process-wide tables are the live checker's: a second one would
    // reset them under it.
    if (liveCheckers() != 0)
        throw Bug("A model checker exists already");
    installVerifierStages();
    filters = FilterConfiguration();
    try {
        setup(ExtrapolationInfo(), true);
    } catch (const CannotEvaluateExpression& e) {
        recordError(e.what(), e.getPosition());
    } catch (const CompileError& e) {
        recordError(e.what(), e.getPosition());
    } catch (const SystemException&) {
        // Refused again, through the job, when a query is run.
    }
    ++liveCheckers();
}

ModelChecker::~ModelChecker()
{
    reset();
    --liveCheckers();
}

void ModelChecker::recordError(const std::string& message, ORVA::position_t position)
{
    model->addError(position.start, position.end, message);
}

void ModelChecker::reset()
{
    supResults.clear();
    reachability.reset();
    stateStore = nullptr;
    subsumptionBounds.clear();
    compiler = nullptr;
    system = nullptr;
    setCurrentSystem(nullptr);
    SymbolicState::setTauClock(-1);
    ChannelInfo::clearAll();
    SymbolicState::setCriterion(nullptr);
    ConstEdgeArray::clearPool();
}

base::Pointer<PropertyBuilder> ModelChecker::createPropertyBuilder()
{
    return new PropertyBuilder(model);
}

base::Pointer<Path> ModelChecker::generatePath(SymbolicState* initial, const base::Pointer<Trace>& trace,
                                               const base::Pointer<Expression>& target)
{
    return ::generatePath(&filters, initial, trace, target);
}

const char* ModelChecker::optionsError() const
{
    if (options.representation < Representation::ZONES || options.representation > Representation::CONVEX_HULL)
        return "Representation not supported";
    if (options.searchOrder < SearchOrder::BREADTH_FIRST || options.searchOrder > SearchOrder::BY_DISTANCE)
        return "Order not supported";
    if (options.traceKind < TraceKind::NONE || options.traceKind > TraceKind::OPTIMAL)
        return "Cannot handle the requested trace type.";
    return nullptr;
}

// ---- Compilation ----

void ModelChecker::setup(const ExtrapolationInfo& info, bool reachabilityOnly)
{
    const int32_t kind = currentJob != nullptr ? currentJob->getKind() : -1;
    auto reusableKind = [](int32_t k) { return k == PROPERTY_AG || k == PROPERTY_EF || k == PROPERTY_SUP; };
    if (system && reusableKind(kind) && reusableKind(lastKind)) {
        ExtrapolationInfo own;
        system->accept(own);
        hasDifferenceConstraints =
            hasDifferenceConstraints || own.hasDifferenceConstraints() || info.hasDifferenceConstraints();
        if (!hasDifferenceConstraints && info.equals(extrapolationInfo) && !costs.any() &&
            options.representation != Representation::BIT_STATE && options.reuse && reachabilityOnly == this->reachabilityOnly &&
            reachability && (kind != PROPERTY_SUP || traceStore))
            return;
    }

    lastKind = kind;
    reset();
    compiler = new Compiler(model);
    system = compiler->compile();

    switch (options.searchOrder) {
    case SearchOrder::BREADTH_FIRST:
    case SearchOrder::DEPTH_FIRST:
    case SearchOrder::RANDOM_DEPTH_FIRST:
        if (options.traceKind != TraceKind::OPTIMAL)
            options.optimality = Optimality::NONE;
        break;
    case SearchOrder::BY_CRITERION:
    case SearchOrder::DEPTH_FIRST_BY_COST:
        if (options.optimality == Optimality::NONE)
            throw SystemException(
                "$Cannot_use_search_order_based_on_an_optimality_criterion_without_an_optimality_criterion");
        break;
    case SearchOrder::BY_DISTANCE:
        system->ensureDistVariable();
        break;
    default:
        break;
    }
    // Only reachability queries search for an optimal trace. The others take
    // the first trace they find, and a criterion would only tell apart states
    // that differ in their cost alone: "#tau" is never extrapolated, so a
    // liveness search over a cycle would never end. (Without a query, as
    // when the model is loaded, the layout is that of an optimal search.)
    Optimality optimality = options.optimality;
    if (options.searchOrder != SearchOrder::BY_CRITERION && options.searchOrder != SearchOrder::DEPTH_FIRST_BY_COST &&
        kind != -1 && kind != PROPERTY_AG && kind != PROPERTY_EF)
        optimality = Optimality::NONE;
    int32_t tau = -1;
    if (optimality == Optimality::FASTEST) {
        tau = int32_t(system->getClockCount());
        system->addClock("#tau");
        SymbolicState::setTauClock(tau);
    } else if (optimality == Optimality::SHORTEST) {
        system->ensureDepthVariable();
    }

    system->prepareProcesses();
    this->reachabilityOnly = reachabilityOnly;
    robustQuery = kind == PROPERTY_AG_R || kind == PROPERTY_EF_R;
    nonZeroClockAssignment = compiler->hasNonZeroClockAssignment();

    costs = Costs{};
    if (optimality == Optimality::FASTEST) {
        costs.inf = costs.pruning = &ModelChecker::timeCost;
    } else if (optimality == Optimality::SHORTEST) {
        costs.inf = costs.sup = costs.pruning = costs.criterion = &ModelChecker::depthCost;
    }
    SymbolicState::Criterion criterion = nullptr;
    if (costs.criterion != nullptr)
        criterion = [](SymbolicState* s) { return depthCost(s); };
    SymbolicState::setCriterion(criterion);

    extrapolationInfo = ExtrapolationInfo();
    extrapolationInfo.merge(info);
    if (optimality == Optimality::FASTEST)
        extrapolationInfo.raiseUpperBound(uint32_t(tau), ExtrapolationInfo::PLUS_INFINITY);

    ExtrapolationInfo withSystem = extrapolationInfo;
    system->accept(withSystem);
    hasDifferenceConstraints = withSystem.hasDifferenceConstraints();
    if (hasDifferenceConstraints && (optimality == Optimality::FASTEST || optimality == Optimality::SLOWEST))
        throw SystemException("$Cannot_find_slowest_or_fastest_trace_for_models_with_difference_constraints");

    Extrapolation extrapolationKind = options.extrapolation;
    if (extrapolationKind == Extrapolation::AUTOMATIC)
        extrapolationKind = hasDifferenceConstraints ? Extrapolation::DIFFERENCE
                            : reachabilityOnly       ? Extrapolation::LOWER_UPPER
                                                     : Extrapolation::LOCAL;
    // The drift of a robust check comes with its extrapolation: without one
    // its zones gain no drift, and a loop that shifts a clock yields new
    // zones for ever. It keeps the maximal bounds, which lose no state.
    if (extrapolationKind == Extrapolation::NONE && robustQuery)
        extrapolationKind = Extrapolation::DIFFERENCE;
    configureFilters(extrapolationKind);

    publishOptions();
    setCurrentSystem(system.get());
    // The tests of a supremum for endless growth follow the parents of states.
    traceStore = options.traceKind != TraceKind::NONE || kind == PROPERTY_SUP ? new MemoryTraceStore() : nullptr;

    // Options no store exists for are refused when a job runs.
    if (optionsError() != nullptr)
        return;
    pipeline::Filter<Successor, Successor>* made = nullptr;
    reachability.reset(filters.createObject(made, "reachability-filter"));
    if (reachability)
        broadcastSettings(reachability.get());
}

void ModelChecker::compileProperty(AbstractJob& job)
{
    base::Pointer<Expression> deadlock = new DeadlockExpr(&filters, system.get());
    job.clearExpressions();
    const ORVA::expression_t& q = job.getQuery();
    try {
        switch (job.getKind()) {
        case PROPERTY_AG:
        case PROPERTY_AF:
        case PROPERTY_AG_R:
            job.addExpression(q[0], compiler->compileGuard(q[0], deadlock)->negate());
            break;
        case PROPERTY_EF:
        case PROPERTY_EG:
        case PROPERTY_EF_R:
            job.addExpression(q[0], compiler->compileGuard(q[0], deadlock));
            break;
        case PROPERTY_LEADSTO:
            job.addExpression(q[0], compiler->compileGuard(q[0], deadlock));
            job.addExpression(q[1], compiler->compileGuard(q[1], deadlock)->negate());
            break;
        case PROPERTY_SUP: {
            const ORVA::expression_t& list = q[0];
            supResults.clear();
            for (uint32_t i = 0; i < list.getSize(); ++i) {
                const ORVA::expression_t& element = list[i];
                if (element.getType().is(CLOCK)) {
                    base::Pointer<Expression> compiled = compiler->compileSupExpression(element);
                    supResults.push_back(clockSupremum(*compiled));
                    job.addExpression(element, compiled);
                } else {
                    ORVA::range_t range = compiler->getAnalyser().getRange(element);
                    supResults.push_back({range.lower, range.upper});
                    job.addExpression(element, compiler->compileExpression(element));
                }
            }
            break;
        }
        default:
            throw Bug("Invalid property type");
        }
    } catch (const UndefinedRangeException& e) {
        throw CompileError(e.what(), e.getPosition());
    }
}

SupResult ModelChecker::clockSupremum(Expression& compiled) const
{
    SupResult r{DBM_LE_ZERO, DBM_INFINITY};
    r.clockExpression = true;
    const std::set<uint32_t>& clocks = static_cast<ClockSupExpr&>(compiled).getClocks();
    // The loop test shifts clocks' values; symmetry would move them between
    // clocks. Where every cycle of the network assigns the clock, no loop
    // test can succeed, and the splits it needs would only multiply the zones.
    if (clocks.size() == 1 && traceStore && filters.get("symmetry-filter") == nullptr &&
        mayLoopWithout(*system, cindex_t(*clocks.begin())))
        r.loopClock = int32_t(*clocks.begin());
    return r;
}

// ---- Runs ----

void ModelChecker::saveRandomState(unsigned short state[3])
{
    unsigned short probe[3] = {0, 0, 0};
    const unsigned short* previous = seed48(probe);
    std::copy(previous, previous + 3, state);
    seed48(state);
}

void ModelChecker::restoreRandomState(unsigned short state[3])
{
    seed48(state);
}

void ModelChecker::checkJob(AbstractJob* job)
{
    cancelled = false;
    ExtrapolationInfo info;
    try {
        compileProperty(*job);
    } catch (const CannotEvaluateExpression& e) {
        recordError(e.what(), e.getPosition());
        job->setResult(VERDICT_ERROR);
        return;
    } catch (const CompileError& e) {
        recordError(e.what(), e.getPosition());
        job->setResult(VERDICT_ERROR);
        return;
    }
    job->visitExpressions(info);
    run(info, job);
}

void ModelChecker::checkJobs(const std::list<AbstractJob*>& jobs)
{
    cancelled = false;
    if (!options.reuse) {
        for (AbstractJob* job : jobs) {
            if (cancelled)
                break;
            checkJob(job);
        }
        return;
    }
    ExtrapolationInfo info;
    for (AbstractJob* job : jobs) {
        try {
            compileProperty(*job);
        } catch (const CannotEvaluateExpression& e) {
            recordError(e.what(), e.getPosition());
            continue;
        } catch (const CompileError& e) {
            recordError(e.what(), e.getPosition());
            continue;
        }
        job->visitExpressions(info);
    }
    for (AbstractJob* job : jobs) {
        if (cancelled)
            break;
        run(info, job);
    }
}

void ModelChecker::cancel()
{
    cancelled = true;
    if (running != nullptr)
        running->setProperty(&pipeline::key::STOP, &TRUE_VALUE);
}

bool ModelChecker::prepareRun(const ExtrapolationInfo& info, AbstractJob& job, bool deadlock, Approximation& flags)
{
    if (deadlock)
        lastKind = -1;
    const bool onlyReachability = job.isReachabilityKind() && !deadlock;
    try {
        setup(info, onlyReachability);
    } catch (const SystemException& e) {
        if (deadlock)
            lastKind = -1;
        job.reportError(e.what());
        return false;
    }
    if (deadlock)
        lastKind = -1;
    if (const char* refusal = optionsError()) {
        job.reportError(refusal);
        return false;
    }
    if (SSQLJob* query = job.getSSQLJob())
        query->compile(*compiler);
    compileProperty(job);

    flags.under = options.representation == Representation::BIT_STATE;
    flags.over = false;
    if (hasDifferenceConstraints && nonZeroClockAssignment)
        flags.over = true;
    else if (options.extrapolation == Extrapolation::LOWER_UPPER)
        flags.over = !(this->reachabilityOnly && !hasDifferenceConstraints);
    else if (options.extrapolation == Extrapolation::LOCAL)
        flags.over = hasDifferenceConstraints;
    flags.inexact = options.representation == Representation::CONVEX_HULL || flags.over;
    if (flags.under && flags.over) {
        job.reportError(
            "$Cannot_use_under-approximation_for_system_with_expressions_over_clock_differences_and_non-zero_"
            "assignments_to_clocks");
        return false;
    }
    return true;
}

void ModelChecker::run(const ExtrapolationInfo& info, AbstractJob* job)
{
    currentJob = job;
    job->setResult(VERDICT_RUNNING);
    searchBudget.spent = 0;
    // The search for an optimal trace may change the options for a while.
    // A compilation made under another search order is not reused.
    struct RestoreOptions {
        base::OptionsRecord& options;
        int32_t& lastKind;
        const base::OptionsRecord requested;
        ~RestoreOptions()
        {
            if (options.searchOrder != requested.searchOrder)
                lastKind = -1;
            options = requested;
        }
    } restore{options, lastKind, options};
    const base::OptionsRecord& requested = restore.requested;
    try {
        const bool deadlock = PropertyBuilder::containsDeadlockPredicate(job->getQuery());
        supResults.clear();
        resultText.clear();
        const int32_t kind = job->getKind();

        // An optimal trace is searched only once a plain search, which decides
        // the verdict, has found one: a search ordered and bounded by cost
        // explores states again whenever it reaches them more cheaply, which
        // costs no more than the plain search only in cost order, and a
        // property that holds needs no trace at all. State-set queries count
        // the states of the one search they ask for.
        const bool optimalLater = requested.traceKind == TraceKind::OPTIMAL &&
                                  (kind == PROPERTY_AG || kind == PROPERTY_EF) &&
                                  requested.searchOrder != SearchOrder::BY_CRITERION &&
                                  requested.searchOrder != SearchOrder::DEPTH_FIRST_BY_COST &&
                                  job->getSSQLJob() == nullptr;
        if (optimalLater) {
            options.traceKind = TraceKind::SOME;
            options.optimality = Optimality::NONE;
        }

        // The loop test of a supremum looks for a loop on the path of each
        // new state, which a depth-first search keeps as its stack; searched
        // in another order, the zones that keep the clock exact multiply
        // before any loop closes. The order changes no supremum.
        if (kind == PROPERTY_SUP && requested.searchOrder != SearchOrder::DEPTH_FIRST &&
            requested.searchOrder != SearchOrder::RANDOM_DEPTH_FIRST) {
            options.searchOrder = SearchOrder::DEPTH_FIRST;
            lastKind = -1;
        }

        Approximation flags;
        if (!prepareRun(info, *job, deadlock, flags))
            return;
        if (optimalLater && (requested.optimality == Optimality::FASTEST || requested.optimality == Optimality::SLOWEST) &&
            hasDifferenceConstraints) {
            job->reportError("$Cannot_find_slowest_or_fastest_trace_for_models_with_difference_constraints");
            return;
        }

        unsigned short randomState[3];
        saveRandomState(randomState);
        CheckResult result = check();
        bool stopwatch = system->isStopwatchUsed();
        if (kind == PROPERTY_SUP && !checkSupremaAgain(*job, flags, result, stopwatch, requested.searchOrder))
            return;

        base::Pointer<Trace> trace;
        base::Pointer<Trace> loop;
        auto takeTraces = [&](const CheckResult& r) {
            trace = loop = nullptr;
            if (!flags.inexact && r.first != -1 && traceStore && requested.traceKind != TraceKind::NONE) {
                trace = traceStore->getTrace(r.first);
                loop = traceStore->createTrace(r.first, r.second);
            }
        };
        takeTraces(result);
        if (optimalLater && result.found && !flags.inexact &&
            !findOptimalTrace(info, *job, deadlock, requested, trace, loop)) {
            // The trace at hand named the edges of a System that is gone:
            // the plain search again, with the same random choices, gives it
            // back on the current compilation.
            options = requested;
            options.traceKind = TraceKind::SOME;
            options.optimality = Optimality::NONE;
            lastKind = -1;
            restoreRandomState(randomState);
            trace = loop = nullptr;
            if (prepareRun(info, *job, deadlock, flags))
                takeTraces(check());
        }
        if (trace)
            job->setTraces(trace, loop);

        const bool maybe = flags.inexact || stopwatch;
        // A convex hull covers zones whose loops the robust search then never
        // tests, and so never enlarges: a goal it does not find may be there,
        // as where the search itself left a loop untested.
        const bool missable = flags.under || result.partial ||
                              (requested.representation == Representation::CONVEX_HULL &&
                               (kind == PROPERTY_EF_R || kind == PROPERTY_AG_R));
        int32_t verdict = result.found ? (maybe ? 1 : 0) : (missable ? 2 : 3);
        if (kind == PROPERTY_AG || kind == PROPERTY_AF || kind == PROPERTY_LEADSTO || kind == PROPERTY_AG_R)
            verdict = 3 - verdict;
        if (kind == PROPERTY_SUP)
            buildResultText();
        if (SSQLJob* query = job->getSSQLJob())
            query->compileStatements(*compiler);
        static const int32_t CODES[4] = {VERDICT_SATISFIED, VERDICT_MAYBE_SATISFIED, VERDICT_MAYBE_NOT_SATISFIED,
                                         VERDICT_NOT_SATISFIED};
        job->setResult(CODES[verdict]);
    } catch (const CannotEvaluateExpression& e) {
        recordError(e.what(), e.getPosition());
        job->setResult(VERDICT_ERROR);
    } catch (const CompileError& e) {
        recordError(e.what(), e.getPosition());
        job->setResult(VERDICT_ERROR);
    }
}

bool ModelChecker::checkSupremaAgain(AbstractJob& job, Approximation& flags, CheckResult& result, bool& stopwatch,
                                     SearchOrder requested)
{
    // A clock whose supremum is at its limit needs exact zones no more, and
    // kept from extrapolation its zones may grow for ever (the supremum of
    // another expression then never ends the search): the search starts again
    // with only the clocks of the suprema still below their limits kept
    // exact, from the values found. Each round lets go of at least one clock.
    std::vector<bool> released(supResults.size(), false);
    for (;;) {
        bool all = true;
        bool again = false;
        for (size_t i = 0; i < supResults.size(); ++i) {
            const bool reached = supResults[i].value == supResults[i].limit;
            all = all && reached;
            if (reached && supResults[i].clockExpression && !released[i])
                again = released[i] = true;
        }
        if (all || !again)
            return true;
        ExtrapolationInfo kept;
        bool loopTests = false;
        for (size_t i = 0; i < supResults.size(); ++i)
            if (supResults[i].value != supResults[i].limit) {
                job.getCompiledExpression(int32_t(i))->accept(kept);
                loopTests = loopTests || supResults[i].loopClock >= 0;
            }
        // Without a loop test left the search goes in the order asked for.
        if (!loopTests && options.searchOrder != requested) {
            options.searchOrder = requested;
            lastKind = -1;
        }
        const std::vector<SupResult> found = supResults;
        if (!prepareRun(kept, job, false, flags))
            return false;
        for (size_t i = 0; i < supResults.size() && i < found.size(); ++i)
            supResults[i].value = std::max(supResults[i].value, found[i].value);
        result = check();
        stopwatch = stopwatch || system->isStopwatchUsed();
    }
}

bool ModelChecker::findOptimalTrace(const ExtrapolationInfo& info, AbstractJob& job, bool deadlock,
                                    const base::OptionsRecord& requested, base::Pointer<Trace>& trace,
                                    base::Pointer<Trace>& loop)
{
    // In cost order the first goals found are the cheapest; with fewest steps
    // as the criterion, the trace at hand bounds the search.
    options = requested;
    options.searchOrder = SearchOrder::BY_CRITERION;
    // Without extrapolation the "#tau" clock, never reset, tells apart the
    // zones of every turn of a loop, so that the search for the fastest trace
    // would not end where the plain search did. It extrapolates by the maximal
    // bounds, which keep the lower bounds of "#tau" and so the least times.
    if (options.optimality == Optimality::FASTEST && options.extrapolation == Extrapolation::NONE)
        options.extrapolation = Extrapolation::DIFFERENCE;
    lastKind = -1;
    try {
        Approximation flags;
        if (prepareRun(info, job, deadlock, flags)) {
            const int32_t bound = options.optimality == Optimality::SHORTEST && trace ? trace->size() + 1 : 0x3fffffff;
            const CheckResult optimal = checkReachability(false, bound);
            if (optimal.found && optimal.first != -1 && traceStore) {
                trace = traceStore->getTrace(optimal.first);
                loop = traceStore->createTrace(optimal.first, optimal.second);
                lastKind = -1;
                return true;
            }
        }
    } catch (const CannotEvaluateExpression&) {
        // The verdict stands: an evaluation fault met while improving the
        // trace does not undo a goal already reached.
    } catch (const CompileError&) {
    }
    lastKind = -1;
    return false;
}

void ModelChecker::buildResultText()
{
    std::ostringstream out;
    out << "sup:\n";
    for (int32_t i = 0; i < currentJob->getExpressionCount() && size_t(i) < supResults.size(); ++i) {
        const ORVA::expression_t& source = currentJob->getSourceExpression(i);
        const int32_t value = supResults[size_t(i)].value;
        out << source.toString();
        if (source.getType().is(CLOCK)) {
            if (value == DBM_INFINITY)
                out << " -> inf\n";
            else
                out << ((value & 1) != 0 ? " <= " : " < ") << (value >> 1) << "\n";
        } else {
            out << " <= " << value << "\n";
        }
    }
    resultText = out.str();
}

CheckResult ModelChecker::check()
{
    switch (currentJob->getKind()) {
    case PROPERTY_AG:
    case PROPERTY_EF:
        return checkReachability(false);
    case PROPERTY_EG:
    case PROPERTY_AF:
        return checkLiveness();
    case PROPERTY_LEADSTO:
        return checkLeadsTo();
    case PROPERTY_AG_R:
    case PROPERTY_EF_R:
        return checkRobust();
    case PROPERTY_SUP:
        return checkReachability(true);
    default:
        throw Bug("Unsupported property type.");
    }
}

SymbolicState* ModelChecker::newInitialState()
{
    StateHolder initial(system->getInitialState());
    initial->setTraceIndex(traceStore ? traceStore->push(ConstEdgeArray::intern(nullptr), -1) : -1);
    return initial.take();
}

template <typename T>
void ModelChecker::runFromInitialState(pipeline::Filter<Successor, T>& stage, pipeline::Sink<T>& sink,
                                       const RunSteps& steps)
{
    StateHolder initial;
    if (steps.initialFirst)
        initial.reset(newInitialState());
    RunGuard guard{&stage, running, lastKind};
    running = &stage;
    if (currentJob->getStatistics() != nullptr)
        stage.setProperty(&pipeline::key::STATISTICS, currentJob->getStatistics());
    if (steps.broadcast)
        broadcastSettings(&stage);
    stage.setSink(&sink);
    stage.setProperty(&pipeline::key::JOB, jobValue(currentJob));
    if (steps.supFeedback)
        stage.setProperty(&pipeline::key::SUP_FEEDBACK, supResults.empty() ? nullptr : supResults.data());
    if (steps.goal != nullptr)
        stage.setProperty(&pipeline::key::EXPRESSION, steps.goal);
    stage.prepare();
    guard.prepared = true;
    if (!steps.initialFirst)
        initial.reset(newInitialState());
    Successor start(initial.take(), noEdges());
    stage.tryPut(&start);
    guard.completed = true;
}

CheckResult ModelChecker::checkReachability(bool sup, int32_t costBound)
{
    if (!reachability)
        throw Bug("No reachability pipeline");
    std::unique_ptr<StopSink> sink;
    // A supremum search takes the first trace found: a search for a cheaper
    // one would go on where every supremum has reached its limit.
    if (options.traceKind == TraceKind::NONE || options.traceKind == TraceKind::SOME || sup)
        sink = std::make_unique<StopSink>(reachability.get(), costs.inf);
    else if (options.traceKind == TraceKind::OPTIMAL)
        sink = std::make_unique<MinCostSink>(reachability.get(), costs.inf, costBound);
    else
        throw Bug("Cannot handle the requested trace type.");
    base::Pointer<Expression> goal = currentJob->getCompiledExpression(0);
    // setup sent the run's settings when it built the pipeline.
    runFromInitialState(*reachability, *sink, {.broadcast = false, .supFeedback = true, .goal = goal.get()});
    if (sink->getState() != nullptr)
        return {true, sink->getState()->getTraceIndex(), -1};
    return {sup, -1, -1};
}

CheckResult ModelChecker::checkLiveness()
{
    std::unique_ptr<LivenessChecker> checker(LivenessChecker::newInstance(&filters));
    TraceStopSink sink(checker.get());
    base::Pointer<Expression> predicate = currentJob->getCompiledExpression(0);
    runFromInitialState(*checker, sink, {.initialFirst = true, .goal = predicate.get()});
    return {sink.isFound(), sink.getFirst(), sink.getSecond()};
}

CheckResult ModelChecker::checkLeadsTo()
{
    if (!reachability)
        throw Bug("No reachability pipeline");
    std::unique_ptr<LeadsToChecker> checker(LeadsToChecker::newInstance(reachability.get(), &filters));
    TraceStopSink sink(checker.get());
    // The checker takes both of its expressions from the job.
    runFromInitialState(*checker, sink, {.initialFirst = true});
    return {sink.isFound(), sink.getFirst(), sink.getSecond()};
}

CheckResult ModelChecker::checkRobust()
{
    std::unique_ptr<RobustReachabilityChecker> checker(RobustReachabilityChecker::newInstance(&filters));
    StopSink sink(checker.get(), costs.inf);
    base::Pointer<Expression> goal = currentJob->getCompiledExpression(0);
    runFromInitialState(*checker, sink, {.goal = goal.get()});
    if (sink.getState() != nullptr)
        return {true, sink.getState()->getTraceIndex(), -1};
    return {false, -1, -1, checker->leftLoopsUntested()};
}
