// The READMEs say what the tree holds: tests/README.md's table names every test
// program tests/CMakeLists.txt registers and every browser suite, and names no
// other; every count of gauges or pictures a README gives ("24 gauges", "its 38
// pictures") is the module's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "panel/core/run/panel.h"
#include "tests/support/module_pictures.h"

namespace zavran::readme {
namespace {

namespace fs = std::filesystem;

// The paths the tests open start at this macro, which the build defines as a string, so no test
// names a path relative to the folder it is run from.
const fs::path source = ZAVRAN_SOURCE_DIR;

// A path that cannot be opened gives an empty string and no error, so callers have to check that
// something was read. Binary mode keeps a carriage return as it stands.
std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A newline at the very end adds no empty last line, while blank lines between others are kept, so
// index i is always line i + 1 of the text.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every name in backquotes in the first column of a Markdown table.
std::set<std::string> first_column_names(const std::string& markdown) {
  std::set<std::string> names;
  const std::regex quoted("`([^`]+)`");
  for (const std::string& line : lines_of(markdown)) {
    // Only lines whose very first character is a bar count as table rows; a separator row such as
    // "|---|---|" gets through too but holds no backquotes.
    if (line.size() < 2 || line[0] != '|') continue;
    // For "| `a_test` | x |" the second bar is at 11, so the cell is the 10 characters from 1 to
    // 10. Without a second bar the count is huge and substr takes the rest of the line.
    const std::string cell = line.substr(1, line.find('|', 1) - 1);
    for (std::sregex_iterator m(cell.begin(), cell.end(), quoted), end; m != end; ++m) names.insert((*m)[1]);
  }
  return names;
}

// The programs `zavran_test(NAME ...)` registers and the browser suites, as the
// table names them: "NAME_test", "browser/NAME.test.mjs".
std::set<std::string> test_programs() {
  std::set<std::string> programs;
  const std::string cmake = text_of(source / "tests" / "CMakeLists.txt");
  // Anchored at the line's start, so a call behind a # is not taken for a registered program. The
  // name must stand on the same line as the bracket.
  const std::regex registered(R"(^\s*zavran_test\((\w+))");
  for (const std::string& line : lines_of(cmake)) {
    std::smatch m;
    if (std::regex_search(line, m, registered)) programs.insert(m[1]);
  }
  // Not recursive, and it throws if the folder is missing, which fails the test that called.
  for (const auto& entry : fs::directory_iterator(source / "tests" / "browser")) {
    const std::string file = entry.path().filename().string();
    if (file.ends_with(".test.mjs")) programs.insert("browser/" + file);
  }
  return programs;
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

TEST(TestsReadme, ItsTableNamesEveryTestProgramAndBrowserSuiteAndNoOther) {
  const std::set<std::string> programs = test_programs();
  // Guards against empty reading: were the CMake file not found or its calls not matched, the
  // comparisons below would work on the wrong set.
  ASSERT_TRUE(programs.contains("readme_test")) << "tests/CMakeLists.txt read as it is written";
  ASSERT_TRUE(programs.contains("browser/page.test.mjs"));
  const std::set<std::string> listed = first_column_names(text_of(source / "tests" / "README.md"));
  std::vector<std::string> missing, gone;
  for (const std::string& program : programs)
    if (!listed.contains(program)) missing.push_back(program);
  // The first column may quote other names as well; only those with a test's ending are held
  // against the registered programs.
  for (const std::string& name : listed)
    if ((name.ends_with("_test") || name.ends_with(".test.mjs")) && !programs.contains(name)) gone.push_back(name);
  EXPECT_TRUE(missing.empty()) << "tests/README.md's table lacks a row for " << joined(missing);
  EXPECT_TRUE(gone.empty()) << "tests/README.md's table names what no longer exists: " << joined(gone);
}

// Every README.md of the source tree, but those of build trees and installed
// packages within it.
std::vector<fs::path> readmes() {
  std::vector<fs::path> found;
  for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    // A CMakeCache.txt marks a build tree whatever its name. The source folder itself is never put
    // to this test, since the walk starts with its children.
    if (it->is_directory() && (name.starts_with(".") || name == "node_modules" || fs::exists(path / "CMakeCache.txt") ||
                               path == source / "build")) {
      it.disable_recursion_pending();
    } else if (name == "README.md") {
      found.push_back(path);
    }
  }
  return found;
}

TEST(Readmes, TheirCountsOfGaugesAndPicturesAreTheModules) {
  panel::Panel panel(ZAVRAN_MODULE_PATH);
  const std::size_t gauges = panel.module().gauges().size();
  const std::size_t pictures = testing_support::named_pictures(panel.module()).size();
  const std::regex count(R"(\b(\d+) (gauges|instruments|pictures|bitmaps)\b)");
  std::vector<std::string> wrong;
  std::size_t counts = 0;
  for (const fs::path& readme : readmes()) {
    const std::vector<std::string> lines = lines_of(text_of(readme));
    for (std::size_t i = 0; i < lines.size(); ++i)
      for (std::sregex_iterator m(lines[i].begin(), lines[i].end(), count), end; m != end; ++m) {
        ++counts;
        const std::string noun = (*m)[2];
        const std::size_t holds = noun == "gauges" || noun == "instruments" ? gauges : pictures;
        // Lines are counted from 1 in the message, as in "README.md:12 says 23 gauges, the module
        // holds 24".
        if (std::stoul((*m)[1]) != holds)
          wrong.push_back(fs::relative(readme, source).string() + ":" + std::to_string(i + 1) + " says " + m->str() +
                          ", the module holds " + std::to_string(holds));
      }
  }
  // Without a single count found, the list of wrong ones would be empty and the test would pass on
  // nothing.
  EXPECT_GT(counts, 0u) << "the top README gives the counts";
  EXPECT_TRUE(wrong.empty()) << joined(wrong);
}

}  // namespace
}  // namespace zavran::readme
