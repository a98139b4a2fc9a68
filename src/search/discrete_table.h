// DiscreteTable: the open-addressed table in which the state store finds the
// entries of a discrete part. A slot holds the part's full hash beside the
// number of its first entry, so that a lookup reads one run of slots and
// fetches an entry only when a hash matches. Linear probing from the slot
// that the hash's top bits select; the table doubles past 80% load.
#pragma once

#include <cstddef>
#include <cstdint>

class DiscreteTable {
public:
    struct Slot {
        uint32_t hash;
        uint32_t head;  // the first entry's number; 0 marks a free slot
    };

    DiscreteTable();
    ~DiscreteTable();
    DiscreteTable(const DiscreteTable&) = delete;
    DiscreteTable& operator=(const DiscreteTable&) = delete;

    /// The first slot to look at for a hash, and the slot after p.
    uint32_t home(uint32_t hash) const { return hash >> shift; }
    uint32_t after(uint32_t p) const { return (p + 1) & mask; }
    Slot& at(uint32_t p) { return slots[p]; }
    const Slot& at(uint32_t p) const { return slots[p]; }
    /// Starts fetching the slots a lookup of hash reads first.
    void prefetch(uint32_t hash) const { __builtin_prefetch(&slots[home(hash)]); }

    /// Makes room for one more slot (may double the table, which moves
    /// slots; throws std::bad_alloc).
    void reserve();
    /// Fills the first free slot from the hash's home (after reserve);
    /// answers its position. Moves no other slot.
    uint32_t insert(uint32_t hash, uint32_t head);
    /// Frees slot p; slots later in its run may move back into it.
    void erase(uint32_t p);
    /// Frees every slot.
    void clear();

    uint32_t size() const { return used; }
    uint32_t capacity() const { return mask + 1; }
    /// Changes whenever a slot is filled, freed or moved.
    uint32_t version() const { return changes; }

private:
    void resize(uint32_t bits);

    Slot* slots;  // owned (base::allocatePages), mask + 1 of them
    uint32_t mask;
    uint32_t shift;  // 32 - log2(capacity)
    uint32_t used = 0;
    uint32_t limit;
    uint32_t changes = 0;  // the most slots used before the table doubles
};
