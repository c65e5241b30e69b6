// Where the PE headers put things in a DLL, read from its bytes with no help
// from the reader under test, for the tests that break a field of a copy.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zavran::testing_support {

using Bytes = std::vector<std::uint8_t>;

inline Bytes file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

template <typename T>
T get(const Bytes& b, std::size_t at) {
  T v;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

template <typename T>
void put(Bytes& b, std::size_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof v);
}

// A DLL's bytes and where its PE32 headers put things.
struct Pe {
  Bytes bytes;
  std::size_t coff, optional, sections, section_count;
  explicit Pe(Bytes b) : bytes(std::move(b)) {
    coff = get<std::uint32_t>(bytes, 0x3c) + 4;
    section_count = get<std::uint16_t>(bytes, coff + 2);
    optional = coff + 20;
    sections = optional + get<std::uint16_t>(bytes, coff + 16);
  }
  std::size_t section_table_end() const { return sections + 40 * section_count; }
  std::size_t section(const char* name) const {
    for (std::size_t i = 0; i < section_count; ++i)
      if (std::strncmp(reinterpret_cast<const char*>(&bytes[sections + 40 * i]), name, 8) == 0)
        return sections + 40 * i;
    throw std::runtime_error(std::string("no section ") + name);
  }
  std::uint32_t address_of(const char* name) const { return get<std::uint32_t>(bytes, section(name) + 12); }
  // The file offset of an address in the image.
  std::size_t offset(std::uint32_t address) const {
    for (std::size_t i = 0; i < section_count; ++i) {
      const std::size_t h = sections + 40 * i;
      const std::uint32_t va = get<std::uint32_t>(bytes, h + 12), raw = get<std::uint32_t>(bytes, h + 16);
      if (address >= va && address < va + raw) return get<std::uint32_t>(bytes, h + 20) + (address - va);
    }
    throw std::runtime_error("no file bytes at an address");
  }
  // The file offset of data directory i's entry, and of what it names.
  std::size_t directory(int i) const { return optional + 96 + 8 * i; }
  std::uint32_t directory_address(int i) const { return get<std::uint32_t>(bytes, directory(i)); }
  std::uint32_t directory_size(int i) const { return get<std::uint32_t>(bytes, directory(i) + 4); }
  std::size_t exports() const { return offset(directory_address(0)); }
  std::size_t imports() const { return offset(directory_address(1)); }
  std::size_t resources() const { return offset(directory_address(2)); }
  std::size_t relocations() const { return offset(directory_address(5)); }
  // What entry i of the resource directory at `directory` leads to: both as
  // offsets from the resource tree's start.
  std::uint32_t resource_child(std::uint32_t directory, std::size_t i) const {
    return get<std::uint32_t>(bytes, resources() + directory + 16 + 8 * i + 4) & 0x7fffffff;
  }
  // The free bytes between the section table and the first section's, where
  // a row writes a record of its own.
  std::size_t spare() const { return (section_table_end() + 15) / 16 * 16; }
  std::uint32_t base() const { return get<std::uint32_t>(bytes, optional + 28); }
};

}  // namespace zavran::testing_support
