// The tachometers' pictures: the full-circle dial read like a clock, 0 to 10
// around once, and its two needles.
#include "tools/artwork/kit.h"

namespace zavran::artwork {
namespace {

double rpm_direction(int rpm) { return table_direction("Tachometer 1", rpm); }

void face(cairo_t* cr) {
  face_frame(cr);

  // 50 graduations from 12 o'clock, one per 200 rpm where the short needle's
  // own table points (its turn is half a degree short of 360 per 10000 rpm, so
  // they stand a hair closer than 7.2 degrees); every fifth, one per figure
  // step of 1000 rpm, reaches further in.
  std::vector<double> short_marks, long_marks;
  for (int i = 0; i < 50; ++i) (i % 5 == 0 ? long_marks : short_marks).push_back(rpm_direction(200 * i));
  graduations(cr, {.directions = short_marks, .inner = 95, .outer = 106, .width = 2});
  graduations(cr, {.directions = long_marks, .inner = 87, .outer = 106, .width = 3.5});

  // "0" to "8" on every other long mark: each whole figure takes 36 degrees.
  const Font figures{.size = 24};
  for (int i = 0; i < 5; ++i) figure(cr, std::to_string(2 * i), dial_centre, rpm_direction(2000 * i), 71, figures);

  // Below the centre, one over the other between the "6" and the "4": clear of
  // the long needle's counterweight (38.5 pixels out) whichever way it turns,
  // and of both needles where they rest with the engine stopped, straight up.
  lettering(cr, "ОБОРОТЫ", {126, 173}, {.size = 13, .condensed = true}, inks::white);
  lettering(cr, "X 100", {126, 194}, {.size = 14, .condensed = true}, inks::white);
}

const Family tachometer{
    {.id = 0x1700, .size = full_size, .draw = face},
    short_needle(0x1703),
    long_needle(0x1706),
};

}  // namespace
}  // namespace zavran::artwork
