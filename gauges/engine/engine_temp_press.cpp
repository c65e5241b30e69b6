// Engine gauges "Engine 1 Temp/Press" to "Engine 4 Temp/Press": three needles on
// one face, each about its own point. Temperature in degrees Celsius, 0 to 150,
// across the upper half; pressure 0 to 15 on the lower right and 0 to 3 on the
// lower left. The cover adds the bezel and a cap over each hub. The temperature
// needle is electric and falls to its low stop without panel power; the pressure
// needles are not. One definition, instantiated for each engine with that
// engine's three tokens.
#include "gauges/gauges.h"
#include "module/module.h"

namespace zavran {
namespace {

// Engine 1's: engine temperature in degrees Rankine, then the two pressures in
// the host's units (their tables are the only conversion).
constexpr UINT32 engine_temperature_token = 416;
constexpr UINT32 right_pressure_token = 418;
constexpr UINT32 left_pressure_token = 425;

struct EngineTempPress {
  // About (126,100). Whole degrees Rankine: 492 is 0 degrees Celsius, each
  // further 50 adds 90. Three segments of 90, 35.6 to 38.2 degrees each.
  NONLINEARITY temperature_table[6];
  // About (194,181): 429.7 host units a degree, about 3380 to a unit of the
  // dial. A stop 3.3 degrees past "10", so the needle never reaches "15"; no
  // stop below "0".
  NONLINEARITY right_pressure_table[3];
  // About (57,181): the values fall along the table, so the needle turns
  // anticlockwise as the pressure rises, 2097 host units to a unit of the dial.
  // No stop at either end.
  NONLINEARITY left_pressure_table[2];

  // The temperature needle has a list of its own (the zeroing one); the two
  // pressure needles share one that changes nothing; face and cover have none.
  FAILURE_RECORD temperature_failures[3];
  FAILURE_RECORD pressure_failures[3];

  // From the face up, each the only child of the one before.
  ELEMENT_STATIC_IMAGE face;
  PELEMENT_HEADER face_children[2];
  ELEMENT_NEEDLE temperature_needle;
  PELEMENT_HEADER temperature_needle_children[2];
  ELEMENT_NEEDLE right_pressure_needle;
  PELEMENT_HEADER right_pressure_needle_children[2];
  ELEMENT_NEEDLE left_pressure_needle;
  PELEMENT_HEADER left_pressure_needle_children[2];
  ELEMENT_STATIC_IMAGE cover;
  PELEMENT_HEADER elements[2];

  MOUSERECT mouse[3];
};

constexpr EngineTempPress engine_temp_press(GAUGEHDR& header, EngineTempPress& self, UINT32 engine) {
  return {
      .temperature_table =
          {
              {.pt = {70, 62}, .value = 491},   // the left end of the arc, 304.2 degrees: low stop
              {.pt = {70, 62}, .value = 492},   // "0"
              {.pt = {105, 35}, .value = 582},  // the tick at "50", 342.1 degrees
              {.pt = {147, 34}, .value = 672},  // the tick at "100", 17.7 degrees
              {.pt = {182, 62}, .value = 762},  // the right end of the arc, "150", 55.8 degrees
              {.pt = {182, 62}, .value = 763},  // "150": high stop
          },
      .right_pressure_table =
          {
              {.pt = {156, 213}, .value = 0},    // the lower end of the arc, "0", 229.9 degrees
              {.pt = {47, 52}, .value = 34963},  // 311.3 degrees, about 10.3 on the scale
              {.pt = {47, 52}, .value = 34964},  // the same direction: high stop
          },
      .left_pressure_table =
          {
              {.pt = {67, 130}, .value = 6291},  // the upper end of the arc, "3", 11.1 degrees
              {.pt = {96, 214}, .value = 0},     // the lower end of the arc, "0", 130.2 degrees
          },

      .temperature_failures = {{FAIL_SYSTEM_ELECTRICAL_PANELS, FAIL_ACTION_ZERO, nullptr},
                               {FAIL_GAUGE_FUEL_INDICATORS, FAIL_ACTION_NONE, nullptr},
                               {}},
      .pressure_failures = {{FAIL_SYSTEM_ELECTRICAL_PANELS, FAIL_ACTION_NONE, nullptr},
                            {FAIL_GAUGE_FUEL_INDICATORS, FAIL_ACTION_NONE, nullptr},
                            {}},

      .face =
          {
              .header =
                  {
                      .element_type = ELEMENT_TYPE_STATIC_IMAGE,
                      .resource_id = 0x1000,
                      .position = {0, 0},
                      .gauge_header = &header,
                      .next_element = self.face_children,
                      .image_flags = static_image_flags,
                  },
          },
      .face_children = {&self.temperature_needle.header, nullptr},
      .temperature_needle =
          {
              .header =
                  {
                      .element_type = ELEMENT_TYPE_NEEDLE,
                      .resource_id = 0x1003,
                      .position = {126, 100},
                      .gauge_header = &header,
                      .next_element = self.temperature_needle_children,
                      .failure_systems = self.temperature_failures,
                      .image_flags = needle_flags,
                  },
              .source_var = {.id = engine_token(engine_temperature_token, engine)},
              .reference = {10, 10},
              .nonlinearity_table = self.temperature_table,
              .nonlinearity_table_size = table_size(self.temperature_table),
              .max_degrees_per_tick = 6,
          },
      .temperature_needle_children = {&self.right_pressure_needle.header, nullptr},
      .right_pressure_needle =
          {
              .header =
                  {
                      .element_type = ELEMENT_TYPE_NEEDLE,
                      .resource_id = 0x1003,
                      .position = {194, 181},
                      .gauge_header = &header,
                      .next_element = self.right_pressure_needle_children,
                      .failure_systems = self.pressure_failures,
                      .image_flags = needle_flags,
                  },
              .source_var = {.id = engine_token(right_pressure_token, engine)},
              .reference = {10, 10},
              .nonlinearity_table = self.right_pressure_table,
              .nonlinearity_table_size = table_size(self.right_pressure_table),
              .max_degrees_per_tick = 6,
          },
      .right_pressure_needle_children = {&self.left_pressure_needle.header, nullptr},
      .left_pressure_needle =
          {
              .header =
                  {
                      .element_type = ELEMENT_TYPE_NEEDLE,
                      .resource_id = 0x1003,
                      .position = {57, 181},
                      .gauge_header = &header,
                      .next_element = self.left_pressure_needle_children,
                      .failure_systems = self.pressure_failures,
                      .image_flags = needle_flags,
                  },
              .source_var = {.id = engine_token(left_pressure_token, engine)},
              .reference = {10, 10},
              .nonlinearity_table = self.left_pressure_table,
              .nonlinearity_table_size = table_size(self.left_pressure_table),
              .max_degrees_per_tick = 6,
          },
      .left_pressure_needle_children = {&self.cover.header, nullptr},
      .cover =
          {
              .header =
                  {
                      .element_type = ELEMENT_TYPE_STATIC_IMAGE,
                      .resource_id = 0x1006,
                      .position = {0, 0},
                      .gauge_header = &header,
                      .image_flags = static_image_flags,
                  },
          },
      .elements = {&self.face.header, nullptr},

      .mouse = {mouse_parent(43266), mouse_end_parent(), mouse_end_list()},
  };
}

extern EngineRecords<EngineTempPress> engine_temp_press_records;

}  // namespace

constinit EngineHeaders engine_temp_presses =
    engine_headers({"Engine 1 Temp/Press", "Engine 2 Temp/Press", "Engine 3 Temp/Press", "Engine 4 Temp/Press"}, 60,
                   engine_temp_press_records);

namespace {
constinit EngineRecords<EngineTempPress> engine_temp_press_records =
    engine_records(engine_temp_presses, engine_temp_press_records, engine_temp_press);
}  // namespace

}  // namespace zavran
