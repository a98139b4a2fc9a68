// Inputs a front end may pass on from its user that once crashed or stalled
// the engine process or lost part of a model: each is answered and the
// conversation goes on.
#include "support/conversation.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string chain(const std::string& term, const std::string& op, size_t terms)
{
    std::string text = term;
    text.reserve(terms * (term.size() + op.size()));
    for (size_t k = 1; k < terms; ++k)
        text += op + term;
    return text;
}

// A one-template XML model with the global declarations and the guard.
std::string model(const std::string& declarations, const std::string& guard = "")
{
    std::string xml = "<nta><declaration>" + declarations +
                      "</declaration><template><name>P</name><location id=\"a\"><name>A</name></location>"
                      "<location id=\"b\"><name>B</name></location><init ref=\"a\"/>"
                      "<transition><source ref=\"a\"/><target ref=\"b\"/>";
    if (!guard.empty())
        xml += "<label kind=\"guard\">" + guard + "</label>";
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
    conversation::Script script;
    script.input = requests + "version\n";
    Reply reply;
    reply.output = conversation::run(VELTAR_SERVER_PATH, script, reply.status);
    EXPECT_EQ(0u, reply.output.find("ok\n.\n"));
    reply.output = reply.output.substr(std::min<size_t>(5, reply.output.size()));
    return reply;
}

std::string load(const std::string& xml) { return "newXMLSystem2\n" + xml + ".\n"; }

// Whether the output ends with the reply to the version request.
bool endsWithVersion(const std::string& output)
{
    const std::string last = "-- server...\n";
    size_t banner = output.rfind("ok\nCommunity VELTAR version ");
    return banner != std::string::npos && output.size() >= last.size() &&
           output.compare(output.size() - last.size(), last.size(), last) == 0 &&
           output.find('\n', banner + 3) == output.size() - 1;
}

const char* const kTooDeep = "$Expression_is_too_deep.._Limit_is_1000_nested_operators...\n";

TEST(HostileInput, AMillionTermSumIsRefusedAndTheEngineServesOn)
{
    Reply r = serve(load(model("int x = " + chain("1", "+", 1000000) + ";")));
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_EQ(0u, r.output.find(std::string("ok\nerror\n/nta/declaration.\n1 9 1 2010\n") + kTooDeep + ".\n0\n"))
        << r.output;
    EXPECT_TRUE(endsWithVersion(r.output)) << r.output;
}

TEST(HostileInput, LongGuardsTypedefChainsAndQueriesAreRefused)
{
    std::string typedefs = "typedef int t0;";
    for (int k = 0; k < 60000; ++k)
        typedefs += " typedef t" + std::to_string(k) + " t" + std::to_string(k + 1) + ";";
    Reply r = serve(load(model("int v;", chain("v == 0", " &amp;&amp; ", 50000))) + load(model(typedefs)) +
                    load(model("int v;")) + "modelCheck\nE<> " + chain("v == 1", " || ", 40000) + "\n.\n" +
                    "modelCheck\nE<> P.B\n.\n");
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_NE(std::string::npos,
              r.output.find(std::string("error\n/nta/template[1]/transition[1]/label[1].\n1 1 1 9997\n") + kTooDeep));
    EXPECT_NE(std::string::npos, r.output.find("$Type_is_too_deep.._Limit_is_1000_nested_types...\n"));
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
    EXPECT_EQ(0u, r.output.find("ok\nerror\n/nta/declaration.\n1 6 1 17\n"
                                "$State_vector_too_large.._Limit_is_1000000_variables...\n.\n0\nok\n.\n1\na[0] a[1] "))
        << r.output.substr(0, 400);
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
    EXPECT_EQ(0u, r.output.find("error\nProtocol violation when receiving system: NUL character in line 2\n.\n"
                                "ok\n.\n1\nv \n.\nt(0) \n.\nP\nP\n.\n.\n"
                                "error\nProtocol violation when receiving property: NUL character in line 1\n.\n"
                                "ok\nT\n"))
        << r.output;
    EXPECT_TRUE(endsWithVersion(r.output)) << r.output;
}

} // namespace
