#include "model/location_packing.h"

#include <algorithm>
#include <bit>
#include <climits>

#include "model/errors.h"
#include "model/location.h"
#include "model/process.h"
#include "model/system.h"

LocationPacking::LocationPacking(const System& system)
    : processCount(static_cast<uint32_t>(system.getProcessCount()))
{
    // A process's ids are those of its locations: the vector is packed when
    // every process has a location and the fields fit a few words.
    uint32_t bits = 0;
    bool packed = true;
    std::vector<uint32_t> wordOf;  // the word each field starts in
    for (uint32_t p = 0; p < processCount && packed; ++p) {
        int32_t least = INT32_MAX, largest = INT32_MIN;
        for (const Location* l : system.getProcess(p)->getLocations())
            if (l != nullptr) {
                least = std::min(least, l->getId());
                largest = std::max(largest, l->getId());
            }
        packed = least <= largest;
        if (packed) {
            const auto width = static_cast<uint8_t>(std::bit_width(uint64_t(largest) - uint64_t(least)));
            const auto shift = static_cast<uint8_t>(bits % 32);
            while (start.size() <= bits / 32)
                start.push_back(p);
            fields.push_back(Field{least, width, shift, shift + width >= 32});
            wordOf.push_back(bits / 32);
            bits += width;
            base.push_back(least);
            most.push_back(largest - least);
            scale.push_back(uint32_t(1) << shift);
        }
    }
    fitting = packed && bits <= 32 * MOST_WORDS;
    if (!fitting) {
        fields.clear();
        base.clear();
        most.clear();
        scale.clear();
        start.clear();
        return;
    }
    wordCount = (bits + 31) / 32;
    start.resize(wordCount + 1, processCount);
    terms.resize(system.getLocationTable().size());
    for (uint32_t p = 0; p < processCount; ++p)
        for (const Location* l : system.getProcess(p)->getLocations())
            if (l != nullptr)
                terms[size_t(l->getId())] = Term{p, wordOf[p], uint64_t(uint32_t(l->getId() - base[p])) << fields[p].shift};
}

void LocationPacking::pack(const int32_t* ids, uint32_t* out) const
{
    // Fields do not overlap, so a word is the sum of its fields shifted by
    // multiplication, the part of a field beyond it carried into the next:
    // loops without branches, which the compiler runs on vectors.
    const int32_t *b = base.data(), *m = most.data();
    const uint32_t* s = scale.data();
    int32_t stray = 0;
    for (uint32_t p = 0; p < processCount; ++p) {
        const int32_t v = ids[p] - b[p];
        stray |= v | (m[p] - v);  // negative unless 0 <= v <= most
    }
    if (stray < 0)
        throw Bug("Location of another process in CSS");
    uint64_t carry = 0;
    for (uint32_t k = 0; k < wordCount; ++k) {
        uint64_t sum = carry;
        for (uint32_t p = start[k], end = start[k + 1]; p < end; ++p)
            sum += uint64_t(uint32_t(ids[p] - b[p])) * s[p];
        out[k] = static_cast<uint32_t>(sum);
        carry = sum >> 32;
    }
}

void LocationPacking::unpack(const uint32_t* packed, int32_t* ids) const
{
    uint64_t pending = wordCount > 0 ? packed[0] : 0;
    uint32_t k = 1;
    for (uint32_t p = 0; p < processCount; ++p) {
        const Field& f = fields[p];
        uint64_t v = pending >> f.shift;
        if (f.ends) {
            pending = k < wordCount ? packed[k++] : 0;
            v |= pending << (32 - f.shift);
        }
        ids[p] = static_cast<int32_t>(f.base + static_cast<int64_t>(v & ((uint64_t(1) << f.width) - 1)));
    }
}
