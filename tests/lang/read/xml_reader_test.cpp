/*
 * Reads XML model documents through parseXMLBuffer and parseXMLFile into a RecordingBuilder and
 * compares the log of builder calls with the expected one. Faults show up in two ways: those in
 * the structure of the document leave the reader as an XMLStructureError, while those in the model
 * text are collected by the builder and reading goes on. Most tests go through readXML, which
 * keeps both kinds apart in a Read, and withTemplate, which wraps a template body in a complete
 * document. Tests that must prepare the builder first, or that read from a file, call the parser
 * directly.
 */
#include "lang/read/xml_reader.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <string>

#include <gtest/gtest.h>

#include "read_support.h"

namespace {

using namespace ORVA;
using veltar_test::join;
using veltar_test::RecordingBuilder;

// Holds all that one read leaves behind. When an XMLStructureError ends the read, result keeps its
// initial 0, so a 0 means success only together with an empty structureError.
struct Read {
    RecordingBuilder builder;
    int result = 0;
    std::string structureError; // the message of an XMLStructureError, if one left

    std::string calls() const { return join(builder.calls()); }
    std::string errors() const { return join(builder.errorMessages()); }
};

// Catches XMLStructureError alone; another exception goes on to the test and fails it. With
// logLines set, the log also holds an at(path) entry for each place the reader moves to, which
// most expectations leave out to stay short.
Read readXML(const std::string& document, bool logLines = false)
{
    Read r;
    r.builder.logLines = logLines;
    try {
        r.result = parseXMLBuffer(document.c_str(), r.builder, true);
    } catch (const XMLStructureError& e) {
        r.structureError = e.what();
    }
    return r;
}

// A document around one template body.
std::string withTemplate(const std::string& body, const std::string& system = "system P;")
{
    // The template is called P to match the default system text, so a log normally starts with
    // procBegin(P) and ends with process(P) done(). The body follows the name directly, and its
    // paths begin with /nta/template[1].
    return "<nta><template><name>P</name>" + body + "</template><system>" + system +
           "</system></nta>";
}

TEST(XMLReader, ReportsAWholeDocumentInOrder)
{
    const std::string document = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>int x;</declaration>
  <template>
    <name x="0" y="0">P</name>
    <parameter>int n</parameter>
    <location id="id0"><name>a</name></location>
    <location id="id1"><label kind="invariant">x &lt; 5</label></location>
    <init ref="id0"/>
    <transition>
      <source ref="id0"/><target ref="id1"/>
      <label kind="guard">x &gt; 1</label>
      <nail x="1" y="2"/>
    </transition>
  </template>
  <instantiation>Q = P(1);</instantiation>
  <system>system Q;</system>
</nta>)";
    Read r = readXML(document, true);
    EXPECT_EQ("", r.structureError);
    EXPECT_EQ(0, r.result);
    EXPECT_EQ("", r.errors());
    // The log shows the order the builder depends on: name and parameters come before procBegin,
    // and an invariant's expression comes before the procState that takes it. The second argument
    // of procState is 1 when there is such an expression. The location without a name is called
    // "_" plus its id, and the edge without attributes gets 1 and "SKIP". The nail causes no call.
    EXPECT_EQ("at(/nta/declaration) typeInt(0) typeDuplicate() declVar(x,0) typePop() "
              "at(/nta/template[1]/name) at(/nta/template[1]/parameter) typeInt(0) "
              "declParameter(n,0) at(/nta/template[1]) procBegin(P) "
              "at(/nta/template[1]/location[1]/name) at(/nta/template[1]/location[1]) "
              "procState(a,0) at(/nta/template[1]/location[2]/label[1]) exprId(x) exprNar(5) "
              "exprBinary(20) at(/nta/template[1]/location[2]) procState(_id1,1) "
              "at(/nta/template[1]) procStateInit(a) procEdgeBegin(a,_id1,1,\"SKIP\") "
              "at(/nta/template[1]/transition[1]/label[1]) exprId(x) exprNar(1) exprBinary(25) "
              "procGuard() procEdgeEnd(a,_id1) at(/nta/template[1]) procEnd() "
              "at(/nta/instantiation) instantiationBegin(Q,0,P) exprNar(1) "
              "instantiationEnd(Q,0,P,1) at(/nta/system) process(Q) done()",
              r.calls());
    // Here procState takes the invariant and procGuard the guard, so no expression may be missing
    // or left over at the end.
    EXPECT_TRUE(r.builder.underflows.empty());
    EXPECT_EQ(0, r.builder.fragments);
}

TEST(XMLReader, StructuralFaultsLeaveAsTheirOwnException)
{
    struct Case {
        const char* document;
        const char* message;
    };
    // The rows depend on how far the reader gets. "template" is a known tag in the wrong place and
    // "foo" is not known at all, hence two messages. Source must come before target: a target on
    // its own is reported as a missing source, and a second source as a missing target. A
    // reference without a ref attribute gives the same message as one to an id that does not
    // exist.
    const Case cases[] = {
        {"", "Unexpected end of XML document"},
        {"<nta/>", "Unexpected end of XML document"},
        {"<template/>", "$Missing_nta_element"},
        {"<nta><declaration>", "Unexpected end of XML document"},
        {"<nta><foo/></nta>", "Unknown tag in XML file"},
        {"<foo/>", "Unknown tag in XML file"},
        {"<nta><system>system P;</system>", "Unexpected end of XML document"},
        {"<nta><template><location><name>a</name></location></template></nta>",
         "Missing id attribute"},
        {"<nta><template><branchpoint/></template></nta>", "Missing id attribute"},
        {"<nta><template><location id=\"a\"/><init ref=\"b\"/></template></nta>",
         "Missing reference"},
        {"<nta><template><location id=\"a\"/><init ref=\"a\"/>"
         "<transition><target ref=\"a\"/></transition></template></nta>",
         "Missing source element"},
        {"<nta><template><location id=\"a\"/><init ref=\"a\"/>"
         "<transition><source ref=\"a\"/><source ref=\"a\"/></transition></template></nta>",
         "Missing target element"},
        {"<nta><template><location id=\"a\"/><init ref=\"a\"/>"
         "<transition><source/><target ref=\"a\"/></transition></template></nta>",
         "Missing reference"},
        {"<nta><template><location id=\"a\"/><init ref=\"a\"/>"
         "<transition><source ref=\"a\"/><target ref=\"zz\"/></transition></template></nta>",
         "Missing reference"},
        {"<nta><declaration>int x;</declaration><system></nta>", "Unexpected end of XML document"},
    };
    for (const auto& c : cases) {
        Read r = readXML(c.document);
        EXPECT_EQ(c.message, r.structureError) << "document: " << c.document;
    }
}

// A document that passes a size limit of the XML reader is refused with a
// message that names the limit, not as a document that ends early.
TEST(XMLReader, SizeLimitsAreNamedInTheRefusal)
{
    const std::string text = "$XML_text_too_long._Limit_is_10000000_bytes_in_one_text,_comment_or_attribute.";
    // One byte more than the limit, used below as a comment, as element text and as an attribute
    // value, which share one limit and one message.
    const std::string over(10000001, 'a');
    struct Case {
        std::string document;
        std::string message;
    } cases[] = {
        {"<nta><!--" + over + "--><system>system P;</system></nta>", text},
        {"<nta><declaration>" + over + "</declaration></nta>", text},
        {"<nta><template a='" + over + "'/></nta>", text},
        {"<nta><" + std::string(50001, 'n') + "/></nta>", "$XML_name_too_long._Limit_is_50000_bytes."},
        // Just within the limit the comment is read.
        {"<nta><!--" + std::string(9000000, 'a') + "-->", "Unexpected end of XML document"},
    };
    for (const Case& c : cases) {
        Read r = readXML(c.document);
        // Prints just the first 30 characters, since a failure would otherwise write out a
        // document of some ten million bytes.
        EXPECT_EQ(c.message, r.structureError) << c.document.substr(0, 30);
    }
}

TEST(XMLReader, LibxmlDiagnosticsStayOffTheStandardStreams)
{
    // Capturing starts before the first read and ends before the first expectation, so the
    // captured text comes from the readers alone and failure messages still reach the real output.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Read r = readXML("<nta><declaration>int x;</declaratio></nta>");
    // XML 1.0 does not allow this control character. The test asks only that some message is
    // given, not which one.
    Read bad = readXML("<nta>\x01</nta>");
    RecordingBuilder b;
    // A file that cannot be opened is reported by the return value -1, with no exception and no
    // call to the builder.
    int missing = parseXMLFile("/nonexistent/model.xml", b, true);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ("Unexpected end of XML document", r.structureError);
    EXPECT_NE("", bad.structureError);
    EXPECT_EQ(-1, missing);
    EXPECT_TRUE(b.log.empty());
    EXPECT_EQ("", out);
    EXPECT_EQ("", err);
}

TEST(XMLReader, EntitiesOfTheDocumentAreReplacedAndExternalOnesRefused)
{
    // An entity used to end the text it stood in: whatever followed it in
    // the declaration was dropped without a word.
    const std::string internal =
        "<!DOCTYPE nta [<!ENTITY decl \"int declared;\">]>"
        "<nta><declaration>&decl; int after;</declaration><template><name>P</name>"
        "<location id=\"a\"/><init ref=\"a\"/></template><system>system P;</system></nta>";
    // The entity expands where it stands, so "int declared;" is parsed ahead of "int after;" as if
    // both had been written in the declaration.
    Read r = readXML(internal);
    EXPECT_EQ("", r.structureError);
    EXPECT_EQ("typeInt(0) typeDuplicate() declVar(declared,0) typePop() typeInt(0) typeDuplicate() "
              "declVar(after,0) typePop() procBegin(P) procState(_a,0) procStateInit(_a) procEnd() process(P) done()",
              r.calls());

    // Nothing outside the text block is read: no file of the host, no URL.
    const std::string external =
        "<!DOCTYPE nta [<!ENTITY ext SYSTEM \"file:///etc/hostname\">]>"
        "<nta><declaration>int x; &ext;</declaration><system>system P;</system></nta>";
    Read e = readXML(external);
    EXPECT_EQ("External entities are not read", e.structureError);
    // The refusal comes before the declaration is parsed: even "int x;", which stands ahead of the
    // reference, is not declared.
    EXPECT_EQ(std::string::npos, e.calls().find("declVar"));
}

TEST(XMLReader, NamesAreCheckedIdentifiers)
{
    struct Case {
        const char* name;
        const char* reported; // location name given to the builder
        const char* error;
    };
    // Surrounding white space is trimmed, so " abc\n" is the name abc. Where there is no usable
    // name the location is still reported, under "_" plus its id. An absent or blank name does so
    // silently, a malformed one or a keyword with an error. Not every keyword is refused: "select"
    // passes, "control", "state" and "deadlock" do not.
    const Case cases[] = {
        {"<name> abc\n</name>", "abc", ""},
        {"<name>a$#</name>", "a$#", ""},
        {"<name>_x1</name>", "_x1", ""},
        {"<name>select</name>", "select", ""},
        {"", "_a", ""},
        {"<name/>", "_a", ""},
        {"<name>  </name>", "_a", ""}, // white space alone is no text
        {"<name>1abc</name>", "_a", "Invalid identifier"},
        {"<name>a b</name>", "_a", "Invalid identifier"},
        {"<name>a-b</name>", "_a", "Invalid identifier"},
        {"<name>\xc3\xa9t\xc3\xa9</name>", "_a", "Invalid identifier"},
        {"<name>control</name>", "_a", "$Keywords_are_not_allowed_here"},
        {"<name>state</name>", "_a", "$Keywords_are_not_allowed_here"},
        {"<name>deadlock</name>", "_a", "$Keywords_are_not_allowed_here"},
    };
    for (const auto& c : cases) {
        Read r = readXML(withTemplate(std::string("<location id=\"a\">") + c.name +
                                      "</location><init ref=\"a\"/>"));
        EXPECT_EQ("", r.structureError) << c.name;
        EXPECT_EQ(c.error, r.errors()) << c.name;
        // Looks for the one call of interest, because the rest of the log is the same for each
        // row.
        EXPECT_NE(std::string::npos, r.calls().find("procState(" + std::string(c.reported) + ",0)"))
            << c.name << ": " << r.calls();
    }
}

TEST(XMLReader, NameReportsSitAtTheName)
{
    Read r = readXML(withTemplate("<location id=\"a\"><name>1x</name></location><init ref=\"a\"/>"));
    ASSERT_EQ(1u, r.builder.errors.size());
    // Absolute positions depend on what was scanned earlier in the process, so the start of the
    // name is taken from the line record with its path. The expected span then covers the two
    // characters of "1x".
    auto line = std::find_if(r.builder.lines.begin(), r.builder.lines.end(), [](const auto& l) {
        return l.path == "/nta/template[1]/location[1]/name";
    });
    ASSERT_NE(r.builder.lines.end(), line);
    EXPECT_EQ(position_t(int32_t(line->position), int32_t(line->position) + 2),
              r.builder.errors[0].span);
}

TEST(XMLReader, LocationsBranchpointsAndFlags)
{
    Read r = readXML(withTemplate(
        "<location id=\"a\"><name>a</name><label kind=\"comments\">hi</label><urgent/></location>"
        "<location id=\"b\"><name>b</name><committed/></location>"
        "<location id=\"c\"><name>c</name><urgent/><committed/></location>"
        "<branchpoint id=\"bp\">text</branchpoint>"
        "<init ref=\"a\"/>"
        "<transition><source ref=\"bp\"/><target ref=\"c\"/></transition>"));
    EXPECT_EQ("", r.errors());
    // The flags are reported after procState and in a fixed order: location c has urgent first in
    // the document, but procStateCommit comes before procStateUrgent. The comments label and the
    // text inside the branchpoint cause no call, and the branchpoint is named from its id like a
    // location without a name.
    EXPECT_EQ("procBegin(P) procState(a,0) procStateUrgent(a) procState(b,0) procStateCommit(b) "
              "procState(c,0) procStateCommit(c) procStateUrgent(c) procBranchpoint(_bp) "
              "procStateInit(a) procEdgeBegin(_bp,c,1,\"SKIP\") procEdgeEnd(_bp,c) procEnd() "
              "process(P) done()",
              r.calls());
}

TEST(XMLReader, ALocationTakesOneInvariantAndAnyNumberOfOtherLabels)
{
    Read two = readXML(withTemplate(
        "<location id=\"a\"><label kind=\"invariant\">x &lt; 1</label>"
        "<label kind=\"invariant\">y &lt; 2</label><label>z</label>"
        "<label kind=\"comments\">c</label><label kind=\"comments\">d</label></location>"
        "<init ref=\"a\"/>"));
    // The second invariant is reported and not parsed: "y" does not appear in the calls. Repeated
    // comments are no duplicates, and a label without a kind is ignored.
    EXPECT_EQ("$Duplicate_label_of_kind invariant", two.errors()) << "comments are not model text";
    EXPECT_EQ("procBegin(P) exprId(x) exprNar(1) exprBinary(20) procState(_a,1) procStateInit(_a) "
              "procEnd() process(P) done()",
              two.calls());
    EXPECT_EQ(0, two.builder.fragments);

    // A broken invariant leaves nothing for the location to take.
    Read broken = readXML(withTemplate(
        "<location id=\"a\"><label kind=\"invariant\">x &lt;</label></location><init ref=\"a\"/>"));
    // The second argument is 0 although the label is there, because its text did not yield an
    // expression.
    EXPECT_NE(std::string::npos, broken.calls().find("procState(_a,0)"));
    EXPECT_EQ(0, broken.builder.fragments);
    EXPECT_TRUE(broken.builder.underflows.empty());
}

TEST(XMLReader, TransitionsTakeTheirAttributesAndLabels)
{
    // Just the exact text "true" makes an edge controllable, so "TRUE" and an empty value give 0
    // like "false"; without the attribute the value is 1, as other tests show. Kinds are compared
    // by case as well: "Guard" is ignored like an empty label or one without a kind.
    Read r = readXML(withTemplate(
        "<location id=\"a\"/><init ref=\"a\"/>"
        "<transition controllable=\"false\" action=\"go\"><source ref=\"a\"/><target ref=\"a\"/>"
        "<label kind=\"select\">i : int[0,1]</label><label kind=\"guard\">i &gt; 0</label>"
        "<label kind=\"synchronisation\">c!</label><label kind=\"assignment\">x = i</label>"
        "<label kind=\"probability\">2</label><label kind=\"comments\">x</label><label/>"
        "<label kind=\"Guard\">never</label><label>unkinded</label></transition>"
        "<transition controllable=\"TRUE\"><source ref=\"a\"/><target ref=\"a\"/></transition>"
        "<transition controllable=\"\"><source ref=\"a\"/><target ref=\"a\"/></transition>"
        "<transition controllable=\"true\"><source ref=\"a\"/><target ref=\"a\"/>"
        "<label kind=\"invariant\">y</label></transition>"));
    EXPECT_EQ("", r.errors());
    // The edge's own attributes arrive with procEdgeBegin, then each label's expressions come just
    // before the call that uses them, in document order. The select range 0 and 1 thus precedes
    // procSelect(i), after which the guard can refer to i.
    EXPECT_EQ("procBegin(P) procState(_a,0) procStateInit(_a) procEdgeBegin(_a,_a,0,\"go\") "
              "exprNar(0) exprNar(1) typeBoundedInt(0) procSelect(i) exprId(i) exprNar(0) "
              "exprBinary(25) procGuard() exprId(c) procSync(1) exprId(x) exprId(i) "
              "exprAssignment(40) procUpdate() exprNar(2) procProb() procEdgeEnd(_a,_a) "
              "procEdgeBegin(_a,_a,0,\"SKIP\") procEdgeEnd(_a,_a) procEdgeBegin(_a,_a,0,\"SKIP\") "
              "procEdgeEnd(_a,_a) procEdgeBegin(_a,_a,1,\"SKIP\") exprId(y) procEdgeEnd(_a,_a) "
              "procEnd() process(P) done()",
              r.calls());
}

TEST(XMLReader, LabelPathsCountSameNamedSiblings)
{
    std::string body = "<location id=\"a\"/><location id=\"b\"/><init ref=\"a\"/>";
    // Three plain transitions come first so that the one with labels is the fourth; path indexes
    // start at 1.
    for (int i = 0; i < 3; ++i) {
        body += "<transition><source ref=\"a\"/><target ref=\"b\"/></transition>";
    }
    body += "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">g</label>"
            "<label kind=\"assignment\">u = 1</label></transition>";
    Read r = readXML(withTemplate(body));
    std::vector<std::string> paths;
    for (const auto& line : r.builder.lines) paths.push_back(line.path);
    // Labels are counted by tag name and not by kind, so the guard is label[1] and the assignment
    // label[2].
    EXPECT_NE(paths.end(), std::find(paths.begin(), paths.end(),
                                     "/nta/template[1]/transition[4]/label[1]"));
    EXPECT_NE(paths.end(), std::find(paths.begin(), paths.end(),
                                     "/nta/template[1]/transition[4]/label[2]"));
    EXPECT_NE(paths.end(), std::find(paths.begin(), paths.end(), "/nta/template[1]/location[2]"));
}

TEST(XMLReader, MisplacedOrMissingElementsAreReported)
{
    // The reader goes through the parts of the document in a fixed order. An element it does not
    // expect there ends that sequence, so neither the declaration nor the system is read, and the
    // error is placed at the root. done() is called all the same.
    Read imports = readXML("<nta><imports/><declaration>int x;</declaration><system>system P;</system></nta>");
    EXPECT_EQ("$Missing_system_tag", imports.errors());
    EXPECT_EQ("done()", imports.calls());
    ASSERT_FALSE(imports.builder.lines.empty());
    EXPECT_EQ("/nta", imports.builder.lines.back().path);

    Read noInit = readXML(withTemplate("<location id=\"a\"/>"));
    EXPECT_EQ("$Missing_initial_location", noInit.errors());
    // An init without a ref counts as no init at all, with a model error, whereas a ref to an
    // unknown id is a structural fault.
    Read initWithoutRef = readXML(withTemplate("<location id=\"a\"/><init/>"));
    EXPECT_EQ("$Missing_initial_location", initWithoutRef.errors());

    // Nothing after the system element is looked at, so an unknown tag there is no fault, although
    // it is one earlier in the document.
    Read afterSystem = readXML("<nta><system>system P;</system><unknown/><template/></nta>");
    EXPECT_EQ("", afterSystem.structureError);
    EXPECT_EQ("process(P) done()", afterSystem.calls());

    Read emptyParts = readXML("<nta><instantiation/><system>system P;</system></nta>");
    EXPECT_EQ("", emptyParts.errors());
    EXPECT_EQ("process(P) done()", emptyParts.calls());
    // An empty instantiation is skipped, but an empty system is parsed as empty text and gives a
    // syntax error.
    Read emptySystem = readXML("<nta><system/></nta>");
    EXPECT_EQ("$syntax_error: $unexpected $end", emptySystem.errors());
}

TEST(XMLReader, ReferencesResolveAcrossTemplates)
{
    // Ids are kept for the whole document, not per template: the source "p" in Q resolves to the
    // location of P and is reported under its name, s.
    Read r = readXML("<nta><template><name>P</name><location id=\"p\"><name>s</name></location>"
                     "<init ref=\"p\"/></template><template><name>Q</name>"
                     "<location id=\"q\"/><init ref=\"q\"/><transition><source ref=\"p\"/>"
                     "<target ref=\"q\"/></transition></template><system>system P;</system></nta>");
    EXPECT_NE(std::string::npos, r.calls().find("procEdgeBegin(s,_q,1,\"SKIP\")"));
}

TEST(XMLReader, TemplateDeclarationsHoldNoTemplates)
{
    // The nested process is an error inside the declaration. Its procBegin must not reach the
    // builder, and the outer template must still be closed.
    Read r = readXML(withTemplate("<declaration>int y; process Q() { state s; init s; }"
                                  "</declaration><location id=\"a\"/><init ref=\"a\"/>"));
    EXPECT_NE("", r.errors());
    EXPECT_EQ(std::string::npos, r.calls().find("procBegin(Q)"));
    EXPECT_NE(std::string::npos, r.calls().find("procEnd()"));
}

TEST(XMLReader, BuilderModelErrorsAreReportedAndReadingGoesOn)
{
    // The builder has to be set to fail before the read, which readXML has no way to do, so the
    // parser is called directly.
    Read r;
    r.builder.failing = "procBegin";
    // The "%s" must come back unchanged, which shows that the message is not used as a format
    // string.
    r.builder.failure = "$Duplicate_definition_of P %s";
    r.result = parseXMLBuffer(
        "<nta><template><name>P</name><location id=\"a\"/><init ref=\"a\"/></template>"
        "<template><name>R</name><location id=\"b\"/><init ref=\"b\"/></template>"
        "<system>system R;</system></nta>",
        r.builder, true);
    // The reader goes on from where the exception left it: the rest of the
    // first template ends the template sequence.
    EXPECT_EQ(0, r.result);
    EXPECT_EQ("$Duplicate_definition_of P %s $Missing_system_tag", r.errors());
    // The failing call is still in the log because it is recorded before the exception, but
    // nothing else of P or R follows.
    EXPECT_EQ("procBegin(P) done()", r.calls());

    // No message is set here, so the builder's own "$Failed" is expected. The failure comes at the
    // end of the edge, and the template and the system after it are still read.
    Read edge;
    edge.builder.failing = "procEdgeEnd";
    edge.result = parseXMLBuffer(withTemplate("<location id=\"a\"/><init ref=\"a\"/><transition>"
                                              "<source ref=\"a\"/><target ref=\"a\"/></transition>")
                                     .c_str(),
                                 edge.builder, true);
    EXPECT_EQ("$Failed", edge.errors());
    EXPECT_EQ("done()", edge.builder.calls().back());
    EXPECT_NE(std::string::npos, edge.calls().find("procEnd() process(P)"));
}

TEST(XMLReader, ReadsFiles)
{
    // A writable array, because mkstemp replaces the X characters in place with the name it has
    // chosen.
    char name[] = "/tmp/veltar_xml_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    const std::string document = "<nta>\n  <declaration>int x;</declaration>\n"
                                 "  <system>system P;</system>\n</nta>\n";
    ASSERT_EQ(ssize_t(document.size()), write(fd, document.data(), document.size()));
    close(fd);
    RecordingBuilder builder;
    // EXPECT and not ASSERT, so that a failed read still reaches the unlink below and leaves no
    // file behind.
    EXPECT_EQ(0, parseXMLFile(name, builder, false));
    unlink(name);
    EXPECT_EQ("typeInt(0) typeDuplicate() declVar(x,0) typePop() process(P) done()",
              join(builder.calls()));
}

} // namespace
