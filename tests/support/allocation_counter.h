// Counts every allocation of the program that includes this header, by
// replacing the global allocation functions, and where it can the C library's
// (malloc, calloc, realloc: what cairo and pixman allocate with too). Include
// it in one file of a program only (a test or a benchmark that says what
// allocates).
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

// The sanitizers replace the C library's allocation functions themselves.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define ZAVRAN_CHECKED_MEMORY 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZAVRAN_CHECKED_MEMORY 1
#endif

namespace zavran::testing_support {
inline std::atomic<long> allocations{0};    // operator new's
inline std::atomic<long> c_allocations{0};  // the C library's, operator new's among them
// Whether c_allocations counts: with the GNU C library, whose own entry points
// the replacements forward to, where no sanitizer replaces them.
#if defined(__GLIBC__) && !defined(ZAVRAN_CHECKED_MEMORY)
constexpr bool counts_c_allocations = true;
#else
constexpr bool counts_c_allocations = false;
#endif
}  // namespace zavran::testing_support

#if defined(__GLIBC__) && !defined(ZAVRAN_CHECKED_MEMORY)
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* malloc(std::size_t size) {
  zavran::testing_support::c_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  zavran::testing_support::c_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
  zavran::testing_support::c_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, size);
}
}
#endif

// These pair malloc with free themselves; GCC, seeing a replaced new inlined
// beside a free, takes them for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  zavran::testing_support::allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// The library's temporary buffers (stable_sort's) come from the nothrow forms:
// counted alike, and freed by the same delete.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  zavran::testing_support::allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
