// The gauge table: every gauge of the module, in the order the host lists them.
// The first gauge's element tree is the one the shared gauge routines act on.
#include "gauges/gauges.h"
#include "module/module.h"

namespace zavran {
namespace {

constexpr PGAUGEHDR gauge_table[] = {
    &tachometers.engine[0],
    &tachometers.engine[1],
    &tachometers.engine[2],
    &tachometers.engine[3],
    &manifold_pressures.engine[0],
    &manifold_pressures.engine[1],
    &manifold_pressures.engine[2],
    &manifold_pressures.engine[3],
    &coolant_temperatures.engine[0],
    &coolant_temperatures.engine[1],
    &coolant_temperatures.engine[2],
    &coolant_temperatures.engine[3],
    &g_force,
    &fuel_quantity,
    &vertical_speed_indicator,
    &altimeter,
    &engine_temp_presses.engine[0],
    &engine_temp_presses.engine[1],
    &engine_temp_presses.engine[2],
    &engine_temp_presses.engine[3],
    &airspeed,
    &volt_amp,
    &landing_gear,
    &fuel_selector,
};

}  // namespace
}  // namespace zavran

extern "C" {
constinit GAUGESLINKAGE Linkage = zavran::module_linkage(zavran::gauge_table);
}
