/*
 * Accepts key events and ticks without changing the variable store.
 */
#include "panel/core/aircraft.h"

namespace zavran::panel {

void Aircraft::key_event(KEY_EVENT, UINT32) {}

void Aircraft::tick(VariableStore&) {}

}  // namespace zavran::panel
