// Counts every allocation of the program that includes this header, by
// replacing the global allocation functions. Include it in one file of a
// program only (a test or a benchmark that says what allocates).
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace zavran::testing_support {
inline std::atomic<long> allocations{0};
}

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
