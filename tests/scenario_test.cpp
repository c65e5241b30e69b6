// Scenarios as the panel runs them: every command in any letter case, each
// command's usage when its words do not fit, a byte order mark, failures no
// gauge lists, and the bounds on a line, on the gauges placed and on the whole;
// and the same lines checked without running them, refused with run's messages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "panel/core/files/scenario.h"

namespace zavran::panel {
namespace {

// One table of scenario texts is put through two paths: run_text runs each on a fresh panel and
// gathers a Ran, while check_text splits the same text and checks it line by line, and both must
// end in the row's error. The other tests take on the tallies a check keeps, input without end and
// the reading of a file. In a Ran an empty error means the run reached its end; out and warnings
// are filled either way.
struct Ran {
  std::string out, warnings, error;
};

// Each call builds its own panel, so aliases, ticks and token values never carry over from one
// case to the next. The name given to run is the "s.scenario" that expected messages begin with.
// An exception other than ScenarioError is not caught here and fails the test.
Ran run_text(const std::string& text) {
  Panel panel(ZAVRAN_MODULE_PATH);
  std::ostringstream out, warnings;
  std::istringstream in(text);
  Ran r;
  try {
    Scenario(panel, out, warnings).run(in, "s.scenario");
  } catch (const ScenarioError& e) {
    r.error = e.what();
  }
  // Copied after the catch, so what was shown or warned of before a fault is kept beside the
  // error.
  r.out = out.str();
  r.warnings = warnings.str();
  return r;
}

// The text of a scenario that places count more tachometers, after the first.
std::string places(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "place \"Tachometer 1\" as t" + std::to_string(i) + "\n";
  return text;
}

// A row serves both running and checking, so a new one must give the same error either way. Leave
// out empty in a row that ends in an error.
struct CommandCase {
  const char* name;
  std::string text;
  std::string out;       // found in what was shown
  std::string warnings;  // found in the warnings (empty: none at all)
  std::string error;     // the whole error, empty for none
};

std::vector<CommandCase> command_cases() {
  const std::string tacho = "place \"Tachometer 1\"\n";
  // The message for an unknown gauge ends with the module's path, which depends on the build.
  const std::string module = ZAVRAN_MODULE_PATH;
  // Bounds come in pairs: scenario_line_limit blanks pass and one more is refused, so the line end
  // is not counted; 256 gauges pass and the 257th is refused. 1e309 is past the largest double,
  // about 1.8e308, and refused, while the subnormal 4.9e-324 is taken. The placed rows cover its
  // three outcomes: the alias holds that gauge and the line is passed over, the alias is free and
  // the gauge is placed, or it holds another gauge and the line is refused.
  return {
      {"every command",
       tacho + "place \"Tachometer 1\" as t2\nset 390 2400\nfail 20\nrepair 20\ntick 3\n"
               "click t2 10 10 0x20000000\nmodel on\nmodel off\nremove t2\nshow \"Tachometer 1\"\nshow\n",
       "{\"tick\": 3, ", "", ""},
      {"commands in any letter case", "PLACE \"Tachometer 1\" AS t\nSet 390 2400\nTICK\nModel ON\nShow t\n",
       "\"alias\": \"t\"", "", ""},
      {"a byte order mark", "\xEF\xBB\xBF" + tacho + "show\n", "\"name\": \"Tachometer 1\"", "", ""},
      {"a byte order mark is only the file's first bytes", tacho + "\xEF\xBB\xBFshow\n", "", "",
       "s.scenario:2: unknown command '\xEF\xBB\xBFshow'"},
      {"a failure no placed gauge lists", tacho + "fail 999\ntick\nshow\n", "\"tick\": 1",
       "gaugepanel: warning: s.scenario:2: failure key 999 is listed by no placed gauge\n", ""},
      {"comments and blank lines", "# nothing\n\n   \n" + tacho + "show # shown\n", "\"tick\": 0", "", ""},
      {"Windows line ends", "place \"Tachometer 1\"\r\ntick 2\r\nshow\r\n", "\"tick\": 2", "", ""},
      {"place usage", "place\n", "", "", "s.scenario:1: usage: place \"NAME\" [as ALIAS]"},
      {"place with a word other than as", "place \"Tachometer 1\" like t\n", "", "",
       "s.scenario:1: usage: place \"NAME\" [as ALIAS]"},
      {"remove usage", "remove\n", "", "", "s.scenario:1: usage: remove ALIAS"},
      {"set usage", "set 390\n", "", "", "s.scenario:1: usage: set TOKEN VALUE"},
      {"fail usage", "fail\n", "", "", "s.scenario:1: usage: fail KEY"},
      {"repair usage", "repair 1 2\n", "", "", "s.scenario:1: usage: repair KEY"},
      {"tick usage", "tick 1 2\n", "", "", "s.scenario:1: usage: tick [N]"},
      {"click usage", "click t 1\n", "", "", "s.scenario:1: usage: click ALIAS X Y [FLAGS]"},
      {"model usage", "model maybe\n", "", "", "s.scenario:1: usage: model on|off"},
      {"show usage", "show a b\n", "", "", "s.scenario:1: usage: show [ALIAS]"},
      {"an unknown command", "fly\n", "", "", "s.scenario:1: unknown command 'fly'"},
      {"failure key 0", "fail 0\n", "", "",
       "s.scenario:1: a failure key takes a whole number from 1 to 4294967295, not '0'"},
      {"a value beyond any double", tacho + "set 390 1e309\n", "", "",
       "s.scenario:2: token 390: '1e309' is not a finite number"},
      {"a subnormal value", tacho + "set 390 4.9e-324\ntick\nshow\n", "\"tick\": 1", "", ""},
      {"a hex fraction, signed or not", "set 390 -0x1p3\n", "", "", "s.scenario:1: token 390: '-0x1p3' is not a number"},
      {"a line too long", tacho + std::string(scenario_line_limit + 1, ' ') + "\n", "", "",
       "s.scenario:2: a line longer than 4096 bytes: not a scenario"},
      {"a line as long as may be", tacho + std::string(scenario_line_limit, ' ') + "\nshow\n", "\"tick\": 0", "", ""},
      {"an unknown gauge placed", "place Nowhere\n", "", "", "s.scenario:1: no gauge named \"Nowhere\" in " + module},
      {"an alias placed twice", tacho + "place \"Tachometer 2\" as \"Tachometer 1\"\n", "", "",
       "s.scenario:2: \"Tachometer 1\" is already placed"},
      {"a gauge clicked after its removal", tacho + "remove \"Tachometer 1\"\nclick \"Tachometer 1\" 1 1\n", "", "",
       "s.scenario:3: no placed gauge \"Tachometer 1\""},
      {"a gauge shown before its placement", "show t\nplace \"Tachometer 1\" as t\n", "", "",
       "s.scenario:1: no placed gauge \"t\""},
      {"a gauge placed again after its removal", tacho + "REMOVE \"Tachometer 1\"\n" + tacho + "show\n", "\"tick\": 0",
       "", ""},
      {"placed where the alias holds that gauge", tacho + "PLACED \"Tachometer 1\"\nshow\n",
       "\"help_id\": 43880, \"elements\": [{\"kind\": \"static\", \"bitmap\": 5888, \"hidden\": false}, "
       "{\"kind\": \"needle\", \"bitmap\": 5891, \"token\": 390, \"value\": 0.0, \"direction\": 0.0, \"turned\": 0.0, "
       "\"hidden\": false}, {\"kind\": \"needle\", \"bitmap\": 5894, \"token\": 390, \"value\": 0.0, \"direction\": "
       "0.0, \"turned\": 0.0, \"hidden\": false}], \"clicks\": []}]}",
       "", ""},
      {"placed where it is not", tacho + "placed \"Tachometer 1\" as t\nshow t\n", "\"alias\": \"t\"", "", ""},
      {"placed over another gauge", tacho + "placed \"Tachometer 2\" as \"Tachometer 1\"\n", "", "",
       "s.scenario:2: \"Tachometer 1\" is placed as \"Tachometer 1\", not \"Tachometer 2\""},
      {"a gauge placed again where placed would pass over it", tacho + tacho, "", "",
       "s.scenario:2: \"Tachometer 1\" is already placed (a placed line places a gauge only where it is not)"},
      {"placed usage", "placed Airspeed by A\n", "", "", "s.scenario:1: usage: placed \"NAME\" [as ALIAS]"},
      {"place lines fill a panel to 256 gauges", places(256) + "show t255\n", "\"alias\": \"t255\"", "", ""},
      {"a place line past 256 gauges", places(257), "", "",
       "s.scenario:257: the panel holds 256 gauges; place lines fill it to 256 at most"},
  };
}

TEST(Scenario, CommandsUsagesAndWarnings) {
  for (const auto& c : command_cases()) {
    const Ran r = run_text(c.text);
    EXPECT_EQ(r.error, c.error) << c.name;
    // An empty string is found at position 0 of any text, so rows with an empty out check nothing
    // here.
    EXPECT_NE(r.out.find(c.out), std::string::npos) << c.name << ": " << r.out;
    // Warnings are compared whole, line end included, so one warning more than the row lists fails
    // it.
    if (c.warnings.empty()) EXPECT_EQ(r.warnings, "") << c.name;
    else EXPECT_EQ(r.warnings, c.warnings) << c.name;
  }
}

// What checking a text's lines says: the first fault as run names it, or nothing.
std::string check_text(Panel& panel, const std::string& text) {
  try {
    // Faults thrown while splitting already carry the scenario's name and go to the outer catch.
    // They are reported before any line is checked.
    const std::vector<std::string> lines = scenario_lines(text, "s.scenario");
    ScenarioCheck check(panel);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      try {
        check.check_line(lines[i]);
      } catch (const std::invalid_argument& e) {
        // check_line knows neither name nor line number, so both are added here to match run's
        // message. The number is right only while lines holds one entry for each line of the text,
        // blank lines and comments included. Returning stops at the first fault, as a run does.
        return "s.scenario:" + std::to_string(i + 1) + ": " + e.what();
      }
    }
  } catch (const ScenarioError& e) {
    return e.what();
  }
  return "";
}

TEST(Scenario, ACheckRefusesWhatRunRefusesAndRunsNothing) {
  for (const auto& c : command_cases()) {
    Panel panel(ZAVRAN_MODULE_PATH);
    EXPECT_EQ(check_text(panel, c.text), c.error) << c.name;
    EXPECT_EQ(panel.ticks(), 0u) << c.name;
    EXPECT_TRUE(panel.aliases().empty()) << c.name;
    // The first row sets token 390 to 2400, so a check that really ran its lines would show here.
    EXPECT_EQ(panel.variables().value(390), 0.0) << c.name;
    // The row in mixed letter case ends with the model on, which makes this more than a look at
    // the default.
    EXPECT_FALSE(panel.model()) << c.name;
  }
}

TEST(Scenario, ACheckCountsWhatTheLinesAskFor) {
  Panel panel(ZAVRAN_MODULE_PATH);
  // Placed before the check is made, to show that a check starts from the gauges the panel already
  // holds.
  panel.place("Airspeed");
  ScenarioCheck check(panel);
  // The order matters, as one check takes all the lines: the bare Show must come while both
  // Airspeed and t are placed, and Remove after it.
  const struct {
    std::string line;
    std::optional<Command> command;
  } lines[] = {
      {"TICK 5", Command::tick},
      {"tick", Command::tick},
      {"Tick 0x10  # sixteen", Command::tick},
      {"PLACE \"Tachometer 1\" As t", Command::place},
      {"Show", Command::show},
      {"show t", Command::show},
      {"# a comment", std::nullopt},
      {"", std::nullopt},
      {"Remove Airspeed", Command::remove},
  };
  for (const auto& l : lines) EXPECT_EQ(check.check_line(l.line), l.command) << l.line;
  // 5 from the first line, 1 for a tick without a number and 16 from 0x10 make 22.
  EXPECT_EQ(check.ticks(), 22);
  EXPECT_EQ(check.shown(), 3u);  // both gauges, then one
  // In the check's own list Airspeed is gone and t has come, while the panel below still holds
  // just Airspeed.
  EXPECT_EQ(check.aliases(), std::vector<std::string>{"t"});
  EXPECT_EQ(panel.aliases(), std::vector<std::string>{"Airspeed"});
}

// Input without end: each byte a zero, with no line end in sight.
class Endless : public std::streambuf {
 protected:
  // Called whenever the reader has used up the buffer. It offers the same bytes again and never
  // returns end of file, so only a bound in the reader can stop the reading.
  int_type underflow() override {
    setg(buffer_, buffer_, buffer_ + sizeof buffer_);
    return traits_type::to_int_type(buffer_[0]);
  }

 private:
  char buffer_[4096] = {};
};

// The same, of empty lines.
class EndlessLines : public Endless {
 protected:
  int_type underflow() override {
    // lines_ has no initial value, so it must be filled before setg hands it to the reader.
    std::fill(std::begin(lines_), std::end(lines_), '\n');
    setg(lines_, lines_, lines_ + sizeof lines_);
    return traits_type::to_int_type('\n');
  }

 private:
  char lines_[4096];
};

TEST(Scenario, InputWithoutEndIsBounded) {
  Panel panel(ZAVRAN_MODULE_PATH);
  std::ostringstream out;
  Endless zeros;
  EndlessLines blank;
  const struct {
    const char* name;
    std::streambuf* input;
    const char* says;
  } cases[] = {
      {"one line without end", &zeros, "<stdin>:1: a line longer than 4096 bytes: not a scenario"},
      {"empty lines without end", &blank, "<stdin>: longer than 16 MB: not a scenario"},
  };
  for (const auto& c : cases) {
    // The stream does not own its buffer, so zeros and blank are declared outside the loop and
    // outlive it.
    std::istream in(c.input);
    try {
      Scenario(panel, out).run(in, "<stdin>");
      ADD_FAILURE() << c.name << ": ran to an end";
    } catch (const ScenarioError& e) {
      EXPECT_STREQ(e.what(), c.says) << c.name;
    }
  }
}

TEST(Scenario, ReadsAFileLineByLine) {
  // The process id keeps test runs going on at the same time from sharing a file.
  const std::string path = ::testing::TempDir() + "/scenario_test_" + std::to_string(getpid()) + ".scenario";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read.
  std::ofstream(path) << "\xEF\xBB\xBFplace \"Tachometer 1\"\nshow";  // no end to the last line
  // The text comes back without its byte order mark and with the missing last line end added.
  EXPECT_EQ(read_scenario(path), "place \"Tachometer 1\"\nshow\n");
  std::filesystem::remove(path);
  const struct {
    const char* name;
    std::string path;
    std::string says;
  } refusals[] = {
      {"missing", "/nonexistent.scenario", "/nonexistent.scenario: no such file"},
      {"a folder", ::testing::TempDir(), ::testing::TempDir() + ": is a folder, not a scenario file"},
  };
  for (const auto& c : refusals) {
    try {
      read_scenario(c.path);
      ADD_FAILURE() << c.name << ": read";
    } catch (const ScenarioError& e) {
      // The std::string on the right makes this compare the text, not two pointers.
      EXPECT_EQ(e.what(), c.says) << c.name;
    }
  }
}

}  // namespace
}  // namespace zavran::panel
