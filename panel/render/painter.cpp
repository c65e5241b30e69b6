#include "panel/render/painter.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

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
// The painter's frames are composited with pixman directly, as cairo's image
// backend composites the same paints: cairo makes a pixman image (and a
// transform) for every paint it composites, where here each picture's images
// are made once. The pixels are cairo's own, so each step below is the one
// cairo takes: the paint's matrix built as cairo builds the inverse of its
// transformation, its filter reduced and its bounds taken as cairo takes them,
// the matrix handed to pixman in 16.16 fixed point split from a whole-pixel
// offset, corrected at the centre of the composite.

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

// A picture over target at whole-pixel offset (x, y), within clip.
void composite_at(pixman_image_t* target, pixman_image_t* picture, int x, int y, const PixelRect& clip) {
  const PixelRect b = intersection(clip, {x, y, pixman_image_get_width(picture), pixman_image_get_height(picture)});
  if (empty(b)) return;
  pixman_image_composite32(PIXMAN_OP_OVER, picture, nullptr, target, b.x - x, b.y - y, 0, 0, b.x, b.y, b.width, b.height);
}

// A needle over target within clip, turned as draw_needle turns it: its
// matrix is the inverse of draw_needle's transformation, built step by step as
// cairo builds it.
void composite_needle(pixman_image_t* target, const GaugeView& v, const panel::DisplayElement& e, const PixelRect& clip) {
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
  const int w = pixman_image_get_width(p.plain), h = pixman_image_get_height(p.plain);
  const PixelRect b = intersection(clip, painted_box(m, w, h, nearest));
  if (empty(b)) return;
  pixman_transform_t t;
  int ix = 0, iy = 0;
  pixman_image_t* picture = p.plain;
  switch (hand_over(m, nearest, b.x + b.width / 2., b.y + b.height / 2., t, ix, iy)) {
    case Handed::nothing: return;
    case Handed::offset_only: break;
    case Handed::transform:
      picture = p.turned;
      pixman_image_set_transform(picture, &t);
      pixman_image_set_filter(picture, nearest ? PIXMAN_FILTER_NEAREST : PIXMAN_FILTER_BILINEAR, nullptr, 0);
      break;
  }
  pixman_image_composite32(PIXMAN_OP_OVER, picture, nullptr, target, b.x + ix, b.y + iy, 0, 0, b.x, b.y, b.width,
                           b.height);
}

// One element over target within clip, as draw_element draws it clipped.
void composite_element(pixman_image_t* target, const GaugeView& v, const panel::DisplayElement& e, const PixelRect& clip) {
  if (e.kind == panel::ElementKind::needle) {
    composite_needle(target, v, e, clip);
    return;
  }
  const Layer layer = v.art->layer(shown_bitmap(e), e.transparent(), e.position, v.sx, v.sy);
  composite_at(target, layer.image, v.rect.x + layer.x, v.rect.y + layer.y, clip);
}

// Copies the pixels of r from one picture to another of the same size and
// format (four bytes a pixel).
void copy_pixels(cairo_surface_t* from, cairo_surface_t* to, const PixelRect& r) {
  const int stride = cairo_image_surface_get_stride(from);
  const unsigned char* source = cairo_image_surface_get_data(from);
  unsigned char* target = cairo_image_surface_get_data(to);
  const std::size_t offset = static_cast<std::size_t>(r.x) * 4, bytes = static_cast<std::size_t>(r.width) * 4;
  for (int y = r.y; y < r.y + r.height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + offset;
    std::memcpy(target + row, source + row, bytes);
  }
}

}  // namespace

PanelPainter::PanelPainter(int width, int height, Backdrop backdrop)
    : width_(width),
      height_(height),
      backdrop_(backdrop),
      backdrop_surface_(make_surface(CAIRO_FORMAT_RGB24, width, height)),
      base_(make_surface(CAIRO_FORMAT_RGB24, width, height)),
      frame_(make_surface(CAIRO_FORMAT_RGB24, width, height)),
      base_image_(pixman_image_of(base_.get())),
      frame_image_(pixman_image_of(frame_.get())) {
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
  damage_.reserve(64);
  base_damage_.reserve(64);
}

long long PanelPainter::damaged_pixels() const {
  long long pixels = 0;
  for (const PixelRect& r : damage_) pixels += static_cast<long long>(r.width) * r.height;
  return pixels;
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
// an earlier one overlaps, since that one is drawn over the base), then every
// element's box, the base and the frame drawn whole.
void PanelPainter::lay_out(std::span<const GaugeView> views) {
  layout_.clear();
  shown_.clear();
  for (std::size_t i = 0; i < views.size(); ++i) {
    const GaugeView& v = views[i];
    Layout l{.gauge = v.gauge,
             .art = v.art,
             .rect = v.rect,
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
    for (const panel::DisplayElement& e : v.gauge->elements) shown_.push_back(shown_of(v, e));
    layout_.push_back(l);
  }
  const PixelRect whole{0, 0, width_, height_};
  redraw_base(views, whole);
  redraw_frame(views, whole);
  damage_.assign(1, whole);
  layout_valid_ = true;
}

PanelPainter::Shown PanelPainter::shown_of(const GaugeView& v, const panel::DisplayElement& e) {
  const bool needle = e.kind == panel::ElementKind::needle;
  return {.kind = e.kind,
          .bitmap = shown_bitmap(e),
          .flags = e.flags,
          .position = e.position,
          .pivot = needle ? e.pivot : PIXPOINT{},
          .direction = needle ? e.direction : 0,
          .box = element_box(v, e)};
}

void PanelPainter::add_damage(PixelRect r, bool in_base) {
  r = intersection(r, {0, 0, width_, height_});
  if (empty(r)) return;
  damage_.push_back(r);
  if (in_base) base_damage_.push_back(r);
}

// Every element whose picture, position, turn or visibility changed damages
// its old box and its new one; in the base too when the base keeps it.
void PanelPainter::find_damage(std::span<const GaugeView> views) {
  damage_.clear();
  base_damage_.clear();
  for (std::size_t i = 0; i < views.size(); ++i) {
    const Layout& l = layout_[i];
    for (std::size_t k = 0; k < l.count; ++k) {
      const panel::DisplayElement& e = views[i].gauge->elements[k];
      Shown& was = shown_[l.first + k];
      const bool needle = e.kind == panel::ElementKind::needle;
      const Shown probe{.kind = e.kind,
                        .bitmap = shown_bitmap(e),
                        .flags = e.flags,
                        .position = e.position,
                        .pivot = needle ? e.pivot : PIXPOINT{},
                        .direction = needle ? e.direction : 0,
                        .box = {}};
      if (was.same_picture(probe)) continue;
      const Shown now = shown_of(views[i], e);
      add_damage(was.box, k < l.base_count);
      add_damage(now.box, k < l.base_count);
      was = now;
    }
  }
  merge_overlapping(base_damage_);
  merge_overlapping(damage_);
  take_in_needles(views);
}

// A turned picture is sampled along each row from where its drawing starts, a
// step at a time: started elsewhere, the steps round differently and a pixel
// may come out a shade apart. So a damaged rectangle reaching into a needle's
// box takes in the whole box, and the needle's rows start where they start in
// a full drawing.
void PanelPainter::take_in_needles(std::span<const GaugeView> views) {
  for (bool widened = true; widened;) {
    widened = false;
    for (PixelRect& r : damage_)
      for (std::size_t i = 0; i < views.size(); ++i) {
        const Layout& l = layout_[i];
        if (!overlaps(l.rect, r)) continue;
        for (std::size_t k = l.base_count; k < l.count; ++k) {
          const PixelRect& box = shown_[l.first + k].box;
          if (shown_[l.first + k].kind != panel::ElementKind::needle || !overlaps(box, r)) continue;
          const PixelRect both = bounding(r, box);
          if (both == r) continue;
          r = both;
          widened = true;
        }
      }
    if (widened) merge_overlapping(damage_);
  }
}

void PanelPainter::draw_view(pixman_image_t* target, const GaugeView& v, const Layout& l, std::size_t first,
                             std::size_t end, const PixelRect& r) {
  const PixelRect clip = intersection(v.rect, r);
  if (empty(clip) || first >= end) return;
  for (std::size_t k = first; k < end; ++k) {
    const panel::DisplayElement& e = v.gauge->elements[k];
    if (!e.hidden() && overlaps(shown_[l.first + k].box, clip)) composite_element(target, v, e, clip);
  }
}

void PanelPainter::redraw_base(std::span<const GaugeView> views, const PixelRect& r) {
  copy_pixels(backdrop_surface_.get(), base_.get(), r);
  for (std::size_t i = 0; i < views.size(); ++i)
    draw_view(base_image_.get(), views[i], layout_[i], 0, layout_[i].base_count, r);
  cairo_surface_mark_dirty_rectangle(base_.get(), r.x, r.y, r.width, r.height);
}

void PanelPainter::redraw_frame(std::span<const GaugeView> views, const PixelRect& r) {
  copy_pixels(base_.get(), frame_.get(), r);
  for (std::size_t i = 0; i < views.size(); ++i)
    draw_view(frame_image_.get(), views[i], layout_[i], layout_[i].base_count, layout_[i].count, r);
  cairo_surface_mark_dirty_rectangle(frame_.get(), r.x, r.y, r.width, r.height);
}

cairo_surface_t* PanelPainter::paint(std::span<const GaugeView> views) { return paint(views, false); }

cairo_surface_t* PanelPainter::paint(std::span<const GaugeView> views, bool whole) {
  if (!same_layout(views)) {
    lay_out(views);
    return frame_.get();
  }
  find_damage(views);
  for (const PixelRect& r : base_damage_) redraw_base(views, r);
  if (whole) damage_.assign(1, PixelRect{0, 0, width_, height_});
  // The base's damage lies within the frame's: each base box is also a frame box.
  for (const PixelRect& r : damage_) redraw_frame(views, r);
  return frame_.get();
}

cairo_surface_t* PanelPainter::paint_whole(std::span<const GaugeView> views) { return paint(views, true); }

}  // namespace zavran::render
