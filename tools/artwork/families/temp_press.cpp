// The engine temperature/pressure gauges' pictures: one dark disc carrying three
// sub-dials (temperature across the upper half, two pressures below), the small
// needle all three share, and the cover with its bezel and three hub caps.
#include <numbers>
#include <span>

#include "tools/artwork/kit.h"

namespace zavran::artwork {
namespace {

// Where each needle turns, as the gauge's records place them.
constexpr Point temperature_centre{126, 100};
constexpr Point left_pressure_centre{57, 181};
constexpr Point right_pressure_centre{194, 181};

// The disc spans x 15 to 235 and y 19 to 234.
constexpr Point disc_centre{125, 126.5};
constexpr double disc_radius = 110;

constexpr Ink disc_grey{30, 30, 32};
constexpr double arc_width = 2.2;
constexpr double hook_length = 8;

// The temperature arc's ends at 0 and 150 degrees Celsius and its ticks at 50
// and 100 stand where the needle's own table points for those temperatures
// (degrees Rankine, the marks' values rounded to whole degrees).
double temperature_mark(double rankine) { return table_direction("Engine 1 Temp/Press", rankine); }

// The low pressure's arc: its ends at 0 and 3 and its ticks at 1 and 2 stand
// where the left needle's own table points for them, 2097 units to a unit.
double left_pressure_mark(int unit) { return table_direction("Engine 1 Temp/Press", 2097 * unit, 2); }

// The high pressure's: 0 at the lower end where its table starts, the two
// inner ticks, the top of the printed scale at the upper end.
constexpr double right_ends[] = {229.9, 347.9};
constexpr double right_ticks[] = {268.9, 308.0};

// A scale arc clockwise from `from` to `to`, each end bent inward into a short
// hook along its own direction, and the inward ticks.
void hooked_arc(cairo_t* cr, Point centre, double radius, double from, double to, std::span<const double> ticks,
                double tick_length) {
  arc_line(cr, centre, radius, from, to, arc_width, inks::white);
  const double ends[] = {from, to};
  graduations(cr, {.centre = centre,
                   .directions = ends,
                   .inner = radius - hook_length,
                   .outer = radius + arc_width / 2,
                   .width = arc_width,
                   .ink = inks::white});
  graduations(cr, {.centre = centre,
                   .directions = ticks,
                   .inner = radius - tick_length,
                   .outer = radius,
                   .width = arc_width,
                   .ink = inks::white});
}

void face(cairo_t* cr) {
  dial(cr, disc_centre, disc_radius, disc_grey);

  // The groove that parts the two halves, its lower lip catching the light.
  cairo_save(cr);
  cairo_arc(cr, disc_centre.x, disc_centre.y, disc_radius - 0.5, 0, 2 * std::numbers::pi);
  cairo_clip(cr);
  line(cr, {0, 99}, {250, 99}, 3, {10, 10, 11});
  line(cr, {0, 101}, {250, 101}, 1, {60, 60, 62});
  cairo_restore(cr);

  const Font figures{.size = 15};
  const Font small_figures{.size = 13};

  // Temperature, 0 to 150 degrees Celsius across the top.
  const double temperature_ticks[] = {temperature_mark(582), temperature_mark(672)};
  hooked_arc(cr, temperature_centre, 80, temperature_mark(492), temperature_mark(762), temperature_ticks, 12);
  figure(cr, "0", temperature_centre, 298, 61, figures);
  figure(cr, "50", temperature_centre, temperature_ticks[0], 58, figures);
  figure(cr, "100", temperature_centre, temperature_ticks[1], 56, figures);
  // Beside the right end, clear of the needle on its high stop.
  figure(cr, "150", temperature_centre, 70, 55, figures);

  // The low pressure, 0 to 3, bulging to the right.
  const double left_ends[] = {left_pressure_mark(0), left_pressure_mark(3)};
  const double left_ticks[] = {left_pressure_mark(1), left_pressure_mark(2)};
  hooked_arc(cr, left_pressure_centre, 62, left_ends[1], left_ends[0], left_ticks, 10);
  // "0" and "3" beyond the arc's ends, clear of the needle resting on either.
  figure(cr, "0", left_pressure_centre, 144, 42, small_figures);
  // "1" a little to the "0" side of its tick, clear of the needle in cruise.
  figure(cr, "1", left_pressure_centre, left_ticks[0] + 5, 41, small_figures);
  figure(cr, "2", left_pressure_centre, left_ticks[1], 41, small_figures);
  figure(cr, "3", left_pressure_centre, 357, 42, small_figures);

  // The high pressure, 0 to 15, the mirror image.
  hooked_arc(cr, right_pressure_centre, 62, right_ends[0], right_ends[1], right_ticks, 10);
  // "0" beyond the lower end, "5" and "10" on the "0" side of their ticks,
  // clear of the needle at rest, in cruise and on its stop.
  figure(cr, "0", right_pressure_centre, 216, 42, small_figures);
  figure(cr, "5", right_pressure_centre, right_ticks[0] - 5, 41, small_figures);
  figure(cr, "10", right_pressure_centre, 294, 42, small_figures);
  figure(cr, "15", right_pressure_centre, 341, 44, small_figures);
}

// The needle all three sub-dials share: a dark round hub on (10,10) and a white
// pointer 7 high (rows 7 to 13), outlined in dark, from x = 21 to its point at
// (69,10).
void needle(cairo_t* cr) {
  constexpr double y = 10;
  // The pointer's outline, one pixel wider all round, then the pointer.
  auto pointer = [&](double root, double half, double shoulder, double point, double end_half, Ink ink) {
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_move_to(cr, root, y - half);
    cairo_line_to(cr, shoulder, y - half);
    cairo_line_to(cr, point, y - end_half);
    cairo_line_to(cr, point, y + end_half);
    cairo_line_to(cr, shoulder, y + half);
    cairo_line_to(cr, root, y + half);
    cairo_close_path(cr);
    set_ink(cr, ink);
    cairo_fill(cr);
    cairo_restore(cr);
  };
  pointer(17, 4.5, 56, 69.5, 0.9, inks::needle_black);
  pointer(21.5, 3.5, 55, 69.5, 0.5, inks::white);

  // The hub over the pointer's root.
  disc(cr, {10, y}, 8, {58, 58, 60});
  disc(cr, {10, y}, 6.8, inks::needle_black);
}

void cover(cairo_t* cr) {
  bezel(cr, {.centre = disc_centre, .inner = disc_radius - 0.5, .outer = 123});
  corner_screws(cr);

  constexpr double cap_diameter = 31;
  cap(cr, temperature_centre, cap_diameter, inks::dial_black);
  lettering(cr, "°C", {126, 100}, {.size = 11}, inks::white);
  cap(cr, left_pressure_centre, cap_diameter, inks::yellow);
  cap(cr, {194, 180}, cap_diameter, inks::dial_black);
}

const Family temp_press{
    {.id = 0x1000, .size = full_size, .draw = face},
    {.id = 0x1003, .size = {71, 20}, .draw = needle},
    {.id = 0x1006, .size = full_size, .draw = cover},
};

}  // namespace
}  // namespace zavran::artwork
