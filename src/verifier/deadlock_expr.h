// The deadlock predicate of the query language: DeadlockExpr narrows a
// symbolic state's zones to the valuations from which no discrete transition
// can ever be taken, NotDeadlockExpr to the others. Both rest on
// DeadlockHelper, which computes for every transition the part of the zone
// from which it can be taken after some delay.
#pragma once

#include <cstdint>
#include <vector>

#include "base/object.h"
#include "dbm/fed.h"
#include "model/edge_array.h"
#include "model/expression.h"
#include "model/system.h"
#include "pipeline/filter.h"
#include "search/successor.h"

class FilterConfiguration;
class SymbolicState;

/// Sends, for each transition of a state, the valuations of the state's clock
/// space from which the transition can be taken now or after a delay. Built
/// from the registry's "transition-filter", "copy-filter" and (optionally)
/// "successor-filter"; the state put in is only read.
class DeadlockHelper : public pipeline::CompoundFilter<SymbolicState, dbm::fed_t> {
public:
    /// Throws Bug when the registry gives no transition or no copy stage.
    explicit DeadlockHelper(const FilterConfiguration* registry);

    /// Passes every key to the members, then keeps "verifier:SYSTEM".
    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    /// Sends one federation per transition of the state, transitions whose
    /// clock guards are trivial first, until the sink answers false; answers
    /// false when the sink stopped it. The state is not changed.
    bool tryPut(SymbolicState* state) override;

private:
    bool collect(Successor* successor);
    bool preImage(Successor* successor);

    base::Pointer<System> system;
    pipeline::Filter<SymbolicState, Successor>* transition = nullptr;  // owned through members
    pipeline::Filter<Successor, Successor>* copy = nullptr;            // owned through members
    SymbolicState* source = nullptr;                                    // not owned
    // The transitions of the current state, interned: those whose clock
    // guards are trivial (tried newest first), then the others in order.
    std::vector<ConstEdgeArray> trivialGuards;
    std::vector<ConstEdgeArray> clockGuards;
    bool stop = false;
};

/// The deadlock predicate: evaluating it on a symbolic state narrows the
/// state's zones to their deadlocked part and answers whether it is non-empty.
class DeadlockExpr : public Expression {
public:
    /// registry is borrowed (read again by negate); the System is shared.
    DeadlockExpr(const FilterConfiguration* registry, System* system);
    ~DeadlockExpr() override;
    DeadlockExpr(const DeadlockExpr&) = delete;
    DeadlockExpr& operator=(const DeadlockExpr&) = delete;

    void accept(ExpressionVisitor& visitor) override { visitor.visitDeadlockExpr(this); }
    /// A new NotDeadlockExpr over the same registry and System.
    base::Pointer<Expression> negate() override;
    /// 1 when the state (symbolic, or wrapping one) keeps a deadlocked
    /// valuation, else 0. CannotEvaluateExpression passes through.
    int32_t evaluate(PublicState* state) override;
    /// A deadlock predicate has no clock-constraint form: always throws Bug.
    [[noreturn]] void normalise();

private:
    bool subtract(dbm::fed_t* enabled);

    const FilterConfiguration* registry;  // not owned
    pipeline::ConnectableCollection collection;
    DeadlockHelper* helper;  // owned through the collection
    base::Pointer<System> system;
    dbm::fed_t accumulator;
};

/// The negated deadlock predicate: narrows the state's zones to the
/// valuations from which some transition can be taken now or after a delay.
class NotDeadlockExpr : public Expression {
public:
    /// registry is borrowed (read again by negate); the System is shared.
    NotDeadlockExpr(const FilterConfiguration* registry, System* system);
    ~NotDeadlockExpr() override;
    NotDeadlockExpr(const NotDeadlockExpr&) = delete;
    NotDeadlockExpr& operator=(const NotDeadlockExpr&) = delete;

    void accept(ExpressionVisitor& visitor) override { visitor.visitNotDeadlockExpr(this); }
    /// A new DeadlockExpr over the same registry and System.
    base::Pointer<Expression> negate() override;
    /// 1 when some valuation of the state (symbolic, or wrapping one) is not
    /// deadlocked, else 0. CannotEvaluateExpression passes through.
    int32_t evaluate(PublicState* state) override;
    /// A deadlock predicate has no clock-constraint form: always throws Bug.
    [[noreturn]] void normalise();

private:
    bool unite(dbm::fed_t* enabled);

    const FilterConfiguration* registry;  // not owned
    pipeline::ConnectableCollection collection;
    DeadlockHelper* helper;  // owned through the collection
    base::Pointer<System> system;
    dbm::fed_t accumulator;
};
