// A liveness witness of the engine checked by the reference explorer: the
// job's trace and loop as the steps the explorer follows over its regions.
#pragma once

#include <string>
#include <vector>

#include "checker_fixture.h"
#include "reference/explorer.h"
#include "reference/region.h"

namespace verifiertest {

/// The steps of a trace: each transition as the processes and template
/// indices of its edges.
inline std::vector<reference::TraceStep> traceSteps(Trace& trace)
{
    std::vector<reference::TraceStep> steps;
    for (trace.reset(); !trace.atEnd(); trace.next()) {
        const ConstEdgeArray edges = trace.current();
        reference::TraceStep& step = steps.emplace_back();
        for (size_t k = 0; edges.get() != nullptr && edges[k] != nullptr; ++k)
            step.push_back({edges[k]->getProcess()->getName(), edges[k]->getTemplateEdge()});
    }
    return steps;
}

/// What the explorer finds wrong with the job's witness of its liveness
/// query k ("" when it is a witness); undecided is set, and "" answered,
/// where the explorer cannot tell.
inline std::string witnessFault(const reference::Explorer& explorer, size_t k, AbstractJob& job, bool& undecided)
{
    std::vector<reference::TraceStep> steps = traceSteps(*job.getTrace());
    size_t loop = 0;
    if (!job.getLoopTrace().isNull()) {
        const std::vector<reference::TraceStep> around = traceSteps(*job.getLoopTrace());
        steps.insert(steps.end(), around.begin(), around.end());
        loop = around.size();
    }
    undecided = false;
    try {
        return explorer.checkWitness(k, steps, loop);
    } catch (const reference::Undecided&) {
        undecided = true;
        return "";
    }
}

}  // namespace verifiertest
