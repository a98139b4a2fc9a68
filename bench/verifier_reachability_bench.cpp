// Cost of a full reachability search: mutual exclusion of Fischer's protocol
// for 3 to 7 processes, with exact and compact zone stores, searched
// breadth-first and depth-first to the end (the property holds).
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "lang/read/model_loading.h"
#include "lang/system.h"
#include "models/families.h"
#include "verifier/abstract_job.h"
#include "verifier/model_checker.h"

namespace {

class BenchJob : public AbstractJob {
public:
    explicit BenchJob(const PropInfo& property) : AbstractJob(property) {}
    void tick() override {}
    void reportError(const char* message) override { throw std::runtime_error(message); }
};

void fullSearch(benchmark::State& state, int32_t representation, int32_t order)
{
    const int n = static_cast<int>(state.range(0));
    auto model = std::make_unique<ORVA::TimedAutomataSystem>();
    ORVA::loadModelFromString(families::fischer(n).c_str(), model.get(), true);
    if (model->hasErrors()) {
        state.SkipWithError("the model does not load");
        return;
    }
    base::OptionsRecord options;
    options.representation = representation;
    options.searchOrder = order;
    base::Pointer<ModelChecker> checker = new ModelChecker(model.get(), options);
    base::Pointer<PropertyBuilder> builder = checker->createPropertyBuilder();
    // The state-set query counts the states the search stores.
    builder->parse("A[] forall (i : id_t) forall (j : id_t) P(i).cs && P(j).cs imply i == j "
                   "init int[0,2000000000] stored = 0; trans stored++; resultset stored;",
                   true);
    if (model->hasErrors() || builder->getProperties().size() != 1) {
        state.SkipWithError("the property does not parse");
        return;
    }
    const PropInfo property = builder->getProperties().front();
    int32_t stored = 0;
    for (auto _ : state) {
        BenchJob job(property);
        checker->checkJob(&job);
        if (job.getResult() != VERDICT_SATISFIED) {
            state.SkipWithError("mutual exclusion should hold");
            break;
        }
        stored = job.getSSQLJob()->getResult(job.getSSQLJob()->getResultCount() - 1);
    }
    state.counters["states"] = stored;
    checker = nullptr;
}

void BM_FischerBreadthFirst(benchmark::State& state) { fullSearch(state, 0, 0); }
void BM_FischerCompactBreadthFirst(benchmark::State& state) { fullSearch(state, 1, 0); }
void BM_FischerCompactDepthFirst(benchmark::State& state) { fullSearch(state, 1, 1); }

BENCHMARK(BM_FischerBreadthFirst)->DenseRange(3, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FischerCompactBreadthFirst)->DenseRange(3, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FischerCompactDepthFirst)->DenseRange(3, 7)->Unit(benchmark::kMillisecond);

}  // namespace
