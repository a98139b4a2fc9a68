#include "dbm/encoded.h"
#include "dbm/lower_upper_inclusion.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/hash.h"
#include "base/print.h"
#include "dbm/blocks.h"
#include "dbm/closure.h"
#include "dbm/clocks.h"
#include "dbm/graph.h"
#include "dbm/relations.h"
#include "dbm/scratch.h"
#include "dbm/union_convexity.h"

namespace {

constexpr uint32_t SIXTEEN = 1u << 16;
constexpr uint32_t PAIRS = 1u << 17;
constexpr uint32_t GRAPH = 1u << 18;
constexpr uint32_t COUNT_WORD = 1u << 21;
constexpr uint32_t UNCONSTRAINED = GRAPH | PAIRS;  // a graph without constraints
constexpr uint32_t COUNT_LIMIT = 1024;             // counts from here on go to word 1
constexpr int32_t INF16 = 32766;                   // infinity among 16-bit values

constexpr const char* PRODUCT = "VELTAR";
constexpr const char* VERSION = "1.0.0";
constexpr const char* REVISION = "1";

inline size_t cells(cindex_t n) { return static_cast<size_t>(n) * n; }
inline size_t bitWords(cindex_t n) { return (cells(n) + 31) / 32; }
inline uint32_t layout(uint32_t header) { return (header >> 16) & 7; }
inline bool invalidLayout(uint32_t header) { return layout(header) == 2 || layout(header) == 3; }
inline uint32_t sixteen(uint32_t header) { return (header >> 16) & 1; }

inline size_t graphCount(const encoded_dbm_t* enc) { return (enc[0] & COUNT_WORD) ? enc[1] : enc[0] >> 22; }
inline const uint32_t* graphValues(const encoded_dbm_t* enc) { return enc + ((enc[0] & COUNT_WORD) ? 2 : 1); }

inline unsigned indexBits(uint32_t header) { return 1u << (((header >> 19) & 3) + 2); }
inline size_t pairWords(size_t count, unsigned indexWidth) { return (count * 2 * indexWidth + 31) / 32; }

// The k-th 16-bit value of an array of words, sign-extended (first in the low half).
inline int32_t half(const uint32_t* words, size_t k)
{
    uint32_t w = words[k >> 1];
    return static_cast<int16_t>(static_cast<uint16_t>((k & 1) ? w >> 16 : w));
}

inline void putHalf(uint32_t* words, size_t k, int32_t v)
{
    // An even position starts its word, so an odd count leaves a zero half-word.
    uint32_t bits = static_cast<uint16_t>(static_cast<int16_t>(v));
    if (k & 1) words[k >> 1] |= bits << 16;
    else words[k >> 1] = bits;
}

inline raw_t graphValue(const uint32_t* values, size_t k, uint32_t s)
{
    return s ? half(values, k) : static_cast<raw_t>(values[k]);
}

inline raw_t fullValue(const uint32_t* payload, size_t k, uint32_t s)
{
    if (!s) return static_cast<raw_t>(payload[k]);
    int32_t v = half(payload, k);
    return v == INF16 ? DBM_INFINITY : v;
}

inline int32_t toHalf(raw_t v) { return v == DBM_INFINITY ? INF16 : v; }

inline uint32_t magnitude(raw_t v) { return v == DBM_INFINITY ? 0 : static_cast<uint32_t>(v ^ (v >> 31)); }

inline bool bitSet(const uint32_t* bits, size_t k) { return (bits[k >> 5] >> (k & 31)) & 1; }

// Visits the stored constraints of a graph form in order as visit(i, j, value);
// stops when visit returns false.
template <typename Visit>
void forEachStored(const encoded_dbm_t* enc, cindex_t n, Visit visit)
{
    uint32_t h = enc[0];
    size_t count = graphCount(enc);
    uint32_t s = sixteen(h);
    const uint32_t* values = graphValues(enc);
    const uint32_t* tail = values + ((count + s) >> s);
    if (h & PAIRS) {
        unsigned width = indexBits(h);
        uint32_t pairMask = width == 16 ? ~0u : (1u << (2 * width)) - 1;
        uint32_t indexMask = (1u << width) - 1;
        for (size_t k = 0; k < count; ++k) {
            size_t offset = k * 2 * width;
            uint32_t pair = (tail[offset >> 5] >> (offset & 31)) & pairMask;
            if (!visit(static_cast<cindex_t>(pair & indexMask), static_cast<cindex_t>(pair >> width),
                       graphValue(values, k, s))) {
                return;
            }
        }
        return;
    }
    size_t k = 0;
    size_t words = bitWords(n);
    for (size_t w = 0; w < words && k < count; ++w) {
        for (uint32_t b = tail[w]; b != 0 && k < count; b &= b - 1) {
            size_t bit = 32 * w + static_cast<size_t>(__builtin_ctz(b));
            if (!visit(static_cast<cindex_t>(bit / n), static_cast<cindex_t>(bit % n), graphValue(values, k++, s))) {
                return;
            }
        }
    }
}

struct Writer {
    base::DataAllocator* allocator;
    dbm_alloc_t alloc;
    size_t reserve;

    // One block of reserve + words; the encoding starts after the reserve.
    uint32_t* block(size_t words, uint32_t*& enc) const
    {
        uint32_t* b = alloc(reserve + words, allocator);
        enc = b + reserve;
        return b;
    }

    uint32_t* single(uint32_t word) const
    {
        uint32_t* enc;
        uint32_t* b = block(1, enc);
        enc[0] = word;
        return b;
    }

    // Dimensions 0 to 2, whatever the request.
    uint32_t* small(const raw_t* d, cindex_t n) const
    {
        if (n < 2) return single(n);
        raw_t low = d[1];
        raw_t up = d[2];
        if (low == DBM_LE_ZERO && up == DBM_INFINITY) return single(n | UNCONSTRAINED);
        uint32_t* enc;
        if ((magnitude(low) | magnitude(up)) > INF16 - 1) {
            uint32_t* b = block(3, enc);
            enc[0] = n;
            enc[1] = static_cast<uint32_t>(low);
            enc[2] = static_cast<uint32_t>(up);
            return b;
        }
        uint32_t* b = block(2, enc);
        enc[0] = n | SIXTEEN;
        putHalf(enc + 1, 0, toHalf(low));
        putHalf(enc + 1, 1, toHalf(up));
        return b;
    }

    uint32_t* full(const raw_t* d, cindex_t n, uint32_t s) const
    {
        size_t entries = cells(n) - n;
        uint32_t* enc;
        uint32_t* b = block(((s + entries) >> s) + 1, enc);
        enc[0] = n | (s ? SIXTEEN : 0);
        uint32_t* payload = enc + 1;
        size_t k = 0;
        for (cindex_t i = 0; i < n; ++i) {
            for (cindex_t j = 0; j < n; ++j) {
                if (i == j) continue;
                raw_t v = d[i * n + j];
                if (s) putHalf(payload, k, toHalf(v));
                else payload[k] = static_cast<uint32_t>(v);
                ++k;
            }
        }
        return b;
    }

    uint32_t* graph(const raw_t* d, cindex_t n, const uint32_t* bits, size_t count, uint32_t s, bool pairs,
                    uint32_t widthCode) const
    {
        unsigned width = 1u << (widthCode + 2);
        size_t head = 1 + (count >= COUNT_LIMIT ? 1 : 0);
        size_t valueWords = (count + s) >> s;
        size_t tailWords = pairs ? pairWords(count, width) : bitWords(n);
        uint32_t* enc;
        uint32_t* b = block(head + valueWords + tailWords, enc);
        uint32_t header = n | GRAPH | (s ? SIXTEEN : 0) | (pairs ? PAIRS | (widthCode << 19) : 0);
        if (count < COUNT_LIMIT) {
            header |= static_cast<uint32_t>(count) << 22;
        } else {
            header |= COUNT_WORD;
            enc[1] = static_cast<uint32_t>(count);
        }
        enc[0] = header;
        uint32_t* values = enc + head;
        uint32_t* tail = values + valueWords;
        if (pairs) base_fill_words(tail, tailWords, 0);
        size_t k = 0;
        size_t words = bitWords(n);
        for (size_t w = 0; w < words && k < count; ++w) {
            for (uint32_t word = bits[w]; word != 0 && k < count; word &= word - 1) {
                size_t bit = 32 * w + static_cast<size_t>(__builtin_ctz(word));
                raw_t v = d[bit];
                if (s) putHalf(values, k, v);
                else values[k] = static_cast<uint32_t>(v);
                if (pairs) {
                    uint32_t pair = static_cast<uint32_t>(bit / n) | (static_cast<uint32_t>(bit % n) << width);
                    size_t offset = k * 2 * width;
                    tail[offset >> 5] |= pair << (offset & 31);
                }
                ++k;
            }
        }
        if (!pairs) base_copy_words(tail, bits, tailWords);
        return b;
    }

    // The smallest of the bit-matrix, index-pair and full-copy layouts (n >= 3, count >= 1).
    uint32_t* choose(const raw_t* d, cindex_t n, const uint32_t* bits, size_t count, bool allow16) const
    {
        uint32_t s = allow16 && dbm_magnitude_mask(d, n) < static_cast<uint32_t>(INF16) ? 1 : 0;
        size_t head = 1 + (count >= COUNT_LIMIT ? 1 : 0) + ((count + s) >> s);
        size_t withBits = head + bitWords(n);
        uint32_t widthCode = n <= 16 ? 0 : n <= 256 ? 1 : 2;
        size_t withPairs = head + pairWords(count, 1u << (widthCode + 2));
        size_t asCopy = ((s + cells(n) - n) >> s) + 1;
        if (withBits < asCopy) return graph(d, n, bits, count, s, withPairs < withBits, widthCode);
        if (asCopy <= withPairs) return full(d, n, s);
        return graph(d, n, bits, count, s, true, widthCode);
    }
};

bool equalsFull(const raw_t* d, cindex_t n, const encoded_dbm_t* enc)
{
    uint32_t s = sixteen(enc[0]);
    const uint32_t* payload = enc + 1;
    size_t k = 0;
    for (cindex_t i = 0; i < n; ++i) {
        for (cindex_t j = 0; j < n; ++j) {
            if (i == j) continue;
            if (d[i * n + j] != fullValue(payload, k++, s)) return false;
        }
    }
    return true;
}

// The graph forms against a matrix whose graph (implied lower bounds dropped) is bits/count.
bool equalsGraph(const raw_t* d, cindex_t n, const uint32_t* bits, size_t count, const encoded_dbm_t* enc)
{
    if (graphCount(enc) != count) return false;
    uint32_t h = enc[0];
    if (!(h & PAIRS)) {
        const uint32_t* stored = graphValues(enc) + ((count + sixteen(h)) >> sixteen(h));
        if (!base_equal_words(stored, bits, bitWords(n))) return false;
    }
    bool equal = true;
    forEachStored(enc, n, [&](cindex_t i, cindex_t j, raw_t v) {
        size_t k = static_cast<size_t>(i) * n + j;
        equal = v == d[k] && bitSet(bits, k);
        return equal;
    });
    return equal;
}

relation_t compareFull(const raw_t* d, cindex_t n, const encoded_dbm_t* enc, bool complete)
{
    uint32_t s = sixteen(enc[0]);
    const uint32_t* payload = enc + 1;
    bool subset = true;
    bool superset = true;
    size_t k = 0;
    for (cindex_t i = 0; i < n; ++i) {
        for (cindex_t j = 0; j < n; ++j) {
            if (i == j) continue;
            raw_t mine = d[i * n + j];
            raw_t theirs = fullValue(payload, k++, s);
            if (mine > theirs) subset = false;
            if (mine < theirs) superset = false;
            if (!subset && (!complete || !superset)) return DBM_DIFFERENT;
        }
    }
    if (!complete) return DBM_SUBSET;
    return static_cast<relation_t>((subset ? uint32_t(DBM_SUBSET) : 0u) | (superset ? uint32_t(DBM_SUPERSET) : 0u));
}

// The relation of d to the graph form enc of dimension n from the graph's
// bounds alone: Different at a bound of enc below d's entry (d is not inside
// enc), else Subset. *decided is set once an entry of d is found below a
// bound (enc is not inside d), which decides the relation; without whole,
// only inclusion is asked and the walk stops at Different.
relation_t graphBoundsRelation(const raw_t* d, cindex_t n, const encoded_dbm_t* enc, bool whole, bool* decided)
{
    relation_t direct = DBM_SUBSET;
    forEachStored(enc, n, [&](cindex_t i, cindex_t j, raw_t v) {
        raw_t mine = d[i * n + j];
        if (v < mine) direct = DBM_DIFFERENT;
        if (mine < v) *decided = true;
        return !(direct == DBM_DIFFERENT && (!whole || *decided));
    });
    return direct;
}

relation_t compareEncoded(const raw_t* d, cindex_t n, const encoded_dbm_t* enc, raw_t* buffer, bool shortcut)
{
    uint32_t h = enc[0];
    if (h == 1 || dbm_encoded_dim(enc) != n) {
        if (h == 1 && n == 1 && d[0] == DBM_LE_ZERO) return buffer != nullptr ? DBM_EQUAL : DBM_SUBSET;
        return DBM_DIFFERENT;
    }
    if (invalidLayout(h)) dbm_invalid_encoded("to compute relation with");
    if (!(h & GRAPH)) return compareFull(d, n, enc, buffer != nullptr);

    bool decided = false;
    const relation_t direct = graphBoundsRelation(d, n, enc, buffer != nullptr, &decided);
    if (buffer == nullptr || decided || (shortcut && direct == DBM_SUBSET)) return direct;
    dbm_decode(buffer, enc);
    return dbm_compare(d, buffer, n);
}

} // namespace

// ---- Writers ----

uint32_t* dbm_encode(const raw_t* d, cindex_t n, bool graph, bool allow16, base::DataAllocator* allocator,
                     dbm_alloc_t alloc, dbm_release_t release, size_t reserve)
{
    Writer writer{allocator, alloc, reserve};
    if (n < 3) return writer.small(d, n);
    if (!graph) {
        uint32_t s = allow16 && dbm_magnitude_mask(d, n) < static_cast<uint32_t>(INF16) ? 1 : 0;
        return writer.full(d, n, s);
    }
    dbm::ScratchArray<uint32_t, 64> bits(bitWords(n));
    size_t count = dbm_graph_drop_trivial_lower(d, n, bits.get(), dbm_analyse_graph(d, n, bits.get()));
    if (count == 0) return writer.single(n | UNCONSTRAINED);
    return writer.choose(d, n, bits.get(), count, allow16);
}

// Dimensions below 2 take the small form, so that every writer gives the
// one-clock zone the same single word.
uint32_t* dbm_encode_analysed(const raw_t* d, cindex_t n, uint32_t* bits, size_t count, bool allow16,
                              base::DataAllocator* allocator, dbm_alloc_t alloc, dbm_release_t release,
                              size_t reserve)
{
    Writer writer{allocator, alloc, reserve};
    if (n < 2) return writer.small(d, n);
    count = dbm_graph_drop_trivial_lower(d, n, bits, count);
    if (count == 0) return writer.single(n | UNCONSTRAINED);
    if (n == 2) return writer.small(d, n);
    return writer.choose(d, n, bits, count, allow16);
}

// ---- Readers ----

uint32_t dbm_encoded_type_code(const encoded_dbm_t* enc)
{
    static const uint32_t codes[8] = {1, 4, 7, 7, 2, 5, 3, 6};
    if (enc[0] == 1) return 0;
    return codes[layout(enc[0])];
}

size_t dbm_encoded_words(const encoded_dbm_t* enc)
{
    uint32_t h = enc[0];
    cindex_t n = dbm_encoded_dim(enc);
    uint32_t s = sixteen(h);
    if (!(h & GRAPH)) return ((s + cells(n) - n) >> s) + 1;
    size_t count = graphCount(enc);
    size_t words = 1 + ((h & COUNT_WORD) ? 1 : 0) + ((s + count) >> s);
    return words + ((h & PAIRS) ? pairWords(count, indexBits(h)) : bitWords(n));
}

uint32_t dbm_decode(raw_t* dst, const encoded_dbm_t* enc)
{
    uint32_t h = enc[0];
    if (h < 2) {
        dst[0] = DBM_LE_ZERO;
        return h;
    }
    if (invalidLayout(h)) dbm_invalid_encoded("to read");
    cindex_t n = dbm_encoded_dim(enc);
    if (!(h & GRAPH)) {
        uint32_t s = sixteen(h);
        const uint32_t* payload = enc + 1;
        size_t k = 0;
        for (cindex_t i = 0; i < n; ++i) {
            for (cindex_t j = 0; j < n; ++j) dst[i * n + j] = i == j ? DBM_LE_ZERO : fullValue(payload, k++, s);
        }
        return n;
    }
    dbm_set_unconstrained(dst, n);
    dbm::ScratchArray<uint32_t, 8> touchedStorage(dbm_bit_words(n));
    uint32_t* touched = touchedStorage.cleared();
    forEachStored(enc, n, [&](cindex_t i, cindex_t j, raw_t v) {
        dst[i * n + j] = v;
        if (i != 0) {
            dbm_set_bit(touched, i);
            dbm_set_bit(touched, j);
        }
        return true;
    });
    [[maybe_unused]] bool nonEmpty = dbm_close_touched(dst, n, touched);
    assert(nonEmpty);
    return n;
}

namespace {

// Whether d equals the encoding where that needs no minimal graph of d (a
// trivial encoding, another dimension, a full copy, no bound past the
// pairs); 1 or 0 then, -1 when the graphs must be compared.
int equalsWithoutGraph(const raw_t* d, cindex_t n, const encoded_dbm_t* enc)
{
    uint32_t h = enc[0];
    if (h == 1) return n == 1 && d[0] == DBM_LE_ZERO;
    if (dbm_encoded_dim(enc) != n) return 0;
    if (invalidLayout(h)) dbm_invalid_encoded("to compare with");
    if (!(h & GRAPH)) return equalsFull(d, n, enc);
    if ((h & PAIRS) && graphCount(enc) == 0) return dbm_is_unconstrained(d, n);
    return -1;
}

}  // namespace

bool dbm_equals_encoded(const raw_t* d, cindex_t n, const encoded_dbm_t* enc)
{
    if (int known = equalsWithoutGraph(d, n, enc); known >= 0) return known == 1;
    dbm::ScratchArray<uint32_t, 64> bits(bitWords(n));
    size_t count = dbm_graph_drop_trivial_lower(d, n, bits.get(), dbm_analyse_graph(d, n, bits.get()));
    return equalsGraph(d, n, bits.get(), count, enc);
}

bool dbm_equals_encoded_analysed(const raw_t* d, cindex_t n, uint32_t* bits, size_t* count,
                                 const encoded_dbm_t* enc)
{
    if (n >= 2) *count = dbm_graph_drop_trivial_lower(d, n, bits, *count);
    if (int known = equalsWithoutGraph(d, n, enc); known >= 0) return known == 1;
    return equalsGraph(d, n, bits, *count, enc);
}

bool dbm_equals_by_decoding(const raw_t* d, cindex_t n, const encoded_dbm_t* enc)
{
    uint32_t h = enc[0];
    if (h == 1) return n == 1 && d[0] == DBM_LE_ZERO;
    if (dbm_encoded_dim(enc) != n) return false;
    if (invalidLayout(h)) dbm_invalid_encoded("to compare with");
    if (!(h & GRAPH)) return equalsFull(d, n, enc);
    dbm::ScratchArray<raw_t, 256> decoded(cells(n));
    dbm_decode(decoded.get(), enc);
    return base_equal_words(reinterpret_cast<const uint32_t*>(d), reinterpret_cast<const uint32_t*>(decoded.get()),
                            cells(n));
}

relation_t dbm_compare_encoded(const raw_t* d, cindex_t n, const encoded_dbm_t* enc, raw_t* buffer)
{
    return compareEncoded(d, n, enc, buffer, false);
}

relation_t dbm_compare_encoded_shortcut(const raw_t* d, cindex_t n, const encoded_dbm_t* enc, raw_t* buffer)
{
    return compareEncoded(d, n, enc, buffer, true);
}

void dbm_hull_with_encoded(raw_t* d, cindex_t n, const encoded_dbm_t* enc, raw_t* buffer)
{
    if (n < 2) return;
    uint32_t h = enc[0];
    if (h & GRAPH) {
        if (graphCount(enc) == 0) {
            dbm_set_unconstrained(d, n);
            return;
        }
        dbm_decode(buffer, enc);
        dbm_hull_into(d, buffer, n);
        return;
    }
    uint32_t s = sixteen(h);
    const uint32_t* payload = enc + 1;
    size_t k = 0;
    for (cindex_t i = 0; i < n; ++i) {
        for (cindex_t j = 0; j < n; ++j) {
            if (i == j) continue;
            raw_t v = fullValue(payload, k++, s);
            if (v > d[i * n + j]) d[i * n + j] = v;
        }
    }
}

bool dbm_may_unite(const raw_t* a, const raw_t* b, cindex_t n)
{
    return dbm::detail::mayUnite(
        n, [a, n](cindex_t i, cindex_t j) { return a[i * n + j]; }, [b, n](cindex_t i, cindex_t j) { return b[i * n + j]; });
}

bool dbm_may_unite_encoded(const raw_t* a, cindex_t n, const encoded_dbm_t* enc)
{
    const uint32_t h = enc[0];
    if (h == 1 || dbm_encoded_dim(enc) != n || n < 2 || (h & GRAPH) || invalidLayout(h)) return true;
    const uint32_t s = sixteen(h);
    const uint32_t* payload = enc + 1;
    // A full copy holds the entries off the diagonal row by row.
    return dbm::detail::mayUnite(n, [&](cindex_t i, cindex_t j) { return a[i * n + j]; }, [&](cindex_t i, cindex_t j) {
        return fullValue(payload, static_cast<size_t>(i) * (n - 1) + (j < i ? j : j - 1), s);
    });
}

bool dbm_unites_exactly(const raw_t* a, const raw_t* b, cindex_t n, const encoded_dbm_t* bEncoded,
                        bool clockPairsPassed)
{
    dbm::ScratchArray<uint32_t, 64> graph(bEncoded != nullptr ? bitWords(n) : 0);
    return dbm::detail::unitesExactly(n, a, b, clockPairsPassed, [&]() -> const uint32_t* {
        const bool held = bEncoded != nullptr && dbm_encoded_dim(bEncoded) == n &&
                          dbm_encoded_graph_bits(bEncoded, graph.get()) != SIZE_MAX;
        return held ? graph.get() : nullptr;
    });
}

// Calls test with the entries of a full copy of dimension n read in place
// (entry(i, j), the diagonal included); *done is false when enc is another form.
template <typename Test>
bool onFullCopy(const encoded_dbm_t* enc, cindex_t n, bool* done, Test test)
{
    const uint32_t h = enc[0];
    *done = !(h == 1 || dbm_encoded_dim(enc) != n || n < 2 || (h & GRAPH) || invalidLayout(h));
    if (!*done) return false;
    const uint32_t s = sixteen(h);
    const uint32_t* payload = enc + 1;
    return test([payload, n, s](cindex_t i, cindex_t j) {
        return i == j ? DBM_LE_ZERO : fullValue(payload, static_cast<size_t>(i) * (n - 1) + (j < i ? j : j - 1), s);
    });
}

namespace {

template <typename BEntry>
bool boundsMayBeConvex(const raw_t* a, cindex_t n, BEntry b)
{
    return dbm::detail::clockBoundsMayUnite(
        n, [&](cindex_t i, cindex_t j) { return a[i * n + j]; }, b,
        [&](cindex_t i, cindex_t j) { return std::max(a[i * n + j], b(i, j)); });
}

} // namespace

bool dbm_unites_exactly_encoded(const raw_t* a, cindex_t n, const encoded_dbm_t* enc, bool* done)
{
    // The single-clock pairs in place, the cheapest to fail; the rest on the
    // decoded copy, whose cells are read in blocks.
    const bool passed = onFullCopy(enc, n, done, [&](auto entry) { return boundsMayBeConvex(a, n, entry); });
    if (!passed) return false;
    dbm::ScratchArray<raw_t, 169> b(static_cast<size_t>(n) * n);
    dbm_decode(b.get(), enc);
    return dbm_unites_exactly(a, b.get(), n, nullptr, true);
}

namespace {

// Whether enc is a minimal graph of dimension n; its bounds are entries of
// the closed zone, so that each answers a test of a pair of clocks exactly.
bool isGraphOf(const encoded_dbm_t* enc, cindex_t n)
{
    const uint32_t h = enc[0];
    return h != 1 && (h & GRAPH) && dbm_encoded_dim(enc) == n && n >= 2 && !invalidLayout(h);
}

} // namespace

bool dbm_union_bounds_may_be_convex(const raw_t* a, const raw_t* b, cindex_t n)
{
    return boundsMayBeConvex(a, n, [&](cindex_t i, cindex_t j) { return b[i * n + j]; });
}

bool dbm_union_bounds_may_be_convex_encoded(const raw_t* a, cindex_t n, const encoded_dbm_t* enc, bool* done)
{
    if (isGraphOf(enc, n)) {
        // The bounds of single clocks worked out from the graph; the hull's
        // other entries, which the pairs also read, taken as a's, at most
        // the hull's: a pair that shows a point then still shows one.
        *done = false;
        dbm::ScratchArray<raw_t, 64> row(n), column(n);
        dbm_encoded_clock_bounds(enc, n, row.get(), column.get());
        return boundsMayBeConvex(a, n, [&](cindex_t i, cindex_t j) {
            return i == 0 ? row[j] : j == 0 ? column[i] : a[i * n + j];
        });
    }
    const bool convex = onFullCopy(enc, n, done, [&](auto entry) { return boundsMayBeConvex(a, n, entry); });
    return !*done || convex;
}

namespace {

// The bounds of the graph form enc (dimension n) as constraints, in order;
// answers their number (room for graphCount(enc)).
size_t storedBounds(const encoded_dbm_t* enc, cindex_t n, constraint_t* bounds)
{
    size_t k = 0;
    forEachStored(enc, n, [&](cindex_t i, cindex_t j, raw_t v) {
        bounds[k++] = constraint_t{i, j, v};
        return true;
    });
    return k;
}

// Bellman-Ford passes over the count bounds (edges i -> j of their
// weights), forwards and backwards in turn, so that a chain of bounds is
// followed in one pass whichever way it runs, until relax shortens no path
// (a shortest path has fewer than n bounds).
template <typename Relax>
void relaxToFixpoint(const constraint_t* bounds, size_t count, cindex_t n, Relax relax)
{
    for (cindex_t pass = 0; pass <= n; ++pass) {
        bool shorter = false;
        if (pass % 2 == 0)
            for (size_t b = 0; b < count; ++b) shorter |= relax(bounds[b]);
        else
            for (size_t b = count; b-- > 0;) shorter |= relax(bounds[b]);
        if (!shorter) return;
    }
}

// Lowers *to to the path through from of weight w when that is shorter.
inline bool shorten(raw_t from, raw_t w, raw_t* to)
{
    if (!dbm_raw_is_finite(from)) return false;
    const int64_t sum = dbm_raw_sum(from, w);
    if (sum >= *to) return false;
    *to = dbm_raw_clamp(sum);
    return true;
}

// Row 0 and column 0 of the zone of the count bounds (a minimal graph of
// dimension n, on top of the unconstrained zone): shortest paths from and
// to the reference clock, every clock at least 0 as the decoding starts
// from.
void graphClockBounds(const constraint_t* bounds, size_t count, cindex_t n, raw_t* row, raw_t* column)
{
    relaxToFixpoint(bounds, count, n, [&](const constraint_t& b) {
        const bool from = shorten(row[b.i], b.value, &row[b.j]);  // row[i] is at most (<= 0): finite
        return (column != nullptr && shorten(column[b.j], b.value, &column[b.i])) || from;
    });
}

// The closure b of a minimal graph read through its row 0 and column 0:
// its entry (i, j) is at most the path through clock 0, b(i, 0) + b(0, j) ...
inline raw_t throughZero(const raw_t* row, const raw_t* column, cindex_t i, cindex_t j)
{
    return dbm_raw_add(column[i], row[j]);
}

// ... and, for i and j not 0, surely above x where b(i, 0) <= b(i, j) +
// b(j, 0) or b(0, j) <= b(0, i) + b(i, j) would fail with b(i, j) = x.
inline bool entryAbove(const raw_t* row, const raw_t* column, cindex_t i, cindex_t j, raw_t x)
{
    return (dbm_raw_is_finite(column[j]) && dbm_raw_sum(x, column[j]) < column[i]) || dbm_raw_sum(row[i], x) < row[j];
}

} // namespace

void dbm_encoded_clock_bounds(const encoded_dbm_t* enc, cindex_t n, raw_t* row, raw_t* column)
{
    std::fill_n(row, n, DBM_LE_ZERO);
    if (column != nullptr) {
        std::fill_n(column, n, DBM_INFINITY);
        column[0] = DBM_LE_ZERO;
    }
    if (n < 2) return;
    if (!isGraphOf(enc, n)) {
        bool done = false;
        onFullCopy(enc, n, &done, [&](auto entry) {
            for (cindex_t j = 1; j < n; ++j) {
                row[j] = entry(0, j);
                if (column != nullptr) column[j] = entry(j, 0);
            }
            return true;
        });
        if (!done) {  // the small forms
            dbm::ScratchArray<raw_t, 169> d(static_cast<size_t>(n) * n);
            if (dbm_decode(d.get(), enc) == n)
                for (cindex_t j = 0; j < n; ++j) {
                    row[j] = d[j];
                    if (column != nullptr) column[j] = d[j * n];
                }
        }
        return;
    }
    dbm::ScratchArray<constraint_t, 128> bounds(graphCount(enc));
    graphClockBounds(bounds.get(), storedBounds(enc, n, bounds.get()), n, row, column);
}

size_t dbm_graph_bounds(const raw_t* d, cindex_t n, const encoded_dbm_t* own, dbm::CellBound* out)
{
    if (n < 2) return 0;
    size_t count = 0;
    if (own != nullptr && isGraphOf(own, n)) {
        forEachStored(own, n, [&](cindex_t i, cindex_t j, raw_t v) {
            out[count++] = dbm::CellBound{(i << 16) | j, v};
            return true;
        });
        return count;
    }
    dbm::ScratchArray<uint32_t, 64> bits(bitWords(n));
    dbm_graph_drop_trivial_lower(d, n, bits.get(), dbm_analyse_graph(d, n, bits.get()));
    for (size_t w = 0; w < bitWords(n); ++w)
        for (uint32_t word = bits[w]; word != 0; word &= word - 1) {
            const size_t k = 32 * w + static_cast<size_t>(__builtin_ctz(word));
            out[count++] = dbm::CellBound{static_cast<uint32_t>(((k / n) << 16) | (k % n)), d[k]};
        }
    return count;
}

bool dbm_unites_exactly_by_graphs(const raw_t* a, const dbm::CellBound* aGraph, size_t aCount, const raw_t* b,
                                  cindex_t n, const encoded_dbm_t* bEncoded)
{
    if (n <= 1) return true;
    auto entryA = [a, n](cindex_t i, cindex_t j) { return a[static_cast<size_t>(i) * n + j]; };
    auto entryB = [b, n](cindex_t i, cindex_t j) { return b[static_cast<size_t>(i) * n + j]; };
    if (bEncoded != nullptr && isGraphOf(bEncoded, n)) {
        dbm::ScratchArray<dbm::CellBound, 128> bGraph(graphCount(bEncoded));
        size_t bCount = 0;
        forEachStored(bEncoded, n, [&](cindex_t i, cindex_t j, raw_t v) {
            bGraph[bCount++] = dbm::CellBound{(i << 16) | j, v};
            return true;
        });
        return dbm::detail::graphsUnite(aGraph, aCount, bGraph.get(), bCount, entryA, entryB);
    }
    // Without b's graph every bound of b tighter than a's counts: the cells
    // are scanned in blocks, most of them equal.
    const size_t cells = static_cast<size_t>(n) * n;
    auto forEachTighter = [&](auto visit) {
        for (size_t k = 0;; ++k) {
            k += dbm::detail::firstInBlocks(cells - k, [&](size_t q) { return b[k + q] < a[k + q]; });
            if (k == cells) return;
            visit(k);
        }
    };
    size_t bCount = 0;
    forEachTighter([&](size_t) { ++bCount; });
    dbm::ScratchArray<dbm::CellBound, 128> bTighter(bCount);
    bCount = 0;
    forEachTighter([&](size_t k) {
        bTighter[bCount++] = dbm::CellBound{static_cast<uint32_t>(((k / n) << 16) | (k % n)), b[k]};
    });
    return dbm::detail::graphsUnite(aGraph, aCount, bTighter.get(), bCount, entryA, entryB);
}

namespace {

// Entries of the closure of a minimal graph b of dimension n (its count
// bounds; row and column: its row 0 and column 0) one row or one column at a
// time, by shortest paths from or to a clock, each worked out once.
class GraphClosure {
public:
    GraphClosure(const constraint_t* bounds, size_t count, cindex_t n, const raw_t* row, const raw_t* column,
                 raw_t* room)
        : bounds(bounds), count(count), n(n), row(row), column(column), rows(room), columns(room + cells(n)),
          rowDone(n), columnDone(n)
    {
        std::fill_n(rowDone.get(), n, 0);
        std::fill_n(columnDone.get(), n, 0);
    }

    // Row i of b: b(i, q) at q.
    const raw_t* rowOf(cindex_t i) { return lineOf<false>(i); }

    // Column j of b: b(p, j) at p.
    const raw_t* columnOf(cindex_t j) { return lineOf<true>(j); }

private:
    // Row k of b, or column k when transposed: the shortest paths from clock
    // k (to clock k), through 0 first and then along the graph's bounds.
    template <bool transposed>
    const raw_t* lineOf(cindex_t k)
    {
        if (k == 0) return transposed ? column : row;
        raw_t* line = (transposed ? columns : rows) + static_cast<size_t>(k) * n;
        char& done = (transposed ? columnDone : rowDone)[k];
        if (!done) {
            for (cindex_t q = 0; q < n; ++q)
                line[q] = transposed ? throughZero(row, column, q, k) : throughZero(row, column, k, q);
            line[0] = transposed ? row[k] : column[k];
            line[k] = DBM_LE_ZERO;
            relaxToFixpoint(bounds, count, n, [line](const constraint_t& b) {
                return transposed ? shorten(line[b.j], b.value, &line[b.i]) : shorten(line[b.i], b.value, &line[b.j]);
            });
            done = 1;
        }
        return line;
    }

    const constraint_t* bounds;
    size_t count;
    cindex_t n;
    const raw_t* row;
    const raw_t* column;
    raw_t* rows;     // n x n, row i valid once rowDone[i]
    raw_t* columns;  // n x n, column j at j * n, valid once columnDone[j]
    dbm::ScratchArray<char, 64> rowDone, columnDone;
};

} // namespace

bool dbm_unites_exactly_with_graph(const raw_t* a, cindex_t n, const dbm::CellBound* aGraph, size_t aCount,
                                   const encoded_dbm_t* enc, const raw_t* row, const raw_t* column, raw_t* room)
{
    assert(isGraphOf(enc, n));
    dbm::ScratchArray<constraint_t, 128> boundRoom(graphCount(enc));
    const constraint_t* bounds = boundRoom.get();
    const size_t stored = storedBounds(enc, n, boundRoom.get());
    auto entryA = [a, n](cindex_t i, cindex_t j) { return a[static_cast<size_t>(i) * n + j]; };

    // The bounds of b tighter than a's, and so than the hull: its
    // single-clock bounds and those of its graph, all entries of its closure.
    dbm::ScratchArray<dbm::CellBound, 128> tbRoom(2 * static_cast<size_t>(n) + stored);
    dbm::CellBound* tb = tbRoom.get();
    size_t cb = 0;
    for (cindex_t j = 1; j < n; ++j) {
        tb[cb] = dbm::CellBound{j, row[j]};
        cb += row[j] < entryA(0, j);
        tb[cb] = dbm::CellBound{j << 16, column[j]};
        cb += column[j] < entryA(j, 0);
    }
    for (size_t k = 0; k < stored; ++k) {
        const constraint_t& y = bounds[k];
        if (y.i == 0 || y.j == 0) continue;  // among the single-clock bounds already
        tb[cb] = dbm::CellBound{(y.i << 16) | y.j, y.value};
        cb += y.value < entryA(y.i, y.j);
    }
    if (cb == 0) return true;  // b is the hull

    // First without any other entry of b's closure: the hull's entries taken
    // as a's (at most the hull's, so that a pair that shows a point beyond
    // both still shows one in the true hull) but on row and column 0, and a
    // bound x of a's graph taken only where it is surely tighter than b's
    // entry: on row and column 0 by b's own, elsewhere where b's closure
    // bounds its entry from below through clock 0, as b(i, 0) <= b(i, j) +
    // b(j, 0) and b(0, j) <= b(0, i) + b(i, j) do. Most unions that are not
    // convex show it here.
    auto hullBelow = [&](cindex_t i, cindex_t j) {
        const raw_t x = entryA(i, j);
        return i == 0 ? std::max(x, row[j]) : j == 0 ? std::max(x, column[i]) : x;
    };
    auto surelyTighter = [&](cindex_t i, cindex_t j, raw_t x) {
        return i == 0 ? x < row[j] : j == 0 ? x < column[i] : entryAbove(row, column, i, j, x);
    };
    {
        dbm::ScratchArray<dbm::CellBound, 128> ta(aCount);
        size_t ca = 0;
        for (size_t k = 0; k < aCount; ++k) {
            ta[ca] = aGraph[k];
            ca += surelyTighter(aGraph[k].cell >> 16, aGraph[k].cell & 0xffff, aGraph[k].bound);
        }
        if (dbm::detail::somePointBeyondBoth(ta.get(), ca, tb, cb, hullBelow)) return false;
    }

    // Then exactly: for each bound x = (i, j) of a's graph, b's entry at it
    // from row i of b's closure where row and column 0 do not decide, and,
    // where x is tighter, its pairs with row i and column j of b's closure.
    GraphClosure closure(bounds, stored, n, row, column, room);
    for (size_t k = 0; k < aCount; ++k) {
        const dbm::CellBound& x = aGraph[k];
        const cindex_t i = x.cell >> 16, j = x.cell & 0xffff;
        if (!surelyTighter(i, j, x.bound)) {
            if (throughZero(row, column, i, j) <= x.bound) continue;  // b's entry is at most x
            if (closure.rowOf(i)[j] <= x.bound) continue;
        }
        const raw_t* bi = closure.rowOf(i);
        const raw_t* bj = closure.columnOf(j);
        auto hull = [&](cindex_t p, cindex_t q) {
            return p == i ? std::max(entryA(p, q), bi[q]) : std::max(entryA(p, q), bj[p]);
        };
        for (size_t q = 0; q < cb; ++q)
            if (dbm::detail::pointBeyondBoth(x, tb[q], hull)) return false;
    }
    return true;
}

relation_t dbm_compare_graph_bounds(const raw_t* d, cindex_t n, const encoded_dbm_t* enc, bool* decided)
{
    assert(isGraphOf(enc, n));
    *decided = false;
    return graphBoundsRelation(d, n, enc, true, decided);
}

bool dbm_included_in_lower_upper_encoded(const raw_t* z, cindex_t n, const encoded_dbm_t* enc,
                                         const int32_t* lower, const int32_t* upper, bool* done)
{
    if (isGraphOf(enc, n)) {
        // Most zones are outside the abstraction, and a pair of clocks with
        // a bound of the graph mostly shows it: tried before decoding.
        bool outside = false;
        forEachStored(enc, n, [&](cindex_t y, cindex_t x, raw_t ayx) {
            outside = dbm::detail::belowUpperBound(x, z[x], upper) &&
                      dbm::detail::breaksLowerUpper(y, ayx, z[y * n + x], z[x], lower);
            return !outside;
        });
        *done = outside;
        return false;
    }
    return onFullCopy(enc, n, done, [&](auto entry) {
        return dbm::detail::includedInLowerUpper(z, n, entry, lower, upper);
    });
}

bool dbm_encoded_included_in_lower_upper(const encoded_dbm_t* enc, cindex_t n, const raw_t* a,
                                         const int32_t* lower, const int32_t* upper, bool* done,
                                         const raw_t* lowerBounds)
{
    if (isGraphOf(enc, n)) {
        // The same before decoding, for the pairs (y, x) of a bound of the
        // graph, with the lower bounds of the closed zone worked out from
        // the graph alone unless given.
        dbm::ScratchArray<raw_t, 64> lowerRoom(lowerBounds == nullptr ? n : 0);
        if (lowerBounds == nullptr) {
            dbm_encoded_clock_bounds(enc, n, lowerRoom.get(), nullptr);
            lowerBounds = lowerRoom.get();
        }
        bool outside = false;
        forEachStored(enc, n, [&](cindex_t y, cindex_t x, raw_t zyx) {
            const raw_t z0x = lowerBounds[x];
            outside = dbm::detail::belowUpperBound(x, z0x, upper) &&
                      dbm::detail::breaksLowerUpper(y, a[y * n + x], zyx, z0x, lower);
            return !outside;
        });
        *done = outside;
        return false;
    }
    return onFullCopy(enc, n, done, [&](auto entry) {
        return dbm::detail::includedInLowerUpper(
            n, entry, [&](cindex_t i, cindex_t j) { return a[i * n + j]; }, lower, upper);
    });
}

bool dbm_may_intersect_encoded(const raw_t* a, cindex_t n, const encoded_dbm_t* enc, bool* done)
{
    return onFullCopy(enc, n, done, [&](auto entry) { return dbm::detail::mayIntersect(a, n, entry); });
}

bool dbm_graph_keeps_apart(const raw_t* a, cindex_t n, const encoded_dbm_t* enc, const raw_t* row,
                           const raw_t* column)
{
    if (!isGraphOf(enc, n)) return false;
    // Each is an entry b[i][j] of the closed zone, against a[j][i].
    auto apart = [&](cindex_t i, cindex_t j, raw_t b) {
        return dbm_raw_is_finite(b) && dbm_raw_contradicts(b, a[j * n + i]);
    };
    for (cindex_t j = 1; j < n; ++j)
        if (apart(0, j, row[j]) || apart(j, 0, column[j])) return true;
    bool kept = false;
    forEachStored(enc, n, [&](cindex_t i, cindex_t j, raw_t v) {
        kept = apart(i, j, v);
        return !kept;
    });
    return kept;
}

bool dbm_encoded_contains_origin(const encoded_dbm_t* enc)
{
    uint32_t h = enc[0];
    if (h == 0) return false;
    if (h == 1) return true;
    if (invalidLayout(h)) dbm_invalid_encoded("to test");
    if (!(h & GRAPH)) {
        cindex_t n = dbm_encoded_dim(enc);
        for (size_t k = 0; k < n; ++k) {
            if (fullValue(enc + 1, k, sixteen(h)) <= DBM_LT_ZERO) return false;
        }
        return true;
    }
    bool inside = true;
    forEachStored(enc, dbm_encoded_dim(enc), [&](cindex_t, cindex_t, raw_t v) {
        inside = v > DBM_LT_ZERO;
        return inside;
    });
    return inside;
}

size_t dbm_encoded_graph_bits(const encoded_dbm_t* enc, uint32_t* bits)
{
    const uint32_t h = enc[0];
    if (!(h & GRAPH)) return SIZE_MAX;
    const cindex_t n = dbm_encoded_dim(enc);
    const size_t count = graphCount(enc);
    if (h & PAIRS) {
        base_fill_words(bits, bitWords(n), 0);
        forEachStored(enc, n, [&](cindex_t i, cindex_t j, raw_t) {
            const size_t k = static_cast<size_t>(i) * n + j;
            bits[k >> 5] |= 1u << (k & 31);
            return true;
        });
    } else {
        base_copy_words(bits, graphValues(enc) + ((count + sixteen(h)) >> sixteen(h)), bitWords(n));
    }
    return count;
}

size_t dbm_read_encoded_graph(uint32_t* bits, const encoded_dbm_t* enc, bool decoded, raw_t* d)
{
    uint32_t h = enc[0];
    if (invalidLayout(h)) dbm_invalid_encoded("to read");
    cindex_t n = dbm_encoded_dim(enc);
    if (n < 2) {  // the one-clock zone, whatever its header
        bits[0] = 0;
        if (!decoded) d[0] = DBM_LE_ZERO;
        return 0;
    }
    if (!(h & GRAPH)) {
        if (!decoded) dbm_decode(d, enc);
        return dbm_analyse_graph(d, n, bits);
    }

    size_t count = dbm_encoded_graph_bits(enc, bits);
    auto mark = [&](cindex_t i, cindex_t j) {
        size_t k = static_cast<size_t>(i) * n + j;
        if (bitSet(bits, k)) return;
        bits[k >> 5] |= 1u << (k & 31);
        ++count;
    };
    if (h & PAIRS) {
        if (count == 0) {
            for (cindex_t i = 1; i < n; ++i) mark(0, i);
        }
        if (!decoded) {
            dbm_set_unconstrained(d, n);
            forEachStored(enc, n, [&](cindex_t i, cindex_t j, raw_t v) {
                d[i * n + j] = v;
                return true;
            });
            dbm_close_all(d, n);
        }
    } else if (!decoded) {
        dbm_decode(d, enc);
    }

    // Put back the lower bounds the writer left to non-negativity.
    dbm::ScratchArray<cindex_t, 64> reps(n);
    dbm::ScratchArray<int32_t, 64> next(n);
    cindex_t repCount = dbm_zero_cycle_classes(d, n, reps.get(), next.get());
    for (cindex_t a = 1; a < repCount; ++a) {
        cindex_t r = reps[a];
        if (d[r] != DBM_LE_ZERO || bitSet(bits, r)) continue;
        bool implied = false;
        for (cindex_t b = 1; b < repCount && !implied; ++b) {
            cindex_t k = reps[b];
            if (k == r) continue;
            raw_t d0k = d[k];
            raw_t dkr = d[k * n + r];
            implied = dbm_raw_is_finite(d0k) && dbm_raw_is_finite(dkr) && dbm_raw_sum(d0k, dkr) <= DBM_LE_ZERO;
        }
        if (!implied) mark(0, r);
    }
    if (next[0] > 0) mark(0, static_cast<cindex_t>(next[0]));
    return count;
}

void dbm_invalid_encoded(const char* what)
{
    std::fprintf(stderr, "%s%s %s (rev. %s) fatal error: invalid encoded DBM %s%s\n", base::COLOUR_BOLD_RED, PRODUCT,
                 VERSION, REVISION, what, base::COLOUR_NORMAL);
    std::exit(2);
}
