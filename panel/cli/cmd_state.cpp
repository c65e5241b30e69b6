// gaugepanel state --gauge NAME [state options]: place one gauge, set it up, show it.
#include <cstdio>

#include "panel/cli/commands.h"
#include "panel/cli/state_options.h"
#include "panel/core/files/scenario.h"

namespace zavran::cli {

namespace {

struct Options {
  std::string gauge;
  StateWords state;
};

}  // namespace

Run define_state(CLI::App& sub) {
  auto o = std::make_shared<Options>();
  sub.add_option("--gauge", o->gauge, "the gauge to place, by its name in the module")->required()->type_name("NAME");
  add_state_options(sub, o->state);
  return [o](const Invocation& in) {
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
