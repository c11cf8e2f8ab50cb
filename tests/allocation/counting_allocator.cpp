// Every way into the heap, counted. This file replaces the global operator
// new/delete family and, outside AddressSanitizer (which owns malloc then),
// the C allocation functions, forwarding those to glibc's own entry points.
// It belongs to the allocation test binary only.
#include "counting_allocator.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
// Four process-wide atomic counters only ever grow, and callers subtract two snapshots from
// allocationCounts to learn what happened in between. The operator new forms end in allocate or
// allocateAligned and the delete forms in release, which in turn call malloc, posix_memalign and
// free. Where those are replaced too, both layers count: creating and deleting one int adds one to
// each of the four counters, a total of 4. With this macro at 0 only the operator counters move.
#define VESPERLANTHORN_COUNT_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESPERLANTHORN_COUNT_MALLOC 0
#endif
#endif
#ifndef VESPERLANTHORN_COUNT_MALLOC
#define VESPERLANTHORN_COUNT_MALLOC 1
#endif

namespace {

// Constant initialisation makes the counters usable before any dynamic initialiser runs, which
// matters because static constructors may already allocate.
std::atomic<std::size_t> newCount{0};
std::atomic<std::size_t> deleteCount{0};
std::atomic<std::size_t> mallocCount{0};
std::atomic<std::size_t> freeCount{0};

void* allocate(std::size_t size) {
    // Counted before the attempt, so a failed allocation shows up too. Relaxed order is enough: no
    // increment may be lost, but nothing else is synchronised through the counters.
    newCount.fetch_add(1, std::memory_order_relaxed);
    // operator new(0) must still return a distinct pointer.
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    newCount.fetch_add(1, std::memory_order_relaxed);
    void* p = nullptr;
    std::size_t a = static_cast<std::size_t>(alignment);
    // posix_memalign refuses alignments below the size of a pointer, so a request for 4 is raised
    // to 8 on a 64-bit target, which still satisfies the caller.
    if (a < sizeof(void*)) {
        a = sizeof(void*);
    }
    if (posix_memalign(&p, a, size == 0 ? 1 : size) != 0) {
        return nullptr;
    }
    return p;
}

void release(void* p) {
    // Deleting null has no matching new; counting it would upset the balance of news and deletes
    // that the tests compare.
    if (p != nullptr) {
        deleteCount.fetch_add(1, std::memory_order_relaxed);
        std::free(p);
    }
}

}  // namespace

namespace vesperlanthorn::testing {

AllocationCounts allocationCounts() {
    // The four loads happen one after another, so the counts belong together only while no other
    // thread is using the heap.
    return {newCount.load(), deleteCount.load(), mallocCount.load(), freeCount.load()};
}

bool countsMalloc() { return VESPERLANTHORN_COUNT_MALLOC != 0; }

}  // namespace vesperlanthorn::testing

// --- operator new / delete, every replaceable form ---------------------------

void* operator new(std::size_t size) {
    // The throwing forms may not return null, because a new expression would construct the object
    // there unchecked.
    if (void* p = allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// Goes to allocate and not to the throwing form: an exception leaving a noexcept function would
// end the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* p = allocateAligned(size, alignment)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return operator new(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
// Alignment and size can be ignored in these forms, since free also accepts blocks from
// posix_memalign.
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }

// --- the C allocation functions ----------------------------------------------
// Defined in the executable they take the place of glibc's for the whole
// process, shared libraries included; glibc's own implementation stays
// reachable under its __libc_ names.
#if VESPERLANTHORN_COUNT_MALLOC
extern "C" {
// glibc's own names for its allocator: reserved, and given.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
void* __libc_malloc(std::size_t) noexcept;
void* __libc_calloc(std::size_t, std::size_t) noexcept;
void* __libc_realloc(void*, std::size_t) noexcept;
void* __libc_memalign(std::size_t, std::size_t) noexcept;
void* __libc_valloc(std::size_t) noexcept;
void* __libc_pvalloc(std::size_t) noexcept;
void __libc_free(void*) noexcept;
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

void* malloc(std::size_t size) noexcept {
    mallocCount.fetch_add(1, std::memory_order_relaxed);
    // Calling malloc by its usual name here would re-enter this function without end.
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) noexcept {
    mallocCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) noexcept {
    // One call counts once, whether the block grows in place or moves, and the release of an old
    // block is not added to freeCount.
    mallocCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept {
    mallocCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    mallocCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
    // A power of two shares no bit with its predecessor: 64 & 63 is 0, but 24 & 23 is 16 and gives
    // EINVAL. Zero would pass that test and is caught by the size check. Rejected calls are not
    // counted.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    mallocCount.fetch_add(1, std::memory_order_relaxed);
    void* p = __libc_memalign(alignment, size);
    // Failure is reported through the return value, and the caller's pointer is left as it was.
    if (p == nullptr) {
        return ENOMEM;
    }
    *out = p;
    return 0;
}
void* valloc(std::size_t size) noexcept {
    mallocCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_valloc(size);
}
void* pvalloc(std::size_t size) noexcept {
    mallocCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_pvalloc(size);
}
void free(void* p) noexcept {
    if (p != nullptr) {
        freeCount.fetch_add(1, std::memory_order_relaxed);
    }
    __libc_free(p);
}
}  // extern "C"
#endif
