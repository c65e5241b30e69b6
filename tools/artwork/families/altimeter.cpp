// The altimeter's pictures: one ring of figures 0 to 9 read by a long needle
// (hundreds of metres), a short needle (thousands) and, beneath both, a turning
// disc whose arrow gives tens of kilometres.
#include "tools/artwork/kit.h"

namespace zavran::artwork {
namespace {

void face(cairo_t* cr) {
  face_frame(cr);

  // 100 graduations 3.6 degrees apart: 10 m each on the long needle. Every
  // fifth is long; every tenth, at a figure, long and broad.
  std::vector<double> fine, fifths, tenths;
  for (int i = 0; i < 100; ++i) (i % 10 == 0 ? tenths : i % 5 == 0 ? fifths : fine).push_back(i * 3.6);
  graduations(cr, {.directions = fine, .inner = 98, .outer = 106, .width = 1.5});
  graduations(cr, {.directions = fifths, .inner = 91, .outer = 106, .width = 2});
  graduations(cr, {.directions = tenths, .inner = 89, .outer = 106, .width = 4.5});

  const Font figures{.size = 21};
  for (int i = 0; i < 10; ++i) figure(cr, std::to_string(i), dial_centre, i * 36.0, 77, figures);

  pixel(cr, 126, 126);  // the turning point, under the pointers' hubs
}

// The disc turns about its pivot (63,63), so it is centred there.
constexpr Point disc_centre{63, 63};

void turning_disc(cairo_t* cr) {
  disc(cr, disc_centre, 58, {40, 40, 42});
  disc(cr, disc_centre, 57, inks::dark_grey);

  // The arrow points at the bitmap's top edge, a quarter turn anticlockwise of
  // the needle's +x: head 11 wide from y = 9 to 20, shaft 3 wide down to 29.
  const double x = disc_centre.x;
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_move_to(cr, x, 8.5);
  cairo_line_to(cr, x + 5.5, 20.5);
  cairo_line_to(cr, x + 1.5, 20.5);
  cairo_line_to(cr, x + 1.5, 29.5);
  cairo_line_to(cr, x - 1.5, 29.5);
  cairo_line_to(cr, x - 1.5, 20.5);
  cairo_line_to(cr, x - 5.5, 20.5);
  cairo_close_path(cr);
  set_ink(cr, inks::white);
  cairo_fill(cr);
  cairo_restore(cr);

  lettering_in(cr, "ВЫСОТА", {24, 40, 102, 55}, {.size = 16, .condensed = true}, inks::white);

  // The two screws that hold the disc on its arbor.
  for (double dx : {-24.0, 24.0}) {
    disc(cr, {x + dx, disc_centre.y}, 3, {70, 70, 72});
    disc(cr, {x + dx, disc_centre.y}, 2, inks::dial_black);
  }
}

const Family altimeter{
    {.id = 0x1100, .size = full_size, .draw = face},
    long_needle(0x1103),
    short_needle(0x1106),
    {.id = 0x1109, .size = {125, 125}, .draw = turning_disc},
};

}  // namespace
}  // namespace zavran::artwork
