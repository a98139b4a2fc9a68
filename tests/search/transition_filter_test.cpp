// Transition enumeration: internal edges, binary and broadcast synchronisation,
// committed locations, urgent channels, data guards and the overflow of
// broadcast combinations.
#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "search/search_model.h"
#include "search/transition_filter.h"

using namespace searchtest;

namespace {

/// The edges of every record the transition filter puts for the initial
/// state of the model (after moves "Process.location" applied to it).
struct Enumeration {
    // Declared before the filter and the sink, so it is built before the filter receives its
    // system and is destroyed after both.
    CompiledModel model;
    TransitionFilter filter;
    RecordingSink sink{false};

    // The filter gets the system before prepare() runs and the sink last. Both are passed by
    // address and belong to this object, so it has to stay in place while the filter is used.
    explicit Enumeration(const std::string& text) : model(text)
    {
        filter.setProperty(&pipeline::key::SYSTEM, model.system.get());
        filter.prepare();
        filter.setSink(&sink);
    }
    // Applies the moves in the order given and hands the state to the filter, which the caller
    // never sees again. The sink is not emptied here, so each test or case builds its own
    // Enumeration and runs it once.
    Names run(const std::vector<std::pair<std::string, std::string>>& moves = {})
    {
        SymbolicState* state = model.initial();
        for (const auto& [process, location] : moves)
            model.moveTo(state, process, location);
        filter.tryPut(state);
        return sink.edges;
    }
};

}  // namespace

// With v at 0 the guard v > 0 fails, so the only edge is disabled and the one record expected is
// "-", which carries no edges.
TEST(TransitionFilter, NoEnabledEdgeGivesOnlyTheFinalRecordWithTheState)
{
    Enumeration e("int v = 0;\n"
                  "process P() { state a, b; init a; trans a -> b { guard v > 0; }; }\n"
                  "system P;");
    SymbolicState* state = e.model.initial();
    EXPECT_TRUE(e.filter.tryPut(state));
    EXPECT_EQ(e.sink.edges, (Names{"-"}));
    // An ASSERT, because the next line indexes the vector and must not run when it is empty.
    ASSERT_EQ(e.sink.states.size(), 1u);
    EXPECT_EQ(e.sink.states[0], state) << "the final record hands over the state itself";
}

// The first test expects true with the sink's answer left alone. Here the answer is false and the
// result must follow it, although both records are still put.
TEST(TransitionFilter, AnswersTheSinkAnswerToTheFinalRecord)
{
    Enumeration e("process P() { state a, b; init a; trans a -> b {}; }\nsystem P;");
    e.sink.answer = false;
    EXPECT_FALSE(e.filter.tryPut(e.model.initial()));
    EXPECT_EQ(e.sink.edges, (Names{"P.a->b", "-"})) << "the enumeration runs on after a rejection";
}

// P lists its c2 edge before its c1 edge, yet the c1 pair is expected first: pairs follow the
// order of the channel declarations, not of the edges. The internal edges of both processes
// precede every pair, P's before Q's.
TEST(TransitionFilter, InternalEdgesDuringTheScanThenSynchronisationsByChannelId)
{
    Enumeration e("chan c1, c2;\n"
                  "process P() { state a, b, c, d; init a;\n"
                  "  trans a -> b { sync c2!; }, a -> c { sync c1!; }, a -> d {}; }\n"
                  "process Q() { state a, b, c, d; init a;\n"
                  "  trans a -> b { sync c1?; }, a -> c {}, a -> d { sync c2?; }; }\n"
                  "system P, Q;");
    EXPECT_EQ(e.run(), (Names{"P.a->d", "Q.a->c", "P.a->c + Q.a->b", "P.a->b + Q.a->d", "-"}));
}

// With v at 1, one of P's two senders on c and one of Q's two receivers pass their guards, so a
// single pair remains out of four. The edge on lonely has an enabled guard but no receiver
// anywhere, so it yields no record.
TEST(TransitionFilter, DataGuardsAndChannelsWithoutPartnersFilterTransitions)
{
    Enumeration e("chan c, lonely; int v = 1;\n"
                  "process P() { state a, b, d; init a;\n"
                  "  trans a -> b { guard v == 1; sync c!; }, a -> d { guard v == 2; sync c!; },\n"
                  "        a -> a { sync lonely!; }; }\n"
                  "process Q() { state a, b; init a; trans a -> b { guard v == 1; sync c?; }, a -> a { guard v == 0; sync c?; }; }\n"
                  "system P, Q;");
    EXPECT_EQ(e.run(), (Names{"P.a->b + Q.a->b", "-"}));
}

// P can both send and receive on each channel from its initial location. A filter that ignored
// process identity would also put P.a->s + P.a->r, or add P's own receiver to the broadcast; Q is
// there so that one proper partner exists for each channel.
TEST(TransitionFilter, NeverSynchronisesAProcessWithItself)
{
    Enumeration e("chan c; broadcast chan b;\n"
                  "process P() { state a, s, r, bs, br; init a;\n"
                  "  trans a -> s { sync c!; }, a -> r { sync c?; }, a -> bs { sync b!; }, a -> br { sync b?; }; }\n"
                  "process Q() { state a, r, br; init a; trans a -> r { sync c?; }, a -> br { sync b?; }; }\n"
                  "system P, Q;");
    EXPECT_EQ(e.run(), (Names{"P.a->s + Q.a->r", "P.a->bs + Q.a->br", "-"}));
}

// Q's receiver is disabled because v is 0. Unlike the binary sender on lonely above, which is
// dropped without a partner, a broadcast sender still gives a record of its own.
TEST(TransitionFilter, BroadcastSenderWithoutReceiversFiresAlone)
{
    Enumeration e("broadcast chan b; int v = 0;\n"
                  "process P() { state a, s; init a; trans a -> s { sync b!; }; }\n"
                  "process Q() { state a, r; init a; trans a -> r { guard v > 0; sync b?; }; }\n"
                  "system P, Q;");
    EXPECT_EQ(e.run(), (Names{"P.a->s", "-"}));
}

// A offers two receivers and B three, so one sender gives 2 * 3 = 6 records. They count like a
// number whose lowest digit is A's choice: A changes with every record, B only after each two.
TEST(TransitionFilter, BroadcastCombinationsVaryTheLowestProcessFastest)
{
    Enumeration e("broadcast chan b;\n"
                  "process S() { state a, s; init a; trans a -> s { sync b!; }; }\n"
                  "process A() { state a, r1, r2; init a; trans a -> r1 { sync b?; }, a -> r2 { sync b?; }; }\n"
                  "process B() { state a, r1, r2, r3; init a;\n"
                  "  trans a -> r1 { sync b?; }, a -> r2 { sync b?; }, a -> r3 { sync b?; }; }\n"
                  "system S, A, B;");
    EXPECT_EQ(e.run(), (Names{"S.a->s + A.a->r1 + B.a->r1", "S.a->s + A.a->r2 + B.a->r1",
                              "S.a->s + A.a->r1 + B.a->r2", "S.a->s + A.a->r2 + B.a->r2",
                              "S.a->s + A.a->r1 + B.a->r3", "S.a->s + A.a->r2 + B.a->r3", "-"}));
}

TEST(TransitionFilter, CommittedLocationsRestrictWhatIsOffered)
{
    // P and Q have the same three kinds of edge from a as from the committed k, so moving one of
    // them to k changes only what commitment allows. R has no committed location, and its internal
    // edge must vanish as soon as another process is in one.
    const std::string model =
        "chan c; broadcast chan b;\n"
        "process P() { state a, k, x, y, z; commit k; init a;\n"
        "  trans a -> x {}, k -> x {}, a -> y { sync c!; }, k -> y { sync c!; }, a -> z { sync b!; }, k -> z { sync b!; }; }\n"
        "process Q() { state a, k, x, y, z; commit k; init a;\n"
        "  trans a -> x {}, k -> x {}, a -> y { sync c?; }, k -> y { sync c?; }, a -> z { sync b?; }, k -> z { sync b?; }; }\n"
        "process R() { state a, x; init a; trans a -> x {}; }\n"
        "system P, Q, R;";
    struct Case {
        std::vector<std::pair<std::string, std::string>> moves;
        Names expected;
    } cases[] = {
        {{}, {"P.a->x", "Q.a->x", "R.a->x", "P.a->y + Q.a->y", "P.a->z + Q.a->z", "-"}},
        // Only the committed sender's internal edge; the pair and the broadcast through it.
        {{{"P", "k"}}, {"P.k->x", "P.k->y + Q.a->y", "P.k->z + Q.a->z", "-"}},
        // A committed receiver admits the pair and the broadcast it takes part in.
        {{{"Q", "k"}}, {"Q.k->x", "P.a->y + Q.k->y", "P.a->z + Q.k->z", "-"}},
    };
    for (const Case& c : cases) {
        // A fresh model, filter and sink for each case, so that records of an earlier case cannot
        // show up in the next.
        Enumeration e(model);
        EXPECT_EQ(e.run(c.moves), c.expected) << "moves: " << c.moves.size();
    }
}

// C starts in a committed location while P and Q could broadcast from ordinary ones. Since neither
// of them is committed, their synchronisation is held back and only C's own edge is put.
TEST(TransitionFilter, BroadcastWithoutCommittedPartnerIsNotOfferedInACommittedState)
{
    Enumeration e("broadcast chan b;\n"
                  "process P() { state a, z; init a; trans a -> z { sync b!; }; }\n"
                  "process Q() { state a, z; init a; trans a -> z { sync b?; }; }\n"
                  "process C() { state k, x; commit k; init k; trans k -> x {}; }\n"
                  "system P, Q, C;");
    EXPECT_EQ(e.run(), (Names{"C.k->x", "-"}));
}

// Neither the urgent channels nor P's urgent location removes a record or changes the order; the
// pair on u and the broadcast on ub come out as they would on ordinary channels.
TEST(TransitionFilter, UrgentChannelsAreEnumeratedLikeOthers)
{
    Enumeration e("urgent chan u; urgent broadcast chan ub;\n"
                  "process P() { state a, b, c; urgent a; init a; trans a -> b { sync u!; }, a -> c { sync ub!; }; }\n"
                  "process Q() { state a, b, c; init a; trans a -> b { sync u?; }, a -> c { sync ub?; }; }\n"
                  "system P, Q;");
    EXPECT_EQ(e.run(), (Names{"P.a->b + Q.a->b", "P.a->c + Q.a->c", "-"}));
}

// The sender's index is an expression over a variable: i is 1, so c[i] is c[1] and only the second
// of Q's three receivers matches.
TEST(TransitionFilter, ChannelArraysSynchroniseOnTheEvaluatedChannel)
{
    Enumeration e("chan c[3]; int i = 1;\n"
                  "process P() { state a, b; init a; trans a -> b { sync c[i]!; }; }\n"
                  "process Q() { state a, b0, b1, b2; init a;\n"
                  "  trans a -> b0 { sync c[0]?; }, a -> b1 { sync c[1]?; }, a -> b2 { sync c[2]?; }; }\n"
                  "system P, Q;");
    EXPECT_EQ(e.run(), (Names{"P.a->b + Q.a->b1", "-"}));
}

// The id range 0 to 32 includes both ends, hence 33 instances of R. The 8,589,934,592 combinations
// exceed what 32 bits can count, and the filter must throw before it puts any record.
TEST(TransitionFilter, TooManyBroadcastCombinationsThrowAndReturnTheState)
{
    // 33 receiving processes with two receivers each: 2^33 combinations.
    Enumeration e("broadcast chan b;\n"
                  "process S() { state a, s; init a; trans a -> s { sync b!; }; }\n"
                  "process R(const int[0, 32] id) { state a, x, y; init a; trans a -> x { sync b?; }, a -> y { sync b?; }; }\n"
                  "system S, R;");
    SymbolicState* state = e.model.initial();
    try {
        e.filter.tryPut(state);
        // Reached only when nothing was thrown; FAIL also leaves the test at once, so the checks
        // below are not run.
        FAIL() << "expected SuccessorException";
    } catch (const SuccessorException& ex) {
        EXPECT_STREQ(ex.what(), "$Combinatorial_explosion_caused_overflow");
        // The second text names the channel; the first, checked below, has to mention the sender's
        // source location.
        EXPECT_STREQ(ex.getSecond(), "b");
        EXPECT_NE(std::string(ex.getFirst()).find("S.a"), std::string::npos) << ex.getFirst();
    }
    EXPECT_TRUE(e.sink.edges.empty());
    // Getting the same pointer from the next allocation shows that tryPut released the state
    // although it threw.
    EXPECT_EQ(SymbolicState::allocate(e.model.system.get()), state) << "the state went back to the pool";
    // The allocation above took the state out of the pool again, so the test has to give it back.
    SymbolicState::release(state);
}
