// Panel files, scenarios and numbers from outside, each as the fault it once
// had: a file that took minutes, a FIFO waited on, standard input without end,
// a warning kept for every bad line, numbers refused or read two ways, and a
// window the reader reads that --window refused. One row a fault.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <streambuf>
#include <string>

#include "panel/core/files/panel_config.h"
#include "panel/core/files/scenario.h"
#include "panel/core/formats/numbers.h"
#include "tests/support/gaugepanel_runner.h"

namespace zavran::panel {
namespace {

namespace fs = std::filesystem;

// The process id keeps two runs that share a temporary directory from using each other's files;
// the name keeps the rows of one run apart.
std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "/outside_input_" + std::to_string(getpid()) + "_" + name;
}

// A file of n windows, each with a section, and then plain sections to about
// size bytes: each window once looked through every section.
std::string windows_and_sections(int windows, std::size_t size) {
  // The title lines come before the sections, so looking up a late window's section means getting
  // past those of the windows before it.
  std::string text = "[Window Titles]\n";
  for (int n = 0; n < windows; ++n) text += "Window" + std::to_string(n) + "=W\n";
  for (int n = 0; n < windows; ++n) text += "[Window" + std::to_string(n) + "]\nsize_mm=10,10\n";
  // With a size the titles and window sections already exceed, such as 0, no plain section is
  // added. For 10,000 windows and 16 MB the windows take about 0.4 MB, so well over a million
  // sections follow.
  for (int n = 0; text.size() < size; ++n) text += "[S" + std::to_string(n) + "]\n";
  return text;
}

// Input without end: zeros with no line end in sight.
class Zeros : public std::streambuf {
 protected:
  // The stream calls this when its get area is used up. Pointing the area at the same buffer again
  // offers another 4096 zeros, and the returned 0 is the first of them, not end-of-file, so
  // reading stops only when the reader gives up.
  int_type underflow() override {
    setg(buffer_, buffer_, buffer_ + sizeof buffer_);
    return 0;
  }

 private:
  char buffer_[4096] = {};
};

// An empty result means the scenario ran to its end without a ScenarioError; another type of
// exception passes through and fails the test.
std::string scenario_error(std::streambuf* input) {
  Panel panel(ZAVRAN_MODULE_PATH);
  std::ostringstream out;
  std::istream in(input);
  try {
    Scenario(panel, out).run(in, "<stdin>");
  } catch (const ScenarioError& e) {
    return e.what();
  }
  return "";
}

TEST(OutsideInput, EachFaultFoundStaysFixed) {
  const struct {
    const char* name;
    // A failed ASSERT returns only from the function it stands in. With each check in its own void
    // function, the rows after a failed one still run.
    std::function<void()> check;
  } cases[] = {
      {"a 16 MB file of 10,000 windows and a million sections is read, its last window too",
       [] {
         const PanelConfig c = parse_panel_config(windows_and_sections(10000, 16u << 20), "big.cfg");
         ASSERT_EQ(c.windows.size(), 10000u);
         PanelReport report("big.cfg", false);
         EXPECT_EQ(read_window(c, window_index(c, last_window, report), report).width, 10);
       }},
      {"a FIFO is refused, not waited on",
       [] {
         const std::string fifo = temp_path("fifo.cfg");
         // Opening a FIFO for reading normally blocks until something opens it for writing, and
         // nothing here does. A reader that opened it that way would hang this row instead of
         // failing it.
         ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
         try {
           read_panel_config(fifo);
           ADD_FAILURE() << "read";
         } catch (const PanelConfigError& e) {
           EXPECT_EQ(std::string(e.what()), fifo + ": is not a regular file, not a panel file");
         }
         fs::remove(fifo);
       }},
      {"standard input without end is a one-line error",
       [] {
         Zeros zeros;
         EXPECT_EQ(scenario_error(&zeros), "<stdin>:1: a line longer than 4096 bytes: not a scenario");
       }},
      {"a scenario file beyond 16 MB is refused as it is read",
       [] {
         const std::string path = temp_path("big.scenario");
         // Two bytes over 16 MB, as empty lines, so the limit on one line's length cannot be what
         // refuses it. The temporary stream closes at the end of the statement, before the file is
         // read.
         std::ofstream(path) << std::string((16u << 20) + 2, '\n');
         EXPECT_THROW(read_scenario(path), ScenarioError);
         fs::remove(path);
       }},
      {"a million bad lines keep a hundred warnings and a count",
       [] {
         std::string text = "[Window Titles]\nWindow00=M\n[Window00]\nsize_mm=10,10\n";
         for (int i = 0; i < 1000000; ++i) text += "x\n";
         const PanelConfig c = parse_panel_config(text, "bad.cfg");
         PanelReport report("bad.cfg", true);
         // Read leniently, each "x" line in the window's section is a warning instead of the error
         // that would end the reading.
         read_window(c, 0, report);
         EXPECT_EQ(report.count(), 1000000u);
         ASSERT_EQ(report.warnings().size(), warning_limit + 1);
         // The last entry stands for the warnings not kept: 1,000,000 less the first 100 is
         // 999,900, while count() still gives the full million.
         EXPECT_EQ(report.warnings().back(), "bad.cfg: 999900 more warnings");
       }},
      {"subnormal values are numbers",
       [] {
         // C library conversions may report a range error for subnormal results although the value
         // is usable, so such an error alone must not refuse a number.
         EXPECT_EQ(parse_real("4.9e-324").value, std::numeric_limits<double>::denorm_min());
         EXPECT_EQ(parse_real("1e-310").value, 1e-310);
       }},
      {"1e309 is not a finite number", [] { EXPECT_STREQ(parse_real("1e309").fault, "not a finite number"); }},
      {"-0x1p3 and 0x1p3 alike",
       [] {
         // The C library's strtod would read this as 8, so the refusal has to be parse_real's own,
         // with a sign or without.
         EXPECT_STREQ(parse_real("0x1p3").fault, "not a number");
         EXPECT_STREQ(parse_real("-0x1p3").fault, "not a number");
       }},
      {"--window takes every window the reader reads, and no more",
       [] {
         const std::string path = temp_path("window9999.cfg");
         // Size 0 leaves out the plain sections; the highest window is 9999.
         std::ofstream(path) << windows_and_sections(10000, 0);
         const std::string png = temp_path("window9999.png");
         const auto drawn = testing_support::gaugepanel("render --panel '" + path + "' --window 9999 -o '" + png + "'");
         EXPECT_EQ(drawn.status, 0) << drawn.err;
         const auto beyond = testing_support::gaugepanel("render --panel '" + path + "' --window 10000 -o '" + png + "'");
         // The whole error output is compared, so the refusal must be this one line and nothing
         // more.
         EXPECT_EQ(beyond.err, "gaugepanel: --window takes a window number from 0 to 9999, not '10000'\n");
         fs::remove(path);
         fs::remove(png);
       }},
  };
  for (const auto& c : cases) {
    // The checks do not name their row in their messages; this trace adds it to a failure.
    SCOPED_TRACE(c.name);
    c.check();
  }
}

}  // namespace
}  // namespace zavran::panel
