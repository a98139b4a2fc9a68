/*
 * Gives the two goals of a leads-to job to its two searches and joins them: states found by reach
 * flow into liveness, whose trace pairs go to the checker's sink.
 */
#include "verifier/leads_to_checker.h"

#include "verifier/abstract_job.h"

LeadsToChecker::LeadsToChecker(pipeline::Filter<Successor, Successor>* reach, const FilterConfiguration* registry)
    : reach(reach)
{
    liveness = own(LivenessChecker::newInstance(registry));
}

LeadsToChecker* LeadsToChecker::newInstance(pipeline::Filter<Successor, Successor>* reach,
                                            const FilterConfiguration* registry)
{
    return new LeadsToChecker(reach, registry);
}

void LeadsToChecker::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    if (key == &pipeline::key::JOB) {
        AbstractJob* job = jobOf(value);
        reach->setProperty(&pipeline::key::SUP_FEEDBACK, nullptr);
        base::Pointer<Expression> p = job->getCompiledExpression(0);
        base::Pointer<Expression> notQ = job->getCompiledExpression(1);
        // Pair 0 holds p and pair 1 the negation of q, so the order in which the pairs were added
        // matters. Both goals are set before the job itself is passed on below.
        reach->setProperty(&pipeline::key::EXPRESSION, p.get());
        liveness->setProperty(&pipeline::key::EXPRESSION, notQ.get());
    }
    reach->setProperty(key, value);
    members.setProperty(key, value);
}

void LeadsToChecker::prepare()
{
    reach->setSink(liveness);
    liveness->setSink(sink);
    reach->prepare();
    members.prepare();
}

void LeadsToChecker::unprepare()
{
    reach->unprepare();
    members.unprepare();
}
