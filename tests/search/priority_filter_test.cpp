// The priority filter: channel and process priorities, the four decisions
// (total or partial order, with or without clocks), blocking conditions.
#include <gtest/gtest.h>

#include "search/priority_filter.h"
#include "search/search_model.h"
#include "search/transition_filter.h"

using namespace searchtest;

namespace {

/// transition filter -> priority filter -> recording sink, over one model.
struct PriorityChain {
    // The model comes first so that it is destroyed last: both filters hold pointers to its
    // system, and the transition filter points to the priority filter, which points to the sink.
    CompiledModel model;
    TransitionFilter transitions;
    PriorityFilter priority;
    RecordingSink sink;

    explicit PriorityChain(const std::string& text) : model(text)
    {
        transitions.setProperty(&pipeline::key::SYSTEM, model.system.get());
        priority.setProperty(&pipeline::key::SYSTEM, model.system.get());
        transitions.prepare();
        priority.prepare();
        transitions.setSink(&priority);
        priority.setSink(&sink);
    }
    /// Enumerates the initial state (delayed when the model has clocks).
    Names run()
    {
        // The state belongs to the chain once it is put, so its address is saved beforehand. Some
        // tests compare it with the sink's states to tell whether a filter passed on the state
        // itself or a copy.
        SymbolicState* state = model.initial();
        state->delay();
        initial = state;
        transitions.tryPut(state);
        return sink.edges;
    }
    SymbolicState* initial = nullptr;  // handed to the chain; compare only
};

/// Two processes: P sends on a and on b, Q receives both (guards in P's edges).
std::string twoChannels(const std::string& declarations, const std::string& guardA)
{
    // The guard text lands inside the sending edge on a, so an empty string leaves that edge
    // unguarded. The edges on b have no guard in either case, which keeps b enabled throughout the
    // zone.
    return declarations +
           "\nprocess P() { state i, A, B; init i; trans i -> A { " + guardA + " sync a!; }, i -> B { sync b!; }; }\n"
           "process Q() { state i, A, B; init i; trans i -> A { sync a?; }, i -> B { sync b?; }; }\n"
           "system P, Q;";
}

}  // namespace

TEST(PriorityFilter, AHigherChannelBlocksALowerOneWithoutClocks)
{
    PriorityChain chain(twoChannels("chan a, b; chan priority default < b < a;", ""));
    ASSERT_TRUE(chain.model.system->isPriorityTotal());
    // Both channels are enabled, but a ranks above b and there is no clock that could make a fail,
    // so b is dropped outright and no blocking condition is needed.
    EXPECT_EQ(chain.run(), (Names{"P.i->A + Q.i->A"}));
    EXPECT_FALSE(chain.sink.blocking[0]);
}

TEST(PriorityFilter, WithClocksTheLowerChannelFiresWhereTheHigherGuardFails)
{
    PriorityChain chain(twoChannels("clock x; chan a, b; chan priority default < b < a;", "guard x > 5;"));
    ASSERT_TRUE(chain.model.system->isPriorityTotal());
    // After the delay x can be anything from 0 up. The guard on a fails up to 5, and there b may
    // fire, so b is passed on with the zone cut to x<=5 and with a condition that repeats this cut
    // for other states.
    EXPECT_EQ(chain.run(), (Names{"P.i->A + Q.i->A", "P.i->B + Q.i->B"}));
    EXPECT_FALSE(chain.sink.blocking[0]);
    EXPECT_EQ(zone(chain.sink.states[0]), "") << "the higher transition keeps the whole zone";
    EXPECT_EQ(zone(chain.sink.states[1]), "x<=5");
    ASSERT_TRUE(chain.sink.blocking[1]);

    // The chain owns the first state, so a fresh one is built and delayed in the same way.
    // Evaluating the condition returns 1 and also narrows the probe's zone, which is why the zone
    // is checked afterwards.
    SymbolicState* probe = chain.model.initial();
    probe->delay();
    EXPECT_EQ(chain.sink.blocking[1]->evaluate(probe), 1);
    EXPECT_EQ(zone(probe), "x<=5") << "the blocking condition is x <= 5";
    SymbolicState::release(probe);
}

TEST(PriorityFilter, WhenHigherGuardsCoverTheZoneNothingBelowFires)
{
    PriorityChain chain(twoChannels("clock x; chan a, b; chan priority default < b < a;", "guard x >= 0;"));
    // The guard holds in the whole zone, so taking it away leaves nothing for b. The transition is
    // left out rather than passed on with an empty zone.
    EXPECT_EQ(chain.run(), (Names{"P.i->A + Q.i->A"}));
}

TEST(PriorityFilter, ProcessPrioritiesDecideBetweenUnorderedChannels)
{
    // The system line is missing on purpose: each block adds its own, so the two runs differ in
    // process priorities alone.
    const std::string model =
        "chan a, b;\n"
        "process P() { state i, x; init i; trans i -> x { sync a!; }; }\n"
        "process Q() { state i, x; init i; trans i -> x { sync a?; }; }\n"
        "process R() { state i, x; init i; trans i -> x { sync b!; }; }\n"
        "process S() { state i, x; init i; trans i -> x { sync b?; }; }\n";
    {
        PriorityChain chain(model + "system P, Q < R, S;");
        EXPECT_EQ(chain.run(), (Names{"R.i->x + S.i->x"}));
    }
    {
        PriorityChain chain(model + "system P, Q, R, S;");
        Names passed = chain.run();
        // With equal priorities neither transition comes first by rule, so the names are sorted to
        // keep the check independent of the enumeration order.
        std::sort(passed.begin(), passed.end());
        EXPECT_EQ(passed, (Names{"P.i->x + Q.i->x", "R.i->x + S.i->x"})) << "equal priorities: both fire";
    }
}

TEST(PriorityFilter, APartialOrderPassesEveryMaximalTransition)
{
    // c < a; b is related to neither.
    const std::string model =
        "chan a, b, c; chan priority c < a;\n"
        "process P() { state i, A, B, C; init i; trans i -> A { sync a!; }, i -> B { sync b!; }, i -> C { sync c!; }; }\n"
        "process Q() { state i, A, B, C; init i; trans i -> A { sync a?; }, i -> B { sync b?; }, i -> C { sync c?; }; }\n"
        "system P, Q;";
    PriorityChain chain(model);
    ASSERT_FALSE(chain.model.system->isPriorityTotal());
    EXPECT_EQ(chain.run(), (Names{"P.i->A + Q.i->A", "P.i->B + Q.i->B"}));
    // Without clocks no zone has to be cut, so the last transition can reuse the incoming state.
    // Earlier ones need copies, because the state is still wanted for the transitions after them.
    EXPECT_NE(chain.sink.states[0], chain.initial);
    EXPECT_EQ(chain.sink.states[1], chain.initial) << "the last maximal transition takes the state itself";
}

TEST(PriorityFilter, APartialOrderWithClocksBlocksOnlyBelowTheHigherTransition)
{
    const std::string model =
        "clock x; chan a, b, c; chan priority c < a;\n"
        "process P() { state i, A, B, C; init i;\n"
        "  trans i -> A { guard x > 5; sync a!; }, i -> B { sync b!; }, i -> C { sync c!; }; }\n"
        "process Q() { state i, A, B, C; init i; trans i -> A { sync a?; }, i -> B { sync b?; }, i -> C { sync c?; }; }\n"
        "system P, Q;";
    PriorityChain chain(model);
    EXPECT_EQ(chain.run(), (Names{"P.i->A + Q.i->A", "P.i->B + Q.i->B", "P.i->C + Q.i->C"}));
    EXPECT_FALSE(chain.sink.blocking[0]);
    EXPECT_FALSE(chain.sink.blocking[1]);
    // Only c is below a, so only c carries a condition and loses the part above 5. Channel b is
    // unrelated to a and keeps the whole zone even where a can fire.
    EXPECT_TRUE(chain.sink.blocking[2]);
    EXPECT_EQ(zone(chain.sink.states[2]), "x<=5");
    EXPECT_EQ(zone(chain.sink.states[1]), "");
}

TEST(PriorityFilter, OneTransitionIsPassedOnInEveryMode)
{
    // Each model has a single transition, on b, with nothing to compete with. The filter must
    // still pass it on in all four modes; only the partial order without clocks hands over the
    // state itself.
    struct Case {
        const char* declarations;
        bool total;
        bool itself;  // the state itself rather than a copy
    } cases[] = {
        {"chan a, b; chan priority default < b < a;", true, false},
        {"chan a, b, c; chan priority c < a;", false, true},
        {"clock x; chan a, b; chan priority default < b < a;", true, false},
        {"clock x; chan a, b, c; chan priority c < a;", false, false},
    };
    for (const Case& c : cases) {
        PriorityChain chain(std::string(c.declarations) +
                            "\nprocess P() { state i, A; init i; trans i -> A { sync b!; }; }\n"
                            "process Q() { state i, A; init i; trans i -> A { sync b?; }; }\n"
                            "system P, Q;");
        EXPECT_EQ(chain.model.system->isPriorityTotal(), c.total) << c.declarations;
        EXPECT_EQ(chain.run(), (Names{"P.i->A + Q.i->A"})) << c.declarations;
        ASSERT_EQ(chain.sink.states.size(), 1u);
        EXPECT_EQ(chain.sink.states[0] == chain.initial, c.itself) << c.declarations;
    }
}

TEST(PriorityFilter, AProcessWithoutPriorityRanksAtTheDefaultLevel)
{
    CompiledModel m("process P() { state i, x; init i; trans i -> x {}; }\n"
                    "process Q() { state i, x; init i; trans i -> x {}; }\n"
                    "system P < Q;");
    // These calls replace the priorities that the system line gave. The value -1 stands for a
    // process without a priority, and it must rank below Q at 1.
    m.process("P")->setPriority(-1);
    m.process("Q")->setPriority(1);
    // An edge list ends with a null pointer, so a single edge takes an array of two.
    Edge* const p[2] = {m.edge("P", "i", "x"), nullptr};
    Edge* const q[2] = {m.edge("Q", "i", "x"), nullptr};
    SymbolicState* state = m.initial();
    // The call asks whether the second argument outranks the third. The relation is strict: it
    // holds for Q over P, not the other way round, and not for P against itself.
    EXPECT_TRUE(PriorityFilter::hasPriority(state, q, p));
    EXPECT_FALSE(PriorityFilter::hasPriority(state, p, q));
    EXPECT_FALSE(PriorityFilter::hasPriority(state, p, p));
    SymbolicState::release(state);
}
