// Costs of loading a model (reading the XML document, checking and
// compiling it) as it grows in one direction: many global declarations that
// name each other, many locations and transitions in one template, a large
// array. Each should grow linearly. A diagonal guard whose bound has a wide
// range should cost the same whatever the range.
#include <benchmark/benchmark.h>

#include <string>

#include "base/options_record.h"
#include "lang/read/model_loading.h"
#include "lang/system.h"
#include "model/channel.h"
#include "verifier/model_checker.h"

namespace {

std::string document(const std::string& declarations, const std::string& locations,
                     const std::string& transitions)
{
    return "<nta><declaration>" + declarations + "</declaration><template><name>P</name>" + locations +
           "<init ref=\"l0\"/>" + transitions + "</template><system>system P;</system></nta>";
}

// Reads, checks and compiles the document; fails the run when it is refused.
void load(benchmark::State& state, const std::string& xml)
{
    for (auto _ : state) {
        ORVA::TimedAutomataSystem model;
        ORVA::loadXMLModelFromBuffer(xml.c_str(), &model, true);
        base::Pointer<ModelChecker> checker = new ModelChecker(&model, base::OptionsRecord());
        if (model.hasErrors() || !checker->getSystem()) {
            state.SkipWithError("the model was refused");
            return;
        }
    }
    state.SetComplexityN(state.range(0));
}

void BM_ManyDeclarations(benchmark::State& state)
{
    // Each initialiser names the declaration before it.
    std::string declarations = "const int v0 = 0;\n";
    for (int64_t k = 1; k < state.range(0); ++k)
        declarations += "const int v" + std::to_string(k) + " = (v" + std::to_string(k - 1) + " + 1) % 7;\n";
    load(state, document(declarations, "<location id=\"l0\"/>", ""));
}
BENCHMARK(BM_ManyDeclarations)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity(benchmark::oN);

void BM_ManyLocationsAndTransitions(benchmark::State& state)
{
    std::string locations, transitions;
    for (int64_t k = 0; k < state.range(0); ++k) {
        // Appended: GCC 12 takes the inlined copy of "l" + text for an overlapping memcpy.
        const std::string id = std::string("l").append(std::to_string(k));
        const std::string next = std::string("l").append(std::to_string((k + 1) % state.range(0)));
        locations += "<location id=\"" + id + "\"/>";
        transitions += "<transition><source ref=\"" + id + "\"/><target ref=\"" + next +
                       "\"/><label kind=\"assignment\">v = " + std::to_string(k % 5) + "</label></transition>";
    }
    load(state, document("int[0,4] v;", locations, transitions));
}
BENCHMARK(BM_ManyLocationsAndTransitions)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity(benchmark::oN);

void BM_LargeArray(benchmark::State& state)
{
    load(state, document("int[-5,5] a[" + std::to_string(state.range(0)) + "];", "<location id=\"l0\"/>", ""));
}
BENCHMARK(BM_LargeArray)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity(benchmark::oN);

void BM_DiagonalWithAWideBound(benchmark::State& state)
{
    const std::string range = std::to_string(state.range(0));
    load(state, document("clock x, y; int[-" + range + "," + range + "] n;",
                         "<location id=\"l0\"/><location id=\"l1\"/>",
                         "<transition><source ref=\"l0\"/><target ref=\"l1\"/>"
                         "<label kind=\"guard\">x - y &lt; n</label></transition>"));
}
BENCHMARK(BM_DiagonalWithAWideBound)->RangeMultiplier(100)->Range(1, 100000000)->Complexity(benchmark::o1);

} // namespace
