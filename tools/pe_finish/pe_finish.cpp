// pe_finish: the last touches to a linked PE image before it ships: a fixed
// link time in its header, the write permission taken off named sections, and
// its header checksum written anew; a finished DLL is then read as the panel's
// loader reads a module (panel/core/load/file_headers.h), so that no build
// ships a module the loader would refuse.
//
//   pe_finish IMAGE TIMESTAMP [SECTION...]
//
// The MinGW linker can leave the link time out (0) but not set one, and it
// marks .rsrc and .idata writable whatever its inputs say: nothing writes into
// either in a module that imports nothing, and scanners rightly count writable
// resources and a zero link time against a file. With a fixed time, two builds
// of one source are the same file. Run by the Windows build on the files it
// ships, not by hand. Any fault is one line naming the file.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "panel/core/load/file_headers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Fault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr std::uint32_t section_writable = 0x80000000;  // IMAGE_SCN_MEM_WRITE
constexpr std::size_t section_header_size = 40;
constexpr std::size_t section_characteristics = 36;  // within a section header
constexpr std::size_t coff_timestamp = 4;            // within the COFF header
constexpr std::size_t optional_checksum = 64;        // PE32 and PE32+ alike

std::uint32_t read_u16(const Bytes& b, std::size_t at) {
  if (at + 2 > b.size()) throw Fault("its headers run past the end of the file");
  return b[at] | b[at + 1] << 8;
}

std::uint32_t read_u32(const Bytes& b, std::size_t at) {
  if (at + 4 > b.size()) throw Fault("its headers run past the end of the file");
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}

void write_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  read_u32(b, at);  // bounds
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> 8 * i);
}

// Where the headers stand in the file.
struct Layout {
  std::size_t coff, optional, sections;
  std::size_t section_count;
};

Layout layout(const Bytes& image) {
  if (read_u16(image, 0) != 0x5a4d) throw Fault("not a PE image (no MZ header)");
  const std::size_t pe = read_u32(image, 0x3c);
  if (read_u32(image, pe) != 0x00004550) throw Fault("not a PE image (no PE signature)");
  Layout l;
  l.coff = pe + 4;
  l.section_count = read_u16(image, l.coff + 2);
  const std::size_t optional_size = read_u16(image, l.coff + 16);
  if (optional_size < optional_checksum + 4) throw Fault("its optional header has no room for a checksum");
  l.optional = l.coff + 20;
  l.sections = l.optional + optional_size;
  return l;
}

void take_write_permission(Bytes& image, const Layout& l, const std::string& name) {
  bool found = false;
  for (std::size_t i = 0; i < l.section_count; ++i) {
    const std::size_t header = l.sections + i * section_header_size;
    const std::size_t flags = header + section_characteristics;
    const std::uint32_t old = read_u32(image, flags);
    const std::string section(reinterpret_cast<const char*>(&image[header]), 8);
    if (section.substr(0, section.find('\0')) != name) continue;
    write_u32(image, flags, old & ~section_writable);
    found = true;
  }
  if (!found) throw Fault("it has no section " + name);
}

std::uint32_t timestamp_argument(const std::string& text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0)
    throw Fault("the timestamp \"" + text + "\" is not a whole number of seconds from 1 to 4294967295");
  return value;
}

void finish(Bytes& image, std::uint32_t timestamp, const std::vector<std::string>& read_only) {
  const Layout l = layout(image);
  write_u32(image, l.coff + coff_timestamp, timestamp);
  for (const std::string& name : read_only) take_write_permission(image, l, name);
  const std::size_t field = l.optional + optional_checksum;
  write_u32(image, field, zavran::panel::pe_image_checksum(image, field));
  // A finished module as the panel's loader reads it before it loads it.
  constexpr std::uint32_t dll = 0x2000;  // of the COFF header's characteristics
  if (!(read_u16(image, l.coff + 18) & dll)) return;
  const zavran::panel::HeadersRead read = zavran::panel::read_file_headers(image);
  if (!read.headers) throw Fault("the finished image is refused: " + read.fault);
  if (auto fault = zavran::panel::checksum_fault(*read.headers))
    throw Fault("the finished image is refused: " + *fault);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pe_finish IMAGE TIMESTAMP [SECTION...]\n");
    return 2;
  }
  const std::string path = argv[1];
  try {
    const std::uint32_t timestamp = timestamp_argument(argv[2]);
    Bytes image;
    {
      std::ifstream in(path, std::ios::binary);
      if (!in) throw Fault("it cannot be read");
      image.assign(std::istreambuf_iterator<char>(in), {});
    }
    finish(image, timestamp, std::vector<std::string>(argv + 3, argv + argc));
    // Written beside it and renamed over it: the image is replaced whole or not at all.
    const std::string written = path + ".finishing";
    {
      std::ofstream out(written, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
      out.close();
      if (!out) {
        std::remove(written.c_str());
        throw Fault("it cannot be written");
      }
    }
    if (std::rename(written.c_str(), path.c_str()) != 0) {
      std::remove(written.c_str());
      throw Fault("it cannot be replaced");
    }
  } catch (const Fault& fault) {
    std::fprintf(stderr, "pe_finish: %s: %s\n", path.c_str(), fault.what());
    return 1;
  }
  return 0;
}
