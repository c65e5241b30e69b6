/*
 * Finds the child rectangle under a point and the parent entry's help id by scanning a flat list
 * up to its end marker or mouse_list_limit entries, a null list giving no match.
 */
#include "panel/core/mouse.h"

namespace zavran::panel {
namespace {

// A list longer than this is taken as one whose end was left out.
constexpr int mouse_list_limit = 256;

}  // namespace

bool box_holds(const PIXBOX& box, int x, int y) {
  // The far edges are outside: x = 10 with size_x = 5 holds 10 to 14.
  return box.x <= x && x < box.x + box.size_x && box.y <= y && y < box.y + box.size_y;
}

const MOUSERECT* child_at(const MOUSERECT* list, int x, int y, FLAGS flags) {
  if (!list) return nullptr;
  for (int i = 0; i < mouse_list_limit && list[i].rect_type != MOUSE_RECT_EOL; ++i) {
    const MOUSERECT& r = list[i];
    if (r.rect_type != MOUSE_RECT_CHILD || !box_holds(r.relative_box, x, y)) continue;
    // Flags of 0 take any child; otherwise one shared bit suffices, and a child without one leaves
    // the point to later entries.
    if (flags != 0 && (r.mouse_flags & flags) == 0) continue;
    return &r;
  }
  return nullptr;
}

const MOUSERECT* parent_of(const MOUSERECT* list) {
  if (!list) return nullptr;
  for (int i = 0; i < mouse_list_limit && list[i].rect_type != MOUSE_RECT_EOL; ++i)
    if (list[i].rect_type == MOUSE_RECT_PARENT) return &list[i];
  return nullptr;
}

ID help_id_of(const MOUSERECT* list) {
  const MOUSERECT* parent = parent_of(list);
  return parent ? parent->help_id : 0;
}

}  // namespace zavran::panel
