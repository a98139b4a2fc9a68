// Runtime expressions evaluated on a PublicState: the Expression root with its
// read and write sets, the clock-free classes Constant, NotExpression, Product
// and CommaExpression, and the visitors of expressions and of the compiled model.
#pragma once

#include <cstdint>
#include <set>

#include "base/object.h"

class PublicState;
class Expression;
class Constant;
class NotExpression;
class Product;
class CommaExpression;
class DeadlockExpr;
class NotDeadlockExpr;
class ClockExpr;
class AndExpr;
class OrExpr;
class SumExpr;
class ClockSupExpr;
class System;
class Process;
class Location;
class Edge;

/// Variable indices (positions in the System's variable table).
using VariableSet = std::set<uint32_t>;

/// Walks runtime expressions; every visit defaults to doing nothing.
class ExpressionVisitor {
public:
    virtual ~ExpressionVisitor() = default;
    virtual void visitProduct(Product*) {}
    virtual void visitCommaExpression(CommaExpression*) {}
    virtual void visitConstant(Constant*) {}
    virtual void visitNotExpression(NotExpression*) {}
    virtual void visitDeadlockExpr(DeadlockExpr*) {}
    virtual void visitNotDeadlockExpr(NotDeadlockExpr*) {}
    virtual void visitClockExpr(ClockExpr*) {}
    virtual void visitAndExpr(AndExpr*) {}
    virtual void visitOrExpr(OrExpr*) {}
    virtual void visitSumExpr(SumExpr*) {}
    virtual void visitClockSupExpr(ClockSupExpr*) {}
};

/// Walks the compiled model; every visit defaults to doing nothing.
class ModelVisitor {
public:
    virtual ~ModelVisitor() = default;
    virtual void visitSystem(System*) {}
    virtual void visitProcess(Process*) {}
    virtual void visitLocation(Location*) {}
    virtual void visitEdge(Edge*) {}
};

/// A visitable part of the compiled model (System, Process, Location, Edge).
class ModelElement {
public:
    virtual ~ModelElement() = default;
    /// Walks this part and what it holds, in the model's order, with the visitor.
    virtual void accept(ModelVisitor& visitor) = 0;
};

/// A runtime expression, held by base::Pointer. Trivial expressions mention no
/// clock; the read set over-approximates and the write set under-approximates
/// the variables that evaluation touches. Evaluation faults are
/// CannotEvaluateExpression and pass through every class unchanged.
class Expression : public base::Object {
public:
    /// Walks the expression in post-order: operands left to right, then this node.
    virtual void accept(ExpressionVisitor& visitor) = 0;
    /// A new expression for the logical negation; the receiver is not changed.
    virtual base::Pointer<Expression> negate() = 0;
    /// The value on the state (which may be written by updates and, for clock
    /// expressions on a symbolic state, narrowed).
    virtual int32_t evaluate(PublicState* state) = 0;

    bool isTrivial() const { return trivial; }
    const VariableSet& getReads() const { return reads; }
    const VariableSet& getWrites() const { return writes; }

protected:
    explicit Expression(bool trivial) : trivial(trivial) {}
    Expression(bool trivial, VariableSet reads, VariableSet writes)
        : trivial(trivial), reads(std::move(reads)), writes(std::move(writes)) {}

    bool trivial;
    VariableSet reads;
    VariableSet writes;

private:
    friend class System;  // adds a variable's own index to its read set
};

/// A clock-free expression; negation defaults to a NotExpression over it.
class TrivialExpression : public Expression {
public:
    base::Pointer<Expression> negate() override;

protected:
    TrivialExpression() : Expression(true) {}
    TrivialExpression(VariableSet reads, VariableSet writes)
        : Expression(true, std::move(reads), std::move(writes)) {}
};

/// A constant value; evaluates without a state (which may be null).
class Constant : public TrivialExpression {
public:
    explicit Constant(int32_t value) : value(value) {}
    int32_t getValue() const { return value; }
    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(PublicState*) override { return value; }

private:
    int32_t value;
};

/// 1 when the trivial operand evaluates to 0, else 0. Throws Bug for a
/// non-trivial operand, taking nothing.
class NotExpression : public TrivialExpression {
public:
    explicit NotExpression(const base::Pointer<Expression>& operand);
    void accept(ExpressionVisitor& visitor) override;
    /// The operand itself (a further handle on it).
    base::Pointer<Expression> negate() override { return operand; }
    int32_t evaluate(PublicState* state) override;

private:
    base::Pointer<Expression> operand;
};

/// left x right in 32-bit wrap-around arithmetic, left evaluated first. Both
/// operands must be trivial (else Bug, taking nothing).
class Product : public TrivialExpression {
public:
    Product(const base::Pointer<Expression>& left, const base::Pointer<Expression>& right);
    const base::Pointer<Expression>& getLeft() const { return left; }
    const base::Pointer<Expression>& getRight() const { return right; }
    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(PublicState* state) override;

private:
    base::Pointer<Expression> left;
    base::Pointer<Expression> right;
};

/// Evaluates first for its effect, then answers the value of second. Both
/// operands must be trivial (else Bug, taking nothing). Chains updates.
class CommaExpression : public TrivialExpression {
public:
    CommaExpression(const base::Pointer<Expression>& first, const base::Pointer<Expression>& second);
    const base::Pointer<Expression>& getFirst() const { return first; }
    const base::Pointer<Expression>& getSecond() const { return second; }
    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(PublicState* state) override;

private:
    base::Pointer<Expression> first;
    base::Pointer<Expression> second;
};
