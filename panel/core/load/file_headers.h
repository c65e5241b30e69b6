// The one reader of a module file's headers: the file's bytes in, what the
// platform's loader will make of them out, or what is wrong with them. The
// loader reads a file with it before handing it to dlopen or LoadLibrary, and
// builds the module's image from what it read; verify reports what it found.
//
// A damaged copy of a module crashes the system's loader, not the program: the
// loader follows the headers' offsets and tables wherever they lead. So every
// structure the loader follows is read here first, each offset checked against
// the file and the image before it is followed, each count bounded:
//
//   a Windows DLL: the DOS and PE headers, the section table, the data
//     directories, the export and import tables, the base relocations, the
//     resource tree (and the version record in it), the thread-local storage
//     and load configuration records, and the image checksum;
//   a Linux shared object: the ELF header, the program headers, the dynamic
//     section and every table it names (strings, symbols and their hash tables,
//     symbol versions, relocations, initialisation and finalisation routines),
//     and the notes the loader reads.
//
// What is accepted can be mapped, relocated and searched without a read or a
// write outside the file or the image. Whether a routine it names does what it
// should no reader can tell; a DLL's checksum tells that none of its bytes has
// changed since it was built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "panel/core/load/image.h"

namespace zavran::panel {

enum class FileKind { windows_dll, linux_shared_object };

// What a file is by its first bytes: "MZ" starts a Windows DLL, "\x7fELF" a
// Linux shared object. Nothing for anything else.
std::optional<FileKind> file_kind(std::span<const std::uint8_t> bytes);

// A part of the module's memory once mapped, as offsets from where the loader
// places it (relative virtual addresses, or an ELF object's addresses).
struct MappedRange {
  std::uint64_t begin = 0, end = 0;
  bool writable = false, code = false;
};

struct ExportedSymbol {
  std::string name;
  std::uint64_t address = 0;          // from the module's base
  std::optional<std::uint64_t> size;  // where the format records it (ELF)
};

// A resource of a DLL, by its three levels: type, name and language. A level
// named by text rather than by number has id 0 and its text in `*_name`.
struct Resource {
  std::uint32_t type = 0, name = 0, language = 0;
  std::string type_name, name_name;
  std::uint64_t address = 0, size = 0;  // of its bytes, from the module's base
  std::uint64_t offset = 0;             // where the file holds them
};

// A DLL's image checksum as stored in its optional header and as its bytes sum.
// Zero stored means the file carries none.
struct ImageChecksum {
  std::uint32_t stored = 0, computed = 0;
};

struct FileHeaders {
  FileKind kind = FileKind::windows_dll;
  std::uint32_t machine = 0;  // the COFF header's machine, or the ELF header's
  int word_bits = 32;         // PE32 or ELF32: 32; PE32+ or ELF64: 64
  std::uint64_t preferred_base = 0;
  std::uint64_t image_size = 0;             // from the first mapped byte to the last
  std::vector<MappedRange> memory;          // readable memory, by address
  std::vector<MappedRange> made_read_only;  // writable while relocated, then read-only (ELF)
  std::vector<ExportedSymbol> exports;      // in the file's order
  std::vector<std::string> imports;         // the DLLs or shared objects it needs, in order
  std::vector<Resource> resources;          // a DLL's, in tree order
  std::size_t sections = 0;                 // a DLL's sections, or an object's loadable segments
  std::optional<ImageChecksum> checksum;    // a DLL's

  const ExportedSymbol* find_export(const std::string& name) const;
};

// The headers read, or what is wrong with them, one short phrase ("its export
// table's name 2 lies outside the image").
struct HeadersRead {
  std::optional<FileHeaders> headers;
  std::string fault;
};

// Reads a whole module file. A file that is neither kind, or is of a class
// (bits, byte order) or machine the reader does not know, is refused with
// what it is.
HeadersRead read_file_headers(std::span<const std::uint8_t> bytes);

// What keeps a file whose headers were read from being loaded, beside them: a
// DLL's checksum that is there but is not its bytes' sum (the file has changed
// since it was built, so no field of it can be trusted, however sound it
// looks). Nothing when the checksum holds or is not carried.
std::optional<std::string> checksum_fault(const FileHeaders& headers);

// What a file's headers say it is, for a message or verify's line:
// "a 32-bit Windows DLL for i386", "a 64-bit Linux shared object for x86-64".
std::string file_description(const FileHeaders& headers);

// What the headers hold, in a few words: "8 sections, exports ImportTable and
// Linkage, imports nothing, 39 resources".
std::string headers_summary(const FileHeaders& headers);

// The standard PE image checksum of a file whose checksum field (4 bytes) lies
// at field: the file's 16-bit little-endian words (an odd last byte a word of
// its own) summed with each carry folded back in, the field counted as zero,
// folded to 16 bits, plus the file's length.
std::uint32_t pe_image_checksum(std::span<const std::uint8_t> bytes, std::size_t field);

// Where the checksum field of a PE file lies, when its headers get that far.
std::optional<std::size_t> pe_checksum_field(std::span<const std::uint8_t> bytes);

// The module's memory once the loader has placed it at base (image.h).
ModuleImage mapped_image(const FileHeaders& headers, std::uintptr_t base);

}  // namespace zavran::panel
