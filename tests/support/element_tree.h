// A gauge's element tree as a list, for the tests that read the module's records.
#pragma once

#include <vector>

#include "host/gauge_host.h"

namespace zavran::testing_support {

inline void collect_elements(PELEMENT_HEADER e, std::vector<PELEMENT_HEADER>& out) {
  out.push_back(e);
  if (e->next_element)
    for (int i = 0; e->next_element[i]; ++i) collect_elements(e->next_element[i], out);
}

// Every element of the gauge's tree in drawing order, each before its children.
inline std::vector<PELEMENT_HEADER> elements_of(const GAUGEHDR& g) {
  std::vector<PELEMENT_HEADER> out;
  if (g.elements_list)
    for (int i = 0; g.elements_list[i]; ++i) collect_elements(g.elements_list[i], out);
  return out;
}

}  // namespace zavran::testing_support
