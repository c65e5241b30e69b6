// The display list: what a placed gauge shows after a tick, element by element
// in drawing order (background first). The renderer, the JSON output and any
// other view read this list; none of them re-derives a needle's direction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/gauge_host.h"

namespace zavran::panel {

enum class ElementKind { static_image, needle, icon };

struct DisplayElement {
  ElementKind kind = ElementKind::static_image;
  std::uint16_t bitmap = 0;  // bitmap id; for an icon its base id (shown: bitmap + state)
  PIXPOINT position{};       // in the gauge's picture space
  PIXPOINT pivot{};          // needles: the point of the bitmap on the position
  UINT32 token = 0;          // needles and icons: the variable read
  double value = 0;          // needles and icons: the value after callbacks and failures
  double direction = 0;      // needles: shown direction, degrees clockwise from 12, [0, 360)
  double turned = 0;         // needles: the unwrapped angle
  int state = 0;             // icons: the state shown
  IMAGE_FLAGS flags = 0;     // image flags as they stand (hidden bit included)
  bool hidden() const { return (flags & IMAGE_HIDDEN) != 0; }
  bool transparent() const { return (flags & IMAGE_USE_TRANSPARENCY) != 0; }
};

struct ClickRecord {
  int x = 0, y = 0;
  FLAGS flags = 0;
  bool hit = false;  // a routine was called
  BOOL result = 0;   // what it returned (0 when no routine was called)
};

// One placed gauge as it stands.
struct DisplayGauge {
  std::string name;   // the gauge name in the module
  std::string alias;  // the placement's own name
  ID help_id = 0;     // the parent rectangle's tooltip
  UINT32 width_mm = 0;
  std::vector<DisplayElement> elements;
};

}  // namespace zavran::panel
