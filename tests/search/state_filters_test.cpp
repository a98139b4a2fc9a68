// State filters: the lazy copy stages, the query filter with its state-set
// query, the successor-to-state adapter and the pass-through canonize stage.
#include <gtest/gtest.h>

#include "model/errors.h"
#include "search/search_model.h"
#include "search/state_filters.h"
#include "search/transition_filter.h"

using namespace searchtest;

namespace {

// Checks who owns a state as it passes through the copy, query and adapter stages. The model
// offers three unguarded edges from a, so one state yields three transitions that each need a
// state of their own. A transition record only lends its state, and the closing record with an
// empty edge array hands it over. Several tests prove a release by allocating again and expecting
// the same address, which leaves the test owning that state.
const char* THREE_EDGES =
    "clock x;\n"
    "process P() { state a, b, c, d; init a; trans a -> b {}, a -> c {}, a -> d {}; }\n"
    "system P;";

/// transition filter -> copy stage -> recording sink.
template <typename Copy>
struct CopyChain {
    // Declared first and so destroyed last: the sink still releases its states while the system
    // exists.
    CompiledModel model{THREE_EDGES};
    TransitionFilter transitions;
    Copy copy;
    RecordingSink sink;

    CopyChain()
    {
        transitions.setProperty(&pipeline::key::SYSTEM, model.system.get());
        transitions.prepare();
        transitions.setSink(&copy);
        copy.setSink(&sink);
    }
};

}  // namespace

// A transition is held back until it is known whether another follows. With three transitions, b
// and c therefore get copies, and d, followed only by the closing record, gets the original.
TEST(LazyCopyFilter, CopiesOneStateFewerThanThereAreTransitions)
{
    CopyChain<LazyCopyFilter> chain;
    SymbolicState* state = chain.model.initial();
    EXPECT_TRUE(chain.transitions.tryPut(state));
    EXPECT_EQ(chain.sink.edges, (Names{"P.a->b", "P.a->c", "P.a->d"}));
    ASSERT_EQ(chain.sink.states.size(), 3u);
    EXPECT_NE(chain.sink.states[0], state);
    EXPECT_NE(chain.sink.states[1], state);
    EXPECT_NE(chain.sink.states[0], chain.sink.states[1]);
    EXPECT_EQ(chain.sink.states[2], state) << "the last transition receives the state itself";
    // The copy stage does not take the edges, so even the records for b, c and d still stand at a.
    for (SymbolicState* s : chain.sink.states)
        EXPECT_EQ(locations(s), "P.a") << "copies are of the source state";
}

TEST(LazyCopyFilter, TheFinalRecordAloneReleasesTheState)
{
    CompiledModel model(THREE_EDGES);
    LazyCopyFilter copy;
    RecordingSink sink;
    copy.setSink(&sink);
    SymbolicState* state = model.initial();
    // An array holding only the terminator, as opposed to a null pointer: it marks the end of a
    // state's transitions.
    static Edge* const none[1] = {nullptr};
    Successor final(state, none);
    EXPECT_TRUE(copy.tryPut(&final));
    EXPECT_TRUE(sink.edges.empty());
    // With no transition held back there is no one to pass the state to, so the filter itself must
    // have released it.
    EXPECT_EQ(SymbolicState::allocate(model.system.get()), state);
    SymbolicState::release(state);
}

TEST(LazyCopyFilter, PrepareForgetsATransitionHeldBackByAnAbortedRun)
{
    CompiledModel model(THREE_EDGES);
    LazyCopyFilter copy;
    RecordingSink sink;
    copy.setSink(&sink);
    SymbolicState* lent = model.initial();
    Edge* const edges[2] = {model.edge("P", "a", "b"), nullptr};
    Successor held(lent, edges);
    copy.tryPut(&held);  // the run ends here, as after an exception downstream
    // The record only lent the state, so the test still owns it. From here on the held transition
    // refers to a state that is back in the pool.
    SymbolicState::release(lent);

    copy.prepare();
    static Edge* const none[1] = {nullptr};
    // This closing record would push out a transition still held back, so an empty sink shows that
    // prepare dropped it.
    Successor final(model.initial(), none);
    copy.tryPut(&final);
    EXPECT_TRUE(sink.edges.empty()) << "no transition of the earlier state may reach the next run";
}

TEST(ReducingLazyCopyFilter, CopiesLikeTheLazyCopyFilter)
{
    CopyChain<ReducingLazyCopyFilter> chain;
    SymbolicState* state = chain.model.initial();
    chain.transitions.tryPut(state);
    ASSERT_EQ(chain.sink.states.size(), 3u);
    EXPECT_EQ(chain.sink.edges, (Names{"P.a->b", "P.a->c", "P.a->d"}));
    EXPECT_EQ(chain.sink.states[2], state);
    // Compares the printed constraints of a copy with those of the original, which the sink still
    // holds at this point.
    EXPECT_EQ(zone(chain.sink.states[0]), zone(state));
}

namespace {

// Counts its calls, so a test can tell whether the filter consulted the query.
class CountingQuery : public StateSetQuery {
public:
    int32_t evaluate(PublicState*) override { return ++count; }
    int32_t count = 0;
};

// Shares ownership of the query through its pointer but hands it out raw, so the result is valid
// only while the job or another holder lives.
class FakeJob : public QueryJob {
public:
    explicit FakeJob(StateSetQuery* query) : query(query) {}
    StateSetQuery* getStateSetQuery() const override { return query.get(); }
    base::Pointer<StateSetQuery> query;
};

/// Division by zero on evaluation.
class FailingPredicate : public TrivialExpression {
public:
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(PublicState*) override { throw CannotEvaluateExpression("Division by zero", 3, 7); }
};

}  // namespace

// The query runs before the predicate: its count reaches 1 although the state is rejected. Each
// later step changes one property on the same filter, so the counts build on each other.
TEST(QueryFilter, DropsStatesThePredicateRejectsAfterTheQuerySawThem)
{
    CompiledModel model(THREE_EDGES);
    QueryFilter filter;
    RecordingSink sink;
    filter.setSink(&sink);
    base::Pointer<CountingQuery> query = new CountingQuery;
    base::Pointer<FakeJob> job = new FakeJob(query.get());
    filter.setProperty(&pipeline::key::JOB, job.get());

    base::Pointer<Expression> no = new Constant(0), yes = new Constant(1);
    filter.setProperty(&pipeline::key::EXPRESSION, no.get());
    SymbolicState* state = model.initial();
    Successor record(state, nullptr);
    EXPECT_FALSE(filter.tryPut(&record));
    EXPECT_EQ(query->count, 1);
    EXPECT_TRUE(sink.edges.empty());
    // This allocation also gives the state back to the test, which reuses it for the accepted
    // record below. Its contents do not matter, as the predicates are constants.
    EXPECT_EQ(SymbolicState::allocate(model.system.get()), state) << "a rejected state goes back to the pool";

    filter.setProperty(&pipeline::key::EXPRESSION, yes.get());
    Successor accepted(state, nullptr);
    EXPECT_TRUE(filter.tryPut(&accepted));
    EXPECT_EQ(query->count, 2);
    EXPECT_EQ(sink.states, (std::vector<SymbolicState*>{state}));

    // Only the job is removed; the predicate that accepts stays, so the unchanged count of 2 comes
    // from the missing job alone.
    filter.setProperty(&pipeline::key::JOB, nullptr);
    Successor unqueried(model.initial(), nullptr);
    filter.tryPut(&unqueried);
    EXPECT_EQ(query->count, 2) << "without a job no query runs";
}

// The filter owns the state once it is put, so it must release it before the exception leaves; the
// caller is not expected to do so.
TEST(QueryFilter, APredicateFaultReturnsTheStateAndPropagates)
{
    CompiledModel model(THREE_EDGES);
    QueryFilter filter;
    RecordingSink sink;
    filter.setSink(&sink);
    base::Pointer<Expression> failing = new FailingPredicate;
    filter.setProperty(&pipeline::key::EXPRESSION, failing.get());
    SymbolicState* state = model.initial();
    Successor record(state, nullptr);
    EXPECT_THROW(filter.tryPut(&record), CannotEvaluateExpression);
    EXPECT_EQ(SymbolicState::allocate(model.system.get()), state);
    SymbolicState::release(state);
}

TEST(QueryFilter, WithoutPredicateIsAFaultNotASatisfiedProperty)
{
    CompiledModel model(THREE_EDGES);
    QueryFilter filter;
    RecordingSink sink;
    filter.setSink(&sink);
    Successor record(model.initial(), nullptr);
    // A plain false would look the same as a rejected state, so a missing predicate has to throw.
    EXPECT_THROW(filter.tryPut(&record), Bug);
    EXPECT_TRUE(sink.edges.empty());
}

TEST(StateFilters, AdapterAndCanonizePassRecordsOn)
{
    CompiledModel model(THREE_EDGES);
    pipeline::Connectable* made = SuccessorToSymbolicStateFilter::newInstance();
    auto* adapter = dynamic_cast<SuccessorToSymbolicStateFilter*>(made);
    ASSERT_NE(adapter, nullptr);
    StateSink states;
    adapter->setSink(&states);
    SymbolicState* state = model.initial();
    Successor record(state, nullptr);
    EXPECT_TRUE(adapter->tryPut(&record));
    // The same pointer comes out: the adapter unwraps the state without copying it, and the sink
    // now owns it.
    EXPECT_EQ(states.states, (std::vector<SymbolicState*>{state}));
    delete made;

    CanonizeZoneFilter canonize;
    // Answers false, so the result below can only be right if the stage returns the sink's answer.
    RecordingSink sink(true, false);
    canonize.setSink(&sink);
    Edge* const edges[2] = {model.edge("P", "a", "c"), nullptr};
    Successor other(model.initial(), edges);
    EXPECT_FALSE(canonize.tryPut(&other)) << "the sink's answer";
    EXPECT_EQ(sink.edges, (Names{"P.a->c"}));
}
