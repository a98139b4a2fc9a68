/*
 * Prints words, bit sets, number arrays and byte counts to a stream as text for a person to read,
 * partly in colour. The bit printers share printBits, which takes an optional second word to
 * compare with, and the integer printers share printInt, which follows the number base set on the
 * stream. The overloads generated at the end run the same code over a FILE handle. The spinner
 * stands apart: it writes to the handle directly and keeps its position in one counter for the
 * whole process.
 */
#include "base/print.h"

#include "base/file_stream_buffer.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace base {

const char* const COLOUR_NORMAL = "\033[0;0m";
const char* const COLOUR_BLUE = "\033[0;34m";
const char* const COLOUR_RED = "\033[0;31m";
const char* const COLOUR_BOLD_RED = "\033[1;31m";

namespace {
// An unset TERM counts as not dumb; the null test has to come before strcmp, which needs a valid
// string.
bool readDumbTerminal()
{
    const char* term = getenv("TERM");
    return term != nullptr && strcmp(term, "dumb") == 0;
}
const bool dumbTerminal = readDumbTerminal();
unsigned spinnerCounter = 0;
} // namespace

bool isDumbTerminal()
{
    return dumbTerminal;
}

} // namespace base

using base::COLOUR_BLUE;
using base::COLOUR_BOLD_RED;
using base::COLOUR_NORMAL;
using base::COLOUR_RED;

namespace {

// Integers print unsigned in hexadecimal or octal mode, signed otherwise.
std::ostream& printInt(std::ostream& out, int32_t v)
{
    if (out.flags() & (std::ios::hex | std::ios::oct)) return out << static_cast<uint32_t>(v);
    return out << v;
}

// Bits 0-3 are normal, 4-7 blue and 8-11 normal again, as (bit / 4) % 2 runs 0, 1, 0. A null diff
// means there is nothing to compare with.
std::ostream& printBits(std::ostream& out, uint32_t a, const uint32_t* diff)
{
    for (int bit = 0; bit < 32; ++bit) {
        const char* group = (bit / 4) % 2 == 0 ? COLOUR_NORMAL : COLOUR_BLUE;
        // With a comparison every bit gets its own escape, since the bit before it may have
        // switched to red. Without one the colour holds until the next group, so one escape per
        // four bits is enough.
        if (diff) {
            out << ((((a ^ *diff) >> bit) & 1) ? COLOUR_RED : group);
        } else if (bit % 4 == 0) {
            out << group;
        }
        out << ((a >> bit) & 1 ? '1' : '0');
    }
    // Bits 28-31 form a blue group, so without this reset later output would stay coloured.
    return out << COLOUR_NORMAL;
}

// Prints only the values of a; b decides the colour. Both arrays must hold n values.
std::ostream& printIntsAgainst(std::ostream& out, const int32_t* a, const int32_t* b, size_t n)
{
    out << "[";
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) {
            out << " ";
            printInt(out, a[i]);
        } else {
            out << COLOUR_BOLD_RED << " ";
            printInt(out, a[i]);
            out << COLOUR_NORMAL;
        }
    }
    return out << " ]\n";
}

} // namespace

std::ostream& base_print_size(std::ostream& out, uint64_t bytes)
{
    static const char* const units[] = {"kB", "MB", "GB", "TB"};
    constexpr int largest = 4;
    if (bytes < 1000) return out << bytes << "B";
    int i = 0;
    uint64_t scale = 1;  // 1024^i
    uint64_t q = bytes;
    // The first pass always runs, so 1000 to 1023 bytes are shown in kB although q is still 0
    // there. After that the unit grows while the whole part has more than three digits, and it
    // stops at TB.
    while (i < largest && (i == 0 || q > 999)) {
        scale *= 1024;
        q = bytes / scale;
        ++i;
    }
    // The remainder is counted in the next smaller unit (0 to 1023) and turned into tenths by
    // hundreds. 1536 bytes leave 512, and (512 + 50) / 100 = 5 gives "1.5kB"; 1000 bytes give 1050
    // / 100 = 10, carried below to "1.0kB".
    uint64_t tenths = ((bytes - q * scale) / (scale / 1024) + 50) / 100;
    if (tenths >= 10) {  // the remainder rounds up to a whole unit
        q += tenths / 10;
        tenths %= 10;
    }
    return out << q << "." << tenths << units[i - 1];
}

std::ostream& base_print_word_bits(std::ostream& out, uint32_t w)
{
    return printBits(out, w, nullptr);
}

std::ostream& base_print_words_bits(std::ostream& out, const uint32_t* words, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (i) out << " ";
        printBits(out, words[i], nullptr);
    }
    return out;
}

std::ostream& base_print_word_bits_diff(std::ostream& out, uint32_t a, uint32_t b)
{
    return printBits(out, a, &b);
}

std::ostream& base_print_words_bits_diff(std::ostream& out, const uint32_t* a, const uint32_t* b, size_t n)
{
    if (n == 0) return out;
    // The second pass swaps the roles, so both lines mark the same positions in red.
    for (int pass = 0; pass < 2; ++pass) {
        const uint32_t* x = pass ? b : a;
        const uint32_t* y = pass ? a : b;
        for (size_t i = 0; i < n; ++i) {
            if (i) out << " ";
            printBits(out, x[i], &y[i]);
        }
        out << "\n";
    }
    return out;
}

std::ostream& base_print_bit_indices(std::ostream& out, const uint32_t* words, size_t n)
{
    out << "(" << n << "){";
    for (size_t i = 0; i < n; ++i) {
        for (int bit = 0; bit < 32; ++bit) {
            // Indices run on across words: bit 3 of word 1 prints as 35.
            if ((words[i] >> bit) & 1) out << " " << (i * 32 + bit);
        }
    }
    return out << " }";
}

std::ostream& base_print_bit_matrix(std::ostream& out, const uint32_t* words, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) {
            // Rows are packed without padding, so a row can start inside a word: with n = 10, row
            // 3 and column 4 are bit 34, which is bit 2 of word 1. The words must hold n * n bits.
            size_t k = i * n + j;
            out << ((words[k / 32] >> (k % 32)) & 1) << " ";
        }
        out << "\n";
    }
    return out;
}

std::ostream& base_print_ints(std::ostream& out, const int32_t* values, size_t n)
{
    out << "(" << n << ")[";
    for (size_t i = 0; i < n; ++i) {
        out << " ";
        printInt(out, values[i]);
    }
    return out << " ]";
}

std::ostream& base_print_doubles(std::ostream& out, const double* values, size_t n)
{
    out << "(" << n << ")[";
    for (size_t i = 0; i < n; ++i) out << " " << values[i];
    return out << " ]";
}

std::ostream& base_print_ints_diff(std::ostream& out, const int32_t* a, const int32_t* b, size_t n)
{
    printIntsAgainst(out, a, b, n);
    return printIntsAgainst(out, b, a, n);
}

void base_spinner_tick(FILE* file)
{
    if (base::isDumbTerminal() || !isatty(fileno(file))) return;
    static const char spinner[] = "|/-\\";
    // The backspace puts the cursor back on the character, so the next tick overwrites it. The
    // flush after it is needed because no newline is written.
    fprintf(file, "%c\b", spinner[base::spinnerCounter++ % 4]);
    fflush(file);
}

// FILE twins: each prints through a stream over the handle and flushes it.
#define BASE_FILE_TWIN(name, params, args) \
    void name params { io::printToFile(file, [&](std::ostream& out) { name args; }); }

// Inside each generated body the first argument is a stream, so the call picks the stream overload
// and not the twin itself.
BASE_FILE_TWIN(base_print_size, (FILE* file, uint64_t bytes), (out, bytes))
BASE_FILE_TWIN(base_print_word_bits, (FILE* file, uint32_t w), (out, w))
BASE_FILE_TWIN(base_print_words_bits, (FILE* file, const uint32_t* w, size_t n), (out, w, n))
BASE_FILE_TWIN(base_print_word_bits_diff, (FILE* file, uint32_t a, uint32_t b), (out, a, b))
BASE_FILE_TWIN(base_print_words_bits_diff, (FILE* file, const uint32_t* a, const uint32_t* b, size_t n), (out, a, b, n))
BASE_FILE_TWIN(base_print_bit_indices, (FILE* file, const uint32_t* w, size_t n), (out, w, n))
BASE_FILE_TWIN(base_print_bit_matrix, (FILE* file, const uint32_t* w, size_t n), (out, w, n))
BASE_FILE_TWIN(base_print_ints, (FILE* file, const int32_t* v, size_t n), (out, v, n))
BASE_FILE_TWIN(base_print_doubles, (FILE* file, const double* v, size_t n), (out, v, n))
BASE_FILE_TWIN(base_print_ints_diff, (FILE* file, const int32_t* a, const int32_t* b, size_t n), (out, a, b, n))

#undef BASE_FILE_TWIN
