// A Linux shared object's headers as the dynamic loader follows them when
// dlopen maps, relocates and initialises it, and when dlsym searches it
// (file_headers.h). The loader asserts some of what is checked here (the sizes
// of table entries, the relocation format a machine has), and aborts the
// program when it does not hold.
#include <algorithm>
#include <map>

#include "panel/core/formats/text.h"
#include "panel/core/load/header_bytes.h"

namespace zavran::panel::header_reading {
namespace {

// Program header types and segment flags.
constexpr std::uint32_t pt_load = 1, pt_dynamic = 2, pt_interp = 3, pt_note = 4, pt_phdr = 6, pt_tls = 7;
constexpr std::uint32_t pt_gnu_relro = 0x6474e552, pt_gnu_property = 0x6474e553;
constexpr std::uint32_t pf_x = 1, pf_w = 2, pf_r = 4;

// Dynamic section tags.
enum : std::uint64_t {
  dt_null = 0,
  dt_needed = 1,
  dt_pltrelsz = 2,
  dt_hash = 4,
  dt_strtab = 5,
  dt_symtab = 6,
  dt_rela = 7,
  dt_relasz = 8,
  dt_relaent = 9,
  dt_strsz = 10,
  dt_syment = 11,
  dt_init = 12,
  dt_fini = 13,
  dt_soname = 14,
  dt_rpath = 15,
  dt_rel = 17,
  dt_relsz = 18,
  dt_relent = 19,
  dt_pltrel = 20,
  dt_textrel = 22,
  dt_jmprel = 23,
  dt_init_array = 25,
  dt_fini_array = 26,
  dt_init_arraysz = 27,
  dt_fini_arraysz = 28,
  dt_runpath = 29,
  dt_flags = 30,
  dt_preinit_array = 32,
  dt_relrsz = 35,
  dt_relr = 36,
  dt_relrent = 37,
  dt_gnu_hash = 0x6ffffef5,
  dt_versym = 0x6ffffff0,
  dt_relacount = 0x6ffffff9,
  dt_relcount = 0x6ffffffa,
  dt_flags_1 = 0x6ffffffb,
  dt_verdef = 0x6ffffffc,
  dt_verneed = 0x6ffffffe,
  dt_auxiliary = 0x7ffffffd,
  dt_filter = 0x7fffffff,
};
constexpr std::uint64_t df_textrel = 0x4, df_1_pie = 0x08000000;

// Symbols: types, bindings, section indexes.
constexpr int stt_object = 1, stt_func = 2, stt_tls = 6, stt_gnu_ifunc = 10;
constexpr int stb_global = 1, stb_weak = 2, stb_gnu_unique = 10;
constexpr std::uint16_t shn_undef = 0, shn_loreserve = 0xff00, shn_abs = 0xfff1;

// Bounds past which a count is garbage rather than an object's.
constexpr std::uint64_t segment_limit = 128;
constexpr std::uint64_t span_limit = 1u << 30;  // 1 GB of address space
constexpr std::uint64_t symbol_limit = 1u << 20;
constexpr std::uint64_t version_limit = 4096;
constexpr std::uint64_t init_limit = 4096;
constexpr std::size_t string_limit = 4096;
constexpr std::uint64_t page = 0x1000;

// Where each field lies in one class of ELF.
struct Layout {
  int word;  // bytes
  std::uint64_t header_size, phoff, shoff, ehsize, phentsize, phnum, shentsize, shnum, shstrndx;
  std::uint64_t ph_size, p_type, p_flags, p_offset, p_vaddr, p_filesz, p_memsz, p_align;
  std::uint64_t sh_size, sym_size, st_name, st_value, st_size, st_info, st_other, st_shndx;
};
constexpr Layout elf32{.word = 4,
                       .header_size = 52,
                       .phoff = 28,
                       .shoff = 32,
                       .ehsize = 40,
                       .phentsize = 42,
                       .phnum = 44,
                       .shentsize = 46,
                       .shnum = 48,
                       .shstrndx = 50,
                       .ph_size = 32,
                       .p_type = 0,
                       .p_flags = 24,
                       .p_offset = 4,
                       .p_vaddr = 8,
                       .p_filesz = 16,
                       .p_memsz = 20,
                       .p_align = 28,
                       .sh_size = 40,
                       .sym_size = 16,
                       .st_name = 0,
                       .st_value = 4,
                       .st_size = 8,
                       .st_info = 12,
                       .st_other = 13,
                       .st_shndx = 14};
constexpr Layout elf64{.word = 8,
                       .header_size = 64,
                       .phoff = 32,
                       .shoff = 40,
                       .ehsize = 52,
                       .phentsize = 54,
                       .phnum = 56,
                       .shentsize = 58,
                       .shnum = 60,
                       .shstrndx = 62,
                       .ph_size = 56,
                       .p_type = 0,
                       .p_flags = 4,
                       .p_offset = 8,
                       .p_vaddr = 16,
                       .p_filesz = 32,
                       .p_memsz = 40,
                       .p_align = 48,
                       .sh_size = 64,
                       .sym_size = 24,
                       .st_name = 0,
                       .st_value = 8,
                       .st_size = 16,
                       .st_info = 4,
                       .st_other = 5,
                       .st_shndx = 6};

// The machines whose relocations the reader knows: the relocation format the
// loader asserts, and the types it applies to a shared object. The word-wide
// relative one adds the base; the "indirect" one calls a routine for its value.
struct Machine {
  std::uint32_t id;
  int bits;
  bool rela;
  std::uint32_t relative, indirect, descriptor;  // descriptor: two words wide
  std::vector<std::uint32_t> types;
};
const Machine machines[] = {
    {62, 64, true, 8, 37, 36, {0, 1, 6, 7, 8, 16, 17, 18, 36, 37}},                               // x86-64
    {3, 32, false, 8, 42, 41, {0, 1, 6, 7, 8, 14, 35, 36, 37, 41, 42}},                           // i386
    {183, 64, true, 1027, 1032, 1031, {0, 257, 1025, 1026, 1027, 1028, 1029, 1030, 1031, 1032}},  // AArch64
};

struct Segment {
  std::uint64_t address, file_size, memory_size, offset;
  std::uint32_t flags;
  std::uint64_t end() const { return address + memory_size; }
};

// A relocation as the loader applies it.
struct Relocation {
  std::uint64_t offset, symbol, addend;
  std::uint32_t type;
};

class ElfReader {
 public:
  explicit ElfReader(std::span<const std::uint8_t> bytes) : file_(bytes), bytes_(bytes) {}

  FileHeaders read() {
    read_header();
    read_program_headers();
    read_dynamic();
    read_strings();
    read_symbols();
    read_relocations();
    read_versions();
    read_routines();
    return std::move(out_);
  }

 private:
  void read_header();
  void read_program_headers();
  void read_notes(const Segment& notes, std::uint64_t alignment);
  void read_dynamic();
  void read_strings();
  std::uint64_t symbol_count();
  void read_symbols();
  void read_symbols_to(std::uint64_t count, bool found_by_name);
  void read_versions();
  void read_relocations();
  void read_relocation_table(std::uint64_t address, std::uint64_t size, bool rela, std::uint64_t counted_relative,
                             const std::string& what);
  void read_relr(std::uint64_t address, std::uint64_t size);
  void read_routines();
  void read_routine_array(std::uint64_t array_tag, std::uint64_t size_tag, const std::string& what);

  std::uint64_t word(const Fields& f, std::uint64_t at) const { return f.field(at, layout_->word, ""); }
  // A single-valued tag's value, if the dynamic section has it.
  std::optional<std::uint64_t> tag(std::uint64_t t) const {
    const auto found = tags_.find(t);
    return found == tags_.end() ? std::nullopt : std::optional(found->second);
  }
  const Segment* segment_of(std::uint64_t address, std::uint64_t size) const {
    for (const Segment& s : loads_)
      if (address >= s.address && fits(address - s.address, size, s.memory_size)) return &s;
    return nullptr;
  }
  bool in_code(std::uint64_t address) const {
    const Segment* s = segment_of(address, 1);
    return s && (s->flags & pf_x);
  }
  // The file's bytes behind [address, address + size) of the object once mapped.
  std::span<const std::uint8_t> bytes_at(std::uint64_t address, std::uint64_t size, const std::string& what) const {
    for (const Segment& s : loads_)
      if (address >= s.address && fits(address - s.address, size, s.file_size))
        return bytes_.subspan(s.offset + (address - s.address), size);
    fail(what + ": " + std::to_string(size) + " bytes at " + hex(address) + ", outside the file's loaded bytes");
  }
  Fields at(std::uint64_t address, std::uint64_t size, const std::string& what) const {
    return Fields(bytes_at(address, size, what));
  }
  std::string string_at(std::uint64_t offset, const std::string& what) const {
    if (offset >= strings_.size())
      fail(what + " lies outside the string table (offset " + hex(offset) + " of " + std::to_string(strings_.size()) +
           ")");
    if (auto text = terminated_text(strings_.subspan(offset), string_limit)) return *text;
    fail(what + " runs past the end of the string table");
  }
  std::string symbol_name(std::uint64_t index) const {
    return index < names_.size() && !names_[index].empty() ? "\"" + shown_text(names_[index]) + "\""
                                                           : std::to_string(index);
  }

  Fields file_;
  std::span<const std::uint8_t> bytes_;
  const Layout* layout_ = nullptr;
  const Machine* machine_ = nullptr;
  FileHeaders out_;
  std::vector<Segment> loads_;
  std::optional<Segment> dynamic_, tls_;
  std::map<std::uint64_t, std::uint64_t> tags_;
  std::vector<std::uint64_t> needed_;
  std::span<const std::uint8_t> strings_;
  std::uint64_t symbols_ = 0;
  std::vector<std::string> names_;
  std::map<std::uint64_t, Relocation> relocated_;  // by the word they change
  std::vector<std::uint64_t> relr_relocated_;
};

void ElfReader::read_header() {
  const std::uint8_t elf_class = file_.u8(4, "the ELF header"), data = file_.u8(5, "the ELF header");
  if (elf_class != 1 && elf_class != 2)
    fail("its ELF class " + std::to_string(elf_class) + " is neither 32- nor 64-bit");
  if (data != 1) fail(data == 2 ? "it is big-endian" : "its byte order " + std::to_string(data) + " is none");
  if (file_.u8(6, "the ELF header") != 1) fail("its ELF version is not 1");
  layout_ = elf_class == 1 ? &elf32 : &elf64;
  out_.kind = FileKind::linux_shared_object;
  out_.word_bits = 8 * layout_->word;
  const Layout& l = *layout_;
  if (!file_.holds(0, l.header_size))
    fail("the file ends (" + std::to_string(file_.size()) + " bytes) inside the ELF header");
  const std::uint16_t type = file_.u16(16, "");
  if (type != 3)
    fail(type == 2   ? "it is a program, not a shared object"
         : type == 1 ? "it is an object file not yet linked, not a shared object"
                     : "its ELF type " + std::to_string(type) + " is no shared object's (3)");
  out_.machine = file_.u16(18, "");
  for (const Machine& m : machines)
    if (m.id == out_.machine && m.bits == out_.word_bits) machine_ = &m;
  if (!machine_)
    fail("it is built for machine " + std::to_string(out_.machine) + " (" + std::to_string(out_.word_bits) +
         "-bit), whose relocations this reader does not know");
  if (file_.u32(20, "") != 1) fail("its ELF header's version is not 1");
  if (file_.u16(l.ehsize, "") != l.header_size)
    fail("its ELF header's size " + std::to_string(file_.u16(l.ehsize, "")) + " is not " + std::to_string(l.header_size));
  const std::uint64_t phoff = file_.field(l.phoff, l.word, ""), phnum = file_.u16(l.phnum, "");
  if (file_.u16(l.phentsize, "") != l.ph_size)
    fail("its program headers' size " + std::to_string(file_.u16(l.phentsize, "")) + " is not " +
         std::to_string(l.ph_size));
  if (phnum == 0 || phnum > segment_limit)
    fail("it counts " + std::to_string(phnum) + " program headers; an object has 1 to " + std::to_string(segment_limit));
  if (!file_.holds(phoff, phnum * l.ph_size))
    fail("its " + std::to_string(phnum) + " program headers at " + hex(phoff) + " run past the end of the file");
  // No loader reads the section headers; tools that read the file do.
  const std::uint64_t shoff = file_.field(l.shoff, l.word, ""), shnum = file_.u16(l.shnum, "");
  if (shoff || shnum) {
    if (file_.u16(l.shentsize, "") != l.sh_size)
      fail("its section headers' size " + std::to_string(file_.u16(l.shentsize, "")) + " is not " +
           std::to_string(l.sh_size));
    if (!file_.holds(shoff, std::max<std::uint64_t>(shnum, 1) * l.sh_size))
      fail("its section headers at " + hex(shoff) + " run past the end of the file");
    if (shnum && file_.u16(l.shstrndx, "") >= shnum && file_.u16(l.shstrndx, "") < shn_loreserve)
      fail("its section names' index " + std::to_string(file_.u16(l.shstrndx, "")) + " is past its " +
           std::to_string(shnum) + " sections");
  }
}

void ElfReader::read_program_headers() {
  const Layout& l = *layout_;
  const std::uint64_t phoff = file_.field(l.phoff, l.word, ""), phnum = file_.u16(l.phnum, "");
  std::vector<std::pair<Segment, std::uint64_t>> notes;  // with their alignment
  std::optional<Segment> relro, phdr;
  for (std::uint64_t i = 0; i < phnum; ++i) {
    const Fields h(bytes_.subspan(phoff + i * l.ph_size, l.ph_size));
    const std::uint32_t type = h.u32(l.p_type, "");
    const Segment s{.address = word(h, l.p_vaddr),
                    .file_size = word(h, l.p_filesz),
                    .memory_size = word(h, l.p_memsz),
                    .offset = word(h, l.p_offset),
                    .flags = h.u32(l.p_flags, "")};
    const std::uint64_t align = word(h, l.p_align);
    const std::string what = "its program header " + std::to_string(i + 1);
    if (type == pt_load || type == pt_tls) {
      if (s.file_size > s.memory_size)
        fail(what + " holds " + std::to_string(s.file_size) + " bytes of the file in " + std::to_string(s.memory_size) +
             " of memory");
      if (!file_.holds(s.offset, s.file_size))
        fail(what + "'s " + std::to_string(s.file_size) + " bytes at " + hex(s.offset) +
             " run past the end of the file (" + std::to_string(file_.size()) + " bytes)");
      if (!fits(s.address, s.memory_size, span_limit))
        fail(what + "'s memory (" + hex(s.memory_size) + " bytes at " + hex(s.address) + ") lies past 1 GB");
    }
    switch (type) {
      case pt_load:
        if (!is_power_of_two(align) || align < page || s.address % align != s.offset % align)
          fail(what + ": a segment aligned to " + hex(align) + " from file offset " + hex(s.offset) + " to address " +
               hex(s.address) + ", which the loader cannot map");
        if (!loads_.empty() && s.address < loads_.back().end())
          fail(what + ": its segment at " + hex(s.address) + " overlaps or precedes the one before it");
        loads_.push_back(s);
        break;
      case pt_dynamic:
        if (dynamic_) fail(what + ": a second dynamic section");
        dynamic_ = s;
        break;
      case pt_gnu_relro:
        if (relro) fail(what + ": a second part to make read-only");
        relro = s;
        break;
      case pt_tls:
        if (tls_) fail(what + ": a second thread-local segment");
        if (align > 1 && (!is_power_of_two(align) || align > 0x10000))
          fail(what + ": thread-local data aligned to " + hex(align));
        tls_ = s;
        break;
      case pt_note:
      case pt_gnu_property: notes.emplace_back(s, align); break;
      case pt_interp:
        if (!file_.holds(s.offset, s.file_size) || !terminated_text(file_.bytes(s.offset, s.file_size), string_limit))
          fail(what + ": its interpreter's name runs past its segment");
        break;
      case pt_phdr: phdr = s; break;
      default: break;
    }
  }
  if (loads_.empty()) fail("it has no loadable segment");
  if (phdr && phdr->memory_size && !segment_of(phdr->address, phdr->memory_size))
    fail("its program headers' place in memory lies outside its loadable segments");
  out_.image_size = loads_.back().end();
  for (const Segment& s : loads_) {
    if (s.flags & pf_r)
      out_.memory.push_back(
          {.begin = s.address, .end = s.end(), .writable = (s.flags & pf_w) != 0, .code = (s.flags & pf_x) != 0});
  }
  out_.sections = loads_.size();
  if (!dynamic_) fail("it has no dynamic section: no loader can link it");
  if (dynamic_->memory_size == 0 || dynamic_->memory_size % (2 * layout_->word))
    fail("its dynamic section's size " + std::to_string(dynamic_->memory_size) + " is not a whole number of entries");
  at(dynamic_->address, dynamic_->memory_size, "its dynamic section");
  if (relro) {
    const Segment* holder = segment_of(relro->address, relro->memory_size);
    if (!holder || !(holder->flags & pf_w))
      fail("its part to make read-only after relocation (" + hex(relro->memory_size) + " bytes at " +
           hex(relro->address) + ") lies outside its writable segments");
    out_.made_read_only.push_back({.begin = relro->address, .end = relro->address + relro->memory_size});
  }
  if (tls_ && tls_->file_size) at(tls_->address, tls_->file_size, "its thread-local data");
  for (const auto& [notes_segment, alignment] : notes) read_notes(notes_segment, alignment);
}

// Notes as the loader reads them from memory (the program's properties among
// them): a name's size, a description's size and a type, then the two, each
// padded to the segment's alignment.
void ElfReader::read_notes(const Segment& notes, std::uint64_t alignment) {
  const std::uint64_t pad = alignment == 8 ? 8 : 4;
  const Fields f = at(notes.address, notes.file_size, "its notes");
  for (std::uint64_t p = 0, n = 1; p < notes.file_size; ++n) {
    const std::string what = "its note " + std::to_string(n) + " at " + hex(notes.address + p);
    if (!f.holds(p, 12)) fail(what + " runs past its segment");
    const std::uint64_t name = f.u32(p, ""), description = f.u32(p + 4, "");
    const std::uint64_t description_at = aligned_up(p + 12 + name, pad);
    if (description_at + description > notes.file_size)
      fail(what + " (a name of " + std::to_string(name) + " bytes, a description of " + std::to_string(description) +
           ") runs past its segment");
    p = aligned_up(description_at + description, pad);
  }
}

void ElfReader::read_dynamic() {
  const Fields f = at(dynamic_->address, dynamic_->memory_size, "its dynamic section");
  const std::uint64_t entry = 2 * layout_->word;
  for (std::uint64_t p = 0;; p += entry) {
    if (!f.holds(p, entry)) fail("its dynamic section has no end");
    const std::uint64_t t = word(f, p), v = word(f, p + layout_->word);
    if (t == dt_null) break;
    if (t == dt_needed) {
      needed_.push_back(v);
      continue;
    }
    if (!tags_.emplace(t, v).second) fail("its dynamic section gives tag " + hex(t) + " twice");
  }
  if (tag(dt_textrel) || (tag(dt_flags).value_or(0) & df_textrel))
    fail("it relocates its own code (text relocations): its code would be written to as it loads");
  if (tag(dt_flags_1).value_or(0) & df_1_pie) fail("it is a position-independent program, not a shared object");
  if (tag(dt_preinit_array)) fail("it has a pre-initialisation array, which only a program may have");
}

void ElfReader::read_strings() {
  const auto table = tag(dt_strtab), size = tag(dt_strsz);
  if (!table || !size || *size == 0) fail("its dynamic section names no string table");
  strings_ = bytes_at(*table, *size, "its string table");
  for (std::uint64_t offset : needed_) out_.imports.push_back(string_at(offset, "the name of an object it needs"));
  for (auto [t, what] : {std::pair{dt_soname, "its own name"},
                         {dt_rpath, "its search path"},
                         {dt_runpath, "its search path"},
                         {dt_auxiliary, "its auxiliary's name"},
                         {dt_filter, "its filter's name"}})
    if (auto offset = tag(t)) string_at(*offset, what);
}

// How many symbols the table holds, as the hash tables reach them: the ELF hash
// table says so; the GNU one's chains end at the last symbol each bucket reaches.
std::uint64_t ElfReader::symbol_count() {
  std::uint64_t count = 0;
  if (auto hash = tag(dt_hash)) {
    const Fields head = at(*hash, 8, "its symbol hash table");
    const std::uint64_t buckets = head.u32(0, ""), chains = head.u32(4, "");
    if (buckets == 0) fail("its symbol hash table has no buckets");
    if (chains > symbol_limit) fail("its symbol hash table counts " + std::to_string(chains) + " symbols");
    const Fields table = at(*hash + 8, 4 * (buckets + chains), "its symbol hash table");
    for (std::uint64_t i = 0; i < buckets + chains; ++i)
      if (table.u32(4 * i, "") >= chains)
        fail("its symbol hash table's entry " + std::to_string(i + 1) + " names symbol " +
             std::to_string(table.u32(4 * i, "")) + " of " + std::to_string(chains));
    count = chains;
  }
  if (auto hash = tag(dt_gnu_hash)) {
    const Fields head = at(*hash, 16, "its GNU symbol hash table");
    const std::uint64_t buckets = head.u32(0, ""), first = head.u32(4, ""), bloom = head.u32(8, ""),
                        shift = head.u32(12, "");
    const std::string what = "its GNU symbol hash table";
    if (buckets == 0 || buckets > symbol_limit) fail(what + " has " + std::to_string(buckets) + " buckets");
    if (bloom == 0 || bloom > symbol_limit || shift >= static_cast<std::uint64_t>(out_.word_bits))
      fail(what + "'s filter (" + std::to_string(bloom) + " words, shift " + std::to_string(shift) + ") is none");
    const std::uint64_t bucket_at = *hash + 16 + bloom * layout_->word, chain_at = bucket_at + 4 * buckets;
    const Fields table = at(bucket_at, 4 * buckets, what);
    std::uint64_t end = first;
    for (std::uint64_t b = 0; b < buckets; ++b) {
      std::uint64_t symbol = table.u32(4 * b, "");
      if (symbol == 0) continue;
      if (symbol < first)
        fail(what + "'s bucket " + std::to_string(b + 1) + " names symbol " + std::to_string(symbol) +
             ", below its first hashed one, " + std::to_string(first));
      // Each chain runs to an entry whose lowest bit is set.
      for (;; ++symbol) {
        if (symbol >= symbol_limit) fail(what + "'s chain from bucket " + std::to_string(b + 1) + " has no end");
        if (at(chain_at + 4 * (symbol - first), 4, what + "'s chains").u32(0, "") & 1) break;
      }
      end = std::max(end, symbol + 1);
    }
    count = std::max(count, end);
  }
  if (!tag(dt_hash) && !tag(dt_gnu_hash)) fail("it has no symbol hash table: none of its symbols could be found");
  return count;
}

void ElfReader::read_symbols() {
  if (!tag(dt_symtab)) fail("its dynamic section names no symbol table");
  if (auto size = tag(dt_syment); size && *size != layout_->sym_size)
    fail("its symbols' size " + std::to_string(*size) + " is not " + std::to_string(layout_->sym_size));
  read_symbols_to(symbol_count(), true);
}

// Symbols [symbols_, count): each name, and where each defined one lies. Those
// the hash tables reach can be found by name; of them, those others may bind
// to are its exports.
void ElfReader::read_symbols_to(std::uint64_t count, bool found_by_name) {
  const Layout& l = *layout_;
  const Fields symbols =
      at(*tag(dt_symtab), count * l.sym_size, "its symbol table (" + std::to_string(count) + " symbols)");
  names_.resize(count);
  for (std::uint64_t i = std::max<std::uint64_t>(symbols_, 1); i < count; ++i) {
    const std::uint64_t s = i * l.sym_size;
    names_[i] = string_at(symbols.u32(s + l.st_name, ""), "its symbol " + std::to_string(i) + "'s name");
    const std::string named = "its symbol \"" + shown_text(names_[i]) + "\"";
    const std::uint8_t info = symbols.u8(s + l.st_info, "");
    const int type = info & 0xf, binding = info >> 4;
    const std::uint16_t index = symbols.u16(s + l.st_shndx, "");
    const std::uint64_t value = word(symbols, s + l.st_value), size = word(symbols, s + l.st_size);
    if (index == shn_undef || index == shn_abs) continue;
    if (index >= shn_loreserve) fail(named + " lies in special section " + hex(index));
    if (type == stt_tls) {
      if (!tls_ || !fits(value, size, tls_->memory_size)) fail(named + " lies outside its thread-local data");
      continue;
    }
    if ((type == stt_func || type == stt_gnu_ifunc) && !in_code(value))
      fail(named + ", a routine, lies outside its code");
    // A symbol may mark the end of what it names: it may stand just past it.
    bool inside = false;
    for (const Segment& seg : loads_)
      inside |= value >= seg.address && fits(value - seg.address, size, seg.memory_size);
    if (!inside) fail(named + " (" + std::to_string(size) + " bytes at " + hex(value) + ") lies outside its segments");
    const int visibility = symbols.u8(s + l.st_other, "") & 3;
    const bool exported = found_by_name && (binding == stb_global || binding == stb_weak || binding == stb_gnu_unique) &&
                          (visibility == 0 || visibility == 3) &&
                          (type == 0 || type == stt_object || type == stt_func || type == stt_gnu_ifunc);
    if (exported) out_.exports.push_back({.name = names_[i], .address = value, .size = size});
  }
  symbols_ = std::max(symbols_, count);
}

// Symbol versions: the versions it defines and those it needs of others, each
// list walked as the loader walks it, by each record's offset to the next, and
// every symbol's version index among them.
void ElfReader::read_versions() {
  std::uint64_t highest = 1;  // 0 local, 1 global
  if (auto definitions = tag(dt_verdef)) {
    std::uint64_t at_record = *definitions;
    for (std::uint64_t n = 1;; ++n) {
      if (n > version_limit) fail("its version definitions have no end");
      const std::string what = "its version definition " + std::to_string(n);
      const Fields d = at(at_record, 20, what);
      if (d.u16(0, "") != 1) fail(what + " is of record version " + std::to_string(d.u16(0, "")) + ", not 1");
      highest = std::max<std::uint64_t>(highest, d.u16(4, "") & 0x7fff);
      std::uint64_t aux = at_record + d.u32(12, "");
      for (std::uint64_t k = 0, count = d.u16(6, ""); k < count; ++k) {
        const Fields a = at(aux, 8, what + "'s names");
        string_at(a.u32(0, ""), what + "'s name");
        if (k + 1 < count && a.u32(4, "") == 0)
          fail(what + " counts " + std::to_string(count) + " names but has fewer");
        aux += a.u32(4, "");
      }
      if (d.u32(16, "") == 0) break;
      at_record += d.u32(16, "");
    }
  }
  if (auto needs = tag(dt_verneed)) {
    std::uint64_t at_record = *needs;
    for (std::uint64_t n = 1;; ++n) {
      if (n > version_limit) fail("its needed versions have no end");
      const std::string what = "its version needs record " + std::to_string(n);
      const Fields d = at(at_record, 16, what);
      if (d.u16(0, "") != 1) fail(what + " is of record version " + std::to_string(d.u16(0, "")) + ", not 1");
      string_at(d.u32(4, ""), what + "'s object name");
      std::uint64_t aux = at_record + d.u32(8, "");
      for (std::uint64_t k = 1;; ++k) {
        if (k > version_limit) fail(what + " have no end");
        const Fields a = at(aux, 16, what);
        highest = std::max<std::uint64_t>(highest, a.u16(6, "") & 0x7fff);
        string_at(a.u32(8, ""), what + "'s version name");
        if (a.u32(12, "") == 0) break;
        aux += a.u32(12, "");
      }
      if (d.u32(12, "") == 0) break;
      at_record += d.u32(12, "");
    }
  }
  if (auto versions = tag(dt_versym)) {
    const Fields v = at(*versions, 2 * symbols_, "its symbols' versions");
    const bool listed = tag(dt_verdef) || tag(dt_verneed);
    for (std::uint64_t i = 0; listed && i < symbols_; ++i)
      if ((v.u16(2 * i, "") & 0x7fff) > highest)
        fail("its symbol " + symbol_name(i) + " has version " + std::to_string(v.u16(2 * i, "") & 0x7fff) +
             ", past the " + std::to_string(highest) + " it lists");
  }
}

void ElfReader::read_relocations() {
  const Machine& m = *machine_;
  const int w = layout_->word;
  // The loader asserts the format its machine has, and each entry's size.
  if (m.rela && (tag(dt_rel) || tag(dt_relsz)))
    fail("it has relocations without addends (DT_REL), which this machine's loader does not take");
  if (!m.rela && (tag(dt_rela) || tag(dt_relasz)))
    fail("it has relocations with addends (DT_RELA), which this machine's loader does not take");
  const struct {
    std::uint64_t tag, size;
    const char* what;
  } entry_sizes[] = {{dt_relaent, 3u * w, "relocations'"},
                     {dt_relent, 2u * w, "relocations'"},
                     {dt_relrent, 1u * w, "relative relocations'"}};
  for (const auto& e : entry_sizes)
    if (auto given = tag(e.tag); given && *given != e.size)
      fail(std::string("its ") + e.what + " entry size " + std::to_string(*given) + " is not " + std::to_string(e.size));
  const std::uint64_t table_tag = m.rela ? dt_rela : dt_rel, size_tag = m.rela ? dt_relasz : dt_relsz;
  if (tag(table_tag).has_value() != tag(size_tag).has_value())
    fail("its dynamic section gives its relocations' " +
         std::string(tag(table_tag) ? "place but not their size" : "size but not their place"));
  if (auto table = tag(table_tag))
    read_relocation_table(*table, *tag(size_tag), m.rela, tag(m.rela ? dt_relacount : dt_relcount).value_or(0),
                          "its relocations");
  if (auto plt = tag(dt_jmprel)) {
    if (tag(dt_pltrel) != table_tag)
      fail("its routine relocations are of format " + std::to_string(tag(dt_pltrel).value_or(0)) + ", not " +
           std::to_string(table_tag));
    if (!tag(dt_pltrelsz)) fail("its dynamic section gives its routine relocations' place but not their size");
    read_relocation_table(*plt, *tag(dt_pltrelsz), m.rela, 0, "its routine relocations");
  }
  if (tag(dt_relr).has_value() != tag(dt_relrsz).has_value())
    fail("its dynamic section gives half of its relative relocations' place and size");
  if (auto relr = tag(dt_relr)) read_relr(*relr, *tag(dt_relrsz));
}

void ElfReader::read_relocation_table(std::uint64_t address, std::uint64_t size, bool rela,
                                      std::uint64_t counted_relative, const std::string& what) {
  const Machine& m = *machine_;
  const int w = layout_->word;
  const std::uint64_t entry = (rela ? 3 : 2) * w;
  if (size % entry) fail(what + "' size " + std::to_string(size) + " is not a whole number of entries");
  const Fields table = at(address, size, what);
  if (counted_relative > size / entry)
    fail(what + " count " + std::to_string(counted_relative) + " relative ones among " + std::to_string(size / entry));
  for (std::uint64_t i = 0; i < size / entry; ++i) {
    const std::uint64_t offset = word(table, i * entry), info = word(table, i * entry + w);
    const Relocation r{.offset = offset,
                       .symbol = w == 8 ? info >> 32 : info >> 8,
                       .addend = rela ? word(table, i * entry + 2 * w) : 0,
                       .type = static_cast<std::uint32_t>(w == 8 ? info & 0xffffffff : info & 0xff)};
    const std::string which = what + ", entry " + std::to_string(i + 1);
    if (std::find(m.types.begin(), m.types.end(), r.type) == m.types.end())
      fail(which + ": type " + std::to_string(r.type) + ", which the loader does not apply to a shared object");
    // The loader takes the first of them as relative without reading their type.
    if (i < counted_relative && r.type != m.relative)
      fail(which + " is counted as relative but is of type " + std::to_string(r.type));
    if (r.type == 0) continue;
    // A symbol no hash table reaches (one it takes from elsewhere) is read as
    // the relocation names it.
    if (r.symbol >= symbols_) {
      if (r.symbol >= symbol_limit) fail(which + " names symbol " + std::to_string(r.symbol));
      read_symbols_to(r.symbol + 1, false);
    }
    const std::uint64_t width = r.type == m.descriptor ? 2 * w : w;
    const Segment* target = segment_of(r.offset, width);
    if (!target || !(target->flags & pf_w))
      fail(which + " writes " + hex(r.offset) + ", outside its writable segments");
    if (r.type == m.indirect) {
      const std::uint64_t routine = rela ? r.addend : word(at(r.offset, w, which), 0);
      if (!in_code(routine)) fail(which + " calls " + hex(routine) + " for its value, outside its code");
    }
    relocated_[r.offset] = r;
  }
}

// Relative relocations packed as addresses and bitmaps: an even entry is the
// address of a word to relocate, an odd one marks which of the words after
// the last address are relocated too.
void ElfReader::read_relr(std::uint64_t address, std::uint64_t size) {
  const std::uint64_t w = layout_->word;
  if (size % w) fail("its relative relocations' size " + std::to_string(size) + " is not a whole number of words");
  const Fields table = at(address, size, "its relative relocations");
  std::optional<std::uint64_t> next;
  auto relocate = [&](std::uint64_t target, std::uint64_t i) {
    const Segment* s = segment_of(target, w);
    if (!s || !(s->flags & pf_w))
      fail("its relative relocation " + std::to_string(i + 1) + " writes " + hex(target) +
           ", outside its writable segments");
    relr_relocated_.push_back(target);
  };
  for (std::uint64_t i = 0; i < size / w; ++i) {
    const std::uint64_t entry = word(table, i * w);
    if (!(entry & 1)) {
      relocate(entry, i);
      next = entry + w;
      continue;
    }
    if (!next) fail("its relative relocation " + std::to_string(i + 1) + " is a bitmap before any address");
    for (std::uint64_t bit = 1; bit < 8 * w; ++bit)
      if (entry >> bit & 1) relocate(*next + (bit - 1) * w, i);
    *next += (8 * w - 1) * w;
  }
}

void ElfReader::read_routines() {
  for (auto [t, what] : {std::pair{dt_init, "its initialisation routine"}, {dt_fini, "its finalisation routine"}})
    if (auto routine = tag(t); routine && !in_code(*routine)) fail(std::string(what) + " lies outside its code");
  read_routine_array(dt_init_array, dt_init_arraysz, "its initialisation routine");
  read_routine_array(dt_fini_array, dt_fini_arraysz, "its finalisation routine");
}

// Each word of the array as relocated: the loader calls every one.
void ElfReader::read_routine_array(std::uint64_t array_tag, std::uint64_t size_tag, const std::string& what) {
  const auto array = tag(array_tag), size = tag(size_tag);
  if (!array && !size) return;
  if (!array || !size) fail(what + "s' array has " + (array ? "no size" : "a size but no place"));
  const std::uint64_t w = layout_->word;
  if (*size % w || *size / w > init_limit)
    fail(what + "s' array of " + std::to_string(*size) + " bytes is not a whole number of up to " +
         std::to_string(init_limit) + " routines");
  const Fields slots = at(*array, *size, what + "s' array");
  for (std::uint64_t i = 0; i < *size / w; ++i) {
    const std::uint64_t slot = *array + i * w, stored = word(slots, i * w);
    const std::string which = what + " " + std::to_string(i + 1);
    std::optional<std::uint64_t> routine;
    if (auto r = relocated_.find(slot); r != relocated_.end()) {
      const Relocation& rel = r->second;
      const std::uint64_t addend = machine_->rela ? rel.addend : stored;
      if (rel.type == machine_->relative) routine = addend;
      else if (rel.symbol == 0) fail(which + " is relocated by type " + std::to_string(rel.type) + " without a symbol");
      else continue;  // a routine by name, found wherever it is defined
    } else if (std::find(relr_relocated_.begin(), relr_relocated_.end(), slot) != relr_relocated_.end()) {
      routine = stored;
    }
    if (!routine) fail(which + " is not relocated: it would be called at " + hex(stored) + " whatever the base");
    if (!in_code(*routine)) fail(which + ", at " + hex(*routine) + ", lies outside its code");
  }
}

}  // namespace

FileHeaders read_elf_headers(std::span<const std::uint8_t> bytes) { return ElfReader(bytes).read(); }

}  // namespace zavran::panel::header_reading
