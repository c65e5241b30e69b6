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

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The ticks a tick line asks for, 0 for any other line (or a malformed one,
// which fails when it runs).
std::int64_t ticks_asked(const std::string& line) {
  std::vector<std::string> w;
  if (panel::split_words(line, w) || w.empty() || w[0] != "tick") return 0;
  if (w.size() == 1) return 1;
  return panel::parse_integer(w[1], 0, panel::tick_limit).value_or(0);
}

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
  for (const auto& p : scene_->placed()) initial_places_.push_back({p.panel->display(p.alias).name, p.alias});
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

void Session::run_line(const std::string& line) {
  std::vector<std::string> w;
  if (auto fault = panel::split_words(line, w)) throw std::invalid_argument(*fault);
  if (w.empty()) return;
  if (w[0] == "show") {
    // Shown from the session's own lists: the clock's ticks take the panels'
    // events between shows.
    if (w.size() > 2) throw std::invalid_argument("usage: show [ALIAS]");
    shows_ += show(w.size() == 2 ? w[1] : "", true) + '\n';
    return;
  }
  std::ostringstream unused;
  const std::vector<panel::Panel*> panels = scene_->panels();
  for (panel::Panel* p : panels) {
    panel::Scenario scenario(*p, unused);
    scenario.set_window(panels);
    scenario.run_line(line);
  }
  if (w[0] == "place" || w[0] == "remove") layout_changed_ = true;
  collect();
}

void Session::record(const std::string& line) {
  history_.push_back(line);
  clock_run_ = 0;
}

void Session::tick(int count) {
  if (count <= 0) return;
  for (panel::Panel* p : scene_->panels()) p->tick(count);
  collect();
  if (clock_run_ > 0) {
    clock_run_ += count;
    history_.back() = "tick " + std::to_string(clock_run_);
  } else {
    history_.push_back("tick " + std::to_string(count));
    clock_run_ = count;
  }
  ++version_;
}

void Session::restore(std::size_t history_size, std::int64_t clock_run) {
  history_.resize(history_size);
  build();
  replaying_ = true;
  for (const std::string& line : history_) run_line(line);
  replaying_ = false;
  clock_run_ = clock_run;
  layout_changed_ = true;
  ++version_;
}

ScriptResult Session::run_script(std::string_view text, const std::string& source) {
  const std::vector<std::string> lines = lines_of(text);
  if (lines.size() > script_line_limit)
    return {false, source + ": has " + std::to_string(lines.size()) + " lines; a script may hold " +
                       std::to_string(script_line_limit)};
  std::int64_t asked = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    asked += ticks_asked(lines[i]);
    if (asked > script_tick_limit)
      return {false, source + ":" + std::to_string(i + 1) + ": the script asks for more than " +
                         std::to_string(script_tick_limit) + " ticks in all"};
  }
  const std::size_t history_size = history_.size();
  const std::int64_t clock_run = clock_run_;
  // What an earlier script or the clock left unshown stays unshown if this one fails.
  const auto events = unshown_events_;
  const auto clicks = unshown_clicks_;
  shows_.clear();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (!line.empty() && line.back() == '\r') line.pop_back();
    try {
      run_line(line);
    } catch (const std::exception& e) {
      const std::string message = source + ":" + std::to_string(i + 1) + ": " + e.what();
      restore(history_size, clock_run);
      unshown_events_ = events;
      unshown_clicks_ = clicks;
      shows_.clear();
      return {false, message};
    }
    std::vector<std::string> w;
    if (!panel::split_words(line, w) && !w.empty()) record(line);
  }
  ++version_;
  return {true, std::move(shows_)};
}

std::string Session::state_json() { return show("", false); }

cairo_surface_t* Session::draw() { return scene_->draw(); }

std::span<const render::PixelRect> Session::damage() const {
  const render::PanelPainter* painter = scene_->painter();
  return painter ? painter->damage() : std::span<const render::PixelRect>();
}

std::vector<std::uint8_t> Session::overlay_png() {
  render::Surface picture = render::make_surface(CAIRO_FORMAT_ARGB32, scene_->width(), scene_->height());
  {
    render::Context cr = render::make_context(picture.get());
    render::draw_scene_overlay(cr.get(), *scene_);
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
    for (const Placement& p : initial_places_)
      out << "place " << quoted(p.name) << (p.alias == p.name ? "" : " as " + quoted(p.alias)) << '\n';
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
  for (const LoggedEvent& e : event_log_) events.push_back({{"tick", e.tick}, {"event", e.event}, {"value", e.value}});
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
