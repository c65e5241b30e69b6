// Loading a module on Linux: dlopen, and DllMain called as the Windows loader
// would call it.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "host/bitmap_table.h"
#include "host/gauge_host.h"
#include "panel/core/formats/bmp.h"
#include "panel/core/load/loader.h"

namespace zavran::panel {
namespace {

constexpr UINT32 dll_process_detach = 0;
constexpr UINT32 dll_process_attach = 1;

typedef BOOL (*DllMainRoutine)(PVOID module, UINT32 reason, PVOID reserved);

const ZavranBitmapTable* bitmap_table(const ModuleFile& file) {
  return static_cast<const ZavranBitmapTable*>(file.symbol(bitmap_table_symbol));
}

}  // namespace

ModuleFile::~ModuleFile() { close(); }

std::optional<std::string> ModuleFile::open(const std::string& path) {
  close();
  // dlopen follows the headers wherever they lead: they are read first.
  HeadersRead read = read_loadable_headers(path);
  if (!read.headers) return read.fault;
  // A name without a slash would send dlopen searching the library path; the
  // module is always the file named.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  dlerror();
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    return std::string(why ? why : "cannot be loaded");
  }
  link_map* map = nullptr;
  if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || !map) {
    close();
    return std::string("its memory cannot be found once loaded");
  }
  headers_ = std::move(*read.headers);
  // Its memory as its program headers lay it out, from where it was placed.
  image_ = mapped_image(headers_, map->l_addr);
  if (auto dll_main = reinterpret_cast<DllMainRoutine>(symbol("DllMain"))) {
    if (!image_.runs(dll_main)) {
      close();
      return std::string("its DllMain lies outside its code");
    }
    dll_main(handle_, dll_process_attach, nullptr);
  }
  return std::nullopt;
}

void ModuleFile::close() {
  if (!handle_) return;
  if (auto dll_main = reinterpret_cast<DllMainRoutine>(symbol("DllMain")); dll_main && image_.runs(dll_main))
    dll_main(handle_, dll_process_detach, nullptr);
  dlclose(handle_);
  handle_ = nullptr;
  image_ = {};
  headers_ = {};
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
// A module without it simply has no bitmaps. Its entries and their bytes are
// checked to lie in the module once, at load (bitmap_table_fault).
std::optional<std::span<const std::uint8_t>> ModuleFile::bitmap(std::uint16_t id) const {
  const ZavranBitmapTable* table = bitmap_table(*this);
  if (!table || !table->entries) return std::nullopt;
  for (UINT32 i = 0; i < table->count; ++i) {
    const ZavranBitmap& entry = table->entries[i];
    if (entry.id == id && entry.bytes) return std::span<const std::uint8_t>(entry.bytes, entry.size);
  }
  return std::nullopt;
}

std::optional<std::string> ModuleFile::bitmap_table_fault() const {
  const ZavranBitmapTable* table = bitmap_table(*this);
  if (!table) return std::nullopt;
  if (!image_.holds(table, sizeof *table)) return "its picture table lies outside the module";
  if (!table->entries) return std::nullopt;
  const std::uint64_t entries_size = std::uint64_t{table->count} * sizeof(ZavranBitmap);
  if (entries_size > SIZE_MAX || !image_.holds(table->entries, static_cast<std::size_t>(entries_size)))
    return "its picture table's " + std::to_string(table->count) + " entries run outside the module";
  for (UINT32 i = 0; i < table->count; ++i) {
    const ZavranBitmap& entry = table->entries[i];
    if (entry.bytes && !image_.holds(entry.bytes, entry.size))
      return "its picture " + bitmap_id_text(entry.id) + " (" + std::to_string(entry.size) +
             " bytes) runs outside the module";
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
