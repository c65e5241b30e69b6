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
#include "panel/render/spans.h"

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
// the last one, only where something changed: the footprints, old and new, of
// each element whose picture, position, turn or visibility changed (its
// damage), row by row, where the base is copied back and every element over
// it redrawn. An element is laid only over its footprint: a turned needle over
// the pixels its turned picture can cover (a span a row), a picture over the
// runs of its rows that show anything. The pixels are those cairo draws (and a
// frame drawn whole has them too). Once the layout stands (the same gauges at
// the same rectangles), a frame allocates nothing.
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

  // What the last paint redrew (the whole window for a first paint or a
  // paint_whole): its pixels, row by row, sorted and apart; the same as
  // rectangles, the boxes of the footprints that changed joined where they
  // overlap, holding every pixel that changed; and the pixels in all.
  std::span<const Span> damage_spans() const { return damage_.spans(); }
  std::span<const PixelRect> damage() const { return rects_; }
  long long damaged_pixels() const { return damage_.pixels(); }

  // The last paint's work, in pixels: copied back from the base (or the
  // backdrop), composited (a pixel under two pictures counts twice), and of
  // those the turned needles'.
  struct Work {
    long long copied = 0, composited = 0, turned = 0;
  };
  const Work& work() const { return work_; }

 private:
  // How a needle samples its picture, within bounds.
  struct Sampling {
    enum class Mode : std::uint8_t { none, nearest, bilinear } mode = Mode::none;
    const Picture* picture = nullptr;
    PixelRect bounds;
    Affine at;
  };
  // One element as last drawn: everything its pixels depend on, how it is
  // drawn and what it covers.
  struct Shown {
    panel::ElementKind kind = panel::ElementKind::static_image;
    std::uint16_t bitmap = 0;  // as shown: an icon's base id plus its state
    IMAGE_FLAGS flags = 0;
    PIXPOINT position{}, pivot{};
    double direction = 0;
    PixelRect box;  // what it covers, within its gauge's rectangle
    // A picture: it, and its top left in device pixels.
    const Picture* picture = nullptr;
    PIXPOINT origin{};
    // A needle: its sampling, and its footprint, a span a row (and the one
    // before, while its damage is taken).
    Sampling sampling;
    std::vector<Span> footprint, previous;
    bool within_damage = false;  // its footprint lies wholly within this paint's damage
  };
  // One view as last drawn.
  struct Layout {
    const panel::DisplayGauge* gauge;
    ModuleArt* art;
    PixelRect rect;
    PixelRect clip;  // within the window
    double sx, sy;
    std::size_t first;       // its elements' place in shown_
    std::size_t count;       // its elements
    std::size_t base_count;  // its leading elements kept in the base
  };

  cairo_surface_t* paint(std::span<const GaugeView> views, bool whole);
  bool same_layout(std::span<const GaugeView> views) const;
  void lay_out(std::span<const GaugeView> views);
  static Sampling sampling_of(const GaugeView& v, const panel::DisplayElement& e, const PixelRect& clip);
  void refresh(Shown& s, const GaugeView& v, const Layout& l, const panel::DisplayElement& e);
  void trace_footprint(Shown& s);
  void find_damage(std::span<const GaugeView> views);
  void add_change(const Shown& s, const PixelRect& before, bool in_base);
  void fill(SpanSet& set) const;
  void redraw(std::span<const GaugeView> views, bool base, const SpanSet& where);
  void composite(std::uint32_t* target, const Shown& s, const SpanSet& where);

  int width_, height_;
  Backdrop backdrop_;
  Surface backdrop_surface_, base_, frame_;  // the backdrop alone; it and the base's elements; the frame
  std::size_t stride_pixels_ = 0;            // of all three
  std::vector<Layout> layout_;
  std::vector<Shown> shown_;
  SpanSet damage_, base_damage_;
  std::vector<PixelRect> rects_;
  std::vector<PicturePoint> corners_;  // a footprint's outline, while it is traced
  std::vector<double> left_, right_;   // and its rows' ends
  std::vector<Span> pieces_;           // a needle's footprint within what is redrawn
  Work work_;
  bool layout_valid_ = false;
};

}  // namespace zavran::render
