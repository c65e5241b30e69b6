// A panel window as its configuration file lays it out, short of drawing it:
// its background read, its size in device pixels, the modules its gauge lines
// name loaded into a panel each, and the gauges placed, each with its
// rectangle. The renderer's scene draws a layout; `gaugepanel windows` tells
// what each window's layout holds and what will not place, on Windows too.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panel/core/files/panel_config.h"
#include "panel/core/formats/bmp.h"
#include "panel/core/run/panel.h"

namespace zavran::panel {

// Whole device pixels: a gauge's or a window's place in the picture drawn.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Device pixels per panel unit when none is asked for and the window has no
// background: a 100 mm gauge shows at about its picture's 251 pixels. A window
// with a background is drawn at one pixel per background pixel.
constexpr double default_panel_scale = 2.51;

// The rectangle of whole device pixels that x, y, width, height in panel units
// cover at scale (device pixels per unit): the edges rounded each on its own,
// so that gauges side by side in units stay side by side in pixels.
PixelRect gauge_rect(int x, int y, double width, double height, double scale);

// A gauge's place in panel units, as its line gives it (the height worked out
// from its face where the line gives none): what gauge_rect lays out at a scale.
struct UnitBox {
  int x = 0, y = 0;
  double width = 0, height = 0;
  PixelRect at(double scale) const { return gauge_rect(x, y, width, height, scale); }
};

// The largest picture made, per side and in all: far beyond any screen, and
// within what cairo and a PNG reader take.
constexpr int picture_side_limit = 16384;
constexpr long long picture_pixel_limit = 64'000'000;

// Why a picture of width x height pixels may not be made ("25100x25100 pixels,
// beyond the 16384 a side or 64 million in all that a picture may have"), or
// nothing when it may.
std::optional<std::string> oversize(int width, int height);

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

// The modules a panel file's windows name, each loaded once into a panel of
// its own. Windows laid out on one set share its panels, as the simulator's
// windows show one aircraft: one module's records and state, one store of
// variables and failures, whichever window shows a gauge.
class ModuleSet {
 public:
  ModuleSet();
  ~ModuleSet();
  ModuleSet(const ModuleSet&) = delete;
  ModuleSet& operator=(const ModuleSet&) = delete;

  // The module file found (find_module), loaded the first time it is named:
  // its place in panels(). One file reached by two names is one module.
  // Throws what loading it throws.
  std::size_t load(const std::string& found);
  // The panels, one per module, in the order they were first named.
  std::vector<Panel*> panels() const;
  // The width and height of a picture of module's, read once: a gauge's face.
  std::pair<int, int> face_size(std::size_t module, std::uint16_t id);

 private:
  struct Slot;
  std::vector<std::unique_ptr<Slot>> slots_;
};

struct LayoutOptions {
  std::string module_path;      // the command's module (--module or the default)
  std::optional<double> scale;  // device pixels per panel unit; see default_panel_scale
  int window = 0;               // WindowNN to lay out
  bool lenient = false;
  bool file_notes = true;  // the notes of the file as a whole (panel::note_file) among the warnings
};

class PanelLayout {
 public:
  // Reads the panel file, loads the modules its window's gauge lines name,
  // places the gauges and lays them out. Throws PanelConfigError as
  // "FILE:LINE: what" for a malformed line of the window, an unknown module or
  // gauge, a gauge whose pictures are missing or that is too large to draw at
  // the scale, or a background that cannot be read; when lenient, such a line
  // is skipped with a warning instead. A window too large to draw, or with
  // nothing to size it, is an error either way. Other windows' lines are not
  // read.
  PanelLayout(const std::string& panel_path, const LayoutOptions& options);
  // The same from a file already read; given modules, the window's gauges are
  // placed on its panels beside those of the windows laid out on it before
  // (a name another window has placed is "NAME (WindowNN gaugeMM)").
  PanelLayout(const PanelConfig& config, const LayoutOptions& options, std::shared_ptr<ModuleSet> modules = nullptr);
  ~PanelLayout();
  PanelLayout(const PanelLayout&) = delete;
  PanelLayout& operator=(const PanelLayout&) = delete;

  const PanelWindow& window() const { return window_; }
  // The warnings of the window laid out (the first warning_limit, then a count).
  std::vector<std::string> warnings() const { return report_.warnings(); }
  // The device pixels per panel unit the window is drawn at.
  double scale() const { return scale_; }
  // The window in device pixels, its top left at (0, 0); and in panel units, so
  // that it can be laid out again at another scale (units().at(s)).
  const PixelRect& size() const { return size_; }
  const UnitBox& units() const { return units_; }
  // The background the window is drawn on, when it names one that was read.
  const std::optional<Picture>& background() const { return background_; }

  // The panels, one per module, in the order the gauge lines first name them
  // (of every window laid out on its modules).
  std::vector<Panel*> panels() const { return modules_->panels(); }
  ModuleSet& modules() const { return *modules_; }

  // The rectangle of a gauge of module's at x, y in panel units, of the width
  // given or its default, and of the height given or its face's aspect; what
  // keeps it from being placed, in the words of a panel file's line, when it
  // cannot be.
  struct GaugeRect {
    std::optional<PixelRect> rect;  // units.at(scale())
    UnitBox units;
    std::string fault;
  };
  GaugeRect rect_of(std::size_t module, const GAUGEHDR& gauge, int x, int y, std::optional<int> width = {},
                    std::optional<int> height = {}) const;

  struct Placed {
    Panel* panel;
    std::size_t module;  // its panel's place in panels()
    std::string alias;   // the gauge name; "NAME (gaugeNN)" for a later placement of one name
    PixelRect rect;      // units.at(scale())
    UnitBox units;
    int line;
  };
  const std::vector<Placed>& placed() const { return placed_; }

 private:
  void load_background(const std::string& panel_directory);
  void size_window(const LayoutOptions& options);
  void place(const GaugeLine& line, const std::string& panel_directory, const LayoutOptions& options);
  bool alias_taken(const std::string& alias) const;

  PanelReport report_;
  PanelWindow window_;
  double scale_ = default_panel_scale;
  PixelRect size_;
  UnitBox units_;
  std::optional<Picture> background_;
  std::shared_ptr<ModuleSet> modules_;
  std::vector<Placed> placed_;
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

// Every window the file's [Window Titles] names, each laid out as render would
// lay it out leniently (modules loaded, gauges placed), without drawing.
std::vector<WindowSummary> summarize_windows(const PanelConfig& config, const std::string& module_path);

}  // namespace zavran::panel
