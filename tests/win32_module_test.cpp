// The Windows build's files as the host and the user meet them, read with the
// binary tools (objdump, wrestool): ZAVRAN.gau is a 32-bit DLL that imports
// nothing, exports its two records by name, enters at DllMain, runs no static
// constructors and carries exactly the pictures and the version record of
// res/zavran.rc, byte for byte; gaugepanel.exe needs no MinGW DLL beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

#include "panel/core/verify.h"
#include "win32_support.h"

namespace zavran::win32_testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string objdump(const std::string& option, const std::string& file) {
  const Output r = run("objdump " + option + " " + quote(file));
  EXPECT_EQ(r.status, 0) << "objdump " << option << " " << file << ": " << r.err;
  return r.out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every first group of the pattern in the text, in order.
std::vector<std::string> matches(const std::string& text, const std::string& pattern) {
  std::vector<std::string> out;
  const std::regex re(pattern);
  for (std::sregex_iterator i(text.begin(), text.end(), re), end; i != end; ++i) out.push_back((*i)[1]);
  return out;
}

unsigned long hex_value(const std::string& text) { return std::stoul(text, nullptr, 16); }

// The DLLs a PE file imports, as objdump -p names them.
std::vector<std::string> imported_dlls(const std::string& file) {
  return matches(objdump("-p", file), R"(DLL Name: (\S+))");
}

// A symbol's value from the PE symbol table: its offset in its section.
std::optional<unsigned long> symbol_offset(const std::string& symbols, const std::string& name) {
  const auto found = matches(symbols, R"(\(sec\s+1\)[^\n]* 0x([0-9a-f]+) )" + name + R"(\n)");
  if (found.empty()) return std::nullopt;
  return hex_value(found[0]);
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
  const std::string headers = objdump("-p", module());
  const std::string symbols = objdump("-t", module());
  const auto entry = matches(headers, R"(AddressOfEntryPoint\s+([0-9a-f]+))");
  const auto image_base = matches(headers, R"(ImageBase\s+([0-9a-f]+))");
  const auto text = matches(objdump("-h", module()), R"(\.text\s+[0-9a-f]+\s+([0-9a-f]+))");
  ASSERT_EQ(entry.size(), 1u);
  ASSERT_EQ(image_base.size(), 1u);
  ASSERT_EQ(text.size(), 1u);
  const auto dll_main = symbol_offset(symbols, "_DllMain@12");
  ASSERT_TRUE(dll_main) << "DllMain, stdcall with three 32-bit arguments";
  EXPECT_EQ(hex_value(entry[0]), hex_value(text[0]) - hex_value(image_base[0]) + *dll_main);

  // The linker lays the constructor list out between these two markers: -1,
  // the constructors, 0. Eight bytes hold the markers alone.
  const auto ctors = symbol_offset(symbols, "___CTOR_LIST__");
  const auto dtors = symbol_offset(symbols, "___DTOR_LIST__");
  ASSERT_TRUE(ctors && dtors) << symbols;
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
  EXPECT_EQ(bitmaps.size(), 38u) << "the module's 38 pictures";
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
  for (p = aligned(p + value_bytes); p < end; p = aligned(p + u16(b, p))) node.children.push_back(parse_version_node(b, p));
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
  for (const VersionNode& s : table->children)
    record.strings.emplace_back(s.key, ascii(s.value, 0, s.value.size()));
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

}  // namespace
}  // namespace zavran::win32_testing
