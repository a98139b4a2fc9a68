// Statement trees of function bodies and state-set queries, the visitor
// interface over them, the default walks, and the two collectors of the
// symbols a statement may write or read.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "lang/declarations.h"
#include "lang/expression.h"
#include "lang/symbols.h"

namespace ORVA {

class StatementVisitor;

/// Root of the statement classes. A statement owns the statements it contains.
class Statement {
public:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    virtual ~Statement() = default;
    /// Calls the visitor's operation of this class; returns its result.
    virtual int32_t accept(StatementVisitor* visitor) = 0;
    /// Whether every path through the statement ends in a return.
    virtual bool returns() = 0;
};

/// ; (does nothing).
class EmptyStatement : public Statement {
public:
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() override { return false; }
};

/// An expression evaluated for its effect.
class ExprStatement : public Statement {
public:
    expression_t expr;
    explicit ExprStatement(expression_t expr) : expr(std::move(expr)) {}
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() override { return false; }
};

/// assert(expr).
class AssertStatement : public Statement {
public:
    expression_t expr;
    explicit AssertStatement(expression_t expr) : expr(std::move(expr)) {}
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() override { return false; }
};

/// for (init; cond; step) stat; owns stat.
class ForStatement : public Statement {
public:
    expression_t init, cond, step;
    Statement* stat;
    ForStatement(expression_t init, expression_t cond, expression_t step, Statement* stat)
        : init(std::move(init)), cond(std::move(cond)), step(std::move(step)), stat(stat) {}
    ~ForStatement() override { delete stat; }
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() override { return false; }
};

/// for (symbol : type) stat over the loop scope frame; owns stat.
class IterationStatement : public Statement {
public:
    frame_t frame;
    symbol_t symbol;
    Statement* stat;
    IterationStatement(symbol_t symbol, frame_t frame, Statement* stat)
        : frame(std::move(frame)), symbol(std::move(symbol)), stat(stat) {}
    ~IterationStatement() override { delete stat; }
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() override { return false; }
};

/// while (cond) stat; owns stat.
class WhileStatement : public Statement {
public:
    expression_t cond;
    Statement* stat;
    WhileStatement(expression_t cond, Statement* stat) : cond(std::move(cond)), stat(stat) {}
    ~WhileStatement() override { delete stat; }
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() override { return false; }
};

/// do stat while (cond); owns stat.
class DoWhileStatement : public Statement {
public:
    Statement* stat;
    expression_t cond;
    DoWhileStatement(Statement* stat, expression_t cond) : stat(stat), cond(std::move(cond)) {}
    ~DoWhileStatement() override { delete stat; }
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() override { return stat && stat->returns(); }
};

/// A block: its local declarations (the inherited frame field stays null),
/// its statements in order (owned) and its scope frame.
class BlockStatement : public Statement, public declarations_t {
public:
    using iterator = std::vector<Statement*>::iterator;
    using const_iterator = std::vector<Statement*>::const_iterator;

    frame_t frame;

    explicit BlockStatement(frame_t frame) : frame(std::move(frame)) {}
    /// Destroys the statements last to first.
    ~BlockStatement() override;
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() override { return !stats.empty() && stats.back()->returns(); }

    iterator begin() { return stats.begin(); }
    iterator end() { return stats.end(); }
    const_iterator begin() const { return stats.begin(); }
    const_iterator end() const { return stats.end(); }
    bool empty() const { return stats.empty(); }
    size_t size() const { return stats.size(); }
    /// Appends a statement; the block takes ownership.
    void push(Statement* stat) { stats.push_back(stat); }
    /// The last statement; the block must not be empty.
    Statement* back() { return stats.back(); }
    /// Removes the last statement and hands its ownership to the caller; the block must not be empty.
    Statement* pop();

private:
    std::vector<Statement*> stats;
};

/// switch (cond) { ... }: no builder makes it; visitors still see it.
class SwitchStatement : public BlockStatement {
public:
    expression_t cond;
    SwitchStatement(frame_t frame, expression_t cond) : BlockStatement(std::move(frame)), cond(std::move(cond)) {}
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() override { return false; }
};

/// case cond: ...: no builder makes it.
class CaseStatement : public BlockStatement {
public:
    expression_t cond;
    CaseStatement(frame_t frame, expression_t cond) : BlockStatement(std::move(frame)), cond(std::move(cond)) {}
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() override { return false; }
};

/// default: ...: no builder makes it.
class DefaultStatement : public BlockStatement {
public:
    explicit DefaultStatement(frame_t frame) : BlockStatement(std::move(frame)) {}
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() override { return false; }
};

/// if (cond) trueCase else falseCase; owns both; falseCase may be null.
class IfStatement : public Statement {
public:
    expression_t cond;
    Statement* trueCase;
    Statement* falseCase;
    IfStatement(expression_t cond, Statement* trueCase, Statement* falseCase = nullptr)
        : cond(std::move(cond)), trueCase(trueCase), falseCase(falseCase) {}
    ~IfStatement() override
    {
        delete trueCase;
        delete falseCase;
    }
    int32_t accept(StatementVisitor* visitor) override;
    /// Only when both branches exist and both return: an if without else may fall through.
    bool returns() override
    {
        return trueCase && falseCase && trueCase->returns() && falseCase->returns();
    }
};

/// break: no builder makes it.
class BreakStatement : public Statement {
public:
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() override { return false; }
};

/// continue: no builder makes it.
class ContinueStatement : public Statement {
public:
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() override { return false; }
};

/// return value; the value is empty for a return without value.
class ReturnStatement : public Statement {
public:
    expression_t value;
    ReturnStatement() = default;
    explicit ReturnStatement(expression_t value) : value(std::move(value)) {}
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() override { return true; }
};

/// One operation per statement class.
class StatementVisitor {
public:
    virtual ~StatementVisitor() = default;
    virtual int32_t visitEmptyStatement(EmptyStatement* stat) = 0;
    virtual int32_t visitExprStatement(ExprStatement* stat) = 0;
    virtual int32_t visitAssertStatement(AssertStatement* stat) = 0;
    virtual int32_t visitForStatement(ForStatement* stat) = 0;
    virtual int32_t visitIterationStatement(IterationStatement* stat) = 0;
    virtual int32_t visitWhileStatement(WhileStatement* stat) = 0;
    virtual int32_t visitDoWhileStatement(DoWhileStatement* stat) = 0;
    virtual int32_t visitBlockStatement(BlockStatement* stat) = 0;
    virtual int32_t visitSwitchStatement(SwitchStatement* stat) = 0;
    virtual int32_t visitCaseStatement(CaseStatement* stat) = 0;
    virtual int32_t visitDefaultStatement(DefaultStatement* stat) = 0;
    virtual int32_t visitIfStatement(IfStatement* stat) = 0;
    virtual int32_t visitBreakStatement(BreakStatement* stat) = 0;
    virtual int32_t visitContinueStatement(ContinueStatement* stat) = 0;
    virtual int32_t visitReturnStatement(ReturnStatement* stat) = 0;
};

/// The default walk: compound statements visit their sub-statements; leaves
/// go to visitStatement (0 by default).
class AbstractStatementVisitor : public StatementVisitor {
public:
    int32_t visitEmptyStatement(EmptyStatement* stat) override;
    int32_t visitExprStatement(ExprStatement* stat) override;
    int32_t visitAssertStatement(AssertStatement* stat) override;
    int32_t visitForStatement(ForStatement* stat) override;
    int32_t visitIterationStatement(IterationStatement* stat) override;
    int32_t visitWhileStatement(WhileStatement* stat) override;
    int32_t visitDoWhileStatement(DoWhileStatement* stat) override;
    /// Visits the statements in order; the last result, 0 for an empty block.
    int32_t visitBlockStatement(BlockStatement* stat) override;
    int32_t visitSwitchStatement(SwitchStatement* stat) override;
    int32_t visitCaseStatement(CaseStatement* stat) override;
    int32_t visitDefaultStatement(DefaultStatement* stat) override;
    /// Visits both branches; the false branch's result when there is one.
    int32_t visitIfStatement(IfStatement* stat) override;
    int32_t visitBreakStatement(BreakStatement* stat) override;
    int32_t visitContinueStatement(ContinueStatement* stat) override;
    int32_t visitReturnStatement(ReturnStatement* stat) override;
    /// Fallback for statements without inner statements; returns 0.
    virtual int32_t visitStatement(Statement* stat);
};

/// A walk that hands every expression of a tree (empty ones included) to
/// visitExpression: statement expressions, loop parts, conditions, return
/// values and the initialisers of each block's local variables.
class ExpressionVisitor : public AbstractStatementVisitor {
public:
    int32_t visitExprStatement(ExprStatement* stat) override;
    int32_t visitAssertStatement(AssertStatement* stat) override;
    int32_t visitForStatement(ForStatement* stat) override;
    int32_t visitWhileStatement(WhileStatement* stat) override;
    int32_t visitDoWhileStatement(DoWhileStatement* stat) override;
    int32_t visitBlockStatement(BlockStatement* stat) override;
    int32_t visitSwitchStatement(SwitchStatement* stat) override;
    int32_t visitCaseStatement(CaseStatement* stat) override;
    int32_t visitDefaultStatement(DefaultStatement* stat) override;
    int32_t visitIfStatement(IfStatement* stat) override;
    int32_t visitReturnStatement(ReturnStatement* stat) override;

    /// Receives every expression of the walked tree.
    virtual void visitExpression(expression_t expr) = 0;
};

/// Adds the write set of every expression of a tree to a caller-owned set.
class CollectChangesVisitor : public ExpressionVisitor {
public:
    explicit CollectChangesVisitor(std::set<symbol_t>& changes) : changes(&changes) {}

    void visitExpression(expression_t expr) override;

private:
    std::set<symbol_t>* changes;
};

/// Adds the read set of every expression of a tree to a caller-owned set.
class CollectDependenciesVisitor : public ExpressionVisitor {
public:
    explicit CollectDependenciesVisitor(std::set<symbol_t>& dependencies) : dependencies(&dependencies) {}

    void visitExpression(expression_t expr) override;

private:
    std::set<symbol_t>* dependencies;
};

} // namespace ORVA
