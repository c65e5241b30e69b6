// The module's gauge table as the tests that need it read it: every gauge at
// its position (1 for the first), with its name, default width in millimetres
// and tooltip's help id. The module holds these 24 and nothing else.
#pragma once

#include <cstddef>
#include <string>

#include "host/gauge_host.h"

namespace zavran::testing_support {

struct GaugeTableRow {
  int position;
  const char* name;
  UINT32 width_mm;
  ID help_id;
};

inline constexpr GaugeTableRow gauge_table[] = {
    {1, "Tachometer 1", 100, 43880},
    {2, "Tachometer 2", 100, 43880},
    {3, "Tachometer 3", 100, 43880},
    {4, "Tachometer 4", 100, 43880},
    {5, "Manifold Pressure 1", 100, 43846},
    {6, "Manifold Pressure 2", 100, 43846},
    {7, "Manifold Pressure 3", 100, 43846},
    {8, "Manifold Pressure 4", 100, 43846},
    {9, "Coolant Temperature 1", 60, 43168},
    {10, "Coolant Temperature 2", 60, 43168},
    {11, "Coolant Temperature 3", 60, 43168},
    {12, "Coolant Temperature 4", 60, 43168},
    {13, "G-Force", 75, 0},
    {14, "Fuel Quantity", 75, 43583},
    {15, "Vertical Speed Indicator", 75, 43272},
    {16, "Altimeter", 100, 43783},
    {17, "Engine 1 Temp/Press", 60, 43266},
    {18, "Engine 2 Temp/Press", 60, 43266},
    {19, "Engine 3 Temp/Press", 60, 43266},
    {20, "Engine 4 Temp/Press", 60, 43266},
    {21, "Airspeed", 100, 43115},
    {22, "Volt/Amp", 75, 43787},
    {23, "Landing Gear", 100, 40980},
    {24, "Fuel-Selector", 75, 43821},
};

// The row of the gauge of that name, or null.
inline const GaugeTableRow* gauge_table_row(const std::string& name) {
  for (const GaugeTableRow& row : gauge_table)
    if (name == row.name) return &row;
  return nullptr;
}

}  // namespace zavran::testing_support
