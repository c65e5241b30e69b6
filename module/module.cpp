// The module's entry point and its two exported records.
#include "gauges/gauges.h"
#include "module/module.h"

namespace zavran {
namespace {

// Initialisation and shutdown: the module has nothing to set up or tear down.
void FSAPI module_init_deinit() {}

}  // namespace
}  // namespace zavran

extern "C" {

// The host writes its PANELS table into the first entry before it calls any
// routine of the module.
constinit GAUGESIMPORT ImportTable = {
    .PANELSentry = {.fnID = PANELS_ID, .fnptr = nullptr},
    .nullentry = {.fnID = 0, .fnptr = nullptr},
};

// The gauge table, in the order the host lists the gauges. The first entry's
// element tree is the one the shared gauge routines act on.
constinit GAUGESLINKAGE Linkage = {
    .ModuleID = GAUGES_MODULE_ID,
    .ModuleInit = zavran::module_init_deinit,
    .ModuleDeinit = zavran::module_init_deinit,
    .ModuleFlags = 0,
    .ModulePriority = 0,
    .ModuleVersion = 0,
    .gauge_header_ptr =
        {
            &zavran::tachometer_1,
            &zavran::tachometer_2,
            &zavran::tachometer_3,
            &zavran::tachometer_4,
            &zavran::manifold_pressure_1,
            &zavran::manifold_pressure_2,
            &zavran::manifold_pressure_3,
            &zavran::manifold_pressure_4,
            &zavran::coolant_temperature_1,
            &zavran::coolant_temperature_2,
            &zavran::coolant_temperature_3,
            &zavran::coolant_temperature_4,
            &zavran::g_force,
            &zavran::fuel_quantity,
            &zavran::vertical_speed_indicator,
            &zavran::altimeter,
            &zavran::engine_1_temp_press,
            &zavran::engine_2_temp_press,
            &zavran::engine_3_temp_press,
            &zavran::engine_4_temp_press,
            &zavran::airspeed,
            &zavran::volt_amp,
            &zavran::landing_gear,
            &zavran::fuel_selector,
            nullptr,
        },
};

}  // extern "C"
