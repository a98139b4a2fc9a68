/*
 * Drives a server::Job directly while Streams captures what it writes, to pin down when progress
 * reports appear and how they look. It also checks how an error text becomes a ProtocolError and
 * how result codes become verdict letters.
 */
#include "server/job.h"
#include "server/model_check.h"
#include "streams.h"

#include "model/errors.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using servertest::Streams;

size_t reports(const std::string& out)
{
    // A report is ten integers, each possibly negative, closed by a dot on the same line.
    std::regex report("progress\n-?[0-9]+( -?[0-9]+){9} \\.\n");
    return size_t(std::distance(std::sregex_iterator(out.begin(), out.end(), report), std::sregex_iterator()));
}

TEST(Job, FirstReportAtTheSecondTickThenAboutOneASecond)
{
    Streams s;
    PropInfo property;
    property.kind = PROPERTY_EF;
    base::Pointer<server::Job> job = new server::Job(property);
    job->tick();
    EXPECT_EQ(s.output(), "");
    job->tick();
    EXPECT_EQ(reports(s.output()), 1u) << s.output();
    EXPECT_EQ(s.output().substr(0, 11), "progress\n0 ") << "no Load statistic yet";
    for (int i = 0; i < 1000; ++i) job->tick();
    EXPECT_EQ(reports(s.output()), 1u) << "no second report within a second";
    // Ticks are counted whether or not they report: 2 + 1000.
    EXPECT_EQ(job->getTotal(), 1002);
}

TEST(Job, ReportErrorThrowsThePlainTextCut)
{
    PropInfo property;
    base::Pointer<server::Job> job = new server::Job(property);
    try {
        // The percent sign would be garbled if the text were used as a printf format.
        job->reportError("100% refused");
        FAIL() << "no exception";
    } catch (const ProtocolError& e) {
        EXPECT_STREQ(e.what(), "100% refused");
    }
    try {
        job->reportError(std::string(300, 'a').c_str());
        FAIL() << "no exception";
    } catch (const ProtocolError& e) {
        EXPECT_EQ(std::string(e.what()), std::string(255, 'a'));
    }
}

TEST(VerdictLetter, MapsTheCodesTwoToSix)
{
    EXPECT_EQ(server::verdictLetter(2), 'T');
    EXPECT_EQ(server::verdictLetter(3), 'F');
    EXPECT_EQ(server::verdictLetter(4), 'M');
    EXPECT_EQ(server::verdictLetter(5), 'N');
    EXPECT_EQ(server::verdictLetter(6), 'E');
    // Codes just outside the range, and 0, must throw rather than yield some letter.
    for (int code : {0, 1, 7}) EXPECT_THROW(server::verdictLetter(code), Bug) << code;
}

} // namespace
