// Root of the engine's shared runtime objects and the owning handle that
// counts references on them. Single-threaded: counts are plain integers.
#pragma once

#include <cstdint>
#include <functional>

namespace base {

/// An object with an intrusive reference count, managed only by Pointer.
/// The count is 0 after construction; the last handle to let go calls destroy().
class Object {
public:
    Object() = default;
    Object(const Object&) : refCount(0) {}             // a copy starts unowned
    Object& operator=(const Object&) { return *this; }  // the count is not data
    virtual ~Object() = default;

    /// Deletes the object (most derived destructor). Called by the last handle.
    virtual void destroy() { delete this; }

    int32_t getRefCount() const { return refCount; }

private:
    template <typename T> friend class Pointer;
    int32_t refCount = 0;
};

/// Owning handle over an Object descendant; may be null. A non-null handle
/// accounts for exactly one unit of its pointee's count.
template <typename T>
class Pointer {
public:
    Pointer() = default;
    Pointer(T* p) : ptr(p) { take(); }  // NOLINT: implicit by design, like a raw pointer
    Pointer(const Pointer& other) : ptr(other.ptr) { take(); }
    Pointer(Pointer&& other) noexcept : ptr(other.ptr) { other.ptr = nullptr; }
    template <typename U>
    Pointer(const Pointer<U>& other) : ptr(other.get()) { take(); }
    ~Pointer() { release(); }

    /// Takes the new reference before releasing the old one: self-assignment is safe.
    Pointer& operator=(const Pointer& other) { return assign(other.ptr); }
    Pointer& operator=(T* p) { return assign(p); }
    Pointer& operator=(Pointer&& other) noexcept {
        if (this != &other) {
            T* old = ptr;
            ptr = other.ptr;
            other.ptr = nullptr;
            drop(old);
        }
        return *this;
    }

    T* get() const { return ptr; }
    T* operator->() const { return ptr; }
    T& operator*() const { return *ptr; }
    explicit operator bool() const { return ptr != nullptr; }
    bool isNull() const { return ptr == nullptr; }

    friend bool operator==(const Pointer& a, const Pointer& b) { return a.ptr == b.ptr; }
    friend bool operator!=(const Pointer& a, const Pointer& b) { return a.ptr != b.ptr; }
    friend bool operator<(const Pointer& a, const Pointer& b) { return std::less<T*>()(a.ptr, b.ptr); }

private:
    Pointer& assign(T* p) {
        T* old = ptr;
        ptr = p;
        take();
        drop(old);
        return *this;
    }
    void take() {
        if (ptr) ++static_cast<Object*>(ptr)->refCount;
    }
    void release() {
        drop(ptr);
        ptr = nullptr;
    }
    static void drop(T* p) {
        if (p && --static_cast<Object*>(p)->refCount == 0) static_cast<Object*>(p)->destroy();
    }

    T* ptr = nullptr;
};

} // namespace base
