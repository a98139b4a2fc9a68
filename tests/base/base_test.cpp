// Object handles, exceptions, utilities and resource figures.
#include "base/bits.h"
#include "base/exceptions.h"
#include "base/object.h"
#include "base/print.h"
#include "base/resources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

// Holds a reference to the test's own counter, so destructor runs can still be read after the
// object is gone. The counter has to be declared before the handles, because it must outlive them.
struct Counted : base::Object {
    explicit Counted(int& d) : destroyed(d) {}
    ~Counted() override { ++destroyed; }
    int& destroyed;
};

TEST(Pointer, DestroysOnceWhenTheLastHandleGoes)
{
    int destroyed = 0;
    {
        base::Pointer<Counted> a(new Counted(destroyed));
        {
            base::Pointer<Counted> b = a;
            // The copy shares the object rather than cloning it, so the count rises to 2. When b
            // leaves its scope the count drops back and nothing is destroyed yet.
            EXPECT_EQ(a->getRefCount(), 2);
        }
        EXPECT_EQ(destroyed, 0);
        a = a;  // self-assignment keeps the object
        EXPECT_EQ(a->getRefCount(), 1);
        base::Pointer<Counted> null;
        null = nullptr;
        EXPECT_TRUE(null.isNull());
    }
    // Exactly 1 matters: 0 would mean a leaked object, 2 a double release.
    EXPECT_EQ(destroyed, 1);
}

TEST(Pointer, ReassignmentReleasesTheOldObject)
{
    int destroyed = 0;
    base::Pointer<Counted> a(new Counted(destroyed));
    // Both objects add to the same counter, so a value of 1 says that the old one died with its
    // last handle while the new one lives.
    a = new Counted(destroyed);
    EXPECT_EQ(destroyed, 1);
    // The set orders handles by what they refer to, so two handles to one object make a single
    // key.
    std::set<base::Pointer<Counted>> keys{a, a};
    EXPECT_EQ(keys.size(), 1u);
}

TEST(Exceptions, MessagesAreFormattedAndCut)
{
    std::string longText(300, 'x');
    EXPECT_EQ(std::string(RuntimeException("%s", longText.c_str()).what()).size(), 255u);
    EXPECT_STREQ(SystemException("$Key %d", 7).what(), "$Key 7");
    EXPECT_STREQ(InvalidOptionsException("bad").what(), "bad");
    // Binding the temporary to a const reference keeps it alive to the end of the test, so the
    // text is still valid on the next line.
    const VeltarException& root = RuntimeException("x");
    EXPECT_STREQ(root.what(), "x");
}

TEST(Exceptions, SuccessorExceptionCopiesItsTextsDeeply)
{
    SuccessorException original("first", "second", "$Combinatorial_explosion_caused_overflow");
    SuccessorException copy(original);
    // On plain char pointers this compares addresses, not characters. Different addresses with
    // equal texts show that the copy has its own storage.
    EXPECT_NE(copy.getFirst(), original.getFirst());
    EXPECT_STREQ(copy.getFirst(), "first");
    EXPECT_STREQ(copy.getSecond(), "second");
    SuccessorException assigned("a", "b", "c");
    assigned = original;
    // Self-assignment must not release the texts before copying them; the checks below would then
    // read freed memory.
    assigned = assigned;
    EXPECT_STREQ(assigned.getSecond(), "second");
    EXPECT_STREQ(assigned.what(), "$Combinatorial_explosion_caused_overflow");
    try {
        throw copy;
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "$Combinatorial_explosion_caused_overflow");
    }
}

TEST(PrintSize, UnitsRoundingAndCarry)
{
    // The unit changes at 1000, not 1024: 1000 / 1024 is 0.977 and prints as 1.0kB, while 999
    // stays in bytes. 2047 / 1024 is 1.999 and rounds up to 2.0kB. TB is the last unit, so 2^64 -
    // 1 prints as 2^24 of them.
    struct Case {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0B"}, {999, "999B"}, {1000, "1.0kB"}, {1024, "1.0kB"}, {1536, "1.5kB"},
        {2047, "2.0kB"}, {16777216, "16.0MB"}, {1023ull * 1024 * 1024 * 1024 * 1024, "1023.0TB"},
        {~0ull, "16777216.0TB"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        base_print_size(out, c.bytes);
        EXPECT_EQ(out.str(), c.text) << c.bytes;
    }
}

TEST(Bits, IndexTable)
{
    uint32_t bits[2] = {(1u << 0) | (1u << 5), 1u << 1};
    uint32_t table[64] = {};
    // Bit 1 is clear in the input, so its entry must keep this marker. Set bits get their rank
    // instead: 0, 5 and 33 become 0, 1 and 2.
    table[1] = 77;
    EXPECT_EQ(base_bits_to_index_table(bits, 2, table), 3u);
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[5], 1u);
    EXPECT_EQ(table[33], 2u);
    EXPECT_EQ(table[1], 77u);
    EXPECT_TRUE(base_index_table_matches(bits, 2, table, 3));
    // The table's entries are right, but the count has to agree with the three set bits as well.
    EXPECT_FALSE(base_index_table_matches(bits, 2, table, 2));
}

TEST(Bits, Epsilon)
{
    // Neighbouring doubles near 1e20 are 16384 apart, so a plain addition of 2e-06 would be
    // rounded away. The result must still move, by one representable step.
    double up = base_add_epsilon(1e20, 2e-06);
    EXPECT_GT(up, 1e20);
    EXPECT_EQ(up, std::nextafter(1e20, INFINITY));
    double down = base_sub_epsilon(1e20, 2e-06);
    EXPECT_LT(down, 1e20);
    EXPECT_EQ(base_add_epsilon(INFINITY, 1), INFINITY);
    EXPECT_EQ(base_sub_epsilon(-INFINITY, 1), -INFINITY);
    EXPECT_EQ(base_add_epsilon(1.0, 0.5), 1.5);
}

TEST(Bits, SortAgainstStdSort)
{
    srand(7);
    for (size_t n : {0u, 1u, 2u, 3u, 17u, 200u}) {
        std::vector<uint32_t> v(n);
        // The product wraps modulo 2^32, for example 6 * 0x30000000 gives 0x20000000. Values above
        // 0x7fffffff would sort first if compared as signed numbers.
        for (uint32_t& x : v) x = static_cast<uint32_t>(rand()) % 10 * 0x30000000u;  // duplicates and big values
        std::vector<uint32_t> expected = v;
        std::sort(expected.begin(), expected.end());
        base_sort_uints(v.data(), n);
        EXPECT_EQ(v, expected) << n;
    }
}

TEST(Bits, AnyWordDiffers)
{
    std::vector<uint32_t> w(19, 4);
    EXPECT_EQ(base_any_word_differs(w.data(), w.size(), 4), 0u);
    w[18] = 5;
    EXPECT_NE(base_any_word_differs(w.data(), w.size(), 4), 0u);
    EXPECT_EQ(base_any_word_differs(w.data(), 0, 4), 0u);
}

TEST(Bits, RandomBitsHaveTheRequestedCount)
{
    srand(3);
    for (uint32_t k : {0u, 1u, 17u, 40u, 64u}) {
        // Starting from all ones shows that old bits are cleared: with k = 0 both words must end
        // up zero.
        uint32_t words[2] = {~0u, ~0u};
        base_random_bits(words, 2, k, 0);
        EXPECT_EQ(static_cast<uint32_t>(__builtin_popcount(words[0]) + __builtin_popcount(words[1])), k) << k;
    }
}

TEST(Bits, MoveBitsDown)
{
    uint32_t words[2] = {0x1u, 0x3u};  // bits 0, 32, 33
    base_move_bits_down(words, 2, 32);
    // Bits 32 and 33 cross the word boundary to 30 and 31, while bit 0 stays where it is.
    EXPECT_EQ(words[0], 0xc0000001u);
    EXPECT_EQ(words[1], 0u);
}

TEST(Bits, ParseBoundedIntAndShortPath)
{
    const char* text = "+123x";
    int v = 0;
    EXPECT_TRUE(base_parse_bounded_int(text, &v, 0, 999));
    EXPECT_EQ(v, 123);
    EXPECT_STREQ(text, "x");
    const char* none = "-x";
    EXPECT_FALSE(base_parse_bounded_int(none, &v, -10, 10));
    EXPECT_STREQ(base_short_path("file", "src"), "file");
    // Two trailing components are kept, or three when the directory before the last one is the
    // given name.
    EXPECT_STREQ(base_short_path("/a/b/c/d", "src"), "c/d");
    EXPECT_STREQ(base_short_path("/a/b/src/d", "src"), "b/src/d");
}

TEST(Spinner, SilentWhenTheFileIsNoTerminal)
{
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    base_spinner_tick(file);
    base_spinner_tick(file);
    EXPECT_EQ(ftell(file), 0);
    fclose(file);
}

TEST(Printers, IntsBitsAndIndices)
{
    std::ostringstream out;
    int32_t values[] = {-1, 2};
    base_print_ints(out, values, 2);
    out << "|" << std::hex;
    base_print_ints(out, values, 1);
    out << std::dec << "|";
    // The leading (2) counts words, not indices: 0x21 gives 0 and 5, and bit 0 of the second word
    // gives 32.
    uint32_t bits[] = {0x21u, 0x1u};
    base_print_bit_indices(out, bits, 2);
    EXPECT_EQ(out.str(), "(2)[ -1 2 ]|(1)[ ffffffff ]|(2){ 0 5 32 }");
    std::ostringstream word;
    base_print_word_bits(word, 0x3u);
    EXPECT_EQ(word.str(), std::string(base::COLOUR_NORMAL) + "1100" + base::COLOUR_BLUE + "0000" +
                              base::COLOUR_NORMAL + "0000" + base::COLOUR_BLUE + "0000" + base::COLOUR_NORMAL +
                              "0000" + base::COLOUR_BLUE + "0000" + base::COLOUR_NORMAL + "0000" +
                              base::COLOUR_BLUE + "0000" + base::COLOUR_NORMAL);
}

TEST(Resources, EveryHostFigureIsWritten)
{
    base::HostMemory memory;
    // A field the call leaves out would keep this pattern, so the check for zero below proves a
    // write.
    memset(&memory, 0xab, sizeof(memory));
    base::getHostMemory(memory);
    EXPECT_GT(memory.physical, 0);
    EXPECT_EQ(memory.zero, 0);
    EXPECT_EQ(memory.physicalAndSwap, memory.physical + memory.swapTotal);
    EXPECT_EQ(memory.freeAndSwap, memory.free + memory.swapAvailable);
}

TEST(Resources, ProcessFiguresAndTheWallClock)
{
    base::ProcessUsage first{}, second{};
    base::getProcessUsage(first);
    usleep(20000);
    base::getProcessUsage(second);
    EXPECT_GT(first.residentKiB, 0);
    EXPECT_GE(first.virtualKiB, first.residentKiB);
    EXPECT_GE(second.wallMillis - first.wallMillis, 20);
    // Sleeping uses hardly any processor time, so both figures may still be 0 here.
    EXPECT_GE(second.userMillis + second.systemMillis, 0);
}

} // namespace
