// The module's gauge table as the tests that need it read it: every gauge in
// the order the host lists them, with its name, default width in millimetres
// and tooltip's help id. The module holds these and nothing else. A gauge's
// position (1 for the first) is its row's place here, and the count of gauges
// the number of rows: a new gauge is one row at its place.
#pragma once

#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <string>

#include "host/gauge_host.h"

namespace zavran::testing_support {

struct GaugeTableRow {
  const char* name;
  UINT32 width_mm;
  ID help_id;
};

inline constexpr GaugeTableRow gauge_table[] = {
    {"Tachometer 1", 100, 43880},
    {"Tachometer 2", 100, 43880},
    {"Tachometer 3", 100, 43880},
    {"Tachometer 4", 100, 43880},
    {"Manifold Pressure 1", 100, 43846},
    {"Manifold Pressure 2", 100, 43846},
    {"Manifold Pressure 3", 100, 43846},
    {"Manifold Pressure 4", 100, 43846},
    {"Coolant Temperature 1", 60, 43168},
    {"Coolant Temperature 2", 60, 43168},
    {"Coolant Temperature 3", 60, 43168},
    {"Coolant Temperature 4", 60, 43168},
    {"G-Force", 75, 0},
    {"Fuel Quantity", 75, 43583},
    {"Vertical Speed Indicator", 75, 43272},
    {"Altimeter", 100, 43783},
    {"Engine 1 Temp/Press", 60, 43266},
    {"Engine 2 Temp/Press", 60, 43266},
    {"Engine 3 Temp/Press", 60, 43266},
    {"Engine 4 Temp/Press", 60, 43266},
    {"Airspeed", 100, 43115},
    {"Volt/Amp", 75, 43787},
    {"Landing Gear", 100, 40980},
    {"Fuel-Selector", 75, 43821},
};

inline constexpr std::size_t gauge_count = std::size(gauge_table);

// The row of the gauge of that name, or null.
inline const GaugeTableRow* gauge_table_row(const std::string& name) {
  for (const GaugeTableRow& row : gauge_table)
    if (name == row.name) return &row;
  return nullptr;
}

// A row's position in the table, 1 for the first; by name, a name not in the
// table is a fault of the test, and throws.
inline int gauge_position(const GaugeTableRow& row) { return static_cast<int>(&row - gauge_table) + 1; }
inline int gauge_position(const std::string& name) {
  const GaugeTableRow* row = gauge_table_row(name);
  if (!row) throw std::invalid_argument("no gauge \"" + name + "\" in the gauge table");
  return gauge_position(*row);
}

// The gauge as the loader's messages name it: "gauge 21 (\"Airspeed\")".
inline std::string gauge_title(const std::string& name) {
  return "gauge " + std::to_string(gauge_position(name)) + " (\"" + name + "\")";
}

}  // namespace zavran::testing_support
