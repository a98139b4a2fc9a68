/*
 * Destroys statement trees and walks them by double dispatch: accept on a node calls the visitor
 * operation for that node's class, and the operations for compound statements call accept on the
 * children. The default walk only descends and passes results up. The expression walk hands
 * expressions to visitExpression on its way down, and the two collectors at the end turn that into
 * a set of symbols. A walk needs a complete tree, because loop bodies and true branches are
 * followed without a null check.
 */
#include "lang/statement.h"

namespace ORVA {

// A statement taken out earlier with pop() is no longer in the vector, so it survives the block.
BlockStatement::~BlockStatement()
{
    while (!stats.empty()) {
        delete stats.back();
        stats.pop_back();
    }
}

Statement* BlockStatement::pop()
{
    Statement* stat = stats.back();
    stats.pop_back();
    return stat;
}

// In each accept, this has the static type of the concrete class, and that picks the visitor
// operation. A new subclass of BlockStatement without its own accept would be visited as a plain
// block.
int32_t EmptyStatement::accept(StatementVisitor* v) { return v->visitEmptyStatement(this); }
int32_t ExprStatement::accept(StatementVisitor* v) { return v->visitExprStatement(this); }
int32_t AssertStatement::accept(StatementVisitor* v) { return v->visitAssertStatement(this); }
int32_t ForStatement::accept(StatementVisitor* v) { return v->visitForStatement(this); }
int32_t IterationStatement::accept(StatementVisitor* v) { return v->visitIterationStatement(this); }
int32_t WhileStatement::accept(StatementVisitor* v) { return v->visitWhileStatement(this); }
int32_t DoWhileStatement::accept(StatementVisitor* v) { return v->visitDoWhileStatement(this); }
int32_t BlockStatement::accept(StatementVisitor* v) { return v->visitBlockStatement(this); }
int32_t SwitchStatement::accept(StatementVisitor* v) { return v->visitSwitchStatement(this); }
int32_t CaseStatement::accept(StatementVisitor* v) { return v->visitCaseStatement(this); }
int32_t DefaultStatement::accept(StatementVisitor* v) { return v->visitDefaultStatement(this); }
int32_t IfStatement::accept(StatementVisitor* v) { return v->visitIfStatement(this); }
int32_t BreakStatement::accept(StatementVisitor* v) { return v->visitBreakStatement(this); }
int32_t ContinueStatement::accept(StatementVisitor* v) { return v->visitContinueStatement(this); }
int32_t ReturnStatement::accept(StatementVisitor* v) { return v->visitReturnStatement(this); }

// --- default walk ---

int32_t AbstractStatementVisitor::visitEmptyStatement(EmptyStatement* s) { return visitStatement(s); }
int32_t AbstractStatementVisitor::visitExprStatement(ExprStatement* s) { return visitStatement(s); }
int32_t AbstractStatementVisitor::visitAssertStatement(AssertStatement* s) { return visitStatement(s); }
// A loop's result is that of its body. An IterationStatement may be built with a null body, so it
// must be given one before any walk reaches it.
int32_t AbstractStatementVisitor::visitForStatement(ForStatement* s) { return s->stat->accept(this); }
int32_t AbstractStatementVisitor::visitIterationStatement(IterationStatement* s) { return s->stat->accept(this); }
int32_t AbstractStatementVisitor::visitWhileStatement(WhileStatement* s) { return s->stat->accept(this); }
int32_t AbstractStatementVisitor::visitDoWhileStatement(DoWhileStatement* s) { return s->stat->accept(this); }

int32_t AbstractStatementVisitor::visitBlockStatement(BlockStatement* s)
{
    int32_t result = 0;
    // Results are not combined: statements returning 1, 0 and 2 give 2. A visitor that needs a sum
    // or a conjunction has to override this.
    for (Statement* stat : *s)
        result = stat->accept(this);
    return result;
}

// These three go through the virtual visitBlockStatement, so a visitor that overrides only that
// one also changes how switch, case and default bodies are walked.
int32_t AbstractStatementVisitor::visitSwitchStatement(SwitchStatement* s) { return visitBlockStatement(s); }
int32_t AbstractStatementVisitor::visitCaseStatement(CaseStatement* s) { return visitBlockStatement(s); }
int32_t AbstractStatementVisitor::visitDefaultStatement(DefaultStatement* s) { return visitBlockStatement(s); }

int32_t AbstractStatementVisitor::visitIfStatement(IfStatement* s)
{
    int32_t result = s->trueCase->accept(this);
    if (s->falseCase)
        result = s->falseCase->accept(this);
    return result;
}

int32_t AbstractStatementVisitor::visitBreakStatement(BreakStatement* s) { return visitStatement(s); }
int32_t AbstractStatementVisitor::visitContinueStatement(ContinueStatement* s) { return visitStatement(s); }
int32_t AbstractStatementVisitor::visitReturnStatement(ReturnStatement* s) { return visitStatement(s); }
int32_t AbstractStatementVisitor::visitStatement(Statement*) { return 0; }

// --- expression walk ---

int32_t ExpressionVisitor::visitExprStatement(ExprStatement* s)
{
    visitExpression(s->expr);
    return 0;
}

int32_t ExpressionVisitor::visitAssertStatement(AssertStatement* s)
{
    visitExpression(s->expr);
    return 0;
}

int32_t ExpressionVisitor::visitForStatement(ForStatement* s)
{
    // The parts are handed over in source order, so step arrives before the expressions of the
    // body although it runs after them.
    visitExpression(s->init);
    visitExpression(s->cond);
    visitExpression(s->step);
    return s->stat->accept(this);
}

int32_t ExpressionVisitor::visitWhileStatement(WhileStatement* s)
{
    visitExpression(s->cond);
    return s->stat->accept(this);
}

int32_t ExpressionVisitor::visitDoWhileStatement(DoWhileStatement* s)
{
    // The condition comes before the body here, against the order of execution. The collectors
    // only fill sets, so the order makes no difference to them.
    visitExpression(s->cond);
    return s->stat->accept(this);
}

int32_t ExpressionVisitor::visitBlockStatement(BlockStatement* s)
{
    // Initialisers hang on the variables of the block's frame and not on statements, so a walk
    // over the statements alone would miss them. Symbols for which variableOf gives null are
    // skipped.
    if (!s->frame.isNull()) {
        for (uint32_t i = 0; i < s->frame.getSize(); ++i)
            if (variable_t* var = variableOf(s->frame[i]))
                visitExpression(var->initialiser);
    }
    for (Statement* stat : *s)
        stat->accept(this);
    return 0;
}

int32_t ExpressionVisitor::visitSwitchStatement(SwitchStatement* s)
{
    visitExpression(s->cond);
    return visitBlockStatement(s);
}

int32_t ExpressionVisitor::visitCaseStatement(CaseStatement* s)
{
    visitExpression(s->cond);
    return visitBlockStatement(s);
}

int32_t ExpressionVisitor::visitDefaultStatement(DefaultStatement* s) { return visitBlockStatement(s); }

int32_t ExpressionVisitor::visitIfStatement(IfStatement* s)
{
    visitExpression(s->cond);
    s->trueCase->accept(this);
    if (s->falseCase)
        s->falseCase->accept(this);
    return 0;
}

int32_t ExpressionVisitor::visitReturnStatement(ReturnStatement* s)
{
    visitExpression(s->value);
    return 0;
}

// Both collectors keep only a pointer to the caller's set, so the set must outlive the visitor.
// Results of several walks accumulate in it.
void CollectChangesVisitor::visitExpression(expression_t expr) { expr.collectPossibleWrites(*changes); }
void CollectDependenciesVisitor::visitExpression(expression_t expr) { expr.collectPossibleReads(*dependencies); }

} // namespace ORVA
