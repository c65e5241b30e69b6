#include "panel/render/scene.h"

#include <algorithm>

namespace zavran::render {

PanelScene::PanelScene(const std::string& panel_path, const SceneOptions& options)
    : PanelScene(panel::read_panel_config(panel_path), options) {}

PanelScene::PanelScene(const panel::PanelConfig& config, const SceneOptions& options,
                       std::shared_ptr<panel::ModuleSet> modules)
    : layout_(config, options, std::move(modules)) {
  for (const panel::PanelLayout::Placed& p : layout_.placed())
    placed_.push_back({.panel = p.panel, .art = &art(p.module), .alias = p.alias, .rect = p.rect, .line = p.line});
  if (layout_.background()) backdrop_ = convert_picture(*layout_.background());
}

PanelScene::~PanelScene() = default;

ModuleArt& PanelScene::art(std::size_t module) {
  if (art_.size() <= module) art_.resize(module + 1);
  if (!art_[module]) art_[module] = std::make_unique<ModuleArt>(layout_.panels()[module]->module());
  return *art_[module];
}

void PanelScene::adopt_placed(const std::function<bool(const std::string&)>& adopts) {
  const std::vector<panel::Panel*> panels = layout_.panels();
  for (std::size_t module = 0; module < panels.size(); ++module) {
    panel::Panel& panel = *panels[module];
    for (const panel::DisplayGauge* shown : panel.displays()) {
      const bool drawn = std::any_of(placed_.begin(), placed_.end(),
                                     [&](const Placed& p) { return p.panel == &panel && p.alias == shown->alias; });
      if (drawn || !adopts(shown->alias)) continue;
      const GAUGEHDR* header = panel.module().find(shown->name);
      if (!header) continue;
      const auto at = layout_.rect_of(module, *header, 0, 0);
      if (!at.rect) continue;  // no default width, or too large to draw: left undrawn
      placed_.push_back({.panel = &panel, .art = &art(module), .alias = shown->alias, .rect = *at.rect, .line = 0});
    }
  }
}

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
