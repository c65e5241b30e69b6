// The fuel quantity gauge's pictures: a sector dial from 0 to 100 % over a
// needle that turns below the dial's centre, the broad needle, and the cover
// with the bezel and the orange hub disc.
#include <vector>

#include "tools/artwork/kit.h"

namespace zavran::artwork {
namespace {

constexpr Point needle_position{126, 162};
constexpr double scale_radius = 79;
constexpr double mark_length = 30;

// The 0, 25, 50, 75 and 100 % marks stand where the needle's own table points
// for those quantities; the table reaches the 100 % mark at 0.99.
std::vector<double> mark_directions() {
  std::vector<double> marks;
  for (double full : {0.0, 0.25, 0.5, 0.75, 0.99}) marks.push_back(table_direction("Fuel Quantity", full));
  return marks;
}

void face(cairo_t* cr) {
  const std::vector<double> marks = mark_directions();
  dial(cr, dial_centre, 108, {50, 50, 52});
  corner_screws(cr);

  arc_line(cr, needle_position, scale_radius, marks.front() - 1, marks.back() + 1, 2.5, inks::white);
  graduations(cr, {.centre = needle_position,
                   .directions = marks,
                   .inner = scale_radius - 1,
                   .outer = scale_radius + mark_length,
                   .width = 3.5});

  // The figures beside the outer ends of their marks: "0" and "100" under the
  // end marks, "50" above the top one.
  const Font figures{.size = 16};
  figure(cr, "0", needle_position, 280, 93, figures);
  figure(cr, "50", needle_position, 0, 120, figures);
  figure(cr, "100", needle_position, 83, 85, figures);

  // Below the counterweight's reach (49 pixels below the pivot when the needle
  // stands at half full).
  lettering(cr, "ТОПЛИВО.%", {126, 219}, {.size = 15, .condensed = true}, inks::white);
}

void cover(cairo_t* cr) {
  bezel(cr, {.centre = dial_centre, .inner = 106, .outer = 121});

  // The hub disc: flat enamel with a slightly darker rim.
  disc(cr, needle_position, 27, {196, 116, 44});
  disc(cr, needle_position, 25.8, inks::orange);
}

const Family fuel_quantity{
    {.id = 0x1400, .size = full_size, .draw = face},
    broad_needle(0x1403),
    {.id = 0x1406, .size = full_size, .draw = cover},
};

}  // namespace
}  // namespace zavran::artwork
