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
    for (int32_t representation : {0, 1, 2, 3})
        for (int32_t order : {0, 1, 2, 5}) {
            Checker c(LINE, optionsWith(representation, order));
            for (const auto& [query, exact] : LINE_CASES)
                EXPECT_EQ(allowedAnswers(query, exact, representation, 0).front(), c.verdict(query))
                    << query << " representation " << representation << " order " << order;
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
    for (int32_t extrapolation : {0, 3, 4}) {
        base::OptionsRecord o;
        o.extrapolation = extrapolation;
        Checker c(LINE, o);
        for (const char* query : {"E<> P.c", "E<>* P.c", "A[]* i <= 1", "A[] i <= 1"}) {
            const bool robust = std::string(query).find('*') != std::string::npos;
            EXPECT_EQ("T", c.verdict(query)) << query;
            LowerUpperSetting sent;
            c.checker->broadcastSettings(&sent);
            EXPECT_EQ(!robust, sent.lowerUpper) << query << " extrapolation " << extrapolation;
            EXPECT_EQ(!robust, c.checker->getStateStore()->getLowerUpperSubsumption() != nullptr)
                << query << " extrapolation " << extrapolation;
        }
    }
}

}  // namespace
}  // namespace verifiertest
