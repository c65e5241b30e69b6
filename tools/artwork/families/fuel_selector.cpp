// The fuel tank selector's pictures: the divided plate with its two lettered
// sectors, and the red handle in each of its four positions.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "tools/artwork/kit.h"

namespace zavran::artwork {
namespace {

constexpr double pi = std::numbers::pi;
constexpr double plate_radius = 108.5;  // the bezel's inner edge
constexpr double divider_width = 7;

// The plate's grain: a few near-black tones scattered by a fixed hash, so that
// every run draws the same texture.
void textured_plate(cairo_t* cr) {
  constexpr Ink tones[] = {{14, 14, 15}, {18, 18, 19}, {22, 22, 23}, {27, 27, 28}};
  cairo_surface_t* grain = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 251, 251);
  cairo_surface_flush(grain);
  unsigned char* data = cairo_image_surface_get_data(grain);
  const int stride = cairo_image_surface_get_stride(grain);
  for (std::uint32_t y = 0; y < 251; ++y)
    for (std::uint32_t x = 0; x < 251; ++x) {
      std::uint32_t h = x * 73856093u ^ y * 19349663u;
      h ^= h >> 13;
      h *= 0x5bd1e995u;
      h ^= h >> 15;
      const Ink ink = tones[(h >> 7) % 4];
      const std::uint32_t word = 0xFF000000u | ink.r << 16 | ink.g << 8 | ink.b;
      *reinterpret_cast<std::uint32_t*>(data + y * stride + 4 * x) = word;
    }
  cairo_surface_mark_dirty(grain);

  cairo_save(cr);
  cairo_new_path(cr);
  cairo_arc(cr, dial_centre.x, dial_centre.y, plate_radius, 0, 2 * pi);
  // The picture's pixel centres sit on whole coordinates: the grain's pixel
  // x, y lands on picture pixel x, y.
  cairo_set_source_surface(cr, grain, -0.5, -0.5);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_surface_destroy(grain);
}

// The shown ink of a word set as `sector_word` sets it, centred on (125,125)
// of a scratch picture: the box of its pixels at least half covered.
Box turned_ink(std::string_view word, const Font& font, double turn) {
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 251, 251);
  cairo_t* cr = cairo_create(scratch);
  cairo_translate(cr, 125.5, 125.5);
  cairo_rotate(cr, turn);
  lettering(cr, word, {0, 0}, font, inks::white);
  cairo_destroy(cr);
  cairo_surface_flush(scratch);
  const unsigned char* alpha = cairo_image_surface_get_data(scratch);
  const int stride = cairo_image_surface_get_stride(scratch);
  Box ink{251, 251, -1, -1};
  for (int y = 0; y < 251; ++y)
    for (int x = 0; x < 251; ++x)
      if (alpha[y * stride + x] >= 128)
        ink = {std::min(ink.x0, double(x)), std::min(ink.y0, double(y)), std::max(ink.x1, double(x)),
               std::max(ink.y1, double(y))};
  cairo_surface_destroy(scratch);
  return ink;
}

// A word along a sector, its shown ink filling the box: turned clockwise (or
// anticlockwise, for a word that reads upwards) by the angle, and set at the
// size, that make its ink as wide and as high as the box.
void sector_word(cairo_t* cr, std::string_view word, Box box, bool reads_upwards) {
  const double width = box.x1 - box.x0 + 1, height = box.y1 - box.y0 + 1;
  const double sense = reads_upwards ? -1 : 1;
  Font font{.size = 20, .condensed = true};
  // At each turn the size is scaled until the ink is as wide as the box; the
  // ink's height then grows with the turn: halve the range of turns until it
  // matches the box's.
  auto fitted = [&](double turn) {
    Font f = font;
    for (int i = 0; i < 4; ++i) {
      const Box ink = turned_ink(word, f, sense * turn);
      f.size *= width / (ink.x1 - ink.x0 + 1);
    }
    return f;
  };
  double low = 0, high = pi / 3;
  for (int i = 0; i < 16; ++i) {
    const double mid = (low + high) / 2;
    const Box ink = turned_ink(word, fitted(mid), sense * mid);
    (ink.y1 - ink.y0 + 1 < height ? low : high) = mid;
  }
  const double turn = sense * (low + high) / 2;
  font = fitted(std::abs(turn));
  // Where the ink's box lands about the scratch centre, and so where to set it.
  const Box ink = turned_ink(word, font, turn);
  const double dx = (ink.x0 + ink.x1) / 2 - 125, dy = (ink.y0 + ink.y1) / 2 - 125;
  cairo_save(cr);
  cairo_translate(cr, (box.x0 + box.x1) / 2 - dx, (box.y0 + box.y1) / 2 - dy);
  cairo_rotate(cr, turn);
  lettering(cr, word, {0, 0}, font, inks::white);
  cairo_restore(cr);
}

void background(cairo_t* cr) {
  bezel(cr, {.centre = dial_centre, .inner = plate_radius, .outer = 121.5});
  corner_screws(cr);
  textured_plate(cr);

  // The dividers: straight across at mid height, and from the centre to the
  // rim 30 degrees either side of straight up.
  line(cr, {19 - 0.5, 126}, {233 + 0.5, 126}, divider_width, inks::brown_grey);
  for (double d : {330.0, 30.0})
    line(cr, dial_centre, along(dial_centre, d, plate_radius - 0.5), divider_width, inks::brown_grey);

  // "ЛЕВЫЙ" reads from the rim down towards the centre, "ПРВЫЙ" from the centre
  // up towards the rim, each in its sector's lower part, under the line the
  // handle's tip points along when it selects that sector, so that the tip
  // leaves the word it points at clear.
  sector_word(cr, "ЛЕВЫЙ", {26, 96, 86, 121}, false);
  sector_word(cr, "ПРВЫЙ", {166, 96, 226, 121}, true);

  pixel(cr, 126, 126);
}

// The handle turned so that its tip stands on `tip`: a teardrop hub drawn out
// into the pointed tip, a greyish spot on the turning point, and the straight
// grip on the other side.
void handle(cairo_t* cr, Point tip) {
  constexpr double hub_radius = 25.5, grip_half_width = 11.5, grip_reach = 100;
  constexpr Ink red_shadow{128, 18, 14}, red_light{226, 84, 70};
  const double dx = tip.x - dial_centre.x, dy = tip.y - dial_centre.y;
  const double tip_length = std::hypot(dx, dy);

  cairo_save(cr);
  cairo_translate(cr, dial_centre.x, dial_centre.y);
  cairo_rotate(cr, std::atan2(dy, dx));  // +x now runs from the centre to the tip

  // The outline: the grip's straight sides and rounded end behind the hub, the
  // hub's round, and the two tangents that meet in the tip.
  const double tangent = std::acos(hub_radius / tip_length);
  cairo_new_path(cr);
  cairo_move_to(cr, tip_length, 0);
  cairo_arc(cr, 0, 0, hub_radius, tangent, pi - std::asin(grip_half_width / hub_radius));
  cairo_line_to(cr, -(grip_reach - grip_half_width), grip_half_width);
  cairo_arc(cr, -(grip_reach - grip_half_width), 0, grip_half_width, pi / 2, 1.5 * pi);
  cairo_line_to(cr, -hub_radius * std::cos(std::asin(grip_half_width / hub_radius)), -grip_half_width);
  cairo_arc(cr, 0, 0, hub_radius, pi + std::asin(grip_half_width / hub_radius), 2 * pi - tangent);
  cairo_close_path(cr);
  set_ink(cr, inks::red);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 1.4);
  set_ink(cr, red_shadow);
  cairo_stroke(cr);

  // A ridge of light along the grip and into the tip.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 3);
  set_ink(cr, red_light);
  cairo_move_to(cr, -(grip_reach - grip_half_width), -3);
  cairo_line_to(cr, -hub_radius, -3);
  cairo_stroke(cr);
  cairo_move_to(cr, hub_radius - 4, -2);
  cairo_line_to(cr, tip_length - 14, -0.8);
  cairo_stroke(cr);
  cairo_restore(cr);

  disc(cr, dial_centre, 6, {150, 132, 128});
  disc(cr, dial_centre, 3.5, {112, 100, 98});
}

// The tip's point in each stored state: down, to "ЛЕВЫЙ", to "ПРВЫЙ", up.
void handle_down(cairo_t* cr) { handle(cr, {125, 188}); }
void handle_left(cairo_t* cr) { handle(cr, {73, 90}); }
void handle_right(cairo_t* cr) { handle(cr, {177, 93}); }
void handle_up(cairo_t* cr) { handle(cr, {127, 62}); }

const Family fuel_selector{
    {.id = 0x2100, .size = full_size, .draw = background},  {.id = 0x2103, .size = full_size, .draw = handle_down},
    {.id = 0x2104, .size = full_size, .draw = handle_left}, {.id = 0x2105, .size = full_size, .draw = handle_right},
    {.id = 0x2106, .size = full_size, .draw = handle_up},
};

}  // namespace
}  // namespace zavran::artwork
