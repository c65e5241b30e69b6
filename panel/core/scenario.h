// Scenarios: the panel driven by a script, one command a line.
//
//   place "NAME" [as ALIAS]     remove ALIAS
//   set TOKEN VALUE             fail KEY / repair KEY
//   tick [N]                    click ALIAS X Y [FLAGS]
//   model on|off                show [ALIAS]
//
// '#' starts a comment; names with spaces are in double quotes. Each show prints
// one JSON line.
#pragma once

#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

#include "panel/core/panel.h"

namespace zavran::panel {

// "FILE:LINE: what is wrong", one line.
struct ScenarioError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The most ticks one tick line or option may ask for.
constexpr std::int64_t tick_limit = 10'000'000;

// Splits a line into words: blanks separate, double quotes hold blanks, '#'
// outside quotes ends the line. Returns an error text for an unclosed quote.
std::optional<std::string> split_words(const std::string& line, std::vector<std::string>& words);

// The state of one placed gauge (alias) or of all (empty alias) as one JSON line;
// takes the events and clicks recorded since the previous show.
std::string show_state(Panel& panel, const std::string& alias);

// The text of a scenario file, or of standard input for "-". Throws
// ScenarioError naming the file when it is missing, not a file or unreadable.
std::string read_scenario(const std::string& path);

// The name a scenario's errors give its source: the path, or <stdin> for "-".
inline std::string scenario_source(const std::string& path) { return path == "-" ? "<stdin>" : path; }

class Scenario {
 public:
  Scenario(Panel& panel, std::ostream& out) : panel_(panel), out_(out) {}

  // Runs every line; throws ScenarioError naming source and line.
  void run(std::istream& in, const std::string& source);

  // Runs one line; throws PanelError or std::invalid_argument with the message.
  void run_line(const std::string& line);
  // Runs line number of source; throws ScenarioError naming them.
  void run_line(const std::string& line, const std::string& source, int number);

  // What a tick line does with its count: the panel's updates, or, given a
  // clock, the clock's (an animation takes its frames between updates).
  void set_clock(std::function<void(int)> clock) { clock_ = std::move(clock); }

 private:
  Panel& panel_;
  std::ostream& out_;
  std::function<void(int)> clock_;
};

}  // namespace zavran::panel
