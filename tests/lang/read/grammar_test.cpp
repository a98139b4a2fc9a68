/*
 * Feeds short texts to the parser and compares the transcript of builder calls it makes, which
 * pins down the calls, their arguments and their order. Tables of sound texts go through
 * expectCalls, or a similar loop for properties, and must read without errors; the tests of broken
 * texts call parse themselves and look at the errors and at what was still reported. Statements
 * are also read a second time with a real SystemBuilder: builtBody finds the function f and
 * StatementText prints its body, showing which parts ended up in which statement.
 */
#include <string>

#include <gtest/gtest.h>

#include "lang/function.h"
#include "lang/statement.h"
#include "lang/system_builder.h"
#include "read_support.h"

namespace {

using namespace ORVA;
using veltar_test::parse;
using veltar_test::parseProperty;
using veltar_test::Parsed;

// A text, the grammar part it is read as, the syntax to use and the transcript expected from it.
// The transcript is compared as one string, so a changed order or a stray space fails as surely as
// a missing call. Both pointers are borrowed, so the strings must outlive the check.
struct Case {
    const char* text;
    int part;
    bool newSyntax;
    const char* calls;
};

// Parses each case with the type names S and T known and checks the builder
// calls, that the text read cleanly and that no call found too little on a
// stack.
void expectCalls(const Case& c)
{
    Parsed p = parse(c.text, c.part, c.newSyntax, {"S", "T"});
    EXPECT_EQ(c.calls, p.calls()) << "text: " << c.text;
    EXPECT_EQ(0, p.result) << "text: " << c.text;
    EXPECT_EQ("", p.errors()) << "text: " << c.text;
    // front() must not be called on an empty list. That holds here because the streamed message is
    // evaluated only when the expectation fails, and then the list has at least one entry.
    EXPECT_TRUE(p.builder.underflows.empty()) << "text: " << c.text << " underflow in "
                                              << p.builder.underflows.front();
}

// The base type is reported once per declaration; each declarator then works on its own
// typeDuplicate(), and typePop() closes the declaration. In "int a[3], b = 5;" the array call for
// a therefore changes only the copy, and b starts from plain int again. Indices are reported from
// left to right, but the array calls follow from the last index to the first, so that the leftmost
// index becomes the outermost array.
TEST(GrammarDeclarations, ReportTypesDeclaratorsAndInitialisers)
{
    // The argument of the type calls adds up the prefixes: const gives 1, urgent 2, broadcast 4
    // and meta 8, so "urgent broadcast" gives 6. The flag of declVar is 1 when an initialiser was
    // reported before it. The argument of the array calls counts the index types still pending: in
    // x[S][4] the size 4 is applied while S waits, giving typeArrayOfSize(1), whereas in x[4][S]
    // the type S has been used up by then, giving typeArrayOfSize(0).
    const Case cases[] = {
        {"int a[3], b = 5;", PART_DECLARATION, true,
         "typeInt(0) typeDuplicate() exprNar(3) typeArrayOfSize(0) declVar(a,0) "
         "typeDuplicate() exprNar(5) declVar(b,1) typePop()"},
        {"int x[S][4];", PART_DECLARATION, true,
         "typeInt(0) typeDuplicate() typeName(0,S) exprNar(4) typeArrayOfSize(1) "
         "typeArrayOfType(1) declVar(x,0) typePop()"},
        {"int x[4][S];", PART_DECLARATION, true,
         "typeInt(0) typeDuplicate() exprNar(4) typeName(0,S) typeArrayOfType(1) "
         "typeArrayOfSize(0) declVar(x,0) typePop()"},
        {"bool x[S][T];", PART_DECLARATION, true,
         "typeBool(0) typeDuplicate() typeName(0,S) typeName(0,T) typeArrayOfType(2) "
         "typeArrayOfType(1) declVar(x,0) typePop()"},
        {"const struct { int a; int b, c; } s;", PART_DECLARATION, true,
         "typeInt(0) typeDuplicate() structField(a) typePop() typeInt(0) typeDuplicate() "
         "structField(b) typeDuplicate() structField(c) typePop() typeStruct(1,3) "
         "typeDuplicate() declVar(s,0) typePop()"},
        {"urgent broadcast chan c; urgent chan d; broadcast chan e; meta int m; clock x; "
         "const int k = 1;",
         PART_DECLARATION, true,
         "typeChannel(6) typeDuplicate() declVar(c,0) typePop() typeChannel(2) typeDuplicate() "
         "declVar(d,0) typePop() typeChannel(4) typeDuplicate() declVar(e,0) typePop() "
         "typeInt(8) typeDuplicate() declVar(m,0) typePop() typeClock() typeDuplicate() "
         "declVar(x,0) typePop() typeInt(1) typeDuplicate() exprNar(1) declVar(k,1) typePop()"},
        {"int[0,5] r; scalar[3] s; const T t; bool b = true;", PART_DECLARATION, true,
         "exprNar(0) exprNar(5) typeBoundedInt(0) typeDuplicate() declVar(r,0) typePop() "
         "exprNar(3) typeScalar(0) typeDuplicate() declVar(s,0) typePop() typeName(1,T) "
         "typeDuplicate() declVar(t,0) typePop() typeBool(0) typeDuplicate() exprTrue() "
         "declVar(b,1) typePop()"},
        {"S a = { x: 1, {2, 3} };", PART_DECLARATION, true,
         "typeName(0,S) typeDuplicate() exprNar(1) declFieldInit(x) exprNar(2) declFieldInit() "
         "exprNar(3) declFieldInit() declInitialieserList(2) declFieldInit() "
         "declInitialieserList(2) declVar(a,1) typePop()"},
        {"typedef int[0,3] R, A[2];", PART_DECLARATION, true,
         "exprNar(0) exprNar(3) typeBoundedInt(0) typeDuplicate() declTypeDef(R) "
         "typeDuplicate() exprNar(2) typeArrayOfSize(0) declTypeDef(A) typePop()"},
        // A declaration may shadow a type name; single letters are names too.
        {"int S, A, U, W;", PART_DECLARATION, true,
         "typeInt(0) typeDuplicate() declVar(S,0) typeDuplicate() declVar(A,0) "
         "typeDuplicate() declVar(U,0) typeDuplicate() declVar(W,0) typePop()"},
        {"int f(int a, int &b[2]) { int x; x = a; return x; }", PART_DECLARATION, true,
         "typeInt(0) typeInt(0) declParameter(a,0) typeInt(0) exprNar(2) typeArrayOfSize(0) "
         "declParameter(b,1) declFuncBegin(f) typeInt(0) typeDuplicate() declVar(x,0) "
         "typePop() exprId(x) exprId(a) exprAssignment(40) exprStatement() exprId(x) "
         "returnStatement(1) declFuncEnd()"},
        {"void f() { }", PART_LOCAL_DECL, true, "typeVoid() declFuncBegin(f) declFuncEnd()"},
        {"before_update { x = 1 } after_update { y++, z-- }", PART_DECLARATION, true,
         "exprId(x) exprNar(1) exprAssignment(40) beforeUpdate() exprId(y) exprPostIncrement() "
         "exprId(z) exprPostDecrement() exprComma() afterUpdate()"},
        {"", PART_DECLARATION, true, ""},
    };
    for (const auto& c : cases) {
        expectCalls(c);
    }
}

TEST(GrammarDeclarations, ReportSpansOfTheirRules)
{
    // The numbers after @ are the start and the end of the source text of a rule, the end not
    // included. The brackets and size of a[3] cover 5-8 and the whole declarator 4-8, while
    // typePop() covers the complete declaration with its semicolon, 0-16.
    Parsed p = parse("int a[3], b = 5;", PART_DECLARATION);
    EXPECT_EQ("typeInt(0)@0-3 typeDuplicate()@4-5 exprNar(3)@6-7 typeArrayOfSize(0)@5-8 "
              "declVar(a,0)@4-8 typeDuplicate()@10-11 exprNar(5)@14-15 declVar(b,1)@10-15 "
              "typePop()@0-16",
              p.spannedCalls());
}

TEST(GrammarDeclarations, OldSyntaxConstantsHaveNoAssignmentSign)
{
    // The old form names neither a type nor an assignment sign, yet the builder gets typeInt(1),
    // just as for "const int" in the new syntax, and the initialiser flag is 1. A builder
    // therefore need not know which syntax was read.
    expectCalls({"const N 5, M[2] {1, 2};", PART_DECLARATION, false,
                 "typeInt(1) typeDuplicate() exprNar(5) declVar(N,1) typeDuplicate() exprNar(2) "
                 "typeArrayOfSize(0) exprNar(1) declFieldInit() exprNar(2) declFieldInit() "
                 "declInitialieserList(2) declVar(M,1) typePop()"});
    expectCalls({"int x; const N 1;", PART_LOCAL_DECL, false,
                 "typeInt(0) typeDuplicate() declVar(x,0) typePop() typeInt(1) typeDuplicate() "
                 "exprNar(1) declVar(N,1) typePop()"});
    // The sign that the new syntax requires must be refused here, or the two forms would blur.
    Parsed p = parse("const N = 5;", PART_DECLARATION, false);
    EXPECT_NE("", p.errors());
}

TEST(GrammarDeclarations, BrokenStructsAndPrefixesAreSyntaxErrors)
{
    // The faulty field is dropped and the struct is still closed, with 0 for both prefix and field
    // count although "meta" was read. The declarator s that follows thus still has a type to work
    // on, and only one error is reported.
    Parsed broken = parse("meta struct { int ; } s;", PART_DECLARATION);
    EXPECT_NE(std::string::npos, broken.calls().find("typeStruct(0,0)"));
    EXPECT_EQ(1u, broken.builder.errors.size());

    // The order of prefixes is fixed: "urgent broadcast chan" is accepted above, the reverse is
    // not. The other texts put a prefix before a type that does not take it, or leave out the
    // type. One error per text shows that recovery raises no follow-up errors.
    for (const char* text : {"broadcast urgent chan c;", "const clock x;", "urgent void f;",
                             "const x;"}) {
        Parsed p = parse(text, PART_DECLARATION);
        EXPECT_EQ(1u, p.builder.errors.size()) << text;
    }
}

// An inline struct as an index type holds declarators of its own; the outer
// declarator's count of pending index types must survive them.
TEST(GrammarDeclarations, NestedDeclaratorsKeepTheirOwnIndexCount)
{
    // Within the struct the count starts afresh, so a[T] gives typeArrayOfType(1). Back outside, S
    // and the struct are both pending, so the calls must carry 2 and then 1. Were the inner count
    // left in place, the outer declarator would make too few or wrongly numbered array calls.
    expectCalls({"int x[S][struct { int a[T]; }];", PART_DECLARATION, true,
                 "typeInt(0) typeDuplicate() typeName(0,S) typeInt(0) typeDuplicate() "
                 "typeName(0,T) typeArrayOfType(1) structField(a) typePop() typeStruct(0,1) "
                 "typeArrayOfType(2) typeArrayOfType(1) declVar(x,0) typePop()"});
    // Here sizes are mixed in at both levels. The inner size 2 is applied with only T pending,
    // giving 1, and the outer size 3 with S and the struct pending, giving 2; a size itself never
    // adds to the count.
    expectCalls({"int x[S][struct { int a[T][2]; }][3];", PART_DECLARATION, true,
                 "typeInt(0) typeDuplicate() typeName(0,S) typeInt(0) typeDuplicate() "
                 "typeName(0,T) exprNar(2) typeArrayOfSize(1) typeArrayOfType(1) structField(a) "
                 "typePop() typeStruct(0,1) exprNar(3) typeArrayOfSize(2) typeArrayOfType(2) "
                 "typeArrayOfType(1) declVar(x,0) typePop()"});
}

TEST(GrammarDeclarations, RecoveryInsideDeclaratorsNeverUnderflowsTheTypeStack)
{
    // The texts break off at different depths: inside the inner index, inside the struct body, or
    // right after an opening bracket. Each goes on to another declaration with index types of its
    // own, because a count left over from the broken declarator would only do its harm there.
    const char* texts[] = {
        "int x[S][struct { int a[T] }]; int y[S];",
        "int x[S][struct { int a[T][ }][S]; int y[S][T];",
        "int x[S][struct { int a[T] ; ]; int y[T][S];",
        "int x[S][struct { int ]; int y[S][S];",
        "int x[S][; int y[T][T];",
        "typedef int R[S][struct { int q[T] ; ; int z[S];",
        "int x[S]] ; int y[S][T];",
    };
    for (const char* text : texts) {
        Parsed p = parse(text, PART_DECLARATION, true, {"S", "T"});
        EXPECT_FALSE(p.builder.errors.empty()) << text;
        EXPECT_TRUE(p.builder.underflows.empty()) << text << ": " << p.builder.underflows.front();
        // A type index counts itself among the pending ones, so the smallest valid argument is 1.
        // A 0 would mean that the count was lost during recovery, even if the stack happened to
        // hold enough entries.
        EXPECT_EQ(std::string::npos, p.calls().find("typeArrayOfType(0)")) << text;
    }
}

TEST(GrammarDeclarations, RecoveryResumesAfterTheNextSemicolon)
{
    // A result of 0 does not mean that the text was free of errors, only that the parser could
    // recover and reach the end. Callers have to look at the error list as well.
    Parsed p = parse("int x = ; int y;", PART_DECLARATION);
    EXPECT_EQ(0, p.result);
    EXPECT_EQ("$syntax_error: $unexpected ';'", p.errors());
    EXPECT_NE(std::string::npos, p.calls().find("declVar(y,0)"));
}

// Writes a statement tree with its nested statements in brackets, so that
// what belongs to what shows.
class StatementText : public StatementVisitor {
public:
    std::string of(Statement* stat)
    {
        // Clearing first lets one object print several trees in turn, but it also means that of()
        // must not be called on an object that is in the middle of a visit.
        text.clear();
        stat->accept(this);
        return text;
    }

private:
    std::string nested(Statement* stat)
    {
        // A separate visitor is needed because of() clears its text: using this object would wipe
        // out what the enclosing statement has already written.
        StatementText inner;
        return "[" + inner.of(stat) + "]";
    }
    // Locals come from the frame of the block and are written before the statements, wherever they
    // were declared. Each statement is followed by a space, so a block with one statement x;
    // prints as "{ [x;] }" and an empty one as "{ }".
    std::string body(BlockStatement* block)
    {
        std::string out;
        for (uint32_t k = 0; k < block->frame.getSize(); ++k)
            out += "local " + block->frame[k].getName() + "; ";
        for (Statement* stat : *block)
            out += nested(stat) + " ";
        return out;
    }
    // In these one-line visitors the comma operator comes last: the text is appended first, then 0
    // is returned. The value is not used, since of() reads only the collected text.
    int32_t visitEmptyStatement(EmptyStatement*) override { return text += ";", 0; }
    int32_t visitExprStatement(ExprStatement* stat) override { return text += stat->expr.toString() + ";", 0; }
    int32_t visitAssertStatement(AssertStatement* stat) override
    {
        return text += "assert " + stat->expr.toString() + ";", 0;
    }
    int32_t visitForStatement(ForStatement* stat) override
    {
        text += "for (" + stat->init.toString() + "; " + stat->cond.toString() + "; " + stat->step.toString() +
                ") " + nested(stat->stat);
        return 0;
    }
    int32_t visitIterationStatement(IterationStatement* stat) override
    {
        // The loop variable is printed with the bounds of its type instead of the type's name.
        // With S as int[0,2], "for (i : S)" becomes "for (i : [0,2])", which shows that the type
        // name was resolved.
        const auto [lower, upper] = stat->symbol.getType().getRange();
        text += "for (" + stat->symbol.getName() + " : [" + lower.toString() + "," + upper.toString() + "]) " +
                nested(stat->stat);
        return 0;
    }
    int32_t visitWhileStatement(WhileStatement* stat) override
    {
        return text += "while (" + stat->cond.toString() + ") " + nested(stat->stat), 0;
    }
    int32_t visitDoWhileStatement(DoWhileStatement* stat) override
    {
        return text += "do " + nested(stat->stat) + " while (" + stat->cond.toString() + ");", 0;
    }
    int32_t visitBlockStatement(BlockStatement* stat) override { return text += "{ " + body(stat) + "}", 0; }
    int32_t visitSwitchStatement(SwitchStatement*) override { return text += "switch", 0; }
    int32_t visitCaseStatement(CaseStatement*) override { return text += "case", 0; }
    int32_t visitDefaultStatement(DefaultStatement*) override { return text += "default", 0; }
    int32_t visitIfStatement(IfStatement* stat) override
    {
        text += "if (" + stat->cond.toString() + ") " + nested(stat->trueCase);
        // falseCase is null for an if without else, so it has to be tested before it is visited.
        if (stat->falseCase)
            text += " else " + nested(stat->falseCase);
        return 0;
    }
    // The angle brackets keep a real break statement apart from an expression statement that
    // merely names a variable called break, which prints as "break;".
    int32_t visitBreakStatement(BreakStatement*) override { return text += "<break>", 0; }
    int32_t visitContinueStatement(ContinueStatement*) override { return text += "<continue>", 0; }
    int32_t visitReturnStatement(ReturnStatement* stat) override
    {
        // The conditional is evaluated as the right side of +=, and the comma applies last, so 0
        // is returned in both cases. An empty value marks a return without an expression.
        return text += stat->value.empty() ? "return;" : "return " + stat->value.toString() + ";", 0;
    }

    std::string text;
};

// The body of f as the system builder builds it from the declarations after
// the names they use.
std::string builtBody(const std::string& declarations)
{
    TimedAutomataSystem system;
    SystemBuilder builder(&system);
    // The system builder reports errors of its own, so the names used in the statement cases are
    // declared up front. That includes an int called break, which is needed because the last case
    // uses it as an identifier, and S, whose bounds 0 and 2 appear in the printed loop. A new case
    // with other names needs them added here.
    const std::string text = "int a, b, c, x, y, i; int break; typedef int[0,2] S; " + declarations;
    EXPECT_EQ(0, parseModelPart(text.c_str(), builder, true, PART_DECLARATION, "")) << declarations;
    std::string errors;
    for (const ORVA::error_t& e : system.getErrors())
        errors += e.message + "; ";
    EXPECT_EQ("", errors) << declarations;
    // The visitor must not be started on a missing body. If f was not built, the marker returned
    // below differs from any expected body and the comparison fails with a readable message.
    for (function_t& f : system.getGlobals().functions)
        if (f.symbol.getName() == "f" && f.body != nullptr)
            return StatementText().of(f.body);
    return "<no f>";
}

// The transcript with the operator kinds written by name, as in
// "exprBinary(LT)", replaced by their numbers, as the builder receives them.
std::string withKindNumbers(std::string calls)
{
    const std::pair<const char*, Constants::kind_t> kinds[] = {{"(ASSIGN)", Constants::ASSIGN}, {"(LT)", Constants::LT}};
    // The brackets are part of the searched name, so only a complete argument matches. The search
    // may resume at the same place because the number written there no longer contains the name.
    // For instance "exprAssignment(ASSIGN)" becomes "exprAssignment(40)", the form used in the
    // other tables.
    for (const auto& [name, kind] : kinds)
        for (size_t at = calls.find(name); at != std::string::npos; at = calls.find(name, at))
            calls.replace(at, std::string(name).size(), "(" + std::to_string(int(kind)) + ")");
    return calls;
}

// A statement reaches the builder as its begin call, the calls of its parts
// in order (each expression before the statement or header that takes it),
// then its end call, which takes the parts from the builder's stacks: a part
// reported after the end, or an end reported too early, would give the
// statement the wrong parts. The transcript shows the order; the function
// the system builder makes from the same text shows which parts each
// statement got, the dangling else going to the inner if.
TEST(GrammarStatements, ReportTheirPartsBeforeTheirEnd)
{
    struct StatementCase {
        const char* text;
        const char* calls;  // operator kinds by name
        const char* built;  // f's body, nested statements in brackets
    };
    // The place of a condition differs between the loops: for reports all three header expressions
    // before forBegin(), while reports its condition after whileBegin(), and do reports it after
    // the body, just before doWhileEnd(). The flag of ifEnd tells whether an else was read, so in
    // "if (a) if (b) x; else y;" the inner if ends with 1 and the outer one with 0. The outer
    // braces of f make no blockBegin() call, but nested ones do.
    const StatementCase cases[] = {
        {"void f() { if (c) x; }",
         "typeVoid() declFuncBegin(f) ifBegin() exprId(c) exprId(x) exprStatement() ifEnd(0) "
         "declFuncEnd()",
         "{ [if (c) [x;]] }"},
        {"void f() { if (c) x; else { y; } }",
         "typeVoid() declFuncBegin(f) ifBegin() exprId(c) exprId(x) exprStatement() ifElse() "
         "blockBegin() exprId(y) exprStatement() blockEnd() ifEnd(1) declFuncEnd()",
         "{ [if (c) [x;] else [{ [y;] }]] }"},
        {"void f() { if (a) if (b) x; else y; }",
         "typeVoid() declFuncBegin(f) ifBegin() exprId(a) ifBegin() exprId(b) exprId(x) "
         "exprStatement() ifElse() exprId(y) exprStatement() ifEnd(1) ifEnd(0) declFuncEnd()",
         "{ [if (a) [if (b) [x;] else [y;]]] }"},
        {"void f() { for (i = 0; i < 3; i++) ; }",
         "typeVoid() declFuncBegin(f) exprId(i) exprNar(0) exprAssignment(ASSIGN) exprId(i) "
         "exprNar(3) exprBinary(LT) exprId(i) exprPostIncrement() forBegin() emptyStatement() "
         "forEnd() declFuncEnd()",
         "{ [for (i = 0; i < 3; i++) [;]] }"},
        {"void f() { for (i : S) { int k; k = i; } }",
         "typeVoid() declFuncBegin(f) typeName(0,S) iterationBegin(i) blockBegin() typeInt(0) "
         "typeDuplicate() declVar(k,0) typePop() exprId(k) exprId(i) exprAssignment(ASSIGN) "
         "exprStatement() blockEnd() iterationEnd(i) declFuncEnd()",
         "{ [for (i : [0,2]) [{ local k; [k = i;] }]] }"},
        {"void f() { while (a, b) a--; do ++a; while (a); }",
         "typeVoid() declFuncBegin(f) whileBegin() exprId(a) exprId(b) exprComma() exprId(a) "
         "exprPostDecrement() exprStatement() whileEnd() doWhileBegin() exprId(a) "
         "exprPreIncrement() exprStatement() exprId(a) doWhileEnd() declFuncEnd()",
         "{ [while (a, b) [a--;]] [do [++a;] while (a);] }"},
        // break is no keyword of this syntax: an expression statement of the identifier.
        {"void f() { return; assert x; break; }",
         "typeVoid() declFuncBegin(f) returnStatement(0) exprId(x) assertStatement() "
         "exprId(break) exprStatement() declFuncEnd()",
         "{ [return;] [assert x;] [break;] }"},
    };
    for (const auto& c : cases) {
        // The string returned by withKindNumbers is a temporary that lives until the end of this
        // full expression. The pointer taken from it is therefore valid during the call, but a
        // Case kept in a variable would be left with a dangling one.
        expectCalls({c.text, PART_DECLARATION, true, withKindNumbers(c.calls).c_str()});
        EXPECT_EQ(c.built, builtBody(c.text)) << "text: " << c.text;
    }
}

TEST(GrammarStatements, ElseLessIfEndsWithoutAPosition)
{
    // With no else there is no text that the end call could be tied to, so a builder must cope
    // with an end call that has no position.
    Parsed p = parse("void f() { if (c) x; }", PART_DECLARATION);
    EXPECT_NE(std::string::npos, p.spannedCalls().find("ifEnd(0)@none"));
    // The loop end carries the empty span at the end of the loop header.
    Parsed loop = parse("void f() { for (i : S) ; }", PART_DECLARATION, true, {"S"});
    // The closing parenthesis of the header is at offset 21, so 22 is the point right after it,
    // before the loop body.
    EXPECT_NE(std::string::npos, loop.spannedCalls().find("iterationEnd(i)@22-22"));
}

TEST(GrammarStatements, ABrokenStatementIsSkippedToTheNextSemicolon)
{
    Parsed p = parse("void f() { x = ; y; }", PART_DECLARATION);
    EXPECT_EQ(0, p.result);
    EXPECT_EQ(1u, p.builder.errors.size());
    // Both y and the end of the function must still be reported in sequence: recovery may swallow
    // the rest of the broken statement but not the closing brace.
    EXPECT_NE(std::string::npos, p.calls().find("exprId(y) exprStatement() declFuncEnd()"));
}

// Operands are reported before their operator, so the place of a call shows what the operator
// takes. In "a - b - c" the first exprBinary(1) comes before c, which makes it (a - b) - c; in "a
// = b = c" both assignments come at the end, which makes it a = (b = c).
TEST(GrammarExpressions, FollowThePrecedenceLevels)
{
    // The word operators bind more loosely than assignment: "a and b = c" reads as a and (b = c),
    // and "not a = b" negates the whole assignment. In contrast, "a ? b : c = d" assigns to the
    // result of the conditional. "imply" and "or" share one level and group from the left, so "p
    // imply q or r" becomes ((not p) or q) or r. The body of a quantifier reaches as far as
    // possible, so forall covers all of "p and q".
    const Case cases[] = {
        {"a - b - c", PART_EXPRESSION, true,
         "exprId(a) exprId(b) exprBinary(1) exprId(c) exprBinary(1)"},
        {"a = b = c", PART_EXPRESSION, true,
         "exprId(a) exprId(b) exprId(c) exprAssignment(40) exprAssignment(40)"},
        {"a ? b : c ? d : e", PART_EXPRESSION, true,
         "exprId(a) exprId(b) exprId(c) exprId(d) exprId(e) exprInlineIf() exprInlineIf()"},
        {"-a++", PART_EXPRESSION, true, "exprId(a) exprPostIncrement() exprUnary(1)"},
        {"!a * +b", PART_EXPRESSION, true,
         "exprId(a) exprUnary(30) exprId(b) exprUnary(0) exprBinary(2)"},
        {"a << b <? c", PART_EXPRESSION, true,
         "exprId(a) exprId(b) exprBinary(8) exprId(c) exprBinary(12)"},
        {"a == b < c", PART_EXPRESSION, true,
         "exprId(a) exprId(b) exprId(c) exprBinary(20) exprBinary(22)"},
        {"a || b && c | d ^ e & f", PART_EXPRESSION, true,
         "exprId(a) exprId(b) exprId(c) exprId(d) exprId(e) exprId(f) exprBinary(5) "
         "exprBinary(7) exprBinary(6) exprBinary(10) exprBinary(11)"},
        {"a + b * c % d >? e", PART_EXPRESSION, true,
         "exprId(a) exprId(b) exprId(c) exprBinary(2) exprId(d) exprBinary(4) exprBinary(0) "
         "exprId(e) exprBinary(13)"},
        {"a >= b != c <= d", PART_EXPRESSION, true,
         "exprId(a) exprId(b) exprBinary(24) exprId(c) exprId(d) exprBinary(21) exprBinary(23)"},
        {"a > b >> c", PART_EXPRESSION, true,
         "exprId(a) exprId(b) exprId(c) exprBinary(9) exprBinary(25)"},
        {"f(a, b)", PART_EXPRESSION, true,
         "exprId(f) exprCallBegin() exprId(a) exprId(b) exprCallEnd(2)"},
        {"f()", PART_EXPRESSION, true, "exprId(f) exprCallBegin() exprCallEnd(0)"},
        {"x'", PART_EXPRESSION, true, "exprId(x) exprUnary(14)"},
        {"a[i].f", PART_EXPRESSION, true, "exprId(a) exprId(i) exprArray() exprDot(f)"},
        {"--a - b--", PART_EXPRESSION, true,
         "exprId(a) exprPreDecrement() exprId(b) exprPostDecrement() exprBinary(1)"},
        {"a and b = c", PART_EXPRESSION, true,
         "exprId(a) exprId(b) exprId(c) exprAssignment(40) exprBinary(10)"},
        {"not a = b", PART_EXPRESSION, true,
         "exprId(a) exprId(b) exprAssignment(40) exprUnary(30)"},
        {"a = b ? c : d", PART_EXPRESSION, true,
         "exprId(a) exprId(b) exprId(c) exprId(d) exprInlineIf() exprAssignment(40)"},
        {"a ? b : c = d", PART_EXPRESSION, true,
         "exprId(a) exprId(b) exprId(c) exprInlineIf() exprId(d) exprAssignment(40)"},
        {"a += b -= c", PART_EXPRESSION, true,
         "exprId(a) exprId(b) exprId(c) exprAssignment(42) exprAssignment(41)"},
        {"a *= 1, b /= 2, c %= 3, d &= 4, e |= 5, f ^= 6, g <<= 7, h >>= 8", PART_EXPRESSION_LIST,
         true,
         "exprId(a) exprNar(1) exprAssignment(45) exprId(b) exprNar(2) exprAssignment(43) "
         "exprComma() exprId(c) exprNar(3) exprAssignment(44) exprComma() exprId(d) exprNar(4) "
         "exprAssignment(46) exprComma() exprId(e) exprNar(5) exprAssignment(47) exprComma() "
         "exprId(f) exprNar(6) exprAssignment(48) exprComma() exprId(g) exprNar(7) "
         "exprAssignment(49) exprComma() exprId(h) exprNar(8) exprAssignment(50) exprComma()"},
        {"p imply q or r", PART_EXPRESSION, true,
         "exprId(p) exprUnary(30) exprId(q) exprBinary(11) exprId(r) exprBinary(11)"},
        {"p or q and r", PART_EXPRESSION, true,
         "exprId(p) exprId(q) exprId(r) exprBinary(10) exprBinary(11)"},
        {"forall (i : T) p and q", PART_EXPRESSION, true,
         "typeName(0,T) exprForAllBegin(i) exprId(p) exprId(q) exprBinary(10) "
         "exprForAllEnd(i)"},
        {"exists (i : int[0,2]) sum (j : T) j", PART_EXPRESSION, true,
         "exprNar(0) exprNar(2) typeBoundedInt(0) exprExistsBegin(i) typeName(0,T) "
         "exprSumBegin(j) exprId(j) exprSumEnd(j) exprExistsEnd(i)"},
    };
    for (const auto& c : cases) {
        expectCalls(c);
    }
}

TEST(GrammarExpressions, ImplicationNegatesItsLeftOperand)
{
    // "p imply q" is reported as (not p) or q, without an operator of its own. The negation takes
    // over the span of p, while the disjunction gets the empty span 7-7 just after the word imply,
    // so a message tied to it would not cover the operands.
    Parsed p = parse("p imply q", PART_EXPRESSION);
    EXPECT_EQ("exprId(p)@0-1 exprUnary(30)@0-1 exprId(q)@8-9 exprBinary(11)@7-7",
              p.spannedCalls());
}

TEST(GrammarExpressions, BrokenIndexOrParenthesesBecomeFalse)
{
    // The calls for a and 1 were made before the error was met and are not taken back. exprFalse()
    // then stands for the whole of "a[1 +]", span 0-6, so that the comparison and procGuard()
    // still find an operand and the guard is completed.
    Parsed index = parse("a[1 +] > 0", PART_GUARD);
    EXPECT_EQ(0, index.result);
    EXPECT_EQ(1u, index.builder.errors.size());
    EXPECT_EQ("exprId(a)@0-1 exprNar(1)@2-3 exprFalse()@0-6 exprNar(0)@9-10 "
              "exprBinary(25)@0-10 procGuard()@0-10",
              index.spannedCalls());

    // The same replacement happens inside parentheses: the || takes the false value and y. Unlike
    // a guard, an invariant read as a label ends without a call of its own, so the operator comes
    // last.
    Parsed parens = parse("(x <) || y", PART_INVARIANT);
    EXPECT_EQ(0, parens.result);
    EXPECT_EQ("exprId(x) exprFalse() exprId(y) exprBinary(11)", parens.calls());

    // A broken argument list has no error rule of its own.
    Parsed call = parse("f(a +, b)", PART_EXPRESSION);
    // -1 tells that the parser gave up, in contrast to the 0 returned after a successful recovery.
    EXPECT_EQ(-1, call.result);
}

TEST(GrammarTemplates, ReportLocationsAndEdges)
{
    // An edge without a source continues from the source of the edge before it: after "s -> t",
    // the text "-> u" gives the edge from s to u, and after "b -> a", "-u-> b" gives a loop at b.
    // The third argument of procEdgeBegin is 1 for -> and 0 for -u->, and that of procSync is 1
    // for ! and 0 for ?. An invariant is reported before its location, whose flag is then 1. In
    // the old syntax, commas in guards and invariants become the same exprBinary(10) as a logical
    // and.
    const Case cases[] = {
        {"process P(int a) { int v; state s, t {x < 2}, u; commit t; urgent u, s; init s; "
         "trans s -> t { guard x > 1; sync c!; assign x = 0; }, -> u { }; }",
         PART_DECLARATION, true,
         "typeInt(0) declParameter(a,0) procBegin(P) typeInt(0) typeDuplicate() declVar(v,0) "
         "typePop() procState(s,0) exprId(x) exprNar(2) exprBinary(20) procState(t,1) "
         "procState(u,0) procStateCommit(t) procStateUrgent(u) procStateUrgent(s) "
         "procStateInit(s) procEdgeBegin(s,t,1,\"\") exprId(x) exprNar(1) exprBinary(25) "
         "procGuard() exprId(c) procSync(1) exprId(x) exprNar(0) exprAssignment(40) procUpdate() "
         "procEdgeEnd(s,t) procEdgeBegin(s,u,1,\"\") procEdgeEnd(s,u) procEnd()"},
        {"process Q() { state a, b; init a; trans a -u-> b { select i : int[0,1], j : T; }, "
         "b -> a { sync c?; }, -u-> b { }; }",
         PART_PROCESS, true,
         "procBegin(Q) procState(a,0) procState(b,0) procStateInit(a) "
         "procEdgeBegin(a,b,0,\"\") exprNar(0) exprNar(1) typeBoundedInt(0) procSelect(i) "
         "typeName(0,T) procSelect(j) procEdgeEnd(a,b) procEdgeBegin(b,a,1,\"\") exprId(c) "
         "procSync(0) procEdgeEnd(b,a) procEdgeBegin(b,b,0,\"\") procEdgeEnd(b,b) procEnd()"},
        {"process P { state a, b { x < 5, y < 3 }; init a; trans a -> b { guard x > 1, y; "
         "assign x := 0; }, -> a { }; }",
         PART_DECLARATION, false,
         "procBegin(P) procState(a,0) exprId(x) exprNar(5) exprBinary(20) exprId(y) exprNar(3) "
         "exprBinary(20) exprBinary(10) procState(b,1) procStateInit(a) "
         "procEdgeBegin(a,b,1,\"\") exprId(x) exprNar(1) exprBinary(25) exprId(y) "
         "exprBinary(10) procGuard() exprId(x) exprNar(0) exprAssignment(40) procUpdate() "
         "procEdgeEnd(a,b) procEdgeBegin(a,a,1,\"\") procEdgeEnd(a,a) procEnd()"},
        {"process P(int a, b; const N, M) { state s; init s; }", PART_DECLARATION, false,
         "typeInt(0) typeDuplicate() declParameter(a,1) typeDuplicate() declParameter(b,1) "
         "typePop() typeInt(1) declParameter(N,0) typeInt(1) declParameter(M,0) procBegin(P) "
         "procState(s,0) procStateInit(s) procEnd()"},
    };
    for (const auto& c : cases) {
        expectCalls(c);
    }
}

TEST(GrammarTemplates, BrokenOldHeadersStillOpenTheTemplate)
{
    // The template is opened under the placeholder name _, because the calls for its locations and
    // its end need an open template to belong to. Stopping at the bad header would turn one error
    // into a string of them.
    Parsed nameless = parse("process 5 { state s; init s; }", PART_DECLARATION, false);
    EXPECT_EQ(1u, nameless.builder.errors.size());
    EXPECT_EQ("procBegin(_) procState(s,0) procStateInit(s) procEnd()", nameless.calls());

    Parsed params = parse("process P(int ) { state s; init s; }", PART_DECLARATION, false);
    EXPECT_EQ(1u, params.builder.errors.size());
    EXPECT_NE(std::string::npos, params.calls().find("procBegin(P) procState(s,0)"));
}

TEST(GrammarTemplates, BrokenLabelsKeepTheirReport)
{
    // Recovery skips to the direction sign, and the sign still decides the argument: ! gives 1 and
    // ? gives 0. The synchronisation is thus reported with its true direction although its
    // expression was faulty.
    Parsed sync = parse("c d!", PART_SYNC);
    EXPECT_EQ(1u, sync.builder.errors.size());
    EXPECT_NE(std::string::npos, sync.calls().find("procSync(1)"));
    Parsed receive = parse("c d?", PART_SYNC);
    EXPECT_NE(std::string::npos, receive.calls().find("procSync(0)"));

    // Only the part of the guard before the error is kept: x is reported and y is dropped.
    // procGuard() still follows, so the expression x does not remain unclaimed on the stack of the
    // builder.
    Parsed guard = parse("process P() { state s; init s; trans s -> s { guard x y; }; }",
                         PART_PROCESS);
    EXPECT_EQ(1u, guard.builder.errors.size());
    EXPECT_NE(std::string::npos, guard.calls().find("exprId(x) procGuard()"));
}

TEST(GrammarTemplates, LabelPartsReportTheirConstruct)
{
    // The meaning of a comma depends on the label: in an old guard or invariant it joins
    // conditions with exprBinary(10), in an assignment or expression list it becomes exprComma().
    // Guards, assignments, synchronisations, selections and probabilities end with a proc call
    // that takes the expression or type, whereas an invariant or expression list leaves its
    // expression to the caller. The flag of declParameter is 1 for a parameter passed with &.
    const Case cases[] = {
        {"x > 1", PART_GUARD, true, "exprId(x) exprNar(1) exprBinary(25) procGuard()"},
        {"x > 1, y", PART_GUARD, false,
         "exprId(x) exprNar(1) exprBinary(25) exprId(y) exprBinary(10) procGuard()"},
        {"x < 5, y < 3", PART_INVARIANT, false,
         "exprId(x) exprNar(5) exprBinary(20) exprId(y) exprNar(3) exprBinary(20) "
         "exprBinary(10)"},
        {"x < 5", PART_INVARIANT, true, "exprId(x) exprNar(5) exprBinary(20)"},
        {"x = 0, y++", PART_ASSIGN, true,
         "exprId(x) exprNar(0) exprAssignment(40) exprId(y) exprPostIncrement() exprComma() "
         "procUpdate()"},
        {"x = 0", PART_ASSIGN, false, "exprId(x) exprNar(0) exprAssignment(40) procUpdate()"},
        {"c[1]!", PART_SYNC, false, "exprId(c) exprNar(1) exprArray() procSync(1)"},
        {"i : S", PART_SELECT, true, "typeName(0,S) procSelect(i)"},
        {"3", PART_PROBABILITY, true, "exprNar(3) procProb()"},
        {"int a, bool &b", PART_PARAMETERS, true,
         "typeInt(0) declParameter(a,0) typeBool(0) declParameter(b,1)"},
        {"a, b", PART_EXPRESSION_LIST, true, "exprId(a) exprId(b) exprComma()"},
    };
    for (const auto& c : cases) {
        expectCalls(c);
    }
}

TEST(GrammarSystem, ReportsInstancesProcessesAndPriorities)
{
    // addChanPriority receives the character code of the separator before the entry, 44 for a
    // comma and 60 for <, so "a, b < default" gives 44 for b and 60 for default; the first entry
    // has no separator and uses beginChanPriority(). instantiationBegin carries the number of
    // parameters and instantiationEnd adds the number of arguments, as in P1(int x) = P(x, 2) with
    // 1 and 2. declProgress gets 1 when a guard stands before the colon. Only a complete model
    // ends with done().
    const Case cases[] = {
        {"system P, Q < R;", PART_SYSTEM, true,
         "process(P) process(Q) incProcPriority() process(R)"},
        {"chan priority a, b < default;", PART_DECLARATION, true,
         "exprId(a) beginChanPriority() exprId(b) addChanPriority(44) defaultChanPriority() "
         "addChanPriority(60)"},
        {"chan priority c[1] < default, d;", PART_DECLARATION, true,
         "exprId(c) exprNar(1) exprArray() beginChanPriority() defaultChanPriority() "
         "addChanPriority(60) exprId(d) addChanPriority(44)"},
        {"P1(int x) = P(x, 2); P2 = P();", PART_INST, true,
         "typeInt(0) declParameter(x,0) instantiationBegin(P1,1,P) exprId(x) exprNar(2) "
         "instantiationEnd(P1,1,P,2) instantiationBegin(P2,0,P) instantiationEnd(P2,0,P,0)"},
        {"P1 = P(1);", PART_INST, false,
         "instantiationBegin(P1,0,P) exprNar(1) instantiationEnd(P1,0,P,1)"},
        {"system P; progress { x; g : y; }", PART_SYSTEM, true,
         "process(P) exprId(x) declProgress(0) exprId(g) exprId(y) declProgress(1)"},
        {"system P; gantt { G(i : int[0,2]) : a -> 1, for (j : T) b -> 2; H : c -> 3; }",
         PART_SYSTEM, true,
         "process(P) ganttDeclStart(G) exprNar(0) exprNar(2) typeBoundedInt(0) "
         "ganttDeclSelect(i) exprId(a) exprNar(1) ganttStart() ganttEntryEnd() ganttStart() "
         "typeName(0,T) ganttEntrySelect(j) exprId(b) exprNar(2) ganttEntryEnd() ganttDeclEnd() "
         "ganttDeclStart(H) exprId(c) exprNar(3) ganttStart() ganttEntryEnd() ganttDeclEnd()"},
        {"int x; process P() { state s; init s; } Q = P(); system Q;", PART_MODEL, true,
         "typeInt(0) typeDuplicate() declVar(x,0) typePop() procBegin(P) procState(s,0) "
         "procStateInit(s) procEnd() instantiationBegin(Q,0,P) instantiationEnd(Q,0,P,0) "
         "process(Q) done()"},
        {"int x; process P { state s; init s; } Q = P(); system Q;", PART_MODEL, false,
         "typeInt(0) typeDuplicate() declVar(x,0) typePop() procBegin(P) procState(s,0) "
         "procStateInit(s) procEnd() instantiationBegin(Q,0,P) instantiationEnd(Q,0,P,0) "
         "process(Q) done()"},
    };
    for (const auto& c : cases) {
        expectCalls(c);
    }
}

TEST(GrammarProperties, ReportPropertiesQueriesAndSupremum)
{
    struct PropertyCase {
        const char* text;
        bool newSyntax;
        const char* calls;
    };
    // Every property is closed by property(), so a blank line between two of them leaves no trace.
    // The path quantifier binds more tightly than -->: in "A[] p --> q" it is applied to p alone,
    // before q is even reported. Lists are gathered by declExprList with their length, which may
    // be 0 as for "sup:". Without the colon, sup is an ordinary identifier. The statements of a
    // query with init come after property() and lie between ssQueryBegin() and ssQueryEnd().
    const PropertyCase cases[] = {
        {"E<> p\n\nA[] q", true, "exprId(p) exprUnary(60) property() exprId(q) exprUnary(63) property()"},
        {"sup: x, y", true, "exprId(x) exprId(y) declExprList(2) exprUnary(93) property()"},
        {"sup:", false, "declExprList(0) exprUnary(93) property()"},
        {"A[] p init int n; trans n++; resultset n;", true,
         "exprId(p) exprUnary(63) property() ssQueryBegin() typeInt(0) typeDuplicate() "
         "declVar(n,0) typePop() exprId(n) exprPostIncrement() exprStatement() exprId(n) "
         "ssQueryEnd()"},
        {"{a, b} <= {c}", true,
         "exprId(a) exprId(b) declExprList(2) exprId(c) declExprList(1) exprBinary(21) "
         "property()"},
        {"A[] p imply q", true, "exprId(p) exprUnary(30) exprId(q) exprBinary(11) exprUnary(63) property()"},
        {"A[] p --> q", true, "exprId(p) exprUnary(63) exprId(q) exprBinary(64) property()"},
        {"p --> q --> r", true, "exprId(p) exprId(q) exprBinary(64) exprId(r) exprBinary(64) property()"},
        {"A[ p U q ]", false, "exprId(p) exprId(q) exprBinary(65) property()"},
        {"A[ p W q ]", true, "exprId(p) exprId(q) exprBinary(66) property()"},
        {"E<>* p\nA[]* q", true, "exprId(p) exprUnary(72) property() exprId(q) exprUnary(71) property()"},
        {"E[] not deadlock\nA<> sup", true,
         "exprDeadlock() exprUnary(30) exprUnary(61) property() exprId(sup) exprUnary(62) property()"},
        {"", true, ""},
    };
    // These texts go through parseProperty rather than parse, so expectCalls cannot be used; the
    // loop repeats its four checks and must be kept in step with them.
    for (const auto& c : cases) {
        Parsed p = parseProperty(c.text, c.newSyntax);
        EXPECT_EQ(c.calls, p.calls()) << "text: " << c.text;
        EXPECT_EQ(0, p.result) << "text: " << c.text;
        EXPECT_EQ("", p.errors()) << "text: " << c.text;
        EXPECT_TRUE(p.builder.underflows.empty()) << "text: " << c.text;
    }
}

TEST(GrammarProperties, OldSyntaxHasNoStateSetQueries)
{
    // The same text reads cleanly in the new syntax above, so the error here comes from the choice
    // of syntax alone.
    Parsed p = parseProperty("A[] p init int n; trans n++; resultset n;", false);
    EXPECT_FALSE(p.builder.errors.empty());
}

} // namespace
