// The gaugepanel command: one file per subcommand, each declaring its options on
// its own CLI11 subcommand and giving back what runs it; command_table.cpp lists
// them, and from that one table come the command line, its help, the manual
// page and the shell completion.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zavran::cli {

// A wrong command line: printed as one line, exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What every subcommand is given besides its own options.
struct Invocation {
  std::string module_path;  // --module FILE, or the module where gaugepanel finds it (module_path.h)
};

// Runs a subcommand once the whole command line is parsed into its options;
// returns the exit status.
using Run = std::function<int(const Invocation&)>;

// The groups a command's options are shown in, in this order (CLI11's
// Option::group): what it draws or reads, the state it sets up, what it
// writes, and the module (given to every command).
inline constexpr const char* what_to_draw = "What to draw";
inline constexpr const char* what_to_read = "What to read";
inline constexpr const char* what_to_show = "What to show";
inline constexpr const char* state_group = "State";
inline constexpr const char* output_group = "Output";
inline constexpr const char* listening_group = "Listening";

// What a command's help says beyond its options (help.h lays it out).
struct CommandHelp {
  struct Example {
    std::string command;  // as typed, after "$ "
    std::string what;     // what it does
  };
  // The usage after "gaugepanel NAME " when the options alone do not say it
  // ("(--gauge NAME | --panel FILE) [OPTIONS] -o OUT"); one line each.
  std::vector<std::string> usage;
  std::vector<std::string> about;  // paragraphs after the summary
  std::vector<Example> examples;   // two or three
  // What the values take: {"--scale S", "above 0, at most 16"}.
  std::vector<std::pair<std::string, std::string>> limits;
  // The exit statuses when they are not the usual two (0 done, 2 an error).
  std::vector<std::pair<std::string, std::string>> statuses;
};

// Declares a subcommand's options and positionals on sub (CLI11 stores the
// values where the returned Run finds them), fills in its help, and returns
// what runs it.
using Define = Run (*)(CLI::App& sub, CommandHelp& help);

struct Command {
  const char* name;
  const char* summary;  // one line for `gaugepanel help`
  Define define;
};

// "module PATH, version 1.0.0" as the module file's version record gives it, or
// "module PATH, version unknown", with why it cannot be read when asked.
std::string module_version_text(const std::string& path, bool why = true);

Run define_list(CLI::App& sub, CommandHelp& help);
Run define_state(CLI::App& sub, CommandHelp& help);
Run define_run(CLI::App& sub, CommandHelp& help);
Run define_verify(CLI::App& sub, CommandHelp& help);
Run define_render(CLI::App& sub, CommandHelp& help);   // without drawing (the Windows build) it says so
Run define_windows(CLI::App& sub, CommandHelp& help);  // the same
Run define_serve(CLI::App& sub, CommandHelp& help);    // likewise
Run define_tokens(CLI::App& sub, CommandHelp& help);
Run define_describe(CLI::App& sub, CommandHelp& help);
Run define_edit(CLI::App& sub, CommandHelp& help);

// Every subcommand, in the order `gaugepanel help` lists them.
std::span<const Command> command_table();

// The whole command line declared on CLI11: the top's options (--module,
// --version), every subcommand of the table with its Run and its help, and
// `help [COMMAND]`; the help formatter (help.h) set on all of them.
struct CommandLine {
  struct Subcommand {
    CLI::App* app;
    Run run;
    CommandHelp help;
  };
  CLI::App app{"loads a gauge module into our panel and lists, drives, shows and checks its gauges", "gaugepanel"};
  std::string module_path;
  bool version = false;  // --version
  std::vector<Subcommand> subcommands;
  CommandHelp top_help;
  CLI::App* help = nullptr;  // `gaugepanel help [COMMAND]`
  std::string help_topic;

  // The help of app (the top, or a subcommand); nullptr for `help` itself.
  const CommandHelp* help_of(const CLI::App* app) const;
};
std::unique_ptr<CommandLine> make_command_line();

}  // namespace zavran::cli
