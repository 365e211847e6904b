// BytePlane: a byte vector whose resize leaves the new bytes unset, for planes and strips that
// are written whole right after they are sized (a std::vector would first fill them with zeros).
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// An allocator that default-initialises (for bytes: leaves unset) what resize adds.
template <class T>
struct DefaultInitAllocator {
    using value_type = T;
    DefaultInitAllocator() = default;
    template <class U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const DefaultInitAllocator<U>&) const noexcept { return true; }
    template <class U>
    bool operator!=(const DefaultInitAllocator<U>&) const noexcept { return false; }
};

using BytePlane = std::vector<unsigned char, DefaultInitAllocator<unsigned char>>;
