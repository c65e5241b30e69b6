// The airspeed indicator's pictures: a km/h dial from 80 to 800, its scale bent
// by the needle's own calibration table, and the long needle.
#include "tools/artwork/kit.h"

namespace zavran::artwork {
namespace {

constexpr double km_per_knot = 1.852;

// Each graduation lies where the needle points for its speed.
double speed_direction(int kmh) { return table_direction("Airspeed", kmh / km_per_knot); }

void face(cairo_t* cr) {
  face_frame(cr);

  // One graduation every 10 km/h; every 50 from 100 on long; 80 and 90, below
  // the numbered scale, short and dimmer.
  std::vector<double> start_marks, short_marks, long_marks;
  for (int kmh = 80; kmh <= 800; kmh += 10) {
    auto& marks = kmh < 100 ? start_marks : kmh % 50 == 0 ? long_marks : short_marks;
    marks.push_back(speed_direction(kmh));
  }
  graduations(cr, {.directions = start_marks, .inner = 96, .outer = 106, .width = 2, .ink = inks::dim_white});
  graduations(cr, {.directions = short_marks, .inner = 96, .outer = 106, .width = 2});
  graduations(cr, {.directions = long_marks, .inner = 88, .outer = 106, .width = 3.5});

  // Tens of km/h: every 50 up to 300, where the scale is wide, then every 100.
  const Font figures{.size = 19};
  for (int kmh : {100, 150, 200, 250, 300, 400, 500, 600, 700, 800})
    figure(cr, std::to_string(kmh / 10), dial_centre, speed_direction(kmh), 73, figures);

  // The name above the centre and the unit below it, both beyond the
  // counterweight's reach (38.5 pixels out) wherever the needle stands.
  lettering_in(cr, "СКОРОСТЬ", {88, 70, 164, 86}, {.size = 17, .condensed = true}, inks::white);
  lettering(cr, "КМ/Ч", {126, 170}, {.size = 14, .condensed = true}, inks::white);
  lettering(cr, "X10", {126, 183}, {.size = 11, .condensed = true}, inks::white);

  pixel(cr, 126, 126);  // the turning point, under the needle's hub
}

const Family airspeed{
    {.id = 0x1200, .size = full_size, .draw = face},
    long_needle(0x1203),
};

}  // namespace
}  // namespace zavran::artwork
