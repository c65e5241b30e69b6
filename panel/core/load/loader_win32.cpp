// Loading a module on Windows: LoadLibrary (whose loader calls the module's
// DllMain), GetProcAddress for the exported records, and the pictures as the
// module's RT_BITMAP resources of language 0x0409.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "panel/core/load/loader.h"
#include "panel/core/load/win32_text.h"

namespace zavran::panel {
namespace {

// The language every picture of a module is stored under: English (US).
constexpr WORD picture_language = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// The system's text for an error code, on one line.
std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n ? narrow(buffer, n) : std::string();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  if (text.empty()) text = "cannot be loaded";
  return text + " (error " + std::to_string(code) + ")";
}

HMODULE module_handle(void* handle) { return static_cast<HMODULE>(handle); }

}  // namespace

ModuleFile::~ModuleFile() { close(); }

std::optional<std::string> ModuleFile::open(const std::string& path) {
  close();
  // The system's loader follows the headers wherever they lead: they are read first.
  HeadersRead read = read_loadable_headers(path);
  if (!read.headers) return read.fault;
  // No message box for a file that is not a module: the error comes back to us.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // A full path, so that the loader takes the file named and not one found along
  // its search path.
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(std::filesystem::u8path(path), ec);
  const std::wstring file = ec ? wide(path) : full.wstring();
  HMODULE loaded = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!loaded) return error_text(GetLastError());
  handle_ = loaded;
  headers_ = std::move(*read.headers);
  // Its memory as its section table lays it out, from where it was placed.
  image_ = mapped_image(headers_, reinterpret_cast<std::uintptr_t>(loaded));
  return std::nullopt;
}

void ModuleFile::close() {
  if (!handle_) return;
  FreeLibrary(module_handle(handle_));
  handle_ = nullptr;
  image_ = {};
  headers_ = {};
}

void* ModuleFile::symbol(const char* name) const {
  if (!handle_) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(module_handle(handle_), name));
}

// A DLL's export directory records no sizes.
std::optional<std::size_t> ModuleFile::symbol_size(const char*) const { return std::nullopt; }

std::optional<std::span<const std::uint8_t>> ModuleFile::bitmap(std::uint16_t id) const {
  if (!handle_) return std::nullopt;
  HMODULE module = module_handle(handle_);
  HRSRC found = FindResourceEx(module, RT_BITMAP, MAKEINTRESOURCE(id), picture_language);
  if (!found) return std::nullopt;
  HGLOBAL loaded = LoadResource(module, found);
  const DWORD size = SizeofResource(module, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  // A resource directory that sends the bytes outside the module is taken as
  // no picture at all.
  if (!bytes || !image_.holds(bytes, size)) return std::nullopt;
  return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(bytes), size);
}

// The resources are found through the system's own reader of them; each
// picture's bytes are checked as it is read.
std::optional<std::string> ModuleFile::bitmap_table_fault() const { return std::nullopt; }

std::string executable_directory() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return ".";
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  const auto slash = buffer.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return ".";
  return narrow(buffer.data(), slash);
}

}  // namespace zavran::panel
