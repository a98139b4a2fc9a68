/*
 * Checks the text and the source span that the model's exceptions carry to whoever catches them.
 */
#include <gtest/gtest.h>

#include "model/errors.h"

#include <boost/format.hpp>

TEST(ModelErrors, InitialStateUndefinedHasItsFixedText)
{
    InitialStateUndefinedException e;
    EXPECT_STREQ("The initial state is undefined", e.what());
}

TEST(ModelErrors, PositionedErrorsKeepMessageAndSpan)
{
    CompileError compile("$Initial_value_out_of_range", 12, 20);
    // The leading dollar sign is part of the stored text: what returns the message untouched.
    EXPECT_STREQ("$Initial_value_out_of_range", compile.what());
    EXPECT_EQ(ORVA::position_t(12, 20), compile.getPosition());
    CannotEvaluateExpression evaluation("Division by zero", 3, 7);
    EXPECT_STREQ("Division by zero", evaluation.what());
    EXPECT_EQ(ORVA::position_t(3, 7), evaluation.getPosition());
}

TEST(ModelErrors, BugTakesTheTextOfAFedFormat)
{
    Bug bug(boost::format("Operation %1% and %2% not supported.") % 1 % 2);
    EXPECT_STREQ("Operation 1 and 2 not supported.", bug.what());
    try {
        throw Bug("Not implemented");
    } catch (const std::logic_error& e) {
        EXPECT_STREQ("Not implemented", e.what());
    }
}
