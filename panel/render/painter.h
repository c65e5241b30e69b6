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

#include "panel/core/run/display_list.h"
#include "panel/render/art.h"

namespace zavran::render {

// A rectangle of whole device pixels.
using panel::PixelRect;

bool overlaps(const PixelRect& a, const PixelRect& b);
// The pixels both hold (empty: zero width or height), and the smallest
// rectangle holding both (an empty one adds nothing).
PixelRect intersection(const PixelRect& a, const PixelRect& b);
PixelRect bounding(const PixelRect& a, const PixelRect& b);
inline bool empty(const PixelRect& r) { return r.width <= 0 || r.height <= 0; }
// Rectangles that overlap become the box holding both, until none overlaps:
// what is left covers every pixel the list covered, and no pixel twice.
void merge_overlapping(std::vector<PixelRect>& rects);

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
// Draws one element of the view, unclipped, whether or not it is hidden.
void draw_element(cairo_t* cr, const GaugeView& view, const panel::DisplayElement& element);
// The device pixels an element can touch when drawn: its picture's box, or for
// a needle the box of its picture at any turn; within the view's rectangle.
PixelRect element_box(const GaugeView& view, const panel::DisplayElement& element);
inline void draw_gauge(cairo_t* cr, const GaugeView& view) { draw_elements(cr, view, 0, view.gauge->elements.size()); }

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
// gauge can draw over them) is kept in a base picture. Each frame is drawn over
// the last one, only where something changed: the boxes, old and new, of each
// element whose picture, position, turn or visibility changed (its damage),
// where the base is copied back and every element over it redrawn. The pixels
// are those of a full redraw. Once the layout stands (the same gauges at the
// same rectangles), a frame allocates nothing.
class PanelPainter {
 public:
  PanelPainter(int width, int height, Backdrop backdrop);

  // Draws one frame of the views, in order, over the backdrop. The frame lives
  // until the next paint, and the next paint draws over it: draw on a copy.
  cairo_surface_t* paint(std::span<const GaugeView> views);
  // The same frame drawn whole over the kept base: what every frame would cost
  // without the damage, the measure a frame's cost is compared with.
  cairo_surface_t* paint_whole(std::span<const GaugeView> views);
  // Forgets what was drawn and kept: the next paint draws everything afresh.
  void invalidate() { layout_valid_ = false; }

  int width() const { return width_; }
  int height() const { return height_; }

  // What the last paint drew: the rectangles redrawn, and their pixels in all.
  std::span<const PixelRect> damage() const { return damage_; }
  long long damaged_pixels() const;

 private:
  // One element as last drawn: everything its pixels depend on, and its box.
  struct Shown {
    panel::ElementKind kind;
    std::uint16_t bitmap;  // as shown: an icon's base id plus its state
    IMAGE_FLAGS flags;
    PIXPOINT position, pivot;
    double direction;
    PixelRect box;
    bool same_picture(const Shown& o) const {
      return kind == o.kind && bitmap == o.bitmap && flags == o.flags && position.x == o.position.x &&
             position.y == o.position.y && pivot.x == o.pivot.x && pivot.y == o.pivot.y && direction == o.direction;
    }
  };
  // One view as last drawn.
  struct Layout {
    const panel::DisplayGauge* gauge;
    ModuleArt* art;
    PixelRect rect;
    double sx, sy;
    std::size_t first;       // its elements' place in shown_
    std::size_t count;       // its elements
    std::size_t base_count;  // its leading elements kept in the base
  };

  cairo_surface_t* paint(std::span<const GaugeView> views, bool whole);
  static Shown shown_of(const GaugeView& v, const panel::DisplayElement& e);
  bool same_layout(std::span<const GaugeView> views) const;
  void lay_out(std::span<const GaugeView> views);
  void find_damage(std::span<const GaugeView> views);
  void add_damage(PixelRect r, bool in_base);
  void take_in_needles(std::span<const GaugeView> views);
  void redraw_base(std::span<const GaugeView> views, const PixelRect& r);
  void redraw_frame(std::span<const GaugeView> views, const PixelRect& r);
  void draw_view(pixman_image_t* target, const GaugeView& v, const Layout& l, std::size_t first, std::size_t end,
                 const PixelRect& r);

  int width_, height_;
  Backdrop backdrop_;
  Surface backdrop_surface_, base_, frame_;  // the backdrop alone; it and the base's elements; the frame
  PixmanImage base_image_, frame_image_;     // drawn on as cairo would draw them (see painter.cpp)
  std::vector<Layout> layout_;
  std::vector<Shown> shown_;
  std::vector<PixelRect> damage_, base_damage_;
  bool layout_valid_ = false;
};

}  // namespace zavran::render
