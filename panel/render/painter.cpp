#include "panel/render/painter.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include <pixman.h>

namespace zavran::render {
namespace {

// The picture an element shows: an icon its base id plus its state.
std::uint16_t shown_bitmap(const panel::DisplayElement& e) {
  return static_cast<std::uint16_t>(e.kind == panel::ElementKind::icon ? e.bitmap + e.state : e.bitmap);
}

// A needle: the bitmap lies along +x from its pivot (3 o'clock, direction 90),
// so it turns by direction - 90 degrees, clockwise on the screen. Pixel centres
// are matched: the pivot pixel's centre sits on the position pixel's centre.
void draw_needle(cairo_t* cr, const GaugeView& v, const panel::DisplayElement& e) {
  const NeedlePicture p = v.art->needle(e.bitmap, e.transparent(), v.sx, v.sy);
  cairo_save(cr);
  cairo_translate(cr, v.rect.x, v.rect.y);
  cairo_scale(cr, v.sx, v.sy);
  cairo_translate(cr, e.position.x + 0.5, e.position.y + 0.5);
  cairo_rotate(cr, (e.direction - 90) * std::numbers::pi / 180);
  cairo_translate(cr, -(e.pivot.x + 0.5), -(e.pivot.y + 0.5));
  if (p.factor != 1) cairo_scale(cr, 1 / p.factor, 1 / p.factor);
  cairo_set_source_surface(cr, p.surface, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace

bool overlaps(const PixelRect& a, const PixelRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

PixelRect intersection(const PixelRect& a, const PixelRect& b) {
  const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  if (x1 <= x0 || y1 <= y0) return {x0, y0, 0, 0};
  return {x0, y0, x1 - x0, y1 - y0};
}

PixelRect bounding(const PixelRect& a, const PixelRect& b) {
  if (empty(a)) return b;
  if (empty(b)) return a;
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

void merge_overlapping(std::vector<PixelRect>& rects) {
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < rects.size() && !merged; ++i)
      for (std::size_t j = i + 1; j < rects.size(); ++j)
        if (overlaps(rects[i], rects[j])) {
          rects[i] = bounding(rects[i], rects[j]);
          rects[j] = rects.back();
          rects.pop_back();
          merged = true;
          break;
        }
  }
}

GaugeView view_of(ModuleArt& art, const panel::DisplayGauge& gauge, PixelRect rect) {
  if (gauge.elements.empty()) throw RenderError("\"" + gauge.name + "\" has no elements to draw");
  const panel::Bitmap& face = art.bitmap(gauge.elements.front().bitmap);
  return {.art = &art,
          .gauge = &gauge,
          .rect = rect,
          .sx = static_cast<double>(rect.width) / face.width,
          .sy = static_cast<double>(rect.height) / face.height};
}

void draw_element(cairo_t* cr, const GaugeView& v, const panel::DisplayElement& e) {
  if (e.kind == panel::ElementKind::needle) {
    draw_needle(cr, v, e);
    return;
  }
  const Layer layer = v.art->layer(shown_bitmap(e), e.transparent(), e.position, v.sx, v.sy);
  cairo_set_source_surface(cr, layer.surface, v.rect.x + layer.x, v.rect.y + layer.y);
  cairo_paint(cr);
}

void draw_elements(cairo_t* cr, const GaugeView& v, std::size_t first, std::size_t end) {
  const auto& elements = v.gauge->elements;
  if (first >= end) return;
  cairo_save(cr);
  cairo_rectangle(cr, v.rect.x, v.rect.y, v.rect.width, v.rect.height);
  cairo_clip(cr);
  for (std::size_t i = first; i < end && i < elements.size(); ++i)
    if (!elements[i].hidden()) draw_element(cr, v, elements[i]);
  cairo_restore(cr);
}

PixelRect element_box(const GaugeView& v, const panel::DisplayElement& e) {
  if (e.kind != panel::ElementKind::needle) {
    const Layer layer = v.art->layer(shown_bitmap(e), e.transparent(), e.position, v.sx, v.sy);
    return intersection(v.rect, {v.rect.x + layer.x, v.rect.y + layer.y, cairo_image_surface_get_width(layer.surface),
                                 cairo_image_surface_get_height(layer.surface)});
  }
  // The picture's corners turned as draw_needle turns them, then as far again
  // as bilinear sampling reaches: one of the turned picture's pixels.
  const panel::Bitmap& b = v.art->bitmap(e.bitmap);
  const NeedlePicture p = v.art->needle(e.bitmap, e.transparent(), v.sx, v.sy);
  const double turn = (e.direction - 90) * std::numbers::pi / 180;
  const double c = std::cos(turn), s = std::sin(turn);
  double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  for (const double qx : {-(e.pivot.x + 0.5), b.width - (e.pivot.x + 0.5)})
    for (const double qy : {-(e.pivot.y + 0.5), b.height - (e.pivot.y + 0.5)}) {
      const double x = v.rect.x + v.sx * (e.position.x + 0.5 + c * qx - s * qy);
      const double y = v.rect.y + v.sy * (e.position.y + 0.5 + s * qx + c * qy);
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  const double reach = std::max(v.sx, v.sy) / p.factor + 1;
  // A needle turned by an absurd amount is still a needle on its face; a box
  // beyond the int range would be the face's anyway.
  const auto edge = [](double d) { return static_cast<int>(std::clamp(d, -1e9, 1e9)); };
  const int x0 = edge(std::floor(left - reach)), y0 = edge(std::floor(top - reach));
  return intersection(v.rect, {x0, y0, edge(std::ceil(right + reach)) - x0, edge(std::ceil(bottom + reach)) - y0});
}

Surface picture_of_gauge(ModuleArt& art, const panel::DisplayGauge& gauge, double scale) {
  if (gauge.elements.empty()) throw RenderError("\"" + gauge.name + "\" has no elements to draw");
  const panel::Bitmap& face = art.bitmap(gauge.elements.front().bitmap);
  const PixelRect rect{.width = std::max(1, static_cast<int>(std::lround(face.width * scale))),
                       .height = std::max(1, static_cast<int>(std::lround(face.height * scale)))};
  Surface picture = make_surface(CAIRO_FORMAT_ARGB32, rect.width, rect.height);
  Context cr = make_context(picture.get());
  draw_gauge(cr.get(), view_of(art, gauge, rect));
  cairo_surface_flush(picture.get());
  return picture;
}

// ---------------------------------------------------------------------------
// The painter's frames hold the pixels cairo's image backend gives the same
// paints, each laid only where it can change something. Where a paint samples
// its picture is worked out step by step as cairo works it out: the paint's
// matrix built as cairo builds the inverse of its transformation, its filter
// reduced and its bounds taken as cairo takes them, the matrix in 16.16 fixed
// point split from a whole-pixel offset as cairo hands it to pixman, corrected
// at the centre of the paint's bounds within its gauge's rectangle (where a
// drawing of the whole window composites it). Each pixel then samples the
// picture and is laid over the frame as pixman does it (blend.h), at a place
// of its own whatever span it is drawn in.

namespace {

// Cairo's conversion to fixed point: rounded to the nearest step (ties to
// even), the low 32 bits kept.
template <int fraction_bits>
std::int32_t to_fixed(double d) {
  const double sum = d + static_cast<double>(1LL << (52 - fraction_bits)) * 1.5;
  std::uint64_t bits = 0;
  std::memcpy(&bits, &sum, sizeof bits);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
}
constexpr auto fixed_16_16 = to_fixed<16>;
constexpr auto fixed_24_8 = to_fixed<8>;
bool whole_24_8(double d) { return (fixed_24_8(d) & 0xFF) == 0; }

// The largest translation pixman takes in a matrix.
constexpr double pixman_max_int = 32767;

bool is_translation(const cairo_matrix_t& m) { return m.xx == 1 && m.yx == 0 && m.xy == 0 && m.yy == 1; }

// Turns by quarters and flips only, the determinant near one.
bool has_unity_scale(const cairo_matrix_t& m) {
  constexpr double epsilon = 1.0 / 256;
  const double det = m.xx * m.yy - m.yx * m.xy;
  if (std::fabs(det * det - 1.0) < epsilon) {
    if (std::fabs(m.xy) < epsilon && std::fabs(m.yx) < epsilon) return true;
    if (std::fabs(m.xx) < epsilon && std::fabs(m.yy) < epsilon) return true;
  }
  return false;
}

bool is_pixel_exact(const cairo_matrix_t& m) { return has_unity_scale(m) && whole_24_8(m.x0) && whole_24_8(m.y0); }

// Whether m translated by the offset is a pixman offset alone; if so, the offset.
bool is_pixman_translation(const cairo_matrix_t& m, bool nearest, int& x_offset, int& y_offset) {
  if (!is_translation(m)) return false;
  if (m.x0 == 0 && m.y0 == 0) return true;
  double tx = m.x0 + x_offset, ty = m.y0 + y_offset;
  if (nearest) {
    tx = std::ceil(tx - 0.5), ty = std::ceil(ty - 0.5);
  } else if (tx != std::floor(tx) || ty != std::floor(ty)) {
    return false;
  }
  if (std::fabs(tx) > pixman_max_int || std::fabs(ty) > pixman_max_int) return false;
  x_offset = static_cast<int>(tx), y_offset = static_cast<int>(ty);
  return true;
}

// m in 16.16, adjusted so that pixman and cairo agree at (xc, yc). False when
// it does not fit.
bool to_pixman(const cairo_matrix_t& m, pixman_transform_t& t, double xc, double yc) {
  t = {{{fixed_16_16(m.xx), fixed_16_16(m.xy), fixed_16_16(m.x0)},
        {fixed_16_16(m.yx), fixed_16_16(m.yy), fixed_16_16(m.y0)},
        {0, 0, pixman_fixed_1}}};
  if (has_unity_scale(m)) return true;
  for (const double d : {m.xx, m.xy, m.x0, m.yx, m.yy, m.y0})
    if (std::fabs(d) > pixman_max_int) return false;
  cairo_matrix_t inverse = m;
  if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return true;
  for (int i = 0; i < 5; ++i) {
    pixman_vector_t v{{fixed_16_16(xc), fixed_16_16(yc), pixman_fixed_1}};
    if (!pixman_transform_point_3d(&t, &v)) return true;
    double x = pixman_fixed_to_double(v.vector[0]), y = pixman_fixed_to_double(v.vector[1]);
    cairo_matrix_transform_point(&inverse, &x, &y);
    x -= xc, y -= yc;
    cairo_matrix_transform_distance(&m, &x, &y);
    const pixman_fixed_t dx = fixed_16_16(x), dy = fixed_16_16(y);
    t.matrix[0][2] -= dx;
    t.matrix[1][2] -= dy;
    if (dx == 0 && dy == 0) return true;
  }
  return true;
}

// What a composite hands pixman for a paint through matrix m (device to
// picture): a transform, or none (an offset alone), and the offset. Nothing
// when the matrix cannot be handed over.
enum class Handed { offset_only, transform, nothing };
Handed hand_over(const cairo_matrix_t& matrix, bool nearest, double xc, double yc, pixman_transform_t& t, int& ix,
                 int& iy) {
  ix = iy = 0;
  if (is_pixman_translation(matrix, nearest, ix, iy)) return Handed::offset_only;
  cairo_matrix_t m = matrix;
  if (m.x0 != 0.0 || m.y0 != 0.0) {
    // The translation split between the matrix and the offset, the larger
    // part of it in the offset, which has more room.
    double tx = m.x0, ty = m.y0, norm = std::max(std::fabs(tx), std::fabs(ty));
    for (int i = -1; i < 2; i += 2)
      for (int j = -1; j < 2; j += 2) {
        double den = (m.xx + i) * (m.yy + j) - m.xy * m.yx;
        if (std::fabs(den) < DBL_EPSILON) continue;
        double x = m.y0 * m.xy - m.x0 * (m.yy + j);
        double y = m.x0 * m.yx - m.y0 * (m.xx + i);
        den = 1 / den;
        x *= den;
        y *= den;
        const double new_norm = std::max(std::fabs(x), std::fabs(y));
        if (norm > new_norm) norm = new_norm, tx = x, ty = y;
      }
    tx = std::floor(tx);
    ty = std::floor(ty);
    ix = static_cast<int>(-tx);
    iy = static_cast<int>(-ty);
    cairo_matrix_translate(&m, tx, ty);
  }
  return to_pixman(m, t, xc, yc) ? Handed::transform : Handed::nothing;
}

// The device pixels a picture of w x h painted through m (device to picture)
// is bounded by, as cairo bounds it: where the picture is enlarged, half a
// picture pixel beyond its edges (bilinear sampling blurs them out that far),
// elsewhere half a device pixel, each edge rounded to the nearest pixel edge.
PixelRect painted_box(const cairo_matrix_t& m, int w, int h, bool nearest) {
  double x1 = 0, y1 = 0, x2 = w, y2 = h;
  bool round_x = nearest, round_y = nearest;
  if (nearest) {
    // Where a sample falls on a pixel edge, either pixel.
    x1 -= 0.004, y1 -= 0.004, x2 += 0.004, y2 += 0.004;
  } else {
    if (std::hypot(m.xx, m.yx) < 1.0) x1 -= 0.5, x2 += 0.5, round_x = true;
    if (std::hypot(m.xy, m.yy) < 1.0) y1 -= 0.5, y2 += 0.5, round_y = true;
  }
  if (is_translation(m)) {
    x1 -= m.x0, x2 -= m.x0;
    y1 -= m.y0, y2 -= m.y0;
  } else {
    cairo_matrix_t inverse = m;
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return {};
    if (inverse.xy == 0 && inverse.yx == 0) {
      // Scale and translation: the two extreme corners.
      if (inverse.xx != 1) {
        const double a = x1 * inverse.xx, b = x2 * inverse.xx;
        x1 = std::min(a, b), x2 = std::max(a, b);
      }
      if (inverse.x0 != 0) x1 += inverse.x0, x2 += inverse.x0;
      if (inverse.yy != 1) {
        const double a = y1 * inverse.yy, b = y2 * inverse.yy;
        y1 = std::min(a, b), y2 = std::max(a, b);
      }
      if (inverse.y0 != 0) y1 += inverse.y0, y2 += inverse.y0;
    } else {
      double xs[4] = {x1, x2, x1, x2}, ys[4] = {y1, y1, y2, y2};
      for (int i = 0; i < 4; ++i) cairo_matrix_transform_point(&inverse, &xs[i], &ys[i]);
      x1 = x2 = xs[0], y1 = y2 = ys[0];
      for (int i = 1; i < 4; ++i) {
        if (xs[i] < x1) x1 = xs[i];
        if (xs[i] > x2) x2 = xs[i];
        if (ys[i] < y1) y1 = ys[i];
        if (ys[i] > y2) y2 = ys[i];
      }
    }
  }
  if (!round_x) x1 -= 0.5, x2 += 0.5;
  if (!round_y) y1 -= 0.5, y2 += 0.5;
  // Rounded halves up, within the range cairo's rectangles take.
  constexpr double low = INT_MIN >> 8, high = INT_MAX >> 8;
  const auto edge = [](double d, double limit) {
    return static_cast<int>(d < low || d > high ? limit : std::floor(d + 0.5));
  };
  const int left = edge(x1, low), top = edge(y1, low), right = edge(x2, high), bottom = edge(y2, high);
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

// The sample of device pixel (x, y) as pixman's composite finds it: the
// pixel's centre, offset by (ix, iy), through t, whose integer products are
// exact and whose halves are rounded once (pixman_transform_point_3d).
std::int64_t sample_base(const pixman_transform_t& t, int row, int ix, int iy) {
  const std::int64_t a = t.matrix[row][0], b = t.matrix[row][1];
  return a * ix + b * iy + t.matrix[row][2] + ((a * 0x8000 + b * 0x8000 + 0x8000) >> 16);
}

}  // namespace

PanelPainter::Sampling PanelPainter::sampling_of(const GaugeView& v, const panel::DisplayElement& e,
                                                 const PixelRect& clip) {
  const NeedlePicture p = v.art->needle(e.bitmap, e.transparent(), v.sx, v.sy);
  cairo_matrix_t m;
  cairo_matrix_init_identity(&m);
  const auto then = [&m](void (*init)(cairo_matrix_t*, double, double), double a, double b) {
    cairo_matrix_t step;
    init(&step, a, b);
    cairo_matrix_multiply(&m, &m, &step);
  };
  // Each of draw_needle's steps undone, in its order: cairo keeps the inverse
  // so, rather than inverting the whole.
  then(cairo_matrix_init_translate, -v.rect.x, -v.rect.y);
  then(cairo_matrix_init_scale, 1 / v.sx, 1 / v.sy);
  then(cairo_matrix_init_translate, -(e.position.x + 0.5), -(e.position.y + 0.5));
  cairo_matrix_t turn;
  cairo_matrix_init_rotate(&turn, -((e.direction - 90) * std::numbers::pi / 180));
  cairo_matrix_multiply(&m, &m, &turn);
  then(cairo_matrix_init_translate, -(-(e.pivot.x + 0.5)), -(-(e.pivot.y + 0.5)));
  if (p.factor != 1) {
    const double s = 1 / p.factor;
    then(cairo_matrix_init_scale, 1 / s, 1 / s);
  }
  // The picture's own matrix, placed at (0, 0), after them.
  then(cairo_matrix_init_translate, -0.0, -0.0);
  // A turn by quarters onto whole pixels needs no filter.
  const bool nearest = is_pixel_exact(m);
  int tx = 0, ty = 0;
  if (is_pixman_translation(m, nearest, tx, ty)) m.x0 = tx, m.y0 = ty;
  const int w = cairo_image_surface_get_width(p.surface), h = cairo_image_surface_get_height(p.surface);
  Sampling s{.picture = p.picture, .bounds = intersection(clip, painted_box(m, w, h, nearest))};
  if (empty(s.bounds)) return s;
  pixman_transform_t t;
  int ix = 0, iy = 0;
  switch (hand_over(m, nearest, s.bounds.x + s.bounds.width / 2., s.bounds.y + s.bounds.height / 2., t, ix, iy)) {
    case Handed::nothing: return s;
    case Handed::offset_only:
      // The picture's own pixels, at the offset: the nearest to each pixel's centre.
      s.mode = Sampling::Mode::nearest;
      s.at = {.ux = pixman_fixed_1,
              .uy = 0,
              .u0 = static_cast<std::int64_t>(ix) * pixman_fixed_1 + pixman_fixed_1 / 2,
              .vx = 0,
              .vy = pixman_fixed_1,
              .v0 = static_cast<std::int64_t>(iy) * pixman_fixed_1 + pixman_fixed_1 / 2};
      return s;
    case Handed::transform: break;
  }
  s.mode = nearest ? Sampling::Mode::nearest : Sampling::Mode::bilinear;
  s.at = {.ux = t.matrix[0][0],
          .uy = t.matrix[0][1],
          .u0 = sample_base(t, 0, ix, iy),
          .vx = t.matrix[1][0],
          .vy = t.matrix[1][1],
          .v0 = sample_base(t, 1, ix, iy)};
  return s;
}

// The pixels within the sampling's bounds whose samples lie within the
// picture's reach: each piece of its outline taken to device pixels through the
// inverse of the sampling (whose samples are exact), each row's span from the
// leftmost to the rightmost crossing of a piece's edges, a hair wider than
// exact so that no rounding of that inverse can leave out a pixel.
void PanelPainter::trace_footprint(Shown& s) {
  s.footprint.clear();
  s.box = {};
  const Sampling& g = s.sampling;
  if (g.mode == Sampling::Mode::none || !g.picture || g.picture->reach.empty()) return;
  const Picture& picture = *g.picture;
  constexpr double unit = pixman_fixed_1, hair = 1e-6;
  const double a = g.at.ux / unit, b = g.at.uy / unit, c = g.at.u0 / unit;
  const double d = g.at.vx / unit, e = g.at.vy / unit, f = g.at.v0 / unit;
  const double det = a * e - b * d;
  const PixelRect& r = g.bounds;
  if (det == 0) {
    for (int y = r.y; y < r.y + r.height; ++y) s.footprint.push_back({y, r.x, r.x + r.width});
    s.box = r;
    return;
  }
  // Whole pixels, within what an int holds: a sampling's inverse can reach far.
  const auto whole = [](double x) { return static_cast<int>(std::clamp(x, -1e9, 1e9)); };
  corners_.clear();
  double top = INFINITY, bottom = -INFINITY;
  for (const PicturePoint& p : picture.reach) {
    const double px = p.x - c, py = p.y - f;
    const PicturePoint q{(e * px - b * py) / det, (a * py - d * px) / det};
    corners_.push_back(q);
    top = std::min(top, q.y), bottom = std::max(bottom, q.y);
  }
  const int y0 = std::max(r.y, whole(std::ceil(top - hair)));
  const int y1 = std::min(r.y + r.height - 1, whole(std::floor(bottom + hair)));
  if (y1 < y0) return;
  const auto rows = static_cast<std::size_t>(y1 - y0 + 1);
  std::fill_n(left_.begin(), rows, INFINITY);
  std::fill_n(right_.begin(), rows, -INFINITY);
  double* const lefts = left_.data();
  double* const rights = right_.data();
  for (std::size_t piece = 0; piece + 1 < picture.reach_starts.size(); ++piece) {
    const std::uint32_t from = picture.reach_starts[piece], to = picture.reach_starts[piece + 1];
    for (std::uint32_t k = from; k < to; ++k) {
      const PicturePoint& p = corners_[k];
      const PicturePoint& q = corners_[k + 1 < to ? k + 1 : from];
      const int low = std::max(y0, whole(std::ceil(std::min(p.y, q.y) - hair)));
      const int high = std::min(y1, whole(std::floor(std::max(p.y, q.y) + hair)));
      // Within the edge's ends: a row a hair beyond one crosses it there.
      const double x_low = std::min(p.x, q.x), x_high = std::max(p.x, q.x);
      const double slope = p.y == q.y ? 0 : (q.x - p.x) / (q.y - p.y);
      for (int y = low; y <= high; ++y) {
        const double x = p.y == q.y ? x_low : std::clamp(p.x + (y - p.y) * slope, x_low, x_high);
        const auto i = static_cast<std::size_t>(y - y0);
        lefts[i] = std::min(lefts[i], x);
        rights[i] = std::max(rights[i], p.y == q.y ? x_high : x);
      }
    }
  }
  // Each row's span within the bounds, in whole pixels.
  const double bound_left = r.x, bound_right = r.x + r.width - 1;
  int left = INT_MAX, right = INT_MIN;
  for (int y = y0; y <= y1; ++y) {
    const auto i = static_cast<std::size_t>(y - y0);
    const double from = std::max(lefts[i] - hair, bound_left), to = std::min(rights[i] + hair, bound_right);
    if (from > to) continue;
    const int x0 = static_cast<int>(std::ceil(from)), x1 = static_cast<int>(std::floor(to)) + 1;
    if (x0 >= x1) continue;
    s.footprint.push_back({y, x0, x1});
    left = std::min(left, x0), right = std::max(right, x1);
  }
  if (!s.footprint.empty())
    s.box = {left, s.footprint.front().y, right - left, s.footprint.back().y - s.footprint.front().y + 1};
}

PanelPainter::PanelPainter(int width, int height, Backdrop backdrop)
    : width_(width),
      height_(height),
      backdrop_(backdrop),
      backdrop_surface_(make_surface(CAIRO_FORMAT_RGB24, width, height)),
      base_(make_surface(CAIRO_FORMAT_RGB24, width, height)),
      frame_(make_surface(CAIRO_FORMAT_RGB24, width, height)),
      damage_(height),
      base_damage_(height),
      left_(static_cast<std::size_t>(height)),
      right_(static_cast<std::size_t>(height)) {
  stride_pixels_ = static_cast<std::size_t>(cairo_image_surface_get_stride(frame_.get()) / 4);
  Context cr = make_context(backdrop_surface_.get());
  const std::uint32_t c = backdrop_.colour;
  cairo_set_source_rgb(cr.get(), ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
  cairo_paint(cr.get());
  if (backdrop_.picture) {
    const int pw = cairo_image_surface_get_width(backdrop_.picture);
    const int ph = cairo_image_surface_get_height(backdrop_.picture);
    cairo_scale(cr.get(), static_cast<double>(width_) / pw, static_cast<double>(height_) / ph);
    cairo_set_source_surface(cr.get(), backdrop_.picture, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr.get()), CAIRO_EXTEND_PAD);
    cairo_paint(cr.get());
  }
  cairo_surface_flush(backdrop_surface_.get());
  cairo_surface_flush(base_.get());
  cairo_surface_flush(frame_.get());
  rects_.reserve(64);
  corners_.reserve(64);
}

bool PanelPainter::same_layout(std::span<const GaugeView> views) const {
  if (!layout_valid_ || views.size() != layout_.size()) return false;
  for (std::size_t i = 0; i < views.size(); ++i) {
    const GaugeView& v = views[i];
    const Layout& l = layout_[i];
    if (v.gauge != l.gauge || v.art != l.art || v.rect != l.rect || v.sx != l.sx || v.sy != l.sy ||
        v.gauge->elements.size() != l.count)
      return false;
  }
  return true;
}

// The whole frame: which leading pictures the base keeps (none of a gauge that
// an earlier one overlaps, since that one is drawn over the base), then how
// every element is drawn and what it covers, the base and the frame drawn
// whole.
void PanelPainter::lay_out(std::span<const GaugeView> views) {
  layout_.clear();
  shown_.clear();
  const PixelRect window{0, 0, width_, height_};
  std::size_t spans = static_cast<std::size_t>(height_);
  for (std::size_t i = 0; i < views.size(); ++i) {
    const GaugeView& v = views[i];
    Layout l{.gauge = v.gauge,
             .art = v.art,
             .rect = v.rect,
             .clip = intersection(v.rect, window),
             .sx = v.sx,
             .sy = v.sy,
             .first = shown_.size(),
             .count = v.gauge->elements.size(),
             .base_count = 0};
    bool under_earlier = false;
    for (std::size_t j = 0; j < i && !under_earlier; ++j) under_earlier = overlaps(v.rect, views[j].rect);
    if (!under_earlier)
      while (l.base_count < l.count && v.gauge->elements[l.base_count].kind != panel::ElementKind::needle)
        ++l.base_count;
    for (const panel::DisplayElement& e : v.gauge->elements) {
      Shown& s = shown_.emplace_back();
      // A footprint lies within the gauge's rectangle, a span a row.
      if (e.kind == panel::ElementKind::needle) {
        s.footprint.reserve(static_cast<std::size_t>(l.clip.height));
        s.previous.reserve(static_cast<std::size_t>(l.clip.height));
      }
      refresh(s, v, l, e);
      // Its damage as it was and as it is, in the frame and the base.
      spans += 4 * static_cast<std::size_t>(l.clip.height);
    }
    layout_.push_back(l);
  }
  damage_.reserve(spans);
  base_damage_.reserve(spans);
  rects_.reserve(2 * shown_.size() + 1);
  pieces_.reserve(spans);
  layout_valid_ = true;
}

void PanelPainter::refresh(Shown& s, const GaugeView& v, const Layout& l, const panel::DisplayElement& e) {
  const bool needle = e.kind == panel::ElementKind::needle;
  s.kind = e.kind;
  s.bitmap = shown_bitmap(e);
  s.flags = e.flags;
  s.position = e.position;
  s.pivot = needle ? e.pivot : PIXPOINT{};
  s.direction = needle ? e.direction : 0;
  if (needle) {
    s.sampling = sampling_of(v, e, l.clip);
    std::swap(s.previous, s.footprint);
    trace_footprint(s);
    return;
  }
  const Layer layer = v.art->layer(s.bitmap, e.transparent(), e.position, v.sx, v.sy);
  s.picture = layer.picture;
  s.origin = {v.rect.x + layer.x, v.rect.y + layer.y};
  s.box = intersection(l.clip, {s.origin.x, s.origin.y, cairo_image_surface_get_width(layer.surface),
                                cairo_image_surface_get_height(layer.surface)});
}

namespace {

// Row by row, what two footprints (each a span a row, top to bottom) cover.
void add_union(SpanSet& set, std::span<const Span> a, std::span<const Span> b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i].y < b[j].y)) {
      set.add(a[i].y, a[i].x0, a[i].x1), ++i;
    } else if (i == a.size() || b[j].y < a[i].y) {
      set.add(b[j].y, b[j].x0, b[j].x1), ++j;
    } else if (a[i].x1 < b[j].x0 || b[j].x1 < a[i].x0) {
      set.add(a[i].y, a[i].x0, a[i].x1), set.add(b[j].y, b[j].x0, b[j].x1), ++i, ++j;
    } else {
      set.add(a[i].y, std::min(a[i].x0, b[j].x0), std::max(a[i].x1, b[j].x1)), ++i, ++j;
    }
  }
}

void add_rect(SpanSet& set, const PixelRect& r) {
  for (int y = r.y; y < r.y + r.height; ++y) set.add(y, r.x, r.x + r.width);
}

}  // namespace

// What a changed element covered (a picture: its box before) and covers.
void PanelPainter::add_change(const Shown& s, const PixelRect& before, bool in_base) {
  for (SpanSet* set : {&damage_, &base_damage_}) {
    if (set == &base_damage_ && !in_base) break;
    if (s.kind == panel::ElementKind::needle) {
      add_union(*set, s.previous, s.footprint);
    } else {
      add_rect(*set, before);
      add_rect(*set, s.box);
    }
  }
}

// Every element whose picture, position, turn or visibility changed damages
// what it covered and what it covers (and its rectangle, the box of both); in
// the base too when the base keeps it. Its footprint then lies wholly within
// the damage.
void PanelPainter::find_damage(std::span<const GaugeView> views) {
  damage_.clear();
  base_damage_.clear();
  rects_.clear();
  for (std::size_t i = 0; i < views.size(); ++i) {
    const Layout& l = layout_[i];
    for (std::size_t k = 0; k < l.count; ++k) {
      const panel::DisplayElement& e = views[i].gauge->elements[k];
      Shown& was = shown_[l.first + k];
      const bool needle = e.kind == panel::ElementKind::needle;
      was.within_damage = false;
      if (was.kind == e.kind && was.bitmap == shown_bitmap(e) && was.flags == e.flags &&
          was.position.x == e.position.x && was.position.y == e.position.y &&
          (!needle || (was.pivot.x == e.pivot.x && was.pivot.y == e.pivot.y && was.direction == e.direction)))
        continue;
      const PixelRect before = was.box;
      refresh(was, views[i], l, e);
      add_change(was, before, k < l.base_count);
      was.within_damage = true;
      const PixelRect both = bounding(before, was.box);
      if (!empty(both)) rects_.push_back(both);
    }
  }
  damage_.settle();
  base_damage_.settle();
  merge_overlapping(rects_);
}

void PanelPainter::composite(std::uint32_t* target, const Shown& s, const SpanSet& where) {
  const std::size_t stride = stride_pixels_;
  if (s.kind == panel::ElementKind::needle) {
    // Drawn whole where it changed; elsewhere where its footprint meets the spans.
    std::span<const Span> spans = s.footprint;
    long long pixels = 0;
    if (s.within_damage) {
      for (const Span& f : s.footprint) pixels += f.x1 - f.x0;
    } else {
      pieces_.clear();
      for (const Span& f : s.footprint)
        for (const Span& d : where.row(f.y)) {
          if (d.x1 <= f.x0) continue;
          if (d.x0 >= f.x1) break;
          pieces_.push_back({f.y, std::max(d.x0, f.x0), std::min(d.x1, f.x1)});
          pixels += pieces_.back().x1 - pieces_.back().x0;
        }
      spans = pieces_;
    }
    const Sampling& g = s.sampling;
    if (g.mode == Sampling::Mode::bilinear) {
      bilinear_over(target, stride, spans, g.at, g.picture->sampled);
    } else {
      nearest_over(target, stride, spans, g.at, g.picture->sampled);
    }
    work_.composited += pixels;
    work_.turned += pixels;
    return;
  }
  // A picture at a whole-pixel offset: its runs, where they meet the spans.
  const Picture& p = *s.picture;
  const int left = s.box.x, right = s.box.x + s.box.width;
  const auto* pixels = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(p.surface.get()));
  const auto picture_stride = static_cast<std::size_t>(cairo_image_surface_get_stride(p.surface.get()) / 4);
  for (int y = s.box.y; y < s.box.y + s.box.height; ++y) {
    const std::span<const Span> spans = where.row(y);
    if (spans.empty()) continue;
    const auto row = static_cast<std::size_t>(y - s.origin.y);
    const std::uint32_t* source = pixels + row * picture_stride;
    for (std::uint32_t r = p.row_runs[row]; r < p.row_runs[row + 1]; ++r) {
      const int run0 = std::max(left, s.origin.x + p.runs[r].x0), run1 = std::min(right, s.origin.x + p.runs[r].x1);
      for (const Span& d : spans) {
        if (d.x1 <= run0) continue;
        if (d.x0 >= run1) break;
        const int x0 = std::max(d.x0, run0), x1 = std::min(d.x1, run1);
        over_row(target + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x0),
                 source + (x0 - s.origin.x), x1 - x0);
        work_.composited += x1 - x0;
      }
    }
  }
}

// The spans of where: the backdrop (or, for the frame, the base) copied back,
// then every element over it, in order.
void PanelPainter::redraw(std::span<const GaugeView> views, bool base, const SpanSet& where) {
  if (where.empty()) return;
  cairo_surface_t* target = base ? base_.get() : frame_.get();
  cairo_surface_t* source = base ? backdrop_surface_.get() : base_.get();
  auto* to = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(target));
  const auto* from = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(source));
  int left = INT_MAX, right = INT_MIN;
  for (const Span& s : where.spans()) {
    const std::size_t at = static_cast<std::size_t>(s.y) * stride_pixels_ + static_cast<std::size_t>(s.x0);
    copy_row(to + at, from + at, s.x1 - s.x0);
    work_.copied += s.x1 - s.x0;
    left = std::min(left, s.x0), right = std::max(right, s.x1);
  }
  const int top = where.spans().front().y, bottom = where.spans().back().y + 1;
  const PixelRect reach{left, top, right - left, bottom - top};
  for (std::size_t i = 0; i < views.size(); ++i) {
    const Layout& l = layout_[i];
    if (!overlaps(l.clip, reach)) continue;
    const std::size_t first = base ? 0 : l.base_count, end = base ? l.base_count : l.count;
    for (std::size_t k = first; k < end; ++k) {
      const Shown& s = shown_[l.first + k];
      if (!(s.flags & IMAGE_HIDDEN) && overlaps(s.box, reach)) composite(to, s, where);
    }
  }
  cairo_surface_mark_dirty_rectangle(target, reach.x, reach.y, reach.width, reach.height);
}

void PanelPainter::fill(SpanSet& set) const {
  set.clear();
  for (int y = 0; y < height_; ++y) set.add(y, 0, width_);
  set.settle();
}

cairo_surface_t* PanelPainter::paint(std::span<const GaugeView> views) { return paint(views, false); }

cairo_surface_t* PanelPainter::paint(std::span<const GaugeView> views, bool whole) {
  work_ = {};
  if (!same_layout(views)) {
    lay_out(views);
    fill(base_damage_);
    whole = true;
  } else {
    find_damage(views);
  }
  redraw(views, true, base_damage_);
  if (whole) {
    fill(damage_);
    rects_.assign(1, PixelRect{0, 0, width_, height_});
    for (Shown& s : shown_) s.within_damage = true;
  }
  // The base's damage lies within the frame's: each of its spans is also the frame's.
  redraw(views, false, damage_);
  return frame_.get();
}

cairo_surface_t* PanelPainter::paint_whole(std::span<const GaugeView> views) { return paint(views, true); }

}  // namespace zavran::render
