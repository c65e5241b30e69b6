// gaugepanel state --gauge NAME [state options]: place one gauge, set it up, show it.
#include <cstdio>

#include "panel/cli/commands.h"
#include "panel/cli/state_options.h"
#include "panel/core/files/scenario.h"

namespace zavran::cli {

namespace {

// Declares the subcommand's options and returns the closure that carries it out. Parsing fills a
// shared Options; when run, the closure converts the state words, loads the module into a new
// panel, places the named gauge, applies the state to it and prints the result. Placing comes
// before applying, since the state is applied to the gauge by name.
struct Options {
  std::string gauge;
  StateWords state;
};

}  // namespace

Run define_state(CLI::App& sub, CommandHelp& help) {
  // CLI11 writes into these fields after this function has returned, so the closure holds a
  // shared_ptr copy to keep them alive.
  auto o = std::make_shared<Options>();
  sub.add_option("--gauge", o->gauge, "the gauge to place, by its name in the module (needed)")
      ->required()
      ->type_name("NAME")
      ->group(what_to_show);
  add_state_options(sub, o->state);
  help.usage = {"--gauge NAME [--set TOKEN=VALUE]... [--fail KEY]... [--ticks N] [--click X,Y[,FLAGS]]..."};
  help.about = {
      "Places the gauge, applies the sets and failures, runs N panel updates, then for each click clicks "
      "and updates once more, and prints the gauge's state as one JSON line: every element in drawing "
      "order with its bitmap, its value, a needle's direction and an icon's state."};
  help.examples = {
      {"gaugepanel state --gauge \"Tachometer 3\" --set 468=2400", "the third engine's tachometer at 2400 rpm"},
      {"gaugepanel state --gauge \"Fuel Quantity\" --set 389=1 --fail 20 --ticks 47",
       "the fuel gauge with failure 20 begun: its needle falls to its low stop"},
      {"gaugepanel state --gauge \"Landing Gear\" --click 120,120", "a click on the gear lever, and the event it sends"},
  };
  help.limits = state_limits();
  return [o](const Invocation& in) {
    // Converted before the module is loaded, so a throw here ends the run without a panel being
    // made.
    const StateOptions state = read_state_options(o->state);
    panel::Panel panel(in.module_path);
    panel.place(o->gauge);
    panel::Panel* panels[] = {&panel};
    apply_state(panels, o->gauge, state);
    std::printf("%s\n", panel::show_state(panel, "").c_str());
    return 0;
  };
}

}  // namespace zavran::cli
