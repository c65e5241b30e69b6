// The module's import record and its initialisation and shutdown. Linkage, the
// record that lists the gauges, is built by module_linkage (module.h) where the
// gauges are: gauges/gauge_table.cpp.
#include "module/module.h"

namespace zavran {

void FSAPI module_init_deinit() {}

}  // namespace zavran

extern "C" {

// The host writes its PANELS table into the first entry before it calls any
// routine of the module.
constinit GAUGESIMPORT ImportTable = {
    .PANELSentry = {.fnID = PANELS_ID, .fnptr = nullptr},
    .nullentry = {.fnID = 0, .fnptr = nullptr},
};

}  // extern "C"
