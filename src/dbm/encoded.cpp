#include "dbm/encoded.h"
#include "dbm/lower_upper_inclusion.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/hash.h"
#include "base/print.h"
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

relation_t compareEncoded(const raw_t* d, cindex_t n, const encoded_dbm_t* enc, raw_t* buffer, bool shortcut)
{
    uint32_t h = enc[0];
    if (h == 1 || dbm_encoded_dim(enc) != n) {
        if (h == 1 && n == 1 && d[0] == DBM_LE_ZERO) return buffer != nullptr ? DBM_EQUAL : DBM_SUBSET;
        return DBM_DIFFERENT;
    }
    if (invalidLayout(h)) dbm_invalid_encoded("to compute relation with");
    if (!(h & GRAPH)) return compareFull(d, n, enc, buffer != nullptr);

    relation_t direct = DBM_SUBSET;
    bool decided = false;
    forEachStored(enc, n, [&](cindex_t i, cindex_t j, raw_t v) {
        raw_t mine = d[i * n + j];
        if (v < mine) direct = DBM_DIFFERENT;  // d is not inside the encoded zone
        if (mine < v) decided = true;          // the encoded zone is not inside d
        // Without a buffer only inclusion is asked; with one, a bound that
        // shows the encoded zone not inside d spares the decoding.
        return !(direct == DBM_DIFFERENT && (buffer == nullptr || decided));
    });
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
    // Shortest paths from and to the reference clock, every clock at least 0
    // as the decoding starts from: passes over the graph's bounds until none
    // shortens a path (a path has fewer than n bounds), read once and passed
    // over forwards and backwards in turn, so that a chain of bounds is
    // followed in one pass whichever way it runs.
    const size_t count = graphCount(enc);
    dbm::ScratchArray<constraint_t, 128> bounds(count);
    size_t k = 0;
    forEachStored(enc, n, [&](cindex_t i, cindex_t j, raw_t v) {
        bounds[k++] = constraint_t{i, j, v};
        return true;
    });
    auto relax = [&](const constraint_t& b) {
        bool shorter = false;
        const int64_t from = dbm_raw_sum(row[b.i], b.value);  // row[i] is at most (<= 0): finite
        if (from < row[b.j]) {
            row[b.j] = dbm_raw_clamp(from);
            shorter = true;
        }
        if (column != nullptr && dbm_raw_is_finite(column[b.j])) {
            const int64_t to = dbm_raw_sum(b.value, column[b.j]);
            if (to < column[b.i]) {
                column[b.i] = dbm_raw_clamp(to);
                shorter = true;
            }
        }
        return shorter;
    };
    for (cindex_t pass = 0; pass <= n; ++pass) {
        bool shorter = false;
        if (pass % 2 == 0)
            for (size_t b = 0; b < k; ++b) shorter |= relax(bounds[b]);
        else
            for (size_t b = k; b-- > 0;) shorter |= relax(bounds[b]);
        if (!shorter) return;
    }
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
                                         const int32_t* lower, const int32_t* upper, bool* done)
{
    if (isGraphOf(enc, n)) {
        // The same before decoding, for the pairs (y, x) of a bound of the
        // graph, with the lower bounds of the closed zone worked out from
        // the graph alone.
        dbm::ScratchArray<raw_t, 64> lowerBounds(n);
        dbm_encoded_clock_bounds(enc, n, lowerBounds.get(), nullptr);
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
