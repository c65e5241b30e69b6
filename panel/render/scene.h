// A panel window drawn: its layout (panel/core/files/panel_layout.h: the
// background, the modules its gauge lines name, loaded into a panel each, the
// gauges placed, each with its rectangle in device pixels) and the window
// drawn from their display lists.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "panel/core/files/panel_layout.h"
#include "panel/render/art.h"
#include "panel/render/painter.h"

namespace zavran::render {

using SceneOptions = panel::LayoutOptions;

class PanelScene {
 public:
  // Lays the window out as panel::PanelLayout does, throwing as it does, and
  // makes its pictures ready to draw. The window is painted in its
  // Background_color where it has no background picture, in the panel's own
  // colour without either.
  PanelScene(const std::string& panel_path, const SceneOptions& options);
  // The same from a file already read; given modules, on the panels of the
  // windows laid out on them (panel::PanelLayout).
  PanelScene(const panel::PanelConfig& config, const SceneOptions& options,
             std::shared_ptr<panel::ModuleSet> modules = nullptr);
  ~PanelScene();
  PanelScene(const PanelScene&) = delete;
  PanelScene& operator=(const PanelScene&) = delete;

  const panel::PanelWindow& window() const { return layout_.window(); }
  // The warnings of the window drawn (the first warning_limit, then a count).
  std::vector<std::string> warnings() const { return layout_.warnings(); }
  // The device pixels per panel unit the window is drawn at, and its size in
  // panel units (a ScaledScene draws it at another scale).
  double scale() const { return layout_.scale(); }
  const panel::UnitBox& units() const { return layout_.units(); }
  // What the window is painted on: its background picture, or its colour.
  Backdrop backdrop() const;

  // The panels, one per module, in the order the gauge lines first name them.
  std::vector<panel::Panel*> panels() const { return layout_.panels(); }

  struct Placed {
    panel::Panel* panel;
    ModuleArt* art;
    std::size_t module;  // its panel's place in panels()
    std::string alias;   // the gauge name; "NAME (gaugeNN)" for a later placement of one name
    PixelRect rect;      // units.at(scale())
    panel::UnitBox units;
    int line;
  };
  const std::vector<Placed>& placed() const { return placed_; }

  // Draws the gauges that lines placed on the panels (a scenario's place) at
  // the window's top left, at their default width, over the others: those of
  // the aliases adopts holds for that this window does not draw yet. Call it
  // after lines that place gauges have run.
  void adopt_placed(const std::function<bool(const std::string&)>& adopts);

  int width() const { return layout_.size().width; }
  int height() const { return layout_.size().height; }

  // Draws the window as the panels stand now: the backdrop, then every gauge
  // still placed, in the order of its gauge number. Only what changed since the
  // last draw is drawn again, so a still frame costs next to nothing; call it
  // once a tick for frame after frame. The frame lives until the next draw,
  // which draws over it: draw on a copy of it, never on the frame itself.
  // painter() tells what the last draw redrew.
  cairo_surface_t* draw();
  // The same frame drawn whole over what is kept (see PanelPainter::paint_whole).
  cairo_surface_t* draw_whole();
  // The next draw draws everything afresh.
  void redraw_all() {
    if (painter_) painter_->invalidate();
  }
  const PanelPainter* painter() const { return painter_.get(); }

 private:
  void gather_views();
  ModuleArt& art(std::size_t module);

  panel::PanelLayout layout_;
  std::vector<std::unique_ptr<ModuleArt>> art_;  // by the module's place in layout_.panels(), once used
  std::vector<Placed> placed_;
  Surface backdrop_;
  std::unique_ptr<PanelPainter> painter_;
  std::vector<GaugeView> views_;
};

// A scene's window drawn at another scale: the same panels and placed gauges,
// each rectangle laid out again from its panel units as the scene's layout
// lays it out at its own scale, so that a frame is the one a scene built at
// this scale draws (`render --scale`). It has pictures and a painter of its
// own, dropped with it, and draws only what changed, as the scene does. The
// scene must outlive it, with the same layout (the same placed gauges).
class ScaledScene {
 public:
  // Throws RenderError when the window or one of its gauges would be too
  // large to draw at the scale (panel::oversize).
  ScaledScene(const PanelScene& scene, double scale);
  ~ScaledScene();
  ScaledScene(const ScaledScene&) = delete;
  ScaledScene& operator=(const ScaledScene&) = delete;

  double scale() const { return scale_; }
  int width() const { return size_.width; }
  int height() const { return size_.height; }

  // As PanelScene::draw, and what the last draw redrew (PanelPainter's damage).
  cairo_surface_t* draw();
  std::span<const PixelRect> damage() const;
  std::span<const Span> damage_spans() const;

 private:
  const PanelScene& scene_;
  double scale_;
  PixelRect size_;
  std::vector<std::unique_ptr<ModuleArt>> art_;  // one a module, as scene_.panels()
  std::vector<PixelRect> rects_;                 // one a placed gauge, as scene_.placed()
  std::unique_ptr<PanelPainter> painter_;
  std::vector<GaugeView> views_;
};

}  // namespace zavran::render
