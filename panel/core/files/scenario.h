// Scenarios: the panel driven by a script, one command a line.
//
//   place "NAME" [as ALIAS]     remove ALIAS
//   placed "NAME" [as ALIAS]
//   set TOKEN VALUE             fail KEY / repair KEY
//   tick [N]                    click ALIAS X Y [FLAGS]
//   model on|off                show [ALIAS]
//
// Commands (and as, on, off) are read in any letter case; '#' starts a
// comment; names with spaces are in double quotes; numbers as numbers.h reads
// them. Each show prints one JSON line. Failing a key that no placed gauge
// lists is a warning, not an error: the simulator has failures the gauges ignore.
//
// placed is place for a gauge that may be on the panel already: where the alias
// holds that gauge it does nothing (a session saved from a panel file loads back
// on that panel, and on a panel of no gauges); where it holds another, it is an
// error.
//
// The panels of one window, each on its own module, run the same lines: a line
// that names a placed gauge (click, remove, show ALIAS) acts on the panel that
// holds it, a place line on the first panel whose module has the gauge, every
// other line on every panel.
#pragma once

#include <functional>
#include <iostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "panel/core/run/panel.h"

namespace zavran::panel {

// "FILE:LINE: what is wrong", one line.
struct ScenarioError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The most ticks one tick line or option may ask for.
constexpr std::int64_t tick_limit = 10'000'000;

// A scenario's longest line and its largest size, far beyond any written by hand.
constexpr std::size_t scenario_line_limit = 4096;
constexpr std::size_t scenario_size_limit = 16u << 20;

// The most gauges place lines fill a panel to: a place line on a panel that
// holds this many already is refused (a panel file's own gauges count, but
// are not bounded by it).
constexpr std::size_t place_limit = 256;

// A line beyond one of the bounds above.
struct ScenarioLimitError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// The commands, in the one table every reader of scenario lines goes through.
enum class Command : std::uint8_t { place, placed, remove, set, fail, repair, tick, click, model, show };

// A line's command, with its words (the command's own first) checked in
// number against the command's usage; nothing for a blank or comment line.
// Throws std::invalid_argument with the message run_line gives for an
// unclosed quote, an unknown command or the wrong number of words.
std::optional<Command> read_command(const std::string& line, std::vector<std::string>& words);

// Splits a line into words: blanks separate, double quotes hold blanks, '#'
// outside quotes ends the line. Returns an error text for an unclosed quote.
std::optional<std::string> split_words(const std::string& line, std::vector<std::string>& words);

// Whether any element of a gauge placed on the panel lists the failure key;
// or on any of the panels, the panels of one window on their modules.
bool failure_listed(Panel& panel, FAILURE_KEY key);
bool failure_listed(std::span<Panel* const> panels, FAILURE_KEY key);

// The state of one placed gauge (alias) or of all (empty alias) as one JSON line;
// takes the events and clicks recorded since the previous show.
std::string show_state(Panel& panel, const std::string& alias);

// The text of a scenario file, or of standard input for "-", read line by
// line. Throws ScenarioError naming the file when it is missing, not a regular
// file or unreadable, or holds a line or a whole beyond the limits above.
std::string read_scenario(const std::string& path);

// The lines of a scenario's text, without their ends, read as a file is and
// within the same limits; throws ScenarioError naming source.
std::vector<std::string> scenario_lines(std::string_view text, const std::string& source);

// The aliases a scenario's place lines place (not its placed lines, which name
// gauges a panel may hold already), in its text's lines that read.
std::vector<std::string> placed_by_lines(std::string_view text);

// The name a scenario's errors give its source: the path, or <stdin> for "-".
inline std::string scenario_source(const std::string& path) { return path == "-" ? "<stdin>" : path; }

class ScenarioCheck;

class Scenario {
 public:
  // Shows go to out; warnings (a failure no placed gauge lists) to warnings.
  Scenario(Panel& panel, std::ostream& out, std::ostream& warnings = std::cerr)
      : panel_(panel), out_(out), warnings_(warnings) {}

  // Runs every line, within the limits above; throws ScenarioError naming
  // source and line.
  void run(std::istream& in, const std::string& source);

  // Runs one line; throws PanelError or std::invalid_argument with the message.
  void run_line(const std::string& line);
  // Runs line number of source; throws ScenarioError naming them.
  void run_line(const std::string& line, const std::string& source, int number);

  // What a tick line does with its count: the panel's updates, or, given a
  // clock, the clock's (an animation takes its frames between updates).
  void set_clock(std::function<void(int)> clock) { clock_ = std::move(clock); }

  // The panels of one window that run the same lines, this one among them: a
  // failure key is then warned of once, by the first of them, and only when
  // none of them lists it.
  void set_window(std::vector<Panel*> panels) { window_ = std::move(panels); }

 private:
  Panel& panel_;
  std::ostream& out_;
  std::ostream& warnings_;
  std::string where_;  // "SOURCE:LINE: " while a numbered line runs
  std::function<void(int)> clock_;
  std::vector<Panel*> window_;  // empty: this panel alone
};

// Lines checked as a Scenario on the panel would run them, and none run: each
// fault that run_line would throw is thrown, with the same message, the gauges
// placed and removed by the lines checked before counted in. What the lines ask
// for is counted, for a caller that bounds it.
class ScenarioCheck {
 public:
  explicit ScenarioCheck(Panel& panel);

  // Checks one line; its command, or nothing for a blank or comment line.
  // Throws ScenarioLimitError past a bound, std::invalid_argument otherwise.
  std::optional<Command> check_line(const std::string& line);

  // The checks of the panels of one window, this one among them, as
  // Scenario::set_window: each checks the lines as its panel would run them.
  void set_window(std::vector<ScenarioCheck*> window) { window_ = std::move(window); }

  Panel& panel() const { return panel_; }
  std::int64_t ticks() const { return ticks_; }                         // asked for by the tick lines
  std::size_t shown() const { return shown_; }                          // gauges the show lines show
  const std::vector<std::string>& aliases() const { return aliases_; }  // placed after the lines
  const std::vector<std::string>& names() const { return names_; }      // their gauges' names, alias by alias

 private:
  Panel& panel_;
  VariableStore variables_;  // sets are tried here: the panel's own values stay
  std::vector<std::string> aliases_, names_;
  std::int64_t ticks_ = 0;
  std::size_t shown_ = 0;
  std::vector<ScenarioCheck*> window_;  // empty: this panel alone
};

}  // namespace zavran::panel
