/*
 * Packs int32 vectors into fields of 1, 2, 4, 8, 16 or 32 bits, inside the handle where they fit
 * and otherwise in blocks shared through the base class's hash table. A store scans the vector for
 * the width it needs, tries the handle forms, then lets storeBlock find or add a block. Reads and
 * comparisons go through open, which turns a handle into a View of its fields. The form follows
 * from the values and length alone, so equal vectors stored with equal hashes share one handle.
 * Plain values are signed and location indices unsigned or deltas, so a handle has to be read by
 * the methods of the kind that stored it.
 */
#include "model/storage/compress_int_storage.h"

#include "dbm/scratch.h"

namespace storage {

namespace {

constexpr uint32_t TAG_MASK = 0xffff0000u;
constexpr uint32_t HEADER_LONG = 8;
constexpr uint32_t HEADER_DELTA = 16;
constexpr int32_t SHORT_LIMIT = 2048;
constexpr size_t LINK_WORDS = sizeof(base::BucketNode*) / sizeof(uint32_t);

enum class Form : uint8_t { EMPTY, CONSTANT, SINGLE, PACKED };

// What a handle holds, read without copying: the elements are fields of
// `width` bits, inline in `bits` from bit `first`, or in the block's data.
struct View {
    // The defaults describe the empty vector, so open answers handle 0 with them unchanged.
    Form form = Form::EMPTY;
    int32_t n = 0;
    uint32_t width = 32;
    bool delta = false;
    int32_t value = 0;  // the constant's value, or the single element
    uint32_t bits = 0;
    uint32_t first = 0;
    const uint32_t* data = nullptr;

    uint32_t field(int32_t k) const
    {
        // Widths are powers of two up to 32, so a field never straddles two words. Position is 64
        // bits wide because k * width can pass 32 bits. A full word is returned as it is, since
        // shifting 1u by 32 to build its mask would be undefined.
        const uint64_t position = static_cast<uint64_t>(k) * width;
        if (data) {
            const uint32_t word = data[position >> 5];
            return width == 32 ? word : (word >> (position & 31)) & ((1u << width) - 1);
        }
        return (bits >> (first + position)) & ((1u << width) - 1);
    }
    /// Element k as a signed number (plain vectors).
    int32_t signedAt(int32_t k) const
    {
        if (form != Form::PACKED) return value;
        const uint32_t f = field(k);
        if (width == 32) return static_cast<int32_t>(f);
        // Moves the field's top bit to bit 31 and shifts back arithmetically to spread the sign: a
        // 4-bit field of 13 becomes -3.
        return static_cast<int32_t>(f << (32 - width)) >> (32 - width);
    }
};

View open(stored_t stored)
{
    View v;
    if (stored == 0) return v;
    // The inline forms fit in the low 32 bits. A block handle is the address of a 32-bit header,
    // whose low two bits are 0, and is read from the full handle below.
    const uint32_t h = static_cast<uint32_t>(stored);
    switch (h & 3) {
    case 1:
        v.form = Form::CONSTANT;
        v.n = static_cast<int32_t>((h >> 2) & ((1u << 29) - 1));
        v.value = (h & 0x80000000u) ? -1 : 0;
        return v;
    case 2:
    case 3: {
        const uint32_t w = (h >> 2) & 3;
        const uint32_t count = (h >> 4) & ((1u << (5 - w)) - 1);
        v.delta = (h & 3) == 3;
        // A packed vector has at least one element, which leaves count 0 free to mark the wide
        // single element; the arithmetic shift restores its sign.
        if (count == 0) {
            v.form = Form::SINGLE;
            v.n = 1;
            v.value = static_cast<int32_t>(h) >> 6;
            return v;
        }
        v.form = Form::PACKED;
        v.n = static_cast<int32_t>(count);
        v.width = 1u << w;
        v.bits = h;
        v.first = 9 - w;
        return v;
    }
    default: {
        const uint32_t* header = reinterpret_cast<const uint32_t*>(stored);
        const uint32_t code = *header & 7;
        const bool isLong = (*header & HEADER_LONG) != 0;
        v.form = Form::PACKED;
        v.n = isLong ? static_cast<int32_t>(header[1]) : static_cast<int32_t>((*header >> 5) & 0x7ff);
        v.width = 1u << code;
        // storeLocations can set the delta mark on a full-width block whose words are absolute, so
        // the mark counts for narrower codes only.
        v.delta = code != 5 && (*header & HEADER_DELTA) != 0;
        v.data = header + (isLong ? 2 : 1);
        return v;
    }
    }
}

// Calls f(k, index) for each stored index in order (absolute or accumulated deltas).
template <typename F>
void forEachIndex(const View& v, F f)
{
    uint32_t running = 0;
    for (int32_t k = 0; k < v.n; ++k) {
        uint32_t x;
        if (v.form == Form::PACKED) {
            x = v.field(k);
            // The first delta is taken from 0, so fields 3, 1 give indices 3, 4. Unsigned addition
            // wraps just as the subtraction in storeLocations does.
            if (v.delta) x = running += x;
        } else {
            x = static_cast<uint32_t>(v.value);
        }
        f(k, x);
    }
}

int32_t countBits(const uint32_t* mask, int32_t words)
{
    int32_t n = 0;
    for (int32_t w = 0; w < words; ++w) n += __builtin_popcount(mask[w]);
    return n;
}

// Position of the k-th selected element of a mask, walked in order.
class Selection {
public:
    Selection(const uint32_t* mask, int32_t words) : mask(mask), words(words) { load(); }
    // May be called at most as often as the mask has set bits: with none left, the loop would find
    // only zero words and not end. Callers bound their calls by countBits. A first word of binary
    // 1010 yields 1, then 3.
    int32_t next()
    {
        while (bits == 0) {
            ++word;
            load();
        }
        int32_t p = 32 * word + __builtin_ctz(bits);
        bits &= bits - 1;
        return p;
    }

private:
    void load() { bits = word < words ? mask[word] : 0; }
    const uint32_t* mask;
    int32_t words;
    int32_t word = 0;
    uint32_t bits = 0;
};

uint32_t inlineHandle(int32_t n, uint32_t w, bool delta) { return (static_cast<uint32_t>(n) << 4) + 2 + 4 * w + (delta ? 1 : 0); }

// The inline width for a vector of n coded numbers whose OR is t, or -1.
int32_t inlineWidth(int32_t n, uint32_t t, bool plainSigned)
{
    // Answers w for fields of 2^w bits. Signed fields need one bit more than t, hence the smaller
    // limits. The count limits are what fits above the handle's own bits: 12 fields of 2 bits, 6
    // of 4, 3 of 8. The callers ensure at most 23 elements for 1-bit fields and numbers that fit 8
    // bits for the last case.
    if (plainSigned ? t == 0 : t <= 1) return 0;
    const uint32_t two = plainSigned ? 1 : 3, four = plainSigned ? 7 : 15;
    if (n <= 12 && t <= two) return 1;
    if (n <= 6 && t <= four) return 2;
    if (n <= 3) return 3;
    return -1;
}

} // namespace

template <typename Get>
stored_t CompressIntStorage::storeBlock(int32_t n, uint32_t hash, uint32_t code, bool delta, Get get)
{
    // Finds or creates the block for a vector coded at 2^code bits. The header gathers width,
    // short length, delta mark and upper hash half, so one comparison rules out most other blocks
    // of the chain before fields are read.
    const bool isLong = n >= SHORT_LIMIT;
    const uint32_t header = code | (isLong ? HEADER_LONG : static_cast<uint32_t>(n) << 5) | (delta ? HEADER_DELTA : 0) |
                            (hash & TAG_MASK);
    const uint32_t width = 1u << code;
    for (base::BucketNode* item = bucket(hash); item; item = item->next) {
        if (item->hash != header) continue;
        const uint32_t* h = &item->hash;
        if (isLong && static_cast<int32_t>(h[1]) != n) continue;
        View v = open(reinterpret_cast<stored_t>(h));
        uint32_t differ = 0;
        // Negative elements arrive sign-extended to 32 bits and are cut to the field width before
        // comparing.
        for (int32_t k = 0; k < n; ++k) differ |= v.field(k) ^ (get(k) & (width == 32 ? ~0u : (1u << width) - 1));
        if (differ == 0) return reinterpret_cast<stored_t>(h);
    }
    // Rounds up to whole words: 10 elements of 4 bits are 40 bits and take 2 words.
    const size_t dataWords = static_cast<size_t>((static_cast<uint64_t>(n) * width + 31) / 32);
    uint32_t* block = allocateWords(LINK_WORDS + 1 + (isLong ? 1 : 0) + dataWords);
    base::BucketNode* item = reinterpret_cast<base::BucketNode*>(block);
    item->hash = header;
    uint32_t* h = &item->hash;
    if (isLong) h[1] = static_cast<uint32_t>(n);
    uint32_t* data = h + (isLong ? 2 : 1);
    // The fields are ORed in below, so each word has to start at zero.
    for (size_t k = 0; k < dataWords; ++k) data[k] = 0;
    for (int32_t k = 0; k < n; ++k) {
        const uint64_t position = static_cast<uint64_t>(k) * width;
        const uint32_t f = width == 32 ? get(k) : get(k) & ((1u << width) - 1);
        data[position >> 5] |= f << (position & 31);
    }
    // The chain is picked from the full hash, as the header keeps only its upper half.
    insert(item, hash);
    return reinterpret_cast<stored_t>(h);
}

template <typename Get>
stored_t CompressIntStorage::storePlain(int32_t n, uint32_t hash, Get get)
{
    if (n <= 0) return 0;
    uint32_t m = 0;
    bool same = true;
    const int32_t a0 = get(0);
    for (int32_t k = 0; k < n; ++k) {
        const int32_t v = get(k);
        // Flips negative numbers to their complement, so 3 and -3 contribute 3 and 2. When the OR
        // of these is below 2^b, each value fits in b + 1 signed bits.
        m |= static_cast<uint32_t>(v ^ (v >> 31));
        same = same && v == a0;
    }
    // m is 0 for a mix of 0 and -1 as well, so the constant form also needs all elements equal.
    // Its length field has 29 bits.
    if (m == 0 && same && n < (1 << 29))
        return (static_cast<stored_t>(n) << 2) | 1 | (a0 == -1 ? stored_t(0x80000000u) : 0);
    if (n <= 23) {
        // A single element has 26 signed bits, so its magnitude part may use 25. The 14 sets form
        // 2, w = 3 and count 0; the value 5 gives 334.
        if (n == 1 && m <= (1u << 25) - 1) return (static_cast<uint32_t>(a0) << 6) | 14;
        if (m < 128) {
            // For 3, -3, m is 3 and w is 2: the base handle is 42, the fields 3 and 13 go to bits
            // 7 and 11, and the handle is 27050.
            const int32_t w = inlineWidth(n, m, true);
            if (w >= 0) {
                uint32_t h = inlineHandle(n, static_cast<uint32_t>(w), false);
                const uint32_t width = 1u << w, first = 9 - static_cast<uint32_t>(w);
                for (int32_t k = 0; k < n; ++k)
                    h |= (static_cast<uint32_t>(get(k)) & ((1u << width) - 1)) << (first + k * width);
                return h;
            }
        }
    }
    // Each limit leaves room for the sign bit: 7 is the largest m for 4-bit fields, 127 for 8-bit
    // ones.
    const uint32_t code = m <= 1 ? 1 : m <= 7 ? 2 : m <= 127 ? 3 : m <= 32767 ? 4 : 5;
    return storeBlock(n, hash, code, false, [&](int32_t k) { return static_cast<uint32_t>(get(k)); });
}

template <typename Get>
bool CompressIntStorage::equalsPlain(int32_t n, stored_t stored, Get get) const
{
    const View v = open(stored);
    if (v.n != n) return false;
    uint32_t differ = 0;
    // The length is compared first, as get may be called only for positions below n. Constant and
    // single forms repeat one value, and the empty form passes with n = 0.
    if (v.form == Form::PACKED) {
        for (int32_t k = 0; k < n; ++k) differ |= static_cast<uint32_t>(v.signedAt(k) ^ get(k));
    } else {
        for (int32_t k = 0; k < n; ++k) differ |= static_cast<uint32_t>(v.value ^ get(k));
    }
    return differ == 0;
}

template <typename Put>
int32_t CompressIntStorage::loadPlain(stored_t stored, Put put) const
{
    const View v = open(stored);
    for (int32_t k = 0; k < v.n; ++k) put(k, v.signedAt(k));
    return v.n;
}

int32_t CompressIntStorage::load(int32_t* output, stored_t stored)
{
    return loadPlain(stored, [&](int32_t k, int32_t value) { output[k] = value; });
}

stored_t CompressIntStorage::store(const int32_t* values, int32_t length, uint32_t hash)
{
    return storePlain(length, hash, [&](int32_t k) { return values[k]; });
}

bool CompressIntStorage::equals(const int32_t* values, int32_t length, stored_t stored)
{
    return equalsPlain(length, stored, [&](int32_t k) { return values[k]; });
}

int32_t CompressIntStorage::loadMasked(int32_t* output, int32_t length, stored_t stored, const uint32_t* mask)
{
    for (int32_t k = 0; k < length; ++k) output[k] = 0;
    const View v = open(stored);
    int32_t next = 0;
    // Stored elements go to the selected positions in order and unselected ones stay 0. The mask
    // has to be the one used for storing; the result is the stored length, not the output length.
    for (int32_t p = 0; p < length && next < v.n; ++p)
        if ((mask[p >> 5] >> (p & 31)) & 1u) output[p] = v.signedAt(next++);
    return v.n;
}

stored_t CompressIntStorage::storeMasked(const int32_t* values, const uint32_t* mask, int32_t maskWords, uint32_t hash)
{
    const int32_t n = countBits(mask, maskWords);
    if (n == 0) return 0;
    // The packers read elements in order, several passes over them: the
    // positions are gathered once.
    dbm::ScratchArray<int32_t, 256> positions(static_cast<size_t>(n));
    Selection selection(mask, maskWords);
    for (int32_t k = 0; k < n; ++k) positions[static_cast<size_t>(k)] = selection.next();
    return storePlain(n, hash, [&](int32_t k) { return values[positions[static_cast<size_t>(k)]]; });
}

bool CompressIntStorage::equalsMasked(const int32_t* values, stored_t stored, const uint32_t* mask, int32_t maskWords)
{
    const int32_t n = countBits(mask, maskWords);
    const View v = open(stored);
    // Equal counts also keep signedAt and next within their elements in the loop below.
    if (v.n != n) return false;
    Selection selection(mask, maskWords);
    uint32_t differ = 0;
    for (int32_t k = 0; k < n; ++k) differ |= static_cast<uint32_t>(v.signedAt(k) ^ values[selection.next()]);
    return differ == 0;
}

stored_t CompressIntStorage::storeLocations(const int32_t* ids, int32_t n, uint32_t hash)
{
    if (n <= 0) return 0;
    auto index = [&](int32_t k) { return static_cast<uint32_t>(ids[k]); };
    uint32_t u = 0, d = 0, previous = 0;
    for (int32_t k = 0; k < n; ++k) {
        const uint32_t x = index(k);
        u |= x;
        // The first delta is the first index itself. For 3, 4 the OR of the indices is 7 but that
        // of the deltas 3, 1 is only 3, so 2-bit fields do instead of 4-bit ones, and the handle
        // becomes 1831.
        d |= x - previous;
        previous = x;
    }
    auto delta = [&](int32_t k) { return k == 0 ? index(0) : index(k) - index(k - 1); };
    if (n <= 23) {
        // Absolute indices are kept unless deltas give a smaller OR. Where non-negative ids fall,
        // as in 5, 3, the difference wraps to a huge number and leads here.
        if (d >= u) {
            // The limit keeps the handle's top bit clear, so the signed shift in open gives the
            // index back unchanged.
            if (n == 1 && u <= (1u << 22) - 1) return (index(0) << 6) | 14;
            if (u < 256) {
                const int32_t w = inlineWidth(n, u, false);
                if (w >= 0) {
                    uint32_t h = inlineHandle(n, static_cast<uint32_t>(w), false);
                    for (int32_t k = 0; k < n; ++k) h |= index(k) << (9 - w + k * (1 << w));
                    return h;
                }
            }
        } else if (d < 256) {
            const int32_t w = inlineWidth(n, d, false);
            if (w >= 0) {
                uint32_t h = inlineHandle(n, static_cast<uint32_t>(w), true);
                for (int32_t k = 0; k < n; ++k) h |= delta(k) << (9 - w + k * (1 << w));
                return h;
            }
        }
    }
    // A lone index too large for the handle takes a full word; its delta equals the index, so
    // there is nothing to gain.
    if (n == 1) return storeBlock(n, hash, 5, false, index);
    const bool useDelta = d < u;
    const uint32_t t = useDelta ? d : u;
    const uint32_t code = t <= 1 ? 0 : t <= 3 ? 1 : t <= 15 ? 2 : t <= 255 ? 3 : t <= 65535 ? 4 : 5;
    // At full width the words keep the absolute indices, delta mark or not.
    if (useDelta && code != 5) return storeBlock(n, hash, code, true, delta);
    return storeBlock(n, hash, code, useDelta, index);
}

int32_t CompressIntStorage::loadLocations(int32_t* output, stored_t stored)
{
    const View v = open(stored);
    forEachIndex(v, [&](int32_t k, uint32_t x) { output[k] = static_cast<int32_t>(x); });
    return v.n;
}

bool CompressIntStorage::equalsLocations(const int32_t* ids, int32_t length, stored_t stored)
{
    const View v = open(stored);
    if (v.n != length) return false;
    uint32_t differ = 0;
    forEachIndex(v, [&](int32_t k, uint32_t x) { differ |= x ^ static_cast<uint32_t>(ids[k]); });
    return differ == 0;
}

void CompressIntStorage::expandLinked(const link_t** output, const link_t* records, stored_t stored)
{
    const View v = open(stored);
    forEachIndex(v, [&](int32_t, uint32_t x) {
        // Each stored index heads a chain in records that ends at a negative next. Output slots
        // that no record names keep their content.
        for (int32_t r = static_cast<int32_t>(x); r >= 0; r = records[r].next) output[records[r].position] = &records[r];
    });
}

int32_t CompressIntStorage::length(stored_t stored) { return open(stored).n; }

} // namespace storage
