// The first concrete builder: turns the readers' bottom-up reports into
// expressions and types, resolves names through a stack of scopes, and routes
// line-table entries, errors and warnings into the model it builds for.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "lang/abstract_builder.h"
#include "lang/expression.h"
#include "lang/system.h"
#include "lang/type.h"

namespace ORVA {

/// A stack of builder values; element 0 is the top. Reading or popping more
/// elements than the stack holds is a builder fault (std::logic_error).
template <typename T>
class BuilderStack {
public:
    /// Element i counted from the top (0: the top).
    T& operator[](uint32_t i)
    {
        check(uint64_t(i) + 1);
        return values[values.size() - 1 - i];
    }
    void push(T value) { values.push_back(std::move(value)); }
    /// Pops and releases the top n elements.
    void pop(uint32_t n = 1)
    {
        check(n);
        values.resize(values.size() - n);
    }
    uint32_t size() const { return static_cast<uint32_t>(values.size()); }
    bool empty() const { return values.empty(); }
    /// Throws std::logic_error unless the stack holds at least n elements.
    void require(uint64_t n) const { check(n); }
    /// Cuts the stack back to n elements; no effect when it holds at most n.
    void truncate(uint32_t n)
    {
        if (values.size() > n)
            values.resize(n);
    }

private:
    void check(uint64_t n) const
    {
        if (values.size() < n)
            throw std::logic_error("builder stack underflow");
    }
    std::vector<T> values;
};

/// The expression fragments of a builder.
class FragmentStack : public BuilderStack<expression_t> {
};

/// The type fragments of a builder.
class TypeFragments : public BuilderStack<type_t> {
};

/// Builds expressions and types into a model (not owned, outlives the builder).
/// Used alone it reads expressions: the results stay on getExpressions().
class ExpressionBuilder : public AbstractBuilder {
public:
    /// A builder whose only scope is the model's global frame.
    explicit ExpressionBuilder(TimedAutomataSystem* system);

    /// The fragment stack, for the owner to take the expressions read.
    FragmentStack& getExpressions() { return fragmentStack; }

    void addPosition(uint32_t position, int offset, int line, const std::string& path) override;
    void handleError(const std::string& message) override;
    void handleWarning(const std::string& message) override;
    /// True when the name resolves to a typedef.
    bool isType(const char* name) override;
    /// Whether identifiers may denote processes: false here.
    virtual bool allowProcessReferences();

    // The operations below keep the stack effects of ParserBuilder
    // (parser_builder.h); only what they add is noted.
    void typeDuplicate() override;
    void typePop() override;
    void typeBool(int prefix) override;
    /// Int, bounded to [-32767, 32767] unless the prefix is exactly const.
    void typeInt(int prefix) override;
    void typeBoundedInt(int prefix) override;
    void typeChannel(int prefix) override;
    void typeClock() override;
    void typeVoid() override;
    /// A labelled scalar set over [0, size - 1]; inside a template also
    /// labelled with the template name and recorded in its size dependencies.
    void typeScalar(int prefix) override;
    /// Throws TypeException (after pushing void) when name is no typedef.
    void typeName(int prefix, const char* name) override;

    void exprFalse() override;
    void exprTrue() override;
    /// Throws TypeException (after pushing false) when name is undeclared.
    void exprId(const char* name) override;
    void exprNar(int value) override;
    void exprCallBegin() override;
    void exprCallEnd(uint32_t n) override;
    void exprArray() override;
    void exprPostIncrement() override;
    void exprPreIncrement() override;
    void exprPostDecrement() override;
    void exprPreDecrement() override;
    void exprAssignment(Constants::kind_t op) override;
    void exprUnary(Constants::kind_t op) override;
    void exprBinary(Constants::kind_t op) override;
    void exprTernary(Constants::kind_t op, bool firstMissing) override;
    void exprInlineIf() override;
    void exprComma() override;
    void exprDot(const char* name) override;
    void exprDeadlock() override;
    void exprForAllBegin(const char* name) override;
    void exprForAllEnd(const char* name) override;
    void exprExistsBegin(const char* name) override;
    void exprExistsEnd(const char* name) override;
    void exprSumBegin(const char* name) override;
    void exprSumEnd(const char* name) override;

    /// Notes the depth of the stacks.
    void parseBegin() override;
    /// Cuts the stacks back to the depths noted by parseBegin.
    void parseAbort() override;

protected:
    /// Makes frame the innermost scope.
    void pushFrame(frame_t frame);
    /// Removes the innermost scope; the global frame at the bottom stays.
    void popFrame();
    /// Pops scopes until depth are left (never below the global frame).
    void popFramesTo(size_t depth);
    /// The innermost scope.
    frame_t& innermost() { return scopeStack.back(); }
    /// Looks the name up from the innermost scope outwards.
    bool resolve(const std::string& name, symbol_t& symbol);
    /// An integer constant at the current position.
    expression_t makeConstant(int32_t value);
    /// The type wrapped in the prefix(es) of a prefix code, at the current position.
    type_t applyPrefix(int prefix, type_t type);
    /// Adds to target the symbols expr may read, closed through the initialisers
    /// of the variables among them.
    static void collectDependencies(std::set<symbol_t>& target, const expression_t& expr);
    /// The model text of an expression for messages (never throws).
    static std::string textOf(const expression_t& expr);

    FragmentStack fragmentStack;
    TypeFragments typeStack;
    std::deque<frame_t> scopeStack;
    TimedAutomataSystem* system;  // not owned
    template_t* openTemplate = nullptr; // not owned; set while a template is read
    int32_t scalarSetCount = 0;

private:
    void quantifierEnd(Constants::kind_t kind);
    type_t processMemberType(const expression_t& process, const type_t& member);

    uint32_t parseFragments = 0;
    uint32_t parseTypes = 0;
    size_t parseScopes = 1;
};

} // namespace ORVA
