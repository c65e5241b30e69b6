// The reader of a module file's headers against copies of the real files with
// one field broken a row: the Windows DLL (read natively: the reader takes
// bytes) and the native module, each refused with the phrase that names the
// field. The native copies also go through the loader and the command, which
// refuse them with that phrase in one line, before dlopen is given them.
#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "panel/core/load/file_headers.h"
#include "panel/core/run/panel.h"
#include "tests/support/gaugepanel_runner.h"
#include "tests/support/pe_layout.h"

namespace zavran::panel {
namespace {

using testing_support::Bytes;
using testing_support::file_bytes;
using testing_support::get;
using testing_support::Pe;
using testing_support::put;

// Reads a spoiled copy, which must be refused in one line saying `says`.
HeadersRead expect_refused(const Bytes& bytes, const char* says) {
  // The phrase is matched as a part of the message, so a row can leave out addresses that change
  // with the build. The line-break check matters because the command prints the fault as a single
  // line. The whole result goes back to the caller, since the native rows compare the exact fault
  // with what the loader and the command say.
  HeadersRead read = read_file_headers(bytes);
  EXPECT_FALSE(read.headers) << "read as sound";
  EXPECT_NE(read.fault.find(says), std::string::npos) << read.fault;
  EXPECT_EQ(read.fault.find('\n'), std::string::npos) << read.fault;
  return read;
}

// The Windows DLL: the Windows build's when the tests were given its tree,
// otherwise the copy the whole-file fuzzer starts from (the sanitizer build
// has no Windows tree).
std::string dll_path() {
  const std::string tree = ZAVRAN_WIN32_DIR;
  // A tree that was given but holds no built module falls through to the copy as well. The rows
  // below name section numbers, sizes and addresses, so these must hold for both files: a change
  // in the DLL's layout means renewing the copy and the expected phrases together.
  if (!tree.empty() && std::filesystem::exists(tree + "/ZAVRAN.gau")) return tree + "/ZAVRAN.gau";
  return std::string(ZAVRAN_SOURCE_DIR) + "/tests/fuzz/corpus/whole_file/windows_dll";
}

// A thread-local storage record of the row's own in the headers' spare bytes:
// its data the first 16 bytes of .data, its slot index and its callbacks (the
// virtual addresses given) where the row says.
void give_tls(Pe& p, std::uint32_t index, std::uint32_t callbacks) {
  // Two kinds of address meet here. The fields of the record are virtual addresses, with the image
  // base added, while the directory entry that points to the record is relative to the base. The
  // record is 24 bytes long; the first four fields are written and the last two keep what the
  // spare bytes hold.
  const std::size_t tls = p.spare();
  const std::uint32_t data = p.base() + p.address_of(".data");
  put<std::uint32_t>(p.bytes, tls, data);
  put<std::uint32_t>(p.bytes, tls + 4, data + 16);
  put<std::uint32_t>(p.bytes, tls + 8, index);
  put<std::uint32_t>(p.bytes, tls + 12, callbacks);
  // The file offset can stand as the relative address because the record lies in the headers,
  // which are mapped at the very start of the image, so both numbers are the same there. For bytes
  // inside a section they would differ.
  put<std::uint32_t>(p.bytes, p.directory(9), static_cast<std::uint32_t>(tls));
  put<std::uint32_t>(p.bytes, p.directory(9) + 4, 24);
}

// One row: a change to a good copy, and the words the refusal must contain. The change works on
// the parsed copy so that it can ask where a field lies in this build and need not carry fixed
// file offsets.
struct PeCase {
  const char* name;
  std::function<void(Pe&)> spoil;
  const char* says;
};

// Each row should break one rule and leave the others whole, because the reader stops at a single
// fault and the row names which one. Where one change would trip an earlier check, the row sets
// further fields to get past it, as the callback row does by giving a slot index in writable data.
TEST(PeHeaders, EachBrokenFieldIsRefusedByName) {
  const Pe built(file_bytes(dll_path()));
  // These two checks come first so that a missing or already broken file is reported as such, and
  // not as dozens of rows refused for a reason they did not cause.
  ASSERT_GT(built.bytes.size(), 0x1000u) << dll_path();
  ASSERT_TRUE(read_file_headers(built.bytes).headers) << read_file_headers(built.bytes).fault;
  const PeCase cases[] = {
      {"the DOS header cut short", [](Pe& p) { p.bytes.resize(32); }, "the file ends (32 bytes) inside the DOS header"},
      {"the PE header's offset past the end", [](Pe& p) { put<std::uint32_t>(p.bytes, 0x3c, 0x7fffffff); },
       "its PE header's offset 0x7FFFFFFF lies past the end of the file"},
      {"no PE signature", [](Pe& p) { p.bytes[p.coff - 4] = 'N'; }, "no PE signature at"},
      {"no sections", [](Pe& p) { put<std::uint16_t>(p.bytes, p.coff + 2, 0); }, "counts 0 sections; a DLL has 1 to 96"},
      {"a program, not a DLL", [](Pe& p) { p.bytes[p.coff + 19] &= ~0x20; }, "do not mark a DLL (0x2000) image (0x0002)"},
      {"the optional header's magic", [](Pe& p) { put<std::uint16_t>(p.bytes, p.optional, 0x107); },
       "its optional header's magic 0x107 is neither PE32"},
      {"seventeen data directories", [](Pe& p) { put<std::uint32_t>(p.bytes, p.optional + 92, 17); },
       "counts 17 data directories, more than 16"},
      {"a file alignment of no power of two", [](Pe& p) { put<std::uint32_t>(p.bytes, p.optional + 36, 0x300); },
       "its alignments (sections 0x1000, file 0x300) are not powers of two"},
      {"an image size past the last section",
       [](Pe& p) { put<std::uint32_t>(p.bytes, p.optional + 56, get<std::uint32_t>(p.bytes, p.optional + 56) + 0x1000); },
       "is not where its last section ends"},
      {"headers too small for the section table", [](Pe& p) { put<std::uint32_t>(p.bytes, p.optional + 60, 0x100); },
       "its headers' size 0x100 does not hold its section table"},
      {"a section out of its place",
       [](Pe& p) { put<std::uint32_t>(p.bytes, p.section(".data") + 12, p.address_of(".data") + 0x1000); },
       "section 2 (.data) starts at"},
      {"a section's bytes past the end of the file",
       [](Pe& p) { put<std::uint32_t>(p.bytes, p.section(".rsrc") + 16, 0x7ffffe00); },
       "section 7 (.rsrc)'s 2147483136 bytes at"},
      {"the file cut short", [](Pe& p) { p.bytes.resize(p.bytes.size() - 0x200); }, "section 8 (.reloc)'s"},
      {"a section's file bytes off their alignment",
       [](Pe& p) {
         // Adding 8 to the true offset keeps the section's bytes inside the file, near where they
         // were, and breaks nothing but the alignment. A made-up offset could be refused for lying
         // past the end.
         put<std::uint32_t>(p.bytes, p.section(".rdata") + 20, get<std::uint32_t>(p.bytes, p.section(".rdata") + 20) + 8);
       },
       "(.rdata)'s file bytes at"},
      {"a section the loader would map without read access", [](Pe& p) { p.bytes[p.section(".bss") + 39] &= ~0x40; },
       "section 4 (.bss) is not readable (flags 0x80000080)"},
      {"code the loader would map without execute access", [](Pe& p) { p.bytes[p.section(".text") + 39] &= ~0x20; },
       "section 1 (.text) holds code but is not executable"},
      {"the entry point in the data", [](Pe& p) { put<std::uint32_t>(p.bytes, p.optional + 16, p.address_of(".data")); },
       "its entry point 0x2000 lies outside its code"},
      {"a managed runtime header",
       [](Pe& p) {
         // Directory 14 is the managed runtime header. It gets an address inside the image and a
         // size that fits, so the row cannot be refused for a directory without a size or outside
         // the image, which are faults with rows of their own.
         put<std::uint32_t>(p.bytes, p.directory(14), p.address_of(".rdata"));
         put<std::uint32_t>(p.bytes, p.directory(14) + 4, 72);
       },
       "it is a managed (.NET) image"},
      {"a directory with an address but no size",
       [](Pe& p) { put<std::uint32_t>(p.bytes, p.directory(13), p.address_of(".rdata")); },
       "its delay import table has no size"},
      {"the export table outside the image", [](Pe& p) { put<std::uint32_t>(p.bytes, p.directory(0), 0x7fff0000); },
       "its export table: 91 bytes at 0x7FFF0000, outside the image's file bytes"},
      {"more export names than addresses", [](Pe& p) { put<std::uint32_t>(p.bytes, p.exports() + 24, 3); },
       "its export table counts 3 names for 2 addresses"},
      {"the export address table outside the image",
       [](Pe& p) { put<std::uint32_t>(p.bytes, p.exports() + 28, 0x00ffff00); },
       "its export table's addresses: 8 bytes at 0xFFFF00"},
      {"an exported address outside the image",
       [](Pe& p) { put<std::uint32_t>(p.bytes, p.offset(get<std::uint32_t>(p.bytes, p.exports() + 28)), 0x40000000); },
       "its exported address 1, 0x40000000, lies outside the image"},
      {"an exported name outside the image",
       [](Pe& p) { put<std::uint32_t>(p.bytes, p.offset(get<std::uint32_t>(p.bytes, p.exports() + 32)), 0x40000000); },
       "its exported name 1 at 0x40000000 lies outside the image"},
      {"exported names out of order",
       [](Pe& p) {
         // Only the two name addresses change places; the strings stay where they are. The names
         // must be sorted because an export is looked up by binary search, and swapped ones could
         // be missed although they are there.
         const std::size_t names = p.offset(get<std::uint32_t>(p.bytes, p.exports() + 32));
         const auto first = get<std::uint32_t>(p.bytes, names);
         put<std::uint32_t>(p.bytes, names, get<std::uint32_t>(p.bytes, names + 4));
         put<std::uint32_t>(p.bytes, names + 4, first);
       },
       "its exported names are out of order (\"Linkage\", then \"ImportTable\")"},
      {"an exported name's ordinal past the addresses",
       [](Pe& p) { put<std::uint16_t>(p.bytes, p.offset(get<std::uint32_t>(p.bytes, p.exports() + 36)), 5); },
       "its exported name \"ImportTable\" has ordinal 5 of 2"},
      {"the import table's end half set",
       [](Pe& p) { put<std::uint32_t>(p.bytes, p.offset(p.directory_address(1)) + 12, p.address_of(".edata")); },
       "its import descriptor 1 is neither a DLL's (a name and an address table) nor the end (all zero)"},
      {"a relocation of a type the machine has not", [](Pe& p) { p.bytes[p.relocations() + 9] = 0x90; },
       "its relocation block 1, entry 1: type 9, not 3 (a 32-bit address)"},
      {"a relocation block of 7 bytes", [](Pe& p) { put<std::uint32_t>(p.bytes, p.relocations() + 4, 7); },
       "its relocation block 1 claims 7 bytes"},
      {"a relocation outside the image", [](Pe& p) { put<std::uint32_t>(p.bytes, p.relocations(), 0x7fff0000); },
       "its relocation block 1, entry 1: it changes 0x7FFF0"},
      {"a resource directory counting entries past the tree's end",
       [](Pe& p) { put<std::uint32_t>(p.bytes, p.directory(2) + 4, 24); },
       "its resource tree: its directory's 2 entries run past the tree's end"},
      {"a resource directory counting more entries than any module holds",
       [](Pe& p) { put<std::uint16_t>(p.bytes, p.resources() + 14, 0xffff); },
       "its resource tree holds more than 65536 entries"},
      {"a resource's bytes outside the image",
       [](Pe& p) {
         // The first type's first name's first language: three directories down.
         const std::uint32_t entry = p.resource_child(p.resource_child(p.resource_child(0, 0), 0), 0);
         // Three steps down from the root (type, name, language) end at a data entry, whose first
         // field is the address of the resource's bytes. The tree itself stays whole, so the fault
         // can name the resource by all three of its keys.
         put<std::uint32_t>(p.bytes, p.resources() + entry, 0x7fff0000);
       },
       "resource (0x2, 0x1000, 0x409): "},
      {"a resource tree a level too deep",
       [](Pe& p) {
         // Two steps down is the language directory: a header of 16 bytes, then entries of 8. The
         // top bit of an entry's second half says that it leads to another directory, and byte 7
         // of the entry holds that bit. Setting it turns the data entry into a fourth level, which
         // the tree must not have.
         const std::uint32_t languages = p.resource_child(p.resource_child(0, 0), 0);
         p.bytes[p.resources() + languages + 16 + 7] |= 0x80;
       },
       "resource (0x2, 0x1000, 0x409): a directory below the language level"},
      {"a version record's node longer than the record",
       [](Pe& p) {
         // The version record: the type directory's last entry (16 follows 2).
         const std::uint16_t types = get<std::uint16_t>(p.bytes, p.resources() + 14);
         // Entries are sorted by number, so the last of the types is 16, the version record.
         // Indexing from the count keeps this right if another type is added before it.
         const std::uint32_t entry = p.resource_child(p.resource_child(p.resource_child(0, types - 1), 0), 0);
         const std::size_t record = p.offset(get<std::uint32_t>(p.bytes, p.resources() + entry));
         // A version node starts with its own length in 16 bits. 0xFFF0 is 65520, far more than
         // the record holds, so a reader that believed it would walk out of the resource.
         put<std::uint16_t>(p.bytes, record, 0xfff0);  // the root's length
       },
       "resource (0x10, 0x1, 0x409): the version node at 0x0 claims 65520 bytes, which do not fit its parent"},
      {"a thread-local slot index in read-only data", [](Pe& p) { give_tls(p, p.base() + p.address_of(".rdata"), 0); },
       "its thread-local slot index at 0x8000 lies outside its writable data"},
      {"a thread-local callback in the data",
       [](Pe& p) {
         // The callback list goes right behind the 24 bytes of the thread-local record, in the
         // same spare bytes. It is a list of virtual addresses closed by a zero, hence the two
         // writes after the record: one callback that points into .data, then the end.
         const std::uint32_t callbacks = p.base() + static_cast<std::uint32_t>(p.spare()) + 24;
         // The slot index is in .data this time, where it belongs, so the refusal can only come
         // from the callback.
         give_tls(p, p.base() + p.address_of(".data"), callbacks);
         put<std::uint32_t>(p.bytes, p.spare() + 24, p.base() + p.address_of(".data"));  // the callback
         put<std::uint32_t>(p.bytes, p.spare() + 28, 0);
       },
       "its thread-local callback 1 lies outside its code"},
      {"a security cookie in read-only data",
       [](Pe& p) {
         // A load configuration record made from scratch: its first field is its own size, and the
         // cookie's address sits at offset 60, so a size of 72 covers it. Directory 10 then points
         // to the record. The cookie must be writable because start-up code stores a fresh value
         // in it, and .rdata is not.
         const std::size_t config = p.spare();
         put<std::uint32_t>(p.bytes, config, 72);
         put<std::uint32_t>(p.bytes, config + 60, p.base() + p.address_of(".rdata"));
         put<std::uint32_t>(p.bytes, p.directory(10), static_cast<std::uint32_t>(config));
         put<std::uint32_t>(p.bytes, p.directory(10) + 4, 72);
       },
       "its security cookie at 0x8000 lies outside its writable data"},
  };
  // Every row works on a fresh copy of the good file, so changes do not pile up and rows can be
  // moved or removed freely. The trace puts the row's name on failures raised inside
  // expect_refused.
  for (const PeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Pe spoiled = built;
    c.spoil(spoiled);
    expect_refused(spoiled.bytes, c.says);
  }
}

// The counterpart of the broken rows: a reader that refused everything would pass those. The fixed
// texts and counts describe the DLL as it is built, so adding a picture or an export means
// changing them here.
TEST(PeHeaders, TheDllReadsAsTheHostMeetsIt) {
  const Bytes dll = file_bytes(dll_path());
  const HeadersRead read = read_file_headers(dll);
  ASSERT_TRUE(read.headers) << read.fault;
  const FileHeaders& h = *read.headers;
  EXPECT_EQ(file_description(h), "a 32-bit Windows DLL for i386");
  EXPECT_EQ(headers_summary(h), "8 sections, exports ImportTable and Linkage, imports nothing, 39 resources");
  std::size_t bitmaps = 0, versions = 0;
  for (const Resource& r : h.resources) {
    // The 38 bitmaps (type 2) and the one version record (type 16, name 1) make up the 39
    // resources of the summary, so a resource of another type would upset one of the counts.
    EXPECT_EQ(r.language, 0x409u) << r.type << " " << r.name;
    bitmaps += r.type == 2;
    versions += r.type == 16 && r.name == 1;
  }
  EXPECT_EQ(bitmaps, 38u);
  EXPECT_EQ(versions, 1u);
  ASSERT_TRUE(h.checksum);
  EXPECT_NE(h.checksum->stored, 0u) << "the build writes a checksum";
  EXPECT_EQ(h.checksum->stored, h.checksum->computed) << "and it is the file's own";
  EXPECT_EQ(checksum_fault(h), std::nullopt);
  // The image the loader maps: headers and sections, the records writable.
  const ModuleImage image = mapped_image(h, 0x1000000);
  // The base 0x1000000 is a made-up load address. Nothing is read through these pointers; the
  // image only compares them with its ranges, so the DLL needs no loading. The last check asks for
  // the first byte after the image, the nearest one that must be refused.
  const ExportedSymbol* linkage = h.find_export("Linkage");
  ASSERT_TRUE(linkage);
  EXPECT_TRUE(image.holds_writable(reinterpret_cast<const void*>(0x1000000 + linkage->address), 24));
  EXPECT_FALSE(image.holds(reinterpret_cast<const void*>(0x1000000 + h.image_size), 1));
}

// The small rows can be worked out by hand. In the carry row the words 0xFFFF and 0x0002 add up to
// 0x10001; the 1 above 16 bits is added back in to give 0x0002, and the length 8 makes 10. The
// length goes in after the folding, and the four bytes of the checksum field are skipped wherever
// they lie, or a file could never hold its own sum.
TEST(PeHeaders, TheChecksumIsTheFoldedSumOfTheWordsAndTheLength) {
  const struct {
    const char* name;
    Bytes bytes;
    std::size_t field;
    std::uint32_t sum;
  } cases[] = {
      {"zeros", Bytes(8, 0), 0, 8},
      {"the field's own bytes left out", {0xff, 0xff, 0xff, 0xff, 0x01, 0x00}, 0, 1 + 6},
      {"a carry folded back in", {0, 0, 0, 0, 0xff, 0xff, 0x02, 0x00}, 0, 0x0002 + 8},
      {"an odd last byte a word of its own", {0, 0, 0, 0, 0x34, 0x12, 0x7f}, 0, 0x1234 + 0x7f + 7},
      {"the field elsewhere", {0x10, 0x00, 0xaa, 0xaa, 0xaa, 0xaa}, 2, 0x10 + 6},
  };
  for (const auto& c : cases) EXPECT_EQ(pe_image_checksum(c.bytes, c.field), c.sum) << c.name;

  Bytes dll = file_bytes(dll_path());
  // The field's offset is taken before the file is touched, as it is needed at the end to clear
  // the stored sum.
  const auto field = pe_checksum_field(dll);
  ASSERT_TRUE(field);
  // One byte of a picture changed: the headers read, the checksum does not hold.
  dll[dll.size() - 0x1000] ^= 1;
  // Flipping one bit shifts one word of the sum, which the folding cannot hide. The headers must
  // still read, since a wrong checksum is reported by checksum_fault and is no header fault.
  const HeadersRead changed = read_file_headers(dll);
  ASSERT_TRUE(changed.headers) << changed.fault;
  const auto fault = checksum_fault(*changed.headers);
  ASSERT_TRUE(fault);
  EXPECT_NE(fault->find("is not its bytes' sum"), std::string::npos) << *fault;
  // A file that carries none (0) is not refused for it: there is nothing to hold.
  std::memset(dll.data() + *field, 0, 4);
  // The changed byte is still in place, so a comparison would fail here. That no fault comes back
  // shows that a stored 0 skips the comparison altogether.
  EXPECT_EQ(checksum_fault(*read_file_headers(dll).headers), std::nullopt);
}

// --- the native module -----------------------------------------------------------------

// Where the ELF headers put things in the native module, found from its bytes.
struct Elf {
  // The header is copied out once, when the bytes are taken in. A row that overwrites a header
  // field in the bytes therefore does not lead the lookups below astray: they go on using the
  // table position and count of the good file.
  Bytes bytes;
  Elf64_Ehdr header;
  explicit Elf(Bytes b) : bytes(std::move(b)) { header = get<Elf64_Ehdr>(bytes, 0); }
  // Gives the file offset of the header and not the header, so that a row can write to one of its
  // fields. nth counts from 0 among headers of that type only: the type is compared first, so
  // other headers do not use up the count. PT_LOAD with 2 is the third load segment.
  std::size_t program_header(std::uint32_t type, int nth = 0) const {
    for (int i = 0; i < header.e_phnum; ++i) {
      const std::size_t at = header.e_phoff + i * sizeof(Elf64_Phdr);
      if (get<Elf64_Phdr>(bytes, at).p_type == type && nth-- == 0) return at;
    }
    throw std::runtime_error("no such program header");
  }
  // Dynamic entries, symbols and relocations give addresses as mapped, while the rows change bytes
  // in the file. The load segment that covers the address links the two: the distance from its
  // start in memory is added to its start in the file. The limit is the size in the file, so an
  // address in zero-filled memory, which has no bytes to change, throws.
  std::size_t offset(std::uint64_t address) const {
    for (int i = 0; i < header.e_phnum; ++i) {
      const auto p = get<Elf64_Phdr>(bytes, header.e_phoff + i * sizeof(Elf64_Phdr));
      if (p.p_type == PT_LOAD && address >= p.p_vaddr && address < p.p_vaddr + p.p_filesz)
        return p.p_offset + (address - p.p_vaddr);
    }
    throw std::runtime_error("no file bytes at an address");
  }
  // The dynamic section's entry with that tag.
  std::size_t dynamic(std::int64_t tag) const {
    // Finds the entry through the PT_DYNAMIC program header, which needs no section headers. The
    // result is a file offset: the tag is there and its value 8 bytes further on, where set()
    // writes.
    const auto d = get<Elf64_Phdr>(bytes, program_header(PT_DYNAMIC));
    for (std::size_t at = d.p_offset; at < d.p_offset + d.p_filesz; at += sizeof(Elf64_Dyn))
      if (get<Elf64_Dyn>(bytes, at).d_tag == tag) return at;
    throw std::runtime_error("no such dynamic tag");
  }
  std::uint64_t value(std::int64_t tag) const { return get<Elf64_Dyn>(bytes, dynamic(tag)).d_un.d_val; }
  void set(std::int64_t tag, std::uint64_t v) { put<std::uint64_t>(bytes, dynamic(tag) + 8, v); }
  // Replaces tag and value in place, so the section keeps its length and its end marker. The price
  // is the entry that was there. Most rows give up DT_SYMBOLIC for this, so the native module must
  // be linked with it, or dynamic() throws.
  void retag(std::int64_t tag, std::int64_t to, std::uint64_t v) { put(bytes, dynamic(tag), Elf64_Dyn{to, {v}}); }
  // The search starts at the second symbol because the first is reserved and empty. The loop ends
  // at a match, so the name must be in the table; the rows ask for Linkage, ImportTable and
  // DllMain, which the module exports. The result is the file offset of the symbol's record.
  std::size_t symbol(const std::string& name) const {
    const std::size_t table = offset(value(DT_SYMTAB)), strings = offset(value(DT_STRTAB));
    for (std::size_t at = table + sizeof(Elf64_Sym);; at += sizeof(Elf64_Sym))
      if (name == reinterpret_cast<const char*>(&bytes[strings + get<Elf64_Sym>(bytes, at).st_name])) return at;
  }
  // Counts from 0, while the faults count from 1: the rows that spoil relocation(5) expect "entry
  // 6". An entry is the address to write, the type and symbol 8 bytes on, and then the addend.
  std::size_t relocation(std::size_t i) const { return offset(value(DT_RELA)) + i * sizeof(Elf64_Rela); }
  // The relocation that sets the first initialisation routine.
  std::size_t init_relocation() const {
    // The slots of the initialisation array are filled when the module is loaded. The relocation
    // whose target is the array's own address fills the first slot, and its addend says which
    // routine goes there.
    for (std::size_t i = 0;; ++i)
      if (get<Elf64_Rela>(bytes, relocation(i)).r_offset == value(DT_INIT_ARRAY)) return relocation(i);
  }
};

// The same shape as the Windows rows, but says is also looked up in the command's error output, so
// it must be text that the command passes on unchanged.
struct ElfCase {
  const char* name;
  std::function<void(Elf&)> spoil;
  const char* says;
};

// Gives each test a directory of its own for spoiled modules. The process number in the name keeps
// test processes that run side by side apart, and the whole directory goes when the test ends,
// whether it passed or not.
class ElfHeaders : public ::testing::Test {
 protected:
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("elf_headers_" + std::to_string(getpid()));
  void SetUp() override { std::filesystem::create_directories(dir); }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Writes the bytes to a file of their own (so that dlopen could not hand
  // back a module already loaded), at path.
  std::string written(const Bytes& bytes) {
    const std::string path = (dir / ("spoiled_" + std::to_string(++files_) + ".gau")).string();
    // The stream is a temporary, closed at the end of this statement, so the bytes are all on disk
    // before the path is handed to the loader or the command.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // What the loader says of the file: its refusal, or that it loaded it.
  static std::string load_error(const std::string& path) {
    // Only a LoadError counts as a refusal; another exception passes through and fails the test. A
    // file that loads gives a plain word in return, so the comparison with the expected refusal
    // fails with readable text.
    try {
      Panel panel(path);
    } catch (const LoadError& e) {
      return e.what();
    }
    return "loaded";
  }

 private:
  // Numbers the files within one test. The test framework makes a new fixture for each test, so it
  // starts at 0 again in an empty directory.
  int files_ = 0;
};

TEST_F(ElfHeaders, EachBrokenFieldIsRefusedByNameBeforeDlopen) {
  const Elf built(file_bytes(ZAVRAN_MODULE_PATH));
  // The Elf helper reads every structure in its 64-bit form, so on a 32-bit module its offsets
  // would be meaningless. This stops the test before any row uses them.
  ASSERT_EQ(built.bytes[EI_CLASS], ELFCLASS64) << "the native module these rows break is 64-bit";
  ASSERT_TRUE(read_file_headers(built.bytes).headers) << read_file_headers(built.bytes).fault;
  const ElfCase cases[] = {
      {"the ELF header cut short", [](Elf& e) { e.bytes.resize(40); }, "the file ends (40 bytes) inside the ELF header"},
      {"a class of neither width", [](Elf& e) { e.bytes[EI_CLASS] = 3; }, "its ELF class 3 is neither 32- nor 64-bit"},
      {"big-endian", [](Elf& e) { e.bytes[EI_DATA] = ELFDATA2MSB; }, "it is big-endian"},
      {"a program", [](Elf& e) { put<std::uint16_t>(e.bytes, 16, ET_EXEC); }, "it is a program, not a shared object"},
      {"another machine", [](Elf& e) { put<std::uint16_t>(e.bytes, 18, EM_ARM); },
       "it is built for machine 40 (64-bit), whose relocations this reader does not know"},
      {"program headers of the other class's size",
       [](Elf& e) { put<std::uint16_t>(e.bytes, offsetof(Elf64_Ehdr, e_phentsize), 32); },
       "its program headers' size 32 is not 56"},
      {"program headers past the end of the file",
       [](Elf& e) { put<std::uint64_t>(e.bytes, offsetof(Elf64_Ehdr, e_phoff), e.bytes.size() - 10); },
       "program headers at"},
      {"section headers past the end of the file",
       [](Elf& e) { put<std::uint64_t>(e.bytes, offsetof(Elf64_Ehdr, e_shoff), e.bytes.size()); },
       "its section headers at"},
      {"a segment's bytes past the end of the file",
       [](Elf& e) {
         // 1 << 28 is the 268435456 of the message. Both sizes are raised together, because a
         // segment with more bytes in the file than in memory is a different fault and might be
         // the one reported.
         const std::size_t at = e.program_header(PT_LOAD, 2);
         put<std::uint64_t>(e.bytes, at + offsetof(Elf64_Phdr, p_filesz), 1u << 28);
         put<std::uint64_t>(e.bytes, at + offsetof(Elf64_Phdr, p_memsz), 1u << 28);
       },
       "its program header 3's 268435456 bytes at 0x"},
      {"a segment the loader cannot map",
       [](Elf& e) {
         // Segments are mapped by whole pages, so a segment's file offset and its address must
         // agree within a page. Moving the offset by 8 and leaving the address breaks just that.
         const std::size_t at = e.program_header(PT_LOAD, 1) + offsetof(Elf64_Phdr, p_offset);
         put<std::uint64_t>(e.bytes, at, get<std::uint64_t>(e.bytes, at) + 8);
       },
       "which the loader cannot map"},
      {"segments out of order",
       [](Elf& e) { put<std::uint64_t>(e.bytes, e.program_header(PT_LOAD, 1) + offsetof(Elf64_Phdr, p_vaddr), 0); },
       "overlaps or precedes the one before it"},
      {"no dynamic section", [](Elf& e) { put<std::uint32_t>(e.bytes, e.program_header(PT_DYNAMIC), PT_NULL); },
       "it has no dynamic section"},
      {"a dynamic section without its end",
       [](Elf& e) {
         // 16 bytes are a single dynamic entry. The end marker is still in the file but now lies
         // outside the section, and a reader that kept looking for it would run on past the
         // section.
         const std::size_t at = e.program_header(PT_DYNAMIC);
         put<std::uint64_t>(e.bytes, at + offsetof(Elf64_Phdr, p_filesz), 16);
         put<std::uint64_t>(e.bytes, at + offsetof(Elf64_Phdr, p_memsz), 16);
       },
       "its dynamic section has no end"},
      {"a part to make read-only outside the writable data",
       [](Elf& e) {
         put<std::uint64_t>(e.bytes, e.program_header(PT_GNU_RELRO) + offsetof(Elf64_Phdr, p_vaddr), 0x1000);
       },
       "lies outside its writable segments"},
      {"a note longer than its segment",
       [](Elf& e) {
         // A note begins with the size of its name, then, 4 bytes on, the size of its description.
         // Only the second changes, to 65535, so the message still shows the name's true 4 bytes.
         put<std::uint32_t>(e.bytes, get<Elf64_Phdr>(e.bytes, e.program_header(PT_NOTE)).p_offset + 4, 0xffff);
       },
       "its note 1 at 0x238 (a name of 4 bytes, a description of 65535) runs past its segment"},
      {"the string table outside the file", [](Elf& e) { e.set(DT_STRTAB, 0x7fff0000); }, "its string table: "},
      {"symbols of the other class's size", [](Elf& e) { e.set(DT_SYMENT, 16); }, "its symbols' size 16 is not 24"},
      {"a hash table of no buckets", [](Elf& e) { put<std::uint32_t>(e.bytes, e.offset(e.value(DT_GNU_HASH)), 0); },
       "its GNU symbol hash table has 0 buckets"},
      {"a symbol's name outside the string table",
       [](Elf& e) { put<std::uint32_t>(e.bytes, e.symbol("Linkage"), 0xffff); },
       "'s name lies outside the string table (offset 0xFFFF of "},
      {"an exported record outside the module",
       [](Elf& e) { put<std::uint64_t>(e.bytes, e.symbol("Linkage") + offsetof(Elf64_Sym, st_value), 0x7fff0000); },
       "its symbol \"Linkage\" (240 bytes at 0x7FFF0000) lies outside its segments"},
      {"a routine in the data",
       [](Elf& e) {
         // Linkage's address is borrowed because it is surely inside the module, in its data. The
         // refusal then has to come from asking whether a routine lies in code and not from a
         // plain range check.
         const auto data = get<Elf64_Sym>(e.bytes, e.symbol("Linkage")).st_value;
         put<std::uint64_t>(e.bytes, e.symbol("DllMain") + offsetof(Elf64_Sym, st_value), data);
       },
       "its symbol \"DllMain\", a routine, lies outside its code"},
      {"text relocations", [](Elf& e) { e.retag(DT_SYMBOLIC, DT_TEXTREL, 0); },
       "it relocates its own code (text relocations)"},
      {"relocations of the other format", [](Elf& e) { e.retag(DT_SYMBOLIC, DT_REL, 0); }, "(DT_REL)"},
      {"a position-independent program", [](Elf& e) { e.retag(DT_SYMBOLIC, DT_FLAGS_1, DF_1_PIE); },
       "it is a position-independent program, not a shared object"},
      {"a tag given twice", [](Elf& e) { e.retag(DT_SYMBOLIC, DT_STRSZ, 138); }, "gives tag 0xA twice"},
      {"relocations of the wrong size", [](Elf& e) { e.set(DT_RELAENT, 16); }, "entry size 16 is not 24"},
      {"a relocation of an unknown type", [](Elf& e) { put<std::uint64_t>(e.bytes, e.relocation(5) + 8, 99); },
       "its relocations, entry 6: type 99, which the loader does not apply to a shared object"},
      {"a relocation written into read-only data", [](Elf& e) { put<std::uint64_t>(e.bytes, e.relocation(5), 0x10); },
       "its relocations, entry 6 writes 0x10, outside its writable segments"},
      {"more relative relocations counted than there are", [](Elf& e) { e.set(DT_RELACOUNT, 100000); },
       "count 100000 relative ones among"},
      {"a symbolic relocation counted as relative",
       [](Elf& e) { e.set(DT_RELACOUNT, e.value(DT_RELASZ) / sizeof(Elf64_Rela)); },
       "is counted as relative but is of type 6"},
      {"the initialisation routine in the data", [](Elf& e) { e.set(DT_INIT, e.value(DT_INIT_ARRAY)); },
       "its initialisation routine lies outside its code"},
      {"an initialisation routine relocated into the data",
       [](Elf& e) {
         // For a relative relocation the loader writes base plus addend, so the addend is the
         // routine's address in the module. Pointing it at Linkage would have the loader run data
         // as code while it opens the file.
         const auto data = get<Elf64_Sym>(e.bytes, e.symbol("Linkage")).st_value;
         put<std::uint64_t>(e.bytes, e.init_relocation() + offsetof(Elf64_Rela, r_addend), data);
       },
       "its initialisation routine 1, at 0x"},
      {"an initialisation routine left unrelocated",
       [](Elf& e) {
         // Moves the relocation's target 16 bytes on, so nothing fills the first slot any more.
         // Without its relocation the slot would keep an address with no load base added, and the
         // loader would jump there.
         const std::size_t at = e.init_relocation();
         put<std::uint64_t>(e.bytes, at, get<std::uint64_t>(e.bytes, at) + 0x10);
       },
       "its initialisation routine 1 is not relocated"},
      {"an initialisation array without its size", [](Elf& e) { e.retag(DT_INIT_ARRAYSZ, 0x6ffffdff, 0); },
       "its initialisation routines' array has no size"},
  };
  for (const ElfCase& c : cases) {
    SCOPED_TRACE(c.name);
    Elf spoiled = built;
    c.spoil(spoiled);
    // The fault is kept because the checks below need its full text: says is only a part of it,
    // and the loader and the verify command must repeat the whole.
    const HeadersRead read = expect_refused(spoiled.bytes, c.says);

    // The loader and the command refuse it with that phrase, in one line.
    const std::string path = written(spoiled.bytes);
    // Compares the entire message. Had the file got as far as dlopen, the text would be the
    // system's own and not the reader's fault in brackets.
    EXPECT_EQ(load_error(path), path + ": not a loadable module (" + read.fault + ")");
    // The two commands treat the same file differently. list cannot do its work, so it ends with 2
    // and one line on the error output; verify has done its work and found a failure, so it ends
    // with 1 and reports a FAIL line on the normal output.
    const auto list = testing_support::gaugepanel("list --module '" + path + "'");
    EXPECT_EQ(list.status, 2) << list.out << list.err;
    EXPECT_NE(list.err.find(c.says), std::string::npos) << list.err;
    EXPECT_EQ(std::count(list.err.begin(), list.err.end(), '\n'), 1) << list.err;
    const auto verify = testing_support::gaugepanel("verify --module '" + path + "'");
    EXPECT_EQ(verify.status, 1) << verify.out << verify.err;
    EXPECT_NE(verify.out.find("FAIL  module: file headers: " + read.fault + "\n"), std::string::npos) << verify.out;
  }
}

// Sound headers whose exports name one record twice: the host's write of its
// services into ImportTable would rewrite Linkage's routines.
TEST_F(ElfHeaders, RecordsThatShareTheirBytesAreRefusedBeforeTheHostWritesThem) {
  Elf spoiled(file_bytes(ZAVRAN_MODULE_PATH));
  // Linkage is given ImportTable's address, which is a valid place for a record. Each symbol taken
  // alone is therefore sound and the header reader accepts the file; only comparing the two
  // records shows the overlap, which is why the refusal comes from the loader with a different
  // wording.
  const auto import_table = get<Elf64_Sym>(spoiled.bytes, spoiled.symbol("ImportTable")).st_value;
  put<std::uint64_t>(spoiled.bytes, spoiled.symbol("Linkage") + offsetof(Elf64_Sym, st_value), import_table);
  ASSERT_TRUE(read_file_headers(spoiled.bytes).headers) << read_file_headers(spoiled.bytes).fault;
  const std::string path = written(spoiled.bytes);
  EXPECT_EQ(load_error(path), path + ": not a gauge module: its exported ImportTable and Linkage share their bytes");
}

TEST(ElfHeadersOfTheModule, ReadAsTheLoaderMapsThem) {
  const Bytes module = file_bytes(ZAVRAN_MODULE_PATH);
  const HeadersRead read = read_file_headers(module);
  ASSERT_TRUE(read.headers) << read.fault;
  const FileHeaders& h = *read.headers;
  EXPECT_EQ(h.kind, FileKind::linux_shared_object);
  EXPECT_FALSE(h.checksum) << "an ELF file carries none";
  for (const char* name : {"Linkage", "ImportTable", "DllMain", "ZavranBitmaps"})
    EXPECT_TRUE(h.find_export(name)) << name << " in " << headers_summary(h);
  // The image from the headers is the image the platform mapped: the loaded
  // module's records lie in it, writable, and its DllMain in its code.
  PANELS services{};
  // Declared after the services it points to, so it is destroyed first and the pointer holds for
  // as long as the module is loaded.
  const Module loaded(ZAVRAN_MODULE_PATH, &services);
  // The system picks the load address afresh, so the base is worked out: where Linkage is in
  // memory, less its address in the file. Every later check rests on it, and a wrong base would
  // put the real records outside the computed image.
  const std::uintptr_t base =
      reinterpret_cast<std::uintptr_t>(loaded.symbol("Linkage")) - h.find_export("Linkage")->address;
  const ModuleImage image = mapped_image(h, base);
  EXPECT_TRUE(image.holds_writable(&loaded.linkage(), sizeof(GAUGESLINKAGE)));
  EXPECT_TRUE(image.runs(reinterpret_cast<void (*)()>(loaded.symbol("DllMain"))));
  // The negative check keeps the two before it honest: an image that called everything writable
  // would pass the record check too.
  EXPECT_FALSE(image.holds_writable(loaded.symbol("DllMain"), 1)) << "code is not writable";
}

// The kind is settled by the first bytes alone, and only then is the length looked at. Four bytes
// that start with MZ are thus a Windows file that ends too soon, not an unknown one, while an
// empty file has no start to go by and is reported as neither kind.
TEST(FileHeaders, AFileOfNeitherKindIsNamedForWhatItStartsWith) {
  const struct {
    const char* name;
    Bytes bytes;
    const char* says;
  } cases[] = {
      {"empty", {}, "it starts with neither MZ (a Windows DLL) nor \\x7fELF (a Linux shared object)"},
      {"text", {'#', '!', '/', 'b'}, "it starts with neither MZ"},
      {"a DOS header alone", {'M', 'Z', 0, 0}, "the file ends (4 bytes) inside the DOS header"},
      {"an ELF magic alone", {0x7f, 'E', 'L', 'F'}, "the file ends (4 bytes) inside the ELF header"},
  };
  for (const auto& c : cases) {
    const HeadersRead read = read_file_headers(c.bytes);
    EXPECT_FALSE(read.headers) << c.name;
    EXPECT_NE(read.fault.find(c.says), std::string::npos) << c.name << ": " << read.fault;
  }
}

}  // namespace
}  // namespace zavran::panel
