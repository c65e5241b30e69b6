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

// The memory of the loaded object whose link map entry is `map`: each loadable
// segment as its program header maps it, less what the loader makes read-only
// after relocating it.
struct ImageSearch {
  const link_map* map;
  ModuleImage image;
};

int add_segments(dl_phdr_info* info, std::size_t, void* data) {
  auto& search = *static_cast<ImageSearch*>(data);
  if (info->dlpi_addr != search.map->l_addr || !info->dlpi_name || !search.map->l_name ||
      std::strcmp(info->dlpi_name, search.map->l_name) != 0)
    return 0;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr, end = begin + segment.p_memsz;
    if (segment.p_type == PT_LOAD && (segment.p_flags & PF_R))
      search.image.add(begin, end, segment.p_flags & PF_W, segment.p_flags & PF_X);
  }
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_GNU_RELRO) search.image.protect(begin, begin + segment.p_memsz);
  }
  return 1;
}

ModuleImage image_of(void* handle) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return {};
  ImageSearch search{.map = map, .image = {}};
  dl_iterate_phdr(add_segments, &search);
  return std::move(search.image);
}

const ZavranBitmapTable* bitmap_table(const ModuleFile& file) {
  return static_cast<const ZavranBitmapTable*>(file.symbol(bitmap_table_symbol));
}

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
  image_ = image_of(handle_);
  if (image_.empty()) {
    close();
    return std::string("its memory cannot be found once loaded");
  }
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
