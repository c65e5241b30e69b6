// gaugepanel.exe with the real Windows ZAVRAN.gau, run under Wine: every
// scenario gives the JSON the native build gives (needle directions equal to
// 1e-6 degrees: the Windows build's arithmetic rounds differently in the last
// digits), the gauge table lists the same, and verify passes, the version
// record included. Every subcommand answers --help there too, and render says
// that this build does not draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <sstream>

#include "panel/core/load/file_headers.h"
#include "tests/support/gauge_table.h"
#include "tests/support/pe_layout.h"
#include "tests/support/win32_support.h"

namespace zavran::win32_testing {
namespace {

using nlohmann::json;

constexpr double direction_tolerance = 1e-6;

std::string program() { return win32_file("gaugepanel.exe"); }

Output native(const std::string& arguments, const std::string& input = "/dev/null") {
  return run(quote(ZAVRAN_GAUGEPANEL_PATH) + " " + arguments, input);
}

Output windows(const std::string& arguments, const std::string& input = "/dev/null") {
  return run(under_wine(program(), arguments), input);
}

// Compares two JSON values from the two builds, reporting the path of each
// difference. Needle directions and turned angles may differ by the tolerance
// (directions the way round the dial); everything else is equal.
void expect_same_json(const json& want, const json& got, const std::string& path, const std::string& where) {
  if (want.type() != got.type()) {
    ADD_FAILURE() << where << ": " << path << " is " << got.dump() << " on Windows, " << want.dump() << " natively";
    return;
  }
  if (want.is_object()) {
    for (const auto& [key, value] : want.items()) {
      if (!got.contains(key)) {
        ADD_FAILURE() << where << ": " << path << "." << key << " is missing on Windows";
        continue;
      }
      expect_same_json(value, got[key], path + "." + key, where);
    }
    for (const auto& [key, value] : got.items())
      if (!want.contains(key)) ADD_FAILURE() << where << ": " << path << "." << key << " is only on Windows";
    return;
  }
  if (want.is_array()) {
    if (want.size() != got.size()) {
      ADD_FAILURE() << where << ": " << path << " holds " << got.size() << " on Windows, " << want.size() << " natively";
      return;
    }
    for (std::size_t i = 0; i < want.size(); ++i)
      expect_same_json(want[i], got[i], path + "[" + std::to_string(i) + "]", where);
    return;
  }
  const std::string key = path.substr(path.rfind('.') + 1);
  if (want.is_number_float() && (key == "direction" || key == "turned")) {
    double gap = std::fabs(want.get<double>() - got.get<double>());
    if (key == "direction") gap = std::min(gap, 360 - gap);
    EXPECT_LE(gap, direction_tolerance) << where << ": " << path << " is " << got.dump() << " on Windows, "
                                        << want.dump() << " natively";
    return;
  }
  EXPECT_EQ(want, got) << where << ": " << path;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// An error as either build words it, with the default module's path, which
// each build names its own way (the Windows one with its own separator
// throughout), as the bare file name.
std::string error_text(const std::string& err) {
  std::string windows_dir = "Z:" + win32_dir();
  std::replace(windows_dir.begin(), windows_dir.end(), '/', '\\');
  const std::string native_dir = std::filesystem::path(ZAVRAN_GAUGEPANEL_PATH).parent_path().string();
  return replaced(replaced(err, windows_dir + "\\ZAVRAN.gau", "ZAVRAN.gau"), native_dir + "/ZAVRAN.gau", "ZAVRAN.gau");
}

// Both builds' output: equal status and errors, one JSON line for one.
void expect_same_run(const Output& want, const Output& got, const std::string& where) {
  EXPECT_EQ(want.status, got.status) << where << ": " << got.err;
  EXPECT_EQ(error_text(want.err), error_text(got.err)) << where;
  const auto want_lines = lines_of(want.out), got_lines = lines_of(got.out);
  ASSERT_EQ(want_lines.size(), got_lines.size()) << where << ":\n" << got.out;
  for (std::size_t i = 0; i < want_lines.size(); ++i) {
    const std::string line = where + ", line " + std::to_string(i + 1);
    const json want_json = json::parse(want_lines[i], nullptr, false);
    const json got_json = json::parse(got_lines[i], nullptr, false);
    if (want_json.is_discarded()) {
      EXPECT_EQ(want_lines[i], got_lines[i]) << line;
      continue;
    }
    ASSERT_FALSE(got_json.is_discarded()) << line << " is no JSON on Windows: " << got_lines[i];
    expect_same_json(want_json, got_json, "$", line);
  }
}

// Every scenario of the project: tests/scenarios/ and examples/, at any depth.
std::vector<std::filesystem::path> scenarios() {
  std::vector<std::filesystem::path> out;
  for (const char* folder : {"tests/scenarios", "examples"}) {
    const std::filesystem::path root = std::filesystem::path(ZAVRAN_SOURCE_DIR) / folder;
    if (!std::filesystem::is_directory(root)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
      if (entry.is_regular_file() && entry.path().extension() == ".scenario") out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Win32Wine, EveryScenarioGivesTheNativeJson) {
  ZAVRAN_NEED_WINE();
  const auto files = scenarios();
  ASSERT_FALSE(files.empty()) << "no scenarios found";
  // A few Wine runs side by side; each is a program of its own.
  constexpr std::size_t side_by_side = 6;
  for (std::size_t first = 0; first < files.size(); first += side_by_side) {
    std::vector<std::future<Output>> on_windows;
    const std::size_t last = std::min(files.size(), first + side_by_side);
    for (std::size_t i = first; i < last; ++i)
      on_windows.push_back(std::async(std::launch::async, [&, i] { return windows("run -", files[i].string()); }));
    for (std::size_t i = first; i < last; ++i) {
      const std::string where = std::filesystem::relative(files[i], ZAVRAN_SOURCE_DIR).string();
      expect_same_run(native("run -", files[i].string()), on_windows[i - first].get(), where);
    }
  }
}

TEST(Win32Wine, StateGivesTheNativeJson) {
  ZAVRAN_NEED_WINE();
  const char* const invocations[] = {
      "state --gauge \"Tachometer 4\" --set 507=2650 --ticks 40",
      "state --gauge \"Volt/Amp\" --set 752=27.5 --set 352=60 --click 90,215 --ticks 3",
      "state --gauge Altimeter --set 74=12345.6 --ticks 200",
      "state --gauge \"Fuel-Selector\" --click 125,190 --click 40,80",
      // Zeroed below its low stop: the stop's two entries share one point and
      // sweep nothing, on both builds alike.
      "state --gauge \"Engine 2 Temp/Press\" --set 455=600 --fail 20 --ticks 30",
      "state --gauge Nonesuch",
  };
  for (const char* arguments : invocations) expect_same_run(native(arguments), windows(arguments), arguments);
}

TEST(Win32Wine, ListsTheSameGaugeTable) {
  ZAVRAN_NEED_WINE();
  for (const char* arguments : {"list --json", "list"}) {
    const Output want = native(arguments), got = windows(arguments);
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, want.out) << arguments;
  }
}

TEST(Win32Wine, VerifyPassesWithTheVersionRecord) {
  ZAVRAN_NEED_WINE();
  const Output got = windows("verify");
  EXPECT_EQ(got.status, 0) << got.out << got.err;
  EXPECT_EQ(got.out.find("FAIL"), std::string::npos) << got.out;
  EXPECT_NE(got.out.find("\nok    module: version record ("), std::string::npos) << got.out;
  // Every native check stands the same on Windows, in the same order.
  const auto want_lines = lines_of(native("verify").out);
  const auto got_lines = lines_of(got.out);
  auto at = got_lines.begin();
  for (const std::string& line : want_lines) {
    // The count differs by the version record and the checksum, the file's
    // headers by the platform.
    if (line.rfind("verify: ", 0) == 0 || line.rfind("ok    module: file headers (", 0) == 0) continue;
    at = std::find(at, got_lines.end(), line);
    ASSERT_NE(at, got_lines.end()) << "missing on Windows, or out of order: " << line;
  }
}

TEST(Win32Wine, RefusesAFileThatIsNoModule) {
  ZAVRAN_NEED_WINE();
  const std::string not_a_module = std::string(ZAVRAN_FIXTURE_DIR) + "/not_a_module.gau";
  const Output got = windows("list --module " + quote("Z:" + not_a_module));
  EXPECT_EQ(got.status, 2);
  EXPECT_NE(got.err.find("not a loadable module"), std::string::npos) << got.err;
  EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 1) << "one line: " << got.err;
}

// A copy of the DLL with 32-bit fields turned to garbage, found through the
// link map and the section table: the file offset of each address at the
// module's preferred base.
class SpoiledDll {
 public:
  SpoiledDll() : bytes_(read(win32_file("ZAVRAN.gau"))) {
    std::ifstream map(win32_file("ZAVRAN.map"));
    map_ = std::string(std::istreambuf_iterator<char>(map), {});
    const Output h = run("objdump -h " + quote(win32_file("ZAVRAN.gau")));
    const std::regex section_re(R"(\s*\d+ \S+\s+([0-9a-f]+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s.*)");
    for (const std::string& line : lines_of(h.out)) {
      std::smatch m;
      if (std::regex_match(line, m, section_re) && hex_value(m[3]) != 0)
        sections_.push_back({hex_value(m[2]), hex_value(m[1]), hex_value(m[3])});
    }
  }
  unsigned long symbol(const std::string& name) const {
    const auto at = mapped_address(map_, name);
    if (!at) throw std::runtime_error(name + " is not in the link map");
    return *at;
  }
  std::uint32_t get(unsigned long address) const {
    std::uint32_t v;
    std::memcpy(&v, bytes_.data() + offset(address), 4);
    return v;
  }
  void set(unsigned long address, std::uint32_t value) { std::memcpy(bytes_.data() + offset(address), &value, 4); }
  // Written with its checksum made anew, as a file built with these records
  // would carry it, so that the loader reads on to the records.
  void write(const std::string& path) {
    const auto field = panel::pe_checksum_field(bytes_);
    if (!field) throw std::runtime_error("the copy has no checksum field");
    const std::uint32_t sum = panel::pe_image_checksum(bytes_, *field);
    std::memcpy(bytes_.data() + *field, &sum, 4);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
  }

 private:
  struct Section {
    unsigned long address, size, file_offset;
  };
  static std::vector<std::uint8_t> read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::size_t offset(unsigned long address) const {
    for (const Section& s : sections_)
      if (address >= s.address && address + 4 <= s.address + s.size) return address - s.address + s.file_offset;
    throw std::runtime_error("no section of the file holds " + std::to_string(address));
  }
  std::vector<std::uint8_t> bytes_;
  std::string map_;
  std::vector<Section> sections_;
};

// The Windows build's loader checks the records against the image Windows
// mapped, as the native one does: a garbage field is refused in one line,
// and verify says so, before anything follows it.
TEST(Win32Wine, ACorruptedModuleIsRefusedBeforeItIsFollowed) {
  ZAVRAN_NEED_WINE();
  ZAVRAN_NEED_WIN32_FILE("ZAVRAN.map");
  constexpr std::uint32_t far_away = 0x41414141;
  // The 32-bit records: Linkage's gauge table at 24, a gauge's name at 4 and
  // its update routine at 24.
  constexpr unsigned long gauge_table = 24, gauge_name = 4, update_routine = 24;
  const struct {
    const char* name;
    std::function<void(SpoiledDll&)> spoil;
    std::string says;
  } cases[] = {
      {"the gauge table's end turned to a pointer",
       [&](SpoiledDll& d) { d.set(d.symbol("Linkage") + gauge_table + 4 * testing_support::gauge_count, far_away); },
       "gauge " + std::to_string(testing_support::gauge_count + 1) + " lies outside the module's writable records"},
      {"a gauge's name turned to a pointer",
       [&](SpoiledDll& d) { d.set(d.get(d.symbol("Linkage") + gauge_table) + gauge_name, far_away); },
       "gauge 1: its name runs outside the module"},
      {"a gauge's update routine turned to its records",
       [&](SpoiledDll& d) { d.set(d.get(d.symbol("Linkage") + gauge_table) + update_routine, d.symbol("Linkage")); },
       "gauge 1 (\"Tachometer 1\"): its update routine lies outside the module's code"},
  };
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("spoiled_dll_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpoiledDll dll;
    c.spoil(dll);
    const std::string path = (dir / ("spoiled_" + std::to_string(++n) + ".gau")).string();
    dll.write(path);
    const Output list = windows("list --module " + quote("Z:" + path));
    EXPECT_EQ(list.status, 2) << list.out << list.err;
    EXPECT_NE(list.err.find(c.says), std::string::npos) << list.err;
    EXPECT_EQ(std::count(list.err.begin(), list.err.end(), '\n'), 1) << "one line: " << list.err;
    const Output verify = windows("verify --module " + quote("Z:" + path));
    EXPECT_EQ(verify.status, 1) << verify.out << verify.err;
    EXPECT_NE(verify.out.find("FAIL  module: loads as a gauge module: "), std::string::npos) << verify.out;
    EXPECT_NE(verify.out.find(c.says), std::string::npos) << verify.out;
  }
  std::filesystem::remove_all(dir);
}

// Copies of the DLL with bytes changed where the system's loader reads them
// (its headers and section table, its export table, its import table), a few
// bytes a copy at places and values drawn from a fixed seed. Every other copy
// has its checksum made anew, as a copy damaged before its checksum was
// written would have it, so that the headers' own checks must find what is
// wrong. None crashes verify or run (Wine's crash dump would show on the error
// output, a crash's status is none of 0, 1 and 2); verify fails each copy whose
// checksum is stale, and `run` refuses, in one line, each copy verify fails.
TEST(Win32Wine, DamagedCopiesFailVerifyAndRunRefusesThem) {
  ZAVRAN_NEED_WINE();
  const testing_support::Pe dll(testing_support::file_bytes(win32_file("ZAVRAN.gau")));
  const struct {
    const char* name;
    std::size_t begin, end;
  } areas[] = {
      {"headers", 0, dll.section_table_end()},
      {"export table", dll.exports(), dll.exports() + dll.directory_size(0)},
      {"import table", dll.imports(), dll.imports() + dll.directory_size(1)},
  };
  constexpr int copies_per_area = 12;
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / ("damaged_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string scenario = (dir / "scenario").string();
  std::ofstream(scenario) << "place \"Tachometer 1\"\nset 390 2100\ntick 5\nshow\n";

  std::mt19937 random(21);
  struct Copy {
    std::string what, path;
    bool stale_checksum;
  };
  std::vector<Copy> copies;
  for (const auto& area : areas)
    for (int n = 0; n < copies_per_area; ++n) {
      testing_support::Bytes bytes = dll.bytes;
      const bool stale = n % 2 == 0;
      std::string what =
          std::string(area.name) + ", copy " + std::to_string(n + 1) + (stale ? "" : ", summed anew") + ":";
      const int changes = 1 + static_cast<int>(random() % 3);
      for (int k = 0; k < changes; ++k) {
        const std::size_t at = area.begin + random() % (area.end - area.begin);
        bytes[at] = static_cast<std::uint8_t>(bytes[at] ^ (1 + random() % 255));
        what += " byte " + std::to_string(at) + " = " + std::to_string(bytes[at]);
      }
      if (const auto field = panel::pe_checksum_field(bytes); field && !stale)
        testing_support::put(bytes, *field, panel::pe_image_checksum(bytes, *field));
      const std::string path = (dir / ("copy_" + std::to_string(copies.size()) + ".gau")).string();
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      copies.push_back({what, path, stale});
    }

  constexpr std::size_t side_by_side = 6;
  for (std::size_t first = 0; first < copies.size(); first += side_by_side) {
    std::vector<std::future<std::pair<Output, Output>>> answers;
    const std::size_t last = std::min(copies.size(), first + side_by_side);
    for (std::size_t i = first; i < last; ++i)
      answers.push_back(std::async(std::launch::async, [&, i] {
        const std::string module = " --module " + quote("Z:" + copies[i].path);
        return std::pair{windows("verify" + module), windows("run" + module + " -", scenario)};
      }));
    for (std::size_t i = first; i < last; ++i) {
      SCOPED_TRACE(copies[i].what);
      const auto [verify, run] = answers[i - first].get();
      for (const Output* o : {&verify, &run}) {
        EXPECT_EQ(o->err.find("Unhandled"), std::string::npos) << "a crash: " << o->err;
        EXPECT_TRUE(o->status >= 0 && o->status <= 2) << "a crash's status: " << o->status;
      }
      EXPECT_EQ(verify.err, "");
      if (copies[i].stale_checksum) {
        EXPECT_EQ(verify.status, 1) << verify.out;
        // After the version's line, the headers' check, or the checksum's after theirs.
        const auto lines = lines_of(verify.out);
        EXPECT_TRUE((lines.size() > 1 && lines[1].starts_with("FAIL  module: file headers: ")) ||
                    (lines.size() > 2 && lines[2].starts_with("FAIL  module: checksum: ")))
            << verify.out;
      }
      if (verify.status == 0) {
        EXPECT_EQ(run.status, 0) << "verify passed it: " << run.err;
        continue;
      }
      EXPECT_EQ(verify.status, 1) << verify.out;
      EXPECT_NE(verify.out.find("FAIL  "), std::string::npos) << verify.out;
      EXPECT_EQ(run.status, 2) << "verify failed it: " << run.out << run.err;
      EXPECT_EQ(run.out, "");
      EXPECT_TRUE(run.err.starts_with("gaugepanel: Z:")) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
    }
  }
  std::filesystem::remove_all(dir);
}

// The subcommands `help` lists, from its "Commands:" block.
std::vector<std::string> subcommands_listed(const std::string& help) {
  std::vector<std::string> names;
  const auto lines = lines_of(help.substr(std::min(help.size(), help.find("Commands:"))));
  for (std::size_t i = 1; i < lines.size() && lines[i].rfind("  ", 0) == 0; ++i) {
    if (lines[i][2] == ' ') continue;  // a description's second line
    std::istringstream words(lines[i]);
    std::string name;
    words >> name;
    names.push_back(name);
  }
  return names;
}

TEST(Win32Wine, EverySubcommandAnswersHelp) {
  ZAVRAN_NEED_WINE();
  const Output help = windows("help");
  ASSERT_EQ(help.status, 0) << help.err;
  const std::vector<std::string> names = subcommands_listed(help.out);
  // render is listed on Windows too, where it says that it does not draw.
  for (const char* expected : {"list", "state", "run", "render", "verify", "tokens", "describe", "help"})
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected << " in:\n" << help.out;
  std::vector<std::future<Output>> answers;
  for (const std::string& name : names)
    answers.push_back(std::async(std::launch::async, [&, name] { return windows(name + " --help"); }));
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Output got = answers[i].get();
    EXPECT_EQ(got.status, 0) << names[i] << ": " << got.err;
    EXPECT_NE(got.out.find("Usage: gaugepanel " + names[i]), std::string::npos) << names[i] << ": " << got.out;
  }
  // The same versions, of the program and of the module beside it.
  const Output version = windows("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(error_text(version.out), error_text(native("--version").out));
}

// windows --panel reads a panel file as the native build does: the same
// windows, sizes and lines that will not place, in the same words, for a file
// in a folder whose name has spaces, named with backslashes. A module the
// file names is looked for beside it, and in the folders below it.
TEST(Win32Wine, WindowsTellsWhatAPanelFilePlacesAsTheNativeBuildDoes) {
  ZAVRAN_NEED_WINE();
  const std::string panel =
      "[Window Titles]\r\nWindow00=Main Panel\r\nWindow01=Overhead\r\n\r\n"
      "[Window00]\r\nsize_mm=400,200\r\n"
      "gauge00=ZAVRAN!Airspeed, 0, 0\r\n"
      "gauge01=Beside!Altimeter, 100, 0\r\n"
      "gauge02=Sub Folder\\Below!G-Force, 200, 0, 75\r\n"
      "gauge03=Nowhere!Airspeed, 0, 100\r\n"
      "gauge04=ZAVRAN!Airspeeed, 100, 100\r\n"
      "gauge05=Beside!Tachometer 9, 200, 100\r\n"
      "gauge06=ZAVRAN!Volt/Amp, 300\r\n"
      "\r\n[Window01]\r\nfile=overhead.bmp\r\n";
  // One folder for each build, each with its own build's module copied beside
  // the file and below it.
  const std::filesystem::path root =
      std::filesystem::path(::testing::TempDir()) / ("panel_files_" + std::to_string(getpid()));
  const auto folder_for = [&](const std::string& build, const std::string& module) {
    const std::filesystem::path folder = root / build / "my panel folder";
    std::filesystem::create_directories(folder / "Sub Folder");
    std::ofstream(folder / "panel.cfg", std::ios::binary) << panel;
    std::filesystem::copy_file(module, folder / "Beside.gau");
    std::filesystem::copy_file(module, folder / "Sub Folder" / "Below.gau");
    return folder.string();
  };
  const std::string native_folder = folder_for("native", ZAVRAN_MODULE_PATH);
  std::string windows_folder = "Z:" + folder_for("windows", win32_file("ZAVRAN.gau"));
  std::replace(windows_folder.begin(), windows_folder.end(), '/', '\\');
  // Each build's paths as one: the folder, the separators in it, the default
  // module; in JSON, a backslash is written twice.
  const auto same_paths = [&](std::string text, const std::string& folder, bool json) {
    if (json) text = replaced(text, "\\\\", "\\");
    text = replaced(error_text(text), folder, "FOLDER");
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
  };
  for (const bool json : {false, true}) {
    const std::string format = json ? " --json" : "";
    const Output want = native("windows --panel " + quote(native_folder + "/panel.cfg") + format);
    const Output got = windows("windows --panel " + quote(windows_folder + "\\panel.cfg") + format);
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(want.status, 0) << want.err;
    EXPECT_EQ(same_paths(got.out, windows_folder, json), same_paths(want.out, native_folder, json)) << format;
    EXPECT_EQ(got.err, "");
  }
  const Output text = windows("windows --panel " + quote(windows_folder + "\\panel.cfg"));
  for (const char* says :
       {"Window00 \"Main Panel\": 400x200 units, 1004x502 pixels at 2.51 a unit, 6 gauge lines, 3 drawn",
        "\\panel.cfg:13: gauge06: \"Volt/Amp\" needs x and y after its name\n",
        "\\panel.cfg:10: no module Nowhere (no Nowhere.gau beside the panel file",
        "\\panel.cfg:11: no gauge named \"Airspeeed\" in ", "(did you mean \"Airspeed\"?)",
        "\\panel.cfg:12: no gauge named \"Tachometer 9\" in ", "Window01 \"Overhead\": not drawn: "})
    EXPECT_NE(text.out.find(says), std::string::npos) << says << " in\n" << text.out;
  std::filesystem::remove_all(root);
}

// Without arguments gaugepanel.exe prints its usage and ends with 2. Started
// from Explorer, alone on its console, it waits for Enter before the window
// closes; from a shell, which shares its console (cmd here, or none at all
// under Wine), it ends at once and asks nothing.
TEST(Win32Wine, WithoutArgumentsPrintsItsUsageAndDoesNotWaitUnderAShell) {
  ZAVRAN_NEED_WINE();
  std::string windows_path = "Z:" + program();
  std::replace(windows_path.begin(), windows_path.end(), '/', '\\');
  const struct {
    const char* name;
    std::string command_line;
  } starts[] = {
      {"on its own", under_wine(program(), "")},
      {"from a Command Prompt", under_wine("cmd", "/c " + quote(windows_path))},
  };
  for (const auto& start : starts) {
    const Output r = run(start.command_line);
    EXPECT_EQ(r.status, 2) << start.name << ": " << r.err;
    EXPECT_EQ(r.out.rfind("gaugepanel: loads a gauge module", 0), 0u) << start.name << ": " << r.out;
    EXPECT_NE(r.out.find("Usage: gaugepanel COMMAND [OPTIONS]"), std::string::npos) << start.name;
    EXPECT_EQ(r.out.find("Press Enter"), std::string::npos) << start.name << ": it waits";
  }
}

TEST(Win32Wine, RenderAndServeSayThatTheWindowsBuildHasThemNot) {
  ZAVRAN_NEED_WINE();
  const struct {
    const char* arguments;
    const char* says;
  } cases[] = {
      {"render --gauge Airspeed -o picture.png", "gaugepanel: render: drawing is not in the Windows build"},
      {"serve --port 8123", "gaugepanel: serve: the live panel is not in the Windows build"},
  };
  for (const auto& c : cases) {
    const Output got = windows(c.arguments);
    EXPECT_EQ(got.status, 2) << c.arguments;
    EXPECT_NE(got.err.find(c.says), std::string::npos) << c.arguments << ": " << got.err;
    EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 1) << "one line: " << got.err;
  }
}

// Each build's verify, given the other platform's module, names the build that checks it.
TEST(Win32Wine, VerifyNamesTheBuildThatChecksTheOtherPlatformsModule) {
  ZAVRAN_NEED_WINE();
  const Output on_windows = windows("verify --module " + quote("Z:" + std::string(ZAVRAN_MODULE_PATH)));
  EXPECT_EQ(on_windows.status, 2);
  EXPECT_NE(on_windows.err.find(": a Linux shared object; the Linux build's gaugepanel verifies it"), std::string::npos)
      << on_windows.err;
  EXPECT_EQ(std::count(on_windows.err.begin(), on_windows.err.end(), '\n'), 1) << on_windows.err;
  const Output natively = native("verify --module " + quote(win32_file("ZAVRAN.gau")));
  EXPECT_EQ(natively.status, 2);
  EXPECT_NE(natively.err.find(": a Windows DLL; the Windows build's gaugepanel.exe verifies it"), std::string::npos)
      << natively.err;
  EXPECT_EQ(natively.out, "");
}

}  // namespace
}  // namespace zavran::win32_testing
