// Costs of one expansion step of the forward search on the example models:
// transition enumeration alone, and enumeration with copying, successor
// computation, delay and extrapolation, over a sample of reachable states.
#include <benchmark/benchmark.h>

#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "lang/read/model_loading.h"
#include "lang/system.h"
#include "model/channel.h"
#include "model/edge_array.h"
#include "model/extrapolation_info.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "pipeline/filter.h"
#include "search/extrapolation_filter.h"
#include "search/state_filters.h"
#include "search/successor_filter.h"
#include "search/transition_filter.h"

namespace {

/// The folder of the example models, beside this file's folder.
std::string examplesFolder()
{
    // The compiler supplies this path, so a relative one is resolved against the directory the
    // benchmark runs in: bench/a.cpp gives bench/../examples.
    std::string file = __FILE__;
    return file.substr(0, file.find_last_of('/')) + "/../examples";
}

/// A sink that counts records and releases the states it is handed.
class Drain : public pipeline::Sink<Successor> {
public:
    explicit Drain(bool ownsAll) : ownsAll(ownsAll) {}
    bool tryPut(Successor* s) override
    {
        ++count;
        // With ownsAll false, a record that has edges leaves its state alone, and only a record
        // without edges has its state released here. The drain placed right after the transition
        // filter uses that mode; the one at the end of the chain releases every state.
        if (ownsAll || !s->hasEdges())
            SymbolicState::release(s->state);
        return true;
    }
    bool ownsAll;
    size_t count = 0;
};

/// A sink that keeps new states (by zone inclusion) for the sampling search.
class Collector : public pipeline::Sink<Successor> {
public:
    bool tryPut(Successor* s) override
    {
        for (SymbolicState* p : passed) {
            // Results 1 and 3 mean a kept state already covers the new one. Kept states are never
            // removed, even when a later state covers them.
            int32_t r = SymbolicState::relation(p, s->state);
            if (r == 1 || r == 3) {
                SymbolicState::release(s->state);
                return false;
            }
        }
        // Expanding a state gives it away, so the original queues for expansion while the clone
        // stays behind for later comparisons and ends up in the sample.
        passed.push_back(s->state->clone());
        waiting.push_back(s->state);
        return true;
    }
    std::vector<SymbolicState*> passed;
    std::deque<SymbolicState*> waiting;
};

/// An example model compiled, with the forward chain and a sample of its
/// reachable states (found breadth-first, at most limit of them).
struct Setup {
    std::string text;
    std::unique_ptr<ORVA::TimedAutomataSystem> model = std::make_unique<ORVA::TimedAutomataSystem>();
    base::Pointer<Compiler> compiler;
    base::Pointer<System> system;
    ExtrapolationInfo info;
    TransitionFilter transitions;
    LazyCopyFilter copy;
    SuccessorFilter successor;
    DelayFilter delay;
    ExtrapolationFilter extrapolation;
    std::vector<SymbolicState*> sample;

    Setup(const std::string& name, size_t limit)
    {
        std::ifstream in(examplesFolder() + "/" + name);
        std::ostringstream buffer;
        buffer << in.rdbuf();
        text = buffer.str();
        // The channel table is static. Clearing it here as well as in the destructor covers a
        // constructor that threw, since its destructor never runs.
        ChannelInfo::clearAll();
        ORVA::loadXMLModelFromBuffer(text.c_str(), model.get(), true);
        if (model->hasErrors())
            throw std::runtime_error("cannot read " + name);
        compiler = new Compiler(model.get());
        system = compiler->compile();
        system->prepareProcesses();
        for (pipeline::Connectable* stage : std::initializer_list<pipeline::Connectable*>{
                 &transitions, &copy, &successor, &delay, &extrapolation}) {
            stage->setProperty(&pipeline::key::SYSTEM, system.get());
            stage->setProperty(&pipeline::key::EXPRESSION_INFO, &info);
            stage->prepare();
        }
        transitions.setSink(&copy);
        copy.setSink(&successor);
        successor.setSink(&delay);
        delay.setSink(&extrapolation);

        // This sink dies with the constructor, so a benchmark must set its own sink before it puts
        // states into the chain.
        Collector collector;
        extrapolation.setSink(&collector);
        Successor initial(system->getInitialState(), nullptr);
        // The initial state is reached by no transition, so it enters at the delay stage and is
        // still extrapolated like a successor.
        delay.tryPut(&initial);
        // The limit is tested between expansions: one that starts at 499 states and adds three
        // leaves a sample of 502.
        while (!collector.waiting.empty() && collector.passed.size() < limit) {
            SymbolicState* next = collector.waiting.front();
            collector.waiting.pop_front();
            transitions.tryPut(next);
        }
        for (SymbolicState* s : collector.waiting)
            SymbolicState::release(s);
        sample = collector.passed;
    }
    ~Setup()
    {
        // States are released while their system still exists. System and compiler are then
        // dropped by hand, because members would otherwise outlive the clearing of the static
        // pools below.
        for (SymbolicState* s : sample)
            SymbolicState::release(s);
        system = nullptr;
        compiler = nullptr;
        ConstEdgeArray::clearPool();
        ChannelInfo::clearAll();
    }
};

// The benchmark argument indexes this table, so the ranges registered at the end must match its
// length.
const char* MODELS[] = {"fischer.xml", "train_gate.xml", "bus_protocol.xml", "scheduler.xml"};

void TransitionEnumeration(benchmark::State& state)
{
    Setup setup(MODELS[state.range(0)], 500);
    Drain drain(false);
    setup.transitions.setSink(&drain);
    for (auto _ : state)
        for (SymbolicState* s : setup.sample)
            setup.transitions.tryPut(s->clone());
    // Items are sampled states expanded, not transitions found.
    state.SetLabel(MODELS[state.range(0)]);
    state.counters["states"] = double(setup.sample.size());
    state.SetItemsProcessed(int64_t(state.iterations() * setup.sample.size()));
}

void SuccessorComputation(benchmark::State& state)
{
    Setup setup(MODELS[state.range(0)], 500);
    Drain drain(true);
    setup.extrapolation.setSink(&drain);
    for (auto _ : state)
        for (SymbolicState* s : setup.sample)
            setup.transitions.tryPut(s->clone());
    state.SetLabel(MODELS[state.range(0)]);
    // The drain counts over all iterations; 3600 records in 3 iterations report 1200 successors
    // per pass over the sample.
    state.counters["successors"] =
        benchmark::Counter(double(drain.count) / double(state.iterations()), benchmark::Counter::kDefaults);
    state.SetItemsProcessed(int64_t(state.iterations() * setup.sample.size()));
}

}  // namespace

BENCHMARK(TransitionEnumeration)->DenseRange(0, 3);
BENCHMARK(SuccessorComputation)->DenseRange(0, 3);
