// Panel configuration files in the simulator's own INI-like format:
//
//   [Window Titles]
//   Window00=Main Panel              windows from Window00 up, to the first gap
//
//   [Window00]
//   size_mm=960,300                  the window's size in panel units (height optional
//                                    when a background gives the aspect; without
//                                    size_mm, or with 0,0, the background's pixels)
//   file=panel.bmp                   optional background, a file beside this one
//   file=Pictures\panel.bmp          or in a folder below it
//   Background_color=16,16,16        R,G,B: the window's paint where no background is drawn
//   visible=1
//   ident=MAIN_PANEL
//   gauge00=ZAVRAN!Airspeed, 10, 12, 100     MODULE!Gauge Name, x, y[, w[, h[, parameters]]]
//   gauge01=SUB\OTHER!Radio, 0, 0            a module in a folder below this file's
//
// Keys and section names are case-insensitive, blanks around '=' and ',' are
// allowed, a line starting with ';' is a comment and '//' starts one anywhere.
// Sections and keys we do not use ([Views], [Color], [VcockpitNN], position=...)
// are ignored; a section given twice is read once, the first, with a warning.
// A gauge's width defaults to the gauge's own default width and its height to
// the width times its picture's aspect; both are settled where the module is
// at hand, so a line here leaves them empty.
//
// Positions and sizes (x, y, w, h, size_mm) are panel units: whole numbers,
// or decimals as some files write them ("10.5"), which the simulator places
// by their whole part (10; -10.5 is -10). Colours and visible= are whole numbers.
//
// The windows read are those [Window Titles] names from Window00 up to the
// first number missing; a title past that gap is not read, and the file says
// so as a note. A file that names no window (one of virtual cockpits only, or
// without [Window Titles]) is a file like any other, with no window to draw.
//
// File names in the file (file=, MODULE and its folders) come from outside:
// they name files beside the panel file, or in folders below it, and none may
// hold a drive colon, "..", or start at the root.
//
// Reading costs in proportion to the file: the file is indexed once, and a
// window's own section is read only when that window is asked for. So a fault
// in one window never stops another from being drawn. The index keeps where
// each section's lines stand in the text (their bytes and their numbers), and
// a window read keeps each key's line, so that what is read can be found
// again in the text as written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "panel/core/formats/text.h"

namespace zavran::panel {

// "FILE:LINE: what is wrong", one line.
struct PanelConfigError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The highest window number read (Window0000 to Window9999); --window takes the same.
constexpr int last_window = 9999;

// The warnings a report keeps to show; beyond them it only counts.
constexpr std::size_t warning_limit = 100;

// Where the faults found in reading a panel file and building a window from it
// go, each as "FILE:LINE: what" on one line:
// - a fault of one line is an error, or when lenient a warning and the line skipped;
// - a note is a warning either way (what was read is what the simulator reads);
// - a fatal fault leaves nothing to draw: an error either way.
class PanelReport {
 public:
  PanelReport(std::string source, bool lenient) : source_(std::move(source)), lenient_(lenient) {}

  void complain(int line, const std::string& what);
  // The same with the message made only when it is kept: a file of a million
  // bad lines makes a hundred messages, not a million.
  template <typename What>
  void complain_with(int line, What what) {
    if (lenient_ && kept_.size() >= warning_limit) {
      ++count_;
      return;
    }
    complain(line, what());
  }
  void note(int line, const std::string& what);
  [[noreturn]] void fatal(int line, const std::string& what) const;

  bool lenient() const { return lenient_; }
  // The first warning_limit warnings, then a line counting the others.
  std::vector<std::string> warnings() const;
  std::size_t count() const { return count_; }

 private:
  std::string where(int line) const;

  std::string source_;
  bool lenient_;
  std::vector<std::string> kept_;
  std::size_t count_ = 0;
};

// A line's value refused, and why: "FILE:LINE: what" without the file.
struct Refusal {
  int line = 0;
  std::string what;
};

struct GaugeLine {
  int line = 0;                      // where it stands in the file
  int number = 0;                    // NN of gaugeNN: gauges are drawn in this order
  std::vector<std::string> folders;  // SUB of SUB\MODULE, outermost first
  std::string module;                // MODULE as written, without ".gau"
  std::string gauge;                 // the gauge name
  int x = 0, y = 0;                  // panel units, may be negative
  std::optional<int> width, height;
  std::string parameters;  // the rest of the line after the height, verbatim
};

struct PanelWindow {
  int number = 0;  // NN of WindowNN
  std::string title;
  int line = 0;   // the [WindowNN] section's line
  int width = 0;  // size_mm; 0 when none: the background's size in its pixels
  std::optional<int> height;
  int size_line = 0;                            // size_mm's line, or the section's without one
  std::string background;                       // file= as written, empty for none
  std::vector<std::string> background_folders;  // SUB of SUB\NAME, outermost first
  std::string background_name;                  // NAME of SUB\NAME
  int background_line = 0;
  std::optional<std::uint32_t> background_color;  // Background_color=R,G,B as 0x00RRGGBB
  // What left the window without a size or a background when reading
  // leniently: a size_mm or file= refused, or (set by whoever reads the
  // picture) a background that could not be read. check_size names it.
  std::optional<Refusal> size_refused, background_refused;
  bool visible = true;
  std::string ident;
  std::vector<GaugeLine> gauges;  // by number
};

// A window as [Window Titles] names it, and where its section stands.
struct WindowListing {
  int number = 0;
  std::string title;
  int title_line = 0;
  int section_line = 0;                      // 0 when the file has no [WindowNN] section for it
  std::size_t body_begin = 0, body_end = 0;  // the section's lines in the text
  std::vector<int> repeated_titles;          // later lines naming it again (the first few)
  std::vector<int> repeated_sections;        // later [WindowNN] headers (the first few)
};

// A title of [Window Titles] past the first gap: not read, as the simulator reads none.
struct UnreadTitle {
  int number = 0;
  int line = 0;
};

// A panel file indexed: the windows its [Window Titles] names, each read on demand.
struct PanelConfig {
  std::string source;  // the file read, for messages
  std::string text;
  std::vector<WindowListing> windows;  // Window00 up, to the first gap; may be none
  std::vector<UnreadTitle> past_gap;   // the titles after the gap, by number (the first few)
  int virtual_cockpits = 0;            // [VcockpitNN] sections, which this reading does not draw
  int titles_line = 0;                 // 0 when the file has no [Window Titles]
  int first_window_section = 0;        // the first [WindowNN] header's line, 0 for none
  std::vector<int> repeated_titles_sections;
};

// Indexes a configuration from its text. Binary data is a PanelConfigError
// naming source and line; a file naming no window is read, with none.
PanelConfig parse_panel_config(std::string text, const std::string& source);

// Reads the regular file at path as above; anything else is a PanelConfigError.
PanelConfig read_panel_config(const std::string& path);

// The notes of the file as a whole, whichever window is read: [Window Titles]
// given again, titles past a gap.
void note_file(const PanelConfig& config, PanelReport& report);

// Why the file has no window to read ("the file has no [Window Titles]
// section"), or empty when it has one.
std::string no_windows(const PanelConfig& config);

// Reads the window at config.windows[index]: its faults go to report. A window
// without a section, or that check_size finds nothing to size by, is fatal.
PanelWindow read_window(const PanelConfig& config, std::size_t index, PanelReport& report);

// Fatal to report when the window cannot be sized, picture telling whether its
// background's picture is at hand (or, before it is read, named): at the line
// of the cause (a size_mm or file= refused, a background not read, or the
// keys missing), saying what it leaves the window without.
void check_size(const PanelWindow& window, bool picture, const PanelReport& report);

// The window numbered number, or fatal to report naming the windows there are
// (or why there are none).
std::size_t window_index(const PanelConfig& config, int number, const PanelReport& report);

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
