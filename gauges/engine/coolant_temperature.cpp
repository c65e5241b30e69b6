// Coolant thermometers "Coolant Temperature 1" to "Coolant Temperature 4": degrees
// Celsius from -70 to +150 on a scale arched across the upper part of the dial.
// The needle turns about a point below the dial's centre, which the cover's band
// hides together with the needle's dark hub and shaft. The thermometer is
// electric: without panel power its needle falls to the low stop. One definition,
// instantiated for each engine with that engine's token.
#include "gauges/gauges.h"
#include "module/module.h"

namespace zavran {
namespace {

constexpr UINT32 coolant_temperature_token = 417;  // engine 1's, degrees Rankine

struct CoolantTemperature {
  // Whole degrees Rankine for the marks (0 degrees Celsius is 492, each further
  // 50 adds 90). The marks crowd below -50: that segment spans 8.6 degrees, each
  // 50-degree one above it 33 to 35.
  NONLINEARITY coolant_table[8];

  // Face and needle share one list: on panel electrical failure the needle is
  // driven as for 0 Rankine, below the table, so it falls onto the -70 stop.
  FAILURE_RECORD failures[3];

  // From the face up; the cover's band hides the needle's position and hub.
  ELEMENT_STATIC_IMAGE face;
  PELEMENT_HEADER face_children[2];
  ELEMENT_NEEDLE needle;
  PELEMENT_HEADER needle_children[2];
  ELEMENT_STATIC_IMAGE cover;
  PELEMENT_HEADER elements[2];

  MOUSERECT mouse[3];
};

constexpr CoolantTemperature coolant_temperature(GAUGEHDR& header, CoolantTemperature& self, UINT32 engine) {
  return {
      .coolant_table =
          {
              {.pt = {46, 144}, .value = 366},   // the -70 mark, 282.7 degrees: low stop
              {.pt = {46, 144}, .value = 367},   // the -70 mark
              {.pt = {49, 132}, .value = 402},   // -50, the long mark at "-5", 291.3 degrees
              {.pt = {80, 92}, .value = 492},    // 0, the long mark at "0", 326.7 degrees
              {.pt = {126, 78}, .value = 582},   // 50, the long mark at "5", straight up
              {.pt = {174, 94}, .value = 672},   // 100, the long mark at "10", 35.2 degrees
              {.pt = {202, 133}, .value = 762},  // 150, the long mark at "15", 69.1 degrees
              {.pt = {202, 133}, .value = 763},  // the "15" mark: high stop
          },

      .failures = {{FAIL_SYSTEM_ELECTRICAL_PANELS, FAIL_ACTION_ZERO, nullptr},
                   {FAIL_GAUGE_FUEL_INDICATORS, FAIL_ACTION_NONE, nullptr},
                   {}},

      .face =
          {
              .header =
                  {
                      .element_type = ELEMENT_TYPE_STATIC_IMAGE,
                      .resource_id = 0x1600,
                      .position = {0, 0},
                      .gauge_header = &header,
                      .next_element = self.face_children,
                      .failure_systems = self.failures,
                      .image_flags = static_image_flags,
                  },
          },
      .face_children = {&self.needle.header, nullptr},
      .needle =
          {
              .header =
                  {
                      .element_type = ELEMENT_TYPE_NEEDLE,
                      .resource_id = 0x1603,
                      .position = {126, 162},
                      .gauge_header = &header,
                      .next_element = self.needle_children,
                      .failure_systems = self.failures,
                      .image_flags = needle_flags,
                  },
              .source_var = {.id = engine_token(coolant_temperature_token, engine)},
              .reference = {51, 12},
              .nonlinearity_table = self.coolant_table,
              .nonlinearity_table_size = table_size(self.coolant_table),
              .max_degrees_per_tick = 6,
          },
      .needle_children = {&self.cover.header, nullptr},
      .cover =
          {
              .header =
                  {
                      .element_type = ELEMENT_TYPE_STATIC_IMAGE,
                      .resource_id = 0x1606,
                      .position = {0, 0},
                      .gauge_header = &header,
                      .image_flags = static_image_flags,
                  },
          },
      .elements = {&self.face.header, nullptr},

      .mouse = {mouse_parent(43168), mouse_end_parent(), mouse_end_list()},
  };
}

extern EngineRecords<CoolantTemperature> coolant_temperature_records;

}  // namespace

constinit EngineHeaders coolant_temperatures =
    engine_headers({"Coolant Temperature 1", "Coolant Temperature 2", "Coolant Temperature 3", "Coolant Temperature 4"},
                   60, coolant_temperature_records);

namespace {
constinit EngineRecords<CoolantTemperature> coolant_temperature_records =
    engine_records(coolant_temperatures, coolant_temperature_records, coolant_temperature);
}  // namespace

}  // namespace zavran
