// Random concrete simulations of the example models, interleaved with random
// checks and option changes, as a front end drives them: every transition
// fired within its firing window is answered, and every state the engine
// writes is read back as it was written, with the same transitions.
#include "exchange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

namespace {

using servertest::ConcreteText;
using servertest::ConcreteTransition;
using servertest::Exchange;

/// The line of the concrete reply after "ok", and for a successor the
/// transition line.
struct ConcreteReply {
    std::string state;
    std::string transitions;
};

class Simulation {
public:
    Simulation(const std::string& model, uint32_t seed) : random(seed)
    {
        server::state() = server::ServerState();
        Exchange load = servertest::exchange("newXMLSystem3", model + ".\n");
        EXPECT_EQ(load.reply.rfind("ok\n.\n1\n", 0), 0u) << load.reply;
        // The names of the variables and clocks, for queries.
        std::istringstream description(load.reply.substr(7));
        std::string line;
        std::getline(description, line);
        variables = words(line);
        std::getline(description, line);
        std::getline(description, line);
        clocks = words(line);
    }
    ~Simulation() { server::releaseModel(); }

    /// Runs the simulation; false after the first fault (reported).
    bool run(int steps)
    {
        if (!restart()) return false;
        for (int step = 0; step < steps; ++step) {
            const int choice = pick(10);
            if (choice == 0) {
                if (!changeOptions() || !readBack()) return false;
            } else if (choice == 1) {
                if (!check() || !readBack()) return false;
            } else if (!fire()) {
                return false;
            }
        }
        return true;
    }

private:
    int pick(int n) { return int(random() % uint32_t(n)); }

    static std::vector<std::string> words(const std::string& line)
    {
        std::istringstream in(line);
        std::vector<std::string> out;
        for (std::string w; in >> w;) out.push_back(w);
        return out;
    }

    /// Serves one request, which must be read whole and answered with one
    /// reply (an error reply only where allowed).
    bool serve(const std::string& command, const std::string& body, Exchange& e, bool errorAllowed)
    {
        e = servertest::exchange(command, body);
        const std::string fault = servertest::checkReply(command, e.reply);
        EXPECT_TRUE(e.readWhole) << context(command, body, e.reply);
        EXPECT_EQ("", fault) << context(command, body, e.reply);
        if (servertest::cutByBudget(e)) return true;
        EXPECT_NE(e.served, server::Served::Fatal) << context(command, body, e.reply);
        const bool error = e.reply.find("\nerror\n") != std::string::npos || e.reply.rfind("error\n", 0) == 0;
        if (!errorAllowed) {
            EXPECT_FALSE(error) << context(command, body, e.reply);
        }
        return e.readWhole && fault.empty() && e.served != server::Served::Fatal && (errorAllowed || !error);
    }

    std::string context(const std::string& command, const std::string& body, const std::string& reply) const
    {
        return "history:\n" + history + "request: " + command + "\n" + body + "reply:\n" + reply;
    }

    /// A concrete reply split into its state and transition lines.
    static bool split(const std::string& reply, bool successor, ConcreteReply& out)
    {
        std::istringstream in(reply);
        std::string ok;
        if (!std::getline(in, ok) || ok != "ok" || !std::getline(in, out.state)) return false;
        if (!successor) return true;
        if (out.state.size() < 2 || out.state.substr(out.state.size() - 2) != "ok") return false;
        out.state.resize(out.state.size() - 2);
        return static_cast<bool>(std::getline(in, out.transitions));
    }

    /// Sends the state after a delay with a transition (its edges) and
    /// takes the successor as the current state.
    bool send(const ConcreteText& from, double delay, const std::string& edges, ConcreteReply& reply)
    {
        const std::string body = from.request(delay) + " " + edges + "\n.\n";
        Exchange e;
        if (!serve("concreteGetSuccessor", body, e, false)) return false;
        EXPECT_TRUE(split(e.reply, true, reply)) << context("concreteGetSuccessor", body, e.reply);
        history += "> " + body + "< " + reply.state + "\n";
        return true;
    }

    /// Takes a written state as the current one: it is read back as it was
    /// written, with the transitions it was written with.
    bool take(const ConcreteReply& written, bool knownTransitions)
    {
        ConcreteText text;
        EXPECT_TRUE(text.parse(written.state)) << written.state;
        ConcreteReply again;
        if (!send(text, 0, "0", again)) return false;
        EXPECT_EQ(written.state, again.state) << context("read back", written.state, "");
        if (knownTransitions) {
            EXPECT_EQ(written.transitions, again.transitions) << context("read back", written.state, "");
        }
        current = again;
        state = text;
        EXPECT_TRUE(servertest::parseTransitions(current.transitions, transitions)) << current.transitions;
        return written.state == again.state && (!knownTransitions || written.transitions == again.transitions);
    }

    bool restart()
    {
        Exchange e;
        if (!serve("concreteGetInitial", "", e, false)) return false;
        ConcreteReply initial;
        EXPECT_TRUE(split(e.reply, false, initial)) << e.reply;
        history += "initial: " + initial.state + "\n";
        return take(initial, false);
    }

    /// The current state is read back after a check or an option change.
    bool readBack() { return take(current, true); }

    /// A delay of the window, a multiple of 1/4 where there is one, else the
    /// middle of the window (when it is written exactly); -1 for none.
    double delayIn(const ConcreteTransition& t)
    {
        const double low = t.fireLow.value;
        const double high = t.fireHigh.infinite ? low + 8 : t.fireHigh.value;
        const double first = std::ceil((low + (t.fireLow.strict ? 0.125 : 0)) * 4) / 4;
        const double last = std::floor((high - (t.fireHigh.strict && !t.fireHigh.infinite ? 0.125 : 0)) * 4) / 4;
        if (first <= last) {
            switch (pick(3)) {
            case 0: return first;
            case 1: return last;
            default: return first + std::floor((last - first) * 4 * (pick(1000) / 1000.0)) / 4;
            }
        }
        const double middle = (low + high) / 2;
        return middle * 64 == std::floor(middle * 64) && middle > low && middle < high ? middle : -1;
    }

    bool fire()
    {
        std::vector<const ConcreteTransition*> fireable;
        for (const ConcreteTransition& t : transitions)
            if (t.fireable()) fireable.push_back(&t);
        if (fireable.empty() || pick(50) == 0) return restart();
        const ConcreteTransition& t = *fireable[size_t(pick(int(fireable.size())))];
        const double delay = delayIn(t);
        if (delay < 0) return restart();
        ConcreteReply next;
        if (!send(state, delay, t.edges, next)) return false;
        return take(next, true);
    }

    bool changeOptions()
    {
        static const char* const lines[][6] = {
            {"order 0", "order 1", "order 2", "order 6"},
            {"representation 0", "representation 1", "representation 2", "representation 3"},
            {"extrapolation 0", "extrapolation 1", "extrapolation 2", "extrapolation 3", "extrapolation 4"},
            {"trace 0", "trace 1", "trace 2", "trace 3"},
            {"reduction 0", "reduction 1", "reduction 2"},
            {"reuse 0", "reuse 1"},
        };
        static const int sizes[] = {4, 4, 5, 4, 3, 2};
        std::string body;
        for (int k = 0, n = 1 + pick(3); k < n; ++k) {
            const int option = pick(6);
            body += std::string(lines[option][pick(sizes[option])]) + "\n";
        }
        body += ".\n";
        Exchange e;
        history += "> setOptions\n" + body;
        return serve("setOptions", body, e, false);
    }

    bool check()
    {
        std::vector<std::string> queries = {"E<> true", "A[] true", "E<> deadlock", "A[] not deadlock"};
        for (size_t c = 1; c < clocks.size(); ++c) {
            queries.push_back("sup: " + clocks[c]);
            queries.push_back("E<> " + clocks[c] + " > 3");
        }
        for (const std::string& v : variables) queries.push_back("E<> " + v + " == 1");
        const std::string query = queries[size_t(pick(int(queries.size())))];
        Exchange e;
        history += "> modelCheck " + query + "\n";
        // A query may be refused under some options, with an error reply.
        return serve("modelCheck", query + "\n.\n", e, true);
    }

    std::mt19937 random;
    std::vector<std::string> variables;
    std::vector<std::string> clocks;
    ConcreteReply current;
    ConcreteText state;
    std::vector<ConcreteTransition> transitions;
    std::string history;
};

TEST(ConcreteSimulation, WrittenStatesAreReadBackAcrossChecksAndOptionChanges)
{
    // Checks end within the budget or are cut: a cut check only drops the
    // model checker, as an option change does.
    const servertest::SearchBudgetScope budget(20000);
    const char* const models[] = {
        "examples/fischer.xml",          "examples/train_gate.xml",      "examples/scheduler.xml",
        "examples/bus_protocol.xml",     "tests/server/models/sim.xml",  "tests/server/models/concrete.xml",
        "tests/server/models/pair.xml",
    };
    const int steps = servertest::fromEnvironment("VELTAR_CONCRETE_STEPS", 120);  // per model
    uint32_t seed = 1;
    for (const char* path : models) {
        SCOPED_TRACE(path);
        Simulation simulation(servertest::sourceFile(path), seed++);
        EXPECT_TRUE(simulation.run(steps));
    }
}

} // namespace
