// A system builder over a fresh model, with its stacks opened up, for tests
// that drive the builder callbacks in the order the grammar would.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lang/system_builder.h"
#include "lang/type_exception.h"

namespace ORVA::test {

/// SystemBuilder with its stacks and state visible to tests.
class TestBuilder : public SystemBuilder {
public:
    using SystemBuilder::SystemBuilder;
    using SystemBuilder::blockStack;
    using SystemBuilder::currentEdge;
    using SystemBuilder::currentFunction;
    using SystemBuilder::fragmentStack;
    using SystemBuilder::openTemplate;
    using SystemBuilder::pendingParameters;
    using SystemBuilder::scopeStack;
    using SystemBuilder::typeStack;

    /// Opens a block that belongs to the test (as a query block would).
    BlockStatement* openQueryBlock()
    {
        auto* block = new BlockStatement(frame_t::createChildFrame(scopeStack.back()));
        blockStack.push_back(block);
        return block;
    }
};

class BuilderTest : public testing::Test {
protected:
    TimedAutomataSystem system;
    TestBuilder b{&system};

    BuilderTest() { system.addPosition(0, 0, 1, ""); }

    std::vector<std::string> errors() const
    {
        std::vector<std::string> out;
        for (const error_t& e : system.getErrors())
            out.push_back(e.message);
        return out;
    }
    std::vector<std::string> warnings() const
    {
        std::vector<std::string> out;
        for (const error_t& e : system.getWarnings())
            out.push_back(e.message);
        return out;
    }
    expression_t top() { return b.fragmentStack[0]; }
    type_t topType() { return b.typeStack[0]; }

    /// Runs body and expects a TypeException with exactly that message.
    template <typename F>
    void expectTypeException(const std::string& message, F body)
    {
        try {
            body();
            ADD_FAILURE() << "expected TypeException " << message;
        } catch (const TypeException& e) {
            EXPECT_EQ(message, e.what());
        }
    }

    /// Declares a global variable of type int (bounded) with an optional constant initialiser.
    void declareInt(const char* name, int prefix = 0, const int* init = nullptr)
    {
        b.typeInt(prefix);
        if (init)
            b.exprNar(*init);
        b.declVar(name, init != nullptr);
    }
};

using Messages = std::vector<std::string>;

} // namespace ORVA::test
