/*
 * Runs the request reader and the number reader over tables of inputs and compares results,
 * refusals and leftovers. For the request reader, each case first puts its text behind the
 * protocol channel with Streams, then reads groups, and the next character of the channel shows
 * where reading stopped. The number reader needs no channel and takes its text directly.
 */
#include "server/protocol.h"
#include "server/request.h"
#include "streams.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using servertest::Streams;

// Only a line that is exactly a dot ends a group, so "1 ." and ". " stay in the text. The X behind
// the dot line must still be unread, which shows that the reader takes nothing past its own group.
TEST(RequestReader, GroupsJoinTheLinesBeforeTheDotLine)
{
    struct Case {
        const char* input;
        bool complete;
        const char* group;
        int after;
    } cases[] = {
        {"1 2\n3\n.\nX", true, "1 2\n3\n", 'X'},
        {".\nX", true, "", 'X'},
        {"1\r\n.\r\nX", true, "1\n", 'X'},  // carriage returns are dropped
        {"1 .\n. \n.\n", true, "1 .\n. \n", EOF},
        {"1 2\n", false, "", EOF},
        {"1 2", false, "", EOF},
    };
    for (const Case& c : cases) {
        Streams s(c.input);
        std::string group;
        server::RequestReader reader;
        EXPECT_EQ(reader.group(group), c.complete) << c.input;
        // When the input ends before the dot line, only the return value counts; the text left in
        // group is not compared.
        if (c.complete) {
            EXPECT_EQ(group, c.group) << c.input;
            EXPECT_NO_THROW(reader.check(false, "ended"));
        }
        EXPECT_EQ(s.next(), c.after) << c.input;
    }
}

// A line or a request over its limit is read to its end, and the refusal
// names the limit; the input ending first is refused with the message given.
TEST(RequestReader, OverALimitTheRequestIsReadToItsEndAndRefusedNamingTheLimit)
{
    struct Case {
        std::string input;
        // In the first case two lines of 100 digits pass the line limit of 1000 but together
        // exceed 150. A line of 100 digits with its newline makes 101, so limits of 100 and 101
        // still accept it.
        size_t lineLimit, limit;
        bool complete;
        const char* message;
    } cases[] = {
        {std::string(100, '7') + "\n" + std::string(100, '8') + "\n.\n.\nX", 1000, 150, true,
         "$Request_too_long._Limit_is_150_characters."},
        {"1\n" + std::string(101, '7') + "\n2\n.\n.\nX", 100, 1000, true,
         "$Request_line_too_long._Limit_is_100_characters."},
        {std::string(100, '7') + "\n.\n.\nX", 100, 101, true, nullptr},  // at both limits
        {"1\n" + std::string(101, '7'), 100, 1000, false, "$Request_line_too_long._Limit_is_100_characters."},
        {"1\n", 100, 1000, false, "ended"},
    };
    for (const Case& c : cases) {
        Streams s(c.input);
        std::string first, second;
        server::RequestReader reader(c.lineLimit, c.limit);
        // One reader takes both groups, and the second is read only if the first was complete.
        const bool complete = reader.group(first) && reader.group(second);
        EXPECT_EQ(complete, c.complete) << c.input.substr(0, 20);
        if (c.message == nullptr) {
            EXPECT_NO_THROW(reader.check(!complete, "ended"));
        } else {
            try {
                // With a line over its limit and the input ended as well, the limit's message wins
                // over "ended".
                reader.check(!complete, "ended");
                ADD_FAILURE() << "not refused: " << c.input.substr(0, 20);
            } catch (const ProtocolError& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
        // A refused request is still consumed through its second dot line, so the X comes next.
        EXPECT_EQ(s.next(), complete ? 'X' : EOF) << c.input.substr(0, 20);
    }
}

TEST(NumberReader, ReadsWholeTokensOnly)
{
    // The 32-bit limits themselves are accepted, and 2147483648, one above, is refused rather than
    // wrapped.
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {" 42", true, 42},          {"-7\n", true, -7},           {"+3", true, 3},
        {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},   {"12abc", false, 0},          {"1.5", false, 0},
        {"x", false, 0},            {"", false, 0},               {" \n ", false, 0},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        server::NumberReader reader(text);
        int32_t value = 0;
        EXPECT_EQ(reader.nextInt(value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(NumberReader, RealsAreFiniteUnlessAnyRealIsAsked)
{
    std::string text = "1.5 -2e3 inf nan 1.5x";
    server::NumberReader reader(text);
    double v = 0;
    ASSERT_TRUE(reader.nextReal(v));
    EXPECT_EQ(v, 1.5);
    ASSERT_TRUE(reader.nextReal(v));
    EXPECT_EQ(v, -2000);
    // The refused token is used up all the same: the next call gets nan.
    EXPECT_FALSE(reader.nextReal(v));  // inf
    EXPECT_TRUE(reader.nextAnyReal(v));  // nan
    EXPECT_TRUE(std::isnan(v));
    EXPECT_FALSE(reader.nextAnyReal(v));  // trailing text
    EXPECT_FALSE(reader.nextAnyReal(v));  // end
}

} // namespace
