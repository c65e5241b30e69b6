// The pictures a module's records name, as the tests that count them read it.
#pragma once

#include <set>

#include "host/gauge_host.h"
#include "panel/core/load/module.h"
#include "panel/core/load/records.h"

namespace zavran::testing_support {

// Every bitmap id the module's gauges draw: each element's, an icon's for each
// of its states.
inline std::set<UINT32> named_pictures(const panel::Module& module) {
  std::set<UINT32> ids;
  for (const GAUGEHDR* gauge : module.gauges())
    for (const ELEMENT_HEADER* e : panel::element_tree(*gauge).elements)
      for (const UINT32 id : panel::element_bitmap_ids(*e)) ids.insert(id);
  return ids;
}

}  // namespace zavran::testing_support
