/*
 * Turns the state options from command-line words into typed values and applies them to panels,
 * and plays scenario texts on panels. The parser fills StateWords, read_state_options checks the
 * form of each word, and apply_state then acts on the result. Whether a token exists and its value
 * fits is found only in apply_state, where the panel's variables are at hand. run_scenario is a
 * separate path, which feeds a text line by line to each panel and reports progress and output
 * faults on the way.
 */
#include "panel/cli/state_options.h"

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <sstream>

#include "panel/cli/commands.h"
#include "panel/cli/output.h"
#include "panel/cli/progress.h"
#include "panel/core/files/scenario.h"
#include "panel/core/formats/numbers.h"
#include "panel/core/formats/text.h"

namespace zavran::cli {

using panel::parse_integer;

namespace {

// Keeps empty parts, so "1,2," gives three and an empty text gives one. With no separator left,
// the oversized count makes substr take the rest.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

std::string quoted(const std::string& value) { return "'" + panel::shown_text(value) + "'"; }

// Splits at the first equals sign, so the value may hold more of them: 12=3.5 gives token 12 and
// the text 3.5. Without one, the token stays empty and the throw comes before the position is
// used.
std::pair<UINT32, std::string> read_set(const std::string& value) {
  const auto equals = value.find('=');
  const auto token = equals == std::string::npos ? std::nullopt : parse_integer(value.substr(0, equals), 0, 0xFFFFFFFF);
  if (!token) throw UsageError("--set takes TOKEN=VALUE, not " + quoted(value));
  return {static_cast<UINT32>(*token), value.substr(equals + 1)};
}

// The range starts at 1, so key 0 is refused as malformed.
FAILURE_KEY read_fail(const std::string& value) {
  const auto key = parse_integer(value, 1, 0xFFFFFFFF);
  if (!key) throw UsageError("--fail takes a failure key (a whole number), not " + quoted(value));
  return static_cast<FAILURE_KEY>(*key);
}

int read_ticks(const std::string& value) {
  const auto n = parse_integer(value, 0, panel::tick_limit);
  if (!n)
    throw UsageError("--ticks takes a whole number from 0 to " + std::to_string(panel::tick_limit) + ", not " +
                     quoted(value));
  return static_cast<int>(*n);
}

ClickOption read_click(const std::string& value) {
  const auto parts = split(value, ',');
  // The flags start at the default, and only a third part replaces them. A malformed third part
  // empties them, so 10,20,zz is refused instead of becoming a plain left click. A wrong number of
  // parts leaves x and y empty and ends in the same error.
  std::optional<std::int64_t> x, y, flags = MOUSE_LEFTSINGLE;
  if (parts.size() == 2 || parts.size() == 3) {
    x = parse_integer(parts[0], -100000, 100000);
    y = parse_integer(parts[1], -100000, 100000);
    if (parts.size() == 3) flags = parse_integer(parts[2], 0, 0xFFFFFFFF);
  }
  if (!x || !y || !flags) throw UsageError("--click takes X,Y[,FLAGS], not " + quoted(value));
  return {static_cast<int>(*x), static_cast<int>(*y), static_cast<FLAGS>(*flags)};
}

}  // namespace

// The parser keeps references to the members of words, which must therefore outlive the parsing.
void add_state_options(CLI::App& sub, StateWords& words) {
  sub.add_option("--set", words.sets, "set a variable: decimal, 0x hex or a real number (repeatable)")
      ->type_name("TOKEN=VALUE")
      ->group(state_group);
  sub.add_option("--fail", words.fails, "start a failure (repeatable)")->type_name("KEY")->group(state_group);
  sub.add_option("--ticks", words.ticks, "panel updates after the sets and failures (default 1)")
      ->type_name("N")
      ->group(state_group);
  sub.add_option("--click", words.clicks,
                 "then a click in face pixels and one update; FLAGS default 0x20000000 (repeatable)")
      ->type_name("X,Y[,FLAGS]")
      ->group(state_group);
}

void add_quiet_flag(CLI::App& sub, bool& quiet) {
  sub.add_flag("--quiet", quiet, "no progress line on standard error (it shows only on a terminal)")->group(output_group);
}

// Only the ticks limit follows its constant; the other ranges are written out and must change
// together with read_set and read_click.
std::vector<std::pair<std::string, std::string>> state_limits() {
  return {
      {"--ticks N", "0 to " + std::to_string(panel::tick_limit)},
      {"--set TOKEN=VALUE",
       "a token the panel knows (gaugepanel tokens); the value within the variable's type, a "
       "whole one from 0 to 0xFFFFFFFF"},
      {"--click X,Y[,FLAGS]", "X and Y from -100000 to 100000, FLAGS from 0 to 0xFFFFFFFF"},
  };
}

// Reads by kind, not in command-line order: with a bad click and a bad set, the set is the one
// reported.
StateOptions read_state_options(const StateWords& words) {
  StateOptions o;
  for (const std::string& w : words.sets) o.sets.push_back(read_set(w));
  for (const std::string& w : words.fails) o.fails.push_back(read_fail(w));
  o.ticks = read_ticks(words.ticks);
  for (const std::string& w : words.clicks) o.clicks.push_back(read_click(w));
  return o;
}

// Each panel goes through the whole sequence before the next one starts. The warning looks across
// all the panels, so testing it on the first is enough, and the key is still failed on each.
void apply_state(std::span<panel::Panel* const> panels, const std::string& alias, const StateOptions& options) {
  for (panel::Panel* panel : panels) {
    for (const auto& [token, value] : options.sets)
      if (auto fault = panel->variables().set(token, value)) throw UsageError("--set: " + *fault);
    for (FAILURE_KEY key : options.fails) {
      // The simulator has failures the gauges ignore: failing one is no fault.
      if (panel == panels.front() && !panel::failure_listed(panels, key))
        std::cerr << "gaugepanel: warning: --fail " << key << ": failure key listed by no placed gauge\n";
      panel->fail(key);
    }
    panel->tick(options.ticks);
    // Every click gets its own update, so the next one meets the panel as the last left it: 3
    // ticks and two clicks make five updates.
    for (const ClickOption& c : options.clicks) {
      panel->click(alias, c.x, c.y, c.flags);
      panel->tick();
    }
  }
}

void run_scenario(std::span<panel::Panel* const> panels, const std::string& text, const std::string& source,
                  std::ostream& shows, bool quiet) {
  const auto lines = static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n'));
  // The total covers every panel's pass: 40 lines on 3 panels count to 120.
  Progress progress("line", lines * static_cast<std::int64_t>(panels.size()), quiet, Progress::Start::after_a_while);
  std::int64_t done = 0;
  // Shows stream out as they are made, each checked as it goes.
  shows << std::unitbuf;
  for (panel::Panel* p : panels) {
    panel::Scenario scenario(*p, shows);
    scenario.set_window({panels.begin(), panels.end()});
    // A long tick line made in steps, so that the progress line moves while it runs.
    scenario.set_clock([&](int count) {
      constexpr int step = 10'000;
      // A count of 25000 runs as 10000, 10000 and 5000. done stays put meanwhile, since the line
      // itself isn't finished.
      for (int made = 0; made < count;) {
        const int n = std::min(step, count - made);
        p->tick(n);
        made += n;
        progress.show(done, "update " + std::to_string(made) + " of " + std::to_string(count));
      }
    });
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      // Cleared before each line, so that a reason found by the check belongs to a write made
      // since.
      errno = 0;
      scenario.run_line(line, source, number);
      if (&shows == &std::cout && std::cout.bad()) check_standard_output();
      progress.show(++done);
    }
  }
  // The last flush can fail too, so it gets a check of its own; a stream other than standard
  // output is left to the caller.
  errno = 0;
  shows.flush();
  if (&shows == &std::cout) check_standard_output();
}

}  // namespace zavran::cli
