#include "panel/core/records.h"

namespace zavran::panel {

const char* element_kind_name(UINT32 type) {
  switch (type) {
    case ELEMENT_TYPE_STATIC_IMAGE: return "static image";
    case ELEMENT_TYPE_NEEDLE: return "needle";
    case ELEMENT_TYPE_ICON: return "icon";
    default: return "element of unknown kind";
  }
}

namespace {

void walk(const ELEMENT_HEADER* e, int depth, ElementTree& tree) {
  if (tree.fault) return;
  if (depth > tree_depth_limit) {
    tree.fault = "element tree deeper than " + std::to_string(tree_depth_limit);
    return;
  }
  tree.elements.push_back(e);
  if (!e->next_element) return;
  for (std::size_t i = 0; e->next_element[i]; ++i) {
    if (i == child_list_limit) {
      tree.fault = "a child list without its null end";
      return;
    }
    walk(e->next_element[i], depth + 1, tree);
  }
}

}  // namespace

ElementTree element_tree(const GAUGEHDR& gauge) {
  ElementTree tree;
  if (!gauge.elements_list) return tree;
  for (std::size_t i = 0; gauge.elements_list[i]; ++i) {
    if (i == child_list_limit) {
      tree.fault = "an element list without its null end";
      break;
    }
    walk(gauge.elements_list[i], 0, tree);
  }
  return tree;
}

}  // namespace zavran::panel
