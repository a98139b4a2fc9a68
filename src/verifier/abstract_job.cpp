/*
 * Sets up a job from a property record, keeps its (source, compiled) expression pairs in insertion
 * order and hands them out by position.
 */
#include "verifier/abstract_job.h"

AbstractJob::AbstractJob(const PropInfo& property)
    : line(property.line),
      index(property.index),
      kind(property.kind),
      query(property.expression),
      stateSetQuery(property.query),
      statistics(new DefaultStatisticsCollector())
{
}

void AbstractJob::addExpression(const ORVA::expression_t& source, const base::Pointer<Expression>& compiled)
{
    expressions.emplace_back(source, compiled);
}

base::Pointer<Expression> AbstractJob::getCompiledExpression(int32_t i) const
{
    // With two pairs stored, i = 1 yields the second one, while i = 2 and i = -1 yield a fresh
    // constant 1, so callers need no range check.
    if (i < 0 || size_t(i) >= expressions.size())
        return new Constant(1);
    return expressions[size_t(i)].second;
}

void AbstractJob::visitExpressions(ExpressionVisitor& visitor)
{
    for (auto& pair : expressions)
        pair.second->accept(visitor);
}

void AbstractJob::setTraces(const base::Pointer<Trace>& trace, const base::Pointer<Trace>& loopTrace)
{
    this->trace = trace;
    this->loopTrace = loopTrace;
}

bool AbstractJob::isReachabilityKind() const
{
    return kind == PROPERTY_AG || kind == PROPERTY_EF || kind == PROPERTY_AG_R || kind == PROPERTY_EF_R;
}
