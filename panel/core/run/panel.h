// Our panel system: it places a module's gauges, drives them from the variable
// store, applies failures, dispatches clicks, and yields the display list of
// every placed gauge after each tick.
//
// A tick, for every placed gauge and every element in tree order, is a pipeline
// of named stages: the element's value (refresh its variable, call its value
// callback), then its failures (held, zeroed or as read), then the needle's own
// stages (calibration, the bound, the rate limit) or the icon's (its state), and
// what it shows is published to the display list; then the gauge's update
// routine runs, and its generate and draw routines where what it shows may have
// changed. A gauge at rest (nothing of it can change until a variable it reads
// or the failures move) runs its update routine alone. A tick allocates nothing
// and looks nothing up by name: what an element needs (its variable's slot, its
// table's angles, what the failures ask of it) is found when it is placed, or
// when what it depends on changes.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/gauge_host.h"
#include "panel/core/load/module.h"
#include "panel/core/run/aircraft.h"
#include "panel/core/run/display_list.h"
#include "panel/core/run/variables.h"

namespace zavran::panel {

// An error of the panel's own (unknown gauge or alias, bad argument), one line.
struct PanelError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class Service : std::uint8_t { query, install, initialize, update, generate, plot, erase, kill };
const char* service_name(Service s);

// One call the module made to a service: which, on which element, with what.
struct ServiceCall {
  PELEMENT_HEADER element;
  Service service;
  UINT32 argument;  // install's handle, generate's phase; 0 for the others
};

struct KeyEventRecord {
  KEY_EVENT event;
  UINT32 value;
};

// The resource handle the panel hands every gauge's install routine.
constexpr UINT32 resource_handle = 0x00400000;
// The phase the panel hands every gauge's generate routine.
constexpr UINT32 generate_phase = 1;

// What the mouse finds at a point of a placed gauge.
struct MouseAt {
  ID help_id;          // the parent's tooltip
  CURSOR_TYPE cursor;  // the child's cursor under the point, or the parent's
  bool clickable;      // a child rectangle with a routine holds the point
};

class PlacedGauge;

// The state an icon shows for a value (switch type 3): the nearest whole state,
// clamped to the states that exist; a value that is not a number shows 0.
int icon_state(double value, UINT32 states);

// Why placing gauge_name as alias beside the gauges placed as aliases fails:
// no such gauge in the module, the alias taken, or the gauge's pictures
// missing; nothing when it would be placed. Panel::place makes these checks.
std::optional<std::string> place_fault(const Module& module, const std::vector<std::string>& aliases,
                                       const std::string& gauge_name, const std::string& alias);
// What naming an alias that no gauge of the panel is placed as says.
std::string not_placed(const std::string& alias);

class Panel {
 public:
  // Loads the module; throws LoadError.
  explicit Panel(const std::string& module_path);
  ~Panel();
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  Module& module() { return *module_; }
  VariableStore& variables() { return variables_; }

  // Places gauge_name under alias (the gauge name when empty) with its own copy
  // of the element tree, and runs its query, install and initialize routines.
  // Throws PanelError for an unknown gauge or an alias already placed.
  void place(const std::string& gauge_name, const std::string& alias = "");
  // Runs the gauge's kill routine and takes it off. Throws PanelError.
  void remove(const std::string& alias);
  std::vector<std::string> aliases() const;

  void fail(FAILURE_KEY key) {
    failures_.insert(key);
    ++failures_changes_;
  }
  void repair(FAILURE_KEY key) {
    failures_.erase(key);
    ++failures_changes_;
  }
  const std::set<FAILURE_KEY>& failures() const { return failures_; }

  // The built-in aircraft answers key events (off by default).
  void set_model(bool on);
  bool model() const { return aircraft_ != nullptr; }

  void tick(int count = 1);
  std::uint64_t ticks() const { return ticks_; }
  // How many placed gauges are at rest: each a gauge the module cannot reach
  // whose last tick turned nothing, whose variables and the failures have not
  // moved since. Its next tick runs its update routine alone.
  std::size_t gauges_at_rest() const;

  // A click at (x, y) in face pixels on a placed gauge: goes to the first child
  // rectangle whose box holds the point and whose flags match. Throws PanelError
  // for an unknown alias.
  ClickRecord click(const std::string& alias, int x, int y, FLAGS flags = MOUSE_LEFTSINGLE);
  MouseAt mouse_at(const std::string& alias, int x, int y) const;

  // The display list of a placed gauge, or of all in placement order.
  const DisplayGauge& display(const std::string& alias) const;
  // The same, or null when nothing is placed under alias.
  const DisplayGauge* find_display(const std::string& alias) const;
  std::vector<const DisplayGauge*> displays() const;

  // The clicks on a gauge, the key events and the service calls since the last
  // take_*; take_* clears what it returns.
  std::vector<ClickRecord> take_clicks(const std::string& alias);
  std::vector<KeyEventRecord> take_events();
  // The most recent service calls, oldest first (the log keeps the last
  // service_log_size; a tick adds one for each placed gauge, three for one
  // that is generated and drawn again).
  std::vector<ServiceCall> service_calls() const;
  void clear_service_calls() { service_log_count_ = 0; }
  static constexpr std::size_t service_log_size = 256;  // small enough to stay in the cache a tick writes it

  // Called by the services table; public for the services' use only.
  void record_service(Service s, PELEMENT_HEADER e, UINT32 argument);
  void record_key_event(KEY_EVENT event, UINT32 value);

 private:
  PlacedGauge& placed(const std::string& alias) const;
  void gather_rests();

  // A gauge at rest: one that came to rest at its last tick and whose
  // variables have not moved since, nor the failures. Its tick is its update
  // routine alone, as if the rest of the tick ran and changed nothing: nothing
  // of it needs generating or drawing again. What that takes of each placed
  // gauge stands here apart from the gauges, in placement order, and each
  // variable a gauge reads beside its bits as they stood, all in one run, so
  // that a tick of a panel at rest reads a few lines of memory in order.
  struct Rest {
    UPDATE_ROUTINE update_routine;
    // The failures' changes at its last tick if it came to rest there; else a
    // count they never reach.
    std::uint64_t resting_at = ~0ull;
  };
  struct RestWatch {
    const UNIVERSAL_VAR* slot;
    std::uint64_t bits;  // the variable's as it stood at its gauge's last tick
    std::uint32_t gauge;
    static std::uint64_t bits_of(const UNIVERSAL_VAR* slot) {
      std::uint64_t bits;
      std::memcpy(&bits, slot, sizeof bits);
      return bits;
    }
  };
  static_assert(sizeof(UNIVERSAL_VAR) == sizeof(std::uint64_t));

  std::unique_ptr<Module> module_;
  VariableStore variables_;
  std::set<FAILURE_KEY> failures_;
  std::uint64_t failures_changes_ = 0;  // elements keep what the failures ask until it moves
  std::vector<std::unique_ptr<PlacedGauge>> placed_;
  std::vector<Rest> rests_;  // one a placed gauge
  std::vector<RestWatch> rest_watches_;
  std::vector<std::uint64_t> moved_;  // one a placed gauge: its variables' moved bits this tick (0: none moved)
  std::array<ServiceCall, service_log_size> service_log_{};  // a ring
  std::size_t service_log_count_ = 0;                        // calls recorded since the last clear
  std::vector<KeyEventRecord> events_;
  std::uint64_t ticks_ = 0;
  std::unique_ptr<Aircraft> aircraft_;  // while the model is on
};

}  // namespace zavran::panel
