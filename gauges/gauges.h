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

}  // namespace zavran
