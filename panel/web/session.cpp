/*
 * Drives the panels of the windows shown and keeps, beside them, the history of scenario lines and
 * clock ticks that brought them to their state. Scripts, the clock and a played scenario all reach
 * the panels through run_line or clock_tick, which also gather the panels' events and clicks;
 * record and clock_tick write the history. Replaying that history on newly built windows is how a
 * failed script is undone, a scenario sought backwards and a changed module or panel file taken
 * in. The JSON for the page is read from the same windows, with layout_version_ marking when what
 * was read from them is out of date.
 */
#include "panel/web/session.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <variant>

#include "panel/core/files/json.h"
#include "panel/core/files/scenario.h"
#include "panel/core/formats/numbers.h"
#include "panel/core/formats/whole_file.h"
#include "panel/core/load/records.h"
#include "panel/core/run/aircraft.h"
#include "panel/core/run/panel.h"
#include "panel/web/layout.h"

namespace zavran::web {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each line of the panel file as read, by its number less one, without its end
// (and the first without the byte order mark's blanks).
std::vector<std::string_view> file_lines(const panel::PanelConfig& config) {
  // The lines are views into config.text, so they hold only as long as the config does and its
  // text stays unchanged. A text that ends in a newline gives no empty last line: "a\nb\n" is two
  // lines.
  std::vector<std::string_view> lines;
  std::string_view text = config.text;
  // The smaller of 3 and the text's size, because remove_prefix past the end of a view is
  // undefined.
  if (config.byte_order_mark) text.remove_prefix(std::min<std::size_t>(3, text.size()));
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// What a failure key fails, as the page labels its toggle.
const char* failure_name(FAILURE_KEY key) {
  switch (key) {
    case FAIL_GAUGE_AIRSPEED: return "airspeed indicator";
    case FAIL_GAUGE_ALTIMETER: return "altimeter";
    case FAIL_GAUGE_FUEL_INDICATORS: return "fuel indicators";
    case FAIL_GAUGE_VERTICAL_SPEED: return "vertical speed indicator";
    case FAIL_SYSTEM_ELECTRICAL_PANELS: return "electrical panels";
    default: return "failure";
  }
}

// A name or alias as a scenario line writes it: in double quotes when it holds a blank.
std::string quoted(const std::string& name) {
  // A '#' or a tab calls for the quotes as a blank does, and so does an empty name, which would
  // otherwise leave no word on the line.
  return name.find_first_of(" \t#") == std::string::npos && !name.empty() ? name : "\"" + name + "\"";
}

// The alias is written only where it differs from the name: "placed Altimeter", but "placed
// Altimeter as alt2". count_places measures these same lines, so the room it reserves follows any
// change made here.
std::string placed_line(const std::string& name, const std::string& alias) {
  return "placed " + quoted(name) + (alias == name ? "" : " as " + quoted(alias));
}

// The recording's lines around the history: its first lines (with the updates
// counted, ample room for any count) and its last two.
constexpr std::size_t recording_frame_bytes = 256;
// Room kept for the clock's tick lines once the scripts have filled the
// recording: one line every tick_limit updates.
constexpr std::size_t clock_room = 64 << 10;

// The range of values a dial shows for each token its needles and icons read:
// a needle's calibration table from its lowest value to its highest, an icon's
// states from the first to the last.
struct TokenRange {
  // An empty range starts inside out, so the first value covered becomes both ends: covering 40
  // and then 10 gives 40 to 40, then 10 to 40.
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  void cover(double v) {
    low = std::min(low, v);
    high = std::max(high, v);
  }
};

// Each failure key the gauges list, with the gauges it does something to.
using FailureGauges = std::map<FAILURE_KEY, std::vector<std::string>>;

// Adds one element to maps shared by all the gauges visited, so a token read by two gauges gets
// one range that spans both. A null failures map means that only the tokens are wanted.
void read_element(const ELEMENT_HEADER& e, std::map<UINT32, TokenRange>& tokens, FailureGauges* failures,
                  const std::string& alias) {
  panel::visit_element(
      e,
      [&](const ELEMENT_NEEDLE& needle) {
        if (needle.source_var.id == 0 || !needle.nonlinearity_table) return;
        TokenRange& range = tokens[needle.source_var.id];
        // The table's own size is held to calibration_table_limit, so a module that gives a huge
        // one is not read past that bound.
        const UINT32 entries = std::min(needle.nonlinearity_table_size, panel::calibration_table_limit);
        for (UINT32 i = 0; i < entries; ++i) range.cover(needle.nonlinearity_table[i].value);
      },
      [&](const ELEMENT_ICON& icon) {
        if (icon.source_var.id == 0 || icon.switch_count == 0) return;
        TokenRange& range = tokens[icon.source_var.id];
        // States count from 0, so an icon of 4 states covers 0 to 3. An icon with none returned
        // above, before the subtraction.
        range.cover(0);
        range.cover(icon.switch_count - 1);
      });
  if (!failures) return;
  for (const FAILURE_RECORD& f : panel::failure_list(e.failure_systems).entries) {
    // The entry is made before the action is looked at, so a key listed with no action still
    // appears in the map, with an empty list of gauges.
    auto& gauges = (*failures)[f.key];
    // A key listed with no action does nothing to the gauge: it is not named.
    if (f.action != FAIL_ACTION_NONE && std::find(gauges.begin(), gauges.end(), alias) == gauges.end())
      gauges.push_back(alias);
  }
}

json mouse_rectangles(const MOUSERECT* list) {
  json children = json::array();
  if (!list) return children;
  // The list ends at its MOUSE_RECT_EOL entry; mouse_list_limit stops the walk where a module's
  // list lacks one. Entries of other types than a child rectangle are passed over, not taken as an
  // end.
  for (std::size_t i = 0; i < panel::mouse_list_limit && list[i].rect_type != MOUSE_RECT_EOL; ++i) {
    const MOUSERECT& r = list[i];
    if (r.rect_type != MOUSE_RECT_CHILD) continue;
    children.push_back({{"x", r.relative_box.x},
                        {"y", r.relative_box.y},
                        {"width", r.relative_box.size_x},
                        {"height", r.relative_box.size_y},
                        {"cursor", r.cursor},
                        {"help_id", r.help_id},
                        {"flags", r.mouse_flags},
                        {"clickable", r.mouse_function != nullptr}});
  }
  return children;
}

std::string utc_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Each placed gauge of the windows shown, with the window it stands in.
template <typename Visit>
void each_shown_gauge(const WindowSet& windows, Visit visit) {
  // The scene is used without a test, so this relies on every window marked shown having one. A
  // window that could not be built has a problem instead of a scene and must stay unshown.
  for (const WindowSet::Window& w : windows.windows()) {
    if (!w.shown) continue;
    for (const render::PanelScene::Placed& p : w.scene->placed()) {
      const panel::DisplayGauge* display = p.panel->find_display(p.alias);
      if (!display) continue;  // taken off the panel by a script
      const GAUGEHDR* header = p.panel->module().find(display->name);
      if (header) visit(w, p, *display, *header);
    }
  }
}

}  // namespace

// The tokens the controls show, for the layout they were read from.
struct Session::Tokens {
  // The largest 64-bit value stands for "not read yet": it differs from a version counted up by
  // ones, so the first call of tokens() reads the gauges.
  std::uint64_t layout = ~std::uint64_t{0};
  std::vector<UINT32> tokens;
};

// Copies the module first, then reads the panel file against that copy, then builds the windows
// from both. What follows reads the finished windows, so the order has to stay.
Session::Session(SessionOptions options) : options_(std::move(options)), tokens_(std::make_unique<Tokens>()) {
  std::random_device seed;
  // Two random draws make one 64-bit number for this session. layout_id() puts it before the
  // version, so that an id from an earlier run of the server does not pass for one of this run,
  // though both count versions in the same way.
  instance_ = (std::uint64_t{seed()} << 32) ^ seed();
  module_loaded_ = copies_.copy(options_.module_path);
  try {
    config_ = std::make_unique<panel::PanelConfig>(serve_panel_file(options_.panel_file, module_loaded_));
    windows_ = build_windows(*config_, module_loaded_);
  } catch (const std::exception& e) {
    // Errors raised while loading name the copy's path; as_original puts the path the user gave in
    // its place.
    throw std::runtime_error(copies_.as_original(e.what()));
  }
  shown_ = windows_->shown();
  count_places();
  read_palette();
}

Session::~Session() {
  windows_.reset();  // unloads the copy before it is removed
}

// The config and the module's path are parameters rather than taken from the members, because
// reload builds a second set of windows from new ones while the old set still stands.
std::unique_ptr<WindowSet> Session::build_windows(const panel::PanelConfig& config, const std::string& module_path) const {
  return std::make_unique<WindowSet>(
      config,
      WindowSetOptions{
          .module_path = module_path, .window = options_.window, .lenient = options_.lenient, .scale = options_.scale});
}

// The gauges the windows place, for the recording's placed lines, and the room
// left for the rest of it.
void Session::count_places() {
  // Covers the gauges of every window that has a scene, shown or not, since a recording has to
  // place them all.
  initial_places_.clear();
  std::size_t places = 0;
  for (const WindowSet::Window& w : windows_->windows()) {
    if (!w.scene) continue;
    for (const auto& p : w.scene->placed()) {
      const std::string& name = p.panel->display(p.alias).name;
      initial_places_.push_back({name, p.alias});
      // The one more is the line's newline: "placed Altimeter" takes 17 bytes.
      places += placed_line(name, p.alias).size() + 1;
    }
  }
  const std::size_t taken = recording_frame_bytes + places + clock_room;
  // With that one gauge, 256 + 17 + 65536 = 65809 bytes are taken from the limit. The subtraction
  // is unsigned, so places that fill the whole limit must give 0 here rather than wrap round to an
  // enormous room.
  recording_room_ = taken < panel::scenario_size_limit ? panel::scenario_size_limit - taken : 0;
}

// The flag is for one reader, which clears it through take_layout_change; the version stays, and
// both layout_id() and the cache in tokens() compare against it. Any change of which gauges stand
// where has to come through here, or the cached tokens go stale.
void Session::layout_changed() {
  layout_changed_ = true;
  ++layout_version_;
  ++scene_builds_;
}

std::string Session::layout_id() const { return std::to_string(instance_) + "-" + std::to_string(layout_version_); }

// Starts the panels from nothing, ready for the history to be run again. The old windows go before
// the new ones are made, so that two sets do not hold the module's copy at once; what was unshown
// goes too, as it belonged to the panels let go.
void Session::build() {
  script_places_.clear();
  windows_.reset();
  windows_ = build_windows(*config_, module_loaded_);
  // New windows come up with their own choice of what is shown, so the user's choice is put back
  // where it differs.
  if (shown_ != windows_->shown()) windows_->show(shown_);
  unshown_events_.clear();
  unshown_clicks_.clear();
  ++scene_builds_;
}

// run_script compares this count before and after a line to tell a placed line that added a gauge
// from one that found it there already.
std::size_t Session::placed_count() const {
  std::size_t count = 0;
  for (const panel::Panel* p : windows_->panels()) count += p->displays().size();
  return count;
}

// Lines still to run count as running even with no ticks owed. An error ends the scenario at once,
// whatever is left of it.
bool Session::scenario_running() const {
  return playing_ && playing_->error.empty() && (playing_->tick_left > 0 || playing_->next < playing_->lines.size());
}

std::vector<std::string> Session::warnings() const {
  std::vector<std::string> warnings = windows_->windows().front().scene->warnings();
  for (std::string& warning : warnings) warning = copies_.as_original(warning);
  return warnings;
}

// Ticks go to every panel in equal number, by clock_tick and by run_line alike, so the first
// panel's count speaks for all.
std::uint64_t Session::ticks() const {
  auto panels = windows_->panels();
  return panels.empty() ? 0 : panels.front()->ticks();
}

bool Session::model() const {
  auto panels = windows_->panels();
  return !panels.empty() && panels.front()->model();
}

// Moves what the panels gathered into the session's own lists, which show reads. Taking empties
// the panels' lists, so an event reaches the session once.
void Session::collect() {
  for (panel::Panel* p : windows_->panels()) {
    for (const panel::KeyEventRecord& e : p->take_events()) {
      unshown_events_.push_back(e);
      // A replay raises again the events the session has already logged and announced, so they go
      // only to the unshown list, where a replayed show line takes them as it did the first time.
      if (replaying_) continue;
      const LoggedEvent logged{p->ticks(), e.event, e.value};
      new_events_.push_back(logged);
      event_log_.push_back(logged);
      // The log keeps the latest event_log_size events; the oldest falls off the front.
      if (event_log_.size() > event_log_size) event_log_.pop_front();
    }
    for (const std::string& alias : p->aliases()) {
      auto clicks = p->take_clicks(alias);
      if (!clicks.empty()) {
        auto& kept = unshown_clicks_[alias];
        kept.insert(kept.end(), clicks.begin(), clicks.end());
      }
    }
  }
}

// With take set this is a show line, which uses up what it shows; without it, it is a look that
// leaves everything for the next show. An empty alias shows every gauge of every panel.
std::string Session::show(const std::string& alias, bool take) {
  std::vector<panel::ShownGauge> shown;
  for (panel::Panel* p : windows_->panels())
    for (const panel::DisplayGauge* g : p->displays()) {
      if (!alias.empty() && g->alias != alias) continue;
      auto found = unshown_clicks_.find(g->alias);
      std::vector<panel::ClickRecord> clicks;
      if (found != unshown_clicks_.end()) {
        clicks = found->second;
        if (take) unshown_clicks_.erase(found);
      }
      shown.push_back({g, std::move(clicks)});
    }
  // An alias no panel holds: the panel's own message.
  if (!alias.empty() && shown.empty()) windows_->panels().front()->display(alias);
  std::string line = panel::show_json(ticks(), unshown_events_, shown);
  // A show of one alias still takes all the unshown events, since they are not kept by gauge,
  // while the clicks of the other gauges stay.
  if (take) unshown_events_.clear();
  return line;
}

// Runs one line on every panel and returns its command, or nothing for a line that holds none. It
// throws where the line fails, possibly after some panels have run it, so a caller that wants all
// or nothing has to restore the session. It does not write the history: callers do that with
// record.
std::optional<panel::Command> Session::run_line(const std::string& line) {
  std::vector<std::string> w;
  const auto command = panel::read_command(line, w);
  if (!command) return command;
  if (*command == panel::Command::show) {
    // Shown from the session's own lists: the clock's ticks take the panels'
    // events between shows.
    shows_ += show(w.size() == 2 ? w[1] : "", true) + '\n';
    return command;
  }
  std::ostringstream unused;
  const std::vector<panel::Panel*> panels = windows_->panels();
  for (panel::Panel* p : panels) {
    panel::Scenario scenario(*p, unused);
    scenario.set_window(panels);
    scenario.run_line(line);
  }
  // These commands change which gauges there are, so the scenes are brought into line and the
  // layout gets a new version. The alias is the fourth word when there are four, "place Altimeter
  // as alt2" giving alt2, and the name itself otherwise.
  if (*command == panel::Command::place || *command == panel::Command::placed || *command == panel::Command::remove) {
    // A gauge a place line adds is drawn; one a placed line names is one of
    // the panel file's, which its own window draws.
    if (*command == panel::Command::place) script_places_.insert(w.size() == 4 ? w[3] : w[1]);
    windows_->adopt_placed([this](const std::string& alias) { return script_places_.count(alias) > 0; });
    layout_changed();
  }
  collect();
  return command;
}

// Appends when the index is the history's size and replaces otherwise; a larger index is not
// allowed. It keeps history_bytes_ equal to the sum of every line's length plus one for its
// newline: changing "set 5 1" to "set 5 100" takes off 7 and adds 9, and a new line adds its
// newline first.
void Session::set_history_line(std::size_t index, std::string line) {
  if (index == history_.size()) {
    history_.emplace_back();
    ++history_bytes_;
  }
  history_bytes_ = history_bytes_ - history_[index].size() + line.size();
  history_[index] = std::move(line);
}

void Session::record(const std::string& line, panel::Command command, const std::vector<std::string>& words) {
  // A set of the token the line before set takes its place: nothing between
  // them read the value.
  std::optional<UINT32> token;
  if (command == panel::Command::set)
    if (const auto t = panel::parse_integer(words[1], 0, 0xFFFFFFFF)) token = static_cast<UINT32>(*t);
  // "set 12 1" followed by "set 12 5" leaves only "set 12 5", so dragging a control does not fill
  // the recording. A token that does not read as a number leaves token empty, and the line is then
  // always added.
  const bool replaces = token && last_set_ == token && !history_.empty();
  set_history_line(replaces ? history_.size() - 1 : history_.size(), line);
  last_set_ = token;
  // The history now ends in a line that is not the clock's, so the next tick must start a line of
  // its own.
  clock_run_ = 0;
}

void Session::clock_tick(int count) {
  if (count <= 0) return;
  for (panel::Panel* p : windows_->panels()) p->tick(count);
  collect();
  // Ticks in a row are kept as one line: 3 and then 2 become "tick 5". While clock_run_ is above 0
  // the last line is that tick line, which is why whatever else writes or cuts the history has to
  // set it. The sum stays within tick_limit, the most that one tick line may ask for.
  if (clock_run_ > 0 && clock_run_ + count <= panel::tick_limit) {
    clock_run_ += count;
    set_history_line(history_.size() - 1, "tick " + std::to_string(clock_run_));
  } else {
    clock_run_ = count;
    set_history_line(history_.size(), "tick " + std::to_string(count));
  }
  // The panels have now run with the value last set, so a later set of the same token may not
  // replace it.
  last_set_.reset();
  ++version_;
}

void Session::tick(int count) {
  if (scenario_running()) advance(count);
  else clock_tick(count);
}

// Runs the whole history on the windows as they stand, building them first if there are none. A
// lenient replay leaves out the lines that fail and returns them with their errors; a strict one
// throws at the first.
std::vector<std::string> Session::replay(bool lenient) {
  if (!windows_) build();
  replaying_ = true;
  std::vector<std::string> kept, dropped;
  std::size_t base = playing_ ? playing_->base : 0, kept_before_base = 0;
  for (std::size_t i = 0; i < history_.size(); ++i) {
    try {
      run_line(history_[i]);
    } catch (const std::exception& e) {
      if (!lenient) {
        // Cleared before the error leaves, or events from then on would never be logged.
        replaying_ = false;
        throw;
      }
      dropped.push_back(history_[i] + ": " + e.what());
      continue;
    }
    kept.push_back(history_[i]);
    // Dropped lines move the point where the played scenario begins: with a base of 10 and two of
    // the first ten lines dropped, the new base is 8, and a seek back still cuts at the scenario's
    // first line.
    if (i < base) ++kept_before_base;
  }
  replaying_ = false;
  if (!dropped.empty()) {
    history_ = std::move(kept);
    history_bytes_ = 0;
    for (const std::string& line : history_) history_bytes_ += line.size() + 1;
    // The last line may have been among those dropped, so neither a tick nor a set may now be
    // merged into whatever stands there.
    clock_run_ = 0;
    last_set_.reset();
    if (playing_) playing_->base = kept_before_base;
  }
  layout_changed();
  ++version_;
  return dropped;
}

// Goes back to the first history_size lines by cutting the rest and replaying on new windows. It
// only cuts, so a line replaced in place has to be put back by the caller first. The length of the
// last tick run is handed in because the history's text alone does not say whether that line may
// still grow.
void Session::restore(std::size_t history_size, std::int64_t clock_run) {
  while (history_.size() > history_size) {
    history_bytes_ -= history_.back().size() + 1;
    history_.pop_back();
  }
  windows_.reset();
  replay(false);
  clock_run_ = clock_run;
}

std::optional<ScriptResult> Session::check_script(const std::vector<std::string>& lines, const std::string& source,
                                                  std::int64_t tick_limit) {
  // Every refusal names the script and its line counted from 1. too_large sets a passed bound
  // apart from a plain mistake in the script.
  const auto refused = [&](std::size_t i, const std::string& what, bool too_large = false) {
    return ScriptResult{
        .ok = false, .too_large = too_large, .output = source + ":" + std::to_string(i + 1) + ": " + what};
  };
  // A trial run on one ScenarioCheck for each panel, leaving the panels themselves untouched. A
  // script with a bad line is thus turned down before its first line has run.
  std::vector<panel::ScenarioCheck> checks;
  for (panel::Panel* p : windows_->panels()) checks.emplace_back(*p);
  // Pointers into checks are taken only once it is full, since a vector that grows moves its
  // elements.
  std::vector<panel::ScenarioCheck*> window;
  for (panel::ScenarioCheck& c : checks) window.push_back(&c);
  for (panel::ScenarioCheck& c : checks) c.set_window(window);
  std::size_t shown = 0, recorded = 0;
  std::vector<std::string> w;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    try {
      const auto command = panel::read_command(line, w);
      if (!command) continue;
      recorded += line.size() + 1;
      if (*command != panel::Command::show) {
        for (panel::ScenarioCheck& c : checks) c.check_line(line);
      } else if (w.size() == 2) {
        // A show names a gauge of any of the window's panels.
        const bool placed = std::any_of(checks.begin(), checks.end(), [&](const panel::ScenarioCheck& c) {
          return std::find(c.aliases().begin(), c.aliases().end(), w[1]) != c.aliases().end();
        });
        if (!placed) throw std::invalid_argument(panel::not_placed(w[1]));
        ++shown;
      } else {
        // A bare show counts every gauge placed at that point of the script, so with 20 gauges
        // each such line adds 20 to the total.
        for (const panel::ScenarioCheck& c : checks) shown += c.aliases().size();
      }
    } catch (const panel::ScenarioLimitError& e) {
      return refused(i, e.what(), true);
    } catch (const std::exception& e) {
      return refused(i, e.what());
    }
    if (!checks.empty() && checks.front().ticks() > tick_limit)
      return refused(i, "the script asks for more than " + std::to_string(tick_limit) + " ticks in all");
    if (shown > script_show_limit)
      return refused(
          i, "the script's show lines show more than " + std::to_string(script_show_limit) + " gauges in all", true);
  }
  // The count is an upper estimate: a set that will replace the line before it and a placed line
  // that will place nothing are counted in full. The real history therefore does not outgrow what
  // was allowed for here.
  if (history_bytes_ + recorded > recording_room_)
    return ScriptResult{.ok = false,
                        .too_large = true,
                        .output = source + ": the session's recording would grow past " +
                                  std::to_string(panel::scenario_size_limit >> 20) +
                                  " MB, the most gaugepanel run reads: save it, and serve afresh"};
  return std::nullopt;
}

namespace {

// A script's lines as run reads them, within a script's bounds; or why not.
std::variant<std::vector<std::string>, ScriptResult> script_lines(std::string_view text, const std::string& source) {
  std::vector<std::string> lines;
  try {
    lines = panel::scenario_lines(text, source);
  } catch (const panel::ScenarioError& e) {
    return ScriptResult{.ok = false, .output = e.what()};
  }
  if (lines.size() > script_line_limit)
    return ScriptResult{.ok = false,
                        .output = source + ": has " + std::to_string(lines.size()) + " lines; a script may hold " +
                                  std::to_string(script_line_limit)};
  for (std::string& line : lines)
    if (!line.empty() && line.back() == '\r') line.pop_back();
  return lines;
}

}  // namespace

// Takes a script whole or not at all: it is checked first, then run line by line, and a failure on
// the way puts the session back as it was. The show lines gathered in shows_ are the answer.
ScriptResult Session::run_script(std::string_view text, const std::string& source) {
  auto read = script_lines(text, source);
  if (auto* refused = std::get_if<ScriptResult>(&read)) return std::move(*refused);
  const auto& lines = std::get<std::vector<std::string>>(read);
  if (auto refused = check_script(lines, source, script_tick_limit)) return std::move(*refused);

  const std::size_t history_size = history_.size();
  const std::string last_line = history_.empty() ? std::string() : history_.back();  // a set may take its place
  const std::int64_t clock_run = clock_run_;
  const auto last_set = last_set_;
  // What an earlier script or the clock left unshown stays unshown if this one fails.
  const auto events = unshown_events_;
  const auto clicks = unshown_clicks_;
  const auto give_back = [&] {
    // The script's first set may have replaced the last line of the old history, which cutting by
    // count would not undo, so that line is written back before the replay.
    if (history_size > 0) set_history_line(history_size - 1, last_line);
    restore(history_size, clock_run);
    last_set_ = last_set;
    // These come after restore, because rebuilding clears both lists and the replay fills them
    // again with what old lines raised.
    unshown_events_ = events;
    unshown_clicks_ = clicks;
    shows_.clear();
  };
  shows_.clear();
  std::vector<std::string> w;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::size_t placed = placed_count();
    try {
      const auto command = run_line(line);
      // A placed line that placed nothing (a saved session loaded on its own
      // panel) changed nothing: the recording's own placed lines stand for it.
      if (!command || (*command == panel::Command::placed && placed_count() == placed)) continue;
    } catch (const std::exception& e) {
      const std::string message = source + ":" + std::to_string(i + 1) + ": " + e.what();
      give_back();
      return {.ok = false, .output = message};
    }
    // The bound is tested after each line, so the answer passes it by one line's output at most.
    // The line has run by then but is not yet recorded, and give_back undoes it with the rest.
    if (shows_.size() > answer_limit) {
      give_back();
      return {.ok = false,
              .too_large = true,
              .output = source + ":" + std::to_string(i + 1) + ": the answer grows past " +
                        std::to_string(answer_limit) + " bytes"};
    }
    // record takes w by reference, so it sees the words that read_command fills in within this
    // same call. run_line keeps its own words, which is why the line is read again.
    record(line, *panel::read_command(line, w), w);
  }
  ++version_;
  return {.ok = true, .output = std::move(shows_)};
}

// ---------------------------------------------------------------------------
// The files reloaded

ReloadReport Session::reload(const std::string& what) {
  // Builds the new windows from a new copy while the old ones stand, so a file that does not load
  // leaves the session as it was, with only a report of the error.
  ReloadReport report{.ok = true, .what = what, .time = utc_now()};
  const std::string copy = copies_.copy(options_.module_path);
  std::unique_ptr<panel::PanelConfig> config;
  std::unique_ptr<WindowSet> fresh;
  try {
    config = std::make_unique<panel::PanelConfig>(serve_panel_file(options_.panel_file, copy));
    fresh = build_windows(*config, copy);
    // If the windows shown before cannot all be shown in the new file, its first window is shown
    // instead.
    if (fresh->show(shown_)) fresh->show({fresh->windows().front().number});
  } catch (const std::exception& e) {
    // The half-built windows go before their module's copy is released, as they may still hold it.
    fresh.reset();
    copies_.release(copy);
    report.ok = false;
    report.message = copies_.as_original(e.what());
    return report;
  }
  // The old windows go once the new ones stand, and their module's copy with them.
  windows_ = std::move(fresh);
  ++scene_builds_;
  script_places_.clear();
  // Safe only after windows_ was replaced above: the old windows must have let go of the old copy.
  // The old config likewise outlives the windows built from it.
  copies_.release(module_loaded_);
  module_loaded_ = copy;
  config_ = std::move(config);
  shown_ = windows_->shown();
  read_palette();
  // The replay runs the old show lines and raises old events anew, so what was still unshown
  // before the reload is set aside and put back.
  const auto events = unshown_events_;
  const auto clicks = unshown_clicks_;
  const std::vector<std::string> dropped = replay(true);
  unshown_events_ = events;
  unshown_clicks_ = clicks;
  count_places();
  if (!dropped.empty())
    report.message = std::to_string(dropped.size()) +
                     (dropped.size() == 1 ? " line of the session no longer applies and was left out: "
                                          : " lines of the session no longer apply and were left out: ") +
                     copies_.as_original(dropped.front());
  return report;
}

// Changes the view alone and is not written to the history. The choice is kept in shown_, from
// which build and reload restore it; on a fault nothing here changes.
std::optional<std::string> Session::show_windows(const std::vector<int>& numbers) {
  if (auto fault = windows_->show(numbers)) return fault;
  shown_ = windows_->shown();
  layout_changed();
  ++version_;
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// A scenario played in time

std::optional<ScriptResult> Session::play(std::string_view text, const std::string& source) {
  auto read = script_lines(text, source);
  if (auto* refused = std::get_if<ScriptResult>(&read)) return std::move(*refused);
  auto& lines = std::get<std::vector<std::string>>(read);
  // The scenario is checked whole with its own tick limit, so most mistakes are told now rather
  // than in the middle of playing. It also makes sure that the tick counts read below are valid.
  if (auto refused = check_script(lines, source, play_tick_limit)) return refused;
  // base is the history's length as play begins: the lines before it are the state the scenario
  // starts from, and a seek back returns there.
  Playback p{.lines = std::move(lines), .base = history_.size(), .source = source};
  std::vector<std::string> w;
  // The scenario's length is the sum of its ticks, a bare tick counting as one: "tick" and "tick
  // 9" give 10.
  for (const std::string& line : p.lines)
    if (panel::read_command(line, w) == panel::Command::tick)
      p.total += w.size() == 2 ? *panel::parse_integer(w[1], 0, panel::tick_limit) : 1;
  playing_ = std::move(p);
  // Its first line starts a line of the recording: a seek back cuts it there.
  clock_run_ = 0;
  // For the same reason its first set may not replace a line of the history before base, or a seek
  // back would find the scenario's value there instead of the earlier one.
  last_set_.reset();
  run_pending();
  ++version_;
  return std::nullopt;
}

// Runs the lines due at the present moment, up to the next tick line that asks for time, the end
// or an error. A "tick 0" asks for none, so the loop goes straight on.
void Session::run_pending() {
  Playback& p = *playing_;
  std::vector<std::string> w;
  while (p.error.empty() && p.tick_left == 0 && p.next < p.lines.size()) {
    const std::size_t number = p.next++;
    const std::string& line = p.lines[number];
    try {
      const auto command = panel::read_command(line, w);
      if (!command) continue;
      if (*command == panel::Command::tick) {
        // The ticks are only owed here; advance makes them as time passes, and clock_tick then
        // records them, so the tick line itself is not recorded.
        p.tick_left = w.size() == 2 ? *panel::parse_integer(w[1], 0, panel::tick_limit) : 1;
        continue;
      }
      shows_.clear();
      run_line(line);
      shows_.clear();  // a played scenario's shows go nowhere
      record(line, *command, w);
    } catch (const std::exception& e) {
      // The scenario stops here and keeps the message for playing(). Nothing is undone: the lines
      // before it stay in force and in the history, unlike those of a failed script.
      p.error = p.source + ":" + std::to_string(number + 1) + ": " + e.what();
    }
  }
}

// Makes up to count ticks, running the lines between them at their moment. With 4 ticks owed, then
// a set, then "tick 20", a count of 10 makes 4, runs the set, makes 6 and leaves 14 owed. What is
// left of the count when the scenario ends is dropped.
void Session::advance(std::int64_t count) {
  Playback& p = *playing_;
  run_pending();
  while (count > 0 && p.tick_left > 0 && p.error.empty()) {
    const int n = static_cast<int>(std::min({count, p.tick_left, std::int64_t{panel::tick_limit}}));
    clock_tick(n);
    p.tick_left -= n;
    p.position += n;
    count -= n;
    // Run straight after the ticks, so that lines behind the last tick take effect with it and the
    // scenario counts as ended in this same call.
    run_pending();
  }
  ++version_;
}

// The panels cannot run backwards, so going from 300 to 100 cuts the history to base, rebuilds
// that state and plays 100 ticks again. Going forward only advances. The position is held between
// 0 and the scenario's length.
void Session::seek(std::int64_t position) {
  if (!playing_) return;
  position = std::clamp<std::int64_t>(position, 0, playing_->total);
  // An error also calls for the start, even when the target lies ahead, because a scenario that
  // stopped on one does not move on. The cut removes whatever was recorded since play, lines of
  // other scripts included.
  if (position < playing_->position || !playing_->error.empty()) {
    Playback& p = *playing_;
    p.next = 0;
    p.tick_left = 0;
    p.position = 0;
    p.error.clear();
    restore(p.base, 0);
    last_set_.reset();
    run_pending();
  }
  // Never negative: either the target was ahead already or the position has just been set to 0.
  advance(position - playing_->position);
}

std::optional<Playing> Session::playing() const {
  if (!playing_) return std::nullopt;
  const Playback& p = *playing_;
  return Playing{.position = p.position,
                 .total = p.total,
                 .ended = !p.error.empty() || (p.tick_left == 0 && p.next >= p.lines.size()),
                 .error = p.error};
}

// ---------------------------------------------------------------------------
// What the page reads

json event_json(const LoggedEvent& e) {
  const char* name = panel::key_event_name(e.event);
  return {{"tick", e.tick}, {"event", e.event}, {"value", e.value}, {"name", name ? json(name) : json(nullptr)}};
}

// Only looks, so reading the state does not use up the events and clicks that a script's next show
// will report.
std::string Session::state_json() { return show("", false); }

// Several windows shown together have no scene of their own, so the first one shown gives the
// scale; with none shown it is 1, which also keeps units() from dividing by zero.
double Session::scale() const {
  if (const render::PanelScene* alone = windows_->alone()) return alone->scale();
  for (const WindowSet::Window& w : windows_->windows())
    if (w.shown) return w.scene->scale();
  return 1;
}

panel::UnitBox Session::units() const {
  if (const render::PanelScene* alone = windows_->alone()) return alone->units();
  const double s = scale();
  // The joined picture's size in pixels turned back into panel units: 800 pixels at a scale of 2
  // are 400 units.
  return {.width = windows_->width() / s, .height = windows_->height() / s};
}

// Hands over the events since the last call and empties the list, so a second reader would miss
// what the first one took.
std::vector<LoggedEvent> Session::take_new_events() { return std::exchange(new_events_, {}); }

bool Session::take_layout_change() { return std::exchange(layout_changed_, false); }

std::string Session::recording(bool with_places) const {
  std::ostringstream out;
  // The fixed lines written here come to 243 bytes with the places' heading, which leaves 13 of
  // recording_frame_bytes for the digits of the count. Longer wording needs a larger constant, or
  // the recording could pass the size that check_script keeps it to.
  out << "# A gaugepanel serve session, " << ticks() << " updates.\n";
  out << "# render --ticks 0 --script draws it as it stood (render updates the panel once before a script).\n";
  if (with_places) {
    out << "# Its gauges, placed where the panel does not hold them already.\n";
    for (const Placement& p : initial_places_) out << placed_line(p.name, p.alias) << '\n';
  }
  for (const std::string& line : history_) out << line << '\n';
  out << "# The state as the session stands.\nshow\n";
  return out.str();
}

const Session::Tokens& Session::tokens() {
  // The elements are walked only when the layout has a new version; otherwise the kept list of
  // tokens serves and only their values are read anew.
  if (tokens_->layout != layout_version_) {
    std::map<UINT32, TokenRange> ranges;
    each_shown_gauge(*windows_, [&](const auto&, const auto& placed, const auto&, const GAUGEHDR& header) {
      for (const ELEMENT_HEADER* e : panel::element_tree(header).elements)
        read_element(*e, ranges, nullptr, placed.alias);
    });
    tokens_->tokens.clear();
    for (const auto& [token, range] : ranges) tokens_->tokens.push_back(token);
    tokens_->layout = layout_version_;
  }
  return *tokens_;
}

// The part of the page's data that changes without a new layout. Values and failures come from the
// first panel, since run_line gives every line to all the panels; without a panel the values are
// 0.
json Session::controls() {
  panel::Panel* first = windows_->panels().empty() ? nullptr : windows_->panels().front();
  json values = json::object();
  for (UINT32 token : tokens().tokens) values[std::to_string(token)] = first ? first->variables().value(token) : 0.0;
  json failed = json::array();
  if (first)
    for (FAILURE_KEY key : first->failures()) failed.push_back(key);
  json c = {{"layout_id", layout_id()}, {"values", values}, {"failures", failed}, {"model", model()}};
  if (const auto p = playing())
    c["scenario"] = {{"position", p->position}, {"total", p->total}, {"ended", p->ended}, {"error", p->error}};
  else c["scenario"] = nullptr;
  return c;
}

// Reads every gauge shown afresh and gathers tokens and failure keys on the way, so the variables
// and failures below can only be listed after this walk.
std::string Session::layout_json() {
  std::map<UINT32, TokenRange> tokens;
  FailureGauges failures;
  json gauges = json::array();
  const std::vector<std::string_view> text_lines = file_lines(*config_);
  each_shown_gauge(*windows_, [&](const WindowSet::Window& w, const render::PanelScene::Placed& p,
                                  const panel::DisplayGauge& display, const GAUGEHDR& header) {
    const render::GaugeView view = render::view_of(*p.art, display, p.rect);
    for (const ELEMENT_HEADER* e : panel::element_tree(header).elements) read_element(*e, tokens, &failures, p.alias);
    json gauge = {
        {"alias", p.alias},
        {"name", display.name},
        {"help_id", display.help_id},
        {"window", w.number},
        {"rect",
         {{"x", w.place.x + p.rect.x}, {"y", w.place.y + p.rect.y}, {"width", p.rect.width}, {"height", p.rect.height}}},
        {"sx", view.sx},
        {"sy", view.sy},
        {"rectangles", mouse_rectangles(header.mouse_rect)},
        {"units", {{"x", p.units.x}, {"y", p.units.y}, {"width", p.units.width}, {"height", p.units.height}}},
        {"gauge", nullptr},
        {"line", p.line}};
    // Where the panel file places it: its gaugeNN, its line, and whether the
    // line gives its size (a gauge a script placed has no line).
    const auto& lines = w.scene->window().gauges;
    // A line of 0 matches nothing, so a gauge placed by a script keeps a null number and gets
    // neither "given" nor "text".
    const auto found =
        std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return p.line && l.line == p.line; });
    if (found != lines.end()) {
      gauge["gauge"] = found->number;
      gauge["given"] = {{"width", found->width.has_value()}, {"height", found->height.has_value()}};
      if (p.line <= static_cast<int>(text_lines.size())) gauge["text"] = text_lines[p.line - 1];
    }
    gauges.push_back(std::move(gauge));
  });
  panel::Panel* first = windows_->panels().empty() ? nullptr : windows_->panels().front();
  json variables = json::array();
  for (const auto& [token, range] : tokens) {
    const panel::VariableInfo* info = panel::find_variable(token);
    const bool whole = info && info->type == panel::VariableType::whole;
    json v = {{"token", token},
              {"name", info ? std::string(info->name) : "token " + std::to_string(token)},
              {"unit", info ? std::string(info->unit) : std::string()},
              {"low", range.low},
              {"high", range.high},
              {"whole", whole},
              {"value", first ? first->variables().value(token) : 0.0}};
    if (info && info->dial.unit)
      v["dial"] = {{"unit", info->dial.unit}, {"per", info->dial.per}, {"zero", info->dial.zero}};
    variables.push_back(std::move(v));
  }
  json failure_list = json::array();
  for (const auto& [key, aliases] : failures)
    failure_list.push_back({{"key", key},
                            {"name", failure_name(key)},
                            {"gauges", aliases},
                            {"failed", first && first->failures().count(key) > 0}});
  json windows = json::array();
  for (const WindowSet::Window& w : windows_->windows()) {
    json item = {{"number", w.number}, {"title", w.title}, {"shown", w.shown}};
    // A window without a scene reports its problem in place of a size, so the page can list it and
    // say why it cannot be shown.
    if (w.scene) {
      item["width"] = w.scene->width();
      item["height"] = w.scene->height();
      item["scale"] = w.scene->scale();
      item["units"] = {{"width", w.scene->units().width}, {"height", w.scene->units().height}};
      item["module"] = module_as_written(w.number);
      item["gauges"] = w.scene->placed().size();
      json warnings = json::array();
      for (const std::string& warning : w.scene->warnings()) warnings.push_back(copies_.as_original(warning));
      item["warnings"] = std::move(warnings);
      if (w.shown) item["place"] = {{"x", w.place.x}, {"y", w.place.y}};
    } else {
      item["problem"] = copies_.as_original(w.problem);
    }
    windows.push_back(std::move(item));
  }
  // Sorted by number, as windows() need not hold them in that order.
  std::sort(windows.begin(), windows.end(),
            [](const json& a, const json& b) { return a["number"].get<int>() < b["number"].get<int>(); });
  json events = json::array();
  for (const LoggedEvent& e : event_log_) events.push_back(event_json(e));
  std::string title;
  for (const WindowSet::Window& w : windows_->windows())
    if (w.shown) title += (title.empty() ? "" : " · ") + w.title;
  json layout = {{"width", windows_->width()},
                 {"height", windows_->height()},
                 {"title", title},
                 {"layout_id", layout_id()},
                 {"windows", windows},
                 {"gauges", gauges},
                 {"variables", variables},
                 {"failures", failure_list},
                 {"model", model()},
                 {"tick", ticks()},
                 {"events", events}};
  // What the page's edit mode places and saves: the module's gauges, and
  // whether there is a panel file to save them into.
  json palette = json::array();
  for (const PaletteGauge& g : palette_)
    palette.push_back({{"name", g.name}, {"width", g.width}, {"height", g.height}});
  layout["palette"] = std::move(palette);
  layout["editable"] = !options_.panel_file.empty();
  if (last_reload_)
    layout["reload"] = {{"number", last_reload_->number},
                        {"ok", last_reload_->ok},
                        {"what", last_reload_->what},
                        {"time", last_reload_->time},
                        {"message", last_reload_->message}};
  else layout["reload"] = nullptr;
  const json c = controls();
  layout["scenario"] = c["scenario"];
  return layout.dump();
}

// ---------------------------------------------------------------------------
// The panel file written back

void Session::read_palette() {
  // Gauges without a name are left out, as neither a panel line nor an edit could name them. The
  // width is cut to whole units and is at least 1, so 0.6 becomes 1 and the height is never worked
  // out from 0.
  const auto read = [this](const panel::Module& module) {
    palette_.clear();
    for (const GAUGEHDR* g : module.gauges()) {
      if (!g->gauge_name) continue;
      const int width = std::max<int>(1, static_cast<int>(g->size_x_mm));
      palette_.push_back({g->gauge_name, width, gauge_height(module, *g, width)});
    }
  };
  // A panel that already has the module loaded is used where there is one, which saves loading it
  // again.
  for (panel::Panel* p : windows_->panels())
    if (p->module().path() == module_loaded_) return read(p->module());
  // No window places a gauge of it: it is read for its table alone, as
  // serve_panel_file reads it.
  try {
    panel::Panel table(module_loaded_);
    read(table.module());
  } catch (const std::exception&) {
    // A module that cannot be read here costs only the palette: the session goes on, and
    // save_panel then refuses to add any gauge.
    palette_.clear();
  }
}

// Gives the module as the window's own lines write it, so that a new line can match them: folder
// Gauges and module Alt give Gauges\Alt. Names are compared folded, and a window with no line for
// this module gets the file's name without its extension.
std::string Session::module_as_written(int window) const {
  const std::string file = panel::folded(fs::path(module_loaded_).filename().string());
  for (const WindowSet::Window& w : windows_->windows()) {
    if (w.number != window || !w.scene) continue;
    for (const panel::GaugeLine& line : w.scene->window().gauges) {
      if (panel::folded(line.module + ".gau") != file) continue;
      std::string written;
      for (const std::string& folder : line.folders) written += folder + "\\";
      return written + line.module;
    }
  }
  return fs::path(options_.module_path).stem().string();
}

bool Session::panel_file_as_read() const {
  // After a change that did not load, the page is told the file loads again.
  if (options_.panel_file.empty() || (last_reload_ && !last_reload_->ok)) return false;
  // One byte more than the known text is enough to tell a file that has grown, so a large
  // replacement need not be read whole.
  const std::string before = panel::file_bytes(*config_);
  std::string now;
  return panel::read_file_within(options_.panel_file, before.size() + 1, now) == panel::FileRead::done && now == before;
}

// Checks the names, makes the edits in memory, writes the file and reloads from it, in that order,
// so a refused edit has not touched the file. The status tells the causes apart: 400 for the
// request, 409 for a file changed since it was read, 500 for a failed write.
PanelSave Session::save_panel(std::span<const panel::GaugeEdit> edits) {
  const auto refused = [](int status, std::string message) {
    return PanelSave{.status = status, .message = std::move(message)};
  };
  if (options_.panel_file.empty())
    return refused(400,
                   "serve shows the module's gauges in rows, not a panel file: there is no file to save into "
                   "(start serve with --panel FILE)");
  std::vector<std::string> names;
  for (const PaletteGauge& g : palette_) names.push_back(g.name);
  for (const panel::GaugeEdit& edit : edits) {
    const auto* add = std::get_if<panel::AddGauge>(&edit.what);
    if (!add || std::find(names.begin(), names.end(), add->gauge) != names.end()) continue;
    const std::string near = panel::nearest_name(add->gauge, names);
    return refused(400, "no gauge named \"" + panel::shown_text(add->gauge) + "\" in " + options_.module_path +
                            (near.empty() ? "" : " (did you mean \"" + near + "\"?)"));
  }
  panel::EditedPanel edited;
  try {
    edited = panel::edit_panel(*config_, edits);
    // The bytes config_ was read from go along, so that the saver can tell whether the file on
    // disk is still the one these edits were made against.
    saver_.save(options_.panel_file, panel::file_bytes(*config_), edited.text);
  } catch (const panel::PanelChangedError& e) {
    return refused(409, e.what());
  } catch (const panel::PanelConfigError& e) {
    return refused(400, e.what());
  } catch (const panel::WriteError& e) {
    return refused(500, e.what());
  }
  PanelSave saved{.accounts = std::move(edited.accounts)};
  // The reload makes config_ match what was just written, which the next save compares with and
  // edits. If it fails, the file stays written and the report in the answer says so.
  ReloadReport report = reload("panel file");
  // The local variable hides the method of the same name, hence this->.
  this->report(report);
  saved.reload = std::move(report);
  return saved;
}

}  // namespace zavran::web
