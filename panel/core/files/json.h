// The JSON the panel prints: the state of placed gauges as one line per show,
// written from the display list.
#pragma once

#include <string>
#include <vector>

#include "panel/core/run/display_list.h"
#include "panel/core/run/panel.h"

namespace zavran::panel {

// A number as JSON, printed so that it reads back to the same double: the
// shortest such form, with ".0" on whole numbers; null for what JSON cannot hold.
std::string json_number(double value);
// A string as a JSON string literal, valid UTF-8 whatever bytes it holds: control
// characters escaped, each byte that is no UTF-8 replaced by U+FFFD.
std::string json_string(const std::string& text);

// A list as JSON, "[a, b]", each item written by item_json.
template <typename T, typename F>
std::string json_list(const std::vector<T>& items, F item_json) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += item_json(items[i]);
  }
  return out + "]";
}

struct ShownGauge {
  const DisplayGauge* gauge;
  std::vector<ClickRecord> clicks;
};

// One show: {"tick": N, "events": [...], "gauges": [...]} on one line.
std::string show_json(std::uint64_t tick, const std::vector<KeyEventRecord>& events,
                      const std::vector<ShownGauge>& gauges);

}  // namespace zavran::panel
