// Test fixtures of the search filters: a textual model compiled and prepared
// as the model checker prepares it, sinks that record the records they
// receive, and short names for transitions ("P.a->b + Q.c->d").
#pragma once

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
#include "pipeline/filter.h"
#include "search/successor.h"
#include "support/model_text.h"

namespace searchtest {

/// A model compiled from text with its processes prepared (a model that does
/// not read cleanly throws, failing the test). The channel table
/// and the interned edge arrays are process-wide: they are cleared on
/// construction and destruction.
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
    /// The process of that name.
    Process* process(const std::string& name) const
    {
        for (const base::Pointer<Process>& p : system->getProcesses())
            if (p->getName() == name)
                return p.get();
        ADD_FAILURE() << "no process " << name;
        return nullptr;
    }
    /// The location of a process by name.
    const Location* location(const std::string& processName, const std::string& name) const
    {
        Process* p = process(processName);
        for (Location* l : p->getLocations())
            if (l->getName() == name)
                return l;
        ADD_FAILURE() << "no location " << processName << "." << name;
        return nullptr;
    }
    /// Moves a process of the state to a location.
    void moveTo(SymbolicState* state, const std::string& processName, const std::string& name) const
    {
        state->setLocation(uint32_t(process(processName)->getIndex()), location(processName, name));
    }
    /// The clock index of a clock variable.
    uint32_t clock(const std::string& name) const
    {
        const std::vector<uint32_t>& clocks = system->getClocks();
        for (uint32_t i = 0; i < clocks.size(); ++i)
            if (system->getVariable(clocks[i])->getName() == name)
                return i;
        ADD_FAILURE() << "no clock " << name;
        return 0;
    }
    /// The value of an integer variable on a state.
    int32_t value(SymbolicState* state, const std::string& name) const
    {
        return system->findVariable(name)->getValue(state);
    }
    /// The edge of a process from one location to another (the first one in edge order).
    Edge* edge(const std::string& processName, const std::string& from, const std::string& to) const
    {
        for (const base::Pointer<Edge>& e : process(processName)->getEdges())
            if (e->getSource()->getName() == from && e->getTarget()->getName() == to)
                return e.get();
        ADD_FAILURE() << "no edge " << processName << "." << from << "->" << to;
        return nullptr;
    }
};

/// "P.a->b" for one edge; the edges of a transition joined by " + "; "-" for
/// an empty array and "null" for none.
inline std::string describe(Edge* const* edges)
{
    if (edges == nullptr)
        return "null";
    if (edges[0] == nullptr)
        return "-";
    std::string text;
    for (Edge* const* e = edges; *e != nullptr; ++e) {
        if (e != edges)
            text += " + ";
        text += (*e)->getProcess()->getName() + "." + (*e)->getSource()->getName() + "->" + (*e)->getTarget()->getName();
    }
    return text;
}

/// The current locations of a state, "P.a Q.b".
inline std::string locations(SymbolicState* state)
{
    std::string text;
    for (uint32_t p = 0; p < state->getProcessCount(); ++p) {
        if (p > 0)
            text += " ";
        text += state->getSystem()->getProcess(p)->getName() + "." + state->getLocationOf(p)->getName();
    }
    return text;
}

/// The constraints of a state's zones, as the state prints them.
inline std::string zone(SymbolicState* state)
{
    std::ostringstream out;
    state->printConstraints(out);
    return out.str();
}

/// A sink of successors that records each record's edges. States it is given
/// (by a stage that hands states over) it keeps until destroyed; lent states
/// (the transition filter's records with edges) it does not touch.
class RecordingSink : public pipeline::Sink<Successor> {
public:
    explicit RecordingSink(bool ownsStates = true, bool answer = true) : ownsStates(ownsStates), answer(answer) {}
    ~RecordingSink() override
    {
        for (SymbolicState* s : states)
            SymbolicState::release(s);
    }
    bool tryPut(Successor* successor) override
    {
        edges.push_back(describe(successor->edges));
        blocking.push_back(successor->blocking);
        if (ownsStates || !successor->hasEdges())
            states.push_back(successor->state);
        else
            lent.push_back(successor->state);
        return answer;
    }

    bool ownsStates;
    bool answer;
    std::vector<std::string> edges;
    std::vector<base::Pointer<Expression>> blocking;
    std::vector<SymbolicState*> states;  // owned
    std::vector<SymbolicState*> lent;    // not owned
};

/// A sink of states that keeps each state it is given.
class StateSink : public pipeline::Sink<SymbolicState> {
public:
    ~StateSink() override
    {
        for (SymbolicState* s : states)
            SymbolicState::release(s);
    }
    bool tryPut(SymbolicState* state) override
    {
        states.push_back(state);
        return true;
    }
    std::vector<SymbolicState*> states;
};

using Names = std::vector<std::string>;

}  // namespace searchtest
