/*
 * Gives IntArray deep copies and comparison by value, so that each array can delete the storage it
 * holds.
 */
#include "model/public_state.h"

#include <algorithm>

IntArray::IntArray(int32_t count) : count(count < 0 ? 0 : count), values(new int32_t[this->count]) {}

IntArray::IntArray(const IntArray& other) : count(other.count), values(new int32_t[other.count])
{
    std::copy(other.values, other.values + count, values);
}

IntArray& IntArray::operator=(const IntArray& other)
{
    if (this == &other) return *this;
    if (count != other.count) {
        // Allocated before the old array goes, so a throwing new leaves this array as it was.
        int32_t* fresh = new int32_t[other.count];
        delete[] values;
        values = fresh;
        count = other.count;
    }
    std::copy(other.values, other.values + count, values);
    return *this;
}

bool IntArray::operator==(const IntArray& other) const
{
    return count == other.count && std::equal(values, values + count, other.values);
}
