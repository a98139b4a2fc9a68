// Traces replayed as a front end replays them: the trace of a modelCheck
// reply is followed step by step through getTransitions, each step's
// transition being one that the state before it offers, leading to the
// step's locations and values. Each step is also checked against the model
// itself, read apart from the engine into the reference network: the edges
// leave the locations the state is in and synchronise as the model says,
// their guards hold there, their updates give the next values and the next
// zone is exactly what they and time make of this one, both states keep
// their invariants, and the last state decides the query the way the verdict
// says.
#include "server/loading.h"
#include "server/model_check.h"
#include "server/options.h"
#include "server/server_state.h"
#include "server/symbolic_simulation.h"
#include "streams.h"
#include "trace_model.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using servertest::describe;
using servertest::Model;
using servertest::Reader;
using servertest::Streams;

std::string example(const char* name)
{
    std::ifstream file(std::string(VELTAR_SOURCE_ROOT) + "/examples/" + name);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

/// The reply of one command handler given its input.
std::string reply(void (*handler)(), const std::string& input)
{
    Streams s(input);
    handler();
    return s.output();
}

/// One trace of a modelCheck reply: the first state, then (edge line, state) per step.
struct Trace {
    std::string verdict;
    Reader::State first{};
    std::vector<std::pair<std::string, Reader::State>> steps{};
    bool present = false;
};

/// Parses the reply of a modelCheck request.
Trace parseTrace(Reader& r)
{
    Trace t;
    if (r.line() != "ok") {
        t.verdict = "error: " + r.line();
        return t;
    }
    t.verdict = r.line();
    r.group();  // the result text
    std::istringstream lengths(r.line());
    int total = -1;
    lengths >> total;
    if (total >= 0) {
        t.present = true;
        t.first = r.state();
        for (int k = 0; k < total; ++k) {
            std::string edges = r.group();
            t.steps.emplace_back(edges, r.state());
        }
    }
    return t;
}

/// The transitions getTransitions lists for a state: (edge line, target) pairs.
std::vector<std::pair<std::string, Reader::State>> transitionsOf(Reader& r)
{
    std::vector<std::pair<std::string, Reader::State>> found;
    if (r.line() != "ok")
        return found;
    for (std::string kind = r.line(); kind != "" && kind != "<end>"; kind = r.line()) {
        if (kind == "0") {
            r.state();
            std::string edges = r.group();
            found.emplace_back(edges, r.state());
        } else if (kind == "1") {
            r.state();
        } else if (kind == "2") {
            r.state();
            r.group();
        }
    }
    r.line();  // "."
    return found;
}

struct Query {
    const char* text;
    char verdict;  // E<> finds its state: T; A[] finds a state that breaks it: F
};

struct Example {
    const char* model;
    std::vector<Query> queries;
};

TEST(TraceReplay, EveryStepIsATransitionTheStepBeforeOffers)
{
    const Example runs[] = {
        {"scheduler.xml",
         {{"E<> exists (t : task_t) Task(t).Error", 'T'},
          {"A[] not deadlock", 'F'},
          {"E<> deadlock && forall (t : task_t) !Task(t).Error", 'T'}}},
        {"bus_protocol.xml",
         {{"E<> delivered[0] == 2", 'T'},
          {"E<> Station(0).Sending && Station(1).Listening && Station(2).Listening", 'T'}}},
        {"train_gate.xml", {{"E<> Gate.len == 4", 'T'}}},
        {"fischer.xml", {{"E<> P(1).cs && P(4).wait", 'T'}}},
    };
    for (const Example& run : runs)
        for (const char* options : {"representation 0\norder 0\n", "representation 2\norder 1\n",
                                    "representation 2\norder 0\n", "representation 1\norder 6\n"}) {
            reply(server::setOptions, std::string("trace 1\n") + options + ".\n");
            const std::string loaded = reply(server::newXMLSystem3, example(run.model) + ".\n");
            ASSERT_EQ("ok\n.\n1\n", loaded.substr(0, 7));
            Model model(example(run.model), describe(loaded));
            for (const Query& q : run.queries) {
                const std::string where = std::string(run.model) + ": " + q.text + " under " + options;
                Reader answer(reply(server::modelCheck, std::string(q.text) + "\n.\n"));
                const Trace t = parseTrace(answer);
                ASSERT_EQ(std::string(1, q.verdict), t.verdict) << where;
                ASSERT_TRUE(t.present) << where << ": no trace";
                EXPECT_EQ("", model.checkInitial(t.first)) << where;
                const Reader::State* before = &t.first;
                for (size_t k = 0; k < t.steps.size(); ++k) {
                    const auto& [edges, state] = t.steps[k];
                    Reader listed(reply(server::getTransitions, before->text));
                    bool offered = false, leads = false;
                    for (const auto& [e, target] : transitionsOf(listed)) {
                        if (e != edges)
                            continue;
                        offered = true;
                        leads = leads || (target.locations == state.locations && target.values == state.values);
                    }
                    EXPECT_TRUE(offered) << where << ": step " << k + 1 << " (" << edges << ") is not offered";
                    EXPECT_TRUE(leads) << where << ": step " << k + 1 << " does not lead to its state";
                    EXPECT_EQ("", model.checkStep(*before, edges, state)) << where << ": step " << k + 1;
                    before = &state;
                }
                EXPECT_EQ("", model.checkVerdict(q.text, q.verdict, *before)) << where;
            }
        }
    server::releaseModel();
}

}  // namespace
