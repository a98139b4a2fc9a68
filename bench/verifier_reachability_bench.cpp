// Cost of a full reachability search to the end (the property holds): mutual
// exclusion of Fischer's protocol for 3 to 7 processes, with exact and compact
// zone stores, breadth-first and depth-first; the untimed tree arbiter of
// depth 2 to 3, where the cost is storing discrete states; a liveness
// search whose stack grows with a constant of the query; robust checks
// beside plain ones of the same models, and of Fischer's protocol; and a
// front end's list of 200 small
// queries, where the cost is what each query sets up.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "lang/read/model_loading.h"
#include "lang/system.h"
#include "models/families.h"
#include "search/statistics.h"
#include "verifier/abstract_job.h"
#include "verifier/model_checker.h"

namespace {

using base::Representation;
using base::SearchOrder;
using base::TraceKind;

class BenchJob : public AbstractJob {
public:
    explicit BenchJob(const PropInfo& property) : AbstractJob(property) {}
    void tick() override {}
    void reportError(const char* message) override { throw std::runtime_error(message); }
};

const char* const FISCHER_MUTEX = "A[] forall (i : id_t) forall (j : id_t) P(i).cs && P(j).cs imply i == j";
const char* const ARBITER_MUTEX = "A[] (sum (i : client_t) Client(i).cs) <= 1";

std::unique_ptr<ORVA::TimedAutomataSystem> loadModel(benchmark::State& state, const std::string& text)
{
    auto model = std::make_unique<ORVA::TimedAutomataSystem>();
    ORVA::loadModelFromString(text.c_str(), model.get(), true);
    if (model->hasErrors()) {
        state.SkipWithError("the model does not load");
        return nullptr;
    }
    return model;
}

/// The one property of query, or false (the benchmark skipped) when it does not parse.
bool parseProperty(benchmark::State& state, ModelChecker& checker, ORVA::TimedAutomataSystem& model,
                   const char* query, PropInfo& property)
{
    base::Pointer<PropertyBuilder> builder = checker.createPropertyBuilder();
    builder->parse(query, true);
    if (model.hasErrors() || builder->getProperties().size() != 1) {
        state.SkipWithError("the property does not parse");
        return false;
    }
    property = builder->getProperties().front();
    return true;
}

/// Checks the verdict (skipping the benchmark when it is not the expected
/// one) and reads the states stored into stored.
bool finished(benchmark::State& state, BenchJob& job, int32_t expected, int32_t& stored)
{
    if (job.getResult() != expected) {
        state.SkipWithError("unexpected verdict");
        return false;
    }
    statistic_t* size = job.getStatistics()->lookup("Size");
    stored = size != nullptr ? size->provider->get(size->id) : -1;
    return true;
}

void fullSearch(benchmark::State& state, const std::string& text, const char* query, Representation representation,
                SearchOrder order, int32_t expected = VERDICT_SATISFIED, TraceKind traceKind = TraceKind::NONE)
{
    auto model = loadModel(state, text);
    if (!model)
        return;
    base::OptionsRecord options;
    options.representation = representation;
    options.searchOrder = order;
    options.traceKind = traceKind;
    base::Pointer<ModelChecker> checker = new ModelChecker(model.get(), options);
    PropInfo property;
    if (!parseProperty(state, *checker, *model, query, property))
        return;
    int32_t stored = 0;
    for (auto _ : state) {
        BenchJob job(property);
        checker->checkJob(&job);
        if (!finished(state, job, expected, stored))
            break;
    }
    state.counters["states"] = stored;
    checker = nullptr;
}

void fischerSearch(benchmark::State& state, Representation representation, SearchOrder order)
{
    fullSearch(state, families::fischer(static_cast<int>(state.range(0))), FISCHER_MUTEX, representation, order);
}

void BM_FischerBreadthFirst(benchmark::State& state)
{
    fischerSearch(state, Representation::ZONES, SearchOrder::BREADTH_FIRST);
}
void BM_FischerCompactBreadthFirst(benchmark::State& state)
{
    fischerSearch(state, Representation::COMPACT_ZONES, SearchOrder::BREADTH_FIRST);
}
void BM_FischerCompactDepthFirst(benchmark::State& state)
{
    fischerSearch(state, Representation::COMPACT_ZONES, SearchOrder::DEPTH_FIRST);
}

// The same search recording a trace record for every stored state.
void BM_FischerBreadthFirstWithTrace(benchmark::State& state)
{
    fullSearch(state, families::fischer(static_cast<int>(state.range(0))), FISCHER_MUTEX, Representation::ZONES,
               SearchOrder::BREADTH_FIRST, VERDICT_SATISFIED, TraceKind::SOME);
}

void BM_TreeArbiterBreadthFirst(benchmark::State& state)
{
    fullSearch(state, families::treeArbiter(static_cast<int>(state.range(0))), ARBITER_MUTEX, Representation::ZONES,
               SearchOrder::BREADTH_FIRST);
}

// One check on a fresh checker under the family table's options (reuse on,
// reduction 1, progress ticks), timing only the check as the table does: its
// seconds column cannot resolve a search of a few milliseconds.
void BM_TreeArbiterAsTabled(benchmark::State& state)
{
    auto model = loadModel(state, families::treeArbiter(static_cast<int>(state.range(0))));
    if (!model)
        return;
    base::OptionsRecord options;
    options.representation = Representation::ZONES;
    options.reduction = base::Reduction::CONSERVATIVE;
    options.hashsize = 27;
    options.reuse = true;
    options.verbose = true;
    int32_t stored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        base::Pointer<ModelChecker> checker = new ModelChecker(model.get(), options);
        PropInfo property;
        if (!parseProperty(state, *checker, *model, ARBITER_MUTEX, property))
            break;
        BenchJob job(property);
        state.ResumeTiming();
        checker->checkJob(&job);
        state.PauseTiming();
        if (!finished(state, job, VERDICT_SATISFIED, stored))
            break;
        checker = nullptr;
        state.ResumeTiming();
    }
    state.counters["states"] = stored;
}

// A loop that takes time and never resets y: E[] y < C fails once y reaches
// C; after k turns y - x lies between k and 2k, so each stacked zone
// overlaps those before it.
void BM_LivenessLoopRunsOut(benchmark::State& state)
{
    const std::string bound = std::to_string(state.range(0));
    fullSearch(state,
               "clock x, y;\n"
               "process P() { state a { x <= 2 }; init a; trans a -> a { guard x >= 1; assign x = 0; }; }\n"
               "system P;",
               ("E[] y < " + bound).c_str(), Representation::ZONES, SearchOrder::BREADTH_FIRST,
               VERDICT_NOT_SATISFIED);
}

// Safety of three processes, checked plainly (argument 0) and robustly (1):
// two take turns through a counter, the third answers each turn at once. The
// robust search stacks the zones of every loop again, up to its budget, and
// tests each new state for a drifting loop through every stacked state that
// includes it; no loop enlarges a zone here, and the images along the last
// steps of each loop show so without its fixpoints.
void BM_ThreeProcessSafety(benchmark::State& state)
{
    fullSearch(state,
               "clock x; int[0,2] i; bool b; chan c; broadcast chan bc;\n"
               "process P() { clock z; state idle, busy { z <= 4 }, done; commit done; init idle;\n"
               "  trans idle -> busy { guard i < 2; sync c!; assign z = 0, i++; }, busy -> done { guard z >= 1; },\n"
               "        done -> idle { assign i = 0; }; }\n"
               "process Q() { state w, v; urgent v; init w;\n"
               "  trans w -> v { sync c?; assign x = 0; }, v -> w { guard x <= 2; sync bc!; assign b = !b; }; }\n"
               "p0 = P(); p1 = P();\n"
               "system p0, p1, Q;",
               state.range(0) == 0 ? "A[] true" : "A[]* true", Representation::ZONES, SearchOrder::DEPTH_FIRST);
}

// Robust mutual exclusion of Fischer's protocol for 2 and 3 processes
// (argument 2 is 1), beside the plain check depth first (0): the robust
// search goes round each process's loop through the shared variable more
// than once and tests every new state against the stacked states that
// include it.
void BM_FischerRobust(benchmark::State& state)
{
    const bool robust = state.range(1) != 0;
    fullSearch(state, families::fischer(static_cast<int>(state.range(0))),
               robust ? "A[]* forall (i : id_t) forall (j : id_t) P(i).cs && P(j).cs imply i == j" : FISCHER_MUTEX,
               Representation::ZONES, SearchOrder::DEPTH_FIRST);
}

// A loop that resets y without delay keeps x - y at 0, but with drifting
// clocks x runs away from y: the robust check (argument 1) enlarges the loop's
// zone and reaches bad, the plain one (0) does not.
void BM_DriftingLoop(benchmark::State& state)
{
    const bool robust = state.range(0) != 0;
    fullSearch(state,
               "clock x, y;\n"
               "process P() { state l0, l1 { y <= 2 }, bad; init l0;\n"
               "  trans l0 -> l1 { guard y <= 3; }, l1 -> l0 { guard y <= 0; assign y = 0; },\n"
               "        l0 -> bad { guard y <= 0 && x > 3; }; }\n"
               "system P;",
               robust ? "E<>* P.bad" : "E<> P.bad", Representation::ZONES, SearchOrder::DEPTH_FIRST,
               robust ? VERDICT_SATISFIED : VERDICT_NOT_SATISFIED);
}

// A list of 200 small queries on one checker, as a front end sends a model's
// query list: each search is a few states, so setting up and tearing down its
// store weighs as much as the search.
void BM_SmallQueryList(benchmark::State& state)
{
    auto model = loadModel(state,
                           "clock x; int[0,1] go;\n"
                           "process P() { state a { x <= 10 }, b; init a; trans a -> b { guard x >= 8; assign go = 1; }; }\n"
                           "process Q() { state q0, q1; init q0; trans q0 -> q1 { guard go == 1; }; }\n"
                           "system P, Q;");
    if (!model)
        return;
    const char* const queries[][2] = {{"E<> P.b", "T"},          {"E<> Q.q1", "T"},
                                      {"E<> P.a && x > 10", "F"}, {"A[] P.a imply x <= 10", "T"},
                                      {"A[] go == 0", "F"},       {"E<> deadlock", "T"},
                                      {"A[] Q.q1 imply go == 1", "T"}, {"E<> Q.q1 && P.a", "F"}};
    base::OptionsRecord options;
    base::Pointer<ModelChecker> checker = new ModelChecker(model.get(), options);
    std::vector<std::pair<PropInfo, int32_t>> list;
    for (size_t k = 0; list.size() < 200; ++k) {
        const auto& q = queries[k % std::size(queries)];
        PropInfo property;
        if (!parseProperty(state, *checker, *model, q[0], property))
            return;
        list.emplace_back(property, q[1][0] == 'T' ? VERDICT_SATISFIED : VERDICT_NOT_SATISFIED);
    }
    int32_t stored = 0;
    for (auto _ : state) {
        for (const auto& [property, expected] : list) {
            BenchJob job(property);
            checker->checkJob(&job);
            if (!finished(state, job, expected, stored))
                return;
        }
    }
    state.counters["queries"] = static_cast<double>(list.size());
    checker = nullptr;
}

BENCHMARK(BM_FischerBreadthFirst)->DenseRange(3, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FischerCompactBreadthFirst)->DenseRange(3, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FischerCompactDepthFirst)->DenseRange(3, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FischerBreadthFirstWithTrace)->DenseRange(3, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeArbiterBreadthFirst)->DenseRange(2, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeArbiterAsTabled)->DenseRange(2, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreeProcessSafety)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriftingLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FischerRobust)->ArgsProduct({{2, 3, 4}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LivenessLoopRunsOut)->RangeMultiplier(2)->Range(64, 4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallQueryList)->Unit(benchmark::kMillisecond);

}  // namespace
