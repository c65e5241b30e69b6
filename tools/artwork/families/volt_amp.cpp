// The volt/ammeter's pictures: one dial with the white amperes scale and the
// yellow volts scale, the broad needle for each, the cover with the hub cap
// and the switch plate, and the switch in its two positions.
#include <cmath>
#include <numbers>

#include "tools/artwork/kit.h"

namespace zavran::artwork {
namespace {

constexpr double dial_radius = 108;

// The 17 marks run clockwise from about 240 degrees (the "1" below zero) over
// the top to about 120 (the "3"), a quarter division (3072 units) apart, each
// where the amperes needle's own table points; every other one is long. The
// volts table points the same way from the "0" on, 2.5 volts to a mark.
double mark_direction(int mark) { return table_direction("Volt/Amp", -12288 + 3072 * mark); }

std::vector<double> marks(int first, int step) {
  std::vector<double> directions;
  for (int mark = first; mark <= 16; mark += step) directions.push_back(mark_direction(mark));
  return directions;
}

// Where the switch sits on the cover: the socket under it and the "V" beside.
constexpr Point socket_centre{91, 214};

void face(cairo_t* cr) {
  dial(cr, dial_centre, dial_radius);

  graduations(cr, {.directions = marks(1, 2), .inner = 95, .outer = 106, .width = 3});
  graduations(cr, {.directions = marks(0, 2), .inner = 88, .outer = 105, .width = 5});

  // The amperes scale: one division below zero and three above.
  const char* const white[] = {"1", "0", "1", "2", "3"};
  for (int i = 0; i < 5; ++i) figure(cr, white[i], dial_centre, mark_direction(4 * i), 75, {.size = 24});

  // The volts scale, further in: 0 to 30 beside the white "0" to "3", outside
  // the counterweights' reach (49 pixels from the centre).
  const char* const yellow[] = {"0", "10", "20", "30"};
  for (int i = 0; i < 4; ++i)
    figure(cr, yellow[i], dial_centre, mark_direction(4 + 4 * i), 55, {.size = 13}, inks::yellow);

  // The maker's plate below the centre, its lettering too fine to read.
  cairo_save(cr);
  cairo_rectangle(cr, 98.5, 184.5, 57, 7);
  set_ink(cr, {214, 212, 204});
  cairo_fill(cr);
  cairo_restore(cr);
  lettering(cr, "ВОЛЬТАМПЕРМЕТР", {127, 188}, {.size = 5.5, .bold = false, .condensed = true}, {60, 60, 60});
}

void cover(cairo_t* cr) {
  constexpr double window = 107.5;
  bezel(cr, {.centre = dial_centre, .inner = window, .outer = 123});
  corner_screws(cr);

  // The cap over both needles' hubs and the inner part of their tails.
  cap(cr, dial_centre, 62, {34, 34, 36});

  // The switch plate across the bottom of the window, clipped to it.
  cairo_save(cr);
  cairo_arc(cr, dial_centre.x, dial_centre.y, window, 0, 2 * std::numbers::pi);
  cairo_clip(cr);
  cairo_new_path(cr);
  constexpr double top = 196.5, corner = 6;
  cairo_move_to(cr, 40, 260);
  cairo_line_to(cr, 40, top + corner);
  cairo_arc(cr, 40 + corner, top + corner, corner, std::numbers::pi, 1.5 * std::numbers::pi);
  cairo_arc(cr, 212 - corner, top + corner, corner, 1.5 * std::numbers::pi, 2 * std::numbers::pi);
  cairo_line_to(cr, 212, 260);
  cairo_close_path(cr);
  set_ink(cr, inks::dark_grey);
  cairo_fill(cr);
  line(cr, {40, top + 0.5}, {212, top + 0.5}, 1, {92, 92, 96});
  cairo_restore(cr);

  // The socket the switch turns in.
  disc(cr, socket_centre, 14, {70, 70, 74});
  disc(cr, socket_centre, 12.5, {22, 22, 24});

  // The "V" in the volts scale's yellow, and the small plate under it.
  lettering_in(cr, "V", {123, 203, 136, 218}, {.size = 20}, inks::yellow);
  cairo_save(cr);
  cairo_rectangle(cr, 114.5, 221.5, 31, 7);
  set_ink(cr, inks::yellow);
  cairo_fill(cr);
  cairo_restore(cr);
  lettering(cr, "ВОЛЬТЫ", {130, 225}, {.size = 5.5, .bold = false, .condensed = true}, {70, 56, 10});
}

// The switch seen from the front: a grey ring around a black centre and the
// short yellow lever turned towards `direction`.
void switch_state(cairo_t* cr, double direction) {
  constexpr Point centre{10.5, 10.5};
  disc(cr, centre, 10.6, {96, 96, 100});
  disc(cr, centre, 9.4, {150, 150, 152});
  disc(cr, centre, 6.5, inks::dial_black);
  cairo_save(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 4);
  const Point end = along(centre, direction, 8.5);
  cairo_move_to(cr, centre.x, centre.y);
  cairo_line_to(cr, end.x, end.y);
  set_ink(cr, inks::yellow);
  cairo_stroke(cr);
  cairo_restore(cr);
  disc(cr, centre, 1.5, {120, 100, 20});
}

void switch_volts(cairo_t* cr) { switch_state(cr, 45); }
void switch_amperes(cairo_t* cr) { switch_state(cr, 135); }

const Family volt_amp{
    {.id = 0x1800, .size = full_size, .draw = face},
    broad_needle(0x1803),
    broad_needle(0x1806),
    {.id = 0x1809, .size = full_size, .draw = cover},
    {.id = 0x180C, .size = {22, 22}, .draw = switch_volts},
    {.id = 0x180D, .size = {22, 22}, .draw = switch_amperes},
};

}  // namespace
}  // namespace zavran::artwork
