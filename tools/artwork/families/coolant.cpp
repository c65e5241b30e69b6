// The coolant thermometers' pictures: a scale of -70 to +150 degrees Celsius
// arched over a needle that turns below the dial's centre, the broad needle,
// and the cover whose band hides the needle's pivot, hub and dark shaft.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "tools/artwork/kit.h"

namespace zavran::artwork {
namespace {

constexpr Point needle_position{126, 162};

double band_top(double x) {
  // The band's edge is level at y = 161 outside x 92 to 160 and rises on a
  // half cosine to the hump's flat top, y = 139, from x 122 to 130.
  constexpr double level = 161, crest = 139, foot_left = 92, top_left = 122, top_right = 130, foot_right = 160;
  double t;  // 0 at a foot, 1 on the crest
  if (x <= foot_left || x >= foot_right) return level;
  if (x < top_left) t = (x - foot_left) / (top_left - foot_left);
  else if (x > top_right) t = (foot_right - x) / (foot_right - top_right);
  else return crest;
  return level - (level - crest) * (1 - std::cos(std::numbers::pi * t)) / 2;
}

constexpr double dial_radius = 108;
constexpr double window_radius = 107.5;
constexpr Ink band_grey{46, 46, 48};

// Each graduation stands where the needle's own table points for its
// temperature, in whole degrees Rankine as the table counts them (0 degrees
// Celsius is 492, 1.8 to the degree): the crowded ones below -50 too.
double celsius_direction(int celsius) { return table_direction("Coolant Temperature 1", 492 + 1.8 * celsius); }

// The path of the band: every row from its top edge down (the edge runs on
// the upper side of its first row of pixels).
void band_path(cairo_t* cr) {
  cairo_new_path(cr);
  cairo_move_to(cr, 0, band_top(0) - 0.5);
  for (double x = 0.5; x <= 250; x += 0.5) cairo_line_to(cr, x, band_top(x) - 0.5);
  cairo_line_to(cr, 250, 250);
  cairo_line_to(cr, 0, 250);
  cairo_close_path(cr);
}

void face(cairo_t* cr) {
  dial(cr, dial_centre, dial_radius, {22, 22, 24});

  // The lower part, all under the cover's band, is plain dark grey.
  cairo_save(cr);
  cairo_arc(cr, dial_centre.x, dial_centre.y, dial_radius, 0, 2 * std::numbers::pi);
  cairo_clip(cr);
  cairo_rectangle(cr, 0, 165, 251, 90);
  set_ink(cr, inks::dark_grey);
  cairo_fill(cr);
  cairo_restore(cr);

  // One every 10 degrees from -70 to +150; long ones every 50 from -50.
  std::vector<double> short_marks, long_marks;
  for (int celsius = -70; celsius <= 150; celsius += 10)
    (celsius % 50 == 0 ? long_marks : short_marks).push_back(celsius_direction(celsius));
  graduations(cr, {.centre = needle_position, .directions = short_marks, .inner = 82, .outer = 105, .width = 2});
  graduations(cr, {.centre = needle_position, .directions = long_marks, .inner = 82, .outer = 110, .width = 4});

  // Tens of degrees, inside the long marks.
  const char* const tens[] = {"-5", "0", "5", "10", "15"};
  for (int i = 0; i < 5; ++i) figure(cr, tens[i], needle_position, long_marks[i], 68, {.size = 17});
}

void cover(cairo_t* cr) {
  bezel(cr, {.centre = dial_centre, .inner = window_radius, .outer = 122});
  corner_screws(cr);

  // The band, clipped to the window, its upper edge catching the light.
  cairo_save(cr);
  cairo_arc(cr, dial_centre.x, dial_centre.y, window_radius + 0.5, 0, 2 * std::numbers::pi);
  cairo_clip(cr);
  band_path(cr);
  set_ink(cr, band_grey);
  cairo_fill(cr);
  cairo_new_path(cr);
  cairo_move_to(cr, 0, band_top(0));
  for (double x = 0.5; x <= 250; x += 0.5) cairo_line_to(cr, x, band_top(x));
  cairo_set_line_width(cr, 1);
  set_ink(cr, {96, 96, 98});
  cairo_stroke(cr);
  cairo_restore(cr);

  lettering_in(cr, "°C x10", {88, 176, 164, 199}, {.size = 22}, inks::white);
}

const Family coolant{
    {.id = 0x1600, .size = full_size, .draw = face},
    broad_needle(0x1603),
    {.id = 0x1606, .size = full_size, .draw = cover},
};

}  // namespace
}  // namespace zavran::artwork
