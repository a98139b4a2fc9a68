// Debugging printers for words, bit sets and arrays (some coloured with
// terminal escapes), byte counts with a unit, and the terminal spinner.
// Each stream printer has a twin taking a FILE handle.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>

namespace base {

/// Terminal colours: the escape character followed by the code.
extern const char* const COLOUR_NORMAL;
extern const char* const COLOUR_BLUE;
extern const char* const COLOUR_RED;
extern const char* const COLOUR_BOLD_RED;

/// True when TERM is set to "dumb" (read once at start-up).
bool isDumbTerminal();

} // namespace base

/// A byte count: below 1000 as "<n>B", otherwise with one decimal and the
/// largest unit of kB, MB, GB, TB that keeps the whole part at most 999
/// (rounded to the nearest tenth, the carry going into the whole part).
std::ostream& base_print_size(std::ostream& out, uint64_t bytes);
void base_print_size(FILE* file, uint64_t bytes);

/// The 32 bits of w, least significant first, in groups of four alternating normal and blue.
std::ostream& base_print_word_bits(std::ostream& out, uint32_t w);
void base_print_word_bits(FILE* file, uint32_t w);
/// Each word as above, separated by blanks.
std::ostream& base_print_words_bits(std::ostream& out, const uint32_t* words, size_t n);
void base_print_words_bits(FILE* file, const uint32_t* words, size_t n);
/// The bits of a with the bits that differ from b in red.
std::ostream& base_print_word_bits_diff(std::ostream& out, uint32_t a, uint32_t b);
void base_print_word_bits_diff(FILE* file, uint32_t a, uint32_t b);
/// Two lines: a's words against b's, then b's against a's (nothing for n = 0).
std::ostream& base_print_words_bits_diff(std::ostream& out, const uint32_t* a, const uint32_t* b, size_t n);
void base_print_words_bits_diff(FILE* file, const uint32_t* a, const uint32_t* b, size_t n);
/// "(n){ i j ... }" with the indices of the set bits of n words.
std::ostream& base_print_bit_indices(std::ostream& out, const uint32_t* words, size_t n);
void base_print_bit_indices(FILE* file, const uint32_t* words, size_t n);
/// An n x n bit matrix, one line per row, each bit followed by a blank.
std::ostream& base_print_bit_matrix(std::ostream& out, const uint32_t* words, size_t n);
void base_print_bit_matrix(FILE* file, const uint32_t* words, size_t n);
/// "(n)[ v v ... ]".
std::ostream& base_print_ints(std::ostream& out, const int32_t* values, size_t n);
void base_print_ints(FILE* file, const int32_t* values, size_t n);
std::ostream& base_print_doubles(std::ostream& out, const double* values, size_t n);
void base_print_doubles(FILE* file, const double* values, size_t n);
/// Two bracketed lines, a against b and b against a, differing values in bold red.
std::ostream& base_print_ints_diff(std::ostream& out, const int32_t* a, const int32_t* b, size_t n);
void base_print_ints_diff(FILE* file, const int32_t* a, const int32_t* b, size_t n);

/// Writes the next spinner character and a backspace, unless the terminal is
/// dumb or the file is not a terminal.
void base_spinner_tick(FILE* file);
