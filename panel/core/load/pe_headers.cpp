// A Windows DLL's headers as the system's loader, GetProcAddress, the resource
// functions and the version API follow them (file_headers.h).
#include <algorithm>
#include <cstring>

#include "panel/core/formats/text.h"
#include "panel/core/load/header_bytes.h"

namespace zavran::panel::header_reading {
namespace {

// Section flags.
constexpr std::uint32_t section_holds_code = 0x20;
constexpr std::uint32_t section_executes = 0x20000000, section_reads = 0x40000000, section_writes = 0x80000000;
// The COFF header's characteristics: an image (linked, loadable), and a DLL.
constexpr std::uint16_t file_executable_image = 0x0002, file_dll = 0x2000;
constexpr std::uint16_t pe32_magic = 0x10b, pe32_plus_magic = 0x20b;

// Bounds past which a field is garbage rather than a module's.
constexpr std::uint64_t section_limit = 96;           // the system loader's own
constexpr std::uint64_t image_size_limit = 1u << 30;  // 1 GB
constexpr std::uint64_t export_limit = 65536;         // ordinals are 16 bits
// The import and callback lists end in a zero entry, not at a stated count. These limits stop the
// walk where that entry is missing.
constexpr std::uint64_t import_descriptor_limit = 4096;
constexpr std::uint64_t import_limit = 65536;  // per DLL
constexpr std::uint64_t resource_entry_limit = 65536;
constexpr std::uint64_t tls_callback_limit = 64;
constexpr std::size_t name_limit = 4096;  // an exported or imported name
constexpr std::size_t dll_name_limit = 256;

// The data directories, by index.
enum Directory : int {
  export_directory = 0,
  import_directory = 1,
  resource_directory = 2,
  certificate_directory = 4,  // a file offset, not an address
  relocation_directory = 5,
  global_pointer_directory = 8,
  tls_directory = 9,
  load_config_directory = 10,
  bound_import_directory = 11,
  runtime_directory = 14,  // a managed (.NET) image's
};
// Indexed by directory number, so the order must match Directory's values. read_headers refuses
// more than 16 directories, which keeps the index inside this array.
const char* const directory_names[16] = {"export table",           "import table",
                                         "resource tree",          "exception table",
                                         "certificate table",      "relocation table",
                                         "debug directory",        "architecture directory",
                                         "global pointer",         "thread-local storage record",
                                         "load configuration",     "bound import table",
                                         "import address table",   "delay import table",
                                         "managed runtime header", "reserved directory"};

// One entry of the section table, tying a stretch of the image to the stretch of the file that
// fills it. read_sections makes these, and the address lookups of PeReader search them.
struct Section {
  std::string name;                     // as a message shows it
  std::uint64_t address = 0, size = 0;  // in the image: size is its virtual size
  // The section's place in the file. raw_size may be less than size, as with 0x1000 of 0x1800
  // bytes, which leaves 0x800 zeros at the end. It may also be more, as with 0x200 for 0x120,
  // where the surplus is padding outside the section's memory.
  std::uint64_t offset = 0, raw_size = 0;
  std::uint32_t flags = 0;
  std::uint64_t end() const { return address + size; }
  // The part of the section whose bytes come from the file; the rest is zeros.
  std::uint64_t file_end() const { return address + std::min(size, raw_size); }
};

// "resource (2, 0x1000, 0x409)": a resource as its three levels name it.
std::string resource_name(const Resource& r, int depth) {
  // A level named by text shows the text, and otherwise its number. depth is the deepest level
  // already read, so that a fault high in the tree does not print levels still unset.
  auto level = [](std::uint32_t id, const std::string& name) { return name.empty() ? hex(id) : "\"" + name + "\""; };
  std::string out = "resource (" + level(r.type, r.type_name);
  if (depth >= 1) out += ", " + level(r.name, r.name_name);
  if (depth >= 2) out += ", " + hex(r.language);
  return out + ")";
}

// Reads one DLL in stages that fill shared fields: the headers give the sizes and word width, the
// sections make addresses findable, and the directories are followed with both. The code after a
// check relies on fail not returning, so a later stage may take for granted what an earlier one
// checked.
class PeReader {
 public:
  // The reader holds views of the caller's bytes and no copy, so the bytes must outlive it.
  explicit PeReader(std::span<const std::uint8_t> bytes) : file_(bytes), bytes_(bytes) {}

  // The order matters: read_sections needs the table's place and the alignments from read_headers,
  // and read_directories needs sections_ complete. out_ is moved from at the end, so a reader
  // serves for one call.
  FileHeaders read() {
    read_headers();
    read_sections();
    read_directories();
    read_checksum();
    return std::move(out_);
  }

 private:
  void read_headers();
  void read_sections();
  void read_directories();
  void read_exports(std::uint64_t address, std::uint64_t size);
  void read_imports(std::uint64_t address);
  void read_relocations(std::uint64_t address, std::uint64_t size);
  void read_resources(std::uint64_t address, std::uint64_t size);
  void read_resource_directory(std::uint64_t base, std::uint64_t size, std::uint64_t at, int depth, Resource resource,
                               std::uint64_t& entries);
  void read_version_record(const Resource& r);
  void read_tls(std::uint64_t address);
  void read_load_config(std::uint64_t address);
  void read_checksum();

  // The section whose memory holds [address, address + size), or null.
  const Section* section_of(std::uint64_t address, std::uint64_t size) const {
    // The first comparison keeps the subtraction from wrapping. Sections are measured by their
    // size in memory, zero-filled tail included. The headers belong to no section, so an address
    // there gives null, as does a range that crosses from one section into the next.
    for (const Section& s : sections_)
      if (address >= s.address && fits(address - s.address, size, s.size)) return &s;
    return nullptr;
  }
  // Tests the first byte alone, as the headers give a routine's start but not its length. What
  // counts is the execute flag, not the flag that says the section holds code.
  bool in_code(std::uint64_t address) const {
    const Section* s = section_of(address, 1);
    return s && (s->flags & section_executes);
  }
  // The whole range must lie in one section with the write flag. It serves for places the system's
  // loader fills in, such as the thread-local slot index and the security cookie.
  bool in_writable(std::uint64_t address, std::uint64_t size) const {
    const Section* s = section_of(address, size);
    return s && (s->flags & section_writes);
  }
  // Where the file holds [address, address + size) of the image: in the
  // headers, or in the part of one section that comes from the file.
  std::uint64_t file_offset(std::uint64_t address, std::uint64_t size, const std::string& what) const {
    // The headers are mapped unchanged at the image's start, so there an address is also the file
    // offset. In a section the distance from its start carries over: with address 0x1000 and
    // offset 0x400, 0x1010 is found at 0x410.
    if (fits(address, size, headers_size_)) return address;
    for (const Section& s : sections_)
      if (address >= s.address && fits(address - s.address, size, s.file_end() - s.address))
        return s.offset + (address - s.address);
    // Bytes in a section's zero-filled tail end here too, as does a range across two sections:
    // neither is one run of the file's bytes.
    fail(what + ": " + std::to_string(size) + " bytes at " + hex(address) + ", outside the image's file bytes");
  }
  // The view holds exactly size bytes and starts at address, so offsets into it are those of the
  // record itself. A caller that wants just the check may drop the result.
  Fields at(std::uint64_t address, std::uint64_t size, const std::string& what) const {
    return Fields(bytes_.subspan(file_offset(address, size, what), size));
  }
  // A NUL-terminated name at address, within limit bytes, inside the image. A
  // name may end in the zeros a section is filled with past its file bytes.
  std::string name_at(std::uint64_t address, std::size_t limit, const std::string& what) const;
  // An address the headers give as a virtual address (at the preferred base).
  std::uint64_t from_base(std::uint64_t va, const std::string& what) const {
    // With a base of 0x10000000, 0x10002010 becomes 0x2010. The upper end is left to the caller,
    // which looks the result up in the sections. Where zero means absent, the caller must test for
    // it first, since zero lies below the base and would be refused.
    if (va < out_.preferred_base)
      fail(what + " " + hex(va) + " lies below the image's base " + hex(out_.preferred_base));
    return va - out_.preferred_base;
  }
  // Reads a field as wide as the module's own addresses, 4 or 8 bytes, so that one routine can
  // follow both PE32 and PE32+ records.
  std::uint64_t word(const Fields& f, std::uint64_t at, const std::string& what) const {
    return f.field(at, out_.word_bits / 8, what);
  }

  // file_ and bytes_ cover the same bytes: file_ reads fields with their bounds checked, and
  // bytes_ is what smaller views are cut from.
  Fields file_;
  std::span<const std::uint8_t> bytes_;
  FileHeaders out_;
  std::vector<Section> sections_;
  // The first, second and fourth are offsets in the file, not image addresses; optional_size_ is
  // the length the COFF header states.
  std::uint64_t coff_ = 0, optional_ = 0, optional_size_ = 0, section_table_ = 0;
  // entry_ is an address from the image's start, and zero means the module has no entry point.
  std::uint64_t headers_size_ = 0, section_alignment_ = 0, file_alignment_ = 0, entry_ = 0;
  std::uint32_t directory_count_ = 0;
};

// Looks for the end of the name first in bytes the file holds, then in the zeros that follow them
// in memory. That is why it does not go through at, which refuses a range reaching past the file
// bytes.
std::string PeReader::name_at(std::uint64_t address, std::size_t limit, const std::string& what) const {
  const Section* s = section_of(address, 1);
  // No section holds the headers, so a name there is searched for up to their end. read_headers
  // has already seen that headers_size_ lies within the file.
  if (!s && address < headers_size_) {
    if (auto text = terminated_text(bytes_.subspan(address, headers_size_ - address), limit)) return *text;
    fail(what + " at " + hex(address) + " runs on past the headers");
  }
  if (!s) fail(what + " at " + hex(address) + " lies outside the image");
  // The number of file bytes from address to the end of the section's file part. A name that
  // starts in the zero-filled tail has none: the view is then empty, cut at offset 0, and the name
  // comes out as an empty string.
  const std::uint64_t file_part = address < s->file_end() ? s->file_end() - address : 0;
  const auto from = bytes_.subspan(file_part ? s->offset + (address - s->address) : 0, file_part);
  if (auto text = terminated_text(from, limit)) return *text;
  // The zeros past the file bytes end it, if it reaches them within the limit.
  if (file_part < limit && s->end() > address + file_part)
    return std::string(reinterpret_cast<const char*>(from.data()), from.size());
  // Two causes come here: the file bytes reach the limit without a NUL, or the section ends right
  // where its file bytes do, leaving no zero to end the name.
  fail(what + " at " + hex(address) + " runs on past " +
       (file_part >= limit ? std::to_string(limit) + " bytes" : "the end of its section " + s->name));
}

void PeReader::read_headers() {
  // The DOS header keeps the offset of the PE header at 0x3c. The offset comes from the file, so
  // it is checked before the signature is read through it.
  const std::uint64_t pe = file_.u32(0x3c, "the DOS header");
  if (!file_.holds(pe, 4)) fail("its PE header's offset " + hex(pe) + " lies past the end of the file");
  if (file_.u32(pe, "the PE signature") != 0x00004550)
    fail("no PE signature at " + hex(pe) + ", where the DOS header points");
  // The COFF header follows the four signature bytes and is 20 bytes long. The machine is stored
  // here without being judged; read_loadable_headers compares it with this build's.
  coff_ = pe + 4;
  out_.kind = FileKind::windows_dll;
  out_.machine = file_.u16(coff_, "the COFF header");
  const std::uint16_t section_count = file_.u16(coff_ + 2, "the COFF header");
  optional_size_ = file_.u16(coff_ + 16, "the COFF header");
  const std::uint16_t characteristics = file_.u16(coff_ + 18, "the COFF header");
  if (section_count == 0 || section_count > section_limit)
    fail("its COFF header counts " + std::to_string(section_count) + " sections; a DLL has 1 to " +
         std::to_string(section_limit));
  if (!(characteristics & file_executable_image) || !(characteristics & file_dll))
    fail("its COFF header's characteristics " + hex(characteristics) + " do not mark a DLL (0x2000) image (0x0002)");

  optional_ = coff_ + 20;
  const std::uint16_t magic = file_.u16(optional_, "the optional header");
  if (magic != pe32_magic && magic != pe32_plus_magic)
    fail("its optional header's magic " + hex(magic) + " is neither PE32 (0x10B) nor PE32+ (0x20B)");
  // The magic decides the width of addresses, and with it the layout of the records read later:
  // the optional header, imports, relocations, thread-local storage and load configuration.
  out_.word_bits = magic == pe32_magic ? 32 : 64;
  // Where the directory table starts, which is also the length of the fixed fields before it. The
  // number of directories is the last of those fields, at 92 or 108.
  const std::uint64_t directories = magic == pe32_magic ? 96 : 112;
  if (optional_size_ < directories)
    fail("its optional header of " + std::to_string(optional_size_) + " bytes is shorter than its fields (" +
         std::to_string(directories) + ")");
  if (!file_.holds(optional_, optional_size_))
    fail("the file ends (" + std::to_string(file_.size()) + " bytes) inside the optional header");
  // The fixed fields fit in this view, since optional_size_ was checked against them above. The
  // base is 4 bytes at 28 in PE32 and 8 bytes at 24 in PE32+; the other fields read here have the
  // same offsets in both.
  const Fields optional(bytes_.subspan(optional_, optional_size_));
  entry_ = optional.u32(16, "");
  out_.preferred_base = magic == pe32_magic ? optional.u32(28, "") : optional.u64(24, "");
  section_alignment_ = optional.u32(32, "");
  file_alignment_ = optional.u32(36, "");
  out_.image_size = optional.u32(56, "");
  headers_size_ = optional.u32(60, "");
  directory_count_ = optional.u32(directories - 4, "");
  // The bound also protects the arrays of 16 that read_directories indexes by directory number.
  if (directory_count_ > 16)
    fail("its optional header counts " + std::to_string(directory_count_) + " data directories, more than 16");
  // A PE32+ header with 16 directories needs 112 + 8 * 16 = 240 bytes. This check lets
  // read_directories cut its 8-byte entries without testing again.
  if (directories + 8 * directory_count_ > optional_size_)
    fail("its " + std::to_string(directory_count_) + " data directories run past its optional header's " +
         std::to_string(optional_size_) + " bytes");

  // read_sections rounds addresses by one alignment and divides file offsets by the other, so both
  // are settled first. A file alignment below 0x200 passes only with sections aligned to less than
  // 0x1000, the size of a page.
  if (!is_power_of_two(section_alignment_) || !is_power_of_two(file_alignment_) || file_alignment_ > section_alignment_ ||
      file_alignment_ > 0x10000 || (section_alignment_ >= 0x1000 && file_alignment_ < 0x200))
    fail("its alignments (sections " + hex(section_alignment_) + ", file " + hex(file_alignment_) +
         ") are not powers of two with the file's from 0x200 to 0x10000 and no greater than the sections'");
  // Windows places images on 64 KB boundaries. A nonzero base also lets from_base refuse a zero
  // address.
  if (out_.preferred_base == 0 || out_.preferred_base % 0x10000)
    fail("its preferred base " + hex(out_.preferred_base) + " is not a nonzero multiple of 64 KB");
  if (out_.image_size == 0 || out_.image_size > image_size_limit)
    fail("its image size " + hex(out_.image_size) + " is not between 1 byte and 1 GB");
  // An image may end exactly at 4 GB: 0x10000 bytes at 0xFFFF0000 give 0x100000000, which is not
  // greater.
  if (out_.word_bits == 32 && out_.preferred_base + out_.image_size > 0x100000000)
    fail("its image (" + hex(out_.image_size) + " bytes at " + hex(out_.preferred_base) + ") runs past 4 GB");
  // The section table starts after the optional header's stated length, not after the fields known
  // here, so a longer header moves it.
  section_table_ = optional_ + optional_size_;
  const std::uint64_t table_end = section_table_ + 40 * std::uint64_t{section_count};
  if (!file_.holds(section_table_, table_end - section_table_))
    fail("its section table (" + std::to_string(section_count) + " sections) runs past the end of the file");
  // Both ends count: the section table must lie in the headers, and the headers in the file.
  // file_offset and name_at later use headers_size_ as a bound without comparing it with the file
  // again.
  if (headers_size_ < table_end || headers_size_ > file_.size())
    fail("its headers' size " + hex(headers_size_) + " does not hold its section table (to " + hex(table_end) +
         ") within the file");
  out_.sections = section_count;
}

// Checks that the sections cover the image in order and without overlap, which lets section_of
// take the first match. Each accepted section goes both into sections_, for lookups during
// reading, and into out_.memory, for the caller.
void PeReader::read_sections() {
  // Where the next section must start. Headers of 0x400 bytes with an alignment of 0x1000 put the
  // first at 0x1000.
  std::uint64_t next = aligned_up(headers_size_, section_alignment_);
  // The headers are mapped with the image, so they count as its memory although no section holds
  // them.
  out_.memory.push_back({.begin = 0, .end = headers_size_});
  for (std::uint64_t i = 0; i < out_.sections; ++i) {
    const Fields h(bytes_.subspan(section_table_ + 40 * i, 40));
    Section s;
    // A name of all eight bytes has no NUL.
    const std::string name(reinterpret_cast<const char*>(h.bytes(0, 8).data()), 8);
    // find gives npos for a name of eight full bytes, and substr then keeps them whole.
    s.name = "section " + std::to_string(i + 1) + " (" + shown_text(name.substr(0, name.find('\0'))) + ")";
    const std::uint32_t virtual_size = h.u32(8, "");
    s.address = h.u32(12, "");
    s.raw_size = h.u32(16, "");
    s.offset = h.u32(20, "");
    s.flags = h.u32(36, "");
    // A virtual size of zero means that the size in the file stands for it.
    s.size = virtual_size ? virtual_size : s.raw_size;
    // A section without size would leave next where it was, and the following section would have
    // to start at the same address.
    if (s.size == 0) fail(s.name + " has no size");
    // The loader maps the sections one after another, each where the one
    // before it ends, rounded up to the alignment.
    if (s.address != next)
      fail(s.name + " starts at " + hex(s.address) + ", not at " + hex(next) + " where " +
           (i ? "the section before it ends" : "the headers end"));
    // A section with no file bytes is zeros throughout, so its offset is not looked at.
    if (s.raw_size) {
      if (s.offset % file_alignment_)
        fail(s.name + "'s file bytes at " + hex(s.offset) + " are not aligned to " + hex(file_alignment_));
      if (!file_.holds(s.offset, s.raw_size))
        fail(s.name + "'s " + std::to_string(s.raw_size) + " bytes at " + hex(s.offset) +
             " run past the end of the file (" + std::to_string(file_.size()) + " bytes)");
    }
    // What the loader maps without read access, or code without execute
    // access, faults when the module's code touches it.
    if (!(s.flags & section_reads)) fail(s.name + " is not readable (flags " + hex(s.flags) + ")");
    if ((s.flags & section_holds_code) && !(s.flags & section_executes))
      fail(s.name + " holds code but is not executable (flags " + hex(s.flags) + ")");
    // A section of 0x1234 bytes at 0x1000 ends at 0x2234, so the next must start at 0x3000 when
    // the alignment is 0x1000.
    next = aligned_up(s.end(), section_alignment_);
    if (s.end() > out_.image_size)
      fail(s.name + " (to " + hex(s.end()) + ") runs past the image's size " + hex(out_.image_size));
    // The range stops at the section's own end, not at next, so the padding before the following
    // section is not listed as memory.
    out_.memory.push_back({.begin = s.address,
                           .end = s.end(),
                           .writable = (s.flags & section_writes) != 0,
                           .code = (s.flags & section_executes) != 0});
    sections_.push_back(std::move(s));
  }
  // The stated size must equal the last section's end rounded up, neither more nor less: 0x3000 in
  // the example of 0x2234.
  if (next != out_.image_size)
    fail("its image size " + hex(out_.image_size) + " is not where its last section ends (" + hex(next) + ")");
  // This waits for the loop to end, since in_code searches sections_ and the entry point may lie
  // in whichever section executes.
  if (entry_ && !in_code(entry_)) fail("its entry point " + hex(entry_) + " lies outside its code");
}

// Goes over the table twice: first it checks where the directories lie, then it follows those it
// has a reader for. The others, such as the debug directory, have just their place checked.
void PeReader::read_directories() {
  const std::uint64_t table = optional_ + (out_.word_bits == 32 ? 96 : 112);
  // The array starts as zeros, so a directory past directory_count_ looks absent to the second
  // pass.
  struct Entry {
    std::uint64_t address, size;
  } entries[16] = {};
  for (std::uint32_t i = 0; i < directory_count_; ++i) {
    const Fields d(bytes_.subspan(table + 8 * i, 8));
    entries[i] = {d.u32(0, ""), d.u32(4, "")};
    const std::string name = std::string("its ") + directory_names[i];
    const auto [address, size] = entries[i];
    if (address == 0 && size == 0) continue;
    if (i == runtime_directory) fail("it is a managed (.NET) image: its runtime header is set");
    if (i == global_pointer_directory) continue;  // an address alone, read by no loader of this machine
    // Certificates are not mapped into the image, so their place is compared with the file and not
    // looked up in the sections.
    if (i == certificate_directory) {
      if (!file_.holds(address, size))
        fail(name + " (" + std::to_string(size) + " bytes at file offset " + hex(address) +
             ") runs past the end of the file");
      continue;
    }
    // This table sits between the section table and the first section, so it must lie within the
    // headers.
    if (i == bound_import_directory) {
      if (!fits(address, size, headers_size_))
        fail(name + " (" + std::to_string(size) + " bytes at " + hex(address) + ") lies outside the headers");
      continue;
    }
    if (address == 0 || size == 0)
      fail(name + " has " + (address ? "no size" : "a size but no address") + " (" + std::to_string(size) +
           " bytes at " + hex(address) + ")");
    // Called for its check alone: it fails unless the whole directory comes from the file.
    at(address, size, name);
  }
  // A nonzero address is enough to go by here, since the first pass refused one without a size for
  // the directories read below.
  if (entries[export_directory].address)
    read_exports(entries[export_directory].address, entries[export_directory].size);
  if (entries[import_directory].address) read_imports(entries[import_directory].address);
  if (entries[relocation_directory].address)
    read_relocations(entries[relocation_directory].address, entries[relocation_directory].size);
  if (entries[resource_directory].address)
    read_resources(entries[resource_directory].address, entries[resource_directory].size);
  if (entries[tls_directory].address) read_tls(entries[tls_directory].address);
  if (entries[load_config_directory].address) read_load_config(entries[load_config_directory].address);
}

void PeReader::read_exports(std::uint64_t address, std::uint64_t size) {
  // The export record is 40 bytes: its counts are at 20 and 24, and the addresses of its three
  // lists at 28, 32 and 36.
  const Fields d = at(address, 40, "its export table");
  name_at(d.u32(12, ""), dll_name_limit, "its export table's own name");
  const std::uint64_t functions = d.u32(20, ""), names = d.u32(24, "");
  if (functions > export_limit)
    fail("its export table counts " + std::to_string(functions) + " addresses, more than " + std::to_string(export_limit));
  if (names > functions)
    fail("its export table counts " + std::to_string(names) + " names for " + std::to_string(functions) + " addresses");
  // The three lists work together: entry i of the names and entry i of the ordinals belong to one
  // export, and the ordinal picks its entry in the addresses.
  const Fields addresses = at(d.u32(28, ""), 4 * functions, "its export table's addresses");
  const Fields name_list = at(d.u32(32, ""), 4 * names, "its export table's names");
  const Fields ordinals = at(d.u32(36, ""), 2 * names, "its export table's name ordinals");
  // An export that points back into the export table is no routine or record but text naming
  // another DLL's export. The subtraction comes after the comparison, so it cannot wrap.
  auto forwarded = [&](std::uint64_t target) { return target >= address && target - address < size; };
  // A zero address is an unused ordinal and passes. The other addresses must lie in a section, or
  // be a forwarding text that ends.
  for (std::uint64_t i = 0; i < functions; ++i) {
    const std::uint64_t target = addresses.u32(4 * i, "");
    const std::string what = "its exported address " + std::to_string(i + 1);
    if (forwarded(target)) name_at(target, name_limit, what + "'s forwarding");
    else if (target && !section_of(target, 1)) fail(what + ", " + hex(target) + ", lies outside the image");
  }
  std::string previous;
  for (std::uint64_t i = 0; i < names; ++i) {
    const std::string name = name_at(name_list.u32(4 * i, ""), name_limit, "its exported name " + std::to_string(i + 1));
    // GetProcAddress searches the names by halves: out of order, some are never found.
    if (i && std::strcmp(previous.c_str(), name.c_str()) >= 0)
      fail("its exported names are out of order (\"" + shown_text(previous) + "\", then \"" + shown_text(name) + "\")");
    // The stored ordinal counts from zero and is used directly as an index, so it must be below
    // the number of addresses.
    const std::uint16_t ordinal = ordinals.u16(2 * i, "");
    if (ordinal >= functions)
      fail("its exported name \"" + shown_text(name) + "\" has ordinal " + std::to_string(ordinal) + " of " +
           std::to_string(functions));
    const std::uint64_t target = addresses.u32(4 * std::uint64_t{ordinal}, "");
    // A forwarded export is left out, because its address leads to text and not to something this
    // module holds. The format states no size for an export, so none is given.
    if (!forwarded(target)) out_.exports.push_back({.name = name, .address = target, .size = std::nullopt});
    previous = name;
  }
}

// Follows the descriptors up to the one of zeros that ends them, and for each DLL its list of
// imports up to a zero entry. The directory's stated size plays no part, so it is not passed in.
void PeReader::read_imports(std::uint64_t address) {
  const std::uint64_t width = out_.word_bits / 8;
  // The top bit of an entry marks an import by number: bit 31 in a 32-bit module, bit 63 in a
  // 64-bit one.
  const std::uint64_t by_ordinal = std::uint64_t{1} << (out_.word_bits - 1);
  for (std::uint64_t i = 0;; ++i) {
    if (i == import_descriptor_limit)
      fail("its import table has no end within " + std::to_string(import_descriptor_limit) + " DLLs");
    const std::string what = "its import descriptor " + std::to_string(i + 1);
    const Fields d = at(address + 20 * i, 20, what);
    const std::uint64_t lookup = d.u32(0, ""), name = d.u32(12, ""), bound = d.u32(16, "");
    // A missing name or address table ends the list, but just when the other bytes are zero as
    // well. A half-filled descriptor is refused, so that it does not quietly cut the list short.
    if (name == 0 || bound == 0) {
      for (int k = 0; k < 20; ++k)
        if (d.u8(k, "")) fail(what + " is neither a DLL's (a name and an address table) nor the end (all zero)");
      return;
    }
    const std::string dll = name_at(name, dll_name_limit, what + "'s DLL name");
    const std::string of = "its imports from \"" + shown_text(dll) + "\"";
    // A DLL may come without a lookup table. Its address table then holds the same entries until
    // the loader writes over them.
    const std::uint64_t names = lookup ? lookup : bound;
    // n is kept after the loop to measure the address table, ending zero included: three imports
    // in a 64-bit module take 8 * 4 = 32 bytes.
    std::uint64_t n = 0;
    for (;; ++n) {
      if (n == import_limit) fail(of + " have no end within " + std::to_string(import_limit));
      const std::uint64_t entry = word(at(names + width * n, width, of), 0, "");
      if (entry == 0) break;
      if (entry & by_ordinal) continue;
      // A name's address has 31 bits. In a 32-bit module bit 31 has already been taken as the
      // ordinal mark, so this refuses just 64-bit entries with something set between bit 31 and
      // bit 62.
      if (entry >= 0x80000000) fail(of + ": entry " + std::to_string(n + 1) + " names neither an ordinal nor a name");
      // The entry leads to a two-byte hint with the name right after it, hence entry + 2 below.
      at(entry, 2, of + ": entry " + std::to_string(n + 1) + "'s hint");
      name_at(entry + 2, name_limit, of + ": entry " + std::to_string(n + 1) + "'s name");
    }
    // The loader writes each routine's address into the address table.
    if (!section_of(bound, width * (n + 1)))
      fail(of + ": the address table (" + std::to_string(n + 1) + " entries at " + hex(bound) +
           ") lies outside the image");
    out_.imports.push_back(dll);
  }
}

// Walks the blocks of places the loader changes when the image is not at its preferred base. Each
// block has an 8-byte head, with a page address and the block's length, and then two-byte entries.
void PeReader::read_relocations(std::uint64_t address, std::uint64_t size) {
  const Fields table = at(address, size, "its relocation table");
  const int absolute = 0, high_low = 3, dir64 = 10;
  // An address is patched whole, so the type must match the module's word size: 3 for 32 bits, 10
  // for 64.
  const int own = out_.word_bits == 32 ? high_low : dir64;
  std::uint64_t at_block = 0;
  for (std::uint64_t block = 1; at_block < size; ++block) {
    const std::string what = "its relocation block " + std::to_string(block);
    if (!table.holds(at_block, 8)) fail(what + " runs past the table's end");
    const std::uint64_t page = table.u32(at_block, ""), length = table.u32(at_block + 4, "");
    // The length must hold its own 8-byte head, which also guarantees that at_block moves on and
    // the loop ends. It must be even, as entries take two bytes: a length of 12 means two of them.
    if (length < 8 || length % 2 || !table.holds(at_block, length))
      fail(what + " claims " + std::to_string(length) + " bytes, which do not fit the table's " + std::to_string(size));
    for (std::uint64_t k = 8; k < length; k += 2) {
      const std::uint16_t entry = table.u16(at_block + k, "");
      // The upper four bits are the type and the lower twelve the offset in the page. Entry 0x3010
      // in the block for page 0x2000 is type 3 and changes the address at 0x2010.
      const int type = entry >> 12;
      // Type 0 is padding that brings a block to a multiple of four bytes, and changes nothing.
      if (type == absolute) continue;
      if (type != own)
        fail(what + ", entry " + std::to_string((k - 8) / 2 + 1) + ": type " + std::to_string(type) + ", not " +
             std::to_string(own) + " (a " + std::to_string(out_.word_bits) + "-bit address)");
      const std::uint64_t target = page + (entry & 0xfff);
      if (!section_of(target, out_.word_bits / 8))
        fail(what + ", entry " + std::to_string((k - 8) / 2 + 1) + ": it changes " + hex(target) +
             ", outside the image's sections");
    }
    at_block += length;
  }
}

void PeReader::read_resources(std::uint64_t address, std::uint64_t size) {
  // One count serves the whole tree. Several entries may point to the same directory, which is
  // then read again for each, so the total has to be bounded and not just the size of one
  // directory.
  std::uint64_t entries = 0;
  read_resource_directory(address, size, 0, 0, {}, entries);
}

// One directory of the resource tree: its entries name types at depth 0, names
// at 1 and languages at 2, whose entries are the resources themselves. Every
// offset is from the tree's start and lies within it.
void PeReader::read_resource_directory(std::uint64_t base, std::uint64_t size, std::uint64_t offset, int depth,
                                       Resource resource, std::uint64_t& entries) {
  const Fields tree = at(base, size, "its resource tree");
  const char* const level[] = {"type", "name", "language"};
  // A fault is told by the path that led here. At the root no level has been read yet, so the tree
  // itself is named.
  const std::string where = depth == 0 ? std::string("its resource tree") : resource_name(resource, depth - 1);
  if (!tree.holds(offset, 16)) fail(where + ": a directory at " + hex(offset) + " runs past the tree's end");
  // The 16-byte head ends in two counts, of entries named by text and of entries named by number.
  // They follow each other in one list.
  const std::uint64_t count = std::uint64_t{tree.u16(offset + 12, "")} + tree.u16(offset + 14, "");
  if (!tree.holds(offset + 16, 8 * count))
    fail(where + ": its directory's " + std::to_string(count) + " entries run past the tree's end");
  entries += count;
  if (entries > resource_entry_limit)
    fail("its resource tree holds more than " + std::to_string(resource_entry_limit) + " entries");
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t e = offset + 16 + 8 * i;
    const std::uint32_t id = tree.u32(e, ""), target = tree.u32(e + 4, "");
    // Each entry starts from a copy of its parent's path, so that what one sets does not carry
    // over to the next.
    Resource r = resource;
    std::uint32_t& number = depth == 0 ? r.type : depth == 1 ? r.name : r.language;
    // With the top bit set, the rest is the offset of a text in the tree: a 16-bit length in
    // characters, then the characters, two bytes each.
    if (id & 0x80000000) {
      const std::uint64_t text = id & 0x7fffffff;
      // Where even the length does not fit, it counts as 0, and the check below fails on the two
      // bytes of the length itself.
      const std::uint64_t length = tree.holds(text, 2) ? tree.u16(text, "") : 0;
      if (!tree.holds(text, 2 + 2 * length))
        fail(where + ": the " + level[depth] + " name of entry " + std::to_string(i + 1) + " runs past the tree's end");
      std::string name;
      for (std::uint64_t c = 0; c < length; ++c) {
        const std::uint16_t unit = tree.u16(text + 2 + 2 * c, "");
        // Characters beyond ASCII become a question mark, so two different names can look alike
        // here.
        name += unit < 0x80 ? static_cast<char>(unit) : '?';
      }
      if (depth == 2) fail(where + ": a language named by text (\"" + shown_text(name) + "\")");
      (depth == 0 ? r.type_name : r.name_name) = shown_text(name);
      number = 0;
    } else {
      if (id > 0xffff)
        fail(where + ": the " + std::string(level[depth]) + " id " + hex(id) + " of entry " + std::to_string(i + 1) +
             " is more than 16 bits");
      number = id;
    }
    const bool directory = target & 0x80000000;
    // The first two levels must lead to directories and the third to a resource. This also ends
    // the recursion: no call goes deeper than depth 2.
    if (directory != (depth < 2))
      fail(resource_name(r, depth) + ": " +
           (directory ? "a directory below the language level" : "a resource above the language level"));
    if (directory) {
      read_resource_directory(base, size, target & 0x7fffffff, depth + 1, r, entries);
      continue;
    }
    if (!tree.holds(target, 16))
      fail(resource_name(r, depth) + ": its entry at " + hex(target) + " runs past the tree's end");
    // Unlike the other offsets in the tree, this one counts from the image's start, so it goes
    // through file_offset, which also refuses a resource whose bytes the file does not hold.
    r.address = tree.u32(target, "");
    r.size = tree.u32(target + 4, "");
    r.offset = file_offset(r.address, r.size, resource_name(r, depth));
    // Version records are known by number, so a type named by text is passed over. This comes
    // before the push, which moves r away.
    if (r.type == 16 && r.type_name.empty()) read_version_record(r);
    out_.resources.push_back(std::move(r));
  }
}

// The version record (resource type 16), as the version API walks it: nodes
// of a length, a value's length and a type, then a key, a value and child
// nodes, each aligned to four bytes and each within its parent.
void PeReader::read_version_record(const Resource& r) {
  const Fields record = at(r.address, r.size, resource_name(r, 2));
  // end is where the parent of the node ends, or the record for the root. The node's own end is
  // worked out once its length has been read.
  struct Node {
    std::uint64_t at, end;
  };
  // A list of nodes still to read takes the place of recursion, so deep nesting in the file does
  // not use up the call stack.
  std::vector<Node> pending{{0, r.size}};
  std::size_t nodes = 0;
  while (!pending.empty()) {
    const Node parent = pending.back();
    pending.pop_back();
    const std::string what = resource_name(r, 2) + ": the version node at " + hex(parent.at);
    if (++nodes > resource_entry_limit)
      fail(resource_name(r, 2) + " holds more than " + std::to_string(resource_entry_limit) + " nodes");
    if (!record.holds(parent.at, 6) || parent.end - parent.at < 6) fail(what + " runs past its parent's end");
    const std::uint64_t length = record.u16(parent.at, ""), value_length = record.u16(parent.at + 2, "");
    const std::uint16_t type = record.u16(parent.at + 4, "");
    if (length < 6 || length > parent.end - parent.at)
      fail(what + " claims " + std::to_string(length) + " bytes, which do not fit its parent");
    const std::uint64_t end = parent.at + length;
    // The key is 16-bit characters up to a zero one. For the root's key, VS_VERSION_INFO, p goes
    // from 6 past 30 bytes to 36; the zero makes it 38, and alignment 40.
    std::uint64_t p = parent.at + 6;
    while (p + 2 <= end && record.u16(p, "")) p += 2;
    if (p + 2 > end) fail(what + ": its key runs past the node's end");
    // Alignment is from the record's start, as the version API counts it.
    p = aligned_up(p + 2, 4);
    // Type 1 is text, whose length is counted in 16-bit characters and not in bytes: a value
    // length of 5 is 10 bytes.
    const std::uint64_t value_bytes = type == 1 ? 2 * value_length : value_length;
    // p is compared with end first, as alignment may have carried it past and end - p would wrap.
    if (p > end || value_bytes > end - p)
      fail(what + ": its value of " + std::to_string(value_bytes) + " bytes runs past the node's end");
    for (std::uint64_t child = aligned_up(p + value_bytes, 4); child < end;) {
      if (end - child < 6) fail(what + ": a child runs past the node's end");
      const std::uint64_t child_length = record.u16(child, "");
      // A shorter length, zero above all, could leave child where it is and the loop without an
      // end.
      if (child_length < 6)
        fail(what + ": a child at " + hex(child) + " claims " + std::to_string(child_length) + " bytes");
      // Just the start of the child is settled here. Whether its length fits in this node is
      // checked when it is taken from the list, against the end passed along.
      pending.push_back({child, end});
      child = aligned_up(child + child_length, 4);
    }
  }
}

void PeReader::read_tls(std::uint64_t address) {
  const std::uint64_t width = out_.word_bits / 8;
  // The record is four addresses and two 32-bit fields: 24 bytes in a 32-bit module and 40 in a
  // 64-bit one. The addresses are virtual ones, so each goes through from_base before it is looked
  // up.
  const Fields d = at(address, 4 * width + 8, "its thread-local storage record");
  const std::uint64_t start = from_base(word(d, 0, ""), "its thread-local data"),
                      end = from_base(word(d, width, ""), "its thread-local data's end");
  // The order of the ends is tested first, so that end - start cannot wrap.
  if (end < start || !section_of(start, end - start))
    fail("its thread-local data (" + hex(start) + " to " + hex(end) + ") lies outside the image");
  // The loader writes the slot's index there.
  const std::uint64_t index = from_base(word(d, 2 * width, ""), "its thread-local slot index");
  if (!in_writable(index, 4)) fail("its thread-local slot index at " + hex(index) + " lies outside its writable data");
  const std::uint64_t callbacks_va = word(d, 3 * width, "");
  // No callbacks is a valid answer. It is settled before from_base, which would refuse the zero.
  if (!callbacks_va) return;
  const std::uint64_t callbacks = from_base(callbacks_va, "its thread-local callbacks");
  for (std::uint64_t i = 0;; ++i) {
    if (i == tls_callback_limit)
      fail("its thread-local callbacks have no end within " + std::to_string(tls_callback_limit));
    const std::uint64_t routine = word(at(callbacks + width * i, width, "its thread-local callbacks"), 0, "");
    if (!routine) return;
    const std::uint64_t in_image = from_base(routine, "its thread-local callback");
    // The system calls these routines itself as the module is loaded, so they must lie in code
    // before it is given the file.
    if (!in_code(in_image)) fail("its thread-local callback " + std::to_string(i + 1) + " lies outside its code");
  }
}

void PeReader::read_load_config(std::uint64_t address) {
  const Fields head = at(address, 4, "its load configuration");
  // The record starts with its own length, which differs between modules. A field further on
  // exists just when that length reaches it, which is what config.holds asks below.
  const std::uint64_t length = head.u32(0, "");
  if (length < 4) fail("its load configuration claims " + std::to_string(length) + " bytes");
  const Fields config = at(address, length, "its load configuration");
  const std::uint64_t width = out_.word_bits / 8;
  // The loader writes a fresh security cookie where it points.
  const std::uint64_t cookie_field = out_.word_bits == 32 ? 60 : 88;
  if (config.holds(cookie_field, width)) {
    // Zero means the module has no cookie for the loader to set.
    if (const std::uint64_t cookie = word(config, cookie_field, "")) {
      const std::uint64_t in_image = from_base(cookie, "its security cookie");
      if (!in_writable(in_image, width))
        fail("its security cookie at " + hex(in_image) + " lies outside its writable data");
    }
  }
  // A 32-bit image's table of its exception handlers, which the system reads
  // whenever an exception passes through the module.
  if (out_.word_bits == 32 && config.holds(64, 8)) {
    const std::uint64_t table = config.u32(64, ""), count = config.u32(68, "");
    if (table) {
      // The bound comes before the table is measured and walked, so that a garbage count is
      // reported as such.
      if (count > export_limit) fail("its exception handler table counts " + std::to_string(count) + " handlers");
      const Fields handlers =
          at(from_base(table, "its exception handler table"), 4 * count, "its exception handler table");
      // The table's own address is a virtual one, but the handlers in it count from the image's
      // start, so they go to in_code without from_base.
      for (std::uint64_t i = 0; i < count; ++i)
        if (!in_code(handlers.u32(4 * i, "")))
          fail("its exception handler " + std::to_string(i + 1) + " lies outside its code");
    }
  }
}

void PeReader::read_checksum() {
  // The checksum lies at 64 in both kinds of optional header, inside the fields read_headers found
  // present. A mismatch is not refused here: both values are recorded, and read_loadable_headers
  // judges them through checksum_fault.
  const std::uint64_t field = optional_ + 64;
  out_.checksum = ImageChecksum{.stored = file_.u32(field, "the optional header"),
                                .computed = pe_image_checksum(bytes_, static_cast<std::size_t>(field))};
}

}  // namespace

// Each call makes a reader of its own, since read empties it.
FileHeaders read_pe_headers(std::span<const std::uint8_t> bytes) { return PeReader(bytes).read(); }

}  // namespace zavran::panel::header_reading
