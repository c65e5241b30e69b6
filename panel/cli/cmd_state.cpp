// gaugepanel state --gauge NAME [state options]: place one gauge, set it up, show it.
#include <cstdio>

#include "panel/cli/commands.h"
#include "panel/cli/state_options.h"
#include "panel/core/scenario.h"

namespace zavran::cli {

int command_state(const Invocation& in) {
  std::string gauge;
  StateOptions options;
  for (std::size_t i = 0; i < in.words.size();) {
    if (take_state_option(in.words, i, options)) continue;
    if (in.words[i] == "--gauge") {
      gauge = option_value(in.words, i);
      ++i;
      continue;
    }
    throw UsageError("state: unknown option '" + in.words[i] + "'");
  }
  if (gauge.empty()) throw UsageError("state needs --gauge NAME");
  panel::Panel panel(in.module_path);
  panel.place(gauge);
  apply_state(panel, gauge, options);
  std::printf("%s\n", panel::show_state(panel, "").c_str());
  return 0;
}

}  // namespace zavran::cli
