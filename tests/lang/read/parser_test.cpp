/*
 * Drives the parser through its string and file entry points and compares the builder calls, error
 * messages, spans and results with fixed expectations. The parse and parseProperty helpers give
 * each text a fresh recording builder; tests that need a prepared or reused builder call the entry
 * points directly. While a parse runs, the builder is reachable through the global orva_builder,
 * so several tests check that this pointer is null again afterwards. Much of the rest covers what
 * a failed parse leaves behind, on the builder as well as in the scanner, since the next text has
 * to start clean.
 */
#include "lang/read/parser.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "read_support.h"

namespace {

using namespace ORVA;
using veltar_test::parse;
using veltar_test::parseProperty;
using veltar_test::Parsed;
using veltar_test::RecordingBuilder;

TEST(ParserMessages, KeyTableMapsEveryEnglishMessage)
{
    const std::pair<const char*, const char*> rows[] = {
        {"syntax error", "$syntax_error"},
        {"memory exhausted", "$memory_exhausted"},
        {"syntax error, unexpected %s", "$syntax_error: $unexpected %s"},
        {"syntax error: cannot back up", "$syntax_error: $cannot_back_up"},
        {"syntax error, unexpected %s, expecting %s", "$syntax_error: $unexpected %s, $expecting %s"},
        {"syntax error, unexpected %s, expecting %s or %s",
         "$syntax_error: $unexpected %s, $expecting %s $or %s"},
        {"syntax error, unexpected %s, expecting %s or %s or %s",
         "$syntax_error: $unexpected %s, $expecting %s $or %s $or %s"},
        {"syntax error, unexpected %s, expecting %s or %s or %s or %s",
         "$syntax_error: $unexpected %s, $expecting %s $or %s $or %s $or %s"},
    };
    for (const auto& [english, key] : rows) {
        EXPECT_STREQ(key, orva_message_key(english));
    }
    // Messages without a row come back unchanged. The samples are near misses: a plural, a
    // capital, another format letter and an extra character.
    for (const char* other : {"", "syntax errors", "Syntax error", "syntax error, unexpected %d",
                              "memory exhausted!"}) {
        EXPECT_STREQ(other, orva_message_key(other));
    }
}

TEST(ParserMessages, SyntaxErrorsNameTheUnexpectedAndExpectedTokens)
{
    struct Case {
        const char* text;
        int part;
        bool newSyntax;
        const char* message;
        int result;
    };
    // The result tells recovery from giving up: 0 means that an error was reported and the parser
    // still reached the end, as with "int x = ; int y;", while -1 means that the parse failed. A
    // row with two messages, such as "x = $", has them joined by a blank, because errors() joins
    // every report.
    const Case cases[] = {
        {"x >", PART_GUARD, true, "$syntax_error: $unexpected $end", -1},
        {"int x = ; int y;", PART_DECLARATION, true, "$syntax_error: $unexpected ';'", 0},
        {"int x )", PART_DECLARATION, true,
         "$syntax_error: $unexpected ')', $expecting ';' $or ','", -1},
        {"x", 16, true, "$syntax_error: $unexpected T_ID", -1},
        {"x", -1, false, "$syntax_error: $unexpected T_ID", -1},
        {"", 16, true, "$syntax_error: $unexpected $end", -1},
        {"int x[3;", PART_DECLARATION, true, "$syntax_error: $unexpected ';'", -1},
        {"x <", PART_EXPRESSION, true, "$syntax_error: $unexpected $end", -1},
        {"x y", PART_EXPRESSION, true, "$syntax_error: $unexpected T_ID, $expecting $end", -1},
        {"x'y", PART_EXPRESSION, true, "$syntax_error: $unexpected T_ID, $expecting $end", -1},
        {"f(x'' ;", PART_EXPRESSION, true,
         "$syntax_error: $unexpected ';', $expecting ',' $or ')'", -1},
        {"x.'", PART_EXPRESSION, true, "$syntax_error: $unexpected '''", -1},
        {"typedef int T", PART_DECLARATION, true,
         "$syntax_error: $unexpected $end, $expecting ';' $or ','", -1},
        {"x = $", PART_ASSIGN, true, "$Unknown_symbol $syntax_error: $unexpected T_ERROR", -1},
        {"process P() { state s; init s; trans s -> s { sync c; }; }", PART_DECLARATION, true,
         "$syntax_error: $unexpected ';'", -1},
        {"chan priority a;", PART_LOCAL_DECL, true, "$syntax_error: $unexpected T_PRIORITY", -1},
        {"process P() { state s; init s; }", PART_LOCAL_DECL, true,
         "$syntax_error: $unexpected T_PROCESS, $expecting $end", -1},
        {"system P Q;", PART_SYSTEM, true,
         "$syntax_error: $unexpected T_ID, $expecting T_LT $or ';' $or ','", 0},
    };
    for (const auto& c : cases) {
        Parsed p = parse(c.text, c.part, c.newSyntax);
        EXPECT_EQ(c.message, p.errors()) << "text: " << c.text;
        EXPECT_EQ(c.result, p.result) << "text: " << c.text;
    }
}

TEST(ParserMessages, ErrorsSitAtTheLookaheadOrTheLastToken)
{
    Parsed end = parse("x >", PART_GUARD);
    ASSERT_EQ(1u, end.builder.errors.size());
    // Positions do not start at zero for each text, so the start of the first reported line serves
    // as the base. In "x >" the last token covers characters 2 to 3, and the error at the end of
    // the text is placed there.
    const int32_t base = int32_t(end.builder.lines[0].position);
    EXPECT_EQ(position_t(base + 2, base + 3), end.builder.errors[0].span);

    Parsed paren = parse("int x )", PART_DECLARATION);
    ASSERT_EQ(1u, paren.builder.errors.size());
    const int32_t start = int32_t(paren.builder.lines[0].position);
    // Here the offending token exists: the closing parenthesis is character 6 of "int x )", so the
    // span is 6 to 7.
    EXPECT_EQ(position_t(start + 6, start + 7), paren.builder.errors[0].span);
}

TEST(ParserMessages, ErrorsSoonAfterAnErrorAreNotReported)
{
    // Fewer than three tokens shifted since the last error: no new message.
    Parsed p = parse("int a = ; b ; int c = ;", PART_DECLARATION);
    EXPECT_EQ(0, p.result);
    // Three places are wrong: the two empty initialisers and the lone b. Only two messages arrive,
    // because b follows the first error too closely. Before the last semicolon the tokens int, c
    // and = have been shifted, which is enough to report again.
    EXPECT_EQ(2u, p.builder.errors.size());
}

TEST(Parser, EmptyDeclarationsAreAccepted)
{
    Parsed p = parse("", PART_DECLARATION);
    EXPECT_EQ(0, p.result);
    EXPECT_EQ("", p.calls());
    EXPECT_EQ("", p.errors());
    // Empty input is a complete declaration part, so nothing may be rolled back.
    EXPECT_EQ(0, p.builder.aborted);
}

TEST(Parser, BuilderModelErrorsAreReportedVerbatimAndParsingGoesOn)
{
    RecordingBuilder builder;
    builder.failing = "procGuard";
    // The percent signs would be altered if the message were ever used as a format string.
    builder.failure = "$Bad_guard 100% %s %n";
    EXPECT_EQ(0, parseModelPart("x > 1", builder, true, PART_GUARD, ""));
    ASSERT_EQ(1u, builder.errors.size());
    EXPECT_EQ("$Bad_guard 100% %s %n", builder.errors[0].message);
    // The recording builder logs an operation before it throws, so the last log entry is the
    // failing procGuard itself and its span must be the one reported.
    EXPECT_EQ(builder.log.back().span, builder.errors[0].span);

    // The other operations of the same action still run.
    RecordingBuilder property;
    property.failing = "declExprList";
    EXPECT_EQ(0, parsePropertyFromString("sup: a", property, true));
    // declExprList throws, yet exprUnary and property follow it. The recorder changes its depths
    // before throwing, so those later calls still find the operand they need.
    EXPECT_EQ("exprId(a) declExprList(1) exprUnary(93) property()", veltar_test::join(property.calls()));
    EXPECT_EQ(1u, property.errors.size());
}

TEST(Parser, SuccessiveTextsHaveDisjointSpans)
{
    Parsed first = parse("x > 1", PART_GUARD);
    Parsed second = parse("x > 1", PART_GUARD);
    // Takes the largest end of all calls, since the last call logged need not reach furthest.
    int32_t firstEnd = 0;
    for (const auto& c : first.builder.log) firstEnd = std::max(firstEnd, c.span.end);
    for (const auto& c : second.builder.log) EXPECT_GT(c.span.start, firstEnd);
    EXPECT_GT(second.builder.lines[0].position, uint32_t(firstEnd));
}

TEST(Parser, StackLimitReportsMemoryExhausted)
{
    // The limit lies between the two depths tried: 250 parentheses exhaust the stack and 150 do
    // not. Parentheses produce no builder calls, so the accepted text logs just exprId(x).
    const std::string deep = std::string(250, '(') + "x" + std::string(250, ')');
    Parsed p = parse(deep, PART_EXPRESSION);
    EXPECT_EQ(-1, p.result);
    EXPECT_EQ("$memory_exhausted", p.errors());
    EXPECT_EQ(1, p.builder.aborted);

    const std::string shallow = std::string(150, '(') + "x" + std::string(150, ')');
    Parsed q = parse(shallow, PART_EXPRESSION);
    EXPECT_EQ(0, q.result);
    EXPECT_EQ("exprId(x)", q.calls());

    std::string nested = "void f() {";
    // The blocks are never closed, so without the limit this would end in a syntax error at the
    // end of the text. The message therefore shows which failure came first. Blocks use up the
    // stack faster than parentheses: 120 are too many here.
    for (int i = 0; i < 120; ++i) nested += "{";
    Parsed blocks = parse(nested, PART_DECLARATION);
    EXPECT_EQ(-1, blocks.result);
    EXPECT_EQ("$memory_exhausted", blocks.errors());
}

// A parse that gives up, or whose text ends inside a construct it opened,
// leaves the builder's stacks as they were before it.
TEST(Parser, ParseThatEndsEarlyRestoresTheBuilder)
{
    struct Case {
        const char* text;
        int part;
    };
    // Each text stops or fails while something is still open: an operand, a function body, a
    // quantifier's scope or an edge. Together they cover the different stacks that must be
    // unwound.
    const Case cases[] = {
        {"x >", PART_GUARD},
        {"void f() { x = 1;", PART_DECLARATION},
        {"void f() { int x = ; ", PART_DECLARATION},
        {"void f() { { int y = ; } x; }", PART_DECLARATION},
        {"forall (i : int[0,3]) a[i] <", PART_INVARIANT},
        {"a[forall (i : int[0,3]) i <] > 0", PART_INVARIANT},
        {"process P() { state s; init s; trans s -> s { guard 1", PART_DECLARATION},
    };
    for (const auto& c : cases) {
        RecordingBuilder builder;
        // The starting depths are deliberately not zero, so that restoring them can be told from
        // merely clearing them.
        builder.fragments = 2; // left by earlier texts
        builder.types = 1;
        int result = parseModelPart(c.text, builder, true, c.part, "");
        EXPECT_EQ(-1, result) << c.text;
        EXPECT_EQ(1, builder.aborted) << c.text;
        EXPECT_EQ(2, builder.fragments) << c.text;
        EXPECT_EQ(1, builder.types) << c.text;
        EXPECT_EQ(0, builder.openScopes) << c.text;

        // The next text with the same builder reads normally.
        EXPECT_EQ(0, parseModelPart("int z;", builder, true, PART_DECLARATION, "")) << c.text;
        EXPECT_EQ(1, builder.aborted) << c.text;
        EXPECT_EQ(2, builder.fragments);
        EXPECT_EQ(1, builder.types);
    }
}

TEST(Parser, CleanPartsKeepTheirResultOnTheBuilder)
{
    RecordingBuilder builder;
    EXPECT_EQ(0, parseModelPart("x < 5", builder, true, PART_INVARIANT, ""));
    // An invariant part leaves its expression on the stack for the caller; that is one fragment.
    EXPECT_EQ(1, builder.fragments);
    EXPECT_EQ(0, builder.aborted);
    // A recovered error inside a closed construct is not an early end (the
    // operand read before the error stays behind).
    EXPECT_EQ(0, parseModelPart("(x <) && y", builder, true, PART_INVARIANT, ""));
    // Starting from 1, the second text adds two: the stranded operand and the result of the whole
    // expression.
    EXPECT_EQ(3, builder.fragments);
    EXPECT_EQ(0, builder.aborted);
}

// A builder that implements reports only: every construct leaves the parse.
struct ReportsOnly : AbstractBuilder {
    std::vector<std::string> errors;
    int lines = 0;
    // Number of the addPosition call that throws, counted from 1; the default 0 never matches,
    // because lines is incremented before the comparison.
    int throwOnLine = 0;
    void addPosition(uint32_t, int, int, const std::string&) override
    {
        if (++lines == throwOnLine) throw std::runtime_error("line table full");
    }
    void handleError(const std::string& m) override { errors.push_back(m); }
    void handleWarning(const std::string&) override {}
};

TEST(Parser, ExceptionsLeaveTheParseAndTheScannerClean)
{
    ReportsOnly refusing;
    try {
        parseModelPart("int x;", refusing, true, PART_DECLARATION, "");
        // Reached only if nothing was thrown; the explicit try block is there so that the message
        // can be compared as well as the type.
        ADD_FAILURE() << "expected NotSupportedException";
    } catch (const NotSupportedException& e) {
        EXPECT_STREQ("typeInt is not supported", e.what());
    }
    EXPECT_EQ(nullptr, orva_builder);

    // An exception inside a comment: the next text starts in the normal
    // condition, with no pending start token and no stale buffer.
    ReportsOnly failing;
    // The first line is reported when the text starts and the second at the line break inside the
    // comment, so the exception leaves the scanner in the middle of that comment.
    failing.throwOnLine = 2;
    EXPECT_THROW(parsePropertyFromString("/* a\n b */ p", failing, true), std::runtime_error);
    EXPECT_EQ(nullptr, orva_builder);

    // If the scanner were still in its comment condition, x > 1 would be swallowed and no calls
    // would be logged.
    Parsed next = parse("x > 1 // c", PART_GUARD);
    EXPECT_EQ(0, next.result);
    EXPECT_EQ("", next.errors());
    EXPECT_EQ("exprId(x) exprNar(1) exprBinary(25) procGuard()", next.calls());
}

// A builder that starts a parse of its own from inside an operation.
struct Reentering : RecordingBuilder {
    void exprId(const char* name) override
    {
        RecordingBuilder::exprId(name);
        RecordingBuilder inner;
        // The inner parse must be refused before it replaces the global builder. Its exception
        // then travels out through the outer parse, which has to clear that global on the way.
        parseModelPart("y", inner, true, PART_EXPRESSION, "");
    }
};

TEST(Parser, RefusesAParseInsideAParse)
{
    Reentering builder;
    EXPECT_THROW(parseModelPart("x + 1", builder, true, PART_EXPRESSION, ""), std::logic_error);
    EXPECT_EQ(nullptr, orva_builder);
    Parsed next = parse("x + 1", PART_EXPRESSION);
    EXPECT_EQ("exprId(x) exprNar(1) exprBinary(0)", next.calls());
}

TEST(Parser, ReadsFiles)
{
    std::string model;
    // The declarations come to 20,890 characters, so reading in pieces is exercised as well as
    // parsing.
    for (int i = 0; i < 2000; ++i) model += "int v" + std::to_string(i) + ";\n";
    model += "process P() { state s; init s; } system P;";
    FILE* file = tmpfile();
    ASSERT_NE(nullptr, file);
    fputs(model.c_str(), file);
    // Besides going back to the start, the rewind is what permits reading after writing on the
    // same stream.
    rewind(file);
    RecordingBuilder builder;
    EXPECT_EQ(0, parseModelFromFile(file, builder, true));
    // The stream still belongs to the caller after the parse, so the test closes it; tmpfile then
    // removes the file.
    fclose(file);
    EXPECT_EQ("", veltar_test::join(builder.errorMessages()));
    // One entry for the start of the text plus one for each of the 2000 line breaks.
    EXPECT_EQ(2001u, builder.lines.size());
    EXPECT_EQ("done()", builder.calls().back());
    int declared = 0;
    // rfind with position 0 can match only at the very start, so this is a prefix test that adds 1
    // for each declVar call.
    for (const auto& c : builder.calls()) declared += c.rfind("declVar(", 0) == 0;
    EXPECT_EQ(2000, declared);

    FILE* queries = tmpfile();
    ASSERT_NE(nullptr, queries);
    fputs("E<> p\nA[] q\n", queries);
    rewind(queries);
    RecordingBuilder properties;
    EXPECT_EQ(0, parsePropertyFromFile(queries, properties, false));
    fclose(queries);
    // Each line is a query of its own and ends in its own property() call, although no separator
    // other than the line break stands between them.
    EXPECT_EQ("exprId(p) exprUnary(60) property() exprId(q) exprUnary(63) property()",
              veltar_test::join(properties.calls()));
}

TEST(Parser, NoFileMeansNoInput)
{
    RecordingBuilder builder;
    EXPECT_EQ(-1, parseModelFromFile(nullptr, builder, true));
    EXPECT_EQ(-1, parsePropertyFromFile(nullptr, builder, true));
    // A missing file is turned down before the builder hears anything: no calls and no line
    // entries.
    EXPECT_TRUE(builder.log.empty());
    EXPECT_TRUE(builder.lines.empty());
    EXPECT_EQ(nullptr, orva_builder);
    // A following string parse reads its string, not standard input.
    EXPECT_EQ(0, parseModelPart("x", builder, true, PART_EXPRESSION, ""));
    EXPECT_EQ("exprId(x)", veltar_test::join(builder.calls()));
}

TEST(Parser, PathNamesTheTextInTheLineTable)
{
    RecordingBuilder builder;
    parseModelPart("x\n> 1", builder, true, PART_GUARD, "/nta/template[1]/transition[4]/label[2]");
    ASSERT_EQ(2u, builder.lines.size());
    EXPECT_EQ("/nta/template[1]/transition[4]/label[2]", builder.lines[0].path);
    EXPECT_EQ("/nta/template[1]/transition[4]/label[2]", builder.lines[1].path);
    // The second line begins after "x" and the line break, hence offset 2.
    EXPECT_EQ(2, builder.lines[1].offset);
}

} // namespace
