// Scratch arrays for the zone operations: on the stack up to a fixed size,
// on the heap beyond it, so that large dimensions never overflow the stack.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

namespace dbm {

/// An array of count elements of T, inside the object when count <= Inline.
/// Owns its storage; the elements start uninitialised unless cleared.
template <typename T, size_t Inline>
class ScratchArray {
public:
    explicit ScratchArray(size_t count)
        : data(count <= Inline ? local : (heap = std::make_unique_for_overwrite<T[]>(count)).get()),
          size(count)
    {
    }
    ScratchArray(const ScratchArray&) = delete;
    ScratchArray& operator=(const ScratchArray&) = delete;

    /// Sets every byte of the elements to 0 and returns the array.
    T* cleared()
    {
        std::memset(static_cast<void*>(data), 0, size * sizeof(T));
        return data;
    }
    T* get() { return data; }
    T& operator[](size_t k) { return data[k]; }

private:
    T local[Inline];
    std::unique_ptr<T[]> heap;
    T* data;
    size_t size;
};

} // namespace dbm
