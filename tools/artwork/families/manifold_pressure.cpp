// The manifold-pressure gauges' pictures: a dial from 300 to 1600 clockwise
// almost the whole way round, numbered in hundreds, and the long needle.
#include "tools/artwork/kit.h"

namespace zavran::artwork {
namespace {

// Each graduation stands where the needle's own table points for its reading:
// the table reads 2.755 host units to a unit of the dial.
double reading_direction(int reading) { return table_direction("Manifold Pressure 1", 2.755 * reading); }

void face(cairo_t* cr) {
  face_frame(cr);

  // One graduation every 20 from 300 to 1600; the whole hundreds long and bold.
  std::vector<double> short_marks, long_marks;
  for (int reading = 300; reading <= 1600; reading += 20)
    (reading % 100 == 0 ? long_marks : short_marks).push_back(reading_direction(reading));
  graduations(cr, {.directions = short_marks, .inner = 92, .outer = 105, .width = 2});
  graduations(cr, {.directions = long_marks, .inner = 88, .outer = 106, .width = 3.5});

  const Font figures{.size = 22};
  for (int reading = 400; reading <= 1600; reading += 200)
    figure(cr, std::to_string(reading / 100), dial_centre, reading_direction(reading), 72, figures);
}

const Family manifold_pressure{
    {.id = 0x1300, .size = full_size, .draw = face},
    long_needle(0x1303),
};

}  // namespace
}  // namespace zavran::artwork
