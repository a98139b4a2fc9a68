/*
 * Checks symbol frames and symbol handles: lookup by name and position, resolving through parent
 * frames, sharing and moving symbols, lifetimes and printed text. Both types act as shared
 * handles, so copies refer to one record and equality means the same record, not the same name. A
 * frame lists its symbols in order and separately indexes them by name, and several tests check
 * that the two may differ.
 */
#include "lang/symbols.h"

#include <sstream>

#include <gtest/gtest.h>

using namespace ORVA;
using namespace ORVA::Constants;

namespace {

type_t prim(kind_t kind) { return type_t::createPrimitive(kind); }

TEST(Frame, LatestSymbolOfANameWinsTheIndex)
{
    frame_t frame = frame_t::createFrame();
    symbol_t first = frame.addSymbol("x", prim(INT));
    symbol_t second = frame.addSymbol("x", prim(BOOL));
    EXPECT_EQ(2u, frame.getSize());
    // Both symbols stay listed, at 0 and 1, but the name leads only to the later one. The first is
    // still reached by position or handle.
    EXPECT_EQ(1, frame.indexOfName("x"));
    EXPECT_EQ(first, frame[0]);
    EXPECT_EQ(second, frame.getSymbol(1));
    EXPECT_EQ(0, frame.indexOfSymbol(first));
    EXPECT_EQ(-1, frame.indexOfName("y"));
}

TEST(Frame, EmptyNameIsListedButNotIndexed)
{
    frame_t frame = frame_t::createFrame();
    symbol_t anonymous = frame.addSymbol("", prim(INT));
    EXPECT_EQ(1u, frame.getSize());
    // -1 means not found, so a symbol without a name can only be reached by position or through
    // its handle.
    EXPECT_EQ(-1, frame.indexOfName(""));
    EXPECT_EQ(0, frame.indexOfSymbol(anonymous));
}

TEST(Frame, ResolveThroughParentsWithHiding)
{
    frame_t parent = frame_t::createFrame();
    symbol_t outerX = parent.addSymbol("x", prim(INT));
    symbol_t outerY = parent.addSymbol("y", prim(INT));
    frame_t child = frame_t::createChildFrame(parent);
    symbol_t innerX = child.addSymbol("x", prim(BOOL));

    symbol_t found;
    ASSERT_TRUE(child.resolve("y", found));
    EXPECT_EQ(outerY, found);
    ASSERT_TRUE(child.resolve("x", found));
    EXPECT_EQ(innerX, found);
    // Hiding works from the child's side only; the parent still resolves its own x.
    ASSERT_TRUE(parent.resolve("x", found));
    EXPECT_EQ(outerX, found);

    // Preset to a known symbol, so a failed resolve that overwrote its output would be noticed.
    symbol_t untouched = outerY;
    EXPECT_FALSE(child.resolve("z", untouched));
    EXPECT_EQ(outerY, untouched);
    EXPECT_EQ(-1, child.indexOfName("y")); // parents are not searched by index
}

TEST(Frame, ParentAccess)
{
    frame_t root = frame_t::createFrame();
    EXPECT_FALSE(root.hasParent());
    // A root frame throws here instead of returning an empty frame, so callers need to ask
    // hasParent first.
    EXPECT_THROW(root.getParent(), NoParentException);
    frame_t child = frame_t::createChildFrame(root);
    EXPECT_TRUE(child.hasParent());
    EXPECT_EQ(root, child.getParent());
}

TEST(Frame, ChildKeepsItsParentAlive)
{
    frame_t child;
    {
        frame_t parent = frame_t::createFrame();
        parent.addSymbol("g", prim(INT));
        child = frame_t::createChildFrame(parent);
    }
    symbol_t found;
    ASSERT_TRUE(child.resolve("g", found)); // would read freed memory if the parent were not held
    EXPECT_EQ("g", found.getName());
}

TEST(Frame, MoveToReassignsOwnershipAddDoesNot)
{
    frame_t source = frame_t::createFrame();
    symbol_t a = source.addSymbol("a", prim(INT));
    symbol_t b = source.addSymbol("b", prim(INT));

    frame_t viewer = frame_t::createFrame();
    // Lists the symbols in a second frame, names included, but their owner stays the source.
    viewer.add(source);
    EXPECT_EQ(2u, viewer.getSize());
    EXPECT_EQ(1, viewer.indexOfName("b"));
    EXPECT_TRUE(a.belongsTo(source));
    EXPECT_FALSE(a.belongsTo(viewer));

    frame_t target = frame_t::createFrame();
    // Empties both the list and the name index of the source and makes the target the owner of
    // each symbol.
    source.moveTo(target);
    EXPECT_EQ(0u, source.getSize());
    EXPECT_EQ(-1, source.indexOfName("a"));
    EXPECT_EQ(2u, target.getSize());
    EXPECT_TRUE(a.belongsTo(target));
    EXPECT_TRUE(b.belongsTo(target));
}

TEST(Frame, AddingAFrameToItselfDoublesItOnce)
{
    frame_t frame = frame_t::createFrame();
    frame.addSymbol("a", prim(INT));
    // Appending to the list while reading it to its end would never finish; one symbol must give
    // exactly 1 + 1 = 2 entries.
    frame.add(frame);
    EXPECT_EQ(2u, frame.getSize());
    frame.moveTo(frame); // no effect
    EXPECT_EQ(2u, frame.getSize());
}

TEST(Symbol, HandlesShareAndCompareByIdentity)
{
    frame_t frame = frame_t::createFrame();
    int payload = 7;
    symbol_t s = frame.addSymbol("s", prim(INT), &payload);
    symbol_t copy = s;
    symbol_t& alias = copy;
    copy = alias; // self-assignment keeps the record
    EXPECT_EQ(s, copy);
    EXPECT_EQ(&payload, copy.getData());
    EXPECT_EQ(&payload, copy.getDataConst());
    EXPECT_EQ(symbol_t(), symbol_t());
    EXPECT_NE(s, symbol_t());
    // The type is stored in the shared record, so a change through one handle is seen through the
    // other.
    copy.setType(prim(BOOL));
    EXPECT_EQ(BOOL, s.getType().getKind());
}

TEST(Symbol, ReleasingTheFrameLeavesUserDataAlone)
{
    int payload = 42;
    symbol_t kept;
    {
        frame_t frame = frame_t::createFrame();
        kept = frame.addSymbol("k", prim(INT), &payload);
        // Both symbols point at a local variable, which must never be freed as if the frame owned
        // it. This one loses its last handle with the frame, while "k" is kept alive outside.
        frame.addSymbol("dropped", prim(INT), &payload);
    }
    EXPECT_EQ("k", kept.getName()); // the handle outlives the frame
    EXPECT_EQ(42, payload);
}

TEST(SymbolText, SymbolAndFrame)
{
    frame_t frame = frame_t::createFrame();
    std::ostringstream empty;
    empty << frame;
    EXPECT_EQ("{}", empty.str());

    symbol_t x = frame.addSymbol("x", prim(INT));
    frame.addSymbol("c", prim(CLOCK));
    std::ostringstream one, all;
    one << x;
    all << frame;
    // A symbol prints as its type in parentheses and then its name; a frame joins these with
    // commas inside braces.
    EXPECT_EQ("(int) x", one.str());
    EXPECT_EQ("{(int) x, (clock) c}", all.str());
}

} // namespace
