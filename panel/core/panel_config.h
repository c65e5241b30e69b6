// Panel configuration files in the simulator's own INI-like format:
//
//   [Window Titles]
//   Window00=Main Panel              windows from Window00 up, to the first gap
//
//   [Window00]
//   size_mm=960,300                  the window's size in panel units (height optional
//                                    when a background gives the aspect)
//   file=panel.bmp                   optional background, a file beside this one
//   visible=1
//   ident=MAIN_PANEL
//   gauge00=ZAVRAN!Airspeed, 10, 12, 100     MODULE!Gauge Name, x, y[, w[, h[, parameters]]]
//
// Keys and section names are case-insensitive, blanks around '=' and ',' are
// allowed, '//' starts a comment, unknown keys and sections are ignored.
// A gauge's width defaults to the gauge's own default width and its height to
// the width times its picture's aspect; both are settled where the module is
// at hand, so a line here leaves them empty.
//
// File names in the file (file=, MODULE) come from outside: they name files
// beside the panel file and may hold no path separator, drive colon or "..".
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "panel/core/text.h"

namespace zavran::panel {

// "FILE:LINE: what is wrong", one line.
struct PanelConfigError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct GaugeLine {
  int line = 0;    // where it stands in the file
  int number = 0;  // NN of gaugeNN: gauges are drawn in this order
  std::string module;  // MODULE as written, without ".gau"
  std::string gauge;   // the gauge name
  int x = 0, y = 0;    // panel units, may be negative
  std::optional<int> width, height;
  std::string parameters;  // the rest of the line after the height, verbatim
};

struct PanelWindow {
  int number = 0;  // NN of WindowNN
  std::string title;
  int line = 0;    // the [WindowNN] section's line
  int width = 0;   // size_mm
  std::optional<int> height;
  int size_line = 0;
  std::string background;  // file=, empty for none
  int background_line = 0;
  bool visible = true;
  std::string ident;
  std::vector<GaugeLine> gauges;  // by number
};

struct PanelConfig {
  std::string source;  // the file read, for messages
  std::vector<PanelWindow> windows;
  // With lenient reading, one "FILE:LINE: what" for each line that was skipped.
  std::vector<std::string> warnings;
};

// Reads a configuration from its text. A malformed line is an error
// (PanelConfigError naming source and line); when lenient, that line is skipped
// with a warning instead. A configuration without windows, or a window without
// its section or its size, is an error either way.
PanelConfig parse_panel_config(std::string_view text, const std::string& source, bool lenient);

// Reads the file at path as above; an unreadable file is a PanelConfigError.
PanelConfig read_panel_config(const std::string& path, bool lenient);

// A numbered key or section as the file writes it, two digits at least:
// numbered_key("Window", 7) is "Window07".
std::string numbered_key(std::string_view prefix, int n);

// The parts of a gauge line's value, or an error text naming what is wrong.
// Exposed for tests; number and line are left to the caller.
struct GaugeLineParse {
  std::optional<GaugeLine> gauge;
  std::string error;
};
GaugeLineParse parse_gauge_line(std::string_view value);

}  // namespace zavran::panel
