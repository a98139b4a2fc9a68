// Traces replayed as a front end replays them: the trace of a modelCheck
// reply is followed step by step through getTransitions, each step's
// transition being one that the state before it offers, leading to the
// step's locations and values.
#include "server/loading.h"
#include "server/model_check.h"
#include "server/options.h"
#include "server/server_state.h"
#include "server/symbolic_simulation.h"
#include "streams.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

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

/// Reads reply lines in the protocol's groups.
class Reader {
public:
    explicit Reader(const std::string& text)
    {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    bool atEnd() const { return at >= lines.size(); }
    std::string line() { return at < lines.size() ? lines[at++] : std::string("<end>"); }
    /// Lines up to a "." line, joined with newlines (the "." excluded).
    std::string group()
    {
        std::string text;
        for (std::string l = line(); l != "." && l != "<end>"; l = line())
            text += l + "\n";
        return text;
    }

    /// A symbolic state as its text, and its locations and values.
    struct State {
        std::string text, locations, values;
    };
    State state()
    {
        State s;
        s.locations = group();
        s.text = s.locations + ".\n";
        for (std::string entry = line(); entry != "." && entry != "<end>"; entry = line())
            s.text += entry + "\n" + group() + ".\n";
        s.text += ".\n";
        s.values = group();
        s.text += s.values + ".\n";
        return s;
    }

private:
    std::vector<std::string> lines;
    size_t at = 0;
};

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

struct Example {
    const char* model;
    std::vector<const char*> queries;
};

TEST(TraceReplay, EveryStepIsATransitionTheStepBeforeOffers)
{
    const Example runs[] = {
        {"scheduler.xml",
         {"E<> exists (t : task_t) Task(t).Error", "A[] not deadlock",
          "E<> deadlock && forall (t : task_t) !Task(t).Error"}},
        {"bus_protocol.xml",
         {"E<> delivered[0] == 2", "E<> Station(0).Sending && Station(1).Listening && Station(2).Listening"}},
        {"train_gate.xml", {"E<> Gate.len == 4"}},
        {"fischer.xml", {"E<> P(1).cs && P(4).wait"}},
    };
    for (const Example& run : runs)
        for (const char* options : {"representation 0\norder 0\n", "representation 2\norder 1\n",
                                    "representation 2\norder 0\n", "representation 1\norder 6\n"}) {
            reply(server::setOptions, std::string("trace 1\n") + options + ".\n");
            ASSERT_EQ("ok\n.\n1\n", reply(server::newXMLSystem3, example(run.model) + ".\n").substr(0, 7));
            for (const char* q : run.queries) {
                const std::string where = std::string(run.model) + ": " + q + " under " + options;
                Reader answer(reply(server::modelCheck, std::string(q) + "\n.\n"));
                const Trace t = parseTrace(answer);
                ASSERT_EQ(1u, t.verdict.size()) << where << ": " << t.verdict;
                ASSERT_TRUE(t.present) << where << ": no trace";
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
                    before = &state;
                }
            }
        }
    server::releaseModel();
}

}  // namespace
