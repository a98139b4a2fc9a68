// AbstractJob: one query being checked, with its compiled expressions, the
// verdict code, the traces found and the statistics of its search; and the
// progress filter that ticks the job once per explored state.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "base/object.h"
#include "lang/expression.h"
#include "model/expression.h"
#include "pipeline/filter.h"
#include "search/query_job.h"
#include "search/statistics.h"
#include "verifier/prop_info.h"
#include "verifier/ssql_job.h"
#include "verifier/trace_store.h"

class FilterConfiguration;

/// Verdict codes held by a job.
enum Verdict : int32_t {
    VERDICT_NOT_CHECKED = 0,
    VERDICT_RUNNING = 1,
    VERDICT_SATISFIED = 2,        // "T"
    VERDICT_NOT_SATISFIED = 3,    // "F"
    VERDICT_MAYBE_SATISFIED = 4,  // "M"
    VERDICT_MAYBE_NOT_SATISFIED = 5,  // "N"
    VERDICT_ERROR = 6,            // "E"
};

/// A query job. The command server derives its job from it and supplies tick
/// and reportError. The address of a job is the value of "verifier:JOB".
class AbstractJob : public QueryJob {
public:
    /// Copies line, index, kind, expression and state-set query of the record;
    /// no traces, verdict 0, a new DefaultStatisticsCollector.
    explicit AbstractJob(const PropInfo& property);

    /// Stores the verdict code.
    virtual void setResult(int32_t code) { result = code; }
    /// Called once per explored state.
    virtual void tick() = 0;
    /// Refuses the run's configuration with a message (the server's job throws).
    virtual void reportError(const char* message) = 0;

    /// The state-set query, or null (the search's view of the job).
    StateSetQuery* getStateSetQuery() const override { return stateSetQuery.get(); }
    SSQLJob* getSSQLJob() const { return stateSetQuery.get(); }

    /// Appends a (source, compiled) pair.
    void addExpression(const ORVA::expression_t& source, const base::Pointer<Expression>& compiled);
    int32_t getExpressionCount() const { return static_cast<int32_t>(expressions.size()); }
    /// The source of pair i (which must exist).
    const ORVA::expression_t& getSourceExpression(int32_t i) const { return expressions[size_t(i)].first; }
    /// The compiled expression of pair i, or a new constant true when i is
    /// not below the count.
    base::Pointer<Expression> getCompiledExpression(int32_t i) const;
    /// The compiled form of the last pair (at least one pair must exist).
    base::Pointer<Expression> getLastCompiledExpression() const { return expressions.back().second; }
    /// Removes every pair.
    void clearExpressions() { expressions.clear(); }
    /// Lets each compiled expression in order accept the visitor.
    void visitExpressions(ExpressionVisitor& visitor);

    /// Replaces both traces (either may be null).
    void setTraces(const base::Pointer<Trace>& trace, const base::Pointer<Trace>& loopTrace);
    const base::Pointer<Trace>& getTrace() const { return trace; }
    const base::Pointer<Trace>& getLoopTrace() const { return loopTrace; }

    /// True for the kinds searched as reachability: A[], E<>, A[]*, E<>*.
    bool isReachabilityKind() const;

    int32_t getLine() const { return line; }
    int32_t getIndex() const { return index; }
    int32_t getKind() const { return kind; }
    const ORVA::expression_t& getQuery() const { return query; }
    int32_t getResult() const { return result; }
    DefaultStatisticsCollector* getStatistics() const { return statistics.get(); }

private:
    base::Pointer<Trace> trace;
    base::Pointer<Trace> loopTrace;
    int32_t line;
    int32_t index;
    int32_t kind;
    ORVA::expression_t query;
    base::Pointer<SSQLJob> stateSetQuery;
    int32_t result = VERDICT_NOT_CHECKED;
    base::Pointer<DefaultStatisticsCollector> statistics;
    std::vector<std::pair<ORVA::expression_t, base::Pointer<Expression>>> expressions;
};

/// The job a "verifier:JOB" value stands for.
inline AbstractJob* jobOf(const void* value)
{
    return static_cast<AbstractJob*>(static_cast<QueryJob*>(const_cast<void*>(value)));
}
/// The value under which a job is sent as "verifier:JOB".
inline const void* jobValue(AbstractJob* job)
{
    return static_cast<const QueryJob*>(job);
}

/// Ticks the job once per item, then passes the item on.
template <typename T>
class JobProgressFilter : public pipeline::AbstractFilter<T, T> {
public:
    /// A filter with no job and no sink (registered as "progress-filter").
    static pipeline::Connectable* newInstance(const FilterConfiguration*) { return new JobProgressFilter; }

    /// Keeps "verifier:JOB"; other keys are not handled and not passed on.
    void setProperty(const pipeline::PropertyKey* key, const void* value) override
    {
        if (key == &pipeline::key::JOB)
            job = jobOf(value);
    }
    /// Ticks the job (which must be set) and answers the sink's answer.
    bool tryPut(T* item) override
    {
        job->tick();
        return this->sink->tryPut(item);
    }

private:
    AbstractJob* job = nullptr;  // not owned
};
