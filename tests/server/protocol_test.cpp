/*
 * Checks the framing that requests and replies share, where a line holding a single dot ends a
 * block, using Streams to supply the input and capture the output. Besides the text returned, the
 * reading tests check where reading stops, because a reader that takes too much or too little
 * would misread the next request.
 */
#include "server/protocol.h"
#include "streams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

using servertest::Streams;

TEST(SendString, DoublesDotsAndEndsWithADotLine)
{
    struct Case {
        const char* text;
        // In "1.0" the dot is doubled and the closing dot is put straight after the text; two dots
        // become four plus the closing one.
        const char* sent;
    } cases[] = {{"", ".\n"}, {"1.0", "1..0.\n"}, {"a\nb.", "a\nb...\n"}, {"..", ".....\n"}};
    for (const Case& c : cases) {
        Streams s("");
        server::sendString(c.text);
        EXPECT_EQ(s.output(), c.sent) << c.text;
    }
}

TEST(ReadBlock, EndsAtALineHoldingASingleDot)
{
    struct Case {
        const char* input;
        bool complete;
        const char* block;
        int after;  // the next character left in the input
    } cases[] = {
        {"one\ntwo\n.\nX", true, "one\ntwo\n", 'X'},
        {"a\r\nb\r\n.\r\nX", true, "a\nb\n", 'X'},
        {".\n.\nX", true, ".\n", 'X'},  // a first line "." is text
        {"a\n. \n.\n", true, "a\n. \n", EOF},
        {"a\nb\n", false, "", EOF},
        {"", false, "", EOF},
    };
    for (const Case& c : cases) {
        Streams s(c.input);
        std::string block;
        EXPECT_EQ(server::readBlock(block), c.complete) << c.input;
        // The content of an incomplete block isn't specified, so it is compared only after
        // success.
        if (c.complete) {
            EXPECT_EQ(block, c.block) << c.input;
        }
        EXPECT_EQ(s.next(), c.after) << c.input;
    }
}

TEST(SkipBlock, StopsAfterTheDotLineOrAtTheEnd)
{
    struct Case {
        const char* input;
        int after;
    } cases[] = {{"1 2 3\n.\nX", 'X'}, {"..\nX\n.\nY", 'Y'}, {"no end", EOF}, {"", EOF}};
    for (const Case& c : cases) {
        Streams s(c.input);
        server::skipBlock();
        EXPECT_EQ(s.next(), c.after) << c.input;
    }
}

TEST(ReadLine, KeepsCarriageReturnsAndCapsTheStoredLength)
{
    // Of the 300 characters 99 are stored, but the whole line is consumed, so the next read yields
    // "last", which counts as a line even without a newline.
    Streams s("abc\r\n" + std::string(300, 'y') + "\nlast");
    std::string line;
    ASSERT_TRUE(server::readLine(line, 99));
    EXPECT_EQ(line, "abc\r");
    ASSERT_TRUE(server::readLine(line, 99));
    EXPECT_EQ(line, std::string(99, 'y'));
    ASSERT_TRUE(server::readLine(line, 99));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(server::readLine(line, 99));
}

} // namespace
