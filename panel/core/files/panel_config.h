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
// A window's gauges are drawn in the order of their numbers. The simulator
// reads them from gauge00 up to the first number missing; gauges past such a
// gap are read and drawn here all the same, with a note at the first of them.
//
// Reading costs in proportion to the file: the file is indexed once, and a
// window's own section is read only when that window is asked for. So a fault
// in one window never stops another from being drawn. The index keeps where
// each section's lines stand in the text (their bytes and their numbers), and
// a window read keeps each key's line, so that what is read can be found
// again in the text as written: the writer (panel_edit.h) walks the same
// lines with the same splitter (SectionLines) to change a file in place.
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

// Positions and sizes lie within this many panel units either way: far beyond
// any panel, small enough that sizes times a scale stay exact.
constexpr int coordinate_limit = 100000;

// The highest gaugeNN read (gauge0000 to gauge9999).
constexpr int last_gauge = 9999;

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
  // The file's bytes, but for a UTF-8 byte order mark at its start, which
  // stands here as three blanks so that every offset is the file's.
  std::string text;
  bool byte_order_mark = false;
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

// What a window's numbering leaves out of the simulator's reading: gauge
// number standing past the gap where missing is the first number not given.
std::string gauge_gap_note(int number, int missing);

// A path below the panel file's folder as the file writes it (SUB\NAME, with
// '\' or '/', blanks around each part aside), as its parts, outermost first;
// or nothing when a part is not a plain name, so that what it names stays
// below the panel file.
std::optional<std::vector<std::string>> path_below(std::string_view path);

// The NN of a gaugeNN key as written, letter case and blanks aside
// ("Gauge07" is 7), or nothing for another key.
std::optional<int> gauge_number(std::string_view key);

// Where a part of a line stands: offsets into the text (or the value) it was cut from.
struct Span {
  std::size_t begin = 0, end = 0;
  std::size_t size() const { return end - begin; }
};

// The parts of a gauge line's value, or an error text naming what is wrong.
// Number and line are left to the caller.
struct GaugeLineParse {
  std::optional<GaugeLine> gauge;
  std::string error;
  // Where the name, x, y and, when the line has them, w and h stand in the
  // value, blanks around each off (an empty field where the blanks end):
  // what the writer replaces to change a number and nothing else.
  std::vector<Span> fields;
};
GaugeLineParse parse_gauge_line(std::string_view value);

// ---------------------------------------------------------------------------
// The lines of the text as the reader meets them, for the reader and the
// writer alike.

// One line of the text, by its bytes.
struct TextLine {
  int number = 0;                                          // 1 for the first
  Span bytes;                                              // without its end of line
  std::size_t next = 0;                                    // where the next line begins: past the "\n" or "\r\n"
  std::size_t ending() const { return next - bytes.end; }  // 0 for a last line without one
};

// A line of a section, split as the reader reads it.
struct SectionLine {
  enum class Kind {
    nothing,          // blank, a ';' comment, or only a '//' comment
    header,           // [NAME]: never within a section, which ends before one
    key,              // KEY=VALUE
    unclosed_header,  // '[' without its ']'
    other,            // neither a header nor KEY=VALUE
  };
  TextLine at;
  Kind kind = Kind::nothing;
  Span meaning;     // what is left without the comment and the blanks around
  Span key, value;  // for a key: each without the blanks around it; the value ends before a '//'
};

// The line of text that starts at at, numbered number, split as the reader splits it.
SectionLine split_line_at(std::string_view text, std::size_t at, int number);

// The lines of one window's section in order, each split: the one splitter
// read_window reads by and the writer changes lines by.
class SectionLines {
 public:
  SectionLines(const PanelConfig& config, const WindowListing& window);
  // The next line, or false after the section's last.
  bool next(SectionLine& line);

 private:
  std::string_view text_;
  std::size_t at_, end_;
  int number_;
};

}  // namespace zavran::panel
