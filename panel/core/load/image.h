// The memory a loaded module occupies, as the platform's loader mapped it: the
// ranges its records may be read from, those the host may write (the records
// carry fields of the host's), and those its code runs from. The loader checks
// every pointer it and verify follow into the module against these before
// following it, and every routine it would call, so that a corrupted file is
// refused with a message rather than followed into whatever lies beyond it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace zavran::panel {

class ModuleImage {
 public:
  // Adds [begin, end) to the module's memory: readable, and writable or code
  // as it is mapped. Ranges that touch are joined, so a record may span two.
  void add(std::uintptr_t begin, std::uintptr_t end, bool writable, bool code);
  // Takes [begin, end) out of the writable memory: the loader makes it
  // read-only once it has relocated it.
  void protect(std::uintptr_t begin, std::uintptr_t end);

  // Whether the size bytes from address lie wholly inside the module's memory,
  // or inside its writable memory, at an address a T may have: a record its
  // type could not lie at is garbage like one outside (and reading it would be
  // undefined).
  template <typename T>
  bool holds(const T* address, std::size_t size) const {
    return aligned(address) && in(memory_, reinterpret_cast<std::uintptr_t>(address), size);
  }
  template <typename T>
  bool holds_writable(const T* address, std::size_t size) const {
    return aligned(address) && in(writable_, reinterpret_cast<std::uintptr_t>(address), size);
  }

  // Whether a string starting at text ends, within limit bytes, inside the
  // module's memory.
  bool holds_string(const char* text, std::size_t limit) const;

  // Whether a routine's first instruction lies in the module's code. What the
  // routine does once called no check can tell.
  template <typename Routine>
  bool runs(Routine* routine) const {
    return in(code_, reinterpret_cast<std::uintptr_t>(routine), 1);
  }

  bool empty() const { return memory_.empty(); }

 private:
  struct Range {
    std::uintptr_t begin, end;
  };
  template <typename T>
  static bool aligned(const T* address) {
    constexpr std::size_t alignment = std::is_void_v<T> ? 1 : alignof(std::conditional_t<std::is_void_v<T>, char, T>);
    return reinterpret_cast<std::uintptr_t>(address) % alignment == 0;
  }
  static void join(std::vector<Range>& ranges, Range range);
  static bool in(const std::vector<Range>& ranges, std::uintptr_t address, std::size_t size);

  std::vector<Range> memory_, writable_, code_;
};

}  // namespace zavran::panel
