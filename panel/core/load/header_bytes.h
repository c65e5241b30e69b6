// The fixed-width little-endian fields of a module file's headers, each read
// checked against the bytes it reads from: what the PE and ELF readers
// (file_headers.h) share. A field that is not there, or a value that is wrong,
// is a HeaderFault carrying what is wrong; read_file_headers turns it into the
// one phrase it gives back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "panel/core/load/file_headers.h"

namespace zavran::panel::header_reading {

struct HeaderFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void fail(const std::string& what) { throw HeaderFault(what); }

// "0x1A2B".
std::string hex(std::uint64_t value);

// "1 entry", "3 entries": a count and its noun, with its plural.
std::string counted(std::uint64_t n, const std::string& one, const std::string& many);

// Whether [at, at + size) lies inside [0, limit), without overflow.
inline bool fits(std::uint64_t at, std::uint64_t size, std::uint64_t limit) {
  return at <= limit && size <= limit - at;
}

inline bool is_power_of_two(std::uint64_t v) { return v && !(v & (v - 1)); }

inline std::uint64_t aligned_up(std::uint64_t v, std::uint64_t alignment) {
  return (v + alignment - 1) / alignment * alignment;
}

// The bytes of a file or of a part of it, read as little-endian fields.
class Fields {
 public:
  explicit Fields(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const { return bytes_.size(); }
  bool holds(std::uint64_t at, std::uint64_t size) const { return fits(at, size, bytes_.size()); }

  // The width-byte field at `at`; `what` names it when the bytes end before it
  // ("the file ends inside WHAT").
  std::uint64_t field(std::uint64_t at, int width, const std::string& what) const {
    if (!holds(at, width)) fail("the file ends (" + std::to_string(bytes_.size()) + " bytes) inside " + what);
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | bytes_[at + i];
    return v;
  }
  std::uint8_t u8(std::uint64_t at, const std::string& what) const {
    return static_cast<std::uint8_t>(field(at, 1, what));
  }
  std::uint16_t u16(std::uint64_t at, const std::string& what) const {
    return static_cast<std::uint16_t>(field(at, 2, what));
  }
  std::uint32_t u32(std::uint64_t at, const std::string& what) const {
    return static_cast<std::uint32_t>(field(at, 4, what));
  }
  std::uint64_t u64(std::uint64_t at, const std::string& what) const { return field(at, 8, what); }

  std::span<const std::uint8_t> bytes(std::uint64_t at, std::uint64_t size) const {
    return bytes_.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(size));
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

// The text at the start of bytes up to its terminating NUL, shown as a message
// shows outside text; nothing when no NUL ends it within limit bytes.
std::optional<std::string> terminated_text(std::span<const std::uint8_t> bytes, std::size_t limit);

// The readers of each kind, for read_file_headers.
FileHeaders read_pe_headers(std::span<const std::uint8_t> bytes);
FileHeaders read_elf_headers(std::span<const std::uint8_t> bytes);

}  // namespace zavran::panel::header_reading
