#include "panel/core/run/aircraft.h"

#include <algorithm>
#include <cmath>

namespace zavran::panel {
namespace {

constexpr double gear_step_per_tick = 1.0 / (gear_travel_seconds * ticks_per_second);

// A position this close to an end is at it: a run of whole steps lands there
// exactly, whatever the rounding of the steps on the way.
constexpr double gear_end_tolerance = 1e-9;

}  // namespace

const char* key_event_name(KEY_EVENT event) {
  switch (event) {
    case gear_toggle_event: return "gear toggle";
    case fuel_selector_event: return "fuel selector";
    default: return nullptr;
  }
}

GearMotion toggled(GearMotion motion, double position) {
  switch (motion) {
    case GearMotion::extending: return GearMotion::retracting;
    case GearMotion::retracting: return GearMotion::extending;
    case GearMotion::standing: break;
  }
  return position < 0.5 ? GearMotion::extending : GearMotion::retracting;
}

GearStep gear_step(GearMotion motion, double position) {
  if (motion == GearMotion::standing) return {position, true};
  const double end = motion == GearMotion::extending ? 1.0 : 0.0;
  const double step = motion == GearMotion::extending ? gear_step_per_tick : -gear_step_per_tick;
  const double next = std::clamp(position + step, 0.0, 1.0);
  if (std::abs(next - end) <= gear_end_tolerance) return {end, true};
  return {next, false};
}

void Aircraft::key_event(KEY_EVENT event, UINT32 value) {
  if (event == gear_toggle_event) ++gear_toggles_;
  if (event == fuel_selector_event) fuel_selector_ = value;
}

void Aircraft::tick(VariableStore& variables) {
  if (fuel_selector_) {
    variables.set_whole(fuel_selector_token, *fuel_selector_);
    fuel_selector_.reset();
  }
  // The position is read afresh: whatever set it last, the gear runs from there.
  const double position = variables.value(gear_position_token);
  for (; gear_toggles_ > 0; --gear_toggles_) gear_ = toggled(gear_, position);
  if (gear_ == GearMotion::standing) return;
  const GearStep step = gear_step(gear_, position);
  variables.set_real(gear_position_token, step.position);
  if (step.arrived) gear_ = GearMotion::standing;
}

}  // namespace zavran::panel
