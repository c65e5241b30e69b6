// Loading a module on Linux: dlopen, and DllMain called as the Windows loader
// would call it.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>

#include "host/gauge_host.h"
#include "host/bitmap_table.h"
#include "panel/core/loader.h"

namespace zavran::panel {
namespace {

constexpr UINT32 dll_process_detach = 0;
constexpr UINT32 dll_process_attach = 1;

typedef BOOL (*DllMainRoutine)(PVOID module, UINT32 reason, PVOID reserved);

}  // namespace

ModuleFile::~ModuleFile() { close(); }

std::optional<std::string> ModuleFile::open(const std::string& path) {
  close();
  // A name without a slash would send dlopen searching the library path; the
  // module is always the file named.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  dlerror();
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    return std::string(why ? why : "cannot be loaded");
  }
  if (auto dll_main = reinterpret_cast<DllMainRoutine>(symbol("DllMain")))
    dll_main(handle_, dll_process_attach, nullptr);
  return std::nullopt;
}

void ModuleFile::close() {
  if (!handle_) return;
  if (auto dll_main = reinterpret_cast<DllMainRoutine>(symbol("DllMain")))
    dll_main(handle_, dll_process_detach, nullptr);
  dlclose(handle_);
  handle_ = nullptr;
}

void* ModuleFile::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

std::optional<std::size_t> ModuleFile::symbol_size(const char* name) const {
  void* address = symbol(name);
  if (!address) return std::nullopt;
  Dl_info info;
  void* entry = nullptr;
  if (!dladdr1(address, &info, &entry, RTLD_DL_SYMENT) || !entry) return std::nullopt;
  return static_cast<const ElfW(Sym)*>(entry)->st_size;
}

// A native module carries its pictures as one exported table (host/bitmap_table.h).
// A module without it simply has no bitmaps.
std::optional<std::span<const std::uint8_t>> ModuleFile::bitmap(std::uint16_t id) const {
  const auto* table = static_cast<const ZavranBitmapTable*>(symbol(bitmap_table_symbol));
  if (!table || !table->entries) return std::nullopt;
  for (UINT32 i = 0; i < table->count; ++i) {
    const ZavranBitmap& entry = table->entries[i];
    if (entry.id == id && entry.bytes) return std::span<const std::uint8_t>(entry.bytes, entry.size);
  }
  return std::nullopt;
}

std::string executable_directory() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<std::size_t>(n));
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace zavran::panel
