// The limits of the robust search's rows of kept loops: a search that meets
// one leaves a loop untested, and then answers "maybe" for a goal it did not
// find (E<>* N, A[]* M); a search that meets none, or meets one where no row
// it leaves out could have been tested, keeps its definite answer. The
// limits are lowered here so that small models meet them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "checker_fixture.h"
#include "robust_models.h"

namespace verifiertest {
namespace {

RobustLoopLimits limitsWith(size_t loopsPerState, size_t loopsPerRow, size_t rowsPerState, size_t keptStates)
{
    RobustLoopLimits limits;
    limits.loopsPerState = loopsPerState;
    limits.loopsPerRow = loopsPerRow;
    limits.rowsPerState = rowsPerState;
    limits.keptStates = keptStates;
    return limits;
}

struct LimitCase {
    const char* name;
    std::string model;
    RobustLoopLimits limits;
    const char* query;
    const char* answer;  // T or F: the exact answer, which the setting may weaken; N or M: under every setting
};

/// Under one setting per representation, extrapolation and trace option (the
/// robust search has its own order).
void expectAnswers(const LimitCase& test)
{
    const RobustLimitsScope scope(test.limits);
    Checker c(test.model);
    std::set<std::tuple<Representation, Extrapolation, TraceChoice>> seen;
    for (const Setting& setting : everySetting()) {
        if (!seen.insert({setting.representation, setting.extrapolation, setting.trace}).second)
            continue;
        c.setOptions(setting.options());
        const std::string answer = test.answer;
        const std::vector<std::string> allowed = answer == "T" || answer == "F"
                                                     ? allowedAnswers(test.query, answer, setting.representation,
                                                                      setting.extrapolation)
                                                     : std::vector<std::string>{answer};
        const std::string verdict = c.verdict(test.query);
        EXPECT_NE(allowed.end(), std::find(allowed.begin(), allowed.end(), verdict))
            << test.name << ": " << test.query << " under " << setting.text() << ": answered " << verdict
            << ", expected " << allowed.front();
    }
}

TEST(RobustLimits, AGoalNotFoundWhereALimitLeftALoopUntestedIsMaybe)
{
    const RobustLoopLimits none;
    const std::string noReset = threeLoopsWithoutReset();
    const LimitCase cases[] = {
        {"no limit met", THREE_LOOPS, none, "E<>* P.c && x > 2", "T"},
        {"no limit met", THREE_LOOPS, none, "A[]* P.c imply x <= 1", "F"},
        {"no limit met", noReset, none, "E<>* P.c && x > 2", "F"},
        {"no limit met", noReset, none, "A[]* P.c imply x <= 1", "T"},
        // One kind of loop kept per stacked state: the rows lack loops.
        {"loops per state", THREE_LOOPS, limitsWith(1, 32, 64, 65536), "E<>* P.c && x > 2", "N"},
        {"loops per state", noReset, limitsWith(1, 32, 64, 65536), "E<>* P.c && x > 2", "N"},
        {"loops per state", noReset, limitsWith(1, 32, 64, 65536), "A[]* P.c imply x <= 1", "M"},
        // Two loops in a row: the drifting row of three is cut short.
        {"loops per row", THREE_LOOPS, limitsWith(16, 2, 64, 65536), "E<>* P.c && x > 2", "N"},
        {"loops per row", THREE_LOOPS, limitsWith(16, 2, 64, 65536), "A[]* P.c imply x <= 1", "M"},
        // No rows at all.
        {"rows per state", THREE_LOOPS, limitsWith(16, 32, 0, 65536), "E<>* P.c && x > 2", "N"},
        {"rows per state", THREE_LOOPS, limitsWith(16, 32, 0, 65536), "A[]* P.c imply x <= 1", "M"},
        // Three state copies kept in loops on the whole stack: not one loop
        // of a few nodes each.
        {"kept states", THREE_LOOPS, limitsWith(16, 32, 64, 3), "E<>* P.c && x > 2", "N"},
        {"kept states", noReset, limitsWith(16, 32, 64, 3), "E<>* P.c && x > 2", "N"},
        {"kept states", noReset, limitsWith(16, 32, 64, 3), "A[]* P.c imply x <= 1", "M"},
        // Where every loop bounds y3 and none resets it, no row can drift, so
        // cutting rows short or testing none leaves nothing untested.
        {"loops per row, no row possible", noReset, limitsWith(16, 1, 64, 65536), "E<>* P.c && x > 2", "F"},
        {"rows per state, no row possible", noReset, limitsWith(16, 32, 0, 65536), "A[]* P.c imply x <= 1", "T"},
    };
    for (const LimitCase& test : cases)
        expectAnswers(test);
}

}  // namespace
}  // namespace verifiertest
