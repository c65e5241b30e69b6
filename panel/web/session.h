// One live panel as `serve` runs it: the windows of a panel file (window_set.h),
// the scripts run on them, the clock's ticks, the key events the gauges sent,
// and the record of everything done to them, which replays as a scenario file.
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
// The files follow the designer: reload() builds the windows afresh from the
// module and the panel file as they stand (the module from a fresh copy of its
// file, module_copy.h) and replays the recording on them, so that values,
// failures, clicks and the tick survive; a line that no longer applies (a click
// on a gauge the panel file no longer places) is left out of the recording, and
// said. When the files do not load, the session goes on as it was.
//
// A scenario may also be played in time (play): each tick of the clock runs it
// one update further, its lines recorded as they run; it can be stepped, sought
// to a tick (backwards by replaying the recording up to where it began), and
// stopped, which keeps what it did.
//
// The recording stays one that `run` reads: within its size, consecutive sets of
// one token kept as the last, the clock's ticks as tick lines within tick_limit.
// It starts with a placed line for every gauge the windows place, so that it
// loads back on this panel (and on the page, or in serve --script) and on an
// empty one (run, render --gauge) alike.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "panel/core/files/panel_edit.h"
#include "panel/core/files/scenario.h"
#include "panel/web/module_copy.h"
#include "panel/web/window_set.h"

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
// A scenario played in time runs on the clock and may ask for more: about 15
// hours of the panel's time, which a seek to its end replays in seconds.
constexpr std::int64_t play_tick_limit = 1'000'000;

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

// What a reload did: the files it read anew ("module", "panel file", or both),
// when, and whether they loaded; the message says what went wrong, or which
// lines of the recording no longer applied.
struct ReloadReport {
  int number = 0;  // the reports told, this one among them
  bool ok = true;
  std::string what;
  std::string time;  // ISO 8601, UTC
  std::string message;
};

// A gauge of the module serve runs, as the page's palette offers it: its name,
// its default width and the height that width gives it, in panel units.
struct PaletteGauge {
  std::string name;
  int width = 0, height = 0;
};

// What a save of the panel file did: 200 with the lines it changed and the
// reload that followed; or 400 (a bad edit, no panel file), 409 (the file
// changed on disk since it was read) or 500 (it could not be written), with
// the one-line error, and nothing written.
struct PanelSave {
  int status = 200;
  std::string message;
  std::vector<panel::EditAccount> accounts;
  std::optional<ReloadReport> reload;
};

// The most edits one save takes.
constexpr std::size_t save_edit_limit = 1'000;

// A scenario played in time: where it stands, in updates of its own.
struct Playing {
  std::int64_t position = 0, total = 0;
  bool ended = false;
  std::string error;  // a line that failed when its time came, which ended it
};

class Session {
 public:
  // Builds the windows; throws what the scene throws (PanelConfigError, LoadError).
  explicit Session(SessionOptions options);
  ~Session();

  // Runs the script's lines (source names it in an error: "SOURCE:LINE: what").
  ScriptResult run_script(std::string_view text, const std::string& source);

  // The panel clock: count updates, recorded as one tick line with the ticks
  // before it (a new line once that one holds tick_limit); while a scenario
  // plays, count updates of the scenario.
  void tick(int count);
  std::uint64_t ticks() const;

  // The show of every placed gauge, with the events and clicks since the last
  // show line; unlike a show line it takes nothing.
  std::string state_json();
  // The windows, the placed gauges' rectangles and mouse rectangles, the
  // variables and failure keys they read: what the page builds its controls from.
  std::string layout_json();
  // What the controls show, for every update: each variable's value, the
  // failures on, the aircraft, which layout it is.
  nlohmann::json controls();
  // Which layout the page must hold: it changes with the placed gauges, the
  // windows shown and every reload, and differs between two runs of serve.
  std::string layout_id() const;
  // Everything done since the start as a scenario; with_places, it first places
  // the gauges where they are not (placed lines), for the page, serve --script,
  // `run` and `render --script` alike; without, the lines alone.
  std::string recording(bool with_places) const;

  // The designer's overlay of the placed gauges (render --overlay) on its own,
  // see-through elsewhere, as a PNG the size of the picture: with one window
  // shown, at its own scale or another (device pixels per panel unit, within
  // the bounds); with several, at their own. Its labels are label_pixels high
  // (0: by each gauge's scale, as render draws them).
  std::vector<std::uint8_t> overlay_png(std::optional<double> scale = std::nullopt, double label_pixels = 0) {
    return windows_->overlay_png(scale, label_pixels);
  }

  // The picture's scale (device pixels a panel unit) and its size in panel
  // units: the window's when one is shown; with several side by side, the
  // picture's pixels at the first one's scale.
  double scale() const;
  panel::UnitBox units() const;
  // The scene of the one window shown, which may be drawn at other scales;
  // null while several are shown side by side, drawn at their own only.
  const render::PanelScene* scalable_scene() const { return windows_->alone(); }
  const WindowSet& windows() const { return *windows_; }
  // How many times the scenes have been built or changed (a reload, a failed
  // script's replay, the windows shown, a gauge placed): what draws them at
  // other scales reads them, and makes itself again when this changes.
  std::uint64_t scene_builds() const { return scene_builds_; }

  // The windows shown as they stand, and a count that grows with every change to it.
  cairo_surface_t* draw() { return windows_->draw(); }
  // The device pixels the last draw redrew: what changed since the draw before
  // it (the whole picture for the first draw of a layout), as rectangles and
  // row by row (render::PanelPainter's damage and damage_spans).
  std::span<const render::PixelRect> damage() const { return windows_->damage(); }
  std::span<const render::Span> damage_spans() const { return windows_->damage_spans(); }
  std::uint64_t version() const { return version_; }
  int width() const { return windows_->width(); }
  int height() const { return windows_->height(); }
  bool model() const;
  // The warnings of the window asked for.
  std::vector<std::string> warnings() const;

  const std::string& panel_file() const { return options_.panel_file; }

  // The module serve runs as the window's own lines name it ([SUB\]MODULE, as
  // the first of them that names it writes it), or by its file's name when none does.
  std::string module_as_written(int window) const;
  // The module's gauges, in the gauge table's order.
  const std::vector<PaletteGauge>& palette() const { return palette_; }
  // Writes the edits into the panel file serve was started with (and no other),
  // against the file as it was last read: edit_panel's lines, saved whole with
  // FILE.bak kept once a session (panel_edit.h); then reads it again as a
  // reload does, the recording replayed.
  PanelSave save_panel(std::span<const panel::GaugeEdit> edits);
  // Whether the panel file holds the bytes last read from it (as after a save,
  // which reads what it wrote): a change of it that leaves them needs no reload.
  bool panel_file_as_read() const;
  // Whether a scenario plays and has updates left.
  bool scenario_running() const;

  // Shows the windows of those numbers; what keeps it from doing so, or nothing.
  std::optional<std::string> show_windows(const std::vector<int>& numbers);

  // Builds the windows afresh from the files as they stand and replays the
  // recording on them; what is "module", "panel file" or both, as the report
  // names what was read anew. When they do not load, nothing changes.
  ReloadReport reload(const std::string& what);
  // The report the pages are told of; the last one, and whether one came since
  // the last call.
  void report(ReloadReport& report) {
    report.number = ++reloads_;
    last_reload_ = report;
    reload_news_ = true;
  }
  const std::optional<ReloadReport>& last_reload() const { return last_reload_; }
  bool take_reload_news() { return std::exchange(reload_news_, false); }

  // Plays a scenario in time from its start: its lines are checked as a
  // script's are (within play_tick_limit ticks), and those before its first
  // tick run at once. The refusal, or nothing.
  std::optional<ScriptResult> play(std::string_view text, const std::string& source);
  // The scenario's own update to stand at, from 0 to its last; a seek back
  // replays the recording up to where it began.
  void seek(std::int64_t position);
  // Ends the scenario where it stands; what it did stays.
  void stop_playing() { playing_.reset(); }
  std::optional<Playing> playing() const;

  // The key events sent since the last call, and the latest ones kept for a page
  // that opens later.
  std::vector<LoggedEvent> take_new_events();
  const std::deque<LoggedEvent>& event_log() const { return event_log_; }
  static constexpr std::size_t event_log_size = 200;

  // Whether the placed gauges changed (a place or remove line) since the last call.
  bool take_layout_change();

 private:
  std::unique_ptr<WindowSet> build_windows(const panel::PanelConfig& config, const std::string& module_path) const;
  void build();
  std::optional<panel::Command> run_line(const std::string& line);
  void collect();  // the events and clicks the panels hold, into the session's own lists
  void record(const std::string& line, panel::Command command, const std::vector<std::string>& words);
  void restore(std::size_t history_size, std::int64_t clock_run);
  // Runs the history again on windows built afresh; leniently, the lines that
  // no longer apply are left out of it and returned as "LINE: what".
  std::vector<std::string> replay(bool lenient);
  void count_places();
  std::size_t placed_count() const;
  void layout_changed();
  void clock_tick(int count);
  std::string show(const std::string& alias, bool take);
  // Checks the script's lines as run_script would run them; the refusal, or nothing.
  std::optional<ScriptResult> check_script(const std::vector<std::string>& lines, const std::string& source,
                                           std::int64_t tick_limit);
  void set_history_line(std::size_t index, std::string line);
  // The scenario played: its lines up to its next tick, and then count updates of it.
  void run_pending();
  void advance(std::int64_t count);
  struct Tokens;
  const Tokens& tokens();

  SessionOptions options_;
  ModuleCopies copies_;
  std::string module_loaded_;  // the copy of the module the windows run
  // The panel file as it was read when it last loaded: the windows are built
  // again from it (after a refused script, for a seek back) whatever the file
  // on the disk holds meanwhile.
  std::unique_ptr<panel::PanelConfig> config_;
  std::unique_ptr<WindowSet> windows_;
  std::vector<int> shown_;               // the windows shown, kept through a rebuild
  std::set<std::string> script_places_;  // the aliases place lines placed, drawn at the top left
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
  std::uint64_t instance_ = 0, layout_version_ = 0;
  std::optional<ReloadReport> last_reload_;
  int reloads_ = 0;
  bool reload_news_ = false;
  struct Playback {
    std::vector<std::string> lines;
    std::size_t next = 0;        // the next line to run
    std::int64_t tick_left = 0;  // of the tick line running
    std::int64_t position = 0;   // updates run
    std::int64_t total = 0;      // updates in all
    std::size_t base = 0;        // the history's lines when it began
    std::string source, error;
  };
  std::optional<Playback> playing_;
  std::unique_ptr<Tokens> tokens_;
  std::vector<PaletteGauge> palette_;
  panel::PanelSaver saver_;
  void read_palette();
};

}  // namespace zavran::web
