// What both platforms' loaders do before the system's loader is given a file:
// read it whole, read its headers, and see that it is this build's kind.
#include "panel/core/load/loader.h"
#include "panel/core/formats/text.h"

namespace zavran::panel {
namespace {

// Larger than any module: the pictures of ours take 1.5 MB.
constexpr std::size_t module_size_limit = std::size_t{256} << 20;

// The kind of module this build loads: its platform's, for its own machine.
struct OwnKind {
  FileKind kind;
  std::uint32_t machine;  // 0: whatever the machine (one the reader knows)
  const char* build;
};
#if defined(_WIN32)
constexpr OwnKind own{FileKind::windows_dll, sizeof(void*) == 8 ? 0x8664u : 0x14cu, "the Windows build"};
#elif defined(__x86_64__)
constexpr OwnKind own{FileKind::linux_shared_object, 62, "the Linux build"};
#elif defined(__aarch64__)
constexpr OwnKind own{FileKind::linux_shared_object, 183, "the Linux build"};
#elif defined(__i386__)
constexpr OwnKind own{FileKind::linux_shared_object, 3, "the Linux build"};
#else
constexpr OwnKind own{FileKind::linux_shared_object, 0, "the Linux build"};
#endif

}  // namespace

std::optional<std::string> read_module_bytes(const std::string& path, std::string& bytes) {
  switch (read_file_within(path, module_size_limit, bytes)) {
    case FileRead::done: return std::nullopt;
    case FileRead::too_large:
      return "it is larger than " + std::to_string(module_size_limit >> 20) + " MB, more than any module";
    case FileRead::unreadable: break;
  }
  return std::string("it cannot be read");
}

std::span<const std::uint8_t> file_bytes(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

HeadersRead read_loadable_headers(const std::string& path) {
  std::string bytes;
  if (auto fault = read_module_bytes(path, bytes)) return {.fault = *fault};
  HeadersRead read = read_file_headers(file_bytes(bytes));
  if (!read.headers) return read;
  const FileHeaders& h = *read.headers;
  const bool word_size = h.word_bits == 8 * static_cast<int>(sizeof(void*));
  if (h.kind != own.kind || (own.machine && h.machine != own.machine) || !word_size) {
    const char* other = h.kind == FileKind::windows_dll ? "the Windows build" : "the Linux build";
    return {.fault = file_description(h) + ", which " +
                     (h.kind == own.kind ? "this build does not load" : std::string(other) + " loads")};
  }
  if (auto fault = checksum_fault(h)) return {.fault = *fault};
  return read;
}

}  // namespace zavran::panel
