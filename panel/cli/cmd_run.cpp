// gaugepanel run SCRIPT [--quiet]: a scenario file, or standard input for '-'.
#include <iostream>

#include "panel/cli/commands.h"
#include "panel/cli/state_options.h"
#include "panel/core/files/scenario.h"

namespace zavran::cli {

namespace {

struct RunWords {
  std::string script;
  bool quiet = false;
};

}  // namespace

Run define_run(CLI::App& sub) {
  auto w = std::make_shared<RunWords>();
  sub.add_option("SCRIPT", w->script, "a scenario file; '-' reads standard input")->required()->type_name("");
  sub.add_flag("--quiet", w->quiet, "no progress line on standard error");
  return [w](const Invocation& in) {
    const std::string text = panel::read_scenario(w->script);
    panel::Panel panel(in.module_path);
    panel::Panel* panels[] = {&panel};
    run_scenario(panels, text, panel::scenario_source(w->script), std::cout, w->quiet);
    return 0;
  };
}

}  // namespace zavran::cli
