// Inputs a front end may pass on from its user that once crashed or stalled
// the engine process or lost part of a model: each is answered and the
// conversation goes on.
#include "support/conversation.h"
#include "support/text_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using modeltext::chain;

// A one-template XML model with the global declarations and the guard.
std::string model(const std::string& declarations, const std::string& guard = "")
{
    // Both arguments go in as raw XML, so callers must write ampersands and less-than signs in a
    // guard as entities.
    std::string xml = "<nta><declaration>" + declarations +
                      "</declaration><template><name>P</name><location id=\"a\"><name>A</name></location>"
                      "<location id=\"b\"><name>B</name></location><init ref=\"a\"/>"
                      "<transition><source ref=\"a\"/><target ref=\"b\"/>";
    // With no guard the edge from A to B carries no label, which makes E<> P.B a query that holds.
    if (!guard.empty())
        xml += "<label kind=\"guard\">" + guard + "</label>";
    // The final newline matters: load() appends the terminating dot, which must stand on a line of
    // its own.
    return xml + "</transition></template><system>system P;</system></nta>\n";
}

struct Reply {
    std::string output;
    int status = 0;
};

// Runs the engine on the requests followed by a version request; the output
// without the greeting.
Reply serve(const std::string& requests)
{
    // The added version request probes survival: its reply can only come last if the engine got
    // through the earlier requests and kept running.
    conversation::Script script;
    script.input = requests + "version\n";
    Reply reply;
    reply.output = conversation::run(VELTAR_SERVER_PATH, script, reply.status);
    EXPECT_EQ(0u, reply.output.find("ok\n.\n"));
    // The greeting is five characters long. The min keeps substr from throwing when the engine
    // died before writing that much, so the test reports a failure instead.
    reply.output = reply.output.substr(std::min<size_t>(5, reply.output.size()));
    return reply;
}

std::string load(const std::string& xml) { return "newXMLSystem2\n" + xml + ".\n"; }

// Whether the output ends with the reply to the version request.
bool endsWithVersion(const std::string& output)
{
    const std::string last = "-- server...\n";
    // The last banner is taken, since a test may have caused other replies before it.
    size_t banner = output.rfind("ok\nCommunity VELTAR version ");
    // The size test comes before the subtraction, which would wrap on a short output. Searching
    // from banner + 3 skips the newline after "ok", so the next newline must be the very last
    // character: the version reply is one line with nothing behind it.
    return banner != std::string::npos && output.size() >= last.size() &&
           output.compare(output.size() - last.size(), last.size(), last) == 0 &&
           output.find('\n', banner + 3) == output.size() - 1;
}

// Written as a load reply carries it: dots within the text are doubled and a single dot closes it,
// hence two dots in the middle and three at the end.
const char* const kTooDeep = "$Expression_is_too_deep.._Limit_is_1000_nested_operators...\n";

TEST(HostileInput, AMillionTermSumIsRefusedAndTheEngineServesOn)
{
    Reply r = serve(load(model("int x = " + chain("1", "+", 1000000) + ";")));
    EXPECT_EQ(0, r.status) << r.output;
    // The expression starts in column 9, after "int x = ". The end, 2010, fits 1001 ones and 1000
    // plus signs (2001 columns, end exclusive), so the refusal points at the part that reached the
    // limit, not at the whole sum.
    EXPECT_EQ(0u, r.output.find(std::string("ok\nerror\n/nta/declaration.\n1 9 1 2010\n") + kTooDeep + ".\n0\n"))
        << r.output;
    EXPECT_TRUE(endsWithVersion(r.output)) << r.output;
}

TEST(HostileInput, LongGuardsTypedefChainsAndQueriesAreRefused)
{
    // Each typedef names the one before it, so t60000 lies 60000 steps away from int.
    std::string typedefs = "typedef int t0;";
    for (int k = 0; k < 60000; ++k)
        typedefs += " typedef t" + std::to_string(k) + " t" + std::to_string(k + 1) + ";";
    // The first two models are refused. The third must load, because both queries after it need a
    // model, and the last query shows that checking still works after a refused one.
    Reply r = serve(load(model("int v;", chain("v == 0", " &amp;&amp; ", 50000))) + load(model(typedefs)) +
                    load(model("int v;")) + "modelCheck\nE<> " + chain("v == 1", " || ", 40000) + "\n.\n" +
                    "modelCheck\nE<> P.B\n.\n");
    EXPECT_EQ(0, r.status) << r.output;
    // Columns count the decoded text, where each escaped ampersand is one character: 1000
    // comparisons of 6 and 999 joins of 4 make 9996 columns, from 1 to 9997 exclusive.
    EXPECT_NE(std::string::npos,
              r.output.find(std::string("error\n/nta/template[1]/transition[1]/label[1].\n1 1 1 9997\n") + kTooDeep));
    EXPECT_NE(std::string::npos, r.output.find("$Type_is_too_deep.._Limit_is_1000_nested_types...\n"));
    // A property error is sent without doubled dots, unlike the load errors above, so kTooDeep
    // can't be used here. The verdict of the next query must follow directly.
    EXPECT_NE(std::string::npos,
              r.output.find("error\n$Expression_is_too_deep._Limit_is_1000_nested_operators.\n.\nok\nT\n"))
        << r.output;
    EXPECT_TRUE(endsWithVersion(r.output)) << r.output;
}

TEST(HostileInput, HugeArraysAreRefusedAtOnce)
{
    // int a[100000000] grew until the host ran out of memory.
    Reply r = serve(load(model("int a[100000000];")) + load(model("int[0,1] a[100000];")) + "getInitialState\n");
    EXPECT_EQ(0, r.status) << r.output.substr(0, 400);
    // Columns 6 to 17 cover the brackets and the nine digits between them. The second array, with
    // 100000 elements, is below the limit and its load reply lists the variables.
    EXPECT_EQ(0u, r.output.find("ok\nerror\n/nta/declaration.\n1 6 1 17\n"
                                "$State_vector_too_large.._Limit_is_1000000_variables...\n.\n0\nok\n.\n1\na[0] a[1] "))
        << r.output.substr(0, 400);
    // The last element's name shows that the long list of variables is written out in full.
    EXPECT_NE(std::string::npos, r.output.find(" a[99999] \n.\n"));
    EXPECT_TRUE(endsWithVersion(r.output)) << r.output.substr(r.output.size() - std::min<size_t>(400, r.output.size()));
}

TEST(HostileInput, ANulCharacterInATextBlockIsRefused)
{
    // Everything after a NUL was ignored and the rest checked as if whole:
    // here the broken declaration of y and the false conjunct.
    std::string cut = "<nta><declaration>int x;\n";
    cut += '\0';
    cut += " int y = ;</declaration><system>system;</system></nta>\n";
    std::string query = "E<> P.B";
    query += '\0';
    query += " && false\n";
    Reply r = serve(load(cut) + load(model("int v;")) + "modelCheck\n" + query + ".\n" + "modelCheck\nE<> P.B\n.\n");
    EXPECT_EQ(0, r.status) << r.output;
    // A block with a NUL gets a bare error, whereas a model with mistakes gets "ok" and then its
    // entries. The good model and the good query in between show that each refused block was read
    // up to its dot line.
    EXPECT_EQ(0u, r.output.find("error\nProtocol violation when receiving system: NUL character in line 2\n.\n"
                                "ok\n.\n1\nv \n.\nt(0) \n.\nP\nP\n.\n.\n"
                                "error\nProtocol violation when receiving property: NUL character in line 1\n.\n"
                                "ok\nT\n"))
        << r.output;
    EXPECT_TRUE(endsWithVersion(r.output)) << r.output;
}

// The number of error and warning entries of a load reply, and its last one.
struct Entries {
    size_t count = 0;
    std::string last;
};
// An entry takes four lines: its kind, the path, the position and the message. The search pattern
// begins with the newline before the kind, which for the first entry is the one after "ok".
Entries entriesOf(const std::string& reply)
{
    Entries e;
    size_t at = 0;
    for (;;) {
        // npos is the largest size_t, so min picks the nearer match, or the only one, and gives
        // npos only when neither kind is left.
        at = std::min(reply.find("\nerror\n/nta", at), reply.find("\nwarning\n/nta", at));
        if (at == std::string::npos)
            break;
        ++e.count;
        // The three nested searches pass the ends of the kind, path and position lines, leaving
        // next at the newline just before the message.
        size_t next = reply.find('\n', reply.find('\n', reply.find('\n', at + 1) + 1) + 1);
        size_t end = reply.find('\n', next + 1);
        e.last = reply.substr(next + 1, end - next - 1);
        // Resuming here rather than behind the message keeps its closing newline in reach, which
        // the pattern needs to match the following entry.
        at = next;
    }
    return e;
}

TEST(HostileInput, AWordOfUnknownBytesIsOneErrorAndRepliesHoldAtMostAThousandEntries)
{
    // 100 KB of non-ASCII bytes gave 100,001 entries; 2 MB of them 125 MB.
    std::string word;
    for (int k = 0; k < 50000; ++k)
        word += "\xc3\xa9";
    Reply one = serve(load(model("int " + word + ";")));
    EXPECT_EQ(0, one.status);
    // Columns count bytes: 50000 two-byte characters starting in column 5 end at 100005. The
    // scanner and the parser each report the word once.
    EXPECT_EQ(0u, one.output.find("ok\nerror\n/nta/declaration.\n1 5 1 100005\n$Unknown_symbol.\n"
                                  "error\n/nta/declaration.\n1 5 1 100005\n$syntax_error: $unexpected T_ERROR.\n.\n0\n"))
        << one.output.substr(0, 400);

    std::string noise;
    // The five bytes are repeated 400000 times. The space after the second hex escape also ends
    // it; otherwise the letter a would be read as another hex digit.
    while (noise.size() < 2000000)
        noise += "\xc3\xa9 a ";
    Reply many = serve(load(model(noise)));
    EXPECT_EQ(0, many.status);
    EXPECT_LT(many.output.size(), 200000u);
    Entries e = entriesOf(many.output);
    EXPECT_EQ(1000u, e.count);
    // Only the start is compared, as the number of suppressed entries depends on how the parser
    // recovers from the noise.
    EXPECT_EQ(0u, e.last.find("$Too_many_errors_and_warnings.._")) << e.last;
    EXPECT_TRUE(endsWithVersion(many.output));

    std::string duplicates;
    // The bound is inclusive: 2001 declarations, of which the first is valid and 2000 are
    // duplicates.
    for (int k = 0; k <= 2000; ++k)
        duplicates += "int x; ";
    Reply counted = serve(load(model(duplicates)));
    e = entriesOf(counted.output);
    EXPECT_EQ(1000u, e.count);
    // The summary is itself one of the 1000 entries, so 999 duplicates are listed and 2000 - 999 =
    // 1001 are left out.
    EXPECT_EQ("$Too_many_errors_and_warnings.._1001_more_are_not_shown...", e.last);
    EXPECT_NE(std::string::npos, counted.output.find("error\n/nta.\n0 0 0 0\n$Too_many_errors_and_warnings"));
}

TEST(HostileInput, ManyWarningsOfALoadedModelAreCappedToo)
{
    std::string body;
    // Each statement has no effect and earns one warning: 999 are listed and 1500 - 999 = 501 are
    // only counted.
    for (int k = 0; k < 1500; ++k)
        body += " v;";
    Reply r = serve(load(model("int v; void f() {" + body + " }")));
    Entries e = entriesOf(r.output);
    EXPECT_EQ(1000u, e.count) << r.output.substr(0, 300);
    EXPECT_EQ("$Too_many_errors_and_warnings.._501_more_are_not_shown...", e.last);
    // The summary takes the kind of the entries it stands for, here a warning, so it doesn't turn
    // a usable model into a refused one.
    EXPECT_NE(std::string::npos, r.output.find("warning\n/nta.\n0 0 0 0\n$Too_many_errors_and_warnings"));
    EXPECT_NE(std::string::npos, r.output.find(".\n1\nv \n")) << "the model is loaded";
}

TEST(HostileInput, DiagonalGuardsWithWideBoundsLoadAndAreChecked)
{
    // One extrapolation entry per value of n: 3-8 s for a million values, no
    // end for a hundred million.
    Reply r = serve(load(model("clock x, y; int[-100000000,100000000] n = 5;", "x - y &lt; n &amp;&amp; y &gt; 2")) +
                    "modelCheck\nE<> P.B\n.\nmodelCheck\nA[] x - y < 100000001\n.\n");
    EXPECT_EQ(0, r.status) << r.output;
    // Neither clock is reset, so x - y stays 0, below n = 5, and B is reached once y exceeds 2.
    // Only this first verdict is compared; the second query has to finish so that the version
    // reply can follow.
    EXPECT_EQ(0u, r.output.find("ok\n.\n1\nn \n.\nt(0) x y \n.\nP\nP\n.\n.\nok\nT\n")) << r.output;
    EXPECT_TRUE(endsWithVersion(r.output)) << r.output;
}

TEST(HostileInput, ALoopThatNeverEndsEndsTheEvaluationNotTheEngine)
{
    // Loading the first model and checking the second never ended.
    Reply r = serve(load(model("int f() { while (true) { } return 0; } int v = f();")) +
                    load(model("int g() { int i = 0; while (true) { i = 0; } return i; }", "g() == 0")) +
                    "modelCheck\nE<> P.B\n.\n");
    EXPECT_EQ(0, r.status) << r.output;
    // The initialiser of v runs f while the model loads, so the load itself is refused. Columns 18
    // to 22 are the word "true", the condition of the endless loop.
    EXPECT_EQ(0u, r.output.find("ok\nerror\n/nta/declaration.\n1 18 1 22\n"
                                "$Evaluation_takes_too_long.._Limit_is_16777216_loop_iterations_and_calls...\n.\n0\n"))
        << r.output;
    // Here the loop sits in a guard, which is evaluated only during the check: the model loads,
    // and the query is answered with the letter E instead of T or F.
    EXPECT_NE(std::string::npos, r.output.find("ok\nE\n")) << r.output;
    EXPECT_TRUE(endsWithVersion(r.output)) << r.output;
}

} // namespace
