// Tachometers "Tachometer 1" to "Tachometer 4": engine speed in revolutions per
// minute on one full-circle dial read like a clock. The short needle gives
// thousands, the long needle hundreds (the face's "X 100"). One definition,
// instantiated for each engine with that engine's token.
#include "gauges/gauges.h"
#include "module/module.h"

namespace zavran {
namespace {

constexpr UINT32 engine_speed_token = 390;  // engine 1's, revolutions per minute

struct Tachometer {
  // Each table is a single segment of one full turn: its second point one pixel
  // anticlockwise of the first, so the needle sweeps 359.49 degrees per segment
  // and keeps turning beyond it, turn after turn.
  NONLINEARITY short_table[2];  // one turn per 10000 rpm
  NONLINEARITY long_table[2];   // one turn per 1000 rpm

  // Neither failure affects the instrument: it goes on reading.
  FAILURE_RECORD face_failures[3];
  FAILURE_RECORD short_needle_failures[3];
  FAILURE_RECORD long_needle_failures[3];

  // From the face up; the long needle is drawn last, its hub over the short one's.
  ELEMENT_STATIC_IMAGE face;
  PELEMENT_HEADER face_children[2];
  ELEMENT_NEEDLE short_needle;
  PELEMENT_HEADER short_needle_children[2];
  ELEMENT_NEEDLE long_needle;
  PELEMENT_HEADER elements[2];

  MOUSERECT mouse[3];
};

constexpr Tachometer tachometer(GAUGEHDR& header, Tachometer& self, UINT32 engine) {
  const UINT32 token = engine_token(engine_speed_token, engine);
  return {
      .short_table = {{.pt = {126, 14}, .value = 0}, {.pt = {125, 14}, .value = 10000}},
      .long_table = {{.pt = {126, 14}, .value = 0}, {.pt = {125, 14}, .value = 1000}},

      .face_failures = {{FAIL_SYSTEM_ELECTRICAL_PANELS, FAIL_ACTION_NONE, nullptr},
                        {FAIL_GAUGE_FUEL_INDICATORS, FAIL_ACTION_NONE, nullptr},
                        {}},
      .short_needle_failures = {{FAIL_SYSTEM_ELECTRICAL_PANELS, FAIL_ACTION_NONE, nullptr},
                                {FAIL_GAUGE_FUEL_INDICATORS, FAIL_ACTION_NONE, nullptr},
                                {}},
      .long_needle_failures = {{FAIL_SYSTEM_ELECTRICAL_PANELS, FAIL_ACTION_NONE, nullptr},
                               {FAIL_GAUGE_FUEL_INDICATORS, FAIL_ACTION_NONE, nullptr},
                               {}},

      .face =
          {
              .header =
                  {
                      .element_type = ELEMENT_TYPE_STATIC_IMAGE,
                      .resource_id = 0x1700,
                      .position = {0, 0},
                      .gauge_header = &header,
                      .next_element = self.face_children,
                      .failure_systems = self.face_failures,
                      .image_flags = static_image_flags,
                  },
          },
      .face_children = {&self.short_needle.header, nullptr},
      .short_needle =
          {
              .header =
                  {
                      .element_type = ELEMENT_TYPE_NEEDLE,
                      .resource_id = 0x1703,
                      .position = {126, 126},
                      .gauge_header = &header,
                      .next_element = self.short_needle_children,
                      .failure_systems = self.short_needle_failures,
                      .image_flags = needle_flags,
                  },
              .source_var = {.id = token},
              .reference = {25, 9},
              .nonlinearity_table = self.short_table,
              .nonlinearity_table_size = table_size(self.short_table),
              .max_degrees_per_tick = 6,
          },
      .short_needle_children = {&self.long_needle.header, nullptr},
      .long_needle =
          {
              .header =
                  {
                      .element_type = ELEMENT_TYPE_NEEDLE,
                      .resource_id = 0x1706,
                      .position = {126, 126},
                      .gauge_header = &header,
                      .failure_systems = self.long_needle_failures,
                      .image_flags = needle_flags,
                  },
              .source_var = {.id = token},
              .reference = {38, 8},
              .nonlinearity_table = self.long_table,
              .nonlinearity_table_size = table_size(self.long_table),
              .max_degrees_per_tick = 6,
          },
      .elements = {&self.face.header, nullptr},

      .mouse = {mouse_parent(43880), mouse_end_parent(), mouse_end_list()},
  };
}

extern EngineRecords<Tachometer> tachometer_records;

}  // namespace

constinit EngineHeaders tachometers =
    engine_headers({"Tachometer 1", "Tachometer 2", "Tachometer 3", "Tachometer 4"}, 100, tachometer_records);

namespace {
constinit EngineRecords<Tachometer> tachometer_records = engine_records(tachometers, tachometer_records, tachometer);
}  // namespace

}  // namespace zavran
