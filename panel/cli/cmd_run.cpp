// gaugepanel run SCRIPT: a scenario file, or standard input for '-'.
#include <fstream>
#include <iostream>

#include "panel/cli/commands.h"
#include "panel/core/scenario.h"

namespace zavran::cli {

int command_run(const Invocation& in) {
  if (in.words.size() != 1) throw UsageError("usage: gaugepanel run SCRIPT");
  const std::string& script = in.words[0];
  panel::Panel panel(in.module_path);
  panel::Scenario scenario(panel, std::cout);
  if (script == "-") {
    scenario.run(std::cin, "<stdin>");
    return 0;
  }
  std::ifstream file(script);
  if (!file) throw UsageError(script + ": cannot open scenario file");
  scenario.run(file, script);
  return 0;
}

}  // namespace zavran::cli
