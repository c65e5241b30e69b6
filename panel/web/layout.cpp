/*
 * Builds a panel file's text by placing the module's gauges left to right in rows, each row as
 * tall as the largest height gauge_height() gives for its gauges.
 */
#include "panel/web/layout.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "panel/core/files/panel_config.h"
#include "panel/core/formats/bmp.h"

namespace zavran::web {

int gauge_height(const panel::Module& module, const GAUGEHDR& gauge, int width) {
  if (gauge.size_y_mm) return static_cast<int>(gauge.size_y_mm);
  const auto bytes = module.bitmap(static_cast<std::uint16_t>(gauge.elements_list[0]->resource_id));
  if (!bytes) return width;
  try {
    const panel::Bitmap face = panel::read_bitmap(*bytes);
    // Rounded up: 80 wide with a picture of 200 by 151 gives 60.4, so 61.
    return static_cast<int>(std::ceil(static_cast<double>(width) * face.height / face.width));
  } catch (const panel::BitmapError&) {
    return width;
  }
}

std::string gauge_table_layout(const panel::Module& module, const std::string& module_name) {
  std::ostringstream gauges;
  int x = layout_gap, y = layout_gap, row_height = 0, widest = 0, number = 0;
  for (const GAUGEHDR* gauge : module.gauges()) {
    const int width = std::max<int>(1, static_cast<int>(gauge->size_x_mm));
    const int height = gauge_height(module, *gauge, width);
    // The first gauge of a row is placed whatever its width. Widths 200, 200 and 250 would start
    // at 6, 212 and 418, but 418 + 250 + 6 = 674 passes 640, so the third opens a new row.
    if (x > layout_gap && x + width + layout_gap > row_width_limit) {
      x = layout_gap;
      y += row_height + layout_gap;
      row_height = 0;
    }
    gauges << panel::numbered_key("gauge", number++) << '=' << module_name << '!' << gauge->gauge_name << ", " << x
           << ", " << y << ", " << width << '\n';
    x += width + layout_gap;
    widest = std::max(widest, x);
    row_height = std::max(row_height, height);
  }
  std::ostringstream file;
  // Written after the loop because the size needs its totals. widest already includes the gap
  // after a row's last gauge; a table without gauges gives 12 by 12.
  file << "[Window Titles]\nWindow00=Every gauge of " << module_name
       << "\n\n[Window00]\nsize_mm=" << std::max(widest, 2 * layout_gap) << ',' << y + row_height + layout_gap << '\n'
       << gauges.str();
  return file.str();
}

}  // namespace zavran::web
