/*
 * Turns a laid-out panel window into pictures by collecting a view of each gauge on display and
 * handing the list to a painter kept between frames. Construction settles the layout, the backdrop
 * picture and a list of placements with their rectangles. A draw then looks the placements up by
 * alias in the panels' current displays, so a gauge can leave or return without its placement
 * changing. The scaled variant borrows those panels and placements but has its own art, rectangles
 * and painter. It pairs rectangles with placements by index, so none may be added once it is
 * built.
 */
#include "panel/render/scene.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "panel/core/formats/text.h"
#include "panel/core/load/records.h"

namespace zavran::render {
namespace {

// "at S pixels a unit, ", S as short as reads back.
std::string at_scale(double scale) {
  // The shortest form of a double that reads back takes at most 24 characters, as in
  // -2.2250738585072014e-308, so the conversion always fits and its error code needs no check.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, scale).ptr;
  return "at " + std::string(text, end) + " pixels a unit, ";
}

}  // namespace

PanelScene::PanelScene(const std::string& panel_path, const SceneOptions& options)
    : PanelScene(panel::read_panel_config(panel_path), options) {}

PanelScene::PanelScene(const panel::PanelConfig& config, const SceneOptions& options,
                       std::shared_ptr<panel::ModuleSet> modules)
    : layout_(config, options, std::move(modules)) {
  for (const panel::PanelLayout::Placed& p : layout_.placed())
    placed_.push_back({.panel = p.panel,
                       .art = &art(p.module),
                       .module = p.module,
                       .alias = p.alias,
                       .rect = p.rect,
                       .units = p.units,
                       .line = p.line});
  if (layout_.background()) backdrop_ = convert_picture(*layout_.background());
}

PanelScene::~PanelScene() = default;

// Builds a module's art on first use. The slots hold pointers to the art, so growing the vector
// moves only those, and the addresses kept in placed_ stay good.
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
      // The alias counts only together with its panel, since two panels may show the same one.
      // Placements appended by this loop are searched too, so a repeated call adds nothing twice.
      const bool drawn = std::any_of(placed_.begin(), placed_.end(),
                                     [&](const Placed& p) { return p.panel == &panel && p.alias == shown->alias; });
      if (drawn || !adopts(shown->alias)) continue;
      const GAUGEHDR* header = panel.module().find(shown->name);
      if (!header) continue;
      const auto at = layout_.rect_of(module, *header, 0, 0);
      if (!at.rect) continue;  // no default width, or too large to draw: left undrawn
      placed_.push_back({.panel = &panel,
                         .art = &art(module),
                         .module = module,
                         .alias = shown->alias,
                         .rect = *at.rect,
                         .units = at.units,
                         .line = 0});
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
  // Made at the first draw and kept, because it holds what the last frame looked like; a new one
  // each time would have nothing to compare with.
  if (!painter_) painter_ = std::make_unique<PanelPainter>(width(), height(), backdrop());
}

// The window's own colour where no background is drawn, as the simulator paints it.
Backdrop PanelScene::backdrop() const {
  Backdrop backdrop{.picture = backdrop_.get()};
  if (!backdrop_ && window().background_color) backdrop.colour = *window().background_color;
  return backdrop;
}

cairo_surface_t* PanelScene::draw() {
  gather_views();
  return painter_->paint(views_);
}

cairo_surface_t* PanelScene::draw_whole() {
  gather_views();
  return painter_->paint_whole(views_);
}

// ---------------------------------------------------------------------------

ScaledScene::ScaledScene(const PanelScene& scene, double scale)
    : scene_(scene), scale_(scale), size_(scene.units().at(scale)) {
  if (auto fault = panel::oversize(size_.width, size_.height))
    throw RenderError(at_scale(scale) + "the window would be " + *fault);
  for (panel::Panel* p : scene.panels()) art_.push_back(std::make_unique<ModuleArt>(p->module()));
  for (const PanelScene::Placed& p : scene.placed()) {
    // Stored before the loop can skip a gauge that has no records, so that rects_ keeps one entry
    // for each placement and draw can use the same index for both.
    const PixelRect rect = p.units.at(scale);
    rects_.push_back(rect);
    if (auto fault = panel::oversize(rect.width, rect.height))
      throw RenderError(at_scale(scale) + "\"" + panel::shown_text(p.alias) + "\" would be " + *fault);
    // Every picture of the gauge as its layers scale it (static ones and each
    // icon state): within the bounds too, so that no draw makes one too large.
    const panel::DisplayGauge* gauge = p.panel->find_display(p.alias);
    const GAUGEHDR* records = gauge ? p.panel->module().find(gauge->name) : nullptr;
    if (!records) continue;
    ModuleArt& art = *art_[p.module];
    const GaugeView view = view_of(art, *gauge, rect);
    for (const ELEMENT_HEADER* e : panel::element_tree(*records).elements)
      for (const UINT32 id : panel::element_bitmap_ids(*e)) {
        const panel::Bitmap& b = art.bitmap(static_cast<std::uint16_t>(id));
        // Rounded up, with one pixel to spare: a side of 33 pixels at 1.25 gives 41.25, then 42,
        // and is checked as 43.
        const auto side = [](int pixels, double by) { return static_cast<int>(std::ceil(pixels * by)) + 1; };
        if (auto fault = panel::oversize(side(b.width, view.sx), side(b.height, view.sy)))
          throw RenderError(at_scale(scale) + "a picture of \"" + panel::shown_text(p.alias) + "\" would be " + *fault);
      }
  }
}

ScaledScene::~ScaledScene() = default;

cairo_surface_t* ScaledScene::draw() {
  views_.clear();
  const auto& placed = scene_.placed();
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const panel::DisplayGauge* gauge = placed[i].panel->find_display(placed[i].alias);
    if (gauge) views_.push_back(view_of(*art_[placed[i].module], *gauge, rects_[i]));
  }
  if (!painter_) painter_ = std::make_unique<PanelPainter>(size_.width, size_.height, scene_.backdrop());
  return painter_->paint(views_);
}

// Empty until the first draw, when there is no painter to ask yet.
std::span<const Span> ScaledScene::damage_spans() const {
  return painter_ ? painter_->damage_spans() : std::span<const Span>();
}

std::span<const PixelRect> ScaledScene::damage() const {
  return painter_ ? painter_->damage() : std::span<const PixelRect>();
}

}  // namespace zavran::render
