// The gaugepanel command: one function per subcommand, dispatched by main.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace zavran::cli {

// A wrong command line: printed as one line, exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Invocation {
  std::string module_path;         // --module FILE, or ZAVRAN.gau beside the program
  std::vector<std::string> words;  // the words after the subcommand, --module taken out
};

int command_list(const Invocation& in);
int command_state(const Invocation& in);
int command_run(const Invocation& in);
int command_verify(const Invocation& in);
int command_render(const Invocation& in);  // native builds only

struct Command {
  const char* name;
  int (*run)(const Invocation&);
  const char* usage;
};

}  // namespace zavran::cli
