// Bit-string, floating-point and sorting helpers. Bit strings are arrays of
// 32-bit words, bit k being bit k % 32 (least significant first) of word k / 32.
#pragma once

#include <cstddef>
#include <cstdint>

/// For each set bit in increasing order, table[bit] = its running number;
/// returns the number of set bits. Other entries are not written.
uint32_t base_bits_to_index_table(const uint32_t* bits, size_t words, uint32_t* table);
/// True when every set bit's entry equals its running number and there are n set bits.
bool base_index_table_matches(const uint32_t* bits, size_t words, const uint32_t* table, uint32_t n);

/// x + e, doubling e until the sum differs from x; x itself when infinite.
double base_add_epsilon(double x, double e);
/// x - e, doubling e until the difference differs from x; x itself when infinite.
double base_sub_epsilon(double x, double e);

/// Sorts n unsigned values ascending in place.
void base_sort_uints(uint32_t* values, size_t n);

/// OR over the words of (word ^ value): 0 exactly when every word equals value.
uint32_t base_any_word_differs(const uint32_t* p, size_t n, uint32_t value);

/// n words of rand().
void base_random_words(uint32_t* words, size_t n);
/// n words of rand() | mask reduced (or padded) to exactly k set bits where n words allow it.
void base_random_bits(uint32_t* words, size_t n, uint32_t k, uint32_t mask);
/// Clears every set bit at or above position and sets as many again at the
/// highest clear positions below it; bits that do not fit are dropped.
void base_move_bits_down(uint32_t* words, size_t n, size_t position);

/// Reads an optional sign and decimal digits at cursor (advancing it),
/// stopping before a digit that would exceed max; false when no digit follows
/// or the value lies outside [min, max].
bool base_parse_bounded_int(const char*& cursor, int* out, int min, int max);

/// The last two components of a path (three when the second-to-last starts
/// with marker); the path itself when it has no "/".
const char* base_short_path(const char* path, const char* marker);

namespace base {
/// Does nothing (a hook the job constructor calls).
void doNothing();
} // namespace base
