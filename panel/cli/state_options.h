// The state options shared by the commands that set up a gauge before they show
// it: --set TOKEN=VALUE, --fail KEY, --ticks N, --click X,Y[,FLAGS].
#pragma once

#include <CLI/CLI.hpp>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "panel/core/run/panel.h"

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

// The options' words as given, read into StateOptions once the line is parsed,
// so that a malformed value gets its own message.
struct StateWords {
  std::vector<std::string> sets, fails, clicks;
  std::string ticks = "1";
};

// Declares the state options on sub, storing their words in words.
void add_state_options(CLI::App& sub, StateWords& words);

// --quiet: no progress line (progress.h).
void add_quiet_flag(CLI::App& sub, bool& quiet);

// What the state options take, for the help's limits.
std::vector<std::pair<std::string, std::string>> state_limits();

// Reads the words; throws UsageError naming the first malformed one.
StateOptions read_state_options(const StateWords& words);

// The sets and fails; N ticks; for each click, the click on alias and a tick;
// on each of the panels (the panels of one window on their modules). A
// failure key none of them lists is warned of once. Throws UsageError for a
// value the variable store refuses.
void apply_state(std::span<zavran::panel::Panel* const> panels, const std::string& alias, const StateOptions& options);

// Runs a scenario's text (source names it in errors) on each of the panels in
// turn, with a progress line on standard error while it runs long
// (progress.h; quiet: none). Shows go to shows; written to standard output,
// they are checked as they go. Throws panel::ScenarioError naming source and
// line, or panel::WriteError when standard output cannot be written.
void run_scenario(std::span<zavran::panel::Panel* const> panels, const std::string& text, const std::string& source,
                  std::ostream& shows, bool quiet);

}  // namespace zavran::cli
