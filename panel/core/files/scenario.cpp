#include "panel/core/files/scenario.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

#include "panel/core/files/json.h"
#include "panel/core/formats/numbers.h"
#include "panel/core/formats/text.h"
#include "panel/core/load/records.h"

namespace zavran::panel {
namespace {

[[noreturn]] void bad(const std::string& message) { throw std::invalid_argument(message); }

std::int64_t whole(const std::string& text, const char* what, std::int64_t low, std::int64_t high) {
  const auto value = parse_integer(text, low, high);
  if (!value)
    bad(std::string(what) + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
        ", not '" + shown_text(text) + "'");
  return *value;
}

// What a command acts on: the panel, where shows go, where warnings go.
struct Context {
  Panel& panel;
  std::ostream& out;
  std::ostream& warnings;
  const std::string& where;               // "SOURCE:LINE: " of the line run, or empty
  const std::function<void(int)>& clock;  // what a tick does, when not the panel's own
  const std::vector<Panel*>& window;      // the panels running the same lines, or empty
};

using Words = std::vector<std::string>;

// Each command runs its words (the command's own first); false when they do not fit its usage.
bool run_place(Context& c, const Words& w) {
  if (w.size() == 4 && folded(w[2]) != "as") return false;
  c.panel.place(w[1], w.size() == 4 ? w[3] : "");
  return true;
}

bool run_remove(Context& c, const Words& w) {
  c.panel.remove(w[1]);
  return true;
}

bool run_set(Context& c, const Words& w) {
  const auto token = static_cast<UINT32>(whole(w[1], "a token", 0, 0xFFFFFFFF));
  if (auto fault = c.panel.variables().set(token, w[2])) bad(*fault);
  return true;
}

FAILURE_KEY failure_key(const std::string& word) {
  return static_cast<FAILURE_KEY>(whole(word, "a failure key", 1, 0xFFFFFFFF));
}

bool run_fail(Context& c, const Words& w) {
  const FAILURE_KEY key = failure_key(w[1]);
  // The simulator has failures the gauges ignore: failing one is no fault.
  const bool listed = c.window.empty() ? failure_listed(c.panel, key) : failure_listed(c.window, key);
  const bool warns = c.window.empty() || c.window.front() == &c.panel;
  if (warns && !listed)
    c.warnings << "gaugepanel: warning: " << c.where << "failure key " << key << " is listed by no placed gauge\n";
  c.panel.fail(key);
  return true;
}

bool run_repair(Context& c, const Words& w) {
  c.panel.repair(failure_key(w[1]));
  return true;
}

bool run_tick(Context& c, const Words& w) {
  const int count = w.size() == 2 ? static_cast<int>(whole(w[1], "tick", 0, tick_limit)) : 1;
  c.clock ? c.clock(count) : c.panel.tick(count);
  return true;
}

bool run_click(Context& c, const Words& w) {
  const auto x = static_cast<int>(whole(w[2], "X", -100000, 100000));
  const auto y = static_cast<int>(whole(w[3], "Y", -100000, 100000));
  const FLAGS flags = w.size() == 5 ? static_cast<FLAGS>(whole(w[4], "FLAGS", 0, 0xFFFFFFFF)) : MOUSE_LEFTSINGLE;
  c.panel.click(w[1], x, y, flags);
  return true;
}

bool run_model(Context& c, const Words& w) {
  const std::string state = folded(w[1]);
  if (state != "on" && state != "off") return false;
  c.panel.set_model(state == "on");
  return true;
}

bool run_show(Context& c, const Words& w) {
  c.out << show_state(c.panel, w.size() == 2 ? w[1] : "") << '\n';
  return true;
}

struct Command {
  std::string_view name;    // lower case; read in any letter case
  std::size_t least, most;  // words after the name
  std::string_view usage;
  bool (*run)(Context&, const Words&);
};

constexpr Command commands[] = {
    {"place", 1, 3, "place \"NAME\" [as ALIAS]", run_place},
    {"remove", 1, 1, "remove ALIAS", run_remove},
    {"set", 2, 2, "set TOKEN VALUE", run_set},
    {"fail", 1, 1, "fail KEY", run_fail},
    {"repair", 1, 1, "repair KEY", run_repair},
    {"tick", 0, 1, "tick [N]", run_tick},
    {"click", 3, 4, "click ALIAS X Y [FLAGS]", run_click},
    {"model", 1, 1, "model on|off", run_model},
    {"show", 0, 1, "show [ALIAS]", run_show},
};

// A scenario's lines, each within scenario_line_limit and all within
// scenario_size_limit, so that no input is held without bound.
class ScenarioLines {
 public:
  ScenarioLines(std::istream& in, const std::string& source) : in_(in), source_(source) {}

  // The next line without its end; false after the last.
  bool next(std::string& line) {
    line.clear();
    std::streambuf* buffer = in_.rdbuf();
    if (!buffer) return false;
    int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) return false;
    ++number_;
    for (; c != std::char_traits<char>::eof() && c != '\n'; c = buffer->sbumpc()) {
      if (line.size() == scenario_line_limit)
        throw ScenarioError(source_ + ":" + std::to_string(number_) + ": a line longer than " +
                            std::to_string(scenario_line_limit) + " bytes: not a scenario");
      line += static_cast<char>(c);
    }
    total_ += line.size() + 1;
    if (total_ > scenario_size_limit)
      throw ScenarioError(source_ + ": longer than " + std::to_string(scenario_size_limit >> 20) + " MB: not a scenario");
    if (number_ == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);  // a UTF-8 byte order mark
    return true;
  }

  int number() const { return number_; }

 private:
  std::istream& in_;
  const std::string& source_;
  int number_ = 0;
  std::size_t total_ = 0;
};

}  // namespace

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
      while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' && line[end] != '#' &&
             line[end] != '"')
        ++end;
      words.push_back(line.substr(i, end - i));
      i = end;
    }
  }
  return std::nullopt;
}

bool failure_listed(Panel& panel, FAILURE_KEY key) {
  for (const DisplayGauge* shown : panel.displays()) {
    const GAUGEHDR* gauge = panel.module().find(shown->name);
    if (!gauge) continue;
    for (const ELEMENT_HEADER* e : element_tree(*gauge).elements)
      for (const FAILURE_RECORD& f : failure_list(e->failure_systems).entries)
        if (f.key == key) return true;
  }
  return false;
}

bool failure_listed(std::span<Panel* const> panels, FAILURE_KEY key) {
  return std::any_of(panels.begin(), panels.end(), [&](Panel* p) { return failure_listed(*p, key); });
}

std::string show_state(Panel& panel, const std::string& alias) {
  std::vector<ShownGauge> shown;
  if (alias.empty()) {
    for (const DisplayGauge* g : panel.displays()) shown.push_back({g, panel.take_clicks(g->alias)});
  } else {
    shown.push_back({&panel.display(alias), panel.take_clicks(alias)});
  }
  return show_json(panel.ticks(), panel.take_events(), shown);
}

void Scenario::run_line(const std::string& line) {
  std::vector<std::string> w;
  if (auto fault = split_words(line, w)) bad(*fault);
  if (w.empty()) return;
  const std::string name = folded(w[0]);
  const auto command =
      std::find_if(std::begin(commands), std::end(commands), [&](const Command& c) { return c.name == name; });
  if (command == std::end(commands)) bad("unknown command '" + shown_text(w[0]) + "'");
  Context context{panel_, out_, warnings_, where_, clock_, window_};
  if (w.size() < command->least + 1 || w.size() > command->most + 1 || !command->run(context, w))
    bad("usage: " + std::string(command->usage));
}

std::string read_scenario(const std::string& path) {
  const std::string source = scenario_source(path);
  std::ifstream file;
  if (path != "-") {
    if (auto fault = input_file_fault(path, "scenario file")) throw ScenarioError(path + ": " + *fault);
    file.open(path, std::ios::binary);
    if (!file) throw ScenarioError(path + ": cannot open scenario file");
  }
  std::istream& in = path == "-" ? std::cin : file;
  ScenarioLines lines(in, source);
  std::string text, line;
  while (lines.next(line)) text.append(line).push_back('\n');
  if (in.bad()) throw ScenarioError(source + ": cannot be read");
  return text;
}

void Scenario::run(std::istream& in, const std::string& source) {
  ScenarioLines lines(in, source);
  std::string line;
  while (lines.next(line)) run_line(line, source, lines.number());
  out_.flush();
}

void Scenario::run_line(const std::string& line, const std::string& source, int number) {
  where_ = source + ":" + std::to_string(number) + ": ";
  try {
    run_line(line);
  } catch (const std::exception& e) {
    const std::string where = std::move(where_);
    where_.clear();
    throw ScenarioError(where + e.what());
  }
  where_.clear();
}

}  // namespace zavran::panel
