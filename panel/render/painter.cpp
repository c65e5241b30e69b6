#include "panel/render/painter.h"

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

GaugeView view_of(ModuleArt& art, const panel::DisplayGauge& gauge, PixelRect rect) {
  if (gauge.elements.empty()) throw RenderError("\"" + gauge.name + "\" has no elements to draw");
  const panel::Bitmap& face = art.bitmap(gauge.elements.front().bitmap);
  return {.art = &art,
          .gauge = &gauge,
          .rect = rect,
          .sx = static_cast<double>(rect.width) / face.width,
          .sy = static_cast<double>(rect.height) / face.height};
}

void draw_elements(cairo_t* cr, const GaugeView& v, std::size_t first, std::size_t end) {
  const auto& elements = v.gauge->elements;
  if (first >= end) return;
  cairo_save(cr);
  cairo_rectangle(cr, v.rect.x, v.rect.y, v.rect.width, v.rect.height);
  cairo_clip(cr);
  for (std::size_t i = first; i < end && i < elements.size(); ++i) {
    const panel::DisplayElement& e = elements[i];
    if (e.hidden()) continue;
    if (e.kind == panel::ElementKind::needle) {
      draw_needle(cr, v, e);
      continue;
    }
    const Layer layer = v.art->layer(shown_bitmap(e), e.transparent(), e.position, v.sx, v.sy);
    cairo_set_source_surface(cr, layer.surface, v.rect.x + layer.x, v.rect.y + layer.y);
    cairo_paint(cr);
  }
  cairo_restore(cr);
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

PanelPainter::PanelPainter(int width, int height, Backdrop backdrop)
    : width_(width),
      height_(height),
      backdrop_(backdrop),
      base_(make_surface(CAIRO_FORMAT_RGB24, width, height)),
      frame_(make_surface(CAIRO_FORMAT_RGB24, width, height)) {}

std::vector<PanelPainter::BaseEntry> PanelPainter::base_plan(std::span<const GaugeView> views) const {
  std::vector<BaseEntry> plan;
  plan.reserve(views.size());
  for (std::size_t i = 0; i < views.size(); ++i) {
    const GaugeView& v = views[i];
    BaseEntry entry{.gauge = v.gauge, .rect = v.rect, .count = 0};
    bool under_earlier = false;
    for (std::size_t j = 0; j < i && !under_earlier; ++j) under_earlier = overlaps(v.rect, views[j].rect);
    if (!under_earlier) {
      for (const panel::DisplayElement& e : v.gauge->elements) {
        if (e.kind == panel::ElementKind::needle) break;
        entry.shown.push_back(shown_bitmap(e) | (std::uint64_t{e.flags} << 16));
        ++entry.count;
      }
    }
    plan.push_back(std::move(entry));
  }
  return plan;
}

void PanelPainter::build_base(std::span<const GaugeView> views) {
  Context cr = make_context(base_.get());
  const std::uint32_t c = backdrop_.colour;
  cairo_set_source_rgb(cr.get(), ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
  cairo_paint(cr.get());
  if (backdrop_.picture) {
    const int pw = cairo_image_surface_get_width(backdrop_.picture);
    const int ph = cairo_image_surface_get_height(backdrop_.picture);
    cairo_save(cr.get());
    cairo_scale(cr.get(), static_cast<double>(width_) / pw, static_cast<double>(height_) / ph);
    cairo_set_source_surface(cr.get(), backdrop_.picture, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr.get()), CAIRO_EXTEND_PAD);
    cairo_paint(cr.get());
    cairo_restore(cr.get());
  }
  for (std::size_t i = 0; i < views.size(); ++i) draw_elements(cr.get(), views[i], 0, base_entries_[i].count);
  cairo_surface_flush(base_.get());
}

cairo_surface_t* PanelPainter::paint(std::span<const GaugeView> views) {
  std::vector<BaseEntry> plan = base_plan(views);
  if (!base_valid_ || plan != base_entries_) {
    base_entries_ = std::move(plan);
    build_base(views);
    base_valid_ = true;
  }
  cairo_surface_flush(frame_.get());
  std::memcpy(cairo_image_surface_get_data(frame_.get()), cairo_image_surface_get_data(base_.get()),
              static_cast<std::size_t>(cairo_image_surface_get_stride(base_.get())) * height_);
  cairo_surface_mark_dirty(frame_.get());
  Context cr = make_context(frame_.get());
  for (std::size_t i = 0; i < views.size(); ++i)
    draw_elements(cr.get(), views[i], base_entries_[i].count, views[i].gauge->elements.size());
  cairo_surface_flush(frame_.get());
  return frame_.get();
}

}  // namespace zavran::render
