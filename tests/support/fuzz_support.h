// What every harness shares: the module it drives, kept as built from one input
// to the next, a folder of its own for the files an input becomes, and the rule
// every refusal must keep (one line, no control characters), checked so that a
// break of it is a finding like a crash.
#pragma once

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/gauge_host.h"

namespace zavran::fuzzing {

// The native module of this build tree.
inline std::string module_path() { return ZAVRAN_MODULE_PATH; }

// A folder of this process's own, made on first use and left for the system's
// temporary files to clear (a harness ends by being stopped).
inline const std::filesystem::path& scratch_folder() {
  static const std::filesystem::path folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path p =
        std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / ("zavran_fuzz_" + std::to_string(getpid()));
    std::filesystem::create_directories(p);
    return p;
  }();
  return folder;
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A refusal as the user sees it: one line, every control character escaped.
// Anything else stops the run with the message, as a crash would.
inline void check_message(std::string_view what, std::string_view kind) {
  bool sound = !what.empty();
  for (unsigned char c : what) sound = sound && c >= 0x20 && c != 0x7f;
  if (sound) return;
  std::fprintf(stderr, "%.*s message is not one clean line: \"", static_cast<int>(kind.size()), kind.data());
  for (unsigned char c : what) std::fprintf(stderr, c >= 0x20 && c < 0x7f ? "%c" : "\\x%02x", c);
  std::fprintf(stderr, "\"\n");
  std::abort();
}

// Stops the run on a broken promise of the code under test.
inline void require(bool holds, const char* promise) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", promise);
  std::abort();
}

struct Range {
  std::uintptr_t begin = 0, end = 0;
  bool holds(std::uintptr_t a) const { return a >= begin && a < end; }
};

inline bool in_any(const std::vector<Range>& ranges, std::uintptr_t a) {
  for (const Range& r : ranges)
    if (r.holds(a)) return true;
  return false;
}

// Where the loaded module's records, code and writable memory lie, from its
// file's headers.
struct ModuleLayout {
  std::vector<Range> records;   // .data.rel.ro and .data
  std::vector<Range> code;      // executable segments
  std::vector<Range> writable;  // writable segments, less what is made read-only
  Range relro;                  // made read-only once relocated
};

inline ModuleLayout layout_of(const std::string& path, std::uintptr_t base) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> file{std::istreambuf_iterator<char>(in), {}};
  ElfW(Ehdr) header;
  std::memcpy(&header, file.data(), sizeof header);
  ModuleLayout layout;
  for (int i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment;
    std::memcpy(&segment, file.data() + header.e_phoff + i * sizeof segment, sizeof segment);
    const Range r{base + segment.p_vaddr, base + segment.p_vaddr + segment.p_memsz};
    if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X)) layout.code.push_back(r);
    if (segment.p_type == PT_LOAD && (segment.p_flags & PF_W)) layout.writable.push_back(r);
    if (segment.p_type == PT_GNU_RELRO) layout.relro = r;
  }
  for (Range& w : layout.writable)
    if (w.holds(layout.relro.begin)) w.begin = std::max(w.begin, layout.relro.end);
  ElfW(Shdr) names;
  std::memcpy(&names, file.data() + header.e_shoff + header.e_shstrndx * sizeof names, sizeof names);
  for (int i = 0; i < header.e_shnum; ++i) {
    ElfW(Shdr) section;
    std::memcpy(&section, file.data() + header.e_shoff + i * sizeof section, sizeof section);
    const std::string name = file.data() + names.sh_offset + section.sh_name;
    if (name == ".data" || name == ".data.rel.ro")
      layout.records.push_back({base + section.sh_addr, base + section.sh_addr + section.sh_size});
  }
  return layout;
}

// The built module, opened once for the whole run: the panel's own opening of
// it in each input then shares this mapping, and the module is never unloaded
// (the fuzzer keeps counters inside it). restore() puts its writable memory
// back as it was when first opened, so that each input meets it as built.
class BuiltModule {
 public:
  static BuiltModule& get() {
    static BuiltModule module;
    return module;
  }
  void restore() {
    std::size_t at = 0;
    for (const Range& r : layout_.writable) {
      std::memcpy(reinterpret_cast<void*>(r.begin), built_.data() + at, r.end - r.begin);
      at += r.end - r.begin;
    }
    for (std::size_t i = 0; i < relro_built_.size(); ++i)
      if (reinterpret_cast<std::uint8_t*>(layout_.relro.begin)[i] != relro_built_[i]) {
        make_relro_writable(true);
        std::memcpy(reinterpret_cast<void*>(layout_.relro.begin), relro_built_.data(), relro_built_.size());
        make_relro_writable(false);
        break;
      }
  }
  // The part made read-only after relocation, writable for a harness to change.
  void make_relro_writable(bool writable) {
    if (layout_.relro.begin == layout_.relro.end) return;
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = layout_.relro.begin & ~(page - 1);
    mprotect(reinterpret_cast<void*>(begin), layout_.relro.end - begin, writable ? PROT_READ | PROT_WRITE : PROT_READ);
  }
  void* handle() const { return handle_; }
  const ModuleLayout& layout() const { return layout_; }
  GAUGESLINKAGE& linkage() const { return *static_cast<GAUGESLINKAGE*>(dlsym(handle_, "Linkage")); }
  // Every pointer-sized word of the records that holds a routine, as built.
  const std::vector<std::pair<std::uintptr_t*, std::uintptr_t>>& routines() const { return routines_; }

 private:
  BuiltModule() {
    handle_ = dlopen(module_path().c_str(), RTLD_NOW | RTLD_LOCAL);
    require(handle_ != nullptr, "the built module opens");
    link_map* map = nullptr;
    dlinfo(handle_, RTLD_DI_LINKMAP, &map);
    layout_ = layout_of(module_path(), map->l_addr);
    require(dlsym(handle_, "Linkage") != nullptr, "the built module has Linkage");
    for (const Range& r : layout_.writable)
      built_.insert(built_.end(), reinterpret_cast<std::uint8_t*>(r.begin), reinterpret_cast<std::uint8_t*>(r.end));
    relro_built_.assign(reinterpret_cast<std::uint8_t*>(layout_.relro.begin),
                        reinterpret_cast<std::uint8_t*>(layout_.relro.end));
    for (const Range& range : layout_.records)
      for (std::uintptr_t a = (range.begin + 7) & ~std::uintptr_t{7}; a + 8 <= range.end; a += 8) {
        auto* word = reinterpret_cast<std::uintptr_t*>(a);
        if (in_any(layout_.code, *word)) routines_.emplace_back(word, *word);
      }
  }
  void* handle_ = nullptr;
  ModuleLayout layout_;
  std::vector<std::uint8_t> built_, relro_built_;
  std::vector<std::pair<std::uintptr_t*, std::uintptr_t>> routines_;
};

}  // namespace zavran::fuzzing

// fontconfig keeps the fonts cairo's text looked up until the process ends;
// that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
