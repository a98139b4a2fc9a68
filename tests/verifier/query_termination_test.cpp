// Queries that end wherever a plain search of their model ends: fastest
// traces over loops in which no time passes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "checker_fixture.h"

namespace verifiertest {
namespace {

/// The steps any check here may take; the most one that ends takes is about 40.
constexpr int64_t STEPS = 2000;

/// One option setting a front end can choose.
struct Choice {
    int32_t order, representation, extrapolation, trace;

    base::OptionsRecord options() const
    {
        static const int32_t kinds[4][2] = {{0, 0}, {1, 0}, {2, 3}, {2, 1}};
        base::OptionsRecord o = optionsWith(representation, order, kinds[trace][0], kinds[trace][1]);
        o.extrapolation = extrapolation;
        return o;
    }
    std::string text() const
    {
        return "order " + std::to_string(order) + ", representation " + std::to_string(representation) +
               ", extrapolation " + std::to_string(extrapolation) + ", trace " + std::to_string(trace);
    }
    /// Whether the answer is exact: no approximating store or extrapolation.
    bool exact() const { return representation < 2 && extrapolation != 4; }
};

/// Every combination of the values given.
std::vector<Choice> choices(std::vector<int32_t> orders, std::vector<int32_t> representations,
                            std::vector<int32_t> extrapolations, std::vector<int32_t> traces)
{
    std::vector<Choice> all;
    for (int32_t o : orders)
        for (int32_t r : representations)
            for (int32_t e : extrapolations)
                for (int32_t t : traces)
                    all.push_back({o, r, e, t});
    return all;
}

// ---- Fastest traces ----

// The first way found to g, through w, takes 10 time units; the fastest one,
// through m1, m2 and m3, one. In s time passes only through its loop, which
// may also be taken without delay.
const char* const ZERO_TIME_DETOUR =
    "clock x, y;\n"
    "process P() { state s { y <= 1 }, w, m1, m2, m3, g; init s;\n"
    "  trans s -> s { assign y = 0; }, s -> w {}, w -> g { guard x >= 10; },\n"
    "        s -> m1 { guard x >= 1; }, m1 -> m2 {}, m2 -> m3 {}, m3 -> g {}; }\n"
    "system P;";

// Wherever the plain search finds g, the search for the fastest trace ends
// too, with the way through m1. (Breadth-first without extrapolation the
// plain search never reaches w: each turn of the loop makes a zone of w that
// covers the one still waiting.)
TEST(FastestTraces, EndOverLoopsWithoutDelayWhereverThePlainSearchEnds)
{
    const SearchBudgetScope budget(STEPS);
    for (const Choice& choice : choices({0, 1, 2, 5}, {0, 1}, {0, 1, 2, 3, 4}, {3})) {
        Choice plain = choice;
        plain.trace = 0;
        if (Checker(ZERO_TIME_DETOUR, plain.options()).verdict("E<> P.g") != "T")
            continue;
        Checker c(ZERO_TIME_DETOUR, choice.options());
        Checker::Outcome out = c.check("E<> P.g");
        ASSERT_EQ("T", out.verdict) << choice.text();
        ASSERT_FALSE(out.job->getTrace().isNull()) << choice.text();
        EXPECT_EQ(" | P.s\nP.s->m1 | P.m1\nP.m1->m2 | P.m2\nP.m2->m3 | P.m3\nP.m3->g | P.g\n", c.replay(*out.job))
            << choice.text();
        EXPECT_EQ("", c.validateTrace(*out.job)) << choice.text();
    }
}

}  // namespace
}  // namespace verifiertest
