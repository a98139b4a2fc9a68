/*
 * Checks the keyword table at three levels: the hash and exact lookup, the mask test of isKeyword,
 * and the tokens the scanner makes of the same words. The first two call the table directly with a
 * text and its length or a mask. The last goes through scanNames, which scans each word with a
 * fresh recording builder under one syntax mask, so a word can be a keyword in one dialect and a
 * plain T_ID in another.
 */
#include "lang/read/keywords.h"

#include <cstring>

#include <gtest/gtest.h>

#include "read_support.h"

namespace {

using namespace ORVA;
using veltar_test::scanNames;

TEST(Keywords, PerfectHashPlacesTheKnownWords)
{
    // These pin exact hash values, so a regenerated table that places the words elsewhere fails
    // here even if its lookups still work.
    EXPECT_EQ(2u, Keywords::hash("or", 2));
    EXPECT_EQ(13u, Keywords::hash("int", 3));
    EXPECT_EQ(138u, Keywords::hash("before_update", 13));
    ASSERT_NE(nullptr, Keywords::lookup("before_update", 13));
    EXPECT_EQ(T_BEFORE, Keywords::lookup("before_update", 13)->token);
}

TEST(Keywords, LookupIsExactAndCaseSensitive)
{
    EXPECT_EQ(nullptr, Keywords::lookup("Int", 3));
    // Near misses on both sides of "int": one letter short, one letter long, and a different case.
    EXPECT_EQ(nullptr, Keywords::lookup("in", 2));
    EXPECT_EQ(nullptr, Keywords::lookup("ints", 4));
    EXPECT_EQ(nullptr, Keywords::lookup("i", 1));
    EXPECT_EQ(nullptr, Keywords::lookup("before_updates", 14));
    // A prefix of the text is looked up, never more.
    ASSERT_NE(nullptr, Keywords::lookup("intx", 3));
    EXPECT_EQ(T_INT, Keywords::lookup("intx", 3)->token);
    // A word with a NUL inside is no keyword, however it compares as a C string.
    EXPECT_EQ(nullptr, Keywords::lookup("and\0x", 5));
}

TEST(Keywords, IsKeywordSharesABitWithTheMask)
{
    struct Case {
        const char* name;
        int mask;
        bool reserved;
    };
    // The masks are sets of bits: 5 is 4 + 1, so "for", which answers to 2, is not reserved under
    // 5. "switch" fails even under 127, which has the seven lowest bits set.
    const Case cases[] = {
        {"select", 5, false}, {"control", 5, true}, {"Select", 5, false},
        {"switch", 5, false}, {"switch", 127, false}, {"Pmax", 5, true},
        {"control_t", 5, true}, {"priority", 5, true}, {"for", 5, false},
        {"for", 2, true}, {"resultset", 32, true}, {"resultset", 5, false},
        {"deadlock", 5, true}, {"break", 127, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.reserved, isKeyword(c.name, c.mask)) << c.name << " with mask " << c.mask;
    }
}

// The scanner's view: a word is its keyword token only in the dialects that
// reserve it, and never when it carries the control or Pmax bits.
TEST(Keywords, ScannerClassifiesWordsPerDialect)
{
    struct Case {
        const char* word;
        const char* oldModel;
        const char* newModel;
        const char* oldProperty;
        const char* newProperty;
    };
    const Case cases[] = {
        {"forall", "T_ID:forall", "T_FORALL", "T_FORALL", "T_FORALL"},
        {"deadlock", "T_ID:deadlock", "T_ID:deadlock", "T_DEADLOCK", "T_DEADLOCK"},
        {"sup", "T_ID:sup", "T_ID:sup", "T_SUP", "T_SUP"},
        {"const", "T_OLDCONST", "T_CONST", "T_ID:const", "T_CONST"},
        {"resultset", "T_ID:resultset", "T_ID:resultset", "T_ID:resultset", "T_RESULTSET"},
        {"before_update", "T_ID:before_update", "T_BEFORE", "T_ID:before_update",
         "T_ID:before_update"},
        {"control", "T_ID:control", "T_ID:control", "T_ID:control", "T_ID:control"},
        {"control_t", "T_ID:control_t", "T_ID:control_t", "T_ID:control_t", "T_ID:control_t"},
        {"Pmax", "T_ID:Pmax", "T_ID:Pmax", "T_ID:Pmax", "T_ID:Pmax"},
        {"assert", "T_ID:assert", "T_ASSERT", "T_ID:assert", "T_ID:assert"},
        {"switch", "T_ID:switch", "T_ID:switch", "T_ID:switch", "T_ID:switch"},
        {"int", "T_INT", "T_INT", "T_INT", "T_INT"},
        {"chan", "T_CHAN", "T_CHAN", "T_ID:chan", "T_CHAN"},
    };
    for (const auto& c : cases) {
        // The expected side is a C string, but scanNames returns a std::string, so EXPECT_EQ
        // compares contents and not pointers.
        EXPECT_EQ(c.oldModel, scanNames(c.word, SYNTAX_OLD_MODEL_TEXT)) << c.word;
        EXPECT_EQ(c.newModel, scanNames(c.word, SYNTAX_NEW_MODEL_TEXT)) << c.word;
        EXPECT_EQ(c.oldProperty, scanNames(c.word, SYNTAX_OLD_PROPERTY_TEXT)) << c.word;
        EXPECT_EQ(c.newProperty, scanNames(c.word, SYNTAX_NEW_PROPERTY_TEXT)) << c.word;
    }
}

} // namespace
