// The gaugepanel command as a user runs it: what it prints, and the one-line
// errors with status 2 for what is wrong on the command line or in a scenario.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "panel/core/run/panel.h"
#include "panel/core/run/variables.h"
#include "tests/support/gaugepanel_runner.h"

namespace {

using zavran::testing_support::gaugepanel;
using zavran::testing_support::Result;

// One value moves both of this dial's needles: 2400 on token 468 puts one at 86.277 degrees and
// the other at 862.772. The second shows how `direction` differs from `turned`: 862.772 less two
// whole turns, 720, leaves 142.772. The numbers are searched for as text, so more decimals after
// the ones written here would still match.
TEST(Command, StateShowsTheTachometerReading) {
  const Result r = gaugepanel("state --gauge \"Tachometer 3\" --set 468=2400");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("\"name\": \"Tachometer 3\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"direction\": 86.277"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"direction\": 142.772"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"turned\": 862.772"), std::string::npos) << r.out;
  // The first newline must be the last character, which rules out a second line and a missing line
  // end alike. On empty output both sides would be npos and compare equal, so this check relies on
  // the searches above to show that something was printed.
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one JSON line";
}

TEST(Command, ListAndModuleOptionAnywhere) {
  const Result text = gaugepanel("list");
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("Tachometer 1"), std::string::npos);
  // The argument string is read by a shell, so the module path stands in single quotes to stay one
  // word if it holds spaces. Here `--module` comes after the command and after another of its
  // options.
  const Result json = gaugepanel(std::string("list --json --module '") + ZAVRAN_MODULE_PATH + "'");
  ASSERT_EQ(json.status, 0) << json.err;
  // rfind with position 0 can match only at the very start, so this means "begins with" and leaves
  // the gauges after the first one free. The same idiom is used wherever a test fixes the head of
  // an output.
  EXPECT_EQ(json.out.rfind("[{\"position\": 1, \"name\": \"Tachometer 1\", \"width\": 100, \"help_id\": 43880}", 0), 0u)
      << json.out;
}

// One script goes through placing, setting, ticking, clicking and showing, and each `show` prints
// one line. The same gauge is placed twice, which works because the second has its own alias; the
// first is addressed by its gauge name. `0x3E8` is 1000, so hexadecimal values must be accepted,
// as must comments, both on their own line and after a command.
TEST(Command, ScenarioFromStandardInput) {
  const Result r = gaugepanel("run -",
                              "# two tachometers\n"
                              "place \"Tachometer 1\"\n"
                              "place \"Tachometer 1\" as right   # a second tree\n"
                              "set 390 0x3E8\n"
                              "tick 2\n"
                              "click right 10 10\n"
                              "show right\n"
                              "show\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto first_line_end = r.out.find('\n');
  const std::string first = r.out.substr(0, first_line_end);
  // `show right` prints only the gauge with that alias, though the other was placed first, so
  // `right` must open the gauge list. The tick count is 2 because the script asks for two ticks
  // before it shows anything.
  EXPECT_EQ(
      first.rfind("{\"tick\": 2, \"events\": [], \"gauges\": [{\"name\": \"Tachometer 1\", \"alias\": \"right\"", 0), 0u)
      << first;
  // The script gives the click no flags, so the 536870912 here, 0x20000000, is what the command
  // fills in by itself. The click is reported even though it hit nothing: `hit` is false and
  // `result` stays 0.
  EXPECT_NE(first.find("\"clicks\": [{\"x\": 10, \"y\": 10, \"flags\": 536870912, \"hit\": false, \"result\": 0}]"),
            std::string::npos);
  // The rest, after the first newline, is the answer to the bare `show`, which takes in both
  // placed gauges.
  const std::string second = r.out.substr(first_line_end + 1);
  EXPECT_NE(second.find("\"alias\": \"Tachometer 1\""), std::string::npos);
  EXPECT_NE(second.find("\"alias\": \"right\", \"help_id\": 43880, \"elements\""), std::string::npos);
  // The closing brackets tie this match to the last gauge on the line, which is `right`, the one
  // that was clicked. Its click went out with the first `show`, so the list must now be empty; a
  // list that kept growing would repeat it here.
  EXPECT_NE(second.find("\"clicks\": []}]}"), std::string::npos) << "clicks are shown once: " << second;
}

TEST(Command, ErrorsAreOneLineWithStatusTwo) {
  const std::string fixtures = ZAVRAN_FIXTURE_DIR;
  // A file that opens as a Windows DLL does: verify names the build that checks it.
  const std::string dll = ::testing::TempDir() + "/command_test_windows.gau";
  // The length 8 is needed because the literal holds zero bytes: without it the string would end
  // at the first of them. The unnamed stream is closed at the end of this statement, so the whole
  // file, 8 + 120 = 128 bytes, is on disk before a command opens it.
  std::ofstream(dll, std::ios::binary) << std::string("MZ\x90\0\3\0\0\0", 8) << std::string(120, '\0');
  // Each row is one run. `arguments` is shell text, so quotes and `$(printf ...)` are worked out
  // by the shell before the program sees its words; `input` is the scenario that `run -` reads
  // from standard input; `says` is a part of the expected message, not all of it. Script line
  // numbers count from 1 and include blank lines: an unclosed quote after two empty lines is
  // reported at `<stdin>:3`. A 3000-letter name is cut to 60 letters and three dots.
  const struct {
    const char* name;
    std::string arguments;
    std::string input;
    std::string says;
  } cases[] = {
      {"only an option", "--module x.gau", "", "no command given"},
      {"unknown command", "fly", "", "unknown command 'fly'"},
      {"--module without file", "list --module", "", "--module needs a FILE"},
      {"--module with an empty name", "list --module ''", "", "--module needs a FILE"},
      {"missing module", "list --module /nonexistent/ZAVRAN.gau", "", "/nonexistent/ZAVRAN.gau: no such file"},
      {"a folder for a module", "list --module " + fixtures, "", fixtures + ": is a folder, not a gauge module"},
      {"verify given a folder", "verify --module " + fixtures, "", fixtures + ": is a folder, not a gauge module"},
      {"foreign module", "list --module " + fixtures + "/not_a_module.gau", "", "not a loadable module"},
      {"unknown list option", "list --xml", "", "unknown option '--xml'"},
      {"an option near a known one", "list --jsn", "", "list: unknown option '--jsn' (did you mean --json?)"},
      {"a command near a known one", "lst", "", "unknown command 'lst' (did you mean list?)"},
      {"an option given twice", "state --gauge A --gauge B", "", "state: --gauge is given more than once"},
      {"--module given twice", "list --module a --module b", "", "--module is given more than once"},
      {"an option without its value", "state --gauge", "", "--gauge needs a NAME"},
      {"an extra argument", "run a b", "", "run: unexpected argument 'b'"},
      {"run without a script", "run", "", "run needs SCRIPT"},
      {"help for no command", "help fly", "", "unknown command 'fly'"},
      {"verify given a Windows DLL", "verify --module " + dll, "",
       dll + ": a Windows DLL; the Windows build's gaugepanel.exe verifies it"},
      // After "--" a word is an argument, not an option.
      {"-- ends the options", "run -- --script.scenario", "", "--script.scenario: no such file"},
      // Arguments show in an error with control characters escaped.
      {"a newline in --set", "state --gauge 'Tachometer 1' --set \"$(printf '61\\n=1')\"", "",
       "--set takes TOKEN=VALUE, not '61\\n=1'"},
      {"a newline in an unknown option", "state \"$(printf -- '--x\\ny')\"", "", "unknown option '--x\\ny'"},
      {"an escape in a command", "\"$(printf 'fly\\033[2J')\"", "", "unknown command 'fly\\x1b[2J'"},
      {"bytes that are no UTF-8", "\"$(printf 'fly\\377')\"", "", "unknown command 'fly\\xff'"},
      {"state without gauge", "state --set 390=1", "", "state needs --gauge NAME"},
      {"unknown gauge", "state --gauge Tachometer", "", "no gauge named \"Tachometer\""},
      {"malformed set", "state --gauge \"Tachometer 1\" --set 390", "", "--set takes TOKEN=VALUE"},
      {"bad value", "state --gauge \"Tachometer 1\" --set 390=fast", "", "'fast' is not a number"},
      {"unknown token", "state --gauge \"Tachometer 1\" --set 9999=1", "", "unknown token 9999"},
      {"whole number out of range", "state --gauge \"Tachometer 1\" --set 307=4294967296", "",
       "takes a whole number from 0 to 0xFFFFFFFF"},
      {"negative ticks", "state --gauge \"Tachometer 1\" --ticks -1", "", "--ticks takes a whole number"},
      {"too many ticks", "state --gauge \"Tachometer 1\" --ticks 99999999999", "", "--ticks takes a whole number"},
      {"bad click", "state --gauge \"Tachometer 1\" --click 10", "", "--click takes X,Y[,FLAGS]"},
      {"bad fail", "state --gauge \"Tachometer 1\" --fail x", "", "--fail takes a failure key"},
      {"missing script", "run /nonexistent.scenario", "", "/nonexistent.scenario: no such file"},
      {"script that is a folder", "run " + fixtures, "", fixtures + ": is a folder, not a scenario file"},
      {"render's script missing", "render --gauge Airspeed --script /nonexistent.scenario -o -", "",
       "/nonexistent.scenario: no such file"},
      {"a picture into a missing folder", "render --gauge Airspeed -o /nonexistent/x.png", "",
       "/nonexistent/x.png: the folder '/nonexistent' is missing"},
      {"frames into a missing folder's folder", "render --gauge Airspeed --frames 2 -o /nonexistent/frames/", "",
       "/nonexistent/frames/: the folder '/nonexistent' is missing"},
      {"render of a gauge and a panel", "render --gauge Airspeed --panel p.cfg -o x.png", "",
       "render takes one of --gauge and --panel, not both"},
      {"too few connections", "serve --connections 3", "",
       "--connections takes a number of connections from 4 to 4096, not '3'"},
      {"too many connections", "serve --connections 4097", "",
       "--connections takes a number of connections from 4 to 4096"},
      {"connections in words", "serve --connections many", "", "--connections takes a number of connections"},
      {"unknown scenario command", "run -", "place \"Tachometer 1\"\nfly away\n", "<stdin>:2: unknown command 'fly'"},
      {"unclosed quote", "run -", "\n\nplace \"Tachometer 1\n", "<stdin>:3: unclosed double quote"},
      {"unknown alias", "run -", "show left\n", "<stdin>:1: no placed gauge \"left\""},
      {"bad tick count", "run -", "tick many\n", "<stdin>:1: tick takes a whole number"},
      {"bad model", "run -", "model maybe\n", "<stdin>:1: usage: model on|off"},
      {"place usage", "run -", "place \"Tachometer 1\" like x\n", "<stdin>:1: usage: place"},
      {"scenario set", "run -", "set 390 fast\n", "<stdin>:1: token 390: 'fast' is not a number"},
      // Words from a scenario show in an error with control characters escaped, cut short.
      {"control characters in a word", "run -", "fly\x1b[31m\n", "<stdin>:1: unknown command 'fly\\x1b[31m'"},
      {"a long gauge name", "run -", "place \"" + std::string(3000, 'a') + "\"\n",
       "<stdin>:1: no gauge named \"" + std::string(60, 'a') + "...\" in "},
      {"a value with a control character", "run -", "set 390 1\x07\n", "<stdin>:1: token 390: '1\\x07' is not a number"},
  };
  for (const auto& c : cases) {
    const Result r = gaugepanel(c.arguments, c.input);
    // EXPECT rather than ASSERT, so one failing row does not keep the later ones from running; the
    // row's name in the message tells which it was.
    EXPECT_EQ(r.status, 2) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
    // Holds for the rows with control characters too: a newline inside an argument must come out
    // as the two characters `\n`, or the message would break into two lines and the first newline
    // would no longer be the last character.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.name << ": one line: " << r.err;
  }
}

// A misspelt gauge name gets the module's nearest one wherever a gauge is
// named; a misspelt option or command its nearest; an option in the wrong place
// says where it goes. No suggestion is the word given.
TEST(Command, SuggestionsPointToWhatWasMeant) {
  const std::string module = ZAVRAN_MODULE_PATH;
  const std::string panel_file = ::testing::TempDir() + "/command_test_suggestions.cfg";
  // A panel file whose only gauge name has one `e` too many. As the stream is a temporary, the
  // file is complete and closed before the `render --panel` row reads it.
  std::ofstream(panel_file) << "[Window Titles]\nWindow00=Main\n[Window00]\nsize_mm=100,100\n"
                               "gauge00=ZAVRAN!Airspeeed, 1, 1\n";
  const struct {
    const char* name;
    std::string arguments, input;
    std::string word;  // the word given, which no suggestion may be
    std::string says;
  } cases[] = {
      {"state's gauge", "state --gauge airspeed", "", "airspeed",
       "no gauge named \"airspeed\" in " + module + " (did you mean \"Airspeed\"?)"},
      {"render's gauge", "render --gauge Altimetr -o -", "", "Altimetr", "(did you mean \"Altimeter\"?)"},
      {"a scenario's place", "run -", "place \"Tachometr 1\"\n", "Tachometr 1",
       "<stdin>:1: no gauge named \"Tachometr 1\" in " + module + " (did you mean \"Tachometer 1\"?)"},
      {"describe's gauge", "describe --gauge volt/amp", "", "volt/amp", "(did you mean \"Volt/Amp\"?)"},
      {"a panel file's gauge", "render --panel " + panel_file + " -o -", "", "Airspeeed", "(did you mean \"Airspeed\"?)"},
      {"an option before its command", "--json list", "", "--json",
       "options go after the command: gaugepanel list --json"},
      {"an option before any command", "--json", "", "--json",
       "options go after the command: '--json' belongs to list, windows, tokens and describe (gaugepanel list --json)"},
      {"an option of other commands", "list --gauge Airspeed", "", "--gauge",
       "list: unknown option '--gauge' (state, render and describe take it)"},
      {"a misspelt option", "list --jsn", "", "--jsn", "list: unknown option '--jsn' (did you mean --json?)"},
      {"the top's option misspelt before the command", "--modul x.gau list", "", "--modul",
       "unknown option '--modul' (did you mean --module?)"},
      {"a misspelt command", "lst", "", "lst", "unknown command 'lst' (did you mean list?)"},
      {"a command in capitals", "LIST", "", "LIST", "unknown command 'LIST' (did you mean list?)"},
  };
  // Each row is checked from both sides: the message must hold the expected hint, and it must not
  // offer the user's own word back.
  for (const auto& c : cases) {
    const Result r = gaugepanel(c.arguments, c.input);
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
    // Options and commands are suggested bare, gauge names in double quotes, so both forms are
    // searched for. The comparison minds case: for the word `airspeed` the suggestion "Airspeed"
    // is a different word and passes.
    EXPECT_EQ(r.err.find("did you mean " + c.word + "?"), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(r.err.find("did you mean \"" + c.word + "\"?"), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.name << ": one line: " << r.err;
  }
  std::remove(panel_file.c_str());
}

// serve: a port another program holds gets the way out; listening on every
// address, it names the addresses it can be reached at.
TEST(Command, ServeSaysWhereItCanAndCannotListen) {
  // The test holds a port itself. The address is zeroed, so its port is 0 and the system picks a
  // free one, which cannot clash with whatever else runs on the machine; getsockname then reads
  // back the number that was given.
  const int held = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(held, 1), 0);
  socklen_t length = sizeof address;
  getsockname(held, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));
  // This must run while `held` is still open and listening. Closed any earlier, the port would be
  // free again and `serve` would start and keep running instead of reporting an error.
  const Result in_use = gaugepanel("serve --port " + port);
  close(held);
  EXPECT_EQ(in_use.status, 2);
  EXPECT_EQ(in_use.err,
            "gaugepanel: cannot listen on 127.0.0.1:" + port + ": Address already in use (--port 0 takes a free one)\n");

  // Stopped once it has said where it serves: it prints the addresses before it
  // serves, and takes the signal once it does.
  int out[2];
  // The pipe carries the server's standard output back to the test. It is made before the fork so
  // that both processes have its two ends, and each then closes those it does not use.
  ASSERT_EQ(pipe(out), 0);
  const pid_t serve = fork();
  if (serve == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    // `exec` makes the shell replace itself with the program, so the process id from fork is the
    // server's own. Without it the signal below could reach only the shell, leaving the server
    // running with the pipe open.
    const std::string command =
        "exec " + zavran::testing_support::gaugepanel_command("serve --port 0 --listen 0.0.0.0 2>/dev/null");
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails. `_exit` ends the child at once, without running the exit
    // handlers or flushing the output buffers it copied from the test process, and 127 makes the
    // status check below fail.
    _exit(127);
  }
  // The parent has to give up its copy of the writing end. While any copy is open, read never
  // reports the end of the data, and the loop that drains the pipe after the signal would wait
  // forever.
  close(out[1]);
  // Reading byte by byte stops exactly at the first newline, the sign that the server has
  // announced itself. If the server ends early, read returns 0 and the loop ends as well, so a
  // failed start shows up in the checks rather than as a hang. What is printed after the first
  // line is collected once the signal is sent.
  std::string said;
  char c;
  while (said.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) said += c;
  kill(serve, SIGTERM);
  while (read(out[0], &c, 1) == 1) said += c;
  close(out[0]);
  int raw = 0;
  waitpid(serve, &raw, 0);
  // A process ended by the signal itself does not count as exited, so this asks that the server
  // catch SIGTERM and finish on its own with status 0.
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << said;
  // With `--port 0` the number is not known beforehand, so the match stops at the colon before it.
  EXPECT_EQ(said.rfind("gaugepanel: serving the panel at http://0.0.0.0:", 0), 0u) << said;
  EXPECT_NE(said.find("gaugepanel: reachable at http://127.0.0.1:"), std::string::npos) << said;
}

// The subcommands `gaugepanel help` lists, read from its "Commands:" block.
std::vector<std::string> listed_subcommands() {
  // The list comes from the help text itself, so a command added there is tested without a change
  // here. The heading line is dropped first; the block then lasts as long as lines start with two
  // spaces. A third space marks a continuation line, and of the others the first word is the name.
  // With no "Commands:" in the text, substr throws and the test fails.
  const Result r = gaugepanel("help");
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> names;
  std::istringstream lines(r.out.substr(r.out.find("Commands:")));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line) && line.rfind("  ", 0) == 0) {
    if (line[2] == ' ') continue;  // a description's second line
    std::istringstream words(line);
    std::string name;
    words >> name;
    names.push_back(name);
  }
  return names;
}

TEST(Command, EverySubcommandAnswersHelpWithItsUsage) {
  const std::vector<std::string> names = listed_subcommands();
  // These six also guard the parsing: had the help text changed so that no names were found, the
  // loop below would have nothing to check and would pass.
  for (const char* expected : {"list", "state", "run", "render", "verify", "help"})
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  for (const std::string& name : names)
    for (const char* flag : {"--help", "-h"}) {
      // Given with what would be an error otherwise: help wins.
      const Result r = gaugepanel(name + " " + flag + " --module /nonexistent.gau");
      EXPECT_EQ(r.status, 0) << name << " " << flag << ": " << r.err;
      EXPECT_NE(r.out.find("Usage: gaugepanel " + name), std::string::npos) << name << ": " << r.out;
      EXPECT_EQ(r.err, "") << name;
    }
}

TEST(Command, VersionAndOptionConventions) {
  // The program's version, then the module's as its version record gives it,
  // or why that cannot be read.
  const Result version = gaugepanel("--version");
  EXPECT_EQ(version.status, 0);
  // The macros are string literals, joined to their neighbours when compiled. Both lines use the
  // same `ZAVRAN_VERSION`, so the command and the module it was tested with must carry the same
  // version.
  EXPECT_EQ(version.out, "gaugepanel " ZAVRAN_VERSION "\nmodule " ZAVRAN_MODULE_PATH ", version " ZAVRAN_VERSION "\n");
  const struct {
    std::string module, says;
  } unreadable[] = {
      {"/nonexistent.gau", "no such module file"},
      {std::string(ZAVRAN_FIXTURE_DIR) + "/no_linkage.gau", "the module carries no version record (no ZavranVersion)"},
      {std::string(ZAVRAN_FIXTURE_DIR) + "/not_a_module.gau", "it cannot be loaded: "},
  };
  for (const auto& u : unreadable) {
    const Result r = gaugepanel("--version --module '" + u.module + "'");
    // A module that cannot be read is not an error here, unlike in `list`: the program's own
    // version is still answered, with status 0, and the reason takes the place of the module's
    // version. Only the start is compared, which leaves the text after "it cannot be loaded: "
    // open.
    EXPECT_EQ(r.status, 0) << u.module << ": " << r.err;
    EXPECT_EQ(r.out.rfind("gaugepanel " ZAVRAN_VERSION "\nmodule " + u.module + ", version unknown: " + u.says, 0), 0u)
        << r.out;
  }

  // --opt=value is --opt value; --module before or after the subcommand.
  const Result joined = gaugepanel(std::string("--module=") + ZAVRAN_MODULE_PATH +
                                   " state --gauge='Tachometer 1' --set=390=1000 --ticks=60");
  const Result apart =
      gaugepanel(std::string("state --gauge 'Tachometer 1' --set 390=1000 --ticks 60 --module ") + ZAVRAN_MODULE_PATH);
  ASSERT_EQ(joined.status, 0) << joined.err;
  // Comparing the two whole outputs covers every option at once. `--set=390=1000` is the case to
  // watch: only the first equals sign parts the option from its value, and the second belongs to
  // `390=1000`.
  EXPECT_EQ(joined.out, apart.out);
  EXPECT_NE(joined.out.find("\"tick\": 60"), std::string::npos) << joined.out;
}

TEST(Command, RenderWritesThePngToStandardOutputAndRefusesOtherNames) {
  const Result piped = gaugepanel("render --gauge Airspeed -o -");
  ASSERT_EQ(piped.status, 0) << piped.err;
  // The eight bytes that open every PNG file. Finding them at position 0 also shows that no
  // message was written into the picture's stream ahead of it.
  EXPECT_EQ(piped.out.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(piped.err, "");

  // What counts is the extension of the last path component, and there must be a name before it:
  // `x.png/picture` has the ending only in its folder, and `dir/.png` is nothing but the ending.
  const struct {
    const char* name;
    const char* output;
  } refused[] = {{"another picture format", "x.jpg"},
                 {"no extension", "picture"},
                 {"only an extension", "dir/.png"},
                 {"png in the folder, not the file", "x.png/picture"}};
  for (const auto& c : refused) {
    const Result r = gaugepanel(std::string("render --gauge Airspeed -o ") + c.output);
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_NE(r.err.find("-o takes a file name ending in .png"), std::string::npos) << c.name << ": " << r.err;
  }
}

// Runs a command that should succeed and parses its single line. The checks are EXPECT because
// gtest's ASSERT can only return from a function without a result; on text that is not JSON, parse
// throws, which fails the calling test.
nlohmann::json json_of(const std::string& arguments) {
  const Result r = gaugepanel(arguments);
  EXPECT_EQ(r.status, 0) << arguments << ": " << r.err;
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << arguments << ": one JSON line";
  return nlohmann::json::parse(r.out);
}

// What `tokens` says each gauge reads is what the placed gauge's display list reads.
TEST(Command, TokensNamesEveryTokenAndTheGaugesThatReadIt) {
  const nlohmann::json tables = json_of("tokens --json");
  std::map<unsigned, nlohmann::json> by_token;
  for (const nlohmann::json& t : tables["tokens"]) by_token[t["token"].get<unsigned>()] = t;
  for (const zavran::panel::VariableInfo& v : zavran::panel::known_variables()) {
    // Checked before the lookup, since operator[] on the map would add an empty entry for a token
    // that is not there and the comparisons would then fail without saying why.
    ASSERT_TRUE(by_token.count(v.token)) << v.token;
    const nlohmann::json& t = by_token[v.token];
    EXPECT_EQ(t["name"], v.name);
    EXPECT_EQ(t["unit"], v.unit);
    EXPECT_EQ(t["type"], v.type == zavran::panel::VariableType::real ? "real" : "whole");
    EXPECT_FALSE(t["gauges"].empty()) << v.token << ": every known token has a reader";
  }
  EXPECT_EQ(by_token[390]["name"], "engine 1 speed");
  EXPECT_EQ(by_token[390]["unit"], "rpm");
  EXPECT_EQ(by_token[507]["name"], "engine 4 speed");

  // The second half compares the command with the gauges themselves: the module is loaded into the
  // test process, each gauge is placed, and what its display list reads must be named in the
  // command's answer.
  zavran::panel::Panel panel(ZAVRAN_MODULE_PATH);
  std::size_t readings = 0;
  for (const GAUGEHDR* g : panel.module().gauges()) {
    panel.place(g->gauge_name);
    for (const auto& e : panel.display(g->gauge_name).elements) {
      // Static images and elements with token 0 are left out, as there is no token to look up
      // among the readers.
      if (e.kind == zavran::panel::ElementKind::static_image || e.token == 0) continue;
      const nlohmann::json& readers = by_token[e.token]["gauges"];
      EXPECT_NE(std::find(readers.begin(), readers.end(), g->gauge_name), readers.end())
          << g->gauge_name << " reads " << e.token;
      ++readings;
    }
  }
  // Shows that the loop really compared something; with no gauges or no tokens it would have
  // passed without a single check.
  EXPECT_GT(readings, 24u);

  // Failure keys with what each gauge does on them, as README's table has them.
  const auto actions_of = [&](unsigned key, const std::string& gauge) {
    // Returns the actions of one gauge under one failure key, or an empty array when the key or
    // the gauge is not listed. That keeps two cases apart in the rows below: key 20 lists
    // "Tachometer 1" with the action `none`, while key 6 does not list it at all and so expects an
    // empty list.
    for (const nlohmann::json& k : tables["failure_keys"])
      if (k["key"] == key)
        for (const nlohmann::json& g : k["gauges"])
          if (g["name"] == gauge) return g["actions"];
    return nlohmann::json::array();
  };
  const struct {
    unsigned key;
    const char* gauge;
    std::vector<std::string> actions;
  } failures[] = {
      {6, "Airspeed", {"freeze"}},
      {7, "Altimeter", {"freeze"}},
      {19, "Vertical Speed Indicator", {"freeze"}},
      {20, "Coolant Temperature 3", {"zero"}},
      {20, "Engine 2 Temp/Press", {"zero"}},
      {10, "Fuel Quantity", {"freeze"}},
      {20, "Fuel Quantity", {"zero"}},
      {20, "Tachometer 1", {"none"}},
      {6, "Tachometer 1", {}},
  };
  for (const auto& f : failures)
    EXPECT_EQ(actions_of(f.key, f.gauge), nlohmann::json(f.actions)) << f.key << " " << f.gauge;

  const Result text = gaugepanel("tokens");
  ASSERT_EQ(text.status, 0) << text.err;
  // The runs of spaces are part of the match, so this also fixes the column layout of the text
  // form.
  EXPECT_NE(text.out.find("390  real    engine 1 speed"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("     6  freeze: \"Airspeed\""), std::string::npos) << text.out;
}

// describe reads the records without placing the gauge: what it says matches the
// placed gauge's display list, element for element.
TEST(Command, DescribeGivesAGaugesRecords) {
  zavran::panel::Panel panel(ZAVRAN_MODULE_PATH);
  for (const GAUGEHDR* g : panel.module().gauges()) {
    const nlohmann::json d = json_of(std::string("describe --json --gauge '") + g->gauge_name + "'");
    EXPECT_EQ(d["name"], g->gauge_name);
    EXPECT_EQ(d["width_mm"], g->size_x_mm);
    panel.place(g->gauge_name);
    const auto& shown = panel.display(g->gauge_name);
    EXPECT_EQ(d["help_id"], shown.help_id) << g->gauge_name;
    // ASSERT, because the loop below uses the placed gauge's element count to index the command's
    // array; with differing lengths it would reach past the end.
    ASSERT_EQ(d["elements"].size(), shown.elements.size()) << g->gauge_name;
    for (std::size_t i = 0; i < shown.elements.size(); ++i) {
      const nlohmann::json& e = d["elements"][i];
      // An element can name several bitmaps in its record; the first is the one compared with what
      // the placed gauge shows.
      EXPECT_EQ(e["bitmaps"][0], shown.elements[i].bitmap) << g->gauge_name << " element " << i;
      if (shown.elements[i].kind != zavran::panel::ElementKind::static_image) {
        EXPECT_EQ(e["token"], shown.elements[i].token) << g->gauge_name << " element " << i;
      }
    }
  }

  // The volt/ammeter's switch box and the airspeed's freezing failure, as README gives them.
  const nlohmann::json volt_amp = json_of("describe --gauge Volt/Amp --json");
  const nlohmann::json& child = volt_amp["mouse_rectangles"][1];
  EXPECT_EQ(child["type"], "child");
  // JSON objects are compared by their keys and values, so the order in which the command prints
  // the box's members does not matter.
  EXPECT_EQ(child["box"], nlohmann::json({{"x", 75}, {"y", 200}, {"width", 30}, {"height", 30}}));
  EXPECT_EQ(child["flags"], 0x20000000);
  EXPECT_EQ(child["routine"], true);
  const nlohmann::json airspeed = json_of("describe --gauge Airspeed --json");
  EXPECT_EQ(airspeed["elements"][1]["kind"], "needle");
  EXPECT_EQ(airspeed["elements"][1]["token"], 61);
  const nlohmann::json& failures = airspeed["elements"][1]["failures"];
  // Searched for as a whole object, key and action together, at any place in the list.
  EXPECT_NE(std::find(failures.begin(), failures.end(), nlohmann::json({{"key", 6}, {"action", "freeze"}})), failures.end())
      << failures;

  // Each calibration table entry with the angle the needle turns to for its
  // value: the airspeed's five, the 43.1 and 43.2 of its end stop on one point.
  const nlohmann::json& table = airspeed["elements"][1]["table"];
  ASSERT_EQ(table.size(), airspeed["elements"][1]["table_entries"]);
  EXPECT_EQ(table[0]["angle"], table[1]["angle"]) << "an end stop sweeps nothing";
  for (const nlohmann::json& entry : table) {
    // Each table value is fed back through `state`, and after 400 ticks the needle's unwrapped
    // angle must equal the one `describe` gave. There is no tolerance: dump writes the number so
    // that it reads back as the same double, and both angles are compared as parsed.
    const nlohmann::json shown = json_of("state --gauge Airspeed --ticks 400 --set 61=" + entry["value"].dump());
    EXPECT_EQ(shown["gauges"][0]["elements"][1]["turned"], entry["angle"]) << entry;
  }

  const Result text = gaugepanel("describe --gauge Airspeed");
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out.rfind("\"Airspeed\": 100 mm wide, height by its picture, help id 43115\n", 0), 0u) << text.out;
  EXPECT_NE(text.out.find("token 61 (airspeed, knots)"), std::string::npos) << text.out;
  // The text form is matched in this order, 20 before 6, whereas the JSON check above accepts any
  // order.
  EXPECT_NE(text.out.find("failures: 20 none, 6 freeze"), std::string::npos) << text.out;

  // Gauge names are matched with their case: `airspeed` is refused, not quietly taken for
  // "Airspeed", which appears only as the suggestion.
  const Result wrong_case = gaugepanel("describe --gauge airspeed");
  EXPECT_EQ(wrong_case.status, 2);
  EXPECT_NE(wrong_case.err.find("no gauge named \"airspeed\""), std::string::npos) << wrong_case.err;
  EXPECT_NE(wrong_case.err.find("(did you mean \"Airspeed\"?)"), std::string::npos) << wrong_case.err;
}

}  // namespace
