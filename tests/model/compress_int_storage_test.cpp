/*
 * Pins down how integer vectors are packed into handles and checks that what is stored can be read
 * back. Short or uniform vectors live in the handle itself, while others go to an interned block
 * that the handle points to. The low bits of a handle tell these forms apart, so the exact numbers
 * expected here fix the encoding. Random rounds then compare store, load and equals for plain,
 * masked and location vectors.
 */
#include <gtest/gtest.h>

#include <random>

#include "model/storage/compress_int_storage.h"

using namespace storage;

namespace {

class CompressTest : public ::testing::Test {
protected:
    stored_t put(const std::vector<int32_t>& v, uint32_t hash = 0x5a5a0000u)
    {
        return s.store(v.data(), static_cast<int32_t>(v.size()), hash);
    }
    std::vector<int32_t> get(stored_t h)
    {
        // The buffer is sized from length, and load must report the same count, so the two ways of
        // decoding the size are checked against each other.
        std::vector<int32_t> out(static_cast<size_t>(s.length(h)));
        EXPECT_EQ(static_cast<int32_t>(out.size()), s.load(out.data(), h));
        return out;
    }
    // Only valid for block handles, whose low two bits are 0. An inline handle holds data and not
    // an address, so it must not be dereferenced.
    uint32_t header(stored_t h) const { return *reinterpret_cast<const uint32_t*>(h); }

    CompressIntStorage s{new base::DataAllocator, 0};
};

} // namespace

TEST_F(CompressTest, ConstantAndInlineForms)
{
    // A uniform vector of 0 or -1 needs just its length: (3 << 2) | 1 = 13. For -1 bit 31 is set
    // as well, so two of them give 9 plus that bit.
    EXPECT_EQ(13u, put({0, 0, 0}));
    EXPECT_EQ(9u | 0x80000000u, put({-1, -1}));
    // A single value sits above a six-bit prefix: (5 << 6) | 14 = 334.
    EXPECT_EQ(334u, put({5}));
    stored_t minus = put({-3});
    EXPECT_EQ(2u, minus & 3);
    EXPECT_EQ((std::vector<int32_t>{-3}), get(minus));
    stored_t small = put({1, -2, 0});
    // Values in -2..1 take two bits each from bit 8 on, with the length from bit 4. Here 1 is 01,
    // -2 is 10 in two's complement and 0 is 00.
    EXPECT_EQ(((3u << 4) + 6) | (1u << 8) | (2u << 10), small);
    EXPECT_EQ((std::vector<int32_t>{1, -2, 0}), get(small));
    // None of the forms above may reach the table, since the handle already carries everything.
    EXPECT_EQ(0u, s.itemCount());
}

TEST_F(CompressTest, BlockWidthsFollowTheValues)
{
    std::vector<int32_t> flags(24);
    for (size_t k = 0; k < flags.size(); ++k) flags[k] = k % 3 == 0 ? -1 : 0;
    stored_t h = put(flags);
    EXPECT_EQ(0u, h & 3);
    // The low three bits of the header name the element width. Values of only 0 and -1 fit in one
    // signed bit and get code 1.
    EXPECT_EQ(1u, header(h) & 7);
    EXPECT_EQ(flags, get(h));
    // 32768 is one more than a signed 16-bit field can hold, which forces the wider code 5.
    stored_t wide = put({32768, 1});
    EXPECT_EQ(5u, header(wide) & 7);
    EXPECT_EQ((std::vector<int32_t>{32768, 1}), get(wide));
    std::vector<int32_t> many(2048, 3);
    many[5] = 100;
    stored_t longer = put(many);
    // At 2048 elements the header carries an extra flag, 8, beside the width code, and length must
    // still decode correctly.
    EXPECT_EQ(8u, header(longer) & 8);
    EXPECT_EQ(2048, s.length(longer));
    EXPECT_EQ(many, get(longer));
    EXPECT_EQ(longer, put(many));
    many[7] = 101;
    EXPECT_FALSE(s.equals(many.data(), 2048, longer));
}

TEST_F(CompressTest, RandomVectorsRoundTripAndIntern)
{
    std::mt19937 random(3);
    // Values are drawn from -m to m - 1, so the first five entries match signed fields of 1, 2, 4,
    // 8 and 16 bits, and the last needs nearly all 32.
    const int32_t magnitudes[] = {1, 2, 8, 128, 32768, INT32_MAX};
    for (int round = 0; round < 3000; ++round) {
        const int32_t n = std::uniform_int_distribution<int32_t>(0, round % 50 == 0 ? 3000 : 30)(random);
        const int32_t m = magnitudes[round % 6];
        std::vector<int32_t> v(static_cast<size_t>(n));
        for (int32_t& x : v) x = std::uniform_int_distribution<int32_t>(-m, m - 1)(random);
        const uint32_t hash = static_cast<uint32_t>(random());
        stored_t h = put(v, hash);
        ASSERT_EQ(v, get(h)) << "round " << round;
        ASSERT_TRUE(s.equals(v.data(), n, h));
        ASSERT_EQ(h, put(v, hash));
        if (n > 0) {
            std::vector<int32_t> changed = v;
            // Flipping the lowest bit can also leave the drawn range: with m = 1, 0 becomes 1 and
            // -1 becomes -2. The comparison must reject such values and not cut them down to the
            // stored width.
            changed[static_cast<size_t>(n) / 2] ^= 1;
            ASSERT_FALSE(s.equals(changed.data(), n, h)) << "round " << round;
            ASSERT_FALSE(s.equals(v.data(), n - 1, h));
        }
        // One word per 32 positions, rounded up. An empty vector gives no words, and the trimming
        // below is skipped because 0 % 32 is 0.
        std::vector<uint32_t> mask(static_cast<size_t>(n + 31) / 32);
        for (uint32_t& w : mask) w = static_cast<uint32_t>(random());
        if (n % 32) mask.back() &= (1u << (n % 32)) - 1;  // select only existing positions
        stored_t masked = s.storeMasked(v.data(), mask.data(), static_cast<int32_t>(mask.size()), hash);
        ASSERT_TRUE(s.equalsMasked(v.data(), masked, mask.data(), static_cast<int32_t>(mask.size())));
        // The filler 7 shows whether loadMasked really writes zero to the positions that were not
        // selected.
        std::vector<int32_t> scattered(static_cast<size_t>(n), 7);
        s.loadMasked(scattered.data(), n, masked, mask.data());
        for (int32_t k = 0; k < n; ++k)
            ASSERT_EQ((mask[k >> 5] >> (k & 31)) & 1 ? v[k] : 0, scattered[k]) << "round " << round;
    }
}

TEST_F(CompressTest, LocationVectorsUseDeltasWhenSmaller)
{
    const int32_t run[] = {5, 6, 7, 8};
    stored_t h = s.storeLocations(run, 4, 1);
    // The steps of this run are all 1, so it is kept as differences, marked by the low four bits
    // 11.
    EXPECT_EQ(11u, h & 15);
    int32_t back[4];
    EXPECT_EQ(4, s.loadLocations(back, h));
    EXPECT_EQ(std::vector<int32_t>(run, run + 4), std::vector<int32_t>(back, back + 4));
    EXPECT_TRUE(s.equalsLocations(run, 4, h));
    const int32_t one[] = {299};
    // A lone location uses the same layout as a lone integer: (299 << 6) | 14.
    EXPECT_EQ((299u << 6) | 14, s.storeLocations(one, 1, 1));
    std::mt19937 random(5);
    for (int round = 0; round < 500; ++round) {
        const int32_t n = std::uniform_int_distribution<int32_t>(1, 40)(random);
        std::vector<int32_t> v(static_cast<size_t>(n));
        int32_t at = std::uniform_int_distribution<int32_t>(0, 299)(random);
        for (int32_t& l : v) {
            // Odd rounds jump freely, while even rounds climb by 0 to 3 and stop at 299. That way
            // vectors with small differences and vectors with large ones both occur.
            if (round % 2) at = std::uniform_int_distribution<int32_t>(0, 299)(random);
            else at = std::min(299, at + std::uniform_int_distribution<int32_t>(0, 3)(random));
            l = at;
        }
        stored_t stored = s.storeLocations(v.data(), n, static_cast<uint32_t>(random()));
        std::vector<int32_t> out(static_cast<size_t>(n));
        ASSERT_EQ(n, s.loadLocations(out.data(), stored));
        ASSERT_EQ(v, out) << "round " << round;
        ASSERT_TRUE(s.equalsLocations(v.data(), n, stored));
        v[static_cast<size_t>(round) % v.size()] ^= 1;
        ASSERT_FALSE(s.equalsLocations(v.data(), n, stored)) << "round " << round;
    }
}

TEST_F(CompressTest, EmptyAndMaskedSelectionOfNothing)
{
    EXPECT_EQ(0u, put({}));
    EXPECT_EQ(0, s.length(0));
    // Two words describe 64 positions although there are only two values. That is fine because no
    // bit is set, so nothing is read.
    const uint32_t none[] = {0, 0};
    const int32_t values[] = {1, 2};
    EXPECT_EQ(0u, s.storeMasked(values, none, 2, 0));
    int32_t out[2] = {5, 5};
    // Handle 0 is the empty vector, and loading it still has to overwrite both fives with zeros.
    s.loadMasked(out, 2, 0, none);
    EXPECT_EQ(0, out[0]);
    EXPECT_EQ(0, out[1]);
    const uint32_t both[] = {3};
    // The temporary vector is gone after this statement, so the handle must not depend on the
    // caller's array.
    stored_t minus = s.storeMasked(std::vector<int32_t>{-1, -1}.data(), both, 1, 0);
    s.loadMasked(out, 2, minus, both);
    EXPECT_EQ(-1, out[0]);
    EXPECT_EQ(-1, out[1]);
}
