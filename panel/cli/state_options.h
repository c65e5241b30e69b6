// The state options shared by the commands that set up a gauge before they show
// it: --set TOKEN=VALUE, --fail KEY, --ticks N, --click X,Y[,FLAGS].
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "panel/core/panel.h"

namespace zavran::cli {

struct ClickOption {
  int x, y;
  FLAGS flags;
};

struct StateOptions {
  std::vector<std::pair<UINT32, std::string>> sets;
  std::vector<FAILURE_KEY> fails;
  int ticks = 1;
  std::vector<ClickOption> clicks;
};

// Takes the state option at words[i] and its value, moving i past them.
// Returns false (i unchanged) when words[i] is no state option; throws
// UsageError for a malformed one.
bool take_state_option(const std::vector<std::string>& words, std::size_t& i, StateOptions& options);

// The value after the option at words[i]; throws UsageError when there is none.
const std::string& option_value(const std::vector<std::string>& words, std::size_t& i);

// The sets and fails; N ticks; for each click, the click on alias and a tick.
// Throws UsageError for a value the variable store refuses.
void apply_state(zavran::panel::Panel& panel, const std::string& alias, const StateOptions& options);

}  // namespace zavran::cli
