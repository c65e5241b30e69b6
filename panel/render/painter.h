// Drawing placed gauges from their display lists, as the host draws them: from
// the background up, each element over its parent; static images and icons at
// their position (an icon shows bitmap base + state); a needle turned about its
// pivot so that the bitmap's +x points at the element's direction, the pivot on
// the element's position; hidden elements not drawn, their children drawn. Each
// gauge is clipped to its own rectangle.
#pragma once

#include <cairo.h>

#include <span>
#include <vector>

#include "panel/core/display_list.h"
#include "panel/render/art.h"

namespace zavran::render {

// A rectangle of whole device pixels.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

bool overlaps(const PixelRect& a, const PixelRect& b);

// Where a gauge is drawn: its rectangle, and device pixels per face pixel.
struct GaugeView {
  ModuleArt* art;
  const panel::DisplayGauge* gauge;
  PixelRect rect;
  double sx = 1, sy = 1;
};

// A view of gauge filling rect: the scale from the gauge's background picture
// to the rectangle. Throws RenderError when the background cannot be read.
GaugeView view_of(ModuleArt& art, const panel::DisplayGauge& gauge, PixelRect rect);

// Draws elements [first, end) of the view's display list onto cr.
void draw_elements(cairo_t* cr, const GaugeView& view, std::size_t first, std::size_t end);
inline void draw_gauge(cairo_t* cr, const GaugeView& view) {
  draw_elements(cr, view, 0, view.gauge->elements.size());
}

// One gauge on its own, in its picture space times scale, see-through where
// nothing covers the picture.
Surface picture_of_gauge(ModuleArt& art, const panel::DisplayGauge& gauge, double scale);

// The backdrop of a panel window: a picture scaled to fill it, or a colour.
struct Backdrop {
  cairo_surface_t* picture = nullptr;  // borrowed; null for the colour alone
  std::uint32_t colour = 0x00343A37;   // 0x00RRGGBB: the panel's dark grey-green paint
};

// Draws the frames of one panel window. What stays put from frame to frame
// (the backdrop, and each gauge's leading static pictures where no earlier
// gauge can draw over them) is kept in a base picture, copied in at the start
// of each frame and redrawn only when that part of a display list changes.
class PanelPainter {
 public:
  PanelPainter(int width, int height, Backdrop backdrop);

  // Draws one frame of the views, in order, over the backdrop. The frame lives
  // until the next paint.
  cairo_surface_t* paint(std::span<const GaugeView> views);

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  // What the base holds of one view.
  struct BaseEntry {
    const panel::DisplayGauge* gauge;
    PixelRect rect;
    std::size_t count;                 // leading elements in the base
    std::vector<std::uint64_t> shown;  // per element: bitmap and hidden bit
    friend bool operator==(const BaseEntry&, const BaseEntry&) = default;
  };
  std::vector<BaseEntry> base_plan(std::span<const GaugeView> views) const;
  void build_base(std::span<const GaugeView> views);

  int width_, height_;
  Backdrop backdrop_;
  Surface base_, frame_;
  std::vector<BaseEntry> base_entries_;
  bool base_valid_ = false;
};

}  // namespace zavran::render
