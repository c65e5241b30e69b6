// What gaugepanel tells a person: every command's help (its options in groups,
// examples, limits, exit statuses) wrapped to the terminal's width; the usage
// without arguments; the manual page and the bash completion the build makes
// from the same command table; and an install that finds its own module.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/gaugepanel_runner.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using zavran::testing_support::gaugepanel;
using zavran::testing_support::InAFolder;
using zavran::testing_support::Result;

// The build's manual page and completion, beside the program.
const fs::path build_dir = fs::path(ZAVRAN_GAUGEPANEL_PATH).parent_path();
const fs::path manual_page = build_dir / "share/man/man1/gaugepanel.1";
const fs::path completion = build_dir / "share/bash-completion/completions/gaugepanel";

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What each command's help holds: its groups in order, and the words of its
// examples, limits and statuses that show they are its own.
const struct HelpCase {
  const char* command;
  std::vector<std::string> groups;
  std::vector<std::string> holds;
} help_cases[] = {
    {"list", {"Output:", "Module:", "Help:"}, {"gaugepanel list --json", "Exit status:"}},
    {"state",
     {"What to show:", "State:", "Module:", "Help:"},
     {"--set 468=2400", "Limits:", "--ticks N", "0 to 10000000", "Exit status:"}},
    {"run", {"Arguments:", "Output:", "Module:", "Help:"}, {"gaugepanel run -", "16 MB", "--quiet"}},
    {"render",
     {"What to draw:", "State:", "Output:", "Module:", "Help:"},
     {"--frames 217", "Limits:", "--scale S", "at most 16", "--frames N", "1 to 10000", "--ticks N", "signal"}},
    {"windows", {"What to read:", "Output:", "Module:", "Help:"}, {"windows --panel examples/panel.cfg"}},
    {"verify", {"Module:", "Help:"}, {"1  ", "a check failed"}},
    {"serve",
     {"What to show:", "State:", "Listening:", "Module:", "Help:"},
     {"--listen 0.0.0.0", "--port P", "0 to 65535", "--connections N", "4 to 4096", "stopped by Ctrl-C"}},
    {"tokens", {"Output:", "Module:", "Help:"}, {"gaugepanel tokens --json"}},
    {"describe", {"What to show:", "Output:", "Module:", "Help:"}, {"describe --gauge Airspeed"}},
};

TEST(Help, EveryCommandsHelpHasItsGroupsExamplesLimitsAndStatuses) {
  for (const HelpCase& c : help_cases) {
    setenv("COLUMNS", "80", 1);
    const Result r = gaugepanel(std::string(c.command) + " --help");
    unsetenv("COLUMNS");
    ASSERT_EQ(r.status, 0) << c.command << ": " << r.err;
    EXPECT_EQ(r.out.rfind(std::string("gaugepanel ") + c.command + ": ", 0), 0u) << c.command;
    EXPECT_NE(r.out.find(std::string("Usage: gaugepanel ") + c.command), std::string::npos) << c.command;
    std::size_t at = 0;
    for (const std::string& group : c.groups) {
      const std::size_t found = r.out.find("\n" + group + "\n", at);
      EXPECT_NE(found, std::string::npos) << c.command << ": " << group << " after the one before:\n" << r.out;
      if (found != std::string::npos) at = found;
    }
    EXPECT_NE(r.out.find("\nExamples:\n"), std::string::npos) << c.command;
    EXPECT_NE(r.out.find("\nExit status:\n"), std::string::npos) << c.command;
    for (const std::string& words : c.holds)
      EXPECT_NE(r.out.find(words), std::string::npos) << c.command << ": " << words;
  }
}

// The help is laid out to COLUMNS: no line is longer, and each wraps at a
// word's end; `help COMMAND` is COMMAND --help.
TEST(Help, WrapsToTheTerminalsWidth) {
  for (const char* columns : {"80", "50"}) {
    for (const std::string& command : {std::string("help"), std::string("render --help"), std::string("run --help"),
                                       std::string("state --help"), std::string("serve --help")}) {
      setenv("COLUMNS", columns, 1);
      const Result r = gaugepanel(command);
      unsetenv("COLUMNS");
      ASSERT_EQ(r.status, 0) << command;
      for (const std::string& line : lines_of(r.out))
        EXPECT_LE(line.size(), std::stoul(columns)) << "COLUMNS=" << columns << " " << command << ": " << line;
    }
  }
  EXPECT_EQ(gaugepanel("help render").out, gaugepanel("render --help").out);
}

TEST(Help, WithoutArgumentsTheUsageEndsWithStatusTwo) {
  const Result r = gaugepanel("");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out.rfind("gaugepanel: loads a gauge module", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("Usage: gaugepanel COMMAND [OPTIONS]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nCommands:\n  list "), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

// The manual page is the help of every command, set by the man macros: groff
// finds nothing to warn of, and the page as man shows it holds each command
// with its options, examples and statuses.
TEST(Manual, HoldsEveryCommandsHelp) {
  ASSERT_TRUE(fs::exists(manual_page)) << manual_page;
  const std::string page = slurp(manual_page);
  EXPECT_EQ(page.find(".TH GAUGEPANEL 1"), page.find(".TH")) << "a title line";
  const std::string groff = "groff -man -Tutf8 -ww -z '" + manual_page.string() + "' 2>&1";
  std::string said;
  if (FILE* p = popen(groff.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) said += buffer;
    EXPECT_EQ(pclose(p), 0);
  }
  EXPECT_EQ(said, "") << "groff's warnings";
  // The page's words as it shows them: its font changes and escapes taken out.
  std::string shown;
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (page.compare(i, 2, "\\f") == 0) {
      i += 2;
      continue;
    }
    if (page.compare(i, 2, "\\-") == 0 || page.compare(i, 2, "\\&") == 0) {
      if (page[i + 1] == '-') shown += '-';
      ++i;
      continue;
    }
    shown += page[i];
  }
  for (const std::string words :
       {"gaugepanel - loads a gauge module", ".SH SYNOPSIS", ".SH COMMANDS", ".SH EXIT STATUS", ".SH ENVIRONMENT",
        ".SH FILES", "COLUMNS", "ZAVRAN.gau beside gaugepanel", "--module FILE"})
    EXPECT_NE(shown.find(words), std::string::npos) << words;
  for (const HelpCase& c : help_cases) {
    const std::size_t at = shown.find(std::string(".SS \"gaugepanel ") + c.command + "\"");
    ASSERT_NE(at, std::string::npos) << c.command << " in:\n" << shown;
    for (const std::string& words : c.holds) {
      if (words.ends_with(":") || words.ends_with("  ")) continue;  // the help's layout, which the page sets otherwise
      EXPECT_NE(shown.find(words, at), std::string::npos) << c.command << ": " << words;
    }
  }
}

// The completion offers the table's commands and options, files where an
// option takes one, and the module's gauge names for --gauge.
TEST(Completion, OffersTheCommandsOptionsFilesAndGauges) {
  ASSERT_TRUE(fs::exists(completion)) << completion;
  const std::string program = ZAVRAN_GAUGEPANEL_PATH;
  const struct {
    const char* name;
    std::string words;  // the line so far; the last word is being completed
    std::string offered;
  } cases[] = {
      {"a command", "ren", "render"},
      {"a command after the module", "--module " + std::string(ZAVRAN_MODULE_PATH) + " li", "list"},
      {"an option of the command", "render --fr", "--frames"},
      {"the options of a command", "list --", "--help --module --json"},
      {"a command to help with", "help de", "describe"},
      {"a gauge", "state --gauge Tach", "Tachometer\\ 1 Tachometer\\ 2 Tachometer\\ 3 Tachometer\\ 4"},
      {"a gauge of the module named", "describe --module " + std::string(ZAVRAN_MODULE_PATH) + " --gauge Air", "Airspeed"},
      {"a file for --panel", "windows --panel " + std::string(ZAVRAN_SOURCE_DIR) + "/examples/pan",
       std::string(ZAVRAN_SOURCE_DIR) + "/examples/panel.cfg"},
      {"nothing for a number", "render --frames ", ""},
  };
  for (const auto& c : cases) {
    const std::string script = "source '" + completion.string() + "'\nCOMP_WORDS=('" + program + "' " + c.words +
                               (c.words.ends_with(" ") ? "''" : "") +
                               ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n_gaugepanel\necho \"${COMPREPLY[*]}\"\n";
    const std::string path = ::testing::TempDir() + "/completion_" + std::to_string(getpid()) + ".bash";
    std::ofstream(path) << script;
    std::string said;
    if (FILE* p = popen(("bash '" + path + "' 2>&1").c_str(), "r")) {
      char buffer[1024];
      while (std::fgets(buffer, sizeof buffer, p)) said += buffer;
      pclose(p);
    }
    std::remove(path.c_str());
    EXPECT_EQ(said, c.offered + "\n") << c.name;
  }
}

// An install below a prefix, staged in DESTDIR as `make install` does it: the
// program, its module, page and completion where a Linux user looks for them,
// and the installed program finds its own module.
using Install = InAFolder;

TEST_F(Install, PutsEverythingWhereItIsLookedForAndFindsItsModule) {
  for (const std::string prefix : {"/usr/local", "/opt/zavran"}) {
    const fs::path stage = directory / "stage";
    const std::string install = "DESTDIR='" + stage.string() + "' '" + ZAVRAN_CMAKE_COMMAND + "' --install '" +
                                build_dir.string() + "' --prefix " + prefix + " >/dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0) << prefix;
    const fs::path root = stage / prefix.substr(1);
    for (const char* file : {"bin/gaugepanel", "lib/zavran/ZAVRAN.gau", "share/man/man1/gaugepanel.1",
                             "share/bash-completion/completions/gaugepanel"})
      EXPECT_TRUE(fs::is_regular_file(root / file)) << prefix << ": " << file;
    const std::string listed =
        "'" + (root / "bin/gaugepanel").string() + "' list >'" + (directory / "listed").string() + "' 2>&1";
    EXPECT_EQ(std::system(listed.c_str()), 0) << prefix << ": " << slurp(directory / "listed");
    EXPECT_NE(slurp(directory / "listed").find("Tachometer 1"), std::string::npos) << prefix;
    fs::remove_all(stage);
  }
}

}  // namespace
