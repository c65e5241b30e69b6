// gaugepanel run SCRIPT [--quiet]: a scenario file, or standard input for '-'.
#include <iostream>

#include "panel/cli/commands.h"
#include "panel/cli/state_options.h"
#include "panel/core/files/scenario.h"

namespace zavran::cli {

namespace {

// Runs one scenario on a freshly loaded panel, with its output going to standard output.
// define_run binds the script name and the quiet flag to a shared RunWords, and the function it
// returns reads them once the command line is parsed.
struct RunWords {
  std::string script;
  bool quiet = false;
};

}  // namespace

Run define_run(CLI::App& sub, CommandHelp& help) {
  auto w = std::make_shared<RunWords>();
  sub.add_option("SCRIPT", w->script, "a scenario file; '-' reads standard input")->required()->type_name("");
  add_quiet_flag(sub, w->quiet);
  help.about = {
      "A scenario is one command a line: place \"NAME\" [as ALIAS], placed \"NAME\" [as ALIAS] (placed where "
      "it is not yet), remove ALIAS, set TOKEN VALUE, fail "
      "KEY, repair KEY, tick [N], click ALIAS X Y [FLAGS], model on|off, show [ALIAS]. Each show prints "
      "one JSON line; '#' starts a comment."};
  help.examples = {
      {"gaugepanel run session.scenario",
       "a scenario file, such as the bench's Save for run writes, its show lines "
       "on standard output"},
      {"printf 'place Airspeed\\ntick 9\\nshow\\n' | gaugepanel run -",
       "a scenario from standard input: the airspeed indicator's state after nine updates"},
  };
  help.limits = {
      {"a line", "at most " + std::to_string(panel::scenario_line_limit) + " bytes"},
      {"a scenario", "at most " + std::to_string(panel::scenario_size_limit >> 20) + " MB, standard input too"},
      {"tick N", "0 to " + std::to_string(panel::tick_limit) + " updates a line"},
  };
  return [w](const Invocation& in) {
    // Read before the module is loaded, so a scenario that cannot be read ends the command first.
    const std::string text = panel::read_scenario(w->script);
    panel::Panel panel(in.module_path);
    // run_scenario takes a list of panels, as render needs for several modules; here it holds just
    // one, which must outlive the call.
    panel::Panel* panels[] = {&panel};
    run_scenario(panels, text, panel::scenario_source(w->script), std::cout, w->quiet);
    return 0;
  };
}

}  // namespace zavran::cli
