/*
 * Drives the base builder by direct calls, with no parser, to pin what a subclass gets when it
 * overrides nothing but positions and reports. Grammar callbacks left alone either do nothing or
 * throw an exception that names them. The formatted report calls end in the two handlers, which
 * record the text and, for errors, the span in effect at that moment. Each test makes its own
 * builder, so no reports carry over.
 */
#include "lang/abstract_builder.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using ORVA::AbstractBuilder;
using ORVA::NotSupportedException;

// The smallest usable builder: records reports with the span in effect.
struct ReportingBuilder : AbstractBuilder {
    std::vector<std::string> errors, warnings;
    // Runs parallel to errors: handleError pushes to both, so index k in each describes the same
    // report. Warnings keep no span.
    std::vector<ORVA::position_t> errorSpans;

    void addPosition(uint32_t, int, int, const std::string&) override {}
    void handleError(const std::string& message) override
    {
        errors.push_back(message);
        errorSpans.push_back(position);
    }
    void handleWarning(const std::string& message) override { warnings.push_back(message); }
};

TEST(AbstractBuilder, AnswersNoTypeAndIgnoresDone)
{
    ReportingBuilder builder;
    EXPECT_FALSE(builder.isType("int"));
    EXPECT_FALSE(builder.isType(""));
    builder.done();
    builder.parseBegin();
    builder.parseAbort();
    EXPECT_TRUE(builder.errors.empty());
}

TEST(AbstractBuilder, RefusesUnimplementedOperationsByName)
{
    ReportingBuilder b;
    // Messages are compared whole, so the bare "property" is the full text expected, not a prefix.
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { b.typePop(); }, "typePop is not supported"},
        {[&] { b.typeDuplicate(); }, "typeDuplicate is not supported"},
        {[&] { b.exprNar(3); }, "exprNar is not supported"},
        {[&] { b.declInitialieserList(2); }, "declInitialieserList is not supported"},
        {[&] { b.switchStatement(); }, "switchStatement is not supported"},
        {[&] { b.process("P"); }, "process is not supported"},
        {[&] { b.property(); }, "property"},
        {[&] { b.addChanPriority(','); }, "addChanPriority"},
        {[&] { b.procPriority("P"); }, "procPriority"},
        {[&] { b.ssQueryEnd(); }, "ssQueryEnd"},
    };
    for (const auto& [call, message] : cases) {
        try {
            call();
            ADD_FAILURE() << "expected NotSupportedException \"" << message << "\"";
        } catch (const NotSupportedException& e) {
            EXPECT_EQ(message, e.what());
        }
    }
}

TEST(AbstractBuilder, ReportsAtNoPositionUntilOneIsSet)
{
    ReportingBuilder builder;
    builder.errorf("first");
    builder.setPosition(4, 9);
    builder.errorf("second");
    ASSERT_EQ(2u, builder.errorSpans.size());
    // The end lies before the start, which marks a span as absent.
    EXPECT_EQ(ORVA::position_t(0, -1), builder.errorSpans[0]);
    EXPECT_EQ(ORVA::position_t(4, 9), builder.errorSpans[1]);
}

TEST(AbstractBuilder, FormattedReportsKeepAtMost255Characters)
{
    ReportingBuilder builder;
    // With 300 characters the cut falls at 255, so the "!" that the warning appends as character
    // 301 is lost too and both reports come out equal.
    const std::string longText(300, 'x');
    builder.errorf("%s", longText.c_str());
    builder.warningf("%s!", longText.c_str());
    ASSERT_EQ(1u, builder.errors.size());
    EXPECT_EQ(std::string(255, 'x'), builder.errors[0]);
    ASSERT_EQ(1u, builder.warnings.size());
    EXPECT_EQ(std::string(255, 'x'), builder.warnings[0]);
    // The percent sign arrives as an argument and must survive; formatting the finished text a
    // second time would read "% p" as a conversion.
    builder.errorf("%s", "100% plain");
    EXPECT_EQ("100% plain", builder.errors[1]);
}

} // namespace
