// The window `serve` shows when no panel file is given: every gauge of the
// module at its default width, in rows, in the gauge table's order.
#pragma once

#include <string>

#include "panel/core/load/module.h"

namespace zavran::web {

// The widest a row grows before the next gauge starts a new one, in panel units
// (millimetres): about six large dials, so that the window suits a wide screen.
constexpr int row_width_limit = 640;
// The space around and between gauges, in panel units.
constexpr int layout_gap = 6;

// The height in panel units of a gauge shown width units wide when its line
// gives none: its background picture's aspect, as the scene computes it;
// square when the picture cannot be read (the scene then reports the gauge).
int gauge_height(const panel::Module& module, const GAUGEHDR& gauge, int width);

// A panel file of one window, Window00, with a gauge line MODULE!NAME for each
// gauge of the table; module_name is the module's file name without ".gau". A
// gauge's height follows from its background picture's aspect, as the scene
// settles it; the rows are spaced by the tallest gauge of each.
std::string gauge_table_layout(const panel::Module& module, const std::string& module_name);

}  // namespace zavran::web
