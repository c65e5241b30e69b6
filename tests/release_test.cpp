// The release as a simmer gets it: make dist's archive unpacked into a fresh
// folder whose name has a space, its files and checksums, its gaugepanel.exe
// checking its ZAVRAN.gau and its example panel under Wine from there; a second
// build of it the same bytes; and the one version, the project's, wherever the
// build shows one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/win32_support.h"

namespace zavran::win32_testing {
namespace {

namespace fs = std::filesystem;

const std::string version = ZAVRAN_VERSION;
const std::string release = "zavran-" + version;

std::string dist_file(const std::string& name) { return std::string(ZAVRAN_DIST_DIR) + "/" + name; }
std::string archive() { return dist_file(release + "-win32.zip"); }

std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Skips without the Windows build (the archive holds its files); the archive
// must be there when it is (make test builds it first).
#define ZAVRAN_NEED_ARCHIVE()                                                       \
  do {                                                                              \
    ZAVRAN_NEED_WIN32_FILE("ZAVRAN.gau");                                           \
    ASSERT_TRUE(fs::exists(archive())) << archive() << " is not built (make dist)"; \
  } while (0)

// The archive unpacked with unzip into a fresh folder whose name has a space;
// removed after the test.
class Unpacked : public ::testing::Test {
 protected:
  const fs::path parent = fs::path(::testing::TempDir()) / ("unpacked release " + std::to_string(getpid()));
  const fs::path folder = parent / release;

  void SetUp() override {
    ZAVRAN_NEED_ARCHIVE();
    fs::remove_all(parent);
    fs::create_directories(parent);
    const Output unzip = run("unzip -q " + quote(archive()) + " -d " + quote(parent.string()));
    ASSERT_EQ(unzip.status, 0) << unzip.err;
  }
  void TearDown() override { fs::remove_all(parent); }

  // gaugepanel.exe of the unpacked folder run under Wine from that folder, as a
  // simmer runs it in a Command Prompt opened there.
  Output unpacked_gaugepanel(const std::string& arguments) const {
    return run("cd " + quote(folder.string()) + " && " + under_wine((folder / "gaugepanel.exe").string(), arguments));
  }
};

TEST_F(Unpacked, HoldsTheFilesASimmerNeedsWithTheirChecksums) {
  const Output listing = run("unzip -Z1 " + quote(archive()));
  ASSERT_EQ(listing.status, 0) << listing.err;
  const std::vector<std::string> names = {"README.txt", "SHA256SUMS",     "VERSION",
                                          "ZAVRAN.gau", "gaugepanel.exe", "panel_example.cfg"};
  std::vector<std::string> entries;
  for (const std::string& name : names) entries.push_back(release + "/" + name);
  EXPECT_EQ(lines_of(listing.out), entries) << "in sorted order, without folder entries";

  // The Windows build's two files as built.
  for (const char* built : {"ZAVRAN.gau", "gaugepanel.exe"})
    EXPECT_TRUE(text_of(folder / built) == text_of(win32_file(built))) << built;

  // Text for Windows: every line ends in CRLF, the place-holders filled in.
  for (const char* name : {"README.txt", "panel_example.cfg", "VERSION"}) {
    const std::string text = text_of(folder / name);
    ASSERT_FALSE(text.empty()) << name;
    EXPECT_TRUE(text.ends_with("\r\n")) << name;
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at)
      ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << name << ": a line ends in LF alone at byte " << at;
    EXPECT_EQ(text.find('@'), std::string::npos) << name << " holds a place-holder";
  }
  EXPECT_EQ(text_of(folder / "VERSION"), version + "\r\n");
  const std::string readme = text_of(folder / "README.txt");
  EXPECT_NE(readme.find("zavran " + version), std::string::npos);
  // Every gauge line of the example panel, to paste from.
  for (const std::string& line : lines_of(text_of(fs::path(ZAVRAN_SOURCE_DIR) / "examples" / "panel.cfg")))
    if (line.rfind("gauge", 0) == 0) {
      EXPECT_NE(readme.find("     " + line + "\r\n"), std::string::npos) << line;
    }

  // SHA256SUMS names every other file once, and each line holds.
  std::vector<std::string> summed;
  for (const std::string& line : lines_of(text_of(folder / "SHA256SUMS"))) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, std::regex("[0-9a-f]{64}  (\\S+)"))) << line;
    summed.push_back(m[1]);
  }
  std::vector<std::string> others = names;
  std::erase(others, "SHA256SUMS");
  EXPECT_EQ(summed, others);
  const Output check = run("cd " + quote(folder.string()) + " && sha256sum --check --strict SHA256SUMS");
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

TEST_F(Unpacked, ItsGaugepanelChecksItsModuleAndTheExamplePanelUnderWine) {
  ZAVRAN_NEED_WINE();
  const Output verify = unpacked_gaugepanel("verify --quiet");
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
  EXPECT_TRUE(std::regex_match(verify.out,
                               std::regex("verify: module Z:.*\\\\unpacked release [0-9]+\\\\" + release +
                                          "[\\\\/]ZAVRAN\\.gau, version " + version + ": all [0-9]+ checks passed\n")))
      << verify.out;
  const Output windows = unpacked_gaugepanel("windows --panel panel_example.cfg");
  EXPECT_EQ(windows.status, 0) << windows.err;
  EXPECT_EQ(windows.out,
            "panel_example.cfg: 1 window\n"
            "Window00 \"Main Panel\": 940x290 units, 2359x728 pixels at 2.51 a unit, 24 gauge lines, 24 drawn\n");
}

// A second build elsewhere, in another time zone and under another umask, is
// the same bytes: the times, modes and order in the archive are fixed.
TEST(Release, TwoBuildsOfTheArchivesAreTheSameBytes) {
  ZAVRAN_NEED_ARCHIVE();
  const fs::path again = fs::path(::testing::TempDir()) / ("second dist " + std::to_string(getpid()));
  fs::remove_all(again);
  const Output dist =
      run("umask 077 && TZ=Pacific/Kiritimati bash " + quote(std::string(ZAVRAN_SOURCE_DIR) + "/scripts/dist") + " " +
          quote(version) + " " + quote(win32_dir()) + " " + quote(again.string()));
  ASSERT_EQ(dist.status, 0) << dist.err;
  for (const std::string& name : {release + "-win32.zip", release + "-source.tar.gz"}) {
    if (!fs::exists(dist_file(name)) && name.ends_with("source.tar.gz")) continue;  // built outside git
    const std::string first = text_of(dist_file(name)), second = text_of(again / name);
    EXPECT_FALSE(first.empty()) << name;
    EXPECT_TRUE(first == second) << name << " differs from a second build (" << first.size() << " and " << second.size()
                                 << " bytes)";
  }
  EXPECT_EQ(std::count_if(fs::directory_iterator(again), fs::directory_iterator(), [](const auto&) { return true; }),
            fs::exists(dist_file(release + "-source.tar.gz")) ? 2 : 1)
      << "nothing left beside the archives";
  fs::remove_all(again);
}

// The version is the project's (CMakeLists.txt), and every part of the build
// that shows one shows it.
TEST(Release, EveryPartShowsTheProjectsVersion) {
  std::smatch m;
  const std::string lists = text_of(fs::path(ZAVRAN_SOURCE_DIR) / "CMakeLists.txt");
  ASSERT_TRUE(std::regex_search(lists, m, std::regex(R"(project\(zavran VERSION ([0-9.]+))")));
  EXPECT_EQ(m[1], version);
  const std::string fixed = std::regex_replace(version, std::regex("\\."), ",") + ",0";

  // The resource script both builds compile.
  const std::string script = text_of(ZAVRAN_RESOURCE_SCRIPT);
  for (const std::string& line :
       {"FILEVERSION " + fixed + "\n", "PRODUCTVERSION " + fixed + "\n", "VALUE \"FileVersion\", \"" + version + "\"",
        "VALUE \"ProductVersion\", \"" + version + "\""})
    EXPECT_NE(script.find(line), std::string::npos) << line;

  // The native program and the native module's version record.
  const std::string native_module = "module " ZAVRAN_MODULE_PATH ", version " + version;
  const Output native_version = run(quote(ZAVRAN_GAUGEPANEL_PATH) + " --version");
  EXPECT_EQ(native_version.out, "gaugepanel " + version + "\n" + native_module + "\n");
  const Output native_verify = run(quote(ZAVRAN_GAUGEPANEL_PATH) + " verify");
  EXPECT_EQ(lines_of(native_verify.out).front(), "verify: " + native_module);

  // The archive's name and VERSION.
  ZAVRAN_NEED_ARCHIVE();
  EXPECT_EQ(run("unzip -p " + quote(archive()) + " " + quote(release + "/VERSION")).out, version + "\n");

  // The Windows program and the DLL's version resource, read by the version API.
  ZAVRAN_NEED_WINE();
  const Output windows_version = run(under_wine(win32_file("gaugepanel.exe"), "--version"));
  ASSERT_EQ(lines_of(windows_version.out).size(), 2u) << windows_version.out;
  EXPECT_EQ(lines_of(windows_version.out)[0], "gaugepanel " + version);
  EXPECT_TRUE(lines_of(windows_version.out)[1].ends_with("ZAVRAN.gau, version " + version)) << windows_version.out;
  const Output windows_verify = run(under_wine(win32_file("gaugepanel.exe"), "verify"));
  EXPECT_TRUE(lines_of(windows_verify.out).front().ends_with("ZAVRAN.gau, version " + version)) << windows_verify.out;
  EXPECT_NE(windows_verify.out.find("\nok    module: version record (" + version + ".0, a DLL"), std::string::npos)
      << windows_verify.out;
}

}  // namespace
}  // namespace zavran::win32_testing
