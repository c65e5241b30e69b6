// The windows of a panel file as serve shows them. Every window the file's
// [Window Titles] names is laid out on one set of modules, so that one aircraft
// drives them all as in the simulator: a click in one window, a set, a failure
// reach every gauge whichever window shows it. The window asked for is laid
// out first and must lay out; another that cannot is kept with its error and
// shows nothing. The windows shown are drawn side by side into one picture, in
// rows no wider than the widest of them; one window shown alone is its picture.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "panel/render/scene.h"

namespace zavran::web {

struct WindowSetOptions {
  std::string module_path;  // the module loaded
  int window = 0;           // the window laid out first, shown first
  bool lenient = false;
  std::optional<double> scale;
};

// The panel file serve shows: the file at panel_file, or, when that is empty,
// one window of every gauge of the module in rows (layout.h). Throws
// PanelConfigError, or LoadError for a module that does not load.
panel::PanelConfig serve_panel_file(const std::string& panel_file, const std::string& module_path);

// The space between windows shown side by side, in pixels, and its paint.
constexpr int window_gap = 8;
constexpr std::uint32_t window_gap_colour = 0x001D211F;

class WindowSet {
 public:
  // Throws what laying the window asked for out throws (PanelConfigError,
  // LoadError).
  WindowSet(const panel::PanelConfig& config, const WindowSetOptions& options);
  ~WindowSet();
  WindowSet(const WindowSet&) = delete;
  WindowSet& operator=(const WindowSet&) = delete;

  struct Window {
    int number = 0;
    std::string title;
    std::unique_ptr<render::PanelScene> scene;  // null when it cannot be laid out
    std::string problem;                        // why, "FILE:LINE: what"
    bool shown = false;
    render::PixelRect place;  // where the picture shows it, while shown
  };
  // In the order laid out: the window asked for first, then the others by number.
  const std::vector<Window>& windows() const { return windows_; }
  // Every window's panels, one a module.
  std::vector<panel::Panel*> panels() const { return modules_->panels(); }

  // Shows the windows of those numbers, one at least; what keeps one from
  // being shown (no such window, or one that does not lay out), or nothing.
  std::optional<std::string> show(const std::vector<int>& numbers);
  std::vector<int> shown() const;

  // Gauges that place lines placed (those of the aliases adopts holds for) and
  // no window draws yet are drawn in the window asked for
  // (render::PanelScene::adopt_placed).
  void adopt_placed(const std::function<bool(const std::string&)>& adopts);

  // The picture of the windows shown, its size, and what the last draw redrew
  // (the whole picture for the first draw after the windows shown changed), as
  // rectangles and row by row (render::PanelPainter's damage and damage_spans).
  int width() const { return width_; }
  int height() const { return height_; }
  cairo_surface_t* draw();
  std::span<const render::PixelRect> damage() const;
  std::span<const render::Span> damage_spans() const { return damage_spans_; }
  // The scene of the one window shown; null while several are shown.
  const render::PanelScene* alone() const;
  // The designer's overlay of the windows shown, see-through elsewhere, as a
  // PNG: of one window shown alone at scale (its own when none is given); of
  // several, at their own. Its labels label_pixels high (0: by each gauge's scale).
  std::vector<std::uint8_t> overlay_png(std::optional<double> scale = std::nullopt, double label_pixels = 0);

 private:
  void arrange();

  std::shared_ptr<panel::ModuleSet> modules_;
  std::vector<Window> windows_;
  int width_ = 0, height_ = 0;
  render::Surface composite_;  // while more than one window shows
  bool whole_ = true;          // the next draw of the composite is whole
  std::vector<render::PixelRect> damage_;
  std::vector<render::Span> damage_spans_;
};

}  // namespace zavran::web
