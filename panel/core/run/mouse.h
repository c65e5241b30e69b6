// Hit testing over a gauge's mouse list. Pure functions.
#pragma once

#include "host/gauge_host.h"

namespace zavran::panel {

// A box holds a point when x <= px < x + width and y <= py < y + height.
bool box_holds(const PIXBOX& box, int x, int y);

// The first child rectangle whose box holds the point and, when flags is not 0,
// whose mouse flags share a bit with it; null when none does. The list is read
// up to its end-of-list entry.
const MOUSERECT* child_at(const MOUSERECT* list, int x, int y, FLAGS flags);

// The list's first parent rectangle, or null.
const MOUSERECT* parent_of(const MOUSERECT* list);

// The gauge's tooltip: its parent rectangle's help id, 0 when it has none.
ID help_id_of(const MOUSERECT* list);

}  // namespace zavran::panel
