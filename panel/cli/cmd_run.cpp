// gaugepanel run SCRIPT: a scenario file, or standard input for '-'.
#include <iostream>
#include <sstream>

#include "panel/cli/commands.h"
#include "panel/core/scenario.h"

namespace zavran::cli {

int command_run(const Invocation& in) {
  if (in.words.size() != 1) throw UsageError("usage: gaugepanel run SCRIPT");
  const std::string& script = in.words[0];
  std::istringstream text(panel::read_scenario(script));
  panel::Panel panel(in.module_path);
  panel::Scenario(panel, std::cout).run(text, panel::scenario_source(script));
  return 0;
}

}  // namespace zavran::cli
