// What a gauge's records say about it, read without placing it: its size and
// help id, its elements in drawing order with their tokens and bitmaps, their
// failure lists, a needle's calibration table with each entry's angle, and its
// mouse rectangles. `describe` prints one gauge's facts, `tokens` gathers them
// over the module, and serve's gauge inspector shows them beside the gauge's
// state.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/gauge_host.h"

namespace zavran::panel {

struct FailureFact {
  FAILURE_KEY key;
  FAILURE_ACTION action;
};

// A calibration table's entry: its value, its point, and the unwrapped angle
// the needle shows for the value (degrees clockwise from 12 o'clock, about the
// needle's position), as the panel's calibration measures it.
struct TableFact {
  double value;
  PIXPOINT point;
  double angle;
};

struct ElementFact {
  const char* kind;  // "static image", "needle", "icon", ...
  std::vector<UINT32> bitmaps;
  PIXPOINT position;
  std::optional<UINT32> token;   // the variable a needle or an icon reads (0: none)
  bool callback = false;         // a value callback changes what it reads
  UINT32 table_entries = 0;      // a needle's calibration table, as the record gives its size
  std::vector<TableFact> table;  // its entries, as far as the panel reads them
  SINT32 degrees_per_tick = 0;   // a needle's rate limit, 0 for none
  UINT32 states = 0;             // an icon's
  std::vector<FailureFact> failures;
};

struct MouseFact {
  UINT32 type;
  PIXBOX box;
  CURSOR_TYPE cursor;
  ID help_id;
  FLAGS flags;
  ID event;
  bool routine;  // it has a mouse routine of its own
};

struct GaugeFacts {
  std::string name;
  UINT32 width_mm, height_mm;
  ID help_id;
  std::vector<ElementFact> elements;
  std::vector<MouseFact> mouse;
  std::optional<std::string> fault;  // what kept the element tree from being read whole
};

GaugeFacts gauge_facts(const GAUGEHDR& gauge);

// "none", "freeze", "zero", or the number.
std::string failure_action_name(FAILURE_ACTION action);
// "parent", "child", "end parent", "user", or the number.
std::string mouse_rect_type_name(UINT32 type);

// The facts as a few lines of text, and as one JSON object.
std::string facts_text(const GaugeFacts& facts);
std::string facts_json(const GaugeFacts& facts);

}  // namespace zavran::panel
