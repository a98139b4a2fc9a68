// Test fixtures of the compiler: a textual model read, checked and compiled,
// and a concrete state over the compiled System (integer variables, integer
// clock values) on which compiled guards, invariants and updates are run.
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/compiler.h"
#include "model/channel.h"
#include "model/errors.h"
#include "model/location.h"
#include "model/process.h"
#include "model/public_state.h"
#include "model/system.h"
#include "model/variable.h"
#include "model/vm/program.h"
#include "support/model_text.h"

namespace compilertest {

/// A model compiled from text; a CompileError is kept, not thrown.
struct Compiled {
    modeltext::Model model;
    base::Pointer<Compiler> compiler;
    base::Pointer<System> system;
    bool failed = false;
    std::string message;
    ORVA::position_t position;

    explicit Compiled(const std::string& text, bool mustRead = true) : model(modeltext::read(text))
    {
        if (mustRead) {
            EXPECT_TRUE(model.ok()) << "reading failed:\n" << model.errors() << text;
        }
        if (!model.ok())
            return;
        ChannelInfo::clearAll();
        compiler = new Compiler(model.get());
        try {
            system = compiler->compile();
        } catch (const CompileError& e) {
            failed = true;
            message = e.what();
            position = e.getPosition();
        }
    }

    /// The source text at the error position.
    std::string errorText() const { return model.spanText(position.start, position.end); }

    /// The variable of that name; fails the test when there is none.
    Variable* var(const std::string& name) const
    {
        Variable* v = system ? system->findVariable(name) : nullptr;
        EXPECT_NE(v, nullptr) << "no variable " << name;
        return v;
    }

    /// The cells' print forms, one per line.
    std::string layout() const
    {
        std::ostringstream out;
        system->printVariables(out);
        return out.str();
    }
};

/// "Division by zero @ 1/0": the error message and the text it points at.
inline std::string describe(const Compiled& c) { return c.message + " @ " + c.errorText(); }

/// A concrete state: the System's variable arrays at their initial values,
/// every process in its initial location and integer clock values. Clock
/// constraints are tested against the values and recorded.
class ValuationState : public PublicState {
public:
    explicit ValuationState(System* system)
        : system(system), variables(size_t(system->getStateWordCount()), 0),
          meta(size_t(system->getMetaWordCount()), 0), clocks(system->getClockCount(), 0)
    {
        for (size_t i = 0; i < system->getProcessCount(); ++i)
            locations.push_back(system->getProcess(i)->getInitialLocation());
        for (uint32_t cell : system->getDiscreteVariables()) {
            Variable* v = system->getVariable(cell);
            v->setValue(this, v->getInitialValue());
        }
    }

    int32_t* getVariableValues() override { return variables.data(); }
    int32_t* getMetaValues() override { return meta.data(); }
    bool tighten(const constraint_t* constraints, size_t n) override
    {
        bool all = true;
        for (size_t k = 0; k < n; ++k) {
            tightened.push_back(constraints[k]);
            all = all && satisfies(constraints[k].i, constraints[k].j, constraints[k].value);
        }
        return all;
    }
    bool satisfies(cindex_t i, cindex_t j, raw_t raw) override
    {
        int64_t d = clocks.at(i) - clocks.at(j);
        int64_t c = raw >> 1;
        return (raw & 1) ? d <= c : d < c;
    }
    void reset(cindex_t x, int32_t value) override { clocks.at(x) = value; }
    const Location* getLocation(uint32_t process) override { return locations.at(process); }
    System* getSystem() override { return system; }

    /// The value of a variable on this state.
    int32_t operator[](const std::string& name) { return system->findVariable(name)->getValue(this); }
    /// Sets a variable (within its range) on this state.
    void set(const std::string& name, int32_t value)
    {
        EXPECT_TRUE(system->findVariable(name)->setValue(this, value)) << name << " = " << value;
    }

    System* system;
    std::vector<int32_t> variables;
    std::vector<int32_t> meta;
    std::vector<int64_t> clocks;
    std::vector<const Location*> locations;
    std::vector<constraint_t> tightened;
};

/// The template of many tests: the given global declarations, one process P
/// with the given local declarations, locations s and t and one edge s -> t
/// with the given labels ("guard ...; sync ...; assign ...;").
inline std::string edgeModel(const std::string& globals, const std::string& labels, const std::string& locals = "")
{
    return globals + "\nprocess P() { " + locals + " state s, t; init s; trans s -> t { " + labels +
           " }; }\nsystem P;";
}

/// The first edge of the first process.
inline Edge* firstEdge(const Compiled& c) { return c.system->getProcess(0)->getEdges().front().get(); }

} // namespace compilertest
