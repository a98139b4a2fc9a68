// ModelChecker: the query driver. Created once per loaded model, it has the
// model compiled into a runtime System, keeps the filter registry, and for
// each job configures a search by the options and the property kind, runs it
// from the initial state and turns the outcome into a verdict, traces and,
// for supremum queries, a result text. The search configuration (registry
// contents, store factories, the settings broadcast and the cost functions)
// lives in search_configuration.cpp.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "base/object.h"
#include "base/options_record.h"
#include "compiler/compiler.h"
#include "lang/system.h"
#include "model/extrapolation_info.h"
#include "model/system.h"
#include "pipeline/filter.h"
#include "search/filter_configuration.h"
#include "search/successor.h"
#include "search/local_bounds.h"
#include "search/symbolic_state_store.h"
#include "verifier/abstract_job.h"
#include "verifier/path.h"
#include "verifier/property_builder.h"
#include "verifier/reachability_filter.h"
#include "verifier/trace_store.h"

/// The outcome of one checker run: whether a goal (or counterexample) was
/// found, the trace-store indices of its one or two states (-1: none), and
/// whether the search left out some of its work, so that a goal it did not
/// find may be there.
struct CheckResult {
    bool found = false;
    int32_t first = -1;
    int32_t second = -1;
    bool partial = false;
};

/// The process-wide start-up switches of the search configuration, each set
/// when its environment variable is present at start-up; tests may change them.
struct VerifierSwitches {
    bool disableSweepline;  // VELTAR_DISABLE_SWEEPLINE
    bool disableSymmetry;   // VELTAR_DISABLE_SYMMETRY
};
VerifierSwitches& verifierSwitches();

/// Registers the verifier's stages ("tracestore-filter", "reachability-filter")
/// as registry defaults; idempotent. The ModelChecker does it itself.
void installVerifierStages();

/// The query driver for one model (borrowed; it must outlive the checker and
/// receives every compile and evaluation error). One exists at a time: it
/// keeps process-wide values (the current System, the "#tau" clock, the
/// options the store factories read, the channel table), and constructing a
/// second one while it lives throws Bug before touching them.
///
/// Use: construct over a loaded, checked model and the options; check
/// getTimedAutomataSystem()->hasErrors() for compile errors; per query parse
/// with createPropertyBuilder(), wrap the record in a job and call
/// checkJob(job); then read job->getResult(), getResultText(), the job's
/// traces (replayed with generatePath) and the job's state-set query results.
///
/// It holds many members because one setup serves a run of queries: the
/// compilation and its facts, the costs and broadcast values the pipeline's
/// stages point at, and the stores kept between queries are reused while the
/// next query needs the same ones.
class ModelChecker : public base::Object {
public:
    /// Compiles the model; compile and evaluation errors become errors of the
    /// model. A configuration the options make impossible is kept and
    /// reported when a job is run.
    ModelChecker(ORVA::TimedAutomataSystem* model, const base::OptionsRecord& options);
    ~ModelChecker() override;
    ModelChecker(const ModelChecker&) = delete;
    ModelChecker& operator=(const ModelChecker&) = delete;

    /// Drops the compiled state: pipeline, compiler, System and the
    /// process-wide tables that depend on them.
    virtual void reset();
    /// Resets the registry and fills it for the options and the extrapolation
    /// kind (any but AUTOMATIC).
    virtual void configureFilters(base::Extrapolation extrapolationKind);
    /// (Re)compiles when needed and builds the reachability pipeline. Throws
    /// SystemException for an impossible optimality configuration.
    virtual void setup(const ExtrapolationInfo& info, bool reachabilityOnly);
    /// Runs the checker of the current job's property kind.
    virtual CheckResult check();
    /// The text of the last run (the supremum lines of a sup: query).
    virtual std::string getResultText() const { return resultText; }
    /// A new builder of queries over the model.
    virtual base::Pointer<PropertyBuilder> createPropertyBuilder();
    /// Compiles the job's query into its (source, compiled) pairs; universal
    /// properties are compiled negated.
    virtual void compileProperty(AbstractJob& job);

    /// Compiles and runs one job; its verdict goes to the job. Evaluation
    /// and compile errors give the verdict "E"; a refused configuration goes
    /// to the job's reportError (no verdict).
    void checkJob(AbstractJob* job);
    /// Runs the jobs in order until cancelled (sharing one extrapolation
    /// information when reuse is on).
    void checkJobs(const std::list<AbstractJob*>& jobs);
    /// Stops the running search at its next check.
    void cancel();
    /// Runs a job with the given extrapolation information.
    void run(const ExtrapolationInfo& info, AbstractJob* job);

    FilterConfiguration& getFilterConfiguration() { return filters; }
    ORVA::TimedAutomataSystem* getTimedAutomataSystem() const { return model; }
    /// The compiled System (null when compilation failed).
    base::Pointer<System> getSystem() const { return system; }
    /// The last step of the trace replayed from initial (borrowed), or null
    /// (see ::generatePath). target may be null.
    base::Pointer<Path> generatePath(SymbolicState* initial, const base::Pointer<Trace>& trace,
                                     const base::Pointer<Expression>& target);

    // ---- Search configuration ----
    /// The factory registered as "passed-waiting-list": the list for the
    /// published options, with its state order.
    static pipeline::Connectable* createPassedWaitingList(const FilterConfiguration* registry);
    /// The factory registered as "passed-list".
    static pipeline::Connectable* createPassedList(const FilterConfiguration* registry);
    /// Sends the run's settings to a pipeline element.
    void broadcastSettings(pipeline::Connectable* element);
    /// Makes this checker's options the ones the factories read.
    void publishOptions();
    /// Replaces the process-wide current System (null releases it).
    static void setCurrentSystem(System* system);

    /// The cost functions of the optimality criteria.
    static int32_t timeCost(PublicState* state);
    static int32_t depthCost(PublicState* state);
    static int32_t distanceCost(PublicState* state);

    // ---- Observers (tests and the server) ----
    pipeline::Filter<Successor, Successor>* getReachability() const { return reachability.get(); }
    Compiler* getCompiler() const { return compiler.get(); }
    /// The state store of the last settings broadcast (null before one).
    CSS* getStateStore() const { return stateStore.get(); }

private:
    /// What the options make of a run's answer.
    struct Approximation {
        bool under = false;    // bit-state hashing: a goal may be missed
        bool over = false;     // the extrapolation may reach more than the model
        bool inexact = false;  // over, or convex hulls: a goal found may not be real
    };
    /// Compiles for the job (unless the compilation is reused) and computes
    /// the approximation flags. False when the configuration was refused
    /// through the job's reportError.
    bool prepareRun(const ExtrapolationInfo& info, AbstractJob& job, bool deadlock, Approximation& flags);
    /// After a plain search found a goal with the given trace: recompiles
    /// for the requested options and searches in cost order for an optimal
    /// trace. True when it found one and replaced the traces; false (the
    /// traces at hand then name edges of the dropped System) when none was
    /// found or an evaluation or compile fault ended the search.
    bool findOptimalTrace(const ExtrapolationInfo& info, AbstractJob& job, bool deadlock,
                          const base::OptionsRecord& requested, base::Pointer<Trace>& trace,
                          base::Pointer<Trace>& loop);
    /// After a supremum search: searches again while a clock supremum that
    /// reached its limit was still kept exact and some supremum is below its
    /// limit, keeping the values found. False when the configuration was
    /// refused through the job.
    /// requested: the search order asked for, which a round with no loop
    /// test left searches in.
    bool checkSupremaAgain(AbstractJob& job, Approximation& flags, CheckResult& result, bool& stopwatch,
                           base::SearchOrder requested);
    /// The supremum record of a compiled clock expression, with its loop
    /// test when the compilation allows one.
    SupResult clockSupremum(Expression& compiled) const;
    /// The state of the random choices of the search orders (lrand48).
    static void saveRandomState(unsigned short state[3]);
    static void restoreRandomState(unsigned short state[3]);
    /// A goal costing costBound or more is not kept (optimal traces only).
    CheckResult checkReachability(bool sup, int32_t costBound = 0x3fffffff);
    CheckResult checkLiveness();
    CheckResult checkLeadsTo();
    CheckResult checkRobust();
    /// The steps in which the runs of the checkers differ.
    struct RunSteps {
        bool initialFirst = false;   // the initial state is made before the stage is configured, not after prepare
        bool broadcast = true;       // the run's settings go to the stage
        bool supFeedback = false;    // "verifier:SUP_FEEDBACK" follows the job: the suprema, or null
        Expression* goal = nullptr;  // sent as "verifier:EXPRESSION" unless null
    };
    /// Runs a checker stage (borrowed) of the current job from the initial
    /// state: the job's statistics, the steps' settings, the sink and the job,
    /// prepare, then the initial state. However the run ends, the stage is
    /// unprepared and the initial state is handed on or back; a run ended by
    /// an exception forces the next one to compile anew.
    template <typename T>
    void runFromInitialState(pipeline::Filter<Successor, T>& stage, pipeline::Sink<T>& sink, const RunSteps& steps);
    /// The message refusing options no store can be built for, or null.
    const char* optionsError() const;
    /// A new initial state (owned by the caller) with its trace record.
    SymbolicState* newInitialState();
    void buildResultText();
    void recordError(const std::string& message, ORVA::position_t position);

    ORVA::TimedAutomataSystem* model;  // not owned
    base::Pointer<Compiler> compiler;
    base::Pointer<System> system;
    bool nonZeroClockAssignment = false;
    bool hasDifferenceConstraints = false;
    bool reachabilityOnly = true;
    bool robustQuery = false;  // the last setup was for E<>* or A[]*
    // The cost functions of the last setup: null where the query has none.
    struct Costs
    {
        pipeline::StateFunction inf = nullptr;        // the cost a sink minimises
        pipeline::StateFunction sup = nullptr;        // the cost bounded from above
        pipeline::StateFunction pruning = nullptr;    // the cost states are pruned and ordered by
        pipeline::StateFunction criterion = nullptr;  // the cost the store compares
        bool any() const { return inf || sup || pruning || criterion; }
    } costs;
    FilterConfiguration filters;
    std::vector<SupResult> supResults;  // empty unless the query is sup:
    std::string resultText;
    std::unique_ptr<pipeline::Filter<Successor, Successor>> reachability;
    AbstractJob* currentJob = nullptr;  // not owned
    int32_t lastKind = -1;
    ExtrapolationInfo extrapolationInfo;
    bool cancelled = false;
    pipeline::Connectable* running = nullptr;  // not owned
    base::OptionsRecord options;
    base::Pointer<TraceStore> traceStore;
    // The bounds of the stores' lower/upper subsumption, kept with the
    // compilation whose stores read them.
    std::vector<std::unique_ptr<LocalBounds>> subsumptionBounds;
    base::Pointer<CSS> stateStore;  // the one sent with the last broadcast

    // The values the broadcast points at; they live as long as the checker.
    struct BroadcastValues
    {
        bool reduce = false;
        bool silent = true;
        bool reuseKeys = false;
        bool extrapolateLU = false;
    } broadcastValues;
};
