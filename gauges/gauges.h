// The gauge headers the gauge table (gauge_table.cpp) lists, defined in the
// family files below this folder.
#pragma once

#include "module/module.h"

namespace zavran {

// The per-engine families, engine[0] being engine 1's gauge:
extern EngineHeaders tachometers;           // engine/tachometer.cpp, "Tachometer N"
extern EngineHeaders manifold_pressures;    // engine/manifold_pressure.cpp, "Manifold Pressure N"
extern EngineHeaders coolant_temperatures;  // engine/coolant_temperature.cpp, "Coolant Temperature N"
extern EngineHeaders engine_temp_presses;   // engine/engine_temp_press.cpp, "Engine N Temp/Press"

// flight/airspeed.cpp, flight/altimeter.cpp, flight/vertical_speed.cpp, flight/g_force.cpp
extern GAUGEHDR airspeed;
extern GAUGEHDR altimeter;
extern GAUGEHDR vertical_speed_indicator;
extern GAUGEHDR g_force;

// systems/fuel_quantity.cpp
extern GAUGEHDR fuel_quantity;

// systems/volt_amp.cpp, systems/landing_gear.cpp, systems/fuel_selector.cpp
extern GAUGEHDR volt_amp;
extern GAUGEHDR landing_gear;
extern GAUGEHDR fuel_selector;

}  // namespace zavran
