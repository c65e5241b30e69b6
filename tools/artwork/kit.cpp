#include "tools/artwork/kit.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <stdexcept>

#include "gauges/gauges.h"
#include "module/module.h"
#include "panel/core/formats/bmp.h"
#include "panel/core/run/calibration.h"

namespace zavran::artwork {
namespace {

constexpr double degrees = std::numbers::pi / 180;

// cairo measures angles from +x towards +y, which on a y-down picture is
// clockwise from 3 o'clock.
double cairo_angle(double direction) { return (direction - 90) * degrees; }

// Saves the context's state for the life of the object.
struct Saved {
  explicit Saved(cairo_t* cr) : cr(cr) { cairo_save(cr); }
  ~Saved() { cairo_restore(cr); }
  cairo_t* cr;
};

void add_stop(cairo_pattern_t* pattern, double offset, Ink ink) {
  cairo_pattern_add_color_stop_rgb(pattern, offset, ink.r / 255.0, ink.g / 255.0, ink.b / 255.0);
}

Ink lighter(Ink ink, int by) {
  auto up = [by](std::uint8_t c) { return static_cast<std::uint8_t>(std::clamp(c + by, 1, 255)); };
  return {up(ink.r), up(ink.g), up(ink.b)};
}

void circle_path(cairo_t* cr, Point centre, double radius) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, centre.x, centre.y, radius, 0, 2 * std::numbers::pi);
  cairo_close_path(cr);
}

void ring_path(cairo_t* cr, Point centre, double inner, double outer) {
  circle_path(cr, centre, outer);
  cairo_new_sub_path(cr);
  cairo_arc_negative(cr, centre.x, centre.y, inner, 2 * std::numbers::pi, 0);
  cairo_close_path(cr);
}

// The lettering faces, found through fontconfig once and kept. Only the named
// DejaVu files are accepted: another face would change every picture.
cairo_font_face_t* font_face(const Font& font) {
  static std::map<std::pair<bool, bool>, cairo_font_face_t*> faces;
  const auto key = std::make_pair(font.bold, font.condensed);
  if (auto found = faces.find(key); found != faces.end()) return found->second;

  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("DejaVu Sans"));
  FcPatternAddInteger(pattern, FC_WEIGHT, font.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_WIDTH, font.condensed ? FC_WIDTH_CONDENSED : FC_WIDTH_NORMAL);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);

  const std::string wanted =
      std::string("DejaVuSans") + (font.condensed ? "Condensed" : "") + (font.bold ? "-Bold" : "") + ".ttf";
  FcChar8* file = nullptr;
  if (!match || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch ||
      std::filesystem::path(reinterpret_cast<const char*>(file)).filename() != wanted) {
    const std::string offered = file ? reinterpret_cast<const char*>(file) : "nothing";
    if (match) FcPatternDestroy(match);
    throw std::runtime_error("lettering needs the font file " + wanted +
                             " (fonts-dejavu-core, fonts-dejavu-extra); fontconfig offers " + offered);
  }
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
  FcPatternDestroy(match);
  faces[key] = face;
  return face;
}

// Sets the font and the rendering options that make lettering the same on
// every run: grey antialiasing, no hinting, unhinted metrics.
void use_font(cairo_t* cr, const Font& font) {
  cairo_set_font_face(cr, font_face(font));
  cairo_set_font_size(cr, font.size);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
}

// While words_of draws a picture: its surface, and the words set on it so far.
struct WordRecording {
  cairo_surface_t* target;
  std::vector<Word> words;
};
WordRecording* recording = nullptr;

// The pixels at least half covered by the text as `lettering` sets it at
// (x, y) under the context's transformation.
std::vector<std::pair<int, int>> ink_pixels(cairo_t* cr, const std::string& text, double x, double y) {
  const int width = cairo_image_surface_get_width(cairo_get_target(cr));
  const int height = cairo_image_surface_get_height(cairo_get_target(cr));
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
  cairo_t* m = cairo_create(mask);
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  cairo_set_matrix(m, &matrix);
  cairo_set_font_face(m, cairo_get_font_face(cr));
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_get_font_options(cr, options);
  cairo_set_font_options(m, options);
  cairo_font_options_destroy(options);
  cairo_matrix_t font_matrix;
  cairo_get_font_matrix(cr, &font_matrix);
  cairo_set_font_matrix(m, &font_matrix);
  cairo_move_to(m, x, y);
  cairo_show_text(m, text.c_str());
  cairo_destroy(m);
  cairo_surface_flush(mask);
  const unsigned char* alpha = cairo_image_surface_get_data(mask);
  const int stride = cairo_image_surface_get_stride(mask);
  std::vector<std::pair<int, int>> pixels;
  for (int py = 0; py < height; ++py)
    for (int px = 0; px < width; ++px)
      if (alpha[py * stride + px] >= 128) pixels.push_back({px, py});
  cairo_surface_destroy(mask);
  return pixels;
}

std::vector<Picture>& registry() {
  static std::vector<Picture> pictures;
  return pictures;
}

}  // namespace

// ---------------------------------------------------------------------------

std::span<const Ink> named_inks() {
  static constexpr std::array all = {inks::dial_black, inks::needle_black, inks::dark_grey, inks::grey,
                                     inks::light_grey, inks::white,        inks::cream,     inks::dim_white,
                                     inks::pure_red,   inks::red,          inks::yellow,    inks::orange,
                                     inks::brown_grey};
  return all;
}

void set_ink(cairo_t* cr, Ink ink) { cairo_set_source_rgb(cr, ink.r / 255.0, ink.g / 255.0, ink.b / 255.0); }

Point along(Point centre, double direction, double radius) {
  return {centre.x + radius * std::sin(direction * degrees), centre.y - radius * std::cos(direction * degrees)};
}

std::vector<double> evenly(double first, double step, int count) {
  std::vector<double> directions;
  for (int i = 0; i < count; ++i) directions.push_back(std::fmod(first + i * step + 720.0, 360.0));
  return directions;
}

Family::Family(std::initializer_list<Picture> pictures) {
  registry().insert(registry().end(), pictures.begin(), pictures.end());
}

std::vector<Picture> registered_pictures() {
  std::vector<Picture> pictures = registry();
  std::stable_sort(pictures.begin(), pictures.end(), [](const Picture& a, const Picture& b) { return a.id < b.id; });
  for (std::size_t i = 1; i < pictures.size(); ++i)
    if (pictures[i].id == pictures[i - 1].id)
      throw std::runtime_error("two pictures claim bitmap id " + panel::bitmap_id_text(pictures[i].id));
  return pictures;
}

// ---------------------------------------------------------------------------
// Shapes

namespace {

// Fills, or strokes with butt ends, the path that `path` adds, in the ink.
template <typename Path>
void fill(cairo_t* cr, Ink ink, Path path) {
  Saved saved(cr);
  cairo_new_path(cr);
  path();
  set_ink(cr, ink);
  cairo_fill(cr);
}

template <typename Path>
void stroke(cairo_t* cr, double width, Ink ink, Path path) {
  Saved saved(cr);
  cairo_new_path(cr);
  path();
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  set_ink(cr, ink);
  cairo_stroke(cr);
}

// Fills the path with a pattern, which it takes over.
template <typename Path>
void fill(cairo_t* cr, cairo_pattern_t* pattern, Path path) {
  Saved saved(cr);
  cairo_new_path(cr);
  path();
  cairo_set_source(cr, pattern);
  cairo_fill(cr);
  cairo_pattern_destroy(pattern);
}

struct Stop {
  double offset;
  Ink ink;
};

cairo_pattern_t* with_stops(cairo_pattern_t* pattern, std::initializer_list<Stop> stops) {
  for (const Stop& s : stops) add_stop(pattern, s.offset, s.ink);
  return pattern;
}

// Light falling from the upper left across a circle of radius r about c.
cairo_pattern_t* lit_diagonal(Point c, double r, std::initializer_list<Stop> stops) {
  return with_stops(cairo_pattern_create_linear(c.x - r, c.y - r, c.x + r, c.y + r), stops);
}

// A dome of radius r about c, its highlight up and to the left by `offset` of r.
cairo_pattern_t* dome(Point c, double r, double offset, std::initializer_list<Stop> stops) {
  return with_stops(cairo_pattern_create_radial(c.x - r * offset, c.y - r * offset, r * 0.1, c.x, c.y, r), stops);
}

}  // namespace

void disc(cairo_t* cr, Point centre, double radius, Ink ink) {
  fill(cr, ink, [&] { circle_path(cr, centre, radius); });
}

void ring(cairo_t* cr, Point centre, double inner, double outer, Ink ink) {
  fill(cr, ink, [&] { ring_path(cr, centre, inner, outer); });
}

void arc_band(cairo_t* cr, Point centre, double inner, double outer, double from, double to, Ink ink) {
  fill(cr, ink, [&] {
    cairo_arc(cr, centre.x, centre.y, outer, cairo_angle(from), cairo_angle(to));
    cairo_arc_negative(cr, centre.x, centre.y, inner, cairo_angle(to), cairo_angle(from));
    cairo_close_path(cr);
  });
}

void arc_line(cairo_t* cr, Point centre, double radius, double from, double to, double width, Ink ink) {
  stroke(cr, width, ink, [&] { cairo_arc(cr, centre.x, centre.y, radius, cairo_angle(from), cairo_angle(to)); });
}

void line(cairo_t* cr, Point from, Point to, double width, Ink ink) {
  stroke(cr, width, ink, [&] {
    cairo_move_to(cr, from.x, from.y);
    cairo_line_to(cr, to.x, to.y);
  });
}

void pixel(cairo_t* cr, int x, int y, Ink ink) {
  Saved saved(cr);
  cairo_new_path(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_rectangle(cr, x - 0.5, y - 0.5, 1, 1);
  set_ink(cr, ink);
  cairo_fill(cr);
}

void dial(cairo_t* cr, Point centre, double radius, Ink ink) { disc(cr, centre, radius, ink); }

void bezel(cairo_t* cr, const Bezel& b) {
  const Point c = b.centre;
  const double r = b.outer;
  const double step = std::min(3.0, (b.outer - b.inner) / 3);
  // The body, lit from the upper left.
  fill(cr, lit_diagonal(c, r, {{0.0, {96, 96, 100}}, {0.5, {52, 52, 55}}, {1.0, {22, 22, 24}}}),
       [&] { ring_path(cr, c, b.inner, b.outer); });
  // The inner bevel falls towards the dial: shadowed where the body is lit.
  fill(cr, lit_diagonal(c, r, {{0.0, {20, 20, 22}}, {1.0, {84, 84, 88}}}),
       [&] { ring_path(cr, c, b.inner, b.inner + step); });
  // A bright lip on the outer edge, and the dark seam outside it.
  fill(cr, lit_diagonal(c, r, {{0.0, {150, 150, 154}}, {1.0, {40, 40, 42}}}),
       [&] { ring_path(cr, c, b.outer - step - 1, b.outer - step); });
  ring(cr, c, b.outer - 1, b.outer, {24, 24, 26});
}

void screw_head(cairo_t* cr, Point centre, double radius, double slot_direction) {
  fill(cr, dome(centre, radius, 0.35, {{0.0, {196, 196, 192}}, {0.6, {120, 120, 118}}, {1.0, {64, 64, 64}}}),
       [&] { circle_path(cr, centre, radius); });
  ring(cr, centre, radius - 1, radius, {36, 36, 38});

  // The slot: dark, with its lower edge catching the light.
  Saved saved(cr);
  const double half_length = radius * 0.86;
  const double half_width = std::max(1.0, radius * 0.16);
  cairo_translate(cr, centre.x, centre.y);
  cairo_rotate(cr, cairo_angle(slot_direction));
  fill(cr, Ink{30, 30, 32}, [&] { cairo_rectangle(cr, -half_length, -half_width, 2 * half_length, 2 * half_width); });
  fill(cr, Ink{150, 150, 146},
       [&] { cairo_rectangle(cr, -half_length * 0.9, half_width - 0.6, 1.8 * half_length, 0.9); });
}

void corner_screws(cairo_t* cr, const CornerScrews& s) {
  const double far = full_size.width - 1 - s.inset;
  screw_head(cr, {s.inset, s.inset}, s.radius, 62);
  screw_head(cr, {far, s.inset}, s.radius, 141);
  screw_head(cr, {s.inset, far}, s.radius, 17);
  screw_head(cr, {far, far}, s.radius, 103);
}

void face_frame(cairo_t* cr, const Face& face) {
  dial(cr, face.centre, face.dial_radius);
  bezel(cr, face.bezel);
  corner_screws(cr, face.screws);
}

void cap(cairo_t* cr, Point centre, double diameter, Ink ink) {
  const double radius = diameter / 2;
  fill(cr, dome(centre, radius, 0.3, {{0.0, lighter(ink, 40)}, {1.0, ink}}), [&] { circle_path(cr, centre, radius); });
  ring(cr, centre, radius - 1, radius, lighter(ink, 24));
}

// ---------------------------------------------------------------------------
// Graduations

void graduations(cairo_t* cr, const Graduations& m) {
  fill(cr, m.ink, [&] {
    for (double d : m.directions) {
      // The mark's long sides run along the ray, half its width to either side.
      const Point across = along({0, 0}, d + 90, m.width / 2);
      const Point in = along(m.centre, d, m.inner);
      const Point out = along(m.centre, d, m.outer);
      cairo_move_to(cr, in.x - across.x, in.y - across.y);
      cairo_line_to(cr, out.x - across.x, out.y - across.y);
      cairo_line_to(cr, out.x + across.x, out.y + across.y);
      cairo_line_to(cr, in.x + across.x, in.y + across.y);
      cairo_close_path(cr);
    }
  });
}

// ---------------------------------------------------------------------------
// Figures and lettering

Extent measure(cairo_t* cr, std::string_view text, const Font& font) {
  Saved saved(cr);
  use_font(cr, font);
  const std::string s(text);
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  return {e.width, e.height};
}

void lettering(cairo_t* cr, std::string_view text, Point centre, const Font& font, Ink ink) {
  Saved saved(cr);
  use_font(cr, font);
  const std::string s(text);
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  cairo_new_path(cr);
  const double x = centre.x - (e.x_bearing + e.width / 2), y = centre.y - (e.y_bearing + e.height / 2);
  cairo_move_to(cr, x, y);
  set_ink(cr, ink);
  cairo_show_text(cr, s.c_str());
  if (recording && cairo_get_target(cr) == recording->target) recording->words.push_back({s, ink_pixels(cr, s, x, y)});
}

std::vector<Word> words_of(const Picture& picture) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.size.width, picture.size.height);
  cairo_t* cr = cairo_create(surface);
  cairo_translate(cr, 0.5, 0.5);  // whole coordinates on pixel centres, as render_bmp draws
  WordRecording words{surface, {}};
  recording = &words;
  picture.draw(cr);
  recording = nullptr;
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return std::move(words.words);
}

void lettering_in(cairo_t* cr, std::string_view text, Box box, const Font& font, Ink ink) {
  const Extent e = measure(cr, text, font);
  // Inclusive pixel bounds: the ink may reach the outer edges of both end pixels.
  const double width = box.x1 - box.x0 + 1, height = box.y1 - box.y0 + 1;
  const double fit = std::min({1.0, width / e.width, height / e.height});
  Font fitted = font;
  fitted.size *= fit;
  lettering(cr, text, {(box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2}, fitted, ink);
}

void figure(cairo_t* cr, std::string_view text, Point centre, double direction, double radius, const Font& font, Ink ink) {
  lettering(cr, text, along(centre, direction, radius), font, ink);
}

// ---------------------------------------------------------------------------
// The recurring needles

namespace {

// A dark hub or counterweight: near-black, its rim catching a little light so
// that it reads against a black dial.
void needle_boss(cairo_t* cr, Point centre, double radius) {
  disc(cr, centre, radius, {58, 58, 60});
  disc(cr, centre, radius - 1.2, inks::needle_black);
  disc(cr, centre, radius * 0.3, {44, 44, 46});
}

void polygon(cairo_t* cr, std::initializer_list<Point> points, Ink ink) {
  fill(cr, ink, [&] {
    for (const Point& p : points) cairo_line_to(cr, p.x, p.y);
    cairo_close_path(cr);
  });
}

}  // namespace

void draw_long_needle(cairo_t* cr) {
  const NeedleShape& n = long_needle_shape;
  const double y = n.pivot.y;
  // Rows 6 to 10 are the 5-pixel bar and blade; rows 7 to 9 the fine tip.
  polygon(cr, {{8, y - 2.5}, {61.5, y - 2.5}, {61.5, y + 2.5}, {8, y + 2.5}}, inks::needle_black);
  needle_boss(cr, {8, y}, 8.5);  // the counterweight
  needle_boss(cr, n.pivot, 8.5);
  polygon(cr, {{61.5, y - 2.5}, {132.5, y - 2.5}, {132.5, y + 2.5}, {61.5, y + 2.5}}, inks::cream);
  polygon(cr,
          {{132.5, y - 2.5},
           {134.5, y - 1.5},
           {n.tip.x + 0.5, y - 1.5},
           {n.tip.x + 0.5, y + 1.5},
           {134.5, y + 1.5},
           {132.5, y + 2.5}},
          inks::white);
}

void draw_short_needle(cairo_t* cr) {
  const NeedleShape& n = short_needle_shape;
  const double y = n.pivot.y;
  const double tip = n.tip.x + 0.5;
  // The tail narrows from the hub to the left edge; a neck as high as the
  // blade's root joins the hub to the blade.
  polygon(cr, {{-0.5, y - 2.5}, {n.pivot.x, y - 3.5}, {n.pivot.x, y + 3.5}, {-0.5, y + 2.5}}, inks::needle_black);
  polygon(cr, {{n.pivot.x, y - 3.5}, {39, y - 3.5}, {39, y + 3.5}, {n.pivot.x, y + 3.5}}, inks::needle_black);
  needle_boss(cr, n.pivot, 8.5);

  // The leaf: 7 high at its root (x = 39), 13 at its widest (x = 75), closing
  // to a blunt point one pixel high at the tip.
  fill(cr, inks::cream, [&] {
    cairo_move_to(cr, 38.5, y - 3.5);
    cairo_curve_to(cr, 52, y - 4.6, 63, y - 6.5, 75, y - 6.5);
    cairo_curve_to(cr, 85, y - 6.5, 91, y - 3.2, tip - 1, y - 0.7);
    cairo_line_to(cr, tip, y - 0.5);
    cairo_line_to(cr, tip, y + 0.5);
    cairo_line_to(cr, tip - 1, y + 0.7);
    cairo_curve_to(cr, 91, y + 3.2, 85, y + 6.5, 75, y + 6.5);
    cairo_curve_to(cr, 63, y + 6.5, 52, y + 4.6, 38.5, y + 3.5);
    cairo_close_path(cr);
  });
}

void draw_broad_needle(cairo_t* cr) {
  const NeedleShape& n = broad_needle_shape;
  const double y = n.pivot.y;
  const double top = y - 7.5, bottom = y + 7.5;  // rows 5 to 19
  polygon(cr, {{1.5, top}, {71.5, top}, {71.5, bottom}, {1.5, bottom}}, inks::needle_black);
  needle_boss(cr, {14, y}, 12);  // the counterweight
  needle_boss(cr, n.pivot, 12);

  // The blade, white along its middle and shaded grey towards both edges, as
  // high as the bar to x = 135, then tapering to a 3-pixel tip.
  const Ink edge{140, 140, 138};
  fill(cr,
       with_stops(cairo_pattern_create_linear(0, top, 0, bottom),
                  {{0.0, edge}, {0.3, inks::white}, {0.7, inks::white}, {1.0, edge}}),
       [&] {
         cairo_move_to(cr, 71.5, top);
         cairo_line_to(cr, 135.5, top);
         cairo_line_to(cr, n.tip.x + 0.5, y - 1.5);
         cairo_line_to(cr, n.tip.x + 0.5, y + 1.5);
         cairo_line_to(cr, 135.5, bottom);
         cairo_line_to(cr, 71.5, bottom);
         cairo_close_path(cr);
       });
}

Picture long_needle(std::uint16_t id) { return {.id = id, .size = long_needle_shape.size, .draw = draw_long_needle}; }
Picture short_needle(std::uint16_t id) {
  return {.id = id, .size = short_needle_shape.size, .draw = draw_short_needle};
}
Picture broad_needle(std::uint16_t id) {
  return {.id = id, .size = broad_needle_shape.size, .draw = draw_broad_needle};
}

// ---------------------------------------------------------------------------
// Directions from a gauge's own records

double table_direction(PIXPOINT centre, std::span<const NONLINEARITY> table, double value) {
  return panel::shown_direction(panel::calibrated_angle(centre, table.data(), table.size(), value));
}

const GAUGEHDR& linked_gauge(const std::string& name) {
  for (const PGAUGEHDR gauge : Linkage.gauge_header_ptr) {
    if (!gauge) break;
    if (name == gauge->gauge_name) return *gauge;
  }
  throw std::runtime_error("no gauge \"" + name + "\" in the gauge table");
}

double table_direction(const std::string& gauge_name, double value, int needle_index) {
  const GAUGEHDR& gauge = linked_gauge(gauge_name);
  // The tree is a chain from the background up; its needles in that order.
  for (PELEMENT_HEADER e = gauge.elements_list ? gauge.elements_list[0] : nullptr; e;
       e = e->next_element ? e->next_element[0] : nullptr) {
    if (e->element_type != ELEMENT_TYPE_NEEDLE || needle_index-- > 0) continue;
    const auto& needle = *reinterpret_cast<const ELEMENT_NEEDLE*>(e);
    return table_direction(e->position, {needle.nonlinearity_table, needle.nonlinearity_table_size}, value);
  }
  throw std::runtime_error("gauge \"" + gauge_name + "\" has no such needle");
}

}  // namespace zavran::artwork
