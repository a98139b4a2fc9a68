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

}  // namespace
}  // namespace verifiertest
