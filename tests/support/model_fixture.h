// A runtime System built by hand, the way the compiler builds one: clocks,
// variables, channels, processes with locations and edges, and small
// bytecode expressions. Header-only so that any test target linking the
// runtime model can use it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "model/channel.h"
#include "model/clock_expression.h"
#include "model/edge.h"
#include "model/edge_array.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model/vm/program.h"

namespace modeltest {

/// Flags of a location to build.
struct LocationSpec {
    std::string name;
    bool committed = false;
    bool urgent = false;
};

/// A process under construction: its Process and its locations by number.
struct ProcessHandle {
    Process* process = nullptr;
    std::vector<Location*> locations;
    Location* operator[](size_t number) const { return locations.at(number); }
};

/// Builds a System and its Program. The channel table and the edge-array
/// pool are process-wide: a new builder clears both. Clock 0 is the
/// reference clock "t(0)". Call finish() once every edge is added.
class SystemBuilder {
public:
    static constexpr size_t LOCATION_ROOM = 65536;

    SystemBuilder() : system(new System), program(new Program(system.get()))
    {
        ChannelInfo::clearAll();
        ConstEdgeArray::clearPool();
        system->reserveLocations(LOCATION_ROOM);
        system->addClock("t(0)");
    }

    base::Pointer<System> system;
    base::Pointer<Program> program;

    ClockVariable* clock(const std::string& name) { return system->addClock(name); }
    StateVariable* variable(const std::string& name, int32_t min, int32_t max, int32_t initial = 0)
    {
        return system->addStateVariable(name, min, max, initial);
    }
    MetaVariable* meta(const std::string& name, int32_t min, int32_t max, int32_t initial = 0)
    {
        return system->addMetaVariable(name, min, max, initial);
    }
    /// A channel and its constant cell; answers the channel id.
    int32_t channel(const std::string& name, bool urgent = false, bool broadcast = false)
    {
        int32_t id = ChannelInfo::add(urgent, broadcast, name);
        system->addConstant(id);
        return id;
    }

    // ---- Expressions ----
    /// Emits body followed by halt at a fresh label and wraps it.
    base::Pointer<Expression> code(const std::function<void(Program&)>& body, VariableSet reads = {},
                                   VariableSet writes = {})
    {
        uint32_t address = program->markLabel();
        body(*program);
        program->emit(ORVA::position_t(), OP_HALT);
        return program->createExpression(address, reads, writes);
    }
    base::Pointer<Expression> constant(int32_t value)
    {
        return code([&](Program& p) { p.emit(ORVA::position_t(), OP_PUSH, value); });
    }
    /// v == k.
    base::Pointer<Expression> equals(Variable* v, int32_t k)
    {
        return code(
            [&](Program& p) {
                p.emit(ORVA::position_t(), OP_PUSH, static_cast<int32_t>(v->getIndex()));
                p.emit(ORVA::position_t(), OP_LOAD);
                p.emit(ORVA::position_t(), OP_PUSH, k);
                p.emit(ORVA::position_t(), OP_EQ);
            },
            {v->getIndex()});
    }
    /// v := k (a clock is reset).
    base::Pointer<Expression> assign(Variable* v, int32_t k)
    {
        return code(
            [&](Program& p) {
                p.emit(ORVA::position_t(), OP_PUSH, static_cast<int32_t>(v->getIndex()));
                p.emit(ORVA::position_t(), OP_PUSH, k);
                p.emit(ORVA::position_t(), OP_STORE);
                p.emit(ORVA::position_t(), OP_POP);
            },
            {}, {v->getIndex()});
    }
    /// v += by.
    base::Pointer<Expression> increment(Variable* v, int32_t by)
    {
        return code(
            [&](Program& p) {
                p.emit(ORVA::position_t(), OP_PUSH, static_cast<int32_t>(v->getIndex()));
                p.emit(ORVA::position_t(), OP_PUSH, by);
                p.emit(ORVA::position_t(), OP_INCREMENT);
                p.emit(ORVA::position_t(), OP_POP);
            },
            {v->getIndex()}, {v->getIndex()});
    }
    /// The constraint x_i - x_j < bound (strict) or <= bound, with constant expressions.
    static Constraint constraint(int32_t i, int32_t j, int32_t bound, bool strict)
    {
        Constraint c;
        c.first = new Constant(i);
        c.second = new Constant(j);
        c.bound = new Constant(bound);
        c.strict = strict;
        if (i != 0) c.firstClocks.insert(static_cast<uint32_t>(i));
        if (j != 0) c.secondClocks.insert(static_cast<uint32_t>(j));
        c.low = c.high = bound;
        return c;
    }
    /// x <= c (x < c when strict).
    static base::Pointer<Expression> upper(const ClockVariable* x, int32_t c, bool strict = false)
    {
        return new ClockExpr(constraint(x->getClockIndex(), 0, c, strict));
    }
    /// x >= c (x > c when strict).
    static base::Pointer<Expression> lower(const ClockVariable* x, int32_t c, bool strict = false)
    {
        return new ClockExpr(constraint(0, x->getClockIndex(), -c, strict));
    }

    // ---- Processes, locations, edges ----
    /// A process with the given locations (location 0 initial unless said).
    ProcessHandle process(const std::string& name, const std::vector<LocationSpec>& specs, size_t initial = 0)
    {
        ProcessHandle handle;
        base::Pointer<Process> p(new Process(specs.size(), name));
        system->addProcess(p);
        for (size_t n = 0; n < specs.size(); ++n) {
            Location* location = system->getLocationTable().add(p->getIndex(), static_cast<int32_t>(n), specs[n].name,
                                                                  specs[n].committed, specs[n].urgent);
            location->setCostRate(constant(0));
            system->addLocationVariable(p->getIndex(), location);
            p->setLocation(n, location);
            handle.locations.push_back(location);
        }
        p->setInitialLocation(handle.locations.at(initial));
        handle.process = p.get();
        pending.emplace_back(p.get(), std::vector<base::Pointer<Edge>>());
        return handle;
    }
    /// An edge; null guards are true, a null update does nothing; sync is the
    /// channel value (+c send, -c receive, 0 none).
    Edge* edge(const ProcessHandle& p, size_t from, size_t to, base::Pointer<Expression> guard = nullptr,
               base::Pointer<Expression> clockGuard = nullptr, int32_t sync = 0,
               base::Pointer<Expression> update = nullptr)
    {
        base::Pointer<Edge> e(new Edge);
        e->setSource(p[from]);
        e->setTarget(p[to]);
        e->setGuard(guard ? guard : constant(1), clockGuard ? clockGuard : constant(1), "");
        std::set<int32_t> values;
        if (sync != 0) values.insert(sync);
        e->setSync(constant(sync), values, sync == 0 ? "tau" : "");
        e->setUpdate(update ? update : constant(1), "");
        for (auto& [process, edges] : pending)
            if (process == p.process) {
                e->setTemplateEdge(static_cast<int32_t>(edges.size()));
                edges.push_back(e);
            }
        return e.get();
    }
    /// Gives every process its edges and prepares them.
    void finish()
    {
        for (auto& [process, edges] : pending) process->setEdges(edges);
        system->prepareProcesses();
    }

private:
    std::vector<std::pair<Process*, std::vector<base::Pointer<Edge>>>> pending;
};

} // namespace modeltest
