// For the tests of the Windows build: where its files are, running a command
// line and reading what it prints, and running a Windows program under Wine in
// the tests' prefix (scripts/wine-prefix).
//
// ZAVRAN_WIN32_DIR is the Windows build tree and ZAVRAN_WINEPREFIX the prefix,
// both given to CMake (make passes them); a test skips when its is not given.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace zavran::win32_testing {

struct Output {
  int status = -1;  // the exit status; -1 when the command did not end by itself
  std::string out, err;
};

// The word as the shell reads it back: in single quotes.
inline std::string quote(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline std::string without_carriage_returns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// Runs a shell command line with standard input from a file, and gives its
// output and error output with every carriage return taken out.
inline Output run(const std::string& command_line, const std::string& input = "/dev/null") {
  // Counted atomically: the Wine tests run several programs side by side, and
  // two runs with one number would read each other's error output.
  static std::atomic<int> calls = 0;
  const std::string err_file =
      ::testing::TempDir() + "/win32_run_" + std::to_string(getpid()) + "_" + std::to_string(++calls) + ".err";
  const std::string line = command_line + " <" + quote(input) + " 2>" + quote(err_file);
  Output result;
  if (FILE* pipe = popen(line.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, n);
    const int raw = pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  std::ifstream err(err_file);
  result.err = std::string(std::istreambuf_iterator<char>(err), {});
  std::remove(err_file.c_str());
  result.out = without_carriage_returns(result.out);
  result.err = without_carriage_returns(result.err);
  return result;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline unsigned long hex_value(const std::string& text) { return std::stoul(text, nullptr, 16); }

// Where the link put a symbol, from the link map the build writes beside the
// module (the module itself carries no symbol table): its address at the
// module's preferred base.
inline std::optional<unsigned long> mapped_address(const std::string& map, const std::string& name) {
  const std::regex line_re(R"(\s+0x([0-9a-f]+)\s+(\S+)(?: = \.)?)");
  for (const std::string& line : lines_of(map)) {
    std::smatch m;
    if (std::regex_match(line, m, line_re) && m[2] == name) return hex_value(m[1]);
  }
  return std::nullopt;
}

inline std::string win32_dir() { return ZAVRAN_WIN32_DIR; }
inline std::string wine_prefix() { return ZAVRAN_WINEPREFIX; }

// A file of the Windows build tree.
inline std::string win32_file(const std::string& name) { return win32_dir() + "/" + name; }

inline std::string wine_prefix_script() { return std::string(ZAVRAN_SOURCE_DIR) + "/scripts/wine-prefix"; }

// The command line that runs a Windows program under Wine in the tests' prefix.
inline std::string under_wine(const std::string& program, const std::string& arguments) {
  return "bash " + quote(wine_prefix_script()) + " run " + quote(wine_prefix()) + " " + quote(program) + " " + arguments;
}

}  // namespace zavran::win32_testing

// Skips the test when the Windows build tree was not given, and fails it when
// the tree lacks the file the test reads.
#define ZAVRAN_NEED_WIN32_FILE(name)                                                              \
  do {                                                                                            \
    if (::zavran::win32_testing::win32_dir().empty())                                             \
      GTEST_SKIP() << "no Windows build tree: configure with -DZAVRAN_WIN32_DIR=DIR (make does)"; \
    ASSERT_TRUE(std::filesystem::exists(::zavran::win32_testing::win32_file(name)))               \
        << ::zavran::win32_testing::win32_file(name) << " is not built (make win32)";             \
  } while (0)

// Skips without a Windows build tree or a prefix; makes the prefix if it is
// not there yet (make test has made it before the tests).
#define ZAVRAN_NEED_WINE()                                                                                   \
  do {                                                                                                       \
    ZAVRAN_NEED_WIN32_FILE("gaugepanel.exe");                                                                \
    ZAVRAN_NEED_WIN32_FILE("ZAVRAN.gau");                                                                    \
    if (::zavran::win32_testing::wine_prefix().empty())                                                      \
      GTEST_SKIP() << "no Wine prefix: configure with -DZAVRAN_WINEPREFIX=DIR (make does)";                  \
    const ::zavran::win32_testing::Output init = ::zavran::win32_testing::run(                               \
        "bash " + ::zavran::win32_testing::quote(::zavran::win32_testing::wine_prefix_script()) + " init " + \
        ::zavran::win32_testing::quote(::zavran::win32_testing::wine_prefix()));                             \
    ASSERT_EQ(init.status, 0) << "the Wine prefix " << ::zavran::win32_testing::wine_prefix()                \
                              << " cannot be made: " << init.err;                                            \
  } while (0)
