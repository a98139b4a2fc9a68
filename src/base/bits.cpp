/*
 * Stand-alone helpers over memory the caller owns: none allocates, and the only state that
 * outlives a call is the rand() sequence behind the random fillers. The index table functions
 * visit set bits lowest first, b &= b - 1 clearing the bit just handled. The check repeats the
 * walk that fills the table, so both must keep the same order.
 */
#include "base/bits.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

uint32_t base_bits_to_index_table(const uint32_t* bits, size_t words, uint32_t* table)
{
    uint32_t count = 0;
    for (size_t w = 0; w < words; ++w) {
        for (uint32_t b = bits[w]; b != 0; b &= b - 1) {
            // The word 0b10010 gives table[1] = 0 and table[4] = 1, and a count of 2.
            table[32 * w + __builtin_ctz(b)] = count++;
        }
    }
    return count;
}

bool base_index_table_matches(const uint32_t* bits, size_t words, const uint32_t* table, uint32_t n)
{
    uint32_t count = 0;
    for (size_t w = 0; w < words; ++w) {
        for (uint32_t b = bits[w]; b != 0; b &= b - 1) {
            if (table[32 * w + __builtin_ctz(b)] != count++) return false;
        }
    }
    return count == n;
}

// Needs e > 0, or the loop cannot end. At x = 1e16 doubles lie 2 apart, so e = 1 is rounded away
// and doubles once, giving 1e16 + 2.
double base_add_epsilon(double x, double e)
{
    // Adding to an infinity never makes it larger, so the loop would not end.
    if (std::isinf(x)) return x;
    while (!(x + e > x)) e *= 2;
    return x + e;
}

double base_sub_epsilon(double x, double e)
{
    if (std::isinf(x)) return x;
    while (!(x - e < x)) e *= 2;
    return x - e;
}

void base_sort_uints(uint32_t* values, size_t n)
{
    // Also keeps n - 1 below from wrapping when n is 0.
    if (n < 2) return;
    // Quicksort on [first, last]: recurse on the lower part, loop on the upper.
    auto sort = [&](auto& self, size_t first, size_t last) -> void {
        while (first < last) {
            if (last - first == 1) {
                if (values[first] > values[last]) std::swap(values[first], values[last]);
                return;
            }
            // The middle is rounded down, so it lies below last; j therefore ends below last and
            // both parts are non-empty.
            uint32_t pivot = values[first + (last - first) / 2];
            size_t i = first;
            size_t j = last;
            for (;;) {
                while (values[i] < pivot) ++i;
                while (values[j] > pivot) --j;
                // Both scans stop at values equal to the pivot, which keeps them inside the range
                // without bounds checks.
                if (i >= j) break;
                std::swap(values[i], values[j]);
                ++i;
                --j;
            }
            // values[first..j] <= pivot <= values[j+1..last]
            self(self, first, j);
            first = j + 1;
        }
    };
    sort(sort, 0, n - 1);
}

uint32_t base_any_word_differs(const uint32_t* p, size_t n, uint32_t value)
{
    // The odd words go first, so the rest is a multiple of 8: for n = 19, 3 words, then groups at
    // 3 and 11.
    size_t head = n & 7;
    uint32_t diff = 0;
    for (size_t i = 0; i < head; ++i) diff |= p[i] ^ value;
    if (diff) return diff;
    for (size_t i = head; i < n; i += 8) {
        diff = (p[i] ^ value) | (p[i + 1] ^ value) | (p[i + 2] ^ value) | (p[i + 3] ^ value) |
               (p[i + 4] ^ value) | (p[i + 5] ^ value) | (p[i + 6] ^ value) | (p[i + 7] ^ value);
        if (diff) return diff;
    }
    return 0;
}

void base_random_words(uint32_t* words, size_t n)
{
    for (size_t i = 0; i < n; ++i) words[i] = static_cast<uint32_t>(rand());
}

void base_random_bits(uint32_t* words, size_t n, uint32_t k, uint32_t mask)
{
    if (k == 0) {
        for (size_t i = 0; i < n; ++i) words[i] = 0;
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        uint32_t b = static_cast<uint32_t>(rand()) | mask;
        uint32_t c = __builtin_popcount(b);
        if (c <= k) {
            words[i] = b;
            k -= c;
        } else {
            // Over budget: the highest set bits go, mask bits included. With 8 bits set and k = 5,
            // three are cleared.
            for (uint32_t drop = c - k; drop > 0; --drop) b &= ~(0x80000000u >> __builtin_clz(b));
            words[i] = b;
            k = 0;
        }
    }
    // Budget left over fills the lowest clear bits, from word 0 up.
    for (size_t i = 0; i < n && k > 0; ++i) {
        for (int bit = 0; bit < 32 && k > 0; ++bit) {
            if (!((words[i] >> bit) & 1)) {
                words[i] |= 1u << bit;
                --k;
            }
        }
    }
}

void base_move_bits_down(uint32_t* words, size_t n, size_t position)
{
    if (position >= 32 * n) return;
    size_t moved = 0;
    for (size_t k = position; k < 32 * n; ++k) {
        if ((words[k / 32] >> (k % 32)) & 1) {
            words[k / 32] &= ~(1u << (k % 32));
            ++moved;
        }
    }
    // With bits 1, 3, 5 and 6 set and position 5, the two cleared bits return at 4 and 2.
    for (size_t k = position; moved > 0 && k-- > 0;) {
        if (!((words[k / 32] >> (k % 32)) & 1)) {
            words[k / 32] |= 1u << (k % 32);
            --moved;
        }
    }
}

bool base_parse_bounded_int(const char*& cursor, int* out, int min, int max)
{
    bool negative = false;
    if (*cursor == '+' || *cursor == '-') negative = *cursor++ == '-';
    int maxDigits = 1;
    // Widened first because negating the smallest int would overflow.
    for (long long m = max < 0 ? -static_cast<long long>(max) : max; m >= 10; m /= 10) ++maxDigits;
    long long value = 0;
    int digits = 0;
    while (*cursor >= '0' && *cursor <= '9' && digits < maxDigits) {
        long long next = value * 10 + (*cursor - '0');
        // With max 100, "1234" stops before the 3: the value is 12 and the cursor stays on the 3.
        if (next > max) break;
        value = next;
        ++cursor;
        ++digits;
    }
    if (digits == 0) return false;
    if (negative) value = -value;
    if (value < min || value > max) return false;
    *out = static_cast<int>(value);
    return true;
}

const char* base_short_path(const char* path, const char* marker)
{
    const char* last = strrchr(path, '/');
    if (!last) return path;
    // The slash before from, or null when none.
    auto slashBefore = [path](const char* from) -> const char* {
        for (const char* p = from; p > path;) {
            if (*--p == '/') return p;
        }
        return nullptr;
    };
    const char* slash = slashBefore(last);
    const char* start = slash ? slash + 1 : path;
    // With marker "base", "/a/src/base/x.cpp" yields "src/base/x.cpp"; with another marker,
    // "base/x.cpp". The result points into path.
    if (slash && strncmp(start, marker, strlen(marker)) == 0) {
        const char* outer = slashBefore(slash);
        start = outer ? outer + 1 : path;
    }
    return start;
}

namespace base {
void doNothing() {}
} // namespace base
