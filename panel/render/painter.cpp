#include "panel/render/painter.h"

#include <algorithm>
#include <cmath>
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

namespace {

// Copies the pixels of r from one picture to another of the same size and
// format (four bytes a pixel).
void copy_pixels(cairo_surface_t* from, cairo_surface_t* to, const PixelRect& r) {
  cairo_surface_flush(from);
  cairo_surface_flush(to);
  const int stride = cairo_image_surface_get_stride(from);
  const unsigned char* source = cairo_image_surface_get_data(from);
  unsigned char* target = cairo_image_surface_get_data(to);
  const std::size_t offset = static_cast<std::size_t>(r.x) * 4, bytes = static_cast<std::size_t>(r.width) * 4;
  for (int y = r.y; y < r.y + r.height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + offset;
    std::memcpy(target + row, source + row, bytes);
  }
  cairo_surface_mark_dirty_rectangle(to, r.x, r.y, r.width, r.height);
}

}  // namespace

PanelPainter::PanelPainter(int width, int height, Backdrop backdrop)
    : width_(width),
      height_(height),
      backdrop_(backdrop),
      backdrop_surface_(make_surface(CAIRO_FORMAT_RGB24, width, height)),
      base_(make_surface(CAIRO_FORMAT_RGB24, width, height)),
      frame_(make_surface(CAIRO_FORMAT_RGB24, width, height)),
      base_cr_(make_context(base_.get())),
      frame_cr_(make_context(frame_.get())) {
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
  copy_pixels(backdrop_surface_.get(), base_.get(), whole);
  for (std::size_t i = 0; i < views.size(); ++i) draw_elements(base_cr_.get(), views[i], 0, layout_[i].base_count);
  cairo_surface_flush(base_.get());
  copy_pixels(base_.get(), frame_.get(), whole);
  for (std::size_t i = 0; i < views.size(); ++i)
    draw_elements(frame_cr_.get(), views[i], layout_[i].base_count, layout_[i].count);
  cairo_surface_flush(frame_.get());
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

// Rectangles that overlap are drawn once, as the box holding both; what is left
// holds the same pixels and no pixel twice.
void PanelPainter::merge(std::vector<PixelRect>& rects) {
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
  merge(base_damage_);
  merge(damage_);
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
    if (widened) merge(damage_);
  }
}

void PanelPainter::draw_view(cairo_t* cr, const GaugeView& v, const Layout& l, std::size_t first, std::size_t end,
                             const PixelRect& r) {
  const PixelRect clip = intersection(v.rect, r);
  if (empty(clip) || first >= end) return;
  cairo_save(cr);
  cairo_rectangle(cr, clip.x, clip.y, clip.width, clip.height);
  cairo_clip(cr);
  for (std::size_t k = first; k < end; ++k) {
    const panel::DisplayElement& e = v.gauge->elements[k];
    if (!e.hidden() && overlaps(shown_[l.first + k].box, clip)) draw_element(cr, v, e);
  }
  cairo_restore(cr);
}

void PanelPainter::redraw_base(std::span<const GaugeView> views, const PixelRect& r) {
  copy_pixels(backdrop_surface_.get(), base_.get(), r);
  for (std::size_t i = 0; i < views.size(); ++i)
    draw_view(base_cr_.get(), views[i], layout_[i], 0, layout_[i].base_count, r);
}

void PanelPainter::redraw_frame(std::span<const GaugeView> views, const PixelRect& r) {
  copy_pixels(base_.get(), frame_.get(), r);
  for (std::size_t i = 0; i < views.size(); ++i)
    draw_view(frame_cr_.get(), views[i], layout_[i], layout_[i].base_count, layout_[i].count, r);
}

cairo_surface_t* PanelPainter::paint(std::span<const GaugeView> views) { return paint(views, false); }

cairo_surface_t* PanelPainter::paint(std::span<const GaugeView> views, bool whole) {
  if (!same_layout(views)) {
    lay_out(views);
    return frame_.get();
  }
  find_damage(views);
  for (const PixelRect& r : base_damage_) redraw_base(views, r);
  cairo_surface_flush(base_.get());
  if (whole) damage_.assign(1, PixelRect{0, 0, width_, height_});
  // The base's damage lies within the frame's: each base box is also a frame box.
  for (const PixelRect& r : damage_) redraw_frame(views, r);
  cairo_surface_flush(frame_.get());
  return frame_.get();
}

cairo_surface_t* PanelPainter::paint_whole(std::span<const GaugeView> views) { return paint(views, true); }

}  // namespace zavran::render
