/*
 * Exercises states that hold one exact clock valuation instead of a zone: testing constraints,
 * creating and copying states, hashing, and deciding whether time may pass. The tests build tiny
 * systems, change clocks, variables or locations directly, and look at the answers. The last step
 * of the delay test copies a state into a symbolic one, which takes over locations and variables
 * but not the clock values.
 */
#include <gtest/gtest.h>

#include "model/concrete_state.h"
#include "model/errors.h"
#include "support/model_fixture.h"

using modeltest::SystemBuilder;

TEST(ConcreteState, ConstraintsTestTheValuation)
{
    SystemBuilder b;
    b.clock("x");
    b.process("P", {{"A"}});
    b.finish();
    ConcreteState s(b.system.get());
    EXPECT_EQ(0.0, s.getClockValues()[1]);
    s.getClockValues()[1] = 3.0;
    EXPECT_TRUE(s.satisfies(1, 0, dbm_raw_le(3)));
    EXPECT_FALSE(s.satisfies(1, 0, dbm_raw_lt(3)));
    s.getClockValues()[1] = 2.5;
    // The second triple reads x0 - x1 < -2, that is x > 2, so 2.5 meets both. An empty list holds
    // trivially.
    const constraint_t both[] = {{1, 0, dbm_raw_le(3)}, {0, 1, dbm_raw_lt(-2)}};
    EXPECT_TRUE(s.tighten(both, 2));
    EXPECT_TRUE(s.tighten(nullptr, 0));
    const constraint_t fails[] = {{1, 0, dbm_raw_le(3)}, {1, 0, dbm_raw_le(2)}};
    EXPECT_FALSE(s.tighten(fails, 2));
    // Tightening a concrete state only tests it; the valuation is the same after a failed list.
    EXPECT_EQ(2.5, s.getClockValues()[1]);
    EXPECT_TRUE(s.satisfies(1, 0, DBM_INFINITY));
}

TEST(ConcreteState, InitialStatesAndCopies)
{
    SystemBuilder b;
    ClockVariable* x = b.clock("x");
    StateVariable* v = b.variable("v", 0, 9, 4);
    MetaVariable* m = b.meta("m", 0, 9, 1);
    auto p = b.process("P", {{"A"}});
    p[0]->setInvariant(SystemBuilder::upper(x, 5), "x <= 5");
    b.finish();
    ConcreteState fresh(b.system.get());
    // The plain constructor leaves v at 0. It is createInitial that applies the declared initial
    // value 4 and the starting locations.
    EXPECT_EQ(0, v->getValue(&fresh));
    std::unique_ptr<ConcreteState> s(ConcreteState::createInitial(b.system.get()));
    EXPECT_EQ(4, v->getValue(s.get()));
    EXPECT_EQ(p[0], s->getLocation(0));
    ConcreteState copy(*s);
    v->setValue(s.get(), 7);
    s->getClockValues()[1] = 1.5;
    EXPECT_EQ(4, v->getValue(&copy));
    EXPECT_EQ(0.0, copy.getClockValues()[1]);
    ConcreteState other(copy);
    m->setValue(&other, 5);
    other.getClockValues()[1] = 9;
    // The clock and the meta variable differ between the two states, yet the hashes agree: neither
    // takes part. An ordinary variable does, as the next change shows.
    EXPECT_EQ(copy.hash(17), other.hash(17));
    v->setValue(&other, 5);
    EXPECT_NE(copy.hash(17), other.hash(17));

    p[0]->setInvariant(SystemBuilder::lower(x, 1), "x >= 1");
    // Clocks start at 0, so an invariant x >= 1 already fails in the first state and no initial
    // state can be made.
    EXPECT_THROW(ConcreteState::createInitial(b.system.get()), InitialStateUndefinedException);
}

TEST(ConcreteState, DelayAndTheSymbolicCopy)
{
    SystemBuilder b;
    b.clock("x");
    StateVariable* v = b.variable("v", 0, 1, 1);
    int32_t c = b.channel("c", true);
    auto p = b.process("P", {{"A"}});
    auto q = b.process("Q", {{"B"}, {"U", false, true}});
    // The guard v == 1 switches the urgent synchronisation on and off, so the test can block delay
    // and allow it again without moving a process.
    b.edge(p, 0, 0, b.equals(v, 1), nullptr, c);
    b.edge(q, 0, 0, nullptr, nullptr, -c);
    b.finish();
    std::unique_ptr<ConcreteState> s(ConcreteState::createInitial(b.system.get()));
    EXPECT_TRUE(s->hasUrgentSync());
    EXPECT_FALSE(s->canDelay());
    v->setValue(s.get(), 0);
    EXPECT_TRUE(s->canDelay());
    // With v at 0 the urgent channel is disabled, so from here on only the location can forbid
    // delay.
    s->setLocation(1, q[1]);
    EXPECT_TRUE(s->hasCommittedOrUrgent());
    EXPECT_FALSE(s->canDelay());
    s->getClockValues()[1] = 4.5;
    SymbolicState* symbolic = SymbolicState::allocate(b.system.get());
    s->copyInto(symbolic);
    EXPECT_EQ(q[1], symbolic->getLocation(1));
    EXPECT_EQ(0, v->getValue(symbolic));
    const int32_t anywhere[] = {0, 1000};
    // The zone holds both x = 1000 and the origin although the concrete clock is 4.5, so a caller
    // needing the valuation must constrain the zone itself.
    EXPECT_TRUE(symbolic->getZone().holdsIntPoint(anywhere, 2));
    EXPECT_TRUE(symbolic->getZone().containsOrigin());
    SymbolicState::release(symbolic);
}

TEST(ConcreteState, NoUrgentChannelsMeansNoUrgentSynchronisation)
{
    SystemBuilder b;
    int32_t c = b.channel("c");
    auto p = b.process("P", {{"A"}});
    auto q = b.process("Q", {{"B"}});
    b.edge(p, 0, 0, nullptr, nullptr, c);
    b.edge(q, 0, 0, nullptr, nullptr, -c);
    b.finish();
    ConcreteState s(b.system.get());
    // The state does not come from createInitial, so its locations are set by hand. Both edges are
    // unguarded and could synchronise; the channel being non-urgent is the only reason for the
    // answer.
    s.setLocation(0, p[0]);
    s.setLocation(1, q[0]);
    EXPECT_FALSE(s.hasUrgentSync());
    EXPECT_TRUE(s.canDelay());
}
