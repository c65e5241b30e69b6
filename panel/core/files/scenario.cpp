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

// What the lines being checked would leave: the check's own variables (a set
// is tried on them), the gauges placed (aliases and gauge names side by side),
// the counts of what was asked for, and the checks of the window's other panels.
struct Checking {
  Panel& panel;
  VariableStore& variables;
  std::vector<std::string>& aliases;
  std::vector<std::string>& names;
  std::int64_t& ticks;
  std::size_t& shown;
  const std::vector<ScenarioCheck*>& window;
};

// What a command acts on: the panel, where shows go, where warnings go; or,
// when checking, what the lines checked would leave, and nothing is run.
struct Context {
  Panel& panel;
  std::ostream& out;
  std::ostream& warnings;
  const std::string& where;               // "SOURCE:LINE: " of the line run, or empty
  const std::function<void(int)>& clock;  // what a tick does, when not the panel's own
  const std::vector<Panel*>& window;      // the panels running the same lines, or empty
  Checking* checking = nullptr;

  VariableStore& variables() { return checking ? checking->variables : panel.variables(); }
  std::size_t placed() const { return checking ? checking->aliases.size() : panel.displays().size(); }
  // An alias the line names must be placed.
  void require(const std::string& alias) const {
    if (checking && std::find(checking->aliases.begin(), checking->aliases.end(), alias) == checking->aliases.end())
      bad(not_placed(alias));
  }

  // The panels of a window run the same lines, each on its own module: a line
  // that names a placed gauge acts on the panel that holds it, a place line on
  // the first whose module has the gauge, and when none does, on the first
  // panel, whose error is the window's. Whether it acts on this one.
  std::size_t peers() const { return checking ? checking->window.size() : window.size(); }
  bool is_self(std::size_t i) const { return checking ? checking->window[i] == self_check : window[i] == &panel; }
  Module& peer_module(std::size_t i) const {
    return checking ? checking->window[i]->panel().module() : window[i]->module();
  }
  // The gauge name placed under alias on peer i, or null.
  const std::string* peer_holds(std::size_t i, const std::string& alias) const;
  bool acts_on_alias(const std::string& alias) const {
    for (std::size_t i = 0; i < peers(); ++i)
      if (peer_holds(i, alias)) return is_self(i);
    return peers() == 0 || is_self(0);
  }
  bool acts_on_place(const std::string& gauge) const {
    for (std::size_t i = 0; i < peers(); ++i)
      if (peer_module(i).find(gauge)) return is_self(i);
    return peers() == 0 || is_self(0);
  }
  // The gauge name placed under alias on this panel or another of the window, or null.
  const std::string* held(const std::string& alias) const {
    if (peers() == 0) return self_holds(alias);
    for (std::size_t i = 0; i < peers(); ++i)
      if (const std::string* name = peer_holds(i, alias)) return name;
    return nullptr;
  }
  const std::string* self_holds(const std::string& alias) const;

  const ScenarioCheck* self_check = nullptr;
};

const std::string* found_in(const std::vector<std::string>& aliases, const std::vector<std::string>& names,
                            const std::string& alias) {
  const auto at = std::find(aliases.begin(), aliases.end(), alias);
  return at == aliases.end() ? nullptr : &names[static_cast<std::size_t>(at - aliases.begin())];
}

const std::string* display_name(const Panel& panel, const std::string& alias) {
  const DisplayGauge* shown = panel.find_display(alias);
  return shown ? &shown->name : nullptr;
}

const std::string* Context::self_holds(const std::string& alias) const {
  return checking ? found_in(checking->aliases, checking->names, alias) : display_name(panel, alias);
}

const std::string* Context::peer_holds(std::size_t i, const std::string& alias) const {
  if (!checking) return display_name(*window[i], alias);
  const ScenarioCheck& peer = *checking->window[i];
  return found_in(peer.aliases(), peer.names(), alias);
}

using Words = std::vector<std::string>;

// A place line's gauge placed on the panel that acts on it (see Context).
void place_gauge(Context& c, const std::string& gauge, const std::string& alias) {
  if (c.placed() >= place_limit)
    throw ScenarioLimitError("the panel holds " + std::to_string(c.placed()) + " gauges; place lines fill it to " +
                             std::to_string(place_limit) + " at most");
  if (c.held(alias) && !c.self_holds(alias)) bad("\"" + shown_text(alias) + "\" is already placed");
  if (!c.checking) {
    c.panel.place(gauge, alias);
  } else {
    auto& placed = c.checking->aliases;
    if (auto fault = place_fault(c.panel.module(), placed, gauge, alias)) bad(*fault);
    placed.push_back(alias);
    c.checking->names.push_back(gauge);
  }
}

// Each command runs its words (the command's own first); false when they do not fit its usage.
bool run_place(Context& c, const Words& w) {
  if (w.size() == 4 && folded(w[2]) != "as") return false;
  if (!c.acts_on_place(w[1])) return true;
  const std::string alias = w.size() == 4 ? w[3] : w[1];
  const std::string* name = c.held(alias);
  if (name && *name == w[1])
    bad("\"" + shown_text(alias) + "\" is already placed (a placed line places a gauge only where it is not)");
  place_gauge(c, w[1], alias);
  return true;
}

// A session's gauges: placed where the panel does not hold them already, so
// that a session saved from a panel loads on that panel and on an empty one.
bool run_placed(Context& c, const Words& w) {
  if (w.size() == 4 && folded(w[2]) != "as") return false;
  if (!c.acts_on_place(w[1])) return true;
  const std::string alias = w.size() == 4 ? w[3] : w[1];
  if (const std::string* name = c.held(alias)) {
    if (*name == w[1]) return true;
    bad("\"" + shown_text(alias) + "\" is placed as \"" + shown_text(*name) + "\", not \"" + shown_text(w[1]) + "\"");
  }
  place_gauge(c, w[1], alias);
  return true;
}

bool run_remove(Context& c, const Words& w) {
  if (!c.acts_on_alias(w[1])) return true;
  if (!c.checking) {
    c.panel.remove(w[1]);
  } else {
    c.require(w[1]);
    auto& aliases = c.checking->aliases;
    const auto at = std::find(aliases.begin(), aliases.end(), w[1]);
    c.checking->names.erase(c.checking->names.begin() + (at - aliases.begin()));
    aliases.erase(at);
  }
  return true;
}

bool run_set(Context& c, const Words& w) {
  const auto token = static_cast<UINT32>(whole(w[1], "a token", 0, 0xFFFFFFFF));
  if (auto fault = c.variables().set(token, w[2])) bad(*fault);
  return true;
}

FAILURE_KEY failure_key(const std::string& word) {
  return static_cast<FAILURE_KEY>(whole(word, "a failure key", 1, 0xFFFFFFFF));
}

bool run_fail(Context& c, const Words& w) {
  const FAILURE_KEY key = failure_key(w[1]);
  if (c.checking) return true;
  // The simulator has failures the gauges ignore: failing one is no fault.
  const bool listed = c.window.empty() ? failure_listed(c.panel, key) : failure_listed(c.window, key);
  const bool warns = c.window.empty() || c.window.front() == &c.panel;
  if (warns && !listed)
    c.warnings << "gaugepanel: warning: " << c.where << "failure key " << key << " is listed by no placed gauge\n";
  c.panel.fail(key);
  return true;
}

bool run_repair(Context& c, const Words& w) {
  const FAILURE_KEY key = failure_key(w[1]);
  if (!c.checking) c.panel.repair(key);
  return true;
}

bool run_tick(Context& c, const Words& w) {
  const int count = w.size() == 2 ? static_cast<int>(whole(w[1], "tick", 0, tick_limit)) : 1;
  if (c.checking) c.checking->ticks += count;
  else c.clock ? c.clock(count) : c.panel.tick(count);
  return true;
}

bool run_click(Context& c, const Words& w) {
  const auto x = static_cast<int>(whole(w[2], "X", -100000, 100000));
  const auto y = static_cast<int>(whole(w[3], "Y", -100000, 100000));
  const FLAGS flags = w.size() == 5 ? static_cast<FLAGS>(whole(w[4], "FLAGS", 0, 0xFFFFFFFF)) : MOUSE_LEFTSINGLE;
  if (!c.acts_on_alias(w[1])) return true;
  c.require(w[1]);
  if (!c.checking) c.panel.click(w[1], x, y, flags);
  return true;
}

bool run_model(Context& c, const Words& w) {
  const std::string state = folded(w[1]);
  if (state != "on" && state != "off") return false;
  if (!c.checking) c.panel.set_model(state == "on");
  return true;
}

bool run_show(Context& c, const Words& w) {
  if (w.size() == 2 && !c.acts_on_alias(w[1])) return true;
  if (!c.checking) {
    c.out << show_state(c.panel, w.size() == 2 ? w[1] : "") << '\n';
  } else if (w.size() == 2) {
    c.require(w[1]);
    c.checking->shown += 1;
  } else {
    c.checking->shown += c.checking->aliases.size();
  }
  return true;
}

struct CommandRow {
  Command command;
  std::string_view name;    // lower case; read in any letter case
  std::size_t least, most;  // words after the name
  std::string_view usage;
  bool (*run)(Context&, const Words&);
};

constexpr CommandRow commands[] = {
    {Command::place, "place", 1, 3, "place \"NAME\" [as ALIAS]", run_place},
    {Command::placed, "placed", 1, 3, "placed \"NAME\" [as ALIAS]", run_placed},
    {Command::remove, "remove", 1, 1, "remove ALIAS", run_remove},
    {Command::set, "set", 2, 2, "set TOKEN VALUE", run_set},
    {Command::fail, "fail", 1, 1, "fail KEY", run_fail},
    {Command::repair, "repair", 1, 1, "repair KEY", run_repair},
    {Command::tick, "tick", 0, 1, "tick [N]", run_tick},
    {Command::click, "click", 3, 4, "click ALIAS X Y [FLAGS]", run_click},
    {Command::model, "model", 1, 1, "model on|off", run_model},
    {Command::show, "show", 0, 1, "show [ALIAS]", run_show},
};

// The row of a line's command, its words checked in number; null for a blank line.
const CommandRow* command_of(const std::string& line, Words& w) {
  if (auto fault = split_words(line, w)) bad(*fault);
  if (w.empty()) return nullptr;
  const std::string name = folded(w[0]);
  const auto row =
      std::find_if(std::begin(commands), std::end(commands), [&](const CommandRow& c) { return c.name == name; });
  if (row == std::end(commands)) bad("unknown command '" + shown_text(w[0]) + "'");
  if (w.size() < row->least + 1 || w.size() > row->most + 1) bad("usage: " + std::string(row->usage));
  return row;
}

// Runs, or checks, a line in context.
const CommandRow* run_in(Context& context, const std::string& line) {
  Words w;
  const CommandRow* row = command_of(line, w);
  if (row && !row->run(context, w)) bad("usage: " + std::string(row->usage));
  return row;
}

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

std::optional<Command> read_command(const std::string& line, std::vector<std::string>& words) {
  const CommandRow* row = command_of(line, words);
  return row ? std::optional(row->command) : std::nullopt;
}

void Scenario::run_line(const std::string& line) {
  Context context{panel_, out_, warnings_, where_, clock_, window_};
  run_in(context, line);
}

ScenarioCheck::ScenarioCheck(Panel& panel) : panel_(panel) {
  for (const DisplayGauge* shown : panel.displays()) {
    aliases_.push_back(shown->alias);
    names_.push_back(shown->name);
  }
}

std::optional<Command> ScenarioCheck::check_line(const std::string& line) {
  const std::string where;
  const std::function<void(int)> clock;
  const std::vector<Panel*> window;
  Checking checking{panel_, variables_, aliases_, names_, ticks_, shown_, window_};
  Context context{panel_, std::cout, std::cerr, where, clock, window, &checking};
  context.self_check = this;
  const CommandRow* row = run_in(context, line);
  return row ? std::optional(row->command) : std::nullopt;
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

std::vector<std::string> scenario_lines(std::string_view text, const std::string& source) {
  std::istringstream in{std::string(text)};
  ScenarioLines lines(in, source);
  std::vector<std::string> read;
  for (std::string line; lines.next(line);) read.push_back(line);
  return read;
}

std::vector<std::string> placed_by_lines(std::string_view text) {
  std::vector<std::string> aliases;
  std::istringstream in{std::string(text)};
  Words w;
  for (std::string line; std::getline(in, line);) {
    try {
      if (read_command(line, w) == Command::place && (w.size() == 2 || w.size() == 4))
        aliases.push_back(w.size() == 4 ? w[3] : w[1]);
    } catch (const std::invalid_argument&) {
      // A line that does not read places nothing; running it says why.
    }
  }
  return aliases;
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
