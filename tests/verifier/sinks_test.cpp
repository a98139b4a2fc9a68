// The sinks that end checker pipelines, the jobs' expression pairs and the
// progress filter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/expression.h"
#include "verifier/abstract_job.h"
#include "verifier/sinks.h"
#include "verifier_fixture.h"

namespace verifiertest {
namespace {

/// Records the keys it receives, and the MINCOST values.
class Upstream : public pipeline::Connectable {
public:
    // Only a MINCOST value is read, as an int32_t. For other keys just the text is kept, so their
    // value pointer may be anything, null included.
    void setProperty(const pipeline::PropertyKey* key, const void* value) override
    {
        keys.emplace_back(key->text);
        if (key == &pipeline::key::MINCOST)
            bounds.push_back(*static_cast<const int32_t*>(value));
    }
    std::vector<std::string> keys;
    std::vector<int32_t> bounds;
};

using Texts = std::vector<std::string>;

// Built on the first call and then shared by the tests of this file. The model declares the single
// variable c, which is why costs are read and written at index 0.
const CompiledModel& costModel()
{
    static CompiledModel m("int c; process P() { state s; init s; } system P;");
    return m;
}

/// The cost of a state: the value of the variable c.
int32_t costOf(PublicState* state) { return state->getVariableValues()[0]; }

// Makes a new initial state on each call and writes c into the slot that costOf reads, so a test
// picks the cost a sink will see.
SymbolicState* stateCosting(int32_t c)
{
    SymbolicState* s = costModel().initial();
    s->getVariableValues()[0] = c;
    return s;
}

TEST(StopSink, KeepsTheLastStateAndStopsOnEveryOffer)
{
    Upstream up;
    StopSink sink(&up, &costOf);
    Successor a(stateCosting(3), nullptr), b(stateCosting(4), nullptr);
    EXPECT_TRUE(sink.tryPut(&a));
    EXPECT_TRUE(sink.tryPut(&b));
    EXPECT_EQ(b.state, sink.getState());
    EXPECT_EQ(4, sink.getCost());
    // One STOP per offer: the second offer repeats it although the first already asked for the
    // end.
    EXPECT_EQ((Texts{"verifier:STOP", "verifier:STOP"}), up.keys);
}

TEST(MinCostSink, KeepsTheFirstCheapestStateAndNeverStops)
{
    Upstream up;
    MinCostSink sink(&up, &costOf);
    std::vector<SymbolicState*> offered;
    // The two 5s test the tie and the 9 a worse state after the best one.
    for (int32_t c : {7, 5, 5, 9}) {
        Successor s(stateCosting(c), nullptr);
        offered.push_back(s.state);
        EXPECT_TRUE(sink.tryPut(&s));
    }
    EXPECT_EQ(offered[1], sink.getState());
    EXPECT_EQ(5, sink.getCost());
    // A starting bound goes up ahead of the first cost, then one bound per improvement: 7, then 5.
    // The second 5 and the 9 send nothing.
    EXPECT_EQ((std::vector<int32_t>{0x3fffffff, 7, 5}), up.bounds);
    EXPECT_EQ(3u, up.keys.size()) << "no STOP";
}

TEST(MaxCostSink, KeepsTheMostExpensiveStateSilently)
{
    Upstream up;
    MaxCostSink sink(&up, &costOf);
    for (int32_t c : {2, 8, 3}) {
        Successor s(stateCosting(c), nullptr);
        sink.tryPut(&s);
    }
    EXPECT_EQ(8, sink.getCost());
    // The Successor that carried cost 8 went out of scope in the loop, so this read needs the
    // state to outlive it.
    EXPECT_EQ(8, costOf(sink.getState()));
    EXPECT_TRUE(up.keys.empty());
}

TEST(TraceStopSink, ReportsThePairItReceived)
{
    Upstream up;
    TraceStopSink sink(&up);
    EXPECT_FALSE(sink.isFound());
    EXPECT_EQ(-1, sink.getFirst());
    EXPECT_EQ(-1, sink.getSecond());
    std::pair<int32_t, int32_t> pair(4, 9);
    EXPECT_TRUE(sink.tryPut(&pair));
    EXPECT_TRUE(sink.isFound());
    EXPECT_EQ(4, sink.getFirst());
    EXPECT_EQ(9, sink.getSecond());
    EXPECT_EQ((Texts{"verifier:STOP"}), up.keys);
}

TEST(AbstractJob, ReadsItsRecordAndItsExpressionPairs)
{
    PropInfo record;
    record.line = 3;
    record.index = 1;
    record.kind = PROPERTY_EG;
    RecordingJob job(record);
    EXPECT_EQ(3, job.getLine());
    EXPECT_EQ(VERDICT_NOT_CHECKED, job.getResult());
    EXPECT_NE(nullptr, job.getStatistics());
    EXPECT_TRUE(job.getTrace().isNull());

    base::Pointer<Expression> out = job.getCompiledExpression(0);
    EXPECT_EQ(1, out->evaluate(nullptr)) << "a missing pair reads as true";
    base::Pointer<Expression> seven = new Constant(7);
    // The pair's first half is left empty, so the lookups below must answer with the second.
    job.addExpression(ORVA::expression_t(), seven);
    EXPECT_EQ(seven.get(), job.getCompiledExpression(0).get());
    EXPECT_EQ(seven.get(), job.getLastCompiledExpression().get());
    EXPECT_EQ(1, job.getCompiledExpression(1)->evaluate(nullptr));
    job.clearExpressions();
    EXPECT_EQ(0, job.getExpressionCount());

    for (int32_t kind : {0, 1, 2, 3, 4, 5, 6, 28}) {
        record.kind = kind;
        EXPECT_EQ(kind == 0 || kind == 1 || kind == 5 || kind == 6, RecordingJob(record).isReachabilityKind())
            << kind;
    }
}

TEST(JobProgressFilter, TicksThenPassesOn)
{
    PropInfo record;
    RecordingJob job(record);
    JobProgressFilter<SymbolicState> filter;
    // Set before the first offer, since the filter ticks this job on each one.
    filter.setProperty(&pipeline::key::JOB, jobValue(&job));
    // Refuses everything, so a false from the filter shows that it hands back its sink's answer
    // and not one of its own.
    struct Refuse : pipeline::Sink<SymbolicState> {
        bool tryPut(SymbolicState*) override { return false; }
    } refuse;
    filter.setSink(&refuse);
    SymbolicState* s = costModel().initial();
    EXPECT_FALSE(filter.tryPut(s));
    EXPECT_FALSE(filter.tryPut(s));
    EXPECT_EQ(2, job.ticks);
    // Both offers used this one state and were refused, so it is still the test's to release,
    // once.
    SymbolicState::release(s);
}

}  // namespace
}  // namespace verifiertest
