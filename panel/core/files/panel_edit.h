// Writing a panel file back with gauges moved, resized, added or removed, and
// nothing else changed: comments, blank lines, line ends (each line keeps its
// own; a new line takes the file's most common), the order of keys, keys and
// sections not read, other modules' gauges and the byte order mark stay byte
// for byte as they were.
//
// The edits are made on the lines panel_config reads, split by its splitter
// (SectionLines) and read by its gauge line reader, so that what is written is
// what the reader reads back:
//
// - move: x and y, and the width (and the height) when the edit gives them,
//   replace those numbers in the line and nothing else; a width or a height
//   the line did not give is added after its last number, in the line's own
//   spacing. Parameters after the height and a '//' comment stay; a comment
//   keeps its column where the blanks before it allow.
// - add: a new line MODULE!NAME, x, y[, w[, h]] after the window's last gauge
//   line (or its last line of keys when it has no gauges), numbered one past
//   the window's highest gaugeNN, with as many digits as its first gauge's
//   key gives and written like its last gauge's line ("gauge07 = ..." gives
//   "gauge08 = ...").
// - remove: the line goes. The simulator reads a window's gauges from gauge00
//   to the first number missing, so a gap would lose the gauges after it
//   there: the gauges numbered in an unbroken run after the one removed each
//   take the number before theirs, their keys' digits the only change to
//   their lines. A gap the file already has stays as it is.
//
// Edits name gauges by their numbers in the file as read; all of one call
// are made together, or none. One gaugeNN given on two lines of a window is
// edited, or renumbered, by none: which line was meant is not clear.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "panel/core/files/panel_config.h"

namespace zavran::panel {

// Where a gauge goes, in panel units; a width or a height left out is the
// line's own (or, on a new line, the gauge's default). A height needs a width.
struct Placement {
  int x = 0, y = 0;
  std::optional<int> width, height;
};

struct MoveGauge {
  int gauge = 0;  // NN of gaugeNN
  Placement to;
};

struct AddGauge {
  std::string module;  // [SUB\]MODULE as the line is to name it
  std::string gauge;   // the gauge name
  Placement at;
};

struct RemoveGauge {
  int gauge = 0;
};

struct GaugeEdit {
  int window = 0;  // NN of WindowNN
  std::variant<MoveGauge, AddGauge, RemoveGauge> what;
};

// One line the edits changed.
struct LineChange {
  int line = 0;               // in the file as read; for a line added, the line it follows
  int new_line = 0;           // in the file as written; 0 for a line removed
  std::string before, after;  // the line without its end; empty for one added, one removed
};

// What one edit changed: its own line first, then the lines renumbered after
// a removal; notes for what it leaves the simulator reading otherwise than
// this panel (a gauge added past a gap in the numbers).
struct EditAccount {
  std::string key;  // the gaugeNN edited, as the line writes it (for a line added, its new key)
  std::vector<LineChange> changes;
  std::vector<std::string> notes;  // each "FILE:LINE: what"
};

struct EditedPanel {
  std::string text;                   // the file's new bytes
  std::vector<EditAccount> accounts;  // one an edit, in the order given
};

// Makes the edits on the file read into config, or throws PanelConfigError,
// "FILE:LINE: what" or "FILE: what" on one line, for the first it cannot
// make: a window the file does not list or that has no section, a gaugeNN
// that window does not have, or has on two lines, or whose line does not
// read; a gauge edited twice; a position or size out of range, or a module
// or gauge name that would not read back as given.
EditedPanel edit_panel(const PanelConfig& config, std::span<const GaugeEdit> edits);

// The file's bytes as read: the text with its byte order mark.
std::string file_bytes(const PanelConfig& config);

// The refusal of a save over a file that holds other bytes now than when it
// was read: nothing was written.
struct PanelChangedError : PanelConfigError {
  using PanelConfigError::PanelConfigError;
};

// Writes panel files back, each whole or not at all, keeping a file as it was
// the first time it is written in a session (one process, one bench): as
// FILE.bak beside it. A later save in the session leaves FILE.bak as it is.
class PanelSaver {
 public:
  // Writes after over the file at path, whose bytes were before when it was
  // read: refused (PanelChangedError, nothing written) when the file holds
  // other bytes now, so that a change made meanwhile is not lost. Both files
  // are written whole (whole_file.h: beside their place, flushed to the disk,
  // renamed over it), FILE.bak first and with the file's permissions, so that
  // a failure (WriteError, "PATH: why") leaves the old file. A symbolic link
  // is followed: its target is written. Nothing is written when before and
  // after are equal.
  void save(const std::string& path, std::string_view before, std::string_view after);

 private:
  std::set<std::string> backed_up_;
};

}  // namespace zavran::panel
