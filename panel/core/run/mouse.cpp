/*
 * Scans a gauge's mouse list front to back, the first match winning: a child decides what a click
 * calls, the parent gives the tooltip and the cursor outside the children.
 */
#include "panel/core/run/mouse.h"

#include <cstdint>

#include "panel/core/load/records.h"

namespace zavran::panel {

bool box_holds(const PIXBOX& box, int x, int y) {
  // In 64 bits: a box near the end of the 32-bit range must not wrap round.
  const std::int64_t right = std::int64_t{box.x} + box.size_x;
  const std::int64_t bottom = std::int64_t{box.y} + box.size_y;
  // Width 5 at x 10 holds 10 to 14; a zero or negative size holds nothing.
  return box.x <= x && x < right && box.y <= y && y < bottom;
}

const MOUSERECT* child_at(const MOUSERECT* list, int x, int y, FLAGS flags) {
  if (!list) return nullptr;
  // The limit is tested before the entry is read, which bounds a list without an end entry.
  for (std::size_t i = 0; i < mouse_list_limit && list[i].rect_type != MOUSE_RECT_EOL; ++i) {
    const MOUSERECT& r = list[i];
    if (r.rect_type != MOUSE_RECT_CHILD || !box_holds(r.relative_box, x, y)) continue;
    // A child passed over here leaves the point to later, overlapping ones.
    if (flags != 0 && (r.mouse_flags & flags) == 0) continue;
    return &r;
  }
  return nullptr;
}

const MOUSERECT* parent_of(const MOUSERECT* list) {
  if (!list) return nullptr;
  for (std::size_t i = 0; i < mouse_list_limit && list[i].rect_type != MOUSE_RECT_EOL; ++i)
    if (list[i].rect_type == MOUSE_RECT_PARENT) return &list[i];
  return nullptr;
}

ID help_id_of(const MOUSERECT* list) {
  const MOUSERECT* parent = parent_of(list);
  // A null list also gives 0, through parent_of.
  return parent ? parent->help_id : 0;
}

}  // namespace zavran::panel
