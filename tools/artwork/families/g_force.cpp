// The G-force meter's pictures: -6 g to +9 g at 22.5 degrees per g, zero at
// 12 o'clock, a red arc across the gap between the ends; and the broad needle.
#include "tools/artwork/kit.h"

namespace zavran::artwork {
namespace {

// Each graduation stands where the needle's own table points for its load, 641
// units to the g: about 22.5 degrees to the g from -6 g at half past seven; the
// +9 mark where the needle's stop holds it.
double load_direction(double g) { return table_direction("G-Force", g == 9 ? 5769 : g * 641); }

void face(cairo_t* cr) {
  face_frame(cr);

  arc_band(cr, dial_centre, 98, 104, 205, 223, inks::red);

  // A long graduation at every whole g, a short one at every half.
  std::vector<double> short_marks, long_marks;
  for (int halves = -12; halves <= 18; ++halves)
    (halves % 2 == 0 ? long_marks : short_marks).push_back(load_direction(halves / 2.0));
  graduations(cr, {.directions = short_marks, .inner = 96, .outer = 106, .width = 2});
  graduations(cr, {.directions = long_marks, .inner = 88, .outer = 106, .width = 3.5});

  // "-0+" at the top; the even g either side, unsigned; "8" at 6 o'clock.
  const Font figures{.size = 21};
  const Point zero = along(dial_centre, 0, 73);
  lettering(cr, "0", zero, figures, inks::white);
  lettering(cr, "-", {zero.x - 16, zero.y}, figures, inks::white);
  lettering(cr, "+", {zero.x + 16, zero.y}, figures, inks::white);
  for (int g : {2, 4, 6}) {
    figure(cr, std::to_string(g), dial_centre, load_direction(-g), 73, figures);
    figure(cr, std::to_string(g), dial_centre, load_direction(g), 73, figures);
  }
  figure(cr, "8", dial_centre, load_direction(8), 73, figures);

  // Above the centre and left of the needle where it rests (0 g, straight up)
  // and in level flight (1 g): between the "2" and the "4" of the negative
  // side, out of the counterweight's way from 0 g to beyond +9 g.
  lettering(cr, "ПЕРЕГР", {83, 103}, {.size = 15, .condensed = true}, inks::white);
}

const Family g_force{
    {.id = 0x1500, .size = full_size, .draw = face},
    broad_needle(0x1503),
};

}  // namespace
}  // namespace zavran::artwork
