#include "search/discrete_table.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "base/page_memory.h"

namespace {

constexpr uint32_t FIRST_BITS = 12;
constexpr uint32_t MOST_BITS = 31;

}  // namespace

DiscreteTable::DiscreteTable() : slots(nullptr)
{
    resize(FIRST_BITS);
}

DiscreteTable::~DiscreteTable()
{
    base::freePages(slots, size_t(capacity()) * sizeof(Slot));
}

void DiscreteTable::resize(uint32_t bits)
{
    const size_t count = size_t(1) << bits;
    Slot* fresh = static_cast<Slot*>(base::allocatePages(count * sizeof(Slot)));
    ++changes;
    Slot* old = slots;
    const uint32_t oldCount = old != nullptr ? capacity() : 0;
    slots = fresh;
    mask = uint32_t(count - 1);
    shift = 32 - bits;
    limit = uint32_t(count - count / 5);
    // The top bits select the home, so the old order is nearly the new one:
    // the slots go in almost one sweep, and the old slots are let go as it
    // passes them, so that the two tables are not held whole at once.
    const size_t oldBytes = size_t(oldCount) * sizeof(Slot);
    constexpr uint32_t SWEEP = uint32_t((size_t(256) << 10) / sizeof(Slot));
    for (uint32_t p = 0; p < oldCount; ++p) {
        if (old[p].head != 0) {
            uint32_t q = home(old[p].hash);
            while (slots[q].head != 0)
                q = after(q);
            slots[q] = old[p];
        }
        if ((p + 1) % SWEEP == 0)
            base::discardPages(old, oldBytes, size_t(p + 1 - SWEEP) * sizeof(Slot), size_t(p + 1) * sizeof(Slot));
    }
    base::freePages(old, oldBytes);
}

void DiscreteTable::reserve()
{
    if (used < limit)
        return;
    if (32 - shift >= MOST_BITS)
        throw std::bad_alloc();
    resize(33 - shift);
}

uint32_t DiscreteTable::insert(uint32_t hash, uint32_t head)
{
    assert(used < limit && head != 0);
    uint32_t p = home(hash);
    while (slots[p].head != 0)
        p = after(p);
    slots[p] = Slot{hash, head};
    ++used;
    ++changes;
    return p;
}

void DiscreteTable::erase(uint32_t p)
{
    assert(slots[p].head != 0);
    // Each later slot of the run moves back into the hole unless the hole
    // lies before its home (it would no longer be found).
    for (uint32_t q = after(p);; q = after(q)) {
        if (slots[q].head == 0)
            break;
        const uint32_t h = home(slots[q].hash);
        if (((q - h) & mask) >= ((q - p) & mask)) {
            slots[p] = slots[q];
            p = q;
        }
    }
    slots[p] = Slot{0, 0};
    --used;
    ++changes;
}

void DiscreteTable::clear()
{
    std::fill_n(slots, capacity(), Slot{0, 0});
    used = 0;
    ++changes;
}
