/*
 * Drives a Panel from a script, one command a line. read_scenario fetches a script's text, run
 * takes a stream line by line, split_words cuts each line into words, and run_line checks them and
 * calls the panel. A fault travels as an exception, which the three-argument run_line prefixes
 * with source and line number; it ends the run, and what earlier lines did to the panel stays.
 */
#include "panel/core/scenario.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "panel/core/json.h"
#include "panel/core/numbers.h"
#include "panel/core/text.h"

namespace zavran::panel {
namespace {

[[noreturn]] void bad(const std::string& message) { throw std::invalid_argument(message); }

// Returns 64 bits so that limits up to 0xFFFFFFFF fit; callers narrow the result only after this
// range check.
std::int64_t whole(const std::string& text, const char* what, std::int64_t low, std::int64_t high) {
  const auto value = parse_integer(text, low, high);
  if (!value)
    bad(std::string(what) + " takes a whole number from " + std::to_string(low) + " to " +
        std::to_string(high) + ", not '" + shown_text(text) + "'");
  return *value;
}

// The counts include the command itself, so "tick [N]" is 1 to 2 words.
void expect_words(const std::vector<std::string>& w, std::size_t low, std::size_t high,
                  const char* usage) {
  if (w.size() < low || w.size() > high) bad(std::string("usage: ") + usage);
}

}  // namespace

// A quote or '#' also ends a bare word, so ab"c d"#x gives ab and c d. An empty pair of quotes
// yields an empty word, and there is no escape for a quote inside quotes.
std::optional<std::string> split_words(const std::string& line, std::vector<std::string>& words) {
  words.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      const std::size_t close = line.find('"', i + 1);
      if (close == std::string::npos) return "unclosed double quote";
      words.push_back(line.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      std::size_t end = i;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' &&
             line[end] != '#' && line[end] != '"')
        ++end;
      words.push_back(line.substr(i, end - i));
      i = end;
    }
  }
  return std::nullopt;
}

// Showing one gauge clears that gauge's clicks alone, but takes the key events of the whole panel.
std::string show_state(Panel& panel, const std::string& alias) {
  std::vector<ShownGauge> shown;
  if (alias.empty()) {
    for (const DisplayGauge* g : panel.displays()) shown.push_back({g, panel.take_clicks(g->alias)});
  } else {
    // Braces evaluate left to right, so an unknown alias throws from display before any clicks or
    // events are taken.
    shown.push_back({&panel.display(alias), panel.take_clicks(alias)});
  }
  return show_json(panel.ticks(), panel.take_events(), shown);
}

void Scenario::run_line(const std::string& line) {
  std::vector<std::string> w;
  if (auto fault = split_words(line, w)) bad(*fault);
  if (w.empty()) return;
  const std::string& command = w[0];
  if (command == "place") {
    if (w.size() != 2 && !(w.size() == 4 && w[2] == "as")) bad("usage: place \"NAME\" [as ALIAS]");
    panel_.place(w[1], w.size() == 4 ? w[3] : "");
  } else if (command == "remove") {
    expect_words(w, 2, 2, "remove ALIAS");
    panel_.remove(w[1]);
  } else if (command == "set") {
    expect_words(w, 3, 3, "set TOKEN VALUE");
    const auto token = static_cast<UINT32>(whole(w[1], "a token", 0, 0xFFFFFFFF));
    if (auto fault = panel_.variables().set(token, w[2])) bad(*fault);
  } else if (command == "fail" || command == "repair") {
    expect_words(w, 2, 2, "fail KEY / repair KEY");
    const auto key = static_cast<FAILURE_KEY>(whole(w[1], "a failure key", 1, 0xFFFFFFFF));
    command == "fail" ? panel_.fail(key) : panel_.repair(key);
  } else if (command == "tick") {
    expect_words(w, 1, 2, "tick [N]");
    const int count = w.size() == 2 ? static_cast<int>(whole(w[1], "tick", 0, tick_limit)) : 1;
    // A clock, when set, replaces the panel's tick, so it has to run the updates itself. The count
    // can be 0.
    clock_ ? clock_(count) : panel_.tick(count);
  } else if (command == "click") {
    expect_words(w, 4, 5, "click ALIAS X Y [FLAGS]");
    const auto x = static_cast<int>(whole(w[2], "X", -100000, 100000));
    const auto y = static_cast<int>(whole(w[3], "Y", -100000, 100000));
    const FLAGS flags =
        w.size() == 5 ? static_cast<FLAGS>(whole(w[4], "FLAGS", 0, 0xFFFFFFFF)) : MOUSE_LEFTSINGLE;
    panel_.click(w[1], x, y, flags);
  } else if (command == "model") {
    expect_words(w, 2, 2, "model on|off");
    if (w[1] != "on" && w[1] != "off") bad("usage: model on|off");
    panel_.set_model(w[1] == "on");
  } else if (command == "show") {
    expect_words(w, 1, 2, "show [ALIAS]");
    out_ << show_state(panel_, w.size() == 2 ? w[1] : "") << '\n';
  } else {
    bad("unknown command '" + shown_text(command) + "'");
  }
}

std::string read_scenario(const std::string& path) {
  std::ostringstream text;
  if (path == "-") {
    text << std::cin.rdbuf();
    return text.str();
  }
  std::error_code ec;
  // The error_code overloads report trouble as false instead of throwing, so a failed check still
  // ends in a ScenarioError.
  if (!std::filesystem::exists(path, ec)) throw ScenarioError(path + ": no such scenario file");
  if (!std::filesystem::is_regular_file(path, ec))
    throw ScenarioError(path + ": is not a scenario file (not a regular file)");
  std::ifstream file(path, std::ios::binary);
  if (!file) throw ScenarioError(path + ": cannot open scenario file");
  // An empty file sets text's failbit, as nothing was inserted, yet str() still returns an empty
  // string.
  text << file.rdbuf();
  if (file.bad()) throw ScenarioError(path + ": cannot be read");
  return text.str();
}

void Scenario::run(std::istream& in, const std::string& source) {
  std::string line;
  // Blank and comment lines count too, so number matches the line in the source. A throw leaves
  // before the flush.
  for (int number = 1; std::getline(in, line); ++number) run_line(line, source, number);
  out_.flush();
}

void Scenario::run_line(const std::string& line, const std::string& source, int number) {
  try {
    run_line(line);
  } catch (const std::exception& e) {
    // A bad third line of a.txt reads "a.txt:3: usage: tick [N]".
    throw ScenarioError(source + ":" + std::to_string(number) + ": " + e.what());
  }
}

}  // namespace zavran::panel
