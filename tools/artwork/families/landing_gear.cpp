// The landing-gear control's pictures: the lettered C-shaped plate with the
// gate plate beside it, and the lever standing up ("УБРАНО", retracted) or
// down ("ВЫПУЩЕНО", extended) in the gate.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <string_view>
#include <utility>

#include "tools/artwork/kit.h"

namespace zavran::artwork {
namespace {

constexpr double pi = std::numbers::pi;
constexpr Ink plate_grey{58, 58, 62};
constexpr Ink plate_edge{128, 128, 132};
constexpr Ink plate_shadow{34, 34, 36};
constexpr Ink lever_grey{122, 122, 126};

// A path around the pixels x0..x1, y0..y1 (inclusive) with rounded corners.
void rounded_box(cairo_t* cr, Box b, double r) {
  const double x0 = b.x0 - 0.5, y0 = b.y0 - 0.5, x1 = b.x1 + 0.5, y1 = b.y1 + 0.5;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x1 - r, y0 + r, r, -pi / 2, 0);
  cairo_arc(cr, x1 - r, y1 - r, r, 0, pi / 2);
  cairo_arc(cr, x0 + r, y1 - r, r, pi / 2, pi);
  cairo_arc(cr, x0 + r, y0 + r, r, pi, 1.5 * pi);
  cairo_close_path(cr);
}

// A plate: its face, a light rim along the edges that face up or left and a
// dark rim along those that face down or right. `outline` is the plate's path,
// holes included (even-odd).
void plate(cairo_t* cr, void (*outline)(cairo_t*)) {
  constexpr double rim = 1.5;
  auto shape = [&](double dx, double dy) {
    cairo_save(cr);
    cairo_translate(cr, dx, dy);
    cairo_new_path(cr);
    outline(cr);
    cairo_restore(cr);
  };
  cairo_save(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  shape(0, 0);
  cairo_clip(cr);
  set_ink(cr, plate_edge);
  cairo_paint(cr);
  // What the plate moved down-right still covers is not on a lit edge.
  shape(rim, rim);
  cairo_clip_preserve(cr);
  set_ink(cr, plate_shadow);
  cairo_fill(cr);
  // And what the plate moved up-left also covers is its face.
  shape(-rim, -rim);
  set_ink(cr, plate_grey);
  cairo_fill(cr);
  cairo_restore(cr);
}

// The C, open to the left: x 21..201, y 32..224 with its hollow x 21..150,
// y 91..165 cut out to the left edge.
void c_outline(cairo_t* cr) {
  const double x0 = 20.5, y0 = 31.5, x1 = 201.5, y1 = 224.5;  // outer pixel edges
  const double hx1 = 150.5, hy0 = 90.5, hy1 = 165.5;          // the hollow's edges
  constexpr double r = 7, h = 5;
  cairo_new_sub_path(cr);
  cairo_move_to(cr, x0, hy0);
  cairo_line_to(cr, x0, y0 + r);
  cairo_arc(cr, x0 + r, y0 + r, r, pi, 1.5 * pi);
  cairo_arc(cr, x1 - r, y0 + r, r, -pi / 2, 0);
  cairo_arc(cr, x1 - r, y1 - r, r, 0, pi / 2);
  cairo_arc(cr, x0 + r, y1 - r, r, pi / 2, pi);
  cairo_line_to(cr, x0, hy1);
  cairo_line_to(cr, hx1 - h, hy1);
  cairo_arc_negative(cr, hx1 - h, hy1 - h, h, pi / 2, 0);
  cairo_arc_negative(cr, hx1 - h, hy0 + h, h, 0, -pi / 2);
  cairo_close_path(cr);
}

// The gate plate x 205..244, y 32..224 and its slot: x 219..231 from y 56 to
// 201, widened to x 239 from y 107 to 145 for the lever's base.
void gate_outline(cairo_t* cr) {
  rounded_box(cr, {205, 32, 244, 224}, 5);
  cairo_new_sub_path(cr);
  const double sx0 = 218.5, sx1 = 231.5, sy0 = 55.5, sy1 = 201.5;
  const double wx1 = 239.5, wy0 = 106.5, wy1 = 145.5;
  const double r = (sx1 - sx0) / 2;
  cairo_arc(cr, sx0 + r, sy0 + r, r, pi, 2 * pi);
  cairo_line_to(cr, sx1, wy0);
  cairo_line_to(cr, wx1, wy0);
  cairo_line_to(cr, wx1, wy1);
  cairo_line_to(cr, sx1, wy1);
  cairo_arc(cr, sx0 + r, sy1 - r, r, 0, pi);
  cairo_close_path(cr);
}

// The aircraft seen from the front: a long, slightly upswept wing through a
// teardrop ring, point upward, for the fuselage. `top` is the ring's point.
void aircraft(cairo_t* cr, double top, bool gear_down) {
  constexpr double middle = 106.5, half_span = 66.5;
  const double root = top + 17;  // the wing's middle line at the fuselage
  const double lift = 6;         // how much higher the tips stand

  cairo_save(cr);
  cairo_set_line_width(cr, 1.6);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  set_ink(cr, inks::white);

  // The wing, thick at the root and thin at the tips.
  cairo_new_path(cr);
  cairo_move_to(cr, middle - half_span, root - lift - 1.2);
  cairo_line_to(cr, middle, root - 3);
  cairo_line_to(cr, middle + half_span, root - lift - 1.2);
  cairo_line_to(cr, middle + half_span, root - lift + 1.2);
  cairo_line_to(cr, middle, root + 3);
  cairo_line_to(cr, middle - half_span, root - lift + 1.2);
  cairo_close_path(cr);
  cairo_stroke(cr);

  // The fuselage ring over the wing's root: a round bottom drawn up to a point.
  const double radius = 8.2, ring_centre = top + 23 - radius - 0.3;
  cairo_new_path(cr);
  cairo_move_to(cr, middle, top + 0.8);
  cairo_curve_to(cr, middle + 3, top + 6, middle + radius, ring_centre - 5, middle + radius, ring_centre);
  cairo_arc(cr, middle, ring_centre, radius, 0, pi);
  cairo_curve_to(cr, middle - radius, ring_centre - 5, middle - 3, top + 6, middle, top + 0.8);
  cairo_close_path(cr);
  set_ink(cr, plate_grey);
  cairo_fill_preserve(cr);
  set_ink(cr, inks::white);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);

  if (gear_down) {
    // Two legs from under the wing, each on its wheel.
    for (double x : {86.0, 127.0}) {
      const double wing_under = root + 3 - 3 * std::abs(x - middle) / half_span * (lift / 3) + 0.5;
      line(cr, {x, wing_under}, {x, top + 26}, 2, inks::white);
      disc(cr, {x, top + 27.5}, 2.8, inks::white);
    }
  }
  cairo_restore(cr);
}

// Lettering whose ink fills the box: as high as the box, and set wider or
// narrower to its width, as a placard's engraver spaces a word to its field.
void lettering_filling(cairo_t* cr, std::string_view text, Box box, Font font) {
  const Extent e = measure(cr, text, font);
  const double width = box.x1 - box.x0 + 1, height = box.y1 - box.y0 + 1;
  font.size *= height / e.height;
  const double stretch = width / (e.width * height / e.height);
  cairo_save(cr);
  cairo_translate(cr, (box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2);
  cairo_scale(cr, stretch, 1);
  lettering(cr, text, {0, 0}, font, inks::white);
  cairo_restore(cr);
}

void background(cairo_t* cr) {
  plate(cr, c_outline);
  plate(cr, gate_outline);

  aircraft(cr, 38, false);
  lettering_filling(cr, "УБРАНО", {58, 67, 144, 83}, {.size = 20});
  aircraft(cr, 174, true);
  lettering_filling(cr, "ВЫПУЩЕНО", {49, 208, 165, 221}, {.size = 20});

  // "ШАССИ" down the right-hand upright, one capital under the other.
  const char* const letters[] = {"Ш", "А", "С", "С", "И"};
  constexpr double first = 79, last = 163;
  for (int i = 0; i < 5; ++i)
    lettering(cr, letters[i], {177, first + (last - first) * i / 4}, {.size = 21}, inks::white);
}

// Fills the current path with the pattern shaded through the stops, and lets
// the pattern go.
void fill_shaded(cairo_t* cr, cairo_pattern_t* pattern, std::initializer_list<std::pair<double, Ink>> stops) {
  for (const auto& [offset, ink] : stops)
    cairo_pattern_add_color_stop_rgb(pattern, offset, ink.r / 255.0, ink.g / 255.0, ink.b / 255.0);
  cairo_set_source(cr, pattern);
  cairo_fill(cr);
  cairo_pattern_destroy(pattern);
}

// The lever: the base block in the gate's widening, the stem and the ball knob
// centred at knob_y.
void lever(cairo_t* cr, double knob_y) {
  constexpr Point base_centre{229, 125.5};
  const double stem_from = knob_y < base_centre.y ? 111 : 140;
  cairo_save(cr);
  cairo_rectangle(cr, 220.5, std::min(stem_from, knob_y), 13, std::abs(stem_from - knob_y));
  fill_shaded(cr, cairo_pattern_create_linear(220.5, 0, 233.5, 0),
              {{0, {158, 158, 163}}, {0.35, {189, 189, 194}}, {1, {87, 87, 92}}});

  cairo_new_path(cr);
  rounded_box(cr, {219, 111, 239, 140}, 2);
  set_ink(cr, lever_grey);
  cairo_fill(cr);
  line(cr, {219, 111.2}, {239, 111.2}, 1, {170, 170, 172});
  line(cr, {219, 139.8}, {239, 139.8}, 1, {70, 70, 72});

  // The knob, lit from the upper left.
  cairo_new_path(cr);
  cairo_arc(cr, 226, knob_y, 20, 0, 2 * pi);
  fill_shaded(cr, cairo_pattern_create_radial(219, knob_y - 7, 2, 226, knob_y, 20),
              {{0, {133, 133, 138}}, {0.5, {64, 64, 69}}, {1, {31, 31, 33}}});
  cairo_restore(cr);
}

void lever_up(cairo_t* cr) { lever(cr, 66); }
void lever_down(cairo_t* cr) { lever(cr, 186); }

const Family landing_gear{
    {.id = 0x2000, .size = full_size, .draw = background},
    {.id = 0x2003, .size = full_size, .draw = lever_up},
    {.id = 0x2004, .size = full_size, .draw = lever_down},
};

}  // namespace
}  // namespace zavran::artwork
