// The built-in aircraft: a small model of the systems the controls act on, so
// that a click's whole loop can be seen on the panel. While it is on, the panel
// hands it every key event the module sends, and lets it move the variables at
// the start of every tick (18 ticks a second).
//
//   gear toggle (0x00010022)    the gear runs from where it stands to the other
//                               end over gear_travel_seconds, token 331 passing
//                               through the fractions between 0 and 1; a toggle
//                               while it runs turns it back
//   fuel selector (0x000101AA)  token 307 takes the event's value at the next tick
//
// Other events are recorded by the panel and otherwise ignored. A tick allocates
// nothing: the store holds a slot for every known token from the start.
#pragma once

#include <optional>

#include "host/gauge_host.h"
#include "panel/core/run/variables.h"

namespace zavran::panel {

constexpr double ticks_per_second = 18.0;

constexpr KEY_EVENT gear_toggle_event = 0x00010022;
constexpr KEY_EVENT fuel_selector_event = 0x000101AA;

// A key event's name, as the bench shows it beside its number: "gear toggle",
// "fuel selector"; null for an event the aircraft does not know.
const char* key_event_name(KEY_EVENT event);
constexpr UINT32 gear_position_token = 331;  // 0 retracted, 1 extended
constexpr UINT32 fuel_selector_token = 307;

// One full travel of the gear, either way.
constexpr double gear_travel_seconds = 4.0;

// Which way the gear runs: toward extended (+1), toward retracted (-1), or not.
enum class GearMotion { standing, extending, retracting };

// The gear's motion after one toggle, standing at position: a standing gear runs
// to the end it is farther from, a running one turns back.
GearMotion toggled(GearMotion motion, double position);

// The gear's position one tick on, and whether it has reached its end.
struct GearStep {
  double position;
  bool arrived;
};
GearStep gear_step(GearMotion motion, double position);

class Aircraft {
 public:
  void key_event(KEY_EVENT event, UINT32 value);
  void tick(VariableStore& variables);

 private:
  unsigned gear_toggles_ = 0;  // toggles since the last tick
  GearMotion gear_ = GearMotion::standing;
  std::optional<UINT32> fuel_selector_;  // the last value asked for since the last tick
};

}  // namespace zavran::panel
