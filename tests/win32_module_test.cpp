// The Windows build's files as the host and the user meet them, read with the
// binary tools (objdump, wrestool, and the pev tools readpe, pescan, pesec):
// ZAVRAN.gau is a 32-bit DLL that imports nothing, exports its two records by
// name, enters at DllMain, runs no static constructors and carries exactly the
// pictures and the version record of res/zavran.rc, byte for byte;
// gaugepanel.exe needs no MinGW DLL beside it. Both ship as users get them:
// stripped, read-only where nothing writes, without exception handlers and
// saying so, with a fixed link time, so that a second build is the same file.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

#include "panel/core/load/file_headers.h"
#include "panel/core/run/panel.h"
#include "panel/core/verify/verify.h"
#include "tests/support/module_pictures.h"
#include "tests/support/win32_support.h"

namespace zavran::win32_testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string objdump(const std::string& option, const std::string& file) {
  const Output r = run("objdump " + option + " " + quote(file));
  EXPECT_EQ(r.status, 0) << "objdump " << option << " " << file << ": " << r.err;
  return r.out;
}

// Every first group of the pattern in the text, in order.
std::vector<std::string> matches(const std::string& text, const std::string& pattern) {
  std::vector<std::string> out;
  const std::regex re(pattern);
  for (std::sregex_iterator i(text.begin(), text.end(), re), end; i != end; ++i) out.push_back((*i)[1]);
  return out;
}

// The DLLs a PE file imports, as objdump -p names them.
std::vector<std::string> imported_dlls(const std::string& file) {
  return matches(objdump("-p", file), R"(DLL Name: (\S+))");
}

std::string module() { return win32_file("ZAVRAN.gau"); }

TEST(Win32Module, IsAThirtyTwoBitDll) {
  ZAVRAN_NEED_WIN32_FILE("ZAVRAN.gau");
  const std::string headers = objdump("-p", module());
  EXPECT_NE(headers.find("file format pei-i386"), std::string::npos) << headers;
  EXPECT_NE(headers.find("(PE32)"), std::string::npos) << "a PE32 optional header";
  const auto characteristics = matches(headers, R"(Characteristics 0x[0-9a-f]+\n((?:\t[^\n]+\n)+))");
  ASSERT_EQ(characteristics.size(), 1u) << headers;
  EXPECT_NE(characteristics[0].find("\tDLL\n"), std::string::npos) << characteristics[0];
  EXPECT_NE(characteristics[0].find("32 bit words"), std::string::npos) << characteristics[0];
}

TEST(Win32Module, ExportsItsTwoRecordsByNameUnderItsOwnName) {
  ZAVRAN_NEED_WIN32_FILE("ZAVRAN.gau");
  const std::string headers = objdump("-p", module());
  EXPECT_EQ(matches(headers, R"(\nName\s+[0-9a-f]+ (\S+)\n)"), std::vector<std::string>{"ZAVRAN.gau"})
      << "the export directory's name";
  const auto table = headers.find("[Ordinal/Name Pointer] Table");
  ASSERT_NE(table, std::string::npos) << headers;
  std::vector<std::string> names;
  for (const std::string& line : lines_of(headers.substr(table))) {
    std::smatch m;
    if (std::regex_match(line, m, std::regex(R"(\s*\[\s*\d+\] (\S+))"))) names.push_back(m[1]);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ImportTable", "Linkage"})) << "exactly the two records, nothing else";
}

TEST(Win32Module, ImportsNothing) {
  ZAVRAN_NEED_WIN32_FILE("ZAVRAN.gau");
  // The module links no library: any import would be one it cannot count on.
  EXPECT_EQ(imported_dlls(module()), std::vector<std::string>{});
}

TEST(Win32Module, EntersAtDllMainAndRunsNoStaticConstructors) {
  ZAVRAN_NEED_WIN32_FILE("ZAVRAN.gau");
  ZAVRAN_NEED_WIN32_FILE("ZAVRAN.map");
  const std::string headers = objdump("-p", module());
  std::ifstream map_file(win32_file("ZAVRAN.map"));
  const std::string map(std::istreambuf_iterator<char>(map_file), {});
  const auto entry = matches(headers, R"(AddressOfEntryPoint\s+([0-9a-f]+))");
  const auto image_base = matches(headers, R"(ImageBase\s+([0-9a-f]+))");
  ASSERT_EQ(entry.size(), 1u);
  ASSERT_EQ(image_base.size(), 1u);
  const auto dll_main = mapped_address(map, "DllMain@12");
  ASSERT_TRUE(dll_main) << "DllMain, stdcall with three 32-bit arguments";
  EXPECT_EQ(hex_value(entry[0]), *dll_main - hex_value(image_base[0]));

  // The linker lays the constructor list out between these two markers: -1,
  // the constructors, 0. Eight bytes hold the markers alone.
  const auto ctors = mapped_address(map, "___CTOR_LIST__");
  const auto dtors = mapped_address(map, "___DTOR_LIST__");
  ASSERT_TRUE(ctors && dtors) << map;
  EXPECT_EQ(*dtors - *ctors, 8u) << "the module has static constructors that nothing would run";
}

// --- resources ------------------------------------------------------------------------

// The bitmaps res/zavran.rc names: id and file.
std::map<unsigned, std::string> script_bitmaps() {
  std::ifstream in(std::string(ZAVRAN_SOURCE_DIR) + "/res/zavran.rc");
  std::map<unsigned, std::string> out;
  const std::regex line_re(R"(^\s*(0x[0-9A-Fa-f]+|\d+)\s+BITMAP\s+\"([^\"]+)\")");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, line_re)) out[std::stoul(m[1], nullptr, 0)] = m[2];
  }
  return out;
}

Bytes file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes extract(const std::string& selection) {
  // Binary output: read as it is, no carriage returns taken out.
  const std::string out_file = ::testing::TempDir() + "/wrestool_" + std::to_string(getpid()) + ".bin";
  const Output r = run("wrestool -x --raw " + selection + " " + quote(module()) + " >" + quote(out_file));
  EXPECT_EQ(r.status, 0) << selection << ": " << r.err;
  Bytes bytes = file_bytes(out_file);
  std::remove(out_file.c_str());
  return bytes;
}

TEST(Win32Module, ResourcesAreTheScriptsBitmapsAndVersionRecordInEnglish) {
  ZAVRAN_NEED_WIN32_FILE("ZAVRAN.gau");
  const auto bitmaps = script_bitmaps();
  std::set<UINT32> in_script;
  for (const auto& [id, file] : bitmaps) in_script.insert(id);
  {
    panel::Panel native(ZAVRAN_MODULE_PATH);
    EXPECT_EQ(in_script, testing_support::named_pictures(native.module())) << "the pictures the records name";
  }
  std::set<std::string> expected;
  for (const auto& [id, file] : bitmaps) expected.insert("--type=2 --name=" + std::to_string(id) + " --language=1033");
  expected.insert("--type=16 --name=1 --language=1033");

  const Output listing = run("wrestool -l " + quote(module()));
  ASSERT_EQ(listing.status, 0) << listing.err;
  std::set<std::string> found;
  for (const std::string& line : lines_of(listing.out)) found.insert(line.substr(0, line.find(" [")));
  EXPECT_EQ(found, expected) << listing.out;
}

TEST(Win32Module, EachBitmapIsItsResFileWithoutTheFileHeader) {
  ZAVRAN_NEED_WIN32_FILE("ZAVRAN.gau");
  for (const auto& [id, file] : script_bitmaps()) {
    const Bytes original = file_bytes(std::string(ZAVRAN_SOURCE_DIR) + "/res/" + file);
    ASSERT_GT(original.size(), 14u) << file;
    const Bytes resource = extract("--type=2 --name=" + std::to_string(id) + " --language=1033");
    EXPECT_TRUE(resource == Bytes(original.begin() + 14, original.end()))
        << file << " (id " << id << "): " << resource.size() << " bytes in the module, " << original.size() - 14
        << " in the file after its header";
  }
}

// A node of a version resource: length, value length, type (1: text), key,
// value, children, each aligned to four bytes from the start.
struct VersionNode {
  std::string key;
  std::uint16_t type = 0;
  Bytes value;
  std::vector<VersionNode> children;
};

std::uint16_t u16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8); }

// UTF-16 text up to its null, as ASCII (the record's keys and values are).
std::string ascii(const Bytes& b, std::size_t at, std::size_t end, std::size_t* after = nullptr) {
  std::string out;
  std::size_t i = at;
  for (; i + 1 < end && u16(b, i); i += 2) out += static_cast<char>(u16(b, i));
  if (after) *after = i + 2;
  return out;
}

std::size_t aligned(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

// A node that does not fit its block is refused with what is wrong, rather than
// read past the block or, at length 0, read again and again.
VersionNode parse_version_node(const Bytes& b, std::size_t at) {
  VersionNode node;
  const std::size_t length = u16(b, at);
  const std::size_t end = at + length;
  if (length < 6 || end > b.size())
    throw std::runtime_error("version node at byte " + std::to_string(at) + ": length " + std::to_string(length) +
                             " does not fit the block's " + std::to_string(b.size()) + " bytes");
  const std::size_t value_length = u16(b, at + 2);
  node.type = u16(b, at + 4);
  std::size_t p = 0;
  node.key = ascii(b, at + 6, end, &p);
  p = aligned(p);
  const std::size_t value_bytes = node.type == 1 ? 2 * value_length : value_length;
  if (p + value_bytes > end)
    throw std::runtime_error("version node \"" + node.key + "\": its value of " + std::to_string(value_bytes) +
                             " bytes runs past the node's end");
  node.value.assign(b.begin() + static_cast<std::ptrdiff_t>(p), b.begin() + static_cast<std::ptrdiff_t>(p + value_bytes));
  for (p = aligned(p + value_bytes); p < end; p = aligned(p + u16(b, p)))
    node.children.push_back(parse_version_node(b, p));
  return node;
}

const VersionNode* child_of(const VersionNode& node, const std::string& key) {
  for (const VersionNode& c : node.children)
    if (c.key == key) return &c;
  return nullptr;
}

TEST(Win32Module, AVersionNodeThatDoesNotFitItsBlockIsRefused) {
  // A root of 12 bytes whose one child claims a length of 0 (in a block with
  // room to read it); a root that claims more bytes than the block holds; a
  // value that runs past its node.
  const Bytes zero_length_child = {12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_THROW(parse_version_node(zero_length_child, 0), std::runtime_error);
  const Bytes past_the_block = {40, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_THROW(parse_version_node(past_the_block, 0), std::runtime_error);
  const Bytes value_past_the_node = {12, 0, 52, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_THROW(parse_version_node(value_past_the_node, 0), std::runtime_error);
}

TEST(Win32Module, VersionRecordReadsAsADllOfVersionOneInEnglishUnicode) {
  ZAVRAN_NEED_WIN32_FILE("ZAVRAN.gau");
  const Bytes block = extract("--type=16 --name=1 --language=1033");
  ASSERT_GT(block.size(), 6u);
  const VersionNode root = parse_version_node(block, 0);
  EXPECT_EQ(root.key, "VS_VERSION_INFO");
  ASSERT_EQ(root.value.size(), 52u) << "the fixed part";

  // The record as the version API gives it, checked by verify's own rules.
  panel::VersionRecord record;
  auto u32 = [&](std::size_t i) {
    const Bytes& v = root.value;
    return std::uint32_t{v[4 * i]} | v[4 * i + 1] << 8 | v[4 * i + 2] << 16 | std::uint32_t{v[4 * i + 3]} << 24;
  };
  record.signature = u32(0);
  record.file_version[0] = u32(2);
  record.file_version[1] = u32(3);
  record.product_version[0] = u32(4);
  record.product_version[1] = u32(5);
  record.file_type = u32(9);
  const VersionNode* strings = child_of(root, "StringFileInfo");
  ASSERT_TRUE(strings);
  const VersionNode* table = child_of(*strings, "040904b0");
  ASSERT_TRUE(table) << "the string block of English (US) in Unicode";
  for (const VersionNode& s : table->children) record.strings.emplace_back(s.key, ascii(s.value, 0, s.value.size()));
  const VersionNode* vars = child_of(root, "VarFileInfo");
  ASSERT_TRUE(vars);
  const VersionNode* translation = child_of(*vars, "Translation");
  ASSERT_TRUE(translation);
  for (std::size_t i = 0; i + 3 < translation->value.size(); i += 4)
    record.translations.emplace_back(u16(translation->value, i), u16(translation->value, i + 2));

  EXPECT_EQ(panel::version_record_faults(record), std::vector<std::string>{});
  EXPECT_EQ(record.strings.front(), (std::pair<std::string, std::string>{"FileDescription", "FS2000 Gauge for CFS2"}));
}

// --- the program --------------------------------------------------------------------------

TEST(Win32Program, IsAConsoleProgramThatNeedsNoMinGwDll) {
  ZAVRAN_NEED_WIN32_FILE("gaugepanel.exe");
  const std::string program = win32_file("gaugepanel.exe");
  const std::string headers = objdump("-p", program);
  EXPECT_NE(headers.find("file format pei-i386"), std::string::npos);
  EXPECT_NE(headers.find("(Windows CUI)"), std::string::npos) << "a console program";
  const auto dlls = imported_dlls(program);
  EXPECT_FALSE(dlls.empty());
  for (std::string dll : dlls) {
    std::transform(dll.begin(), dll.end(), dll.begin(), [](unsigned char c) { return std::tolower(c); });
    // The MinGW run-time DLLs (libstdc++-6, libgcc_s_*, libwinpthread-1) all
    // start so; the system's do not.
    EXPECT_NE(dll.rfind("lib", 0), 0u) << dll << " would have to ship beside gaugepanel.exe";
  }
}

// --- the files as users get them -----------------------------------------------------

// The two files that ship.
const char* const shipped_files[] = {"ZAVRAN.gau", "gaugepanel.exe"};

// readpe's reading of a file's headers and section table.
nlohmann::json readpe(const std::string& file) {
  const Output r = run("readpe -f json -h coff -h optional -S " + quote(file));
  EXPECT_EQ(r.status, 0) << "readpe " << file << ": " << r.err;
  const auto json = nlohmann::json::parse(r.out, nullptr, false);
  EXPECT_FALSE(json.is_discarded()) << "readpe " << file << " printed no JSON: " << r.out;
  return json.is_discarded() ? nlohmann::json::object() : json;
}

bool names(const nlohmann::json& list, const std::string& name) {
  return list.is_array() && std::find(list.begin(), list.end(), name) != list.end();
}

// A value the Windows tree was configured with, from its cache.
std::string cache_value(const std::string& name) {
  std::ifstream in(win32_file("CMakeCache.txt"));
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name + ":", 0) == 0) return line.substr(line.find('=') + 1);
  return "";
}

TEST(Win32Files, CarryNoSymbolTableAndNoDebuggingSections) {
  for (const char* name : shipped_files) {
    ZAVRAN_NEED_WIN32_FILE(name);
    SCOPED_TRACE(name);
    const std::string file = win32_file(name);
    EXPECT_NE(objdump("-t", file).find("no symbols"), std::string::npos);
    EXPECT_EQ(objdump("-h", file).find(".debug"), std::string::npos);
    const auto coff = readpe(file)["COFF/File header"];
    EXPECT_EQ(coff.value("Symbol Table offset", ""), "0");
    EXPECT_EQ(coff.value("Number of symbols", ""), "0");
    EXPECT_TRUE(names(coff["Characteristics names"], "IMAGE_FILE_LOCAL_SYMS_STRIPPED")) << coff.dump();
    EXPECT_TRUE(names(coff["Characteristics names"], "IMAGE_FILE_DEBUG_STRIPPED")) << coff.dump();
  }
}

TEST(Win32Files, SayTheyHaveNoExceptionHandlers) {
  for (const char* name : shipped_files) {
    ZAVRAN_NEED_WIN32_FILE(name);
    SCOPED_TRACE(name);
    const std::string file = win32_file(name);
    const auto optional = readpe(file)["Optional/Image header"];
    EXPECT_TRUE(names(optional["DLL characteristics names"], "IMAGE_DLLCHARACTERISTICS_NO_SEH")) << optional.dump();
    const Output pesec = run("pesec " + quote(file));
    EXPECT_EQ(pesec.status, 0) << pesec.err;
    EXPECT_TRUE(std::regex_search(pesec.out, std::regex(R"(\nSEH:\s+no\n)"))) << pesec.out;
  }
}

TEST(Win32Files, CarryTheLinkTimeTheTreeWasConfiguredWith) {
  const std::string expected = cache_value("ZAVRAN_PE_TIMESTAMP");
  for (const char* name : shipped_files) {
    ZAVRAN_NEED_WIN32_FILE(name);
    SCOPED_TRACE(name);
    ASSERT_FALSE(expected.empty()) << "the Windows tree's cache names no ZAVRAN_PE_TIMESTAMP";
    const auto coff = readpe(win32_file(name))["COFF/File header"];
    const std::string stamp = coff.value("Date/time stamp", "");
    EXPECT_EQ(stamp.substr(0, stamp.find(' ')), expected) << "not the build's own time";
  }
}

// The standard image checksum, which pe_finish writes after its last change:
// where readpe reads the field, the file's own sum, which the panel's loader
// refuses a copy without.
TEST(Win32Files, CarryTheirOwnImageChecksum) {
  for (const char* name : shipped_files) {
    ZAVRAN_NEED_WIN32_FILE(name);
    SCOPED_TRACE(name);
    const Bytes bytes = file_bytes(win32_file(name));
    const auto field = panel::pe_checksum_field(bytes);
    ASSERT_TRUE(field);
    std::uint32_t stored = 0;
    std::memcpy(&stored, bytes.data() + *field, 4);
    EXPECT_NE(stored, 0u);
    EXPECT_EQ(stored, panel::pe_image_checksum(bytes, *field));
    const std::string readpe_sum = readpe(win32_file(name))["Optional/Image header"].value("Checksum", "");
    EXPECT_EQ(std::stoul(readpe_sum, nullptr, 0), stored) << readpe_sum;
  }
}

TEST(Win32Module, OnlyItsDataIsWritable) {
  ZAVRAN_NEED_WIN32_FILE("ZAVRAN.gau");
  // The records and meter_select, which the host and the module write; not the
  // pictures, nor the import table of a module that imports nothing.
  std::set<std::string> writable;
  const auto pe = readpe(module());
  for (const auto& section : pe["Sections"])
    if (names(section["Characteristic Names"], "IMAGE_SCN_MEM_WRITE")) writable.insert(section.value("Name", ""));
  EXPECT_EQ(writable, (std::set<std::string>{".data", ".bss"}));
  const std::string sections = objdump("-h", module());
  for (const char* name : {".rsrc", ".idata"})
    EXPECT_TRUE(std::regex_search(sections, std::regex(std::string(R"(\s\)") + name + R"(\s[^\n]*\n[^\n]*READONLY)")))
        << name << " in\n"
        << sections;
}

TEST(Win32Files, PescanFindsNothingAgainstThem) {
  for (const char* name : shipped_files) {
    ZAVRAN_NEED_WIN32_FILE(name);
    SCOPED_TRACE(name);
    const Output r = run("pescan " + quote(win32_file(name)));
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> verdicts;
    const std::regex line_re(R"(([a-zA-Z /]+?):+\s+(.*))");
    for (const std::string& line : lines_of(r.out)) {
      std::smatch m;
      if (std::regex_match(line, m, line_re)) verdicts[m[1]] = m[2];
    }
    for (const char* heuristic : {"imagebase", "entrypoint", "DOS stub", "timestamp"})
      EXPECT_EQ(verdicts[heuristic], "normal") << heuristic << " in\n" << r.out;
    // A DLL is also weighed as a control-panel applet, which malware often is.
    if (std::string(name).ends_with(".gau")) {
      EXPECT_EQ(verdicts["cpl analysis"], "no threat") << r.out;
    }
  }
}

TEST(Win32Module, ASecondBuildOfTheSameSourceIsTheSameFile) {
  ZAVRAN_NEED_WIN32_FILE("ZAVRAN.gau");
  // A fresh tree elsewhere, configured as the Windows tree was: its path and
  // the time of the build must leave no trace in the file.
  const std::string tree = ::testing::TempDir() + "/zavran_second_build_" + std::to_string(getpid());
  const std::string cmake = quote(ZAVRAN_CMAKE_COMMAND);
  const Output configure =
      run(cmake + " -S " + quote(ZAVRAN_SOURCE_DIR) + " -B " + quote(tree) +
          " -DCMAKE_TOOLCHAIN_FILE=" + quote(std::string(ZAVRAN_SOURCE_DIR) + "/cmake/toolchain-i686-mingw32.cmake") +
          " -DCMAKE_BUILD_TYPE=" + quote(cache_value("CMAKE_BUILD_TYPE")) +
          " -DZAVRAN_PE_TIMESTAMP=" + quote(cache_value("ZAVRAN_PE_TIMESTAMP")));
  ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
  const Output build = run(cmake + " --build " + quote(tree) + " --target zavran_module -j 2");
  ASSERT_EQ(build.status, 0) << build.out << build.err;
  const Bytes first = file_bytes(module());
  const Bytes second = file_bytes(tree + "/ZAVRAN.gau");
  std::filesystem::remove_all(tree);
  ASSERT_EQ(first.size(), second.size());
  const auto differ = std::mismatch(first.begin(), first.end(), second.begin());
  EXPECT_TRUE(differ.first == first.end()) << "the files first differ at byte " << differ.first - first.begin();
}

}  // namespace
}  // namespace zavran::win32_testing
