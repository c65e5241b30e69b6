// The manifold-pressure gauges' pictures: a dial from 300 to 1600 clockwise
// almost the whole way round, numbered in hundreds, and the long needle.
#include <cmath>

#include "tools/artwork/kit.h"

namespace zavran::artwork {
namespace {

// Where the face's hundreds stand, seen from the centre; the hundreds between
// and the twenties within each hundred are spaced evenly between these.
struct Hundred {
  int reading;
  double direction;
};
constexpr Hundred hundreds[] = {{300, 246.8},  {400, 272.6},  {600, 323.4},  {800, 374.7},
                                {1000, 426.1}, {1200, 477.1}, {1400, 528.5}, {1600, 581.4}};

double reading_direction(int reading) {
  for (std::size_t i = 1; i < std::size(hundreds); ++i) {
    const Hundred& a = hundreds[i - 1];
    const Hundred& b = hundreds[i];
    if (reading <= b.reading) {
      const double at = a.direction + (b.direction - a.direction) * (reading - a.reading) /
                                          (b.reading - a.reading);
      return std::fmod(at, 360.0);
    }
  }
  return std::fmod(hundreds[std::size(hundreds) - 1].direction, 360.0);
}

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
