// A panel window as its configuration file lays it out: the modules its gauge
// lines name, loaded into a panel each, the gauges placed, each with its
// rectangle in device pixels, and the window drawn from their display lists.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panel/core/files/panel_config.h"
#include "panel/core/run/panel.h"
#include "panel/render/art.h"
#include "panel/render/painter.h"

namespace zavran::render {

// Device pixels per panel unit when none is asked for and the window has no
// background: a 100 mm gauge shows at about its picture's 251 pixels. A window
// with a background is drawn at one pixel per background pixel.
constexpr double default_panel_scale = 2.51;

// The rectangle of whole device pixels that x, y, width, height in panel units
// cover at scale (device pixels per unit): the edges rounded each on its own,
// so that gauges side by side in units stay side by side in pixels.
PixelRect gauge_rect(int x, int y, double width, double height, double scale);

// The module file a panel's [FOLDER\]MODULE names: the command's own module when
// its file is MODULE.gau, or else MODULE.gau beside the panel file or in the
// folders below it that the line names, letter case aside as on the
// simulator's file system. Nothing when none is there.
std::optional<std::string> find_module(const std::vector<std::string>& folders, const std::string& name,
                                       const std::string& panel_directory, const std::string& command_module);

// The file called name in directory, its letter case aside, or nothing.
std::optional<std::string> find_beside(const std::string& directory, const std::string& name);

// The file called name in the folders below directory, outermost first, each
// name's letter case aside, or nothing.
std::optional<std::string> find_below(const std::string& directory, const std::vector<std::string>& folders,
                                      const std::string& name);

struct SceneOptions {
  std::string module_path;      // the command's module (--module or the default)
  std::optional<double> scale;  // device pixels per panel unit; see default_panel_scale
  int window = 0;               // WindowNN to draw
  bool lenient = false;
  bool file_notes = true;  // the notes of the file as a whole (panel::note_file) among the warnings
};

class PanelScene {
 public:
  // Reads the panel file, loads the modules its window's gauge lines name,
  // places the gauges and lays them out. Throws PanelConfigError as
  // "FILE:LINE: what" for a malformed line of the window, an unknown module or
  // gauge, a gauge whose pictures are missing or that is too large to draw at
  // the scale, or a background that cannot be read; when lenient, such a line
  // is skipped with a warning instead. A window too large to draw, or with
  // nothing to size it, is an error either way. Other windows' lines are not
  // read. The window is painted in its Background_color where it has no
  // background picture, in the panel's own colour without either.
  PanelScene(const std::string& panel_path, const SceneOptions& options);
  // The same from a file already read.
  PanelScene(const panel::PanelConfig& config, const SceneOptions& options);
  ~PanelScene();
  PanelScene(const PanelScene&) = delete;
  PanelScene& operator=(const PanelScene&) = delete;

  const panel::PanelWindow& window() const { return window_; }
  // The warnings of the window drawn (the first warning_limit, then a count).
  std::vector<std::string> warnings() const { return report_.warnings(); }
  // The device pixels per panel unit the window is drawn at.
  double scale() const { return scale_; }

  // The panels, one per module, in the order the gauge lines first name them.
  std::vector<panel::Panel*> panels();

  struct Placed {
    panel::Panel* panel;
    ModuleArt* art;
    std::string alias;  // the gauge name; "NAME (gaugeNN)" for a later placement of one name
    PixelRect rect;
    int line;
  };
  const std::vector<Placed>& placed() const { return placed_; }

  int width() const { return size_.width; }
  int height() const { return size_.height; }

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
  struct ModuleSlot {
    std::string path;
    std::unique_ptr<panel::Panel> panel;
    std::unique_ptr<ModuleArt> art;
  };
  void gather_views();
  void load_background(const std::string& panel_directory);
  void size_window(const SceneOptions& options);
  ModuleSlot& module_slot(const std::string& found);
  void place(const panel::GaugeLine& line, const std::string& panel_directory, const SceneOptions& options);

  panel::PanelReport report_;
  panel::PanelWindow window_;
  double scale_ = default_panel_scale;
  PixelRect size_;
  std::vector<std::unique_ptr<ModuleSlot>> modules_;
  std::vector<Placed> placed_;
  Surface backdrop_;
  std::unique_ptr<PanelPainter> painter_;
  std::vector<GaugeView> views_;
};

// What can be drawn of one window of a panel file, as `gaugepanel windows` tells it.
struct WindowSummary {
  int number = 0;
  std::string title;
  std::string problem;  // why nothing of the window can be drawn; empty when it can
  // When it can: its size in panel units and in pixels at the scale it would be
  // drawn at without --scale, and its gauge lines read and drawn.
  double width_units = 0, height_units = 0;
  PixelRect size;
  double scale = 0;
  std::string background;
  std::size_t gauges = 0, drawn = 0;
  std::vector<std::string> warnings;  // the lines that will not draw, and why
};

// Every window the file's [Window Titles] names, each built as render would
// build it leniently (modules loaded, gauges placed), without drawing.
std::vector<WindowSummary> summarize_windows(const panel::PanelConfig& config, const std::string& module_path);

}  // namespace zavran::render
