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

// The memory of a loaded DLL as its PE headers lay it out: the headers, then
// each section, readable, writable or code as its flags say.
ModuleImage image_of(HMODULE module) {
  ModuleImage image;
  const auto base = reinterpret_cast<std::uintptr_t>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return image;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return image;
  const std::uintptr_t end = base + nt->OptionalHeader.SizeOfImage;
  image.add(base, std::min<std::uintptr_t>(end, base + nt->OptionalHeader.SizeOfHeaders), false, false);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    const DWORD flags = section->Characteristics;
    if (!(flags & IMAGE_SCN_MEM_READ)) continue;
    const std::uintptr_t begin = base + section->VirtualAddress;
    const DWORD size = section->Misc.VirtualSize ? section->Misc.VirtualSize : section->SizeOfRawData;
    image.add(std::min<std::uintptr_t>(begin, end), std::min<std::uintptr_t>(begin + size, end),
              flags & IMAGE_SCN_MEM_WRITE, flags & IMAGE_SCN_MEM_EXECUTE);
  }
  return image;
}

}  // namespace

ModuleFile::~ModuleFile() { close(); }

std::optional<std::string> ModuleFile::open(const std::string& path) {
  close();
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
  image_ = image_of(loaded);
  if (image_.empty()) {
    close();
    return std::string("its memory cannot be found once loaded");
  }
  return std::nullopt;
}

void ModuleFile::close() {
  if (!handle_) return;
  FreeLibrary(module_handle(handle_));
  handle_ = nullptr;
  image_ = {};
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
