// End-to-end fixture of the model checker: a model read from text, a model
// checker over it with given options, and queries run through jobs, with
// verdict letters and re-derived traces to compare against.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/options_record.h"
#include "model/edge.h"
#include "model/process.h"
#include "support/model_text.h"
#include "verifier/model_checker.h"
#include "verifier_fixture.h"

namespace verifiertest {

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
        return "?" + std::to_string(code);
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

    /// The outcome of one query.
    struct Outcome {
        std::string verdict;               // "T", "F", "M", "N", "E", or the first error / refusal
        std::unique_ptr<RecordingJob> job;  // null when the query did not parse
    };

    /// Parses and checks one query (new syntax); errors of the model are
    /// returned as the verdict and cleared.
    Outcome check(const std::string& query)
    {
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

    /// Replays the job's trace and checks it step by step: each transition
    /// leaves the previous step's locations and enters this step's, the
    /// step's state lies within the successor of the previous one (through a
    /// successor and a delay filter of the checker's registry), and the last
    /// step satisfies the target. Answers the first fault found, or "".
    std::string validateTrace(AbstractJob& job)
    {
        base::Pointer<Trace> joined = concatenateTraces(job.getTrace(), job.getLoopTrace().isNull()
                                                                            ? base::Pointer<Trace>(new NullTrace())
                                                                            : job.getLoopTrace());
        base::Pointer<Expression> target;
        if (job.getKind() != PROPERTY_LEADSTO && job.getKind() != PROPERTY_SUP)
            target = job.getCompiledExpression(0);
        SymbolicState* initial = checker->getSystem()->getInitialState();
        base::Pointer<Path> last = checker->generatePath(initial, joined, target);
        if (last.isNull()) {
            SymbolicState::release(initial);
            return "no path";
        }
        FilterConfiguration& registry = checker->getFilterConfiguration();
        std::unique_ptr<pipeline::Connectable> successorStage(registry.create("successor-filter"));
        std::unique_ptr<pipeline::Connectable> delayStage(registry.create("delay-filter"));
        auto* successor = dynamic_cast<pipeline::Filter<Successor, Successor>*>(successorStage.get());
        auto* delay = dynamic_cast<pipeline::Filter<Successor, Successor>*>(delayStage.get());
        struct Keep : pipeline::Sink<Successor> {
            SymbolicState* state = nullptr;
            bool tryPut(Successor* s) override
            {
                SymbolicState::release(state);
                state = s->state;
                return true;
            }
        } keep;
        successor->setSink(delay);
        delay->setSink(&keep);
        for (pipeline::Connectable* stage : {successorStage.get(), delayStage.get()}) {
            stage->setProperty(&pipeline::key::SYSTEM, checker->getSystem().get());
            stage->prepare();
        }

        std::string fault;
        int32_t steps = 0;
        Path* first = last->linkForward();
        static Edge* const none[1] = {nullptr};
        for (Path* step = first; step != nullptr && fault.empty(); step = step->getNext(), ++steps) {
            SymbolicState* expected = nullptr;
            if (step == first) {
                Successor start(initial->clone(), none);
                delay->tryPut(&start);
            } else {
                SymbolicState* before = step->getParent()->getState();
                for (size_t k = 0; step->getEdges()[k] != nullptr; ++k) {
                    Edge* e = step->getEdges()[k];
                    const uint32_t p = uint32_t(e->getProcess()->getIndex());
                    if (before->getLocationOf(p) != e->getSource() || step->getState()->getLocationOf(p) != e->getTarget())
                        fault = "step " + std::to_string(steps) + ": " + describe(step->getEdges()) + " does not connect its steps";
                }
                Successor next(before->clone(), step->getEdges().get());
                successor->tryPut(&next);
            }
            expected = keep.state;
            keep.state = nullptr;
            if (fault.empty() && (expected == nullptr || !SymbolicState::equalDiscrete(*expected, *step->getState()) ||
                                  !step->getState()->getZone().includedIn(expected->getZone())))
                fault = "step " + std::to_string(steps) + " is not a successor of the step before";
            SymbolicState::release(expected);
        }
        if (fault.empty() && steps != joined->size() + 1)
            fault = "the path has " + std::to_string(steps) + " steps for " + std::to_string(joined->size()) + " transitions";
        if (fault.empty() && target) {
            SymbolicState* copy = last->getState()->clone();
            if (target->evaluate(copy) == 0)
                fault = "the last step does not satisfy the target";
            SymbolicState::release(copy);
        }
        SymbolicState::release(initial);
        return fault;
    }

    modeltext::Model model;
    base::Pointer<ModelChecker> checker;
};

/// Options with the given representation, search order and trace kind.
inline base::OptionsRecord optionsWith(int32_t representation, int32_t order = 0, int32_t trace = 0,
                                       int32_t optimality = 0)
{
    base::OptionsRecord o;
    o.representation = representation;
    o.searchOrder = order;
    o.traceKind = trace;
    o.optimality = optimality;
    o.hashsize = 16;  // a small bit-state table keeps the tests quick
    return o;
}

}  // namespace verifiertest
