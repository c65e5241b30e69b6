// Manifold-pressure gauges "Manifold Pressure 1" to "Manifold Pressure 4": one
// needle on a dial that runs clockwise almost the whole way round, from the 300
// mark at about 8 o'clock to the 1600 mark at about 7 o'clock, numbered in
// hundreds. One definition, instantiated for each engine with that engine's token.
#include "gauges/gauges.h"
#include "module/module.h"

namespace zavran {
namespace {

// Engine 1's, one above its tachometer's. The host's unit is 2.755 to one unit
// of the dial.
constexpr UINT32 manifold_pressure_token = 391;

struct ManifoldPressure {
  // A uniform scale of 334.3 degrees, about 25.7 degrees to every hundred, held
  // between an end stop at each end.
  NONLINEARITY pressure_table[5];

  // Face and needle share one list; neither failure affects the instrument.
  FAILURE_RECORD failures[3];

  // From the face up; the needle is drawn last, there is no cover.
  ELEMENT_STATIC_IMAGE face;
  PELEMENT_HEADER face_children[2];
  ELEMENT_NEEDLE needle;
  PELEMENT_HEADER elements[2];

  MOUSERECT mouse[3];
};

constexpr ManifoldPressure manifold_pressure(GAUGEHDR& header, ManifoldPressure& self, UINT32 engine) {
  return {
      .pressure_table =
          {
              {.pt = {46, 163}, .value = 825},   // the 300 mark, 245.2 degrees: low stop
              {.pt = {46, 163}, .value = 826},   // the 300 mark
              {.pt = {147, 41}, .value = 2204},  // the 800 mark, 13.9 degrees
              {.pt = {70, 194}, .value = 4408},  // the 1600 mark, 219.5 degrees
              {.pt = {70, 194}, .value = 4409},  // the 1600 mark: high stop
          },

      .failures = {{FAIL_SYSTEM_ELECTRICAL_PANELS, FAIL_ACTION_NONE, nullptr},
                   {FAIL_GAUGE_FUEL_INDICATORS, FAIL_ACTION_NONE, nullptr},
                   {}},

      .face =
          {
              .header =
                  {
                      .element_type = ELEMENT_TYPE_STATIC_IMAGE,
                      .resource_id = 0x1300,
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
                      .resource_id = 0x1303,
                      .position = {126, 126},
                      .gauge_header = &header,
                      .failure_systems = self.failures,
                      .image_flags = needle_flags,
                  },
              .source_var = {.id = engine_token(manifold_pressure_token, engine)},
              .reference = {38, 8},
              .nonlinearity_table = self.pressure_table,
              .nonlinearity_table_size = table_size(self.pressure_table),
              .max_degrees_per_tick = 6,
          },
      .elements = {&self.face.header, nullptr},

      .mouse = {mouse_parent(43846), mouse_end_parent(), mouse_end_list()},
  };
}

extern EngineRecords<ManifoldPressure> manifold_pressure_records;

}  // namespace

constinit EngineHeaders manifold_pressures =
    engine_headers({"Manifold Pressure 1", "Manifold Pressure 2", "Manifold Pressure 3", "Manifold Pressure 4"}, 100,
                   manifold_pressure_records);

namespace {
constinit EngineRecords<ManifoldPressure> manifold_pressure_records =
    engine_records(manifold_pressures, manifold_pressure_records, manifold_pressure);
}  // namespace

}  // namespace zavran
