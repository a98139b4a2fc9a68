// LocationPacking: a location vector in a few words, each process's location
// as its id less the least id of its process, in as many bits as its
// process's locations need. A state keeps its vector packed as it changes, so
// that a store compares and copies a few words per state instead of packing
// the whole vector each time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class System;

class LocationPacking {
public:
    /// Most words a packed vector takes; a state keeps one more, as room
    /// for the upper half of a field's word pair.
    static constexpr uint32_t MOST_WORDS = 6;

    /// The packing of the system's current processes and locations.
    explicit LocationPacking(const System& system);
    LocationPacking(const LocationPacking&) = delete;
    LocationPacking& operator=(const LocationPacking&) = delete;

    /// Whether every process has a location and the fields fit MOST_WORDS words.
    bool fits() const { return fitting; }
    /// Words of a packed vector (0 when it does not fit).
    uint32_t words() const { return wordCount; }
    uint32_t processes() const { return processCount; }

    /// Packs ids (one per process) into words() words; throws Bug when an id
    /// is not one of its process's locations known to the packing.
    void pack(const int32_t* ids, uint32_t* out) const;
    void unpack(const uint32_t* packed, int32_t* ids) const;
    /// Brings a packed vector (of MOST_WORDS + 1 words) up to date for the
    /// process moving from the location of id from to that of id to; false,
    /// leaving the words as they were, when to is not a location of the process
    /// the packing knows.
    bool change(uint32_t* packed, uint32_t process, int32_t from, int32_t to) const
    {
        if (uint32_t(from) >= terms.size() || uint32_t(to) >= terms.size() || terms[size_t(to)].process != process)
            return false;
        const Term& a = terms[size_t(from)];
        const Term& b = terms[size_t(to)];
        // Fields do not overlap: a field changes by exclusive or, with no carry.
        const uint64_t flip = a.bits ^ b.bits;
        packed[b.word] ^= uint32_t(flip);
        packed[b.word + 1] ^= uint32_t(flip >> 32);
        return true;
    }

private:
    // A process's field: its id less base, of width bits from bit shift of
    // its word; ends: the word is full after it.
    struct Field {
        int32_t base;
        uint8_t width;
        uint8_t shift;
        bool ends;
    };
    // A location's field value in place: bits from the start of word.
    struct Term {
        uint32_t process = UINT32_MAX;  // none: not a location the packing knows
        uint32_t word = 0;
        uint64_t bits = 0;
    };

    uint32_t processCount;
    bool fitting = false;
    uint32_t wordCount = 0;
    std::vector<Field> fields;
    // The same for packing, by array so that the loops run on vectors: the
    // bases, the largest id less base, 2^shift, and per word the first
    // process whose field starts in it (one more for the end).
    std::vector<int32_t> base, most;
    std::vector<uint32_t> scale, start;
    std::vector<Term> terms;  // by location id
};
