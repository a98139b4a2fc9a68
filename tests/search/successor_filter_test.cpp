// Successor and delay filters: clock guards, moves and updates in array order,
// the keep flag by reduction level, delay under urgency and invariants.
#include <gtest/gtest.h>

#include <array>

#include "model/errors.h"
#include "search/search_model.h"
#include "search/successor_filter.h"
#include "search/transition_filter.h"
#include "support/option_modes.h"

using namespace searchtest;

namespace {

/// Interned edges of a transition given by (process, from, to) triples.
ConstEdgeArray transition(const CompiledModel& m, const std::vector<std::array<std::string, 3>>& parts)
{
    std::vector<Edge*> edges;
    // The order of the triples is kept, and callers depend on it: they list the sender first, then
    // the receivers by process index.
    for (const auto& [p, from, to] : parts)
        edges.push_back(m.edge(p, from, to));
    // intern() gets only a pointer and no length, so this null marks the end of the array.
    edges.push_back(nullptr);
    return ConstEdgeArray::intern(edges.data());
}

/// The initial state, delayed.
SymbolicState* delayedInitial(const CompiledModel& m)
{
    SymbolicState* state = m.initial();
    // Lets time pass from x = 0, so that guards such as x >= 2 or x > 5 can be met. No invariant
    // is applied here, so use this only where the initial locations have none.
    state->delay();
    return state;
}

}  // namespace

// With v = 0 the receiver's guard 10 / v would throw, as the next test shows. A plain false
// therefore proves that testing stopped at the sender's guard x > 5.
TEST(SuccessorFilter, AFailingClockGuardDropsTheRecordBeforeLaterEdgesAreTested)
{
    CompiledModel m("clock x; chan c; int v = 0;\n"
                    "process P() { state a, b; init a; trans a -> b { guard x > 5; sync c!; }; }\n"
                    "process Q() { state a, b; init a; trans a -> b { guard x > 10 / v; sync c?; }; }\n"
                    "system P, Q;");
    SuccessorFilter filter;
    RecordingSink sink;
    filter.setSink(&sink);
    SymbolicState* state = m.initial();  // x = 0: the sender's guard fails
    Successor record(state, transition(m, {{"P", "a", "b"}, {"Q", "a", "b"}}).get());
    EXPECT_FALSE(filter.tryPut(&record)) << "the receiver's guard (a division by zero) must not be evaluated";
    EXPECT_TRUE(sink.edges.empty());
    // Getting the same pointer back shows that the filter released the state, because the test
    // never does so itself. The comparison allocates it again, and the release below pairs with
    // that allocation.
    EXPECT_EQ(SymbolicState::allocate(m.system.get()), state) << "the dropped state goes back to the pool";
    SymbolicState::release(state);
}

// On an exception the filter still owns the state it was given, so it must release it before the
// fault leaves tryPut; the caller has no release of its own to fall back on.
TEST(SuccessorFilter, AnEvaluationFaultReturnsTheStateAndPropagates)
{
    CompiledModel m("clock x; int v = 0;\n"
                    "process P() { state a, b; init a; trans a -> b { guard x > 10 / v; }; }\n"
                    "system P;");
    SuccessorFilter filter;
    RecordingSink sink;
    filter.setSink(&sink);
    SymbolicState* state = m.initial();
    Successor record(state, transition(m, {{"P", "a", "b"}}).get());
    EXPECT_THROW(filter.tryPut(&record), CannotEvaluateExpression);
    EXPECT_EQ(SymbolicState::allocate(m.system.get()), state);
    SymbolicState::release(state);
}

// Traced: S sets v = 1, A makes it 1 * 10 + 2 = 12, and B makes it 12 * 10 + 3 = 123. Any other
// order gives another number. B's guard v == 1 is false in the source state, where v is 0, yet the
// record passes, so this filter does not reject on it.
TEST(SuccessorFilter, NarrowsByTheGuardMovesAndUpdatesInArrayOrder)
{
    CompiledModel m("clock x, y; broadcast chan b; int v = 0;\n"
                    "process S() { state a, s; init a; trans a -> s { guard x >= 2 && x <= 4; sync b!; assign v = 1, y = 0; }; }\n"
                    "process A() { state a, r; init a; trans a -> r { sync b?; assign v = v * 10 + 2; }; }\n"
                    "process B() { state a, r; init a; trans a -> r { guard v == 1; sync b?; assign v = v * 10 + 3; }; }\n"
                    "system S, A, B;");
    SuccessorFilter filter;
    RecordingSink sink;
    filter.setSink(&sink);
    Successor record(delayedInitial(m), transition(m, {{"S", "a", "s"}, {"A", "a", "r"}, {"B", "a", "r"}}).get());
    EXPECT_TRUE(filter.tryPut(&record));
    ASSERT_EQ(sink.states.size(), 1u);
    SymbolicState* s = sink.states[0];
    EXPECT_EQ(locations(s), "S.s A.r B.r");
    EXPECT_EQ(m.value(s, "v"), 123) << "updates run sender first, then receivers by process index";
    // Before the move x equals y. The guard leaves x in [2,4], then y = 0 makes x - y run from 2
    // to 4, which gives the two difference bounds.
    EXPECT_EQ(zone(s), "x>=2, x<=4, x-y<=4, y<=0, y-x<=-2");
}

TEST(SuccessorFilter, KeepFlagFollowsTheReductionLevel)
{
    // k is committed; l is a loop entry (its self-loop); b is neither.
    CompiledModel m("process P() { state a, b, k, l; commit k; init a;\n"
                    "  trans a -> b {}, a -> k {}, a -> l {}, l -> l {}; }\n"
                    "system P;");
    using base::Reduction;
    // For these targets, NONE keeps every state, CONSERVATIVE gives up only the committed one, and
    // AGGRESSIVE keeps only the loop entry.
    struct Case {
        Reduction level;
        const char* target;
        int32_t keep;
    } cases[] = {
        {Reduction::NONE, "b", 1},         {Reduction::NONE, "k", 1},         {Reduction::NONE, "l", 1},
        {Reduction::CONSERVATIVE, "b", 1}, {Reduction::CONSERVATIVE, "k", 0}, {Reduction::CONSERVATIVE, "l", 1},
        {Reduction::AGGRESSIVE, "b", 0},   {Reduction::AGGRESSIVE, "k", 0},   {Reduction::AGGRESSIVE, "l", 1},
    };
    for (const Case& c : cases) {
        // Each case gets a new filter and sink, so no level carries over and states[0] belongs to
        // this case.
        SuccessorFilter filter;
        filter.setProperty(&pipeline::key::SPACEOPT, &c.level);
        RecordingSink sink;
        filter.setSink(&sink);
        Successor record(m.initial(), transition(m, {{"P", "a", c.target}}).get());
        EXPECT_TRUE(filter.tryPut(&record));
        ASSERT_EQ(sink.states.size(), 1u);
        EXPECT_EQ(sink.states[0]->getKeep(), c.keep) << "level " << int(c.level) << " into " << c.target;
    }
}

TEST(SuccessorFilter, OnlyTheKeyConstantItselfSetsTheLevel)
{
    SuccessorFilter filter;
    // Keys are told apart by the identity of the object, not by its text, so setting a property
    // through this separate key must leave the level at its default, CONSERVATIVE.
    const pipeline::PropertyKey lookalike{"verifier:SPACEOPT"};
    const base::Reduction level = base::Reduction::NONE;
    filter.setProperty(&lookalike, &level);
    EXPECT_EQ(filter.getReductionLevel(), base::Reduction::CONSERVATIVE);
    filter.setProperty(&pipeline::key::SPACEOPT, &level);
    EXPECT_EQ(filter.getReductionLevel(), base::Reduction::NONE);
}

// The zone starts at x = 0. Without delay it stays x<=0; with delay only the invariant stops it,
// at x<=5. All four locations share that invariant, so a differing result comes from urgency
// alone. Q can always receive on u, which leaves go to decide whether w has an enabled urgent
// synchronisation.
TEST(DelayFilter, DelaysUnlessUrgencyForbidsAndAppliesInvariants)
{
    const std::string model =
        "clock x; urgent chan u; int go = 0;\n"
        "process P() { state a { x <= 5 }, c { x <= 5 }, g { x <= 5 }, w { x <= 5 }; commit c; urgent g; init a;\n"
        "  trans w -> a { guard go == 1; sync u!; }; }\n"
        "process Q() { state a; init a; trans a -> a { sync u?; }; }\n"
        "system P, Q;";
    struct Case {
        const char* location;
        int32_t go;
        const char* zone;
    } cases[] = {
        {"a", 0, "x<=5"},
        {"c", 0, "x<=0"},  // committed: no delay
        {"g", 0, "x<=0"},  // urgent location
        {"w", 1, "x<=0"},  // an enabled urgent synchronisation
        {"w", 0, "x<=5"},  // its guard is false: time may pass
    };
    for (const Case& c : cases) {
        CompiledModel m(model);
        DelayFilter filter;
        RecordingSink sink;
        filter.setSink(&sink);
        SymbolicState* state = m.initial();
        // Places P directly in the location, without taking a transition, so clocks and variables
        // keep their initial values.
        m.moveTo(state, "P", c.location);
        m.system->findVariable("go")->setValue(state, c.go);
        // The delay filter needs no transition in the record; it works from the state alone.
        Successor record(state, nullptr);
        EXPECT_TRUE(filter.tryPut(&record));
        ASSERT_EQ(sink.states.size(), 1u);
        EXPECT_EQ(zone(sink.states[0]), c.zone) << c.location << " go=" << c.go;
    }
}

// The guard leaves x > 5 and the edge does not reset x, so the invariant x <= 3 of b empties the
// zone. The successor filter accepts the record, the delay filter refuses it, and that false comes
// back through successor.tryPut.
TEST(DelayFilter, DropsAStateWhoseInvariantCannotHold)
{
    CompiledModel m("clock x;\n"
                    "process P() { state a, b { x <= 3 }; init a; trans a -> b { guard x > 5; }; }\n"
                    "system P;");
    SuccessorFilter successor;
    DelayFilter delay;
    RecordingSink sink;
    successor.setSink(&delay);
    delay.setSink(&sink);
    // The delay is needed: at x = 0 the guard would already fail in the successor filter, and the
    // invariant would never be reached.
    SymbolicState* state = delayedInitial(m);
    Successor record(state, transition(m, {{"P", "a", "b"}}).get());
    EXPECT_FALSE(successor.tryPut(&record));
    EXPECT_TRUE(sink.edges.empty());
    EXPECT_EQ(SymbolicState::allocate(m.system.get()), state);
    SymbolicState::release(state);
}
