// gaugepanel: loads a gauge module into our panel and lists, drives, shows and
// checks its gauges. Errors are one line on standard error, exit status 2.
#include <cstdio>
#include <exception>
#include <iostream>

#include "panel/cli/commands.h"
#include "panel/core/loader.h"
#include "panel/core/module.h"
#include "panel/core/panel.h"
#include "panel/core/scenario.h"

namespace zavran::cli {
namespace {

const Command commands[] = {
    {"list", command_list, "list [--json]"},
    {"state", command_state,
     "state --gauge NAME [--set TOKEN=VALUE]... [--fail KEY]... [--ticks N] [--click X,Y[,FLAGS]]..."},
    {"run", command_run, "run SCRIPT              (a scenario file; '-' reads standard input)"},
    {"verify", command_verify, "verify                  (checks and lints the module as the host meets it)"},
#ifdef ZAVRAN_RENDER
    {"render", command_render,
     "render (--gauge NAME | --panel FILE [--window N] [--lenient]) [state options] [--script FILE] [--scale S]\n"
     "                    -o OUT.png"},
#endif
};

void usage(std::FILE* to) {
  std::fprintf(to, "usage: gaugepanel [--module FILE] COMMAND ...\n");
  for (const Command& c : commands) std::fprintf(to, "  gaugepanel %s\n", c.usage);
  std::fprintf(to, "The module defaults to ZAVRAN.gau beside gaugepanel.\n");
}

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Invocation in;
  std::string command;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--module") {
      // An empty name is refused, not taken for the default module.
      if (i + 1 >= args.size() || args[i + 1].empty()) throw UsageError("--module needs a FILE");
      in.module_path = args[++i];
    } else if (command.empty()) {
      command = args[i];
    } else {
      in.words.push_back(args[i]);
    }
  }
  if (command.empty()) throw UsageError("no command given (gaugepanel help lists them)");
  if (command == "help" || command == "--help" || command == "-h") {
    usage(stdout);
    return 0;
  }
  if (in.module_path.empty()) in.module_path = panel::executable_directory() + "/ZAVRAN.gau";
  for (const Command& c : commands)
    if (command == c.name) return c.run(in);
  throw UsageError("unknown command '" + command + "' (try gaugepanel help)");
}

}  // namespace
}  // namespace zavran::cli

int main(int argc, char** argv) {
  try {
    return zavran::cli::main(argc, argv);
  } catch (const std::exception& e) {
    std::cout.flush();
    std::fprintf(stderr, "gaugepanel: %s\n", e.what());
    return 2;
  }
}
