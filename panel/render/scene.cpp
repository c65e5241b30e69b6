#include "panel/render/scene.h"

namespace zavran::render {

PanelScene::PanelScene(const std::string& panel_path, const SceneOptions& options)
    : PanelScene(panel::read_panel_config(panel_path), options) {}

PanelScene::PanelScene(const panel::PanelConfig& config, const SceneOptions& options) : layout_(config, options) {
  for (panel::Panel* p : layout_.panels()) art_.push_back(std::make_unique<ModuleArt>(p->module()));
  for (const panel::PanelLayout::Placed& p : layout_.placed())
    placed_.push_back({.panel = p.panel, .art = art_[p.module].get(), .alias = p.alias, .rect = p.rect, .line = p.line});
  if (layout_.background()) backdrop_ = convert_picture(*layout_.background());
}

PanelScene::~PanelScene() = default;

void PanelScene::gather_views() {
  views_.clear();
  for (const Placed& p : placed_) {
    const panel::DisplayGauge* gauge = p.panel->find_display(p.alias);
    if (!gauge) continue;  // taken off the panel by a scenario
    views_.push_back(view_of(*p.art, *gauge, p.rect));
  }
  if (!painter_) {
    // The window's own colour where no background is drawn, as the simulator paints it.
    Backdrop backdrop{.picture = backdrop_.get()};
    if (!backdrop_ && window().background_color) backdrop.colour = *window().background_color;
    painter_ = std::make_unique<PanelPainter>(width(), height(), backdrop);
  }
}

cairo_surface_t* PanelScene::draw() {
  gather_views();
  return painter_->paint(views_);
}

cairo_surface_t* PanelScene::draw_whole() {
  gather_views();
  return painter_->paint_whole(views_);
}

}  // namespace zavran::render
