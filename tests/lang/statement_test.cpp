/*
 * Checks statement trees that are put together by hand, without a builder: which of them count as
 * returning, in what order visitors walk them, what the change and dependency collectors gather,
 * and when child statements are freed. Helpers allocate the nodes and a parent takes them over, so
 * owning the root is enough to free a whole tree. Small recording visitors turn a walk into a list
 * that is compared with the expected one. A fixture supplies a system with a few global variables
 * for the tests that need named symbols.
 */
#include "lang/statement.h"

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "lang/system.h"

using namespace ORVA;
using namespace ORVA::Constants;

namespace {

using Symbols = std::set<symbol_t>;

// Pushes the statements in the given order and so hands them to the block. The caller owns the
// result and must free it or pass it to a parent.
BlockStatement* block(std::vector<Statement*> stats)
{
    auto* b = new BlockStatement(frame_t::createFrame());
    for (Statement* s : stats)
        b->push(s);
    return b;
}

Statement* ret() { return new ReturnStatement(); }
Statement* skip() { return new EmptyStatement(); }

// A block is judged by its last statement: skip then return counts, return then skip does not. A
// do-while follows its body because that runs at least once; the other loops may run zero times
// and never count.
TEST(Statement, Returns)
{
    struct Case {
        const char* name;
        // Builds a new tree on each call, so a row owns nothing and the loop below frees what it
        // made.
        std::function<Statement*()> make;
        bool returns;
    } cases[] = {
        {"return", [] { return ret(); }, true},
        {"empty block", [] { return block({}); }, false},
        {"block ending in return", [] { return block({skip(), ret()}); }, true},
        {"return followed by a statement", [] { return block({ret(), skip()}); }, false},
        {"while around return", [] { return new WhileStatement(expression_t(), ret()); }, false},
        {"for around return",
         [] { return new ForStatement(expression_t(), expression_t(), expression_t(), ret()); }, false},
        {"iteration around return", [] { return new IterationStatement(symbol_t(), frame_t(), ret()); }, false},
        {"do-while around return", [] { return new DoWhileStatement(ret(), expression_t()); }, true},
        // An if without else can fall through its condition: it does not return.
        {"if without else", [] { return new IfStatement(expression_t(), ret()); }, false},
        {"if with both returning", [] { return new IfStatement(expression_t(), ret(), ret()); }, true},
        {"if whose else does not return", [] { return new IfStatement(expression_t(), ret(), skip()); }, false},
        {"if whose then does not return", [] { return new IfStatement(expression_t(), skip(), ret()); }, false},
        {"block ending in if without else", [] { return block({new IfStatement(expression_t(), ret())}); }, false},
        {"switch", [] {
             // The same content in a plain block would count as returning; a switch, case or
             // default does not, even when a return comes last.
             auto* s = new SwitchStatement(frame_t::createFrame(), expression_t());
             s->push(ret());
             return s;
         }, false},
        {"case", [] {
             auto* s = new CaseStatement(frame_t::createFrame(), expression_t());
             s->push(ret());
             return s;
         }, false},
        {"default", [] {
             auto* s = new DefaultStatement(frame_t::createFrame());
             s->push(ret());
             return s;
         }, false},
        {"expression", [] { return new ExprStatement(expression_t()); }, false},
        {"break", [] { return new BreakStatement(); }, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Statement> s(c.make());
        EXPECT_EQ(c.returns, s->returns()) << c.name;
    }
}

// Records the order of the default walk: each leaf returns its tag.
class TagVisitor : public AbstractStatementVisitor {
public:
    std::vector<int> seen;
    int32_t visitReturnStatement(ReturnStatement* s) override
    {
        // A bare return gives 0, the same as the result for an empty statement, so the trees below
        // use tags other than 0.
        int tag = s->value.empty() ? 0 : s->value.getValue();
        seen.push_back(tag);
        return tag;
    }
};

// The tag is stored as the returned constant: tagged(4) is "return 4" and makes the visitor answer
// 4.
Statement* tagged(int v) { return new ReturnStatement(expression_t::createConstant(v)); }

TEST(AbstractStatementVisitor, DefaultWalkResults)
{
    TagVisitor v;
    std::unique_ptr<Statement> onlyThen(new IfStatement(expression_t(), tagged(4)));
    EXPECT_EQ(4, onlyThen->accept(&v));

    std::unique_ptr<Statement> both(new IfStatement(expression_t(), tagged(4), tagged(5)));
    // With two branches the else branch decides the result: 5, not 4.
    EXPECT_EQ(5, both->accept(&v));

    std::unique_ptr<Statement> empty(block({}));
    EXPECT_EQ(0, empty->accept(&v));

    std::unique_ptr<Statement> seq(block({tagged(1), new WhileStatement(expression_t(), tagged(2)), tagged(3)}));
    // The log still holds tags from the walks above and would spoil the order check.
    v.seen.clear();
    // A block answers with the result of its last statement, here 3. The loop in the middle is
    // entered too, which puts 2 in the log.
    EXPECT_EQ(3, seq->accept(&v));
    EXPECT_EQ((std::vector<int>{1, 2, 3}), v.seen);

    std::unique_ptr<Statement> leaf(skip());
    EXPECT_EQ(0, leaf->accept(&v));
}

// Collects the text of every expression handed over, "<empty>" for empty ones.
class TextVisitor : public ExpressionVisitor {
public:
    std::vector<std::string> seen;
    void visitExpression(expression_t e) override { seen.push_back(e.empty() ? "<empty>" : e.toString()); }
};

class StatementWalk : public testing::Test {
protected:
    // Must stay the first member: the ones below are initialised from it in declaration order.
    TimedAutomataSystem system;
    function_t& fun = system.getGlobals().functions.emplace_back();
    frame_t globals = system.getGlobals().frame;
    type_t intType = type_t::createPrimitive(INT);
    symbol_t n = system.addVariable(system.getGlobals(), intType, "n", expression_t())->symbol;
    symbol_t a = system.addVariable(system.getGlobals(), intType, "a", expression_t())->symbol;
    symbol_t y = system.addVariable(system.getGlobals(), intType, "y", expression_t())->symbol;

    static expression_t id(const symbol_t& s) { return expression_t::createIdentifier(s); }
    static expression_t num(int v) { return expression_t::createConstant(v); }
    static expression_t bin(kind_t k, expression_t l, expression_t r) { return expression_t::createBinary(k, l, r); }
};

TEST_F(StatementWalk, BlockInitialisersComeBeforeStatements)
{
    frame_t scope = frame_t::createChildFrame(globals);
    BlockStatement body(scope);
    // The initialiser y belongs to the block's frame and to no statement, so the walk has to look
    // at the frame to report it.
    symbol_t x = system.addVariable(fun, scope, intType, "x", id(y))->symbol;
    body.push(new ExprStatement(bin(ASSIGN, id(x), num(1))));
    TextVisitor v;
    body.accept(&v);
    EXPECT_EQ((std::vector<std::string>{"y", "x = 1"}), v.seen);
}

TEST_F(StatementWalk, ExpressionWalkOrder)
{
    symbol_t x = n;
    std::unique_ptr<Statement> tree(block({
        new ForStatement(num(1), num(2), num(3), new AssertStatement(num(4))),
        new WhileStatement(num(5), new ExprStatement(num(6))),
        new DoWhileStatement(new ExprStatement(num(8)), num(7)),
        new IfStatement(num(9), new ExprStatement(num(10)), new ReturnStatement()),
        new IterationStatement(x, frame_t::createFrame(), new ExprStatement(num(11))),
    }));
    TextVisitor v;
    EXPECT_EQ(0, tree->accept(&v));
    // The numbers show the order. A for gives init, condition, step, then its body (1 to 4). The
    // do-while was built with body 8 and condition 7, yet 7 comes first: its condition is visited
    // before its body. The bare return hands over an empty expression.
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "<empty>", "11"}),
              v.seen);
}

TEST_F(StatementWalk, CollectorsOverALoop)
{
    symbol_t i = system.addVariable(fun, globals, intType, "i", expression_t())->symbol;
    // for (i = 0; i < n; i++) a[i] = 0;
    std::unique_ptr<Statement> loop(new ForStatement(
        bin(ASSIGN, id(i), num(0)), bin(LT, id(i), id(n)), expression_t::createUnary(POSTINCREMENT, id(i)),
        new ExprStatement(bin(ASSIGN, bin(ARRAY, id(a), id(i)), num(0)))));
    Symbols changes, dependencies;
    // The collectors add to the caller's set, so the sets must outlive them.
    CollectChangesVisitor changesVisitor(changes);
    CollectDependenciesVisitor dependenciesVisitor(dependencies);
    loop->accept(&changesVisitor);
    loop->accept(&dependenciesVisitor);
    // i is changed by i = 0 and i++, and a by a[i] = 0, where the array itself counts as changed.
    // n is only read.
    EXPECT_EQ(Symbols({i, a}), changes);
    // a is included although the loop only assigns to its elements.
    EXPECT_EQ(Symbols({i, n, a}), dependencies);
}

TEST_F(StatementWalk, ReturnWithoutValueContributesNothing)
{
    // A bare return passes an empty expression to the collector, which has to accept it without
    // looking inside.
    std::unique_ptr<Statement> body(block({new ReturnStatement()}));
    Symbols changes;
    CollectChangesVisitor v(changes);
    body->accept(&v);
    EXPECT_TRUE(changes.empty());
}

TEST(BlockStatement, PopHandsOwnershipBack)
{
    BlockStatement b(frame_t::createFrame());
    Statement* first = skip();
    Statement* second = ret();
    b.push(first);
    b.push(second);
    EXPECT_EQ(second, b.back());
    // After pop the block no longer frees this statement, so the caller must. If the block kept it
    // as well, it would be deleted twice.
    std::unique_ptr<Statement> taken(b.pop());
    EXPECT_EQ(second, taken.get());
    EXPECT_EQ(1u, b.size());
    EXPECT_EQ(first, *b.begin());
}

// An empty statement that logs its number when destroyed.
struct Logged : EmptyStatement {
    Logged(std::vector<int>& log, int id) : log(log), id(id) {}
    ~Logged() override { log.push_back(id); }
    // A reference, so the log has to outlive the statement; the test declares it outside the scope
    // that holds the tree.
    std::vector<int>& log;
    int id;
};

TEST(BlockStatement, DestroysWhatItOwnsOnceLastToFirst)
{
    std::vector<int> log;
    {
        std::unique_ptr<Statement> b(block({new IfStatement(expression_t(), block({new Logged(log, 1)}),
                                                            new Logged(log, 2)),
                                            new DoWhileStatement(new Logged(log, 3), expression_t()),
                                            new Logged(log, 4)}));
        EXPECT_TRUE(log.empty()) << "nothing is destroyed while the block lives";
    }
    // The block frees 4, then the do-while with 3, then the if, which frees its then branch (1)
    // before its else branch (2).
    EXPECT_EQ((std::vector<int>{4, 3, 1, 2}), log) << "each owned statement once, the block's last first";
}

} // namespace
