// A test-only replacement of the global operator new, loaded into a JVM with LD_PRELOAD (see
// scripts/run_java_tests.sh): when the environment variable TAVREL_FAIL_NEW_ABOVE holds a byte
// count, every operator new of more than that many bytes fails (std::bad_alloc, or null for the
// nothrow forms), as it would in a process whose address space is used up. The JVM allocates its
// heap and its copies of pinned arrays without operator new, so only the native code's own
// scratch fails. Smaller allocations, and all of them when the variable is unset, go to malloc.
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// The byte count above which allocations fail; none when the variable is unset or not a number.
std::size_t failAbove() {
    static const std::size_t limit = [] {
        const char* text = std::getenv("TAVREL_FAIL_NEW_ABOVE");
        if (text == nullptr || *text == '\0') return static_cast<std::size_t>(-1);
        char* end = nullptr;
        const unsigned long long n = std::strtoull(text, &end, 10);
        return *end == '\0' ? static_cast<std::size_t>(n) : static_cast<std::size_t>(-1);
    }();
    return limit;
}

void* allocate(std::size_t n, std::size_t alignment) {
    if (n > failAbove()) return nullptr;
    if (n == 0) n = 1;
    if (alignment <= alignof(std::max_align_t)) return std::malloc(n);
    void* p = nullptr;
    return posix_memalign(&p, alignment, n) == 0 ? p : nullptr;
}

void* allocateOrThrow(std::size_t n, std::size_t alignment) {
    void* p = allocate(n, alignment);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t n) { return allocateOrThrow(n, 0); }
void* operator new[](std::size_t n) { return allocateOrThrow(n, 0); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return allocateOrThrow(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocateOrThrow(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
