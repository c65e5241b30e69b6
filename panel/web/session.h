// One live panel as `serve` runs it: the scene (a window of placed gauges), the
// scripts run on it, the clock's ticks, the key events the gauges sent, and the
// record of everything done to it, which replays as a scenario file.
//
// Everything goes through the scenario language, so a session recorded here and
// a scenario run by `gaugepanel run` drive the panel by the same code, read by
// the same table in the same letter cases, within the same limits. A script runs
// whole or not at all: each of its lines is checked before any runs, against
// what the lines before it would leave placed, so a script refused costs its own
// lines and never the session's. (Should a line that passed its check fail all
// the same, or the answer grow past its bound, the panel is rebuilt and what was
// recorded before the script is replayed, which puts it back exactly.)
//
// The recording stays one that `run` reads: within its size, consecutive sets of
// one token kept as the last, the clock's ticks as tick lines within tick_limit.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "panel/core/files/scenario.h"
#include "panel/render/scene.h"

namespace zavran::web {

struct SessionOptions {
  std::string module_path;  // the command's module
  std::string panel_file;   // empty: every gauge of the module in rows
  int window = 0;
  bool lenient = false;
  std::optional<double> scale;
};

// The most lines one script may hold, and the most ticks its tick lines may ask
// for together (in any letter case): a script never holds the panel's clock up
// for long. Its answer shows at most script_show_limit gauges in all (a show of
// the whole window counts each of its gauges) and holds at most answer_limit bytes.
constexpr std::size_t script_line_limit = 10'000;
constexpr std::int64_t script_tick_limit = 100'000;
constexpr std::size_t script_show_limit = 2'000;
constexpr std::size_t answer_limit = 8u << 20;

struct LoggedEvent {
  std::uint64_t tick;
  KEY_EVENT event;
  UINT32 value;
};

// A key event as the page is sent it: its tick, number, value and name
// ("gear toggle"; null for an event the panel does not know).
nlohmann::json event_json(const LoggedEvent& e);

struct ScriptResult {
  bool ok = true;
  bool too_large = false;  // refused for a bound on what it asks for, not for a bad line
  std::string output;      // the show lines, each ending in a newline; or the one-line error
};

class Session {
 public:
  // Builds the scene; throws what the scene throws (PanelConfigError, LoadError).
  explicit Session(SessionOptions options);
  ~Session();

  // Runs the script's lines (source names it in an error: "SOURCE:LINE: what").
  ScriptResult run_script(std::string_view text, const std::string& source);

  // The panel clock: count updates, recorded as one tick line with the ticks
  // before it (a new line once that one holds tick_limit).
  void tick(int count);
  std::uint64_t ticks() const;

  // The show of every placed gauge, with the events and clicks since the last
  // show line; unlike a show line it takes nothing.
  std::string state_json();
  // The window, the placed gauges' rectangles and mouse rectangles, the
  // variables and failure keys they read: what the page builds its controls from.
  std::string layout_json();
  // Everything done since the start as a scenario; with_places, it first places
  // the gauges, for `gaugepanel run`; without, it is for `render --panel FILE --script`.
  std::string recording(bool with_places) const;

  // The designer's overlay of the placed gauges (render --overlay) on its own,
  // see-through elsewhere, as a PNG the size of the window: at the window's
  // own scale or another (device pixels per panel unit, within the bounds),
  // its labels label_pixels high (0: by each gauge's scale, as render draws them).
  std::vector<std::uint8_t> overlay_png(std::optional<double> scale = std::nullopt, double label_pixels = 0);

  // The scene as built, and how many times it has been built (a failed
  // script's replay builds it afresh): what draws it at other scales reads it,
  // and makes itself again on a scene built afresh.
  const render::PanelScene& scene() const { return *scene_; }
  std::uint64_t scene_builds() const { return scene_builds_; }

  // The window as it stands, and a count that grows with every change to it.
  cairo_surface_t* draw();
  // The device pixels the last draw redrew: what changed since the draw before
  // it (the whole window for the first draw of a layout).
  std::span<const render::PixelRect> damage() const;
  std::uint64_t version() const { return version_; }
  int width() const { return scene_->width(); }
  int height() const { return scene_->height(); }
  bool model() const;
  std::vector<std::string> warnings() const { return scene_->warnings(); }

  // The key events sent since the last call, and the latest ones kept for a page
  // that opens later.
  std::vector<LoggedEvent> take_new_events();
  const std::deque<LoggedEvent>& event_log() const { return event_log_; }
  static constexpr std::size_t event_log_size = 200;

  // Whether the placed gauges changed (a place or remove line) since the last call.
  bool take_layout_change();

 private:
  void build();
  std::optional<panel::Command> run_line(const std::string& line);
  void collect();  // the events and clicks the panels hold, into the session's own lists
  void record(const std::string& line, panel::Command command, const std::vector<std::string>& words);
  void restore(std::size_t history_size, std::int64_t clock_run);
  std::string show(const std::string& alias, bool take);
  // Checks the script's lines as run_script would run them; the refusal, or nothing.
  std::optional<ScriptResult> check_script(const std::vector<std::string>& lines, const std::string& source);
  void set_history_line(std::size_t index, std::string line);

  SessionOptions options_;
  std::unique_ptr<render::PanelScene> scene_;
  struct Placement {
    std::string name, alias;
  };
  std::vector<Placement> initial_places_;
  std::vector<std::string> history_;  // lines run, in order; clock ticks as tick lines
  std::size_t history_bytes_ = 0;     // the history's lines with their ends
  std::size_t recording_room_ = 0;    // the history's bytes that keep the recording within run's limit
  std::int64_t clock_run_ = 0;        // ticks in the last history line when the clock wrote it
  std::optional<UINT32> last_set_;    // the token of the last history line, when it is a set
  std::string shows_;                 // the output of the script running
  std::vector<panel::KeyEventRecord> unshown_events_;
  std::map<std::string, std::vector<panel::ClickRecord>> unshown_clicks_;
  std::vector<LoggedEvent> new_events_;
  std::deque<LoggedEvent> event_log_;
  std::uint64_t version_ = 0;
  std::uint64_t scene_builds_ = 0;
  bool layout_changed_ = false;
  bool replaying_ = false;
};

}  // namespace zavran::web
