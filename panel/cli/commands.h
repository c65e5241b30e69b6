// The gaugepanel command: one file per subcommand, each declaring its options on
// its own CLI11 subcommand and giving back what runs it; main.cpp's table lists them.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <stdexcept>
#include <string>

namespace zavran::cli {

// A wrong command line: printed as one line, exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What every subcommand is given besides its own options.
struct Invocation {
  std::string module_path;  // --module FILE, or ZAVRAN.gau beside the program
};

// Runs a subcommand once the whole command line is parsed into its options;
// returns the exit status.
using Run = std::function<int(const Invocation&)>;

// Declares a subcommand's options and positionals on sub (CLI11 stores the
// values where the returned Run finds them) and returns what runs it.
using Define = Run (*)(CLI::App& sub);

struct Command {
  const char* name;
  const char* summary;  // one line for `gaugepanel help`
  Define define;
};

// "module PATH, version 1.0.0" as the module file's version record gives it, or
// "module PATH, version unknown", with why it cannot be read when asked.
std::string module_version_text(const std::string& path, bool why = true);

Run define_list(CLI::App& sub);
Run define_state(CLI::App& sub);
Run define_run(CLI::App& sub);
Run define_verify(CLI::App& sub);
Run define_windows(CLI::App& sub);
Run define_render(CLI::App& sub);  // without drawing (the Windows build) it says so
Run define_serve(CLI::App& sub);   // likewise
Run define_tokens(CLI::App& sub);
Run define_describe(CLI::App& sub);

}  // namespace zavran::cli
