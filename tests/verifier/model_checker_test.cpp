// Verdicts of every query kind on small models with known answers, under
// each search order and state representation the options allow.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "checker_fixture.h"

namespace verifiertest {
namespace {

using Case = std::pair<const char*, const char*>;

const Case LINE_CASES[] = {
    {"E<> P.c", "T"},
    {"E<> P.b && x < 2", "F"},
    {"E<> P.b && x >= 2", "T"},
    {"A[] i <= 1", "T"},
    {"A[] i == 0", "F"},
    {"A[] P.a imply x <= 5", "T"},
    {"E<> deadlock", "T"},
    {"A[] not deadlock", "F"},
    {"E<> P.b && deadlock", "F"},
    {"E[] !P.c", "T"},
    {"E[] P.a", "F"},
    {"A<> P.b", "T"},
    {"A<> P.c", "F"},
    {"P.a --> P.b", "T"},
    {"P.b --> P.c", "F"},
    {"P.c --> i == 1", "T"},
    {"E<>* P.c", "T"},
    {"A[]* i <= 1", "T"},
    {"A[]* !P.c", "F"},
    {"sup: i", "T"},
};

TEST(ModelChecker, AnswersEveryQueryKindOnASmallModel)
{
    Checker c(LINE);
    for (const auto& [query, expected] : LINE_CASES)
        EXPECT_EQ(expected, c.verdict(query)) << query;
}

}  // namespace
}  // namespace verifiertest

namespace verifiertest {
namespace {

TEST(ModelChecker, EveryRepresentationAndOrderGivesTheSameOrTheApproximatedVerdict)
{
    for (Representation representation : REPRESENTATIONS)
        for (SearchOrder order : ORDERS) {
            Checker c(LINE, optionsWith(representation, order));
            for (const auto& [query, exact] : LINE_CASES)
                EXPECT_EQ(allowedAnswers(query, exact, representation, Extrapolation::AUTOMATIC).front(),
                          c.verdict(query))
                    << query << " representation " << number(representation) << " order " << number(order);
        }
}

/// Keeps the lower/upper setting of the broadcasts it receives.
struct LowerUpperSetting : pipeline::Connectable {
    void setProperty(const pipeline::PropertyKey* key, const void* value) override
    {
        if (key == &pipeline::key::EXTRAPOLATE_LU)
            lowerUpper = *static_cast<const bool*>(value);
    }
    bool lowerUpper = false;
};

TEST(ModelChecker, RobustChecksUseTheMaximalBoundsAndNoLowerUpperSubsumption)
{
    // Plain reachability uses the lower/upper abstraction in both forms; a
    // robust check of the same model under the same options uses neither.
    for (Extrapolation extrapolation : {Extrapolation::AUTOMATIC, Extrapolation::LOCAL, Extrapolation::LOWER_UPPER}) {
        base::OptionsRecord o;
        o.extrapolation = extrapolation;
        Checker c(LINE, o);
        for (const char* query : {"E<> P.c", "E<>* P.c", "A[]* i <= 1", "A[] i <= 1"}) {
            const bool robust = std::string(query).find('*') != std::string::npos;
            EXPECT_EQ("T", c.verdict(query)) << query;
            LowerUpperSetting sent;
            c.checker->broadcastSettings(&sent);
            EXPECT_EQ(!robust, sent.lowerUpper) << query << " extrapolation " << number(extrapolation);
            EXPECT_EQ(!robust, c.checker->getStateStore()->getLowerUpperSubsumption() != nullptr)
                << query << " extrapolation " << number(extrapolation);
        }
    }
}

/// R and Q both receive S's broadcast, which S sends once x >= 1.
const char* const BROADCAST = "broadcast chan go;\n"
                              "process S() { clock x; state s0, s1; init s0; trans s0 -> s1 { guard x >= 1; sync go!; }; }\n"
                              "process R() { state r0, r1; init r0; trans r0 -> r1 { sync go?; }; }\n"
                              "process Q() { state q0, q1; init q0; trans q0 -> q1 { sync go?; }; }\n"
                              "system S, R, Q;";

TEST(ModelChecker, OneExistsAtATimeSoThatItsProcessWideTablesStayItsOwn)
{
    // With reuse on, a second model checker over another model would clear
    // the channel table and the "#tau" clock of the first, whose reused
    // compilation would then enumerate its synchronisations by the other
    // model's channels. Building the second is refused before it touches them.
    for (const TraceChoice trace : {TraceChoice::SOME, TraceChoice::FASTEST}) {
        Setting setting{SearchOrder::BREADTH_FIRST, Representation::ZONES, Extrapolation::AUTOMATIC, Reduction::NONE,
                        trace};
        base::OptionsRecord o = setting.options();
        o.reuse = true;
        Checker first(BROADCAST, o);
        Checker::Outcome before = first.check("E<> R.r1 && Q.q1");
        ASSERT_EQ("T", before.verdict);
        const std::string steps = first.replay(*before.job);
        const int32_t tau = SymbolicState::getTauClock();

        modeltext::Model other = modeltext::read("process P() { clock y; state p0; init p0; }\nsystem P;");
        ASSERT_TRUE(other.ok()) << other.errors();
        EXPECT_THROW(base::Pointer<ModelChecker>(new ModelChecker(other.get(), o)), Bug) << "trace " << number(trace);

        EXPECT_EQ(tau, SymbolicState::getTauClock()) << "trace " << number(trace);
        Checker::Outcome after = first.check("E<> R.r1 && Q.q1");
        ASSERT_EQ("T", after.verdict) << "trace " << number(trace);
        EXPECT_EQ(steps, first.replay(*after.job)) << "trace " << number(trace);
        EXPECT_EQ("", first.validateTrace(*after.job)) << "trace " << number(trace);
        EXPECT_EQ("F", first.verdict("E<> R.r1 && !Q.q1")) << "a broadcast reaches both receivers";
    }
}

}  // namespace
}  // namespace verifiertest
