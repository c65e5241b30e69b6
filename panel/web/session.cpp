#include "panel/web/session.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "panel/core/files/json.h"
#include "panel/core/files/scenario.h"
#include "panel/core/formats/numbers.h"
#include "panel/core/load/records.h"
#include "panel/core/run/aircraft.h"
#include "panel/render/overlay.h"
#include "panel/render/png.h"
#include "panel/web/layout.h"

namespace zavran::web {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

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
  return name.find_first_of(" \t#") == std::string::npos && !name.empty() ? name : "\"" + name + "\"";
}

std::string place_line(const std::string& name, const std::string& alias) {
  return "place " + quoted(name) + (alias == name ? "" : " as " + quoted(alias));
}

// The recording's lines around the history: its first line (with the updates
// counted, ample room for any count) and its last two.
constexpr std::size_t recording_frame_bytes = 128;
// Room kept for the clock's tick lines once the scripts have filled the
// recording: one line every tick_limit updates.
constexpr std::size_t clock_room = 64 << 10;

// The range of values a dial shows for each token its needles and icons read:
// a needle's calibration table from its lowest value to its highest, an icon's
// states from the first to the last.
struct TokenRange {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  void cover(double v) {
    low = std::min(low, v);
    high = std::max(high, v);
  }
};

void read_element(const ELEMENT_HEADER& e, std::map<UINT32, TokenRange>& tokens,
                  std::map<FAILURE_KEY, std::vector<std::string>>& failures, const std::string& alias) {
  panel::visit_element(
      e,
      [&](const ELEMENT_NEEDLE& needle) {
        if (needle.source_var.id == 0 || !needle.nonlinearity_table) return;
        TokenRange& range = tokens[needle.source_var.id];
        const UINT32 entries = std::min(needle.nonlinearity_table_size, panel::calibration_table_limit);
        for (UINT32 i = 0; i < entries; ++i) range.cover(needle.nonlinearity_table[i].value);
      },
      [&](const ELEMENT_ICON& icon) {
        if (icon.source_var.id == 0 || icon.switch_count == 0) return;
        TokenRange& range = tokens[icon.source_var.id];
        range.cover(0);
        range.cover(icon.switch_count - 1);
      });
  for (const FAILURE_RECORD& f : panel::failure_list(e.failure_systems).entries) {
    auto& gauges = failures[f.key];
    if (std::find(gauges.begin(), gauges.end(), alias) == gauges.end()) gauges.push_back(alias);
  }
}

json mouse_rectangles(const MOUSERECT* list) {
  json children = json::array();
  if (!list) return children;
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

}  // namespace

Session::Session(SessionOptions options) : options_(std::move(options)) {
  build();
  std::size_t places = 0;
  for (const auto& p : scene_->placed()) {
    initial_places_.push_back({p.panel->display(p.alias).name, p.alias});
    places += place_line(p.panel->display(p.alias).name, p.alias).size() + 1;
  }
  const std::size_t taken = recording_frame_bytes + places + clock_room;
  recording_room_ = taken < panel::scenario_size_limit ? panel::scenario_size_limit - taken : 0;
}

Session::~Session() = default;

void Session::build() {
  const render::SceneOptions scene_options{.module_path = options_.module_path,
                                           .scale = options_.scale,
                                           .window = options_.window,
                                           .lenient = options_.lenient};
  scene_.reset();
  if (!options_.panel_file.empty()) {
    scene_ = std::make_unique<render::PanelScene>(options_.panel_file, scene_options);
  } else {
    // The module is read once for its gauge table, and unloaded before the
    // scene loads it for good. The layout's modules are looked for beside the
    // module, as a panel file's are beside the file.
    std::string text;
    {
      panel::Panel table(options_.module_path);
      text = gauge_table_layout(table.module(), fs::path(options_.module_path).stem().string());
    }
    const fs::path source = fs::path(options_.module_path).parent_path() / "(every gauge in rows)";
    scene_ = std::make_unique<render::PanelScene>(panel::parse_panel_config(text, source.string()), scene_options);
  }
  unshown_events_.clear();
  unshown_clicks_.clear();
  ++scene_builds_;
}

std::uint64_t Session::ticks() const {
  auto panels = scene_->panels();
  return panels.empty() ? 0 : panels.front()->ticks();
}

bool Session::model() const {
  auto panels = scene_->panels();
  return !panels.empty() && panels.front()->model();
}

void Session::collect() {
  for (panel::Panel* p : scene_->panels()) {
    for (const panel::KeyEventRecord& e : p->take_events()) {
      unshown_events_.push_back(e);
      if (replaying_) continue;
      const LoggedEvent logged{p->ticks(), e.event, e.value};
      new_events_.push_back(logged);
      event_log_.push_back(logged);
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

std::string Session::show(const std::string& alias, bool take) {
  std::vector<panel::ShownGauge> shown;
  for (panel::Panel* p : scene_->panels())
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
  if (!alias.empty() && shown.empty()) scene_->panels().front()->display(alias);
  std::string line = panel::show_json(ticks(), unshown_events_, shown);
  if (take) unshown_events_.clear();
  return line;
}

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
  const std::vector<panel::Panel*> panels = scene_->panels();
  for (panel::Panel* p : panels) {
    panel::Scenario scenario(*p, unused);
    scenario.set_window(panels);
    scenario.run_line(line);
  }
  if (*command == panel::Command::place || *command == panel::Command::remove) layout_changed_ = true;
  collect();
  return command;
}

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
  const bool replaces = token && last_set_ == token && !history_.empty();
  set_history_line(replaces ? history_.size() - 1 : history_.size(), line);
  last_set_ = token;
  clock_run_ = 0;
}

void Session::tick(int count) {
  if (count <= 0) return;
  for (panel::Panel* p : scene_->panels()) p->tick(count);
  collect();
  if (clock_run_ > 0 && clock_run_ + count <= panel::tick_limit) {
    clock_run_ += count;
    set_history_line(history_.size() - 1, "tick " + std::to_string(clock_run_));
  } else {
    clock_run_ = count;
    set_history_line(history_.size(), "tick " + std::to_string(count));
  }
  last_set_.reset();
  ++version_;
}

void Session::restore(std::size_t history_size, std::int64_t clock_run) {
  while (history_.size() > history_size) {
    history_bytes_ -= history_.back().size() + 1;
    history_.pop_back();
  }
  build();
  replaying_ = true;
  for (const std::string& line : history_) run_line(line);
  replaying_ = false;
  clock_run_ = clock_run;
  layout_changed_ = true;
  ++version_;
}

std::optional<ScriptResult> Session::check_script(const std::vector<std::string>& lines, const std::string& source) {
  const auto refused = [&](std::size_t i, const std::string& what, bool too_large = false) {
    return ScriptResult{
        .ok = false, .too_large = too_large, .output = source + ":" + std::to_string(i + 1) + ": " + what};
  };
  std::vector<panel::ScenarioCheck> checks;
  for (panel::Panel* p : scene_->panels()) checks.emplace_back(*p);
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
        for (const panel::ScenarioCheck& c : checks) shown += c.aliases().size();
      }
    } catch (const panel::ScenarioLimitError& e) {
      return refused(i, e.what(), true);
    } catch (const std::exception& e) {
      return refused(i, e.what());
    }
    if (!checks.empty() && checks.front().ticks() > script_tick_limit)
      return refused(i, "the script asks for more than " + std::to_string(script_tick_limit) + " ticks in all");
    if (shown > script_show_limit)
      return refused(
          i, "the script's show lines show more than " + std::to_string(script_show_limit) + " gauges in all", true);
  }
  if (history_bytes_ + recorded > recording_room_)
    return ScriptResult{.ok = false,
                        .too_large = true,
                        .output = source + ": the session's recording would grow past " +
                                  std::to_string(panel::scenario_size_limit >> 20) +
                                  " MB, the most gaugepanel run reads: save it, and serve afresh"};
  return std::nullopt;
}

ScriptResult Session::run_script(std::string_view text, const std::string& source) {
  std::vector<std::string> lines;
  try {
    lines = panel::scenario_lines(text, source);
  } catch (const panel::ScenarioError& e) {
    return {.ok = false, .output = e.what()};
  }
  if (lines.size() > script_line_limit)
    return {.ok = false,
            .output = source + ": has " + std::to_string(lines.size()) + " lines; a script may hold " +
                      std::to_string(script_line_limit)};
  for (std::string& line : lines)
    if (!line.empty() && line.back() == '\r') line.pop_back();
  if (auto refused = check_script(lines, source)) return std::move(*refused);

  const std::size_t history_size = history_.size();
  const std::string last_line = history_.empty() ? std::string() : history_.back();  // a set may take its place
  const std::int64_t clock_run = clock_run_;
  const auto last_set = last_set_;
  // What an earlier script or the clock left unshown stays unshown if this one fails.
  const auto events = unshown_events_;
  const auto clicks = unshown_clicks_;
  const auto give_back = [&] {
    if (history_size > 0) set_history_line(history_size - 1, last_line);
    restore(history_size, clock_run);
    last_set_ = last_set;
    unshown_events_ = events;
    unshown_clicks_ = clicks;
    shows_.clear();
  };
  shows_.clear();
  std::vector<std::string> w;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    try {
      if (!run_line(line)) continue;
    } catch (const std::exception& e) {
      const std::string message = source + ":" + std::to_string(i + 1) + ": " + e.what();
      give_back();
      return {.ok = false, .output = message};
    }
    if (shows_.size() > answer_limit) {
      give_back();
      return {.ok = false,
              .too_large = true,
              .output = source + ":" + std::to_string(i + 1) + ": the answer grows past " +
                        std::to_string(answer_limit) + " bytes"};
    }
    record(line, *panel::read_command(line, w), w);
  }
  ++version_;
  return {.ok = true, .output = std::move(shows_)};
}

json event_json(const LoggedEvent& e) {
  const char* name = panel::key_event_name(e.event);
  return {{"tick", e.tick}, {"event", e.event}, {"value", e.value}, {"name", name ? json(name) : json(nullptr)}};
}

std::string Session::state_json() { return show("", false); }

cairo_surface_t* Session::draw() { return scene_->draw(); }

std::span<const render::PixelRect> Session::damage() const {
  const render::PanelPainter* painter = scene_->painter();
  return painter ? painter->damage() : std::span<const render::PixelRect>();
}

std::vector<std::uint8_t> Session::overlay_png(std::optional<double> scale, double label_pixels) {
  const double at = scale.value_or(scene_->scale());
  const panel::PixelRect size = scene_->units().at(at);
  render::Surface picture = render::make_surface(CAIRO_FORMAT_ARGB32, size.width, size.height);
  {
    render::Context cr = render::make_context(picture.get());
    render::draw_scene_overlay(cr.get(), *scene_, at, {.label_pixels = label_pixels});
  }
  cairo_surface_flush(picture.get());
  return render::encode_png(picture.get());
}

std::vector<LoggedEvent> Session::take_new_events() { return std::exchange(new_events_, {}); }

bool Session::take_layout_change() { return std::exchange(layout_changed_, false); }

std::string Session::recording(bool with_places) const {
  std::ostringstream out;
  out << "# A gaugepanel serve session, " << ticks() << " updates.\n";
  if (with_places) {
    for (const Placement& p : initial_places_) out << place_line(p.name, p.alias) << '\n';
  }
  for (const std::string& line : history_) out << line << '\n';
  out << "# The state as the session stands.\nshow\n";
  return out.str();
}

std::string Session::layout_json() {
  std::map<UINT32, TokenRange> tokens;
  std::map<FAILURE_KEY, std::vector<std::string>> failures;
  json gauges = json::array();
  for (const auto& p : scene_->placed()) {
    const panel::DisplayGauge* display = p.panel->find_display(p.alias);
    if (!display) continue;  // taken off the panel by a script
    const GAUGEHDR* header = p.panel->module().find(display->name);
    if (!header) continue;
    const render::GaugeView view = render::view_of(*p.art, *display, p.rect);
    for (const ELEMENT_HEADER* e : panel::element_tree(*header).elements) read_element(*e, tokens, failures, p.alias);
    gauges.push_back({{"alias", p.alias},
                      {"name", display->name},
                      {"help_id", display->help_id},
                      {"rect", {{"x", p.rect.x}, {"y", p.rect.y}, {"width", p.rect.width}, {"height", p.rect.height}}},
                      {"sx", view.sx},
                      {"sy", view.sy},
                      {"rectangles", mouse_rectangles(header->mouse_rect)}});
  }
  panel::Panel* first = scene_->panels().empty() ? nullptr : scene_->panels().front();
  json variables = json::array();
  for (const auto& [token, range] : tokens) {
    const panel::VariableInfo* info = panel::find_variable(token);
    const bool whole = info && info->type == panel::VariableType::whole;
    variables.push_back({{"token", token},
                         {"name", info ? std::string(info->name) : "token " + std::to_string(token)},
                         {"unit", info ? std::string(info->unit) : std::string()},
                         {"low", range.low},
                         {"high", range.high},
                         {"whole", whole},
                         {"value", first ? first->variables().value(token) : 0.0}});
  }
  json failure_list = json::array();
  for (const auto& [key, aliases] : failures)
    failure_list.push_back({{"key", key},
                            {"name", failure_name(key)},
                            {"gauges", aliases},
                            {"failed", first && first->failures().count(key) > 0}});
  json events = json::array();
  for (const LoggedEvent& e : event_log_) events.push_back(event_json(e));
  return json{{"width", scene_->width()},
              {"height", scene_->height()},
              {"title", scene_->window().title},
              {"gauges", gauges},
              {"variables", variables},
              {"failures", failure_list},
              {"model", model()},
              {"tick", ticks()},
              {"events", events}}
      .dump();
}

}  // namespace zavran::web
