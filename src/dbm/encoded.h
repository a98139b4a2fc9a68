// Encoded zones: the compact stored form of a closed zone (a header word, then
// a full copy without the diagonal or the minimal constraint graph, with 32- or
// 16-bit values), its writers, its reader and comparisons that avoid decoding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/data_allocator.h"
#include "dbm/bound.h"

namespace dbm {
struct CellBound;
}

/// One word of an encoded zone. Word 0 is the header: bits 0-15 the dimension,
/// 16 16-bit values, 17 index pairs (else a bit matrix), 18 minimal graph
/// (else a full copy), 19-20 the index width code, 21 count in word 1, 22-31 the count.
typedef uint32_t encoded_dbm_t;

/// Allocation callbacks of the writers (the base::allocate / base::deallocate adaptors fit).
typedef uint32_t* (*dbm_alloc_t)(size_t words, base::DataAllocator* allocator);
typedef void (*dbm_release_t)(uint32_t* block, size_t words, base::DataAllocator* allocator);

/// Writes the closed, non-empty matrix d of dimension n as an encoded zone
/// after reserve leading words of one block of reserve + dbm_encoded_words
/// words taken with alloc (release is not used). graph asks for a minimal
/// graph form when it is the smallest; allow16 permits 16-bit values when every
/// bound fits. Returns the block (the caller owns it and fills the reserved
/// words); allocation failures propagate.
uint32_t* dbm_encode(const raw_t* d, cindex_t n, bool graph, bool allow16, base::DataAllocator* allocator,
                     dbm_alloc_t alloc, dbm_release_t release, size_t reserve);

/// The same for a matrix whose graph the caller analysed (dbm_analyse_graph);
/// the implied lower bounds are dropped from bits in place.
uint32_t* dbm_encode_analysed(const raw_t* d, cindex_t n, uint32_t* bits, size_t count, bool allow16,
                              base::DataAllocator* allocator, dbm_alloc_t alloc, dbm_release_t release,
                              size_t reserve);

/// The dimension of an encoded zone.
inline cindex_t dbm_encoded_dim(const encoded_dbm_t* enc) { return enc[0] & 0xffff; }
/// Whether the encoded zone is a minimal graph (bit 18).
inline bool dbm_encoded_is_graph(const encoded_dbm_t* enc) { return (enc[0] >> 18) & 1; }
/// 0 for the header 1; 1 to 6 for the valid layouts; 7 for an invalid one.
uint32_t dbm_encoded_type_code(const encoded_dbm_t* enc);
/// The size of the encoding in words, from its header (and count word).
size_t dbm_encoded_words(const encoded_dbm_t* enc);

/// Writes the closed n x n matrix of the encoded zone into dst and returns n.
uint32_t dbm_decode(raw_t* dst, const encoded_dbm_t* enc);

/// Whether the closed matrix d of dimension n equals the encoded zone.
bool dbm_equals_encoded(const raw_t* d, cindex_t n, const encoded_dbm_t* enc);
/// The same with d's minimal graph given; the implied lower bounds are dropped
/// from bits and count in place.
bool dbm_equals_encoded_analysed(const raw_t* d, cindex_t n, uint32_t* bits, size_t* count,
                                 const encoded_dbm_t* enc);
/// Equality after decoding graph forms into a scratch matrix (full copies compared directly).
bool dbm_equals_by_decoding(const raw_t* d, cindex_t n, const encoded_dbm_t* enc);

/// Relation of d (first operand) to the encoded zone. Decodes into buffer
/// (n x n) only when the direct test cannot decide; without a buffer the
/// answer is Subset or Different (Equal for the one-clock zone).
relation_t dbm_compare_encoded(const raw_t* d, cindex_t n, const encoded_dbm_t* enc, raw_t* buffer);
/// As dbm_compare_encoded, but a direct Subset answer is final.
relation_t dbm_compare_encoded_shortcut(const raw_t* d, cindex_t n, const encoded_dbm_t* enc, raw_t* buffer);

/// d becomes the convex hull of itself and the encoded zone; buffer holds n x n.
void dbm_hull_with_encoded(raw_t* d, cindex_t n, const encoded_dbm_t* enc, raw_t* buffer);

/// The quick test before an exact union of two closed zones of dimension n:
/// false when a pair of opposite bounds keeps them apart (their union is not
/// convex), true when it may be. Zones that only touch pass.
bool dbm_may_unite(const raw_t* a, const raw_t* b, cindex_t n);
/// The same against an encoded zone of dimension n, read in place when it is
/// a full copy; a minimal graph always passes (true).
bool dbm_may_unite_encoded(const raw_t* a, cindex_t n, const encoded_dbm_t* enc);

/// dbm_union_of_is_convex (relations.h) of the closed zones a and b: the
/// pairs of single-clock bounds first (taken as passed with
/// clockPairsPassed), then the other cells, read in blocks, and their pairs.
/// When bEncoded, b's encoded form, is a minimal graph, only b's bounds in
/// it are tested past the single-clock pairs (it is read only then).
bool dbm_unites_exactly(const raw_t* a, const raw_t* b, cindex_t n, const encoded_dbm_t* bEncoded = nullptr,
                        bool clockPairsPassed = false);
/// The same against an encoded zone of dimension n: its single-clock pairs
/// read in place when it is a full copy (*done set), the rest decoded; *done
/// is false (answer false) for another form.
bool dbm_unites_exactly_encoded(const raw_t* a, cindex_t n, const encoded_dbm_t* enc, bool* done);

/// The pairs of single-clock bounds (row 0 and column 0) of the exact union
/// test alone: false when one shows that the union of the closed zones a and b
/// is not convex, where most unions that are not convex show it, at a cost
/// of O(n) before the pairs; true when they all pass.
bool dbm_union_bounds_may_be_convex(const raw_t* a, const raw_t* b, cindex_t n);
/// The same against an encoded zone of dimension n, read in place when it is
/// a full copy (*done set); a minimal graph is tested without decoding and
/// may pass where the matrix would not (*done clear: the pairs are to be
/// tested again); the small forms pass untested (*done clear).
bool dbm_union_bounds_may_be_convex_encoded(const raw_t* a, cindex_t n, const encoded_dbm_t* enc, bool* done);

/// Writes row 0 and column 0 of the encoded zone of dimension n (its lower
/// and upper bounds, n entries each) into row and column (column may be
/// null), without decoding a minimal graph: rounds over its bounds, at most
/// n and mostly two or three.
void dbm_encoded_clock_bounds(const encoded_dbm_t* enc, cindex_t n, raw_t* row, raw_t* column);

/// The bounds of the minimal graph of the closed, non-empty matrix d (n x n)
/// less the lower bounds that non-negative clocks imply, with their values,
/// written into out (room for n x n); answers their number. Read from own
/// when it is d's zone encoded as its minimal graph, else worked out.
size_t dbm_graph_bounds(const raw_t* d, cindex_t n, const encoded_dbm_t* own, dbm::CellBound* out);
/// dbm_union_of_is_convex of the closed, non-empty zones a and b (n x n),
/// given the bounds of a's minimal graph (dbm_graph_bounds): only those and
/// the bounds of b's graph, read from bEncoded when it is b's minimal graph
/// (else every bound of b), are tested, O(their number) and their pairs.
bool dbm_unites_exactly_by_graphs(const raw_t* a, const dbm::CellBound* aGraph, size_t aCount, const raw_t* b,
                                  cindex_t n, const encoded_dbm_t* bEncoded);
/// dbm_union_of_is_convex of the closed, non-empty zone a and the minimal
/// graph enc of dimension n, without decoding enc, given the bounds of a's
/// minimal graph and row 0 and column 0 of enc's closure (as
/// dbm_encoded_clock_bounds writes them): the other entries of the closure
/// that the test needs are worked out a row or a column at a time, by
/// shortest paths over its bounds, in room (2 x n x n words).
bool dbm_unites_exactly_with_graph(const raw_t* a, cindex_t n, const dbm::CellBound* aGraph, size_t aCount,
                                   const encoded_dbm_t* enc, const raw_t* row, const raw_t* column, raw_t* room);

/// The relation of the closed matrix d (n x n) to the minimal graph enc of
/// dimension n from the graph's own bounds: Subset or Different as
/// dbm_compare_encoded without a buffer answers; *decided tells whether the
/// relation is that (it is unless every bound of the graph is at most d's
/// entry, where enc's zone may lie in d).
relation_t dbm_compare_graph_bounds(const raw_t* d, cindex_t n, const encoded_dbm_t* enc, bool* decided);

/// dbm_included_in_lower_upper of z and an encoded zone of dimension n, read
/// in place. *done tells whether it could be: a full copy of dimension n
/// always answers; a minimal graph answers only when its own bounds show z
/// outside (false); otherwise the answer is false and means nothing.
bool dbm_included_in_lower_upper_encoded(const raw_t* z, cindex_t n, const encoded_dbm_t* enc,
                                         const int32_t* lower, const int32_t* upper, bool* done);
/// The other way round: whether the encoded zone enc lies in the
/// lower/upper abstraction of the zone a (a matrix of dimension n), read in
/// place, as above; *done is false (answer false) when enc's form must be
/// decoded first. A minimal graph's lower bounds (row 0 of its closure, as
/// dbm_encoded_clock_bounds writes it) are worked out unless given.
bool dbm_encoded_included_in_lower_upper(const encoded_dbm_t* enc, cindex_t n, const raw_t* a,
                                         const int32_t* lower, const int32_t* upper, bool* done,
                                         const raw_t* lowerBounds = nullptr);
/// dbm_may_intersect of a and an encoded zone of dimension n, read in place;
/// *done is false (answer false) when enc's form must be decoded first.
bool dbm_may_intersect_encoded(const raw_t* a, cindex_t n, const encoded_dbm_t* enc, bool* done);
/// Whether a bound of the minimal graph enc of dimension n, or one of its
/// single-clock bounds row and column (as dbm_encoded_clock_bounds works
/// them out), contradicts the opposite bound of the zone a: then
/// dbm_may_intersect of a and the decoded zone is false. False for another
/// form, and when none does.
bool dbm_graph_keeps_apart(const raw_t* a, cindex_t n, const encoded_dbm_t* enc, const raw_t* row,
                           const raw_t* column);
/// Whether the point where every clock is 0 lies in the encoded zone.
bool dbm_encoded_contains_origin(const encoded_dbm_t* enc);

/// The graph a minimal graph form holds, written into bits (n x n), and its
/// count: dbm_analyse_graph of the zone less the implied lower bounds
/// (dbm_graph_drop_trivial_lower). SIZE_MAX, bits untouched, for a full copy.
size_t dbm_encoded_graph_bits(const encoded_dbm_t* enc, uint32_t* bits);
/// Writes the full minimal graph of the encoded zone into bits (n x n) and
/// returns its count; decodes into d (n x n) too unless decoded is set.
size_t dbm_read_encoded_graph(uint32_t* bits, const encoded_dbm_t* enc, bool decoded, raw_t* d);

/// The fatal error on an invalid encoding: writes the coloured banner and
/// " fatal error: invalid encoded DBM " what to standard error, exits with status 2.
[[noreturn]] void dbm_invalid_encoded(const char* what);
