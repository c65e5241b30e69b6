// The designer's overlay: what no picture of a gauge shows, drawn over it where
// the gauge is drawn, so that a glance shows where a calibration table and its
// face disagree and where a click lands.
//
// - every mouse rectangle of the gauge's list: a child's box outlined, with its
//   cursor and help id inside its top left corner; the parent's help id (the
//   gauge's tooltip) at the gauge's top left, and its box outlined when it has
//   a size;
// - every needle's pivot, at the position the display list gives it;
// - every calibration table entry of every needle: its point, the ray from the
//   needle's pivot to it, and the entry's value beside it.
//
// Positions come from the display list (pivots) and the gauge's records
// (tables, mouse rectangles); nothing is re-derived from a needle's direction.
// Lines are one picture pixel wide and at least one device pixel, so they grow
// with the scale the gauge is drawn at; the colours stand out on dark dials,
// and labels are white on a black outline, readable on any face.
#pragma once

#include <cairo.h>

#include <cstdint>

#include "host/gauge_host.h"
#include "panel/render/art.h"
#include "panel/render/painter.h"

namespace zavran::render {

class PanelScene;

// The overlay's colours, 0x00RRGGBB.
namespace overlay_colour {
constexpr std::uint32_t mouse = 0xFF40FF;  // mouse rectangles
constexpr std::uint32_t ray = 0x00E0FF;    // rays from a pivot to its table's points
constexpr std::uint32_t point = 0xFFF000;  // table points
constexpr std::uint32_t pivot = 0x40FF40;  // needle pivots
constexpr std::uint32_t text = 0xFFFFFF;   // labels, on a black outline
}  // namespace overlay_colour

// A point of a gauge's picture space (a pixel's centre at +0.5) in the device
// pixels of its view.
struct DevicePoint {
  double x, y;
};
DevicePoint device_point(const GaugeView& view, double face_x, double face_y);

// The device rectangle a box of whole picture pixels covers in the view.
struct DeviceBox {
  double x0, y0, x1, y1;
};
DeviceBox device_box(const GaugeView& view, const PIXBOX& box);

// How the overlay's labels are sized: by default with the gauge (10 picture
// pixels high, never below 8 device pixels), as `render --overlay` draws them;
// or label_pixels high whatever the gauge's scale, for a view that zooms, where
// a label stays the size it is read at.
struct OverlayStyle {
  double label_pixels = 0;  // device pixels; 0: by the gauge's scale
};

// The overlay of one gauge as view draws it; records is the gauge's header in
// its module (its elements in the order of the view's display list).
void draw_gauge_overlay(cairo_t* cr, const GaugeView& view, const GAUGEHDR& records, const OverlayStyle& style = {});

// The overlay of a gauge drawn on its own filling picture (as picture_of_gauge
// draws it), onto that picture.
void overlay_gauge_picture(cairo_surface_t* picture, ModuleArt& art, const panel::DisplayGauge& gauge,
                           const GAUGEHDR& records);

// The overlay of every gauge the scene shows now, onto cr in the window's
// device pixels: over the frame PanelScene::draw returns, or a copy of it.
void draw_scene_overlay(cairo_t* cr, PanelScene& scene);
// The same for the window drawn at another scale (as ScaledScene draws it),
// onto a picture of its size.
void draw_scene_overlay(cairo_t* cr, PanelScene& scene, double scale, const OverlayStyle& style);

// A copy of frame (an image surface) with the scene's overlay drawn over it;
// the frame itself is left as it was, for a painter that draws the next one
// over it.
Surface with_scene_overlay(cairo_surface_t* frame, PanelScene& scene);

}  // namespace zavran::render
