/*
 * Picks the reader for a module file by its first bytes, turns the HeaderFault it may throw into a
 * phrase, and words the result for messages. The text helpers at the top are shared through
 * header_bytes.h; the later functions mostly take the FileHeaders that a successful read gives
 * back. The two checksum functions work on raw bytes instead: pe_checksum_field finds the offset
 * that pe_image_checksum needs as its field.
 */
#include "panel/core/load/file_headers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "panel/core/formats/text.h"
#include "panel/core/load/header_bytes.h"

namespace zavran::panel {

namespace header_reading {

std::string hex(std::uint64_t value) {
  // The longest result is 19 bytes: the prefix, 16 digits and the NUL.
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

std::string counted(std::uint64_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::optional<std::string> terminated_text(std::span<const std::uint8_t> bytes, std::size_t limit) {
  // The NUL has to lie within the limit too: with a limit of 4, "abc" and its NUL pass, while
  // "abcd" gives nothing.
  const std::size_t n = std::min(bytes.size(), limit);
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(bytes.data(), 0, n));
  if (!end) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(end - bytes.data()));
}

}  // namespace header_reading

using namespace header_reading;

std::optional<FileKind> file_kind(std::span<const std::uint8_t> bytes) {
  // Each size test comes before the indexing, so an empty or one-byte file falls through to
  // nothing.
  if (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') return FileKind::windows_dll;
  if (bytes.size() >= 4 && bytes[0] == 0x7f && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F')
    return FileKind::linux_shared_object;
  return std::nullopt;
}

HeadersRead read_file_headers(std::span<const std::uint8_t> bytes) {
  const auto kind = file_kind(bytes);
  if (!kind) return {.fault = "it starts with neither MZ (a Windows DLL) nor \\x7fELF (a Linux shared object)"};
  try {
    return {.headers = *kind == FileKind::windows_dll ? read_pe_headers(bytes) : read_elf_headers(bytes)};
  } catch (const HeaderFault& fault) {
    // Only a HeaderFault becomes a phrase; any other exception, such as a failed allocation, goes
    // on to the caller.
    return {.fault = fault.what()};
  }
}

const ExportedSymbol* FileHeaders::find_export(const std::string& name) const {
  // Of two exports with one name the first in file order wins. The pointer leads into exports, so
  // it lasts only as long as that vector is unchanged.
  for (const ExportedSymbol& e : exports)
    if (e.name == name) return &e;
  return nullptr;
}

std::optional<std::string> checksum_fault(const FileHeaders& headers) {
  const auto& sum = headers.checksum;
  if (!sum || sum->stored == 0 || sum->stored == sum->computed) return std::nullopt;
  return "its checksum " + hex(sum->stored) + " is not its bytes' sum, " + hex(sum->computed) +
         ": the file has changed since it was built";
}

namespace {

std::string machine_name(const FileHeaders& h) {
  struct Name {
    FileKind kind;
    std::uint32_t machine;
    const char* name;
  };
  static constexpr Name names[] = {
      {FileKind::windows_dll, 0x14c, "i386"},          {FileKind::windows_dll, 0x8664, "x86-64"},
      {FileKind::windows_dll, 0xaa64, "ARM64"},        {FileKind::windows_dll, 0x1c4, "ARM"},
      {FileKind::linux_shared_object, 3, "i386"},      {FileKind::linux_shared_object, 62, "x86-64"},
      {FileKind::linux_shared_object, 183, "AArch64"}, {FileKind::linux_shared_object, 40, "ARM"},
      {FileKind::linux_shared_object, 243, "RISC-V"},
  };
  // Machine numbers belong to their format, so the kind must match too: 62 is x86-64 only in an
  // ELF header.
  for (const Name& n : names)
    if (n.kind == h.kind && n.machine == h.machine) return n.name;
  return "machine " + hex(h.machine);
}

// "ImportTable and Linkage", "a, b and c".
std::string listed(const std::vector<std::string>& names) {
  std::string out;
  // The first name is tested before the last, so a single name gets no " and ".
  for (std::size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + shown_text(names[i]);
  return out;
}

}  // namespace

std::string file_description(const FileHeaders& h) {
  return "a " + std::to_string(h.word_bits) + "-bit " +
         (h.kind == FileKind::windows_dll ? "Windows DLL" : "Linux shared object") + " for " + machine_name(h);
}

std::string headers_summary(const FileHeaders& h) {
  const bool dll = h.kind == FileKind::windows_dll;
  std::vector<std::string> exported;
  for (const ExportedSymbol& e : h.exports) exported.push_back(e.name);
  // A shared object exports many symbols of its run-time's; name a few.
  constexpr std::size_t named = 6;
  // Six names are listed, seven become "7 symbols"; imports below are listed in full, however
  // many.
  std::string exports = "exports nothing";
  if (!exported.empty() && exported.size() <= named) exports = "exports " + listed(exported);
  else if (!exported.empty()) exports = "exports " + counted(exported.size(), "symbol", "symbols");
  const std::string imports = h.imports.empty() ? (dll ? "imports nothing" : "needs no other object")
                                                : (dll ? "imports from " : "needs ") + listed(h.imports);
  std::string out = counted(h.sections, dll ? "section" : "loadable segment", dll ? "sections" : "loadable segments") +
                    ", " + exports + ", " + imports;
  if (dll) out += ", " + counted(h.resources.size(), "resource", "resources");
  return out;
}

std::uint32_t pe_image_checksum(std::span<const std::uint8_t> bytes, std::size_t field) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    // i is always even, so field must be even for its two words to be left out.
    if (i == field || i == field + 2) continue;
    sum += i + 1 < bytes.size() ? bytes[i] | bytes[i + 1] << 8 : bytes[i];
    // Folding at each step keeps the sum within 16 bits. With words 0xFFFF and 0x0002 and a zeroed
    // field in an 8-byte file, 0x10001 folds to 2, and the length makes the result 10.
    sum = (sum & 0xffff) + (sum >> 16);
  }
  sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + bytes.size());
}

std::optional<std::size_t> pe_checksum_field(std::span<const std::uint8_t> bytes) {
  const Fields file(bytes);
  if (file_kind(bytes) != FileKind::windows_dll || !file.holds(0x3c, 4)) return std::nullopt;
  // Added in 64 bits, so a header offset near 0xFFFFFFFF cannot wrap to a small one that would
  // pass the check below. An offset of 0x80 gives 0xD8, for PE32 and PE32+ alike.
  const std::uint64_t field =
      std::uint64_t{file.u32(0x3c, "")} + 24 + 64;  // signature, COFF header; in the optional header
  if (!file.holds(field, 4)) return std::nullopt;
  return static_cast<std::size_t>(field);
}

ModuleImage mapped_image(const FileHeaders& headers, std::uintptr_t base) {
  ModuleImage image;
  for (const MappedRange& r : headers.memory)
    image.add(base + static_cast<std::uintptr_t>(r.begin), base + static_cast<std::uintptr_t>(r.end), r.writable, r.code);
  // Runs once every range has been added, since these ranges are parts of memory already listed as
  // writable for relocation.
  for (const MappedRange& r : headers.made_read_only)
    image.protect(base + static_cast<std::uintptr_t>(r.begin), base + static_cast<std::uintptr_t>(r.end));
  return image;
}

}  // namespace zavran::panel
