// bitmap_table: turns the bitmaps and the version record a resource script holds
// into the C++ source of the module's exported picture table and version record,
// for builds whose module is not a Windows DLL with resources.
//
//   bitmap_table SCRIPT.rc OUT.cpp [PICTURES]
//
// Reads each `ID BITMAP "file"` line (files in the folder PICTURES, by default
// the script's own), checks each file with the panel's bitmap reader, and writes
// the bitmaps without their 14-byte file header. A `1 VERSIONINFO` statement
// becomes the record of host/bitmap_table.h: its FILEVERSION, PRODUCTVERSION and
// FILETYPE, its strings and its translation. Any fault is one line naming the
// script line or file.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "panel/core/formats/bmp.h"
#include "panel/core/formats/whole_file.h"

namespace {

using zavran::panel::bitmap_id_text;

struct Entry {
  unsigned id;
  std::vector<unsigned char> bytes;  // the DIB: file header removed
};

// A fault that ends the run, as the line bitmap_table prints.
struct Fault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "1700" for 0x1700, as the table's names carry it.
std::string hex4(unsigned id) { return bitmap_id_text(id).substr(2); }

// The id of a script line's bitmap: at most 0xFFFF.
unsigned bitmap_id(const std::string& written, const std::string& where) {
  unsigned long id = 0;
  try {
    id = std::stoul(written, nullptr, 0);
  } catch (const std::out_of_range&) {
    id = ~0ul;  // more digits than any integer holds: beyond 0xFFFF all the same
  }
  if (id > 0xFFFF) throw Fault(where + ": bitmap id " + written + " exceeds 0xFFFF");
  return static_cast<unsigned>(id);
}

// The file a script line names, as the module carries it.
std::vector<unsigned char> resource_bytes(const std::string& where, const std::string& file) {
  std::ifstream bmp(file, std::ios::binary);
  if (!bmp) throw Fault(where + ": " + file + " cannot be read");
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(bmp)), std::istreambuf_iterator<char>());
  try {
    const auto dib = zavran::panel::resource_of_file(bytes);
    return {dib.begin(), dib.end()};
  } catch (const zavran::panel::BitmapError& e) {
    throw Fault(file + ": " + e.what());
  }
}

// The version record of a `1 VERSIONINFO` statement.
struct Version {
  unsigned long file[2] = {}, product[2] = {};  // most and least significant halves
  unsigned long file_type = 0;
  unsigned language = 0, code_page = 0;
  std::vector<std::pair<std::string, std::string>> strings;
};

struct Script {
  std::vector<Entry> bitmaps;  // in id order
  std::optional<Version> version;
};

// A number of the script: decimal or 0x hex, at most max.
unsigned long script_number(const std::string& written, unsigned long max, const std::string& where) {
  unsigned long value = 0;
  try {
    value = std::stoul(written, nullptr, 0);
  } catch (const std::exception&) {
    value = max + 1;
  }
  if (value > max) throw Fault(where + ": " + written + " is not a number of at most " + std::to_string(max));
  return value;
}

// FILEVERSION a,b,c,d as the fixed part holds it: a and b in the first half, c and d in the second.
void four_parts(const std::smatch& m, unsigned long (&halves)[2], const std::string& where) {
  unsigned long parts[4];
  for (int i = 0; i < 4; ++i) parts[i] = script_number(m[i + 2].str(), 0xFFFF, where);
  halves[0] = parts[0] << 16 | parts[1];
  halves[1] = parts[2] << 16 | parts[3];
}

// Every bitmap the script names, and its version record.
Script read_script(const std::string& script, const std::string& pictures) {
  std::ifstream in(script);
  if (!in) throw Fault(script + ": cannot be read");
  static const std::regex bitmap_line(R"re(^\s*(0[xX][0-9A-Fa-f]+|[0-9]+)\s+BITMAP\s+"([^"]+)"\s*$)re");
  static const std::regex version_line(R"re(^\s*1\s+VERSIONINFO\s*$)re");
  static const std::regex four_line(R"re(^\s*(FILEVERSION|PRODUCTVERSION)\s+(\S+?),(\S+?),(\S+?),(\S+)\s*$)re");
  static const std::regex type_line(R"re(^\s*FILETYPE\s+(\S+)\s*$)re");
  static const std::regex string_line(R"re(^\s*VALUE\s+"([^"]+)",\s*"([^"]*)"\s*$)re");
  static const std::regex translation_line(R"re(^\s*VALUE\s+"Translation",\s*(\S+),\s*(\S+)\s*$)re");
  Script out;
  std::set<unsigned> ids;
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    const std::string where = script + ":" + std::to_string(number);
    std::smatch m;
    if (std::regex_match(text, m, bitmap_line)) {
      const unsigned id = bitmap_id(m[1].str(), where);
      if (!ids.insert(id).second) throw Fault(where + ": bitmap id " + bitmap_id_text(id) + " named twice");
      out.bitmaps.push_back({id, resource_bytes(where, pictures + "/" + m[2].str())});
    } else if (std::regex_match(text, version_line)) {
      if (out.version) throw Fault(where + ": a second version record");
      out.version.emplace();
    } else if (!out.version) {
      continue;
    } else if (std::regex_match(text, m, four_line)) {
      four_parts(m, m[1] == "FILEVERSION" ? out.version->file : out.version->product, where);
    } else if (std::regex_match(text, m, type_line)) {
      out.version->file_type = script_number(m[1].str(), 0xFFFFFFFF, where);
    } else if (std::regex_match(text, m, translation_line)) {
      out.version->language = static_cast<unsigned>(script_number(m[1].str(), 0xFFFF, where));
      out.version->code_page = static_cast<unsigned>(script_number(m[2].str(), 0xFFFF, where));
    } else if (std::regex_match(text, m, string_line)) {
      out.version->strings.emplace_back(m[1].str(), m[2].str());
    }
  }
  std::sort(out.bitmaps.begin(), out.bitmaps.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
  return out;
}

// A quoted string of the script as a C++ literal: a resource script's escapes are C's.
std::string literal(const std::string& text) { return "\"" + text + "\""; }

// The version record's source, exported as host/bitmap_table.h declares it.
std::string version_source(const Version& v) {
  std::ostringstream out;
  out << "constexpr ZavranVersionString version_strings[] = {\n";
  for (const auto& [name, value] : v.strings) out << "    {" << literal(name) << ", " << literal(value) << "},\n";
  if (v.strings.empty()) out << "    {nullptr, nullptr},\n";
  out << "};\n}  // namespace\n\n"
      << "extern \"C\" ZAVRAN_EXPORT constinit const ZavranVersionRecord ZavranVersion = {\n"
      << std::hex << std::showbase << "    0xFEEF04BD, {" << v.file[0] << ", " << v.file[1] << "}, {" << v.product[0]
      << ", " << v.product[1] << "}, " << v.file_type << ", " << v.language << ", " << v.code_page << ", " << std::dec
      << v.strings.size() << ", version_strings};\n";
  return out.str();
}

// The table's source: one array of bytes per bitmap, then the table of them; and
// the version record, when the script holds one.
std::string table_source(const std::string& script, const Script& read) {
  const std::vector<Entry>& entries = read.bitmaps;
  std::ostringstream out;
  out << "// Generated by bitmap_table from " << script << "; the module's pictures and version record.\n"
      << "#include \"host/bitmap_table.h\"\n#include \"module/module.h\"\n\nnamespace {\n";
  for (const Entry& e : entries) {
    out << "constexpr UINT8 bitmap_" << hex4(e.id) << "[] = {";
    for (std::size_t i = 0; i < e.bytes.size(); ++i)
      out << (i % 24 == 0 ? "\n    " : "") << static_cast<unsigned>(e.bytes[i]) << ",";
    out << "\n};\n";
  }
  out << "constexpr ZavranBitmap entries[] = {\n";
  for (const Entry& e : entries)
    out << "    {0x" << hex4(e.id) << ", sizeof bitmap_" << hex4(e.id) << ", bitmap_" << hex4(e.id) << "},\n";
  if (entries.empty()) out << "    {0, 0, nullptr},\n";
  out << "};\n";
  out << (read.version ? version_source(*read.version) : "}  // namespace\n\n")
      << "extern \"C\" ZAVRAN_EXPORT constinit const ZavranBitmapTable ZavranBitmaps = {" << entries.size()
      << ", entries};\n";
  return out.str();
}

// Whole or not at all: a build stopped part way leaves no half a table to compile.
void write_file(const std::string& target, const std::string& text) {
  try {
    zavran::panel::write_file_whole(target, text);
  } catch (const zavran::panel::WriteError& e) {
    throw Fault(e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc != 3 && argc != 4) throw Fault("usage: bitmap_table SCRIPT.rc OUT.cpp [PICTURES]");
    const std::string script = argv[1];
    const std::string own_folder = script.find('/') == std::string::npos ? "." : script.substr(0, script.rfind('/'));
    write_file(argv[2], table_source(script, read_script(script, argc == 4 ? argv[3] : own_folder)));
    return 0;
  } catch (const Fault& fault) {
    std::fprintf(stderr, "bitmap_table: %s\n", fault.what());
    return 1;
  }
}
