// Test fixtures of the property checking: a textual model compiled and
// prepared as the model checker prepares it, with lookups by name, a job
// that records what the checker reports, and short texts of states.
#pragma once

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/compiler.h"
#include "model/channel.h"
#include "model/edge.h"
#include "model/edge_array.h"
#include "model/errors.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model/variable.h"
#include "support/model_text.h"
#include "verifier/abstract_job.h"

namespace verifiertest {

/// A model compiled from text with its processes prepared (a model that does
/// not read cleanly throws). The process-wide channel table and interned edge
/// arrays are cleared on construction and destruction.
struct CompiledModel {
    modeltext::Model model;
    base::Pointer<Compiler> compiler;
    base::Pointer<System> system;

    explicit CompiledModel(const std::string& text) : model(modeltext::read(text))
    {
        ChannelInfo::clearAll();
        ConstEdgeArray::clearPool();
        if (!model.ok())
            throw std::runtime_error("reading failed:\n" + model.errors() + text);
        compiler = new Compiler(model.get());
        system = compiler->compile();
        system->prepareProcesses();
    }
    ~CompiledModel()
    {
        system = nullptr;
        compiler = nullptr;
        ConstEdgeArray::clearPool();
        ChannelInfo::clearAll();
    }

    /// The initial state, owned by the caller.
    SymbolicState* initial() const { return system->getInitialState(); }
    Process* process(const std::string& name) const
    {
        for (const base::Pointer<Process>& p : system->getProcesses())
            if (p->getName() == name)
                return p.get();
        throw std::runtime_error("no process " + name);
    }
    /// Moves a process of the state to the location of that name.
    void moveTo(SymbolicState* state, const std::string& processName, const std::string& name) const
    {
        Process* p = process(processName);
        for (Location* l : p->getLocations())
            if (l->getName() == name) {
                state->setLocation(uint32_t(p->getIndex()), l);
                return;
            }
        throw std::runtime_error("no location " + processName + "." + name);
    }
    /// The clock index of a clock.
    uint32_t clock(const std::string& name) const
    {
        const std::vector<uint32_t>& clocks = system->getClocks();
        for (uint32_t i = 0; i < clocks.size(); ++i)
            if (system->getVariable(clocks[i])->getName() == name)
                return i;
        throw std::runtime_error("no clock " + name);
    }
    /// The first edge of a process from one location to another.
    Edge* edge(const std::string& processName, const std::string& from, const std::string& to) const
    {
        for (const base::Pointer<Edge>& e : process(processName)->getEdges())
            if (e->getSource()->getName() == from && e->getTarget()->getName() == to)
                return e.get();
        throw std::runtime_error("no edge " + processName + "." + from + "->" + to);
    }
};

/// The constraints of a state's zones, as the state prints them.
inline std::string zone(const SymbolicState* state)
{
    std::ostringstream out;
    state->printConstraints(out);
    return out.str();
}

/// The current locations of a state, "P.a Q.b".
inline std::string locations(const SymbolicState* state)
{
    std::string text;
    for (uint32_t p = 0; p < state->getProcessCount(); ++p) {
        if (p > 0)
            text += " ";
        const Location* l = state->getLocationOf(p);
        text += state->getSystemConst()->getProcess(p)->getName() + "." + l->getName();
    }
    return text;
}

/// A job that counts ticks and records refusals (the server's job throws).
/// With a budget it calls stop once the search has explored that many
/// states, and says so in exhausted.
class RecordingJob : public AbstractJob {
public:
    explicit RecordingJob(const PropInfo& property) : AbstractJob(property) {}
    void tick() override
    {
        // Every tick past the budget stops again: a later phase of the same
        // check (the search for a better trace) starts afresh.
        if (++ticks >= budget && budget > 0) {
            exhausted = true;
            if (stop)
                stop();
        }
    }
    void reportError(const char* message) override
    {
        errors.emplace_back(message);
        throw std::runtime_error(message);
    }
    int ticks = 0;
    int budget = 0;  // 0: no limit
    bool exhausted = false;
    std::function<void()> stop;
    std::vector<std::string> errors;
};

}  // namespace verifiertest
