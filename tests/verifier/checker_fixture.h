// End-to-end fixture of the model checker: a model read from text, a model
// checker over it with given options, and queries run through jobs, with
// verdict letters and re-derived traces to compare against.
#pragma once

#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/options_record.h"
#include "support/option_modes.h"
#include "model/edge.h"
#include "model/process.h"
#include "support/model_text.h"
#include "verifier/liveness_checker.h"
#include "verifier/model_checker.h"
#include "verifier/robust_checker.h"
#include "verifier/search_budget.h"
#include "verifier/sinks.h"
#include "verifier_fixture.h"

namespace verifiertest {

using namespace optionmodes;

/// The number of an option mode, as the options record carries it: for
/// messages, and to spread settings over the values of other options.
template <typename Mode>
constexpr int32_t number(Mode mode)
{
    return static_cast<int32_t>(mode);
}

/// The number the order option gives a search order.
constexpr int32_t orderOption(SearchOrder order) { return order == SearchOrder::BY_DISTANCE ? 6 : number(order); }

/// The name of a test instance for a case under a search order: "name_OrderN".
inline std::string orderedName(const std::string& name, SearchOrder order)
{
    return name + "_Order" + std::to_string(orderOption(order));
}

/// A global setting given a value for a scope and restored however the
/// scope ends.
template <typename T>
class ValueScope {
public:
    ValueScope(T& target, T value) : target(target), saved(target) { target = value; }
    ~ValueScope() { target = saved; }
    ValueScope(const ValueScope&) = delete;
    ValueScope& operator=(const ValueScope&) = delete;

private:
    T& target;
    T saved;
};

/// The liveness stack's credit for early cycle tests, for a scope.
struct CycleCreditScope : ValueScope<CycleTestCredit> {
    explicit CycleCreditScope(CycleTestCredit credit) : ValueScope(cycleTestCredit, credit) {}
};

/// The limits of the robust search's rows of kept loops, for a scope.
struct RobustLimitsScope : ValueScope<RobustLoopLimits> {
    explicit RobustLimitsScope(RobustLoopLimits limits) : ValueScope(robustLoopLimits, limits) {}
};

/// A bound on the steps of each check, for a scope: a search that would not
/// end is then cut instead.
struct SearchBudgetScope : ValueScope<int64_t> {
    explicit SearchBudgetScope(int64_t steps) : ValueScope(searchBudget.limit, steps) {}
};

/// The positive number in the environment variable, or otherwise: how a
/// property test is run longer than in the suite.
inline int fromEnvironment(const char* name, int otherwise)
{
    const char* text = std::getenv(name);
    const int value = text != nullptr ? std::atoi(text) : 0;
    return value > 0 ? value : otherwise;
}

/// The letter of a verdict code, as the server prints it; "?" for others.
inline std::string letter(int32_t code)
{
    switch (code) {
    case VERDICT_SATISFIED:
        return "T";
    case VERDICT_NOT_SATISFIED:
        return "F";
    case VERDICT_MAYBE_SATISFIED:
        return "M";
    case VERDICT_MAYBE_NOT_SATISFIED:
        return "N";
    case VERDICT_ERROR:
        return "E";
    default:
        return std::string("?").append(std::to_string(code));
    }
}

/// "P.a->b" for each edge of a transition, joined by " + ".
inline std::string describe(ConstEdgeArray edges)
{
    std::string text;
    for (size_t k = 0; edges.get() != nullptr && edges[k] != nullptr; ++k) {
        if (k > 0)
            text += " + ";
        Edge* e = edges[k];
        text += e->getProcess()->getName() + "." + e->getSource()->getName() + "->" + e->getTarget()->getName();
    }
    return text;
}

/// Whether two null-terminated edge arrays are the same transition.
inline bool sameEdges(Edge* const* a, Edge* const* b)
{
    for (; *a != nullptr && *b != nullptr; ++a, ++b)
        if (*a != *b)
            return false;
    return *a == *b;
}

/// Whether an expression holds on a copy of a state.
inline bool holds(const base::Pointer<Expression>& e, SymbolicState* state)
{
    SymbolicState* copy = state->clone();
    const bool value = e->evaluate(copy) != 0;
    SymbolicState::release(copy);
    return value;
}

/// The transitions of a state as a front end sees them: the registry's
/// transition enumeration, copy (or priority) stage, successor and delay
/// filters, collected with interned edges.
class Transitions {
public:
    Transitions(FilterConfiguration& registry, System* system)
    {
        chain.add(registry.createObject(enumerate, "transition-filter"));
        chain.add(registry.createObject(copy, "copy-filter"));
        chain.add(registry.createObject(successor, "successor-filter"));
        chain.add(registry.createObject(delay, "delay-filter"));
        collect = new CollectSuccessorSink(&collected);
        chain.add(collect);
        enumerate->setSink(copy);
        copy->setSink(successor);
        successor->setSink(delay);
        delay->setSink(collect);
        chain.setProperty(&pipeline::key::SYSTEM, system);
        chain.prepare();
    }
    ~Transitions() { chain.unprepare(); }

    /// The successors of state (borrowed), owned by the caller.
    std::vector<Successor> of(SymbolicState* state)
    {
        collected.clear();
        enumerate->tryPut(state->clone());
        return std::move(collected);
    }
    /// The delayed state (borrowed) as one record, owned by the caller; its
    /// zone is empty when the invariants fail.
    Successor delayed(SymbolicState* state)
    {
        static Edge* const none[1] = {nullptr};
        collected.clear();
        Successor start(state->clone(), none);
        delay->tryPut(&start);
        if (!collected.empty())
            return collected.front();
        SymbolicState* empty = state->clone();
        empty->getZone().makeEmpty();
        return Successor(empty, none);
    }

private:
    pipeline::ConnectableCollection chain;
    pipeline::Filter<SymbolicState, Successor>* enumerate = nullptr;
    pipeline::Filter<Successor, Successor>* copy = nullptr;
    pipeline::Filter<Successor, Successor>* successor = nullptr;
    pipeline::Filter<Successor, Successor>* delay = nullptr;
    CollectSuccessorSink* collect = nullptr;
    std::vector<Successor> collected;
};

/// A model and one model checker over it (one exists at a time).
class Checker {
public:
    explicit Checker(const std::string& text, base::OptionsRecord options = {}, bool xml = false)
        : model(xml ? modeltext::readXML(text) : modeltext::read(text))
    {
        EXPECT_TRUE(model.ok()) << model.errors();
        checker = new ModelChecker(model.get(), options);
    }
    ~Checker() { checker = nullptr; }

    /// A new model checker over the same model with other options, as the
    /// server makes one when the front end changes an option.
    void setOptions(const base::OptionsRecord& options)
    {
        checker = nullptr;
        checker = new ModelChecker(model.get(), options);
    }

    /// The outcome of one query.
    struct Outcome {
        std::string verdict;               // "T", "F", "M", "N", "E", or the first error / refusal
        std::unique_ptr<RecordingJob> job;  // null when the query did not parse
    };

    /// Parses and checks one query (new syntax); errors of the model are
    /// returned as the verdict and cleared. A check that takes more steps
    /// than its budget (given here, else the one of the enclosing
    /// SearchBudgetScope, if any) is stopped and answers "cut".
    Outcome check(const std::string& query, int64_t budget = 0)
    {
        std::optional<SearchBudgetScope> scope;
        if (budget > 0)
            scope.emplace(budget);
        Outcome out;
        base::Pointer<PropertyBuilder> builder = checker->createPropertyBuilder();
        builder->parse(query.c_str(), true);
        if (model->hasErrors() || builder->getProperties().size() != 1) {
            out.verdict = model->hasErrors() ? model->getErrors().front().message : "not one query";
            model->clearErrors();
            return out;
        }
        out.job = std::make_unique<RecordingJob>(builder->getProperties().front());
        try {
            checker->checkJob(out.job.get());
            out.verdict = letter(out.job->getResult());
        } catch (const SearchBudgetExceeded&) {
            out.verdict = "cut";
        } catch (const std::exception& e) {
            out.verdict = e.what();  // a refusal through the job, or the search's own
        }
        if (model->hasErrors()) {
            out.verdict += " " + model->getErrors().front().message;
            model->clearErrors();
        }
        return out;
    }

    /// The verdict letter of one query.
    std::string verdict(const std::string& query) { return check(query).verdict; }

    /// The job's trace (both parts joined) replayed from the initial state:
    /// one line per step, "transition | locations", the first with no
    /// transition. Empty when the job has no trace; "no path" when the
    /// replay found none.
    std::string replay(AbstractJob& job)
    {
        if (job.getTrace().isNull())
            return "";
        base::Pointer<Trace> joined = concatenateTraces(job.getTrace(), job.getLoopTrace().isNull()
                                                                            ? base::Pointer<Trace>(new NullTrace())
                                                                            : job.getLoopTrace());
        const int32_t kind = job.getKind();
        base::Pointer<Expression> target;
        if (kind != PROPERTY_LEADSTO && kind != PROPERTY_SUP)
            target = job.getCompiledExpression(0);
        SymbolicState* initial = checker->getSystem()->getInitialState();
        base::Pointer<Path> last = checker->generatePath(initial, joined, target);
        SymbolicState::release(initial);
        if (last.isNull())
            return "no path";
        std::ostringstream out;
        for (Path* step = last->linkForward(); step != nullptr; step = step->getNext())
            out << describe(step->getEdges()) << " | " << locations(step->getState()) << "\n";
        return out.str();
    }

    /// Replays the job's trace and checks it step by step as the front end
    /// can, through the transitions of each state (enumeration, the copy or
    /// priority stage, successor and delay filters of the checker's registry):
    /// the first step lies in the delayed initial state; every later step's
    /// transition is one of the transitions enabled in the step before, and
    /// its state lies in what that transition leads to; the path has one step
    /// more than the trace; the last step satisfies the target (every step
    /// does when everyStep is set); a loop ends where it began. Answers the
    /// first fault found, or "".
    std::string validateTrace(AbstractJob& job, bool everyStep = false)
    {
        base::Pointer<Trace> joined = concatenateTraces(job.getTrace(), job.getLoopTrace().isNull()
                                                                            ? base::Pointer<Trace>(new NullTrace())
                                                                            : job.getLoopTrace());
        const int32_t loopSize = job.getLoopTrace().isNull() ? 0 : job.getLoopTrace()->size();
        base::Pointer<Expression> target;
        if (job.getKind() != PROPERTY_LEADSTO && job.getKind() != PROPERTY_SUP)
            target = job.getCompiledExpression(0);
        SymbolicState* initial = checker->getSystem()->getInitialState();
        base::Pointer<Path> last = checker->generatePath(initial, joined, target);
        if (last.isNull()) {
            SymbolicState::release(initial);
            return "no path";
        }
        Transitions transitions(checker->getFilterConfiguration(), checker->getSystem().get());

        std::string fault;
        int32_t steps = 0;
        Path* first = last->linkForward();
        Path* loopStart = nullptr;
        for (Path* step = first; step != nullptr && fault.empty(); step = step->getNext(), ++steps) {
            if (steps == joined->size() - loopSize)
                loopStart = step;
            const std::string where = "step " + std::to_string(steps) + " (" + describe(step->getEdges()) + ")";
            std::vector<Successor> options;
            if (step == first)
                options.push_back(transitions.delayed(initial));
            else
                options = transitions.of(step->getParent()->getState());
            dbm::fed_t reach(step->getState()->getZone().getDimension());
            bool enabled = false;
            for (Successor& o : options) {
                if (step != first && !sameEdges(o.edges, step->getEdges().get()))
                    continue;
                enabled = true;
                if (SymbolicState::equalDiscrete(*o.state, *step->getState()))
                    reach.addFedReduced(o.state->getZone());
            }
            for (Successor& o : options)
                SymbolicState::release(o.state);
            if (!enabled)
                fault = where + " is not enabled in the step before";
            else if (!step->getState()->getZone().includedIn(reach))
                fault = where + " is not within what its transition leads to";
            else if (target && (everyStep || step->getNext() == nullptr) && !holds(target, step->getState()))
                fault = where + " does not satisfy the target";
        }
        if (fault.empty() && steps != joined->size() + 1)
            fault = "the path has " + std::to_string(steps) + " steps for " + std::to_string(joined->size()) + " transitions";
        if (fault.empty() && loopSize > 0 && !SymbolicState::equalDiscrete(*loopStart->getState(), *last->getState()))
            fault = "the loop does not end where it began";
        SymbolicState::release(initial);
        return fault;
    }

    modeltext::Model model;
    base::Pointer<ModelChecker> checker;
};

inline bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

/// Whether a query is searched as the negation of its property.
inline bool isUniversal(const std::string& query)
{
    return startsWith(query, "A") || query.find("-->") != std::string::npos;
}

/// The refusal of an under- and an over-approximation at once.
inline const char* const BOTH_APPROXIMATIONS =
    "$Cannot_use_under-approximation_for_system_with_expressions_over_clock_differences_and_non-zero_"
    "assignments_to_clocks";

/// What a model and its query hold that changes the answers an option may give.
struct ModelFacts {
    bool differences = false;            // the model or the query compares clock differences
    bool nonZeroClockAssignment = false; // some clock may be given a value other than 0
};

/// The refusal of a fastest trace over clock differences.
inline const char* const FASTEST_OVER_DIFFERENCES =
    "$Cannot_find_slowest_or_fastest_trace_for_models_with_difference_constraints";

/// The refusal of a local extrapolation over clock differences.
inline const char* const LOCAL_OVER_DIFFERENCES = "$Local_extrapolation_is_used_with_diagonal_constraints";

/// The answers the options may give to a query without stopwatches, whose
/// exact answer is given. The search looks for a goal (for universal
/// properties: a counterexample); bit-state hashing may miss one (answering
/// "not found, maybe"), convex hulls may find one that is not there
/// (answering "found, maybe"), and so may the lower/upper extrapolation
/// beyond plain reachability over a model without clock differences, the
/// local and the lower/upper extrapolations over one with them, and every
/// extrapolation over clock differences with non-zero clock assignments;
/// under convex hulls a robust check may miss one too; an under- and an
/// over-approximation at once are refused. A sup: query always counts as
/// found; it is no reachability kind.
inline std::vector<std::string> allowedAnswers(const std::string& query, const std::string& exact,
                                               Representation representation, Extrapolation extrapolation,
                                               const ModelFacts& facts = {})
{
    const bool sup = startsWith(query, "sup");
    const bool universal = isUniversal(query);
    const bool reachability = (startsWith(query, "E<>") || startsWith(query, "A[]")) &&
                              query.find("deadlock") == std::string::npos;
    const bool under = representation == Representation::BIT_STATE;
    const bool over = (facts.differences && facts.nonZeroClockAssignment) ||
                      (extrapolation == Extrapolation::LOWER_UPPER && !(reachability && !facts.differences)) ||
                      (extrapolation == Extrapolation::LOCAL && facts.differences);
    if (under && over)
        return {BOTH_APPROXIMATIONS};
    const bool inexact = representation == Representation::CONVEX_HULL || over;
    if (sup)
        return {inexact ? "M" : "T"};
    const bool missable = under || (representation == Representation::CONVEX_HULL &&
                                    (startsWith(query, "E<>*") || startsWith(query, "A[]*")));
    const bool goal = (exact == "T") != universal;
    auto letter = [&](bool found) {
        const std::string plain = found ? (inexact ? "M" : "T") : (missable ? "N" : "F");
        if (!universal)
            return plain;
        return plain == "T" ? std::string("F") : plain == "F" ? "T" : plain == "M" ? "N" : "M";
    };
    std::vector<std::string> answers{letter(goal)};
    if (goal && missable)
        answers.push_back(letter(false));
    if (!goal && inexact)
        answers.push_back(letter(true));
    return answers;
}

/// a must be left by x = 5 (at x >= 2, setting i), b may be kept for ever, c
/// is a deadlock with x growing without bound.
inline const char* const LINE =
    "clock x; int[0,3] i;\n"
    "process P() { state a { x <= 5 }, b, c; init a;\n"
    "  trans a -> b { guard x >= 2; assign i = 1; }, b -> c { guard i == 1; assign x = 0; }; }\n"
    "system P;";

/// Options with the given representation, search order and trace kind.
inline base::OptionsRecord optionsWith(Representation representation, SearchOrder order = SearchOrder::BREADTH_FIRST,
                                       TraceKind trace = TraceKind::NONE, Optimality optimality = Optimality::NONE)
{
    base::OptionsRecord o;
    o.representation = representation;
    o.searchOrder = order;
    o.traceKind = trace;
    o.optimality = optimality;
    o.hashsize = 16;  // a small bit-state table keeps the tests quick
    return o;
}

/// The choices of the trace option, numbered as the front end numbers them.
enum class TraceChoice : int32_t { NONE = 0, SOME = 1, SHORTEST = 2, FASTEST = 3 };

/// The option values a front end can choose, as the options record holds
/// them (the trace option's as its choice).
struct Setting {
    SearchOrder order;
    Representation representation;
    Extrapolation extrapolation;
    Reduction reduction;
    TraceChoice trace;

    base::OptionsRecord options() const
    {
        static const std::pair<TraceKind, Optimality> kinds[4] = {{TraceKind::NONE, Optimality::NONE},
                                                                  {TraceKind::SOME, Optimality::NONE},
                                                                  {TraceKind::OPTIMAL, Optimality::SHORTEST},
                                                                  {TraceKind::OPTIMAL, Optimality::FASTEST}};
        const auto& [kind, optimality] = kinds[number(trace)];
        base::OptionsRecord o = optionsWith(representation, order, kind, optimality);
        o.extrapolation = extrapolation;
        o.reduction = reduction;
        o.reuse = (number(order) + number(representation) + number(extrapolation) + number(reduction) +
                   number(trace)) % 2 == 1;
        return o;
    }
    std::string text() const
    {
        return "order " + std::to_string(orderOption(order)) +
               ", representation " + std::to_string(number(representation)) + ", extrapolation " +
               std::to_string(number(extrapolation)) + ", reduction " + std::to_string(number(reduction)) +
               ", trace " + std::to_string(number(trace)) + (noCycleCredit() ? ", no credit for cycle tests" : "");
    }
    /// Half the settings run the liveness stack with no credit for early
    /// cycle tests, which must change no verdict (each other option meets both).
    bool noCycleCredit() const { return (number(representation) + number(extrapolation) + number(trace)) % 2 == 0; }
};

/// The search orders a front end can choose (BY_DISTANCE is the option's order 6).
inline constexpr SearchOrder ORDERS[] = {SearchOrder::BREADTH_FIRST, SearchOrder::DEPTH_FIRST,
                                         SearchOrder::RANDOM_DEPTH_FIRST, SearchOrder::BY_DISTANCE};
inline constexpr Representation REPRESENTATIONS[] = {Representation::ZONES, Representation::COMPACT_ZONES,
                                                     Representation::BIT_STATE, Representation::CONVEX_HULL};
inline constexpr Extrapolation EXTRAPOLATIONS[] = {Extrapolation::AUTOMATIC, Extrapolation::NONE,
                                                   Extrapolation::DIFFERENCE, Extrapolation::LOCAL,
                                                   Extrapolation::LOWER_UPPER};
inline constexpr TraceChoice TRACES[] = {TraceChoice::NONE, TraceChoice::SOME, TraceChoice::SHORTEST,
                                         TraceChoice::FASTEST};

/// Every combination of order, representation, extrapolation and trace; the
/// reduction level runs through its values so that it meets every value of
/// each other option (and the reuse option likewise).
inline std::vector<Setting> everySetting()
{
    std::vector<Setting> all;
    for (int32_t o = 0; o < 4; ++o)
        for (Representation representation : REPRESENTATIONS)
            for (Extrapolation extrapolation : EXTRAPOLATIONS)
                for (TraceChoice trace : TRACES) {
                    const auto reduction =
                        Reduction((o + number(representation) + number(extrapolation) + number(trace)) % 3);
                    all.push_back({ORDERS[o], representation, extrapolation, reduction, trace});
                }
    return all;
}

/// What judging one outcome found.
struct Judgement {
    bool allowed = false;  // the setting may give the answer
    bool exact = false;    // and it is the exact answer, from a setting that gives only that one
    bool replayed = false; // a trace was returned and replayed
};

/// The refusal a setting gives a query over a model with the facts, in the
/// order the checker tests for them, or null: an under- and an
/// over-approximation at once; a fastest trace of a plain reachability or
/// invariance query over clock differences; a local extrapolation over clock
/// differences.
inline const char* expectedRefusal(const std::string& query, const Setting& setting, const ModelFacts& facts)
{
    const std::vector<std::string> answers =
        allowedAnswers(query, "T", setting.representation, setting.extrapolation, facts);
    if (answers.front() == BOTH_APPROXIMATIONS)
        return BOTH_APPROXIMATIONS;
    if (!facts.differences)
        return nullptr;
    const bool robust = startsWith(query, "E<>*") || startsWith(query, "A[]*");
    if (setting.trace == TraceChoice::FASTEST && (startsWith(query, "E<>") || startsWith(query, "A[]")) && !robust)
        return FASTEST_OVER_DIFFERENCES;
    if (setting.extrapolation == Extrapolation::LOCAL || setting.extrapolation == Extrapolation::LOWER_UPPER)
        return LOCAL_OVER_DIFFERENCES;
    return nullptr;
}

/// Judges the outcome of one query under a setting, given its exact answer:
/// the answer must be one the setting may give (or its refusal); an exact
/// setting that finds a goal under a trace option returns a trace; every
/// returned trace replays (a trace that cannot be rebuilt is a fault).
/// Failures are reported at where.
inline Judgement judge(Checker& c, const Setting& setting, const std::string& query, const std::string& exact,
                       const Checker::Outcome& out, const std::string& where, const ModelFacts& facts = {})
{
    const char* refusal = expectedRefusal(query, setting, facts);
    const std::vector<std::string> answers =
        refusal != nullptr ? std::vector<std::string>{refusal}
                           : allowedAnswers(query, exact, setting.representation, setting.extrapolation, facts);
    Judgement j;
    for (const std::string& a : answers)
        j.allowed = j.allowed || a == out.verdict;
    EXPECT_TRUE(j.allowed) << where << ": answered " << out.verdict << ", expected " << answers.front();
    if (!j.allowed || !out.job)
        return j;
    j.exact = (setting.representation == Representation::ZONES || setting.representation == Representation::COMPACT_ZONES) &&
              answers.size() == 1 && out.verdict == exact;
    const bool found = (out.verdict == "T") != isUniversal(query);
    if (setting.trace != TraceChoice::NONE && found && j.exact && !startsWith(query, "sup")) {
        EXPECT_FALSE(out.job->getTrace().isNull()) << where << ": no trace";
    }
    if (!out.job->getTrace().isNull()) {
        const bool everyStep = startsWith(query, "E[]") || startsWith(query, "A<>");
        EXPECT_EQ("", c.validateTrace(*out.job, everyStep)) << where;
        j.replayed = true;
    }
    return j;
}

}  // namespace verifiertest
