// The gauge headers the gauge table lists, one per gauge, defined in the family
// files below this folder.
#pragma once

#include "host/gauge_host.h"

namespace zavran {

// engine/tachometer.cpp
extern GAUGEHDR tachometer_1;
extern GAUGEHDR tachometer_2;
extern GAUGEHDR tachometer_3;
extern GAUGEHDR tachometer_4;

// engine/manifold_pressure.cpp
extern GAUGEHDR manifold_pressure_1;
extern GAUGEHDR manifold_pressure_2;
extern GAUGEHDR manifold_pressure_3;
extern GAUGEHDR manifold_pressure_4;

// engine/coolant_temperature.cpp
extern GAUGEHDR coolant_temperature_1;
extern GAUGEHDR coolant_temperature_2;
extern GAUGEHDR coolant_temperature_3;
extern GAUGEHDR coolant_temperature_4;

// engine/engine_temp_press.cpp
extern GAUGEHDR engine_1_temp_press;
extern GAUGEHDR engine_2_temp_press;
extern GAUGEHDR engine_3_temp_press;
extern GAUGEHDR engine_4_temp_press;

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
