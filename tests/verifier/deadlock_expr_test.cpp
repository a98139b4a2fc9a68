// The deadlock predicate: the deadlocked and the non-deadlocked part of a
// symbolic state's zones.
#include <gtest/gtest.h>

#include <string>

#include "dbm/bound.h"
#include "search/filter_configuration.h"
#include "verifier/deadlock_expr.h"
#include "verifier_fixture.h"

namespace verifiertest {
namespace {

// Evaluates the deadlock predicate and its negation on hand-made states of one small model and
// compares the answer and the zone that remains. The fixture builds each state from a location of
// P and bounds on x. A predicate's evaluate narrows that state's zone in place, so the zone to
// compare with comes from a second, untouched state. Q has no edges, so P's location and x alone
// decide what can be taken.
const char* const MODEL =
    "clock x;\n"
    "process P() { state stuck, free, guarded, late, ok, urgentish; commit urgentish; init stuck;\n"
    "  trans free -> ok { }, guarded -> ok { guard x >= 5; }, late -> ok { guard x <= 7; },\n"
    "        urgentish -> ok { guard x >= 5; }; }\n"
    "process Q() { state q; init q; }\n"
    "system P, Q;";

class Deadlock : public testing::Test {
protected:
    CompiledModel m{MODEL};
    FilterConfiguration registry;
    base::Pointer<Expression> deadlock = new DeadlockExpr(&registry, m.system.get());
    base::Pointer<Expression> notDeadlock = deadlock->negate();

    ~Deadlock() override
    {
        // Both predicates are released while registry and the system, whose addresses deadlock was
        // given, still exist: members are destroyed only after this body.
        deadlock = nullptr;
        notDeadlock = nullptr;
    }

    /// A state with P in location at and the zone lower <= x <= upper (upper
    /// -1: unbounded).
    SymbolicState* state(const char* at, int32_t lower, int32_t upper)
    {
        SymbolicState* s = m.initial();
        m.moveTo(s, "P", at);
        const cindex_t x = m.clock("x");
        // The initial zone's bounds must go first, since adding constraints can only shrink a
        // zone.
        s->getZone().makeUnconstrained();
        // A lower bound is a bound on 0 - x: lower 5 and upper 10 give 0 - x <= -5 and x - 0 <=
        // 10.
        s->getZone().constrainOne(0, x, dbm_raw_le(-lower));
        if (upper >= 0)
            s->getZone().constrainOne(x, 0, dbm_raw_le(upper));
        return s;
    }

    struct Outcome {
        int32_t answer;
        std::string zone;
    };
    Outcome evaluate(Expression& predicate, const char* at, int32_t lower, int32_t upper)
    {
        SymbolicState* s = state(at, lower, upper);
        int32_t answer = predicate.evaluate(s);
        // Taken after evaluate, so that it shows the part left, and before the release.
        Outcome out{answer, verifiertest::zone(s)};
        SymbolicState::release(s);
        return out;
    }
    std::string zoneOf(const char* at, int32_t lower, int32_t upper)
    {
        SymbolicState* s = state(at, lower, upper);
        std::string text = verifiertest::zone(s);
        SymbolicState::release(s);
        return text;
    }
};

TEST_F(Deadlock, AStateWithoutTransitionsIsDeadlockedEverywhere)
{
    Outcome d = evaluate(*deadlock, "stuck", 0, 10);
    EXPECT_EQ(1, d.answer);
    EXPECT_EQ(zoneOf("stuck", 0, 10), d.zone) << "the zone is left as it was";
    Outcome n = evaluate(*notDeadlock, "stuck", 0, 10);
    EXPECT_EQ(0, n.answer);
}

TEST_F(Deadlock, ATransitionTakableAfterSomeDelayCoversItsPast)
{
    EXPECT_EQ(0, evaluate(*deadlock, "free", 0, 10).answer);
    EXPECT_EQ(0, evaluate(*deadlock, "guarded", 0, 10).answer) << "x >= 5 is reached by delaying";
    // No point of 0 <= x <= 3 meets x >= 5, so there is no past to take away. Delay beyond the
    // given zone does not count.
    Outcome low = evaluate(*deadlock, "guarded", 0, 3);
    EXPECT_EQ(1, low.answer) << "zone below the guard: the successor is empty";
    EXPECT_EQ(zoneOf("guarded", 0, 3), low.zone);
}

TEST_F(Deadlock, ACommittedSourceGetsNoPast)
{
    // Time cannot pass in a committed location, so 0 <= x < 5 cannot wait for the guard as it
    // could in guarded.
    Outcome d = evaluate(*deadlock, "urgentish", 0, 10);
    EXPECT_EQ(1, d.answer) << "only x >= 5 can take the edge at once: " << d.zone;
    Outcome n = evaluate(*notDeadlock, "urgentish", 0, 10);
    EXPECT_EQ(1, n.answer);
    EXPECT_EQ(zoneOf("urgentish", 5, 10), n.zone);
}

TEST_F(Deadlock, TheNegationGivesTheComplementWithinTheZone)
{
    // From x >= 5 the edge with x <= 7 can be taken up to 7; beyond it the
    // state is deadlocked.
    Outcome d = evaluate(*deadlock, "late", 5, -1);
    Outcome n = evaluate(*notDeadlock, "late", 5, -1);
    EXPECT_EQ(1, d.answer);
    EXPECT_EQ(1, n.answer);
    // The past of 5 <= x <= 7 reaches down to 0 and has to be cut back to the zone.
    EXPECT_EQ(zoneOf("late", 5, 7), n.zone) << "nothing below the state's own zone";

    SymbolicState* s = state("late", 5, -1);
    // Each predicate needs its own copy, because the first evaluate changes s.
    SymbolicState* t = s->clone();
    deadlock->evaluate(s);
    notDeadlock->evaluate(t);
    dbm::fed_t both = s->getZone();
    both.addFedReduced(t->getZone());
    SymbolicState* whole = state("late", 5, -1);
    // Inclusion both ways means the two parts make up the whole zone; the missing overlap means
    // they share no point.
    EXPECT_TRUE(both.includedIn(whole->getZone()));
    EXPECT_TRUE(whole->getZone().includedIn(both));
    EXPECT_FALSE(s->getZone().overlaps(t->getZone()));
    for (SymbolicState* r : {s, t, whole})
        SymbolicState::release(r);
}

TEST_F(Deadlock, NegationAlternatesTheTwoClasses)
{
    EXPECT_NE(nullptr, dynamic_cast<NotDeadlockExpr*>(notDeadlock.get()));
    EXPECT_NE(nullptr, dynamic_cast<DeadlockExpr*>(notDeadlock->negate().get()));
    EXPECT_FALSE(deadlock->isTrivial());
    EXPECT_THROW(static_cast<DeadlockExpr*>(deadlock.get())->normalise(), Bug);
}

}  // namespace
}  // namespace verifiertest
