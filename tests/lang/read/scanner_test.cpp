/*
 * Feeds short texts to the scanner and checks the tokens, spans, error messages and line records
 * that come back. Most tests pass a RecordingBuilder to scanText, then compare the returned tokens
 * with what the builder has collected; scanNames serves where token names alone matter. The
 * running position is shared by all scans and moves on with each text. Expected spans are
 * therefore worked out from its current value or from another token's start, and the test that
 * sets it puts it back.
 */
#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "read_support.h"

namespace {

using namespace ORVA;
using veltar_test::RecordingBuilder;
using veltar_test::scanNames;
using veltar_test::scanText;

TEST(Scanner, SplitsTextIntoTokens)
{
    struct Case {
        const char* text;
        const char* tokens;
    };
    // Several rows pin the longest match and its fallback: "i-->0" is one T_LEADSTO and not a
    // decrement followed by T_GT, and "x-u->y" holds one arrow, while "x-u+1" falls apart into
    // minus, u and plus. In the same way "A[]" is one token, but "A[x" gives 'A' and '['
    // separately. "$" and "#" may continue an identifier, and a letter after digits starts a new
    // token.
    const Case cases[] = {
        {"A", "'A'"},
        {"Ab A1 U W", "T_ID:Ab T_ID:A1 'U' 'W'"},
        {"E", "T_ID:E"},
        {"E<> E[] A<> A[]", "T_EF T_EG T_AF T_AG"},
        {"A[x", "'A' '[' T_ID:x"},
        {"A[]+ E<>+ A[]* E<>*", "T_AG_PLUS T_EF_PLUS T_AG_MULT T_EF_MULT"},
        {"i-->0", "T_ID:i T_LEADSTO T_NAT:0"},
        {"x-u->y", "T_ID:x T_UNCONTROL_ARROW T_ID:y"},
        {"x-u+1", "T_ID:x T_MINUS T_ID:u T_PLUS T_NAT:1"},
        {"a->b", "T_ID:a T_ARROW T_ID:b"},
        {"a$b#c _x9", "T_ID:a$b#c T_ID:_x9"},
        {"123abc", "T_NAT:123 T_ID:abc"},
        {"2147483647", "T_NAT:2147483647"},
        {"x = y := z", "T_ID:x T_ASSIGNMENT T_ID:y T_ASSIGNMENT T_ID:z"},
        {"+= -= *= /= %= |= &= ^= <<= >>=",
         "T_ASSPLUS T_ASSMINUS T_ASSMULT T_ASSDIV T_ASSMOD T_ASSOR T_ASSAND T_ASSXOR "
         "T_ASSLSHIFT T_ASSRSHIFT"},
        {"<? >? + - * / % | ^ << >> & || &&",
         "T_MIN T_MAX T_PLUS T_MINUS T_MULT T_DIV T_MOD T_OR T_XOR T_LSHIFT T_RSHIFT '&' "
         "T_BOOL_OR T_BOOL_AND"},
        {"<= >= < > == != ++ -- !", "T_LEQ T_GEQ T_LT T_GT T_EQ T_NEQ T_INCREMENT T_DECREMENT T_EXCLAM"},
        {". , ; : { } [ ] ( ) ? '", "'.' ',' ';' ':' '{' '}' '[' ']' '(' ')' '?' '''"},
        {"x' // rate\ny", "T_ID:x ''' T_ID:y"},
        {"a /* b\n c */ d", "T_ID:a T_ID:d"},
        {"a \\  \n b", "T_ID:a T_ID:b"},
        {"a\r\n\r\nb", "T_ID:a T_ID:b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.tokens, scanNames(c.text)) << "text: " << c.text;
    }
}

TEST(Scanner, UnknownCharactersAreReportedAndYieldTheErrorToken)
{
    struct Case {
        const char* text;
        // The syntax decides what counts as unknown: "=<" and "=>" are comparisons in old model
        // text but one error token each in the new syntaxes.
        int mask;
        const char* tokens;
        int errors;
    };
    // A blank or a valid token ends a run of unknown characters. In the row with three errors, the
    // bytes before "t", those after it and those after the blank are three runs. "a$#$b" has no
    // error because those characters stand inside an identifier.
    const Case cases[] = {
        {"$a", SYNTAX_NEW_MODEL_TEXT, "T_ERROR T_ID:a", 1},
        {"a \r b", SYNTAX_NEW_MODEL_TEXT, "T_ID:a T_ERROR T_ID:b", 1},
        {"\\ a", SYNTAX_NEW_MODEL_TEXT, "T_ERROR T_ID:a", 1},
        // A run of characters that start no token is one unknown symbol.
        {"\"#\x01\xc3", SYNTAX_NEW_MODEL_TEXT, "T_ERROR", 1},
        {"\xc3\xa9t\xc3\xa9 \xc3\xa9", SYNTAX_NEW_MODEL_TEXT, "T_ERROR T_ID:t T_ERROR T_ERROR", 3},
        {"a$#$b", SYNTAX_NEW_MODEL_TEXT, "T_ID:a$#$b", 0},
        {"1$#@2", SYNTAX_NEW_MODEL_TEXT, "T_NAT:1 T_ERROR T_NAT:2", 1},
        // The carriage return and the backslash start tokens of their own.
        {"$\r$\\\\@", SYNTAX_NEW_MODEL_TEXT, "T_ERROR T_ERROR T_ERROR T_ERROR T_ERROR T_ERROR", 6},
        {"@\r\n@", SYNTAX_NEW_PROPERTY_TEXT, "T_ERROR '\\n' T_ERROR", 2},
        {"x =< 5", SYNTAX_OLD_MODEL_TEXT, "T_ID:x T_LEQ T_NAT:5", 0},
        {"x => 5", SYNTAX_OLD_MODEL_TEXT, "T_ID:x T_GEQ T_NAT:5", 0},
        {"x =< 5", SYNTAX_NEW_MODEL_TEXT, "T_ID:x T_ERROR T_NAT:5", 1},
        {"x => 5", SYNTAX_NEW_PROPERTY_TEXT, "T_ID:x T_ERROR T_NAT:5", 1},
    };
    for (const auto& c : cases) {
        // A fresh builder for each row keeps the error count from including earlier rows.
        RecordingBuilder builder;
        std::string names;
        for (const auto& t : scanText(builder, c.text, c.mask)) {
            names += (names.empty() ? "" : " ") + t.text;
        }
        EXPECT_EQ(c.tokens, names) << "text: " << c.text;
        ASSERT_EQ(c.errors, int(builder.errors.size())) << "text: " << c.text;
        for (const auto& e : builder.errors) {
            EXPECT_EQ("$Unknown_symbol", e.message);
        }
    }
}

TEST(Scanner, AWordOfAHundredThousandOtherBytesIsOneError)
{
    // It was one error per byte: 100,001 entries, 5.7 MB of reply.
    std::string word;
    // Each round appends two bytes, so 50,000 rounds make a word of 100,000. The span checked
    // below has that length because positions count bytes, not characters.
    for (int k = 0; k < 50000; ++k)
        word += "\xc3\xa9";
    RecordingBuilder builder;
    std::vector<veltar_test::ScannedToken> tokens = scanText(builder, "int " + word + ";", SYNTAX_NEW_MODEL_TEXT);
    ASSERT_EQ(3u, tokens.size());
    EXPECT_EQ("T_ERROR", tokens[1].text);
    EXPECT_EQ(100000, tokens[1].span.end - tokens[1].span.start);
    ASSERT_EQ(1u, builder.errors.size());
    EXPECT_EQ("$Unknown_symbol", builder.errors.front().message);
}

TEST(Scanner, ErrorsAreReportedAtTheSpanOfTheOffendingText)
{
    RecordingBuilder builder;
    auto tokens = scanText(builder, "ab =< c", SYNTAX_NEW_MODEL_TEXT);
    ASSERT_EQ(1u, builder.errors.size());
    // The error carries the same span as the error token, which covers both characters of "=<".
    EXPECT_EQ(tokens[1].span, builder.errors[0].span);
    EXPECT_EQ(2, tokens[1].span.end - tokens[1].span.start);
}

TEST(Scanner, NumbersTheCharactersOnTheRunningPosition)
{
    RecordingBuilder builder;
    int32_t before = orva_running_position();
    auto tokens = scanText(builder, "ab  cd\nef", SYNTAX_NEW_MODEL_TEXT);
    // With the text starting at p, "ab" covers p to p + 2, the blanks take two positions, "cd"
    // covers p + 4 to p + 6, the line feed sits at p + 6 and "ef" ends at p + 9. The end of a span
    // is exclusive.
    const int32_t p = before + 1; // each text starts one past the last one
    ASSERT_EQ(3u, tokens.size());
    EXPECT_EQ(position_t(p, p + 2), tokens[0].span);
    EXPECT_EQ(position_t(p + 4, p + 6), tokens[1].span);
    EXPECT_EQ(position_t(p + 7, p + 9), tokens[2].span);
    ASSERT_EQ(2u, builder.lines.size());
    EXPECT_EQ(uint32_t(p), builder.lines[0].position);
    // Offsets count from the start of this text, whereas positions go on from earlier texts; lines
    // count from 1.
    EXPECT_EQ(0, builder.lines[0].offset);
    EXPECT_EQ(1, builder.lines[0].line);
    // The second line starts on its first character: column 0.
    EXPECT_EQ(uint32_t(p + 7), builder.lines[1].position);
    EXPECT_EQ(7, builder.lines[1].offset);
    EXPECT_EQ(2, builder.lines[1].line);
    EXPECT_EQ(p + 9, orva_running_position());

    // The first text ended at p + 9, so this one starts at p + 10 and the spans of two texts never
    // touch.
    RecordingBuilder next;
    auto again = scanText(next, "ab", SYNTAX_NEW_MODEL_TEXT);
    EXPECT_EQ(uint32_t(p + 10), next.lines[0].position);
    EXPECT_EQ(position_t(p + 10, p + 12), again[0].span);
}

TEST(Scanner, LineFeedsAreTokensOnlyInPropertyText)
{
    RecordingBuilder property;
    auto tokens = scanText(property, "p\n\nq", SYNTAX_NEW_PROPERTY_TEXT);
    ASSERT_EQ(3u, tokens.size());
    EXPECT_EQ("'\\n'", tokens[1].text);
    ASSERT_EQ(2u, property.lines.size());
    EXPECT_EQ(3, property.lines[1].line);

    EXPECT_EQ("T_ID:p T_ID:q", scanNames("p\n\nq"));
    EXPECT_EQ("T_ID:p '\\n' T_ID:q", scanNames("p\r\n\r\nq", SYNTAX_OLD_PROPERTY_TEXT));
}

TEST(Scanner, LinesInsideCommentsAndAfterBackslashesAreRegistered)
{
    RecordingBuilder comment;
    scanText(comment, "a /* x\ny */ b", SYNTAX_NEW_MODEL_TEXT);
    ASSERT_EQ(2u, comment.lines.size());
    EXPECT_EQ(2, comment.lines[1].line);

    RecordingBuilder joined;
    // Property text is used because a plain line feed would be a token there; the backslash
    // suppresses the token but not the line record.
    auto tokens = scanText(joined, "a \\\nb", SYNTAX_NEW_PROPERTY_TEXT);
    EXPECT_EQ(2u, tokens.size()); // no line-feed token
    EXPECT_EQ(2u, joined.lines.size());
}

TEST(Scanner, UnclosedCommentEndsTheInput)
{
    RecordingBuilder builder;
    // Counting from "a" at 0, the line feed is at 6 and "c" at 7, which is where the error is
    // expected.
    auto tokens = scanText(builder, "a /* b\nc", SYNTAX_NEW_MODEL_TEXT);
    ASSERT_EQ(1u, tokens.size());
    ASSERT_EQ(1u, builder.errors.size());
    EXPECT_EQ("$Comment_not_closed", builder.errors[0].message);
    // At the span of the last piece read inside the comment.
    EXPECT_EQ(tokens[0].span.start + 7, builder.errors[0].span.start);
    EXPECT_EQ(2u, builder.lines.size());
    // The next text starts in the normal condition again.
    EXPECT_EQ("T_ID:x", scanNames("x"));
}

TEST(Scanner, LongIdentifiersAreCutTo4000Characters)
{
    RecordingBuilder builder;
    const std::string word(4001, 'w');
    auto tokens = scanText(builder, word + " y", SYNTAX_NEW_MODEL_TEXT);
    ASSERT_EQ(2u, tokens.size());
    EXPECT_EQ("T_ID:" + std::string(4000, 'w'), tokens[0].text);
    // Only the text is cut. The span still covers all 4001 characters, so the positions of later
    // tokens stay right.
    EXPECT_EQ(4001, tokens[0].span.end - tokens[0].span.start);
    ASSERT_EQ(1u, builder.errors.size());
    EXPECT_EQ("$Identifier_is_too_long._Limit_length_is_4000.", builder.errors[0].message);

    // Exactly 4000 characters is the longest identifier without an error.
    RecordingBuilder exact;
    scanText(exact, std::string(4000, 'v'), SYNTAX_NEW_MODEL_TEXT);
    EXPECT_TRUE(exact.errors.empty());
}

TEST(Scanner, TypeNamesComeFromTheBuilder)
{
    RecordingBuilder builder;
    // The whole word is looked up, so "Tx" stays an identifier although it begins with a type
    // name.
    builder.typeNames = {"T"};
    std::string names;
    for (const auto& t : scanText(builder, "T Tx", SYNTAX_NEW_MODEL_TEXT)) names += t.text + " ";
    EXPECT_EQ("T_TYPENAME:T T_ID:Tx ", names);
}

TEST(Scanner, NumbersBeyond32BitsAreErrorsAtTheirSpan)
{
    // The values are one past the limit, one too long for 64 bits, and 2 to the power of 32, which
    // would become 0 if cut to 32 bits. Each must yield the limit itself as its value.
    for (const char* text : {"2147483648", "99999999999999999999999", "4294967296"}) {
        RecordingBuilder builder;
        auto tokens = scanText(builder, text, SYNTAX_NEW_MODEL_TEXT);
        ASSERT_EQ(1u, tokens.size()) << text;
        EXPECT_EQ("T_NAT:2147483647", tokens[0].text) << text;
        ASSERT_EQ(1u, builder.errors.size()) << text;
        EXPECT_EQ("$Number_is_too_large._Limit_is_2147483647.", builder.errors[0].message);
        EXPECT_EQ(tokens[0].span, builder.errors[0].span);
    }
}

TEST(Scanner, RunningPositionStopsInsteadOfWrapping)
{
    const int32_t saved = orva_running_position();
    // The text has 12 characters, so the position reaches the limit while it is being scanned.
    orva_set_running_position(INT32_MAX - 4);
    RecordingBuilder builder;
    auto tokens = scanText(builder, "abc defgh ij", SYNTAX_NEW_MODEL_TEXT);
    ASSERT_EQ(3u, tokens.size());
    int32_t last = 0;
    // At the limit spans may shrink to nothing, but starts must not go backwards and no end may
    // lie before its start.
    for (const auto& t : tokens) {
        EXPECT_GE(t.span.start, last);
        EXPECT_GE(t.span.end, t.span.start);
        EXPECT_LE(t.span.end, INT32_MAX);
        last = t.span.start;
    }
    EXPECT_EQ(INT32_MAX, orva_running_position());
    RecordingBuilder next;
    scanText(next, "x", SYNTAX_NEW_MODEL_TEXT);
    EXPECT_EQ(uint32_t(INT32_MAX), next.lines[0].position);
    // Other tests add to the running position to get their expected spans, which would overflow if
    // it stayed at the limit.
    orva_set_running_position(saved);
}

} // namespace
