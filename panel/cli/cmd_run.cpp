// gaugepanel run SCRIPT: a scenario file, or standard input for '-'.
#include <iostream>
#include <sstream>

#include "panel/cli/commands.h"
#include "panel/core/files/scenario.h"

namespace zavran::cli {

Run define_run(CLI::App& sub) {
  auto script = std::make_shared<std::string>();
  sub.add_option("SCRIPT", *script, "a scenario file; '-' reads standard input")->required()->type_name("");
  return [script](const Invocation& in) {
    std::istringstream text(panel::read_scenario(*script));
    panel::Panel panel(in.module_path);
    panel::Scenario(panel, std::cout).run(text, panel::scenario_source(*script));
    return 0;
  };
}

}  // namespace zavran::cli
