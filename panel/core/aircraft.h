// The built-in aircraft: a small model of the systems the controls act on, so
// that a click's whole loop can be seen on the panel. While it is on, the panel
// hands it every key event the module sends, and lets it move the variables at
// the start of every tick (18 ticks a second).
#pragma once

#include "host/gauge_host.h"
#include "panel/core/variables.h"

namespace zavran::panel {

constexpr double ticks_per_second = 18.0;

class Aircraft {
 public:
  void key_event(KEY_EVENT event, UINT32 value);
  void tick(VariableStore& variables);
};

}  // namespace zavran::panel
