/*
 * Lays out a panel file's windows on one shared set of modules and joins those shown into a single
 * picture. The constructor builds a scene for each window, then arrange gives every shown one its
 * place and marks the composite stale. From then on show changes the selection and calls arrange
 * again, while draw asks the scenes for their frames and copies what changed into the composite.
 * Code that walks the shown windows relies on show never marking a window that has no scene.
 */
#include "panel/web/window_set.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

#include "panel/render/overlay.h"
#include "panel/render/png.h"
#include "panel/web/layout.h"

namespace zavran::web {
namespace {

namespace fs = std::filesystem;

// The gauges each panel holds, to take back those of a window that did not lay out.
using Holdings = std::vector<std::set<std::string>>;
// Copies the aliases into sets, one per panel in the same order, so take_back can match them by
// index after a layout has changed the panels.
Holdings holdings(const std::vector<panel::Panel*>& panels) {
  Holdings held;
  for (const panel::Panel* p : panels) {
    const auto aliases = p->aliases();
    held.emplace_back(aliases.begin(), aliases.end());
  }
  return held;
}

void take_back(const std::vector<panel::Panel*>& panels, const Holdings& before) {
  // A panel past the end of the snapshot joined during the failed layout, so every gauge on it
  // goes. On the earlier panels only aliases absent from the snapshot are removed, which leaves
  // the gauges of windows already laid out.
  for (std::size_t i = 0; i < panels.size(); ++i)
    for (const std::string& alias : panels[i]->aliases())
      if (i >= before.size() || !before[i].count(alias)) panels[i]->remove(alias);
}

}  // namespace

panel::PanelConfig serve_panel_file(const std::string& panel_file, const std::string& module_path) {
  if (!panel_file.empty()) return panel::read_panel_config(panel_file);
  // The module is read once for its gauge table, and unloaded before the
  // windows load it for good. The layout's modules are looked for beside the
  // module, as a panel file's are beside the file.
  std::string text;
  {
    panel::Panel table(module_path);
    text = gauge_table_layout(table.module(), fs::path(module_path).stem().string());
  }
  // Only the folder part leads anywhere: for a module at gauges/a.dll the source becomes
  // "gauges/(every gauge in rows)", and the stem passed above is "a".
  const fs::path source = fs::path(module_path).parent_path() / "(every gauge in rows)";
  return panel::parse_panel_config(text, source.string());
}

WindowSet::WindowSet(const panel::PanelConfig& config, const WindowSetOptions& o)
    : modules_(std::make_shared<panel::ModuleSet>()) {
  const render::SceneOptions first{
      .module_path = o.module_path, .scale = o.scale, .window = o.window, .lenient = o.lenient};
  auto scene = std::make_unique<render::PanelScene>(config, first, modules_);
  // The initializers run in the order written, so the title is read from the scene before the
  // pointer is moved away.
  windows_.push_back({.number = o.window, .title = scene->window().title, .scene = std::move(scene), .shown = true});
  for (const panel::WindowListing& listing : config.windows) {
    if (listing.number == o.window) continue;
    Window w{.number = listing.number, .title = listing.title};
    render::SceneOptions options = first;
    options.window = listing.number;
    options.file_notes = false;  // said with the first window
    // Taken anew for each window, so that a failure undoes this window's gauges and not those of
    // the windows before it.
    const Holdings before = holdings(modules_->panels());
    try {
      w.scene = std::make_unique<render::PanelScene>(config, options, modules_);
    } catch (const std::exception& e) {
      // The modules are shared, so gauges placed before the exception would otherwise stay on the
      // panels with no window drawing them.
      take_back(modules_->panels(), before);
      w.problem = e.what();
    }
    windows_.push_back(std::move(w));
  }
  arrange();
}

WindowSet::~WindowSet() = default;

std::optional<std::string> WindowSet::show(const std::vector<int>& numbers) {
  if (numbers.empty()) return "show at least one window";
  std::string listed;
  for (const Window& w : windows_) listed += (listed.empty() ? "" : ", ") + std::to_string(w.number);
  // Every number is checked before any flag changes, so a refused request leaves the windows shown
  // as they were. A number given twice does no harm.
  for (int n : numbers) {
    const auto w = std::find_if(windows_.begin(), windows_.end(), [n](const Window& x) { return x.number == n; });
    if (w == windows_.end()) return "the panel file has no window " + std::to_string(n) + "; its windows are " + listed;
    if (!w->scene) return "window " + std::to_string(n) + " cannot be shown: " + w->problem;
  }
  for (Window& w : windows_) w.shown = std::find(numbers.begin(), numbers.end(), w.number) != numbers.end();
  arrange();
  return std::nullopt;
}

std::vector<int> WindowSet::shown() const {
  std::vector<int> numbers;
  for (const Window& w : windows_)
    if (w.shown) numbers.push_back(w.number);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// In number order, left to right, a new row where the next would pass the
// widest window shown.
void WindowSet::arrange() {
  std::vector<Window*> shown;
  for (Window& w : windows_)
    if (w.shown) shown.push_back(&w);
  std::sort(shown.begin(), shown.end(), [](const Window* a, const Window* b) { return a->number < b->number; });
  int widest = 0;
  for (const Window* w : shown) widest = std::max(widest, w->scene->width());
  int x = 0, y = 0, row = 0;
  width_ = height_ = 0;
  for (Window* w : shown) {
    const int width = w->scene->width(), height = w->scene->height();
    // With widths 600, 250 and 300 and a gap of 8, the second would reach 608 + 250 = 858, past
    // 600, and starts a new row. The third then starts at 258 and ends at 558, so it stays in that
    // row.
    if (x > 0 && x + width > widest) {
      x = 0;
      y += row + window_gap;
      row = 0;
    }
    w->place = {.x = x, .y = y, .width = width, .height = height};
    x += width + window_gap;
    row = std::max(row, height);
    // Measured from the window's own edge, not from x, so the gap after the last window of a row
    // adds nothing to the picture.
    width_ = std::max(width_, w->place.x + width);
    height_ = std::max(height_, y + height);
  }
  // The old composite may have the wrong size and holds the previous arrangement, so draw must
  // make a new one and fill it whole.
  composite_.reset();
  whole_ = true;
}

void WindowSet::adopt_placed(const std::function<bool(const std::string&)>& adopts) {
  // Starts at 1 because window 0 is the one adopting. Hidden windows count too, since their scenes
  // hold gauges as well.
  const auto elsewhere = [this](const std::string& alias) {
    for (std::size_t i = 1; i < windows_.size(); ++i) {
      if (!windows_[i].scene) continue;
      const auto& placed = windows_[i].scene->placed();
      if (std::any_of(placed.begin(), placed.end(), [&](const auto& p) { return p.alias == alias; })) return true;
    }
    return false;
  };
  windows_.front().scene->adopt_placed([&](const std::string& alias) { return adopts(alias) && !elsewhere(alias); });
}

cairo_surface_t* WindowSet::draw() {
  std::vector<Window*> shown;
  for (Window& w : windows_)
    if (w.shown) shown.push_back(&w);
  // A lone window needs no composite: its scene's surface is returned directly, with the painter's
  // damage copied unshifted because its place is 0, 0.
  if (shown.size() == 1) {
    cairo_surface_t* frame = shown.front()->scene->draw();
    const render::PanelPainter& painter = *shown.front()->scene->painter();
    damage_.assign(painter.damage().begin(), painter.damage().end());
    damage_spans_.assign(painter.damage_spans().begin(), painter.damage_spans().end());
    return frame;
  }
  if (!composite_) {
    composite_ = render::make_surface(CAIRO_FORMAT_RGB24, width_, height_);
    render::Context cr = render::make_context(composite_.get());
    // Cairo takes each channel from 0 to 1: the red byte 0x1D is 29, giving 29 / 255, about 0.114.
    cairo_set_source_rgb(cr.get(), ((window_gap_colour >> 16) & 0xFF) / 255.0,
                         ((window_gap_colour >> 8) & 0xFF) / 255.0, (window_gap_colour & 0xFF) / 255.0);
    cairo_paint(cr.get());
  }
  const bool whole = std::exchange(whole_, false);
  damage_.clear();
  damage_spans_.clear();
  render::Context cr = render::make_context(composite_.get());
  // Copied pixels replace those of the last frame instead of blending with them.
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  for (Window* w : shown) {
    // A scene drawn before may report only small changes, which would leave the rest of a new
    // composite in the gap colour.
    if (whole) w->scene->redraw_all();
    cairo_surface_t* frame = w->scene->draw();
    cairo_set_source_surface(cr.get(), frame, w->place.x, w->place.y);
    for (const render::PixelRect& r : w->scene->painter()->damage()) {
      const render::PixelRect at{.x = w->place.x + r.x, .y = w->place.y + r.y, .width = r.width, .height = r.height};
      // The rectangles gather into one path, and the fill after the loops copies the frame through
      // it, so undamaged pixels are not touched.
      cairo_rectangle(cr.get(), at.x, at.y, at.width, at.height);
      damage_.push_back(at);
    }
    for (const render::Span& s : w->scene->painter()->damage_spans())
      damage_spans_.push_back({.y = w->place.y + s.y, .x0 = w->place.x + s.x0, .x1 = w->place.x + s.x1});
    cairo_fill(cr.get());
  }
  cairo_surface_flush(composite_.get());
  if (whole) {
    // The gaps are new as well and no painter reports them, so the windows' own damage is replaced
    // by the full picture, with one span per row.
    damage_ = {{.x = 0, .y = 0, .width = width_, .height = height_}};
    damage_spans_.clear();
    for (int y = 0; y < height_; ++y) damage_spans_.push_back({.y = y, .x0 = 0, .x1 = width_});
  }
  return composite_.get();
}

std::span<const render::PixelRect> WindowSet::damage() const { return damage_; }

// Stops at the second shown window.
const render::PanelScene* WindowSet::alone() const {
  const Window* only = nullptr;
  for (const Window& w : windows_) {
    if (!w.shown) continue;
    if (only) return nullptr;
    only = &w;
  }
  return only ? only->scene.get() : nullptr;
}

std::vector<std::uint8_t> WindowSet::overlay_png(std::optional<double> scale, double label_pixels) {
  const render::PanelScene* one = alone();
  // A scale counts only for a lone window. Otherwise the overlay has the size of the picture draw
  // returns, so the two line up.
  const panel::PixelRect size = one && scale ? one->units().at(*scale) : panel::PixelRect{0, 0, width_, height_};
  render::Surface picture = render::make_surface(CAIRO_FORMAT_ARGB32, size.width, size.height);
  {
    render::Context cr = render::make_context(picture.get());
    for (Window& w : windows_) {
      if (!w.shown) continue;
      cairo_save(cr.get());
      cairo_translate(cr.get(), w.place.x, w.place.y);
      const double at = one && scale ? *scale : w.scene->scale();
      render::draw_scene_overlay(cr.get(), *w.scene, at, {.label_pixels = label_pixels});
      cairo_restore(cr.get());
    }
  }
  cairo_surface_flush(picture.get());
  return render::encode_png(picture.get());
}

}  // namespace zavran::web
