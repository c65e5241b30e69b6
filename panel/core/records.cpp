/*
 * Walks a gauge's element records and checks that the bitmaps they name can be drawn. element_tree
 * flattens the linked lists into one vector, parents before children, and stops at the first
 * fault, keeping what it had read. gauge_bitmaps_fault then looks up and decodes each bitmap of
 * those elements, and returns the first problem as text.
 */
#include "panel/core/records.h"

#include <unordered_set>

#include "panel/core/bmp.h"
#include "panel/core/module.h"

namespace zavran::panel {

bool drawn_kind(UINT32 type) {
  return type == ELEMENT_TYPE_STATIC_IMAGE || type == ELEMENT_TYPE_NEEDLE || type == ELEMENT_TYPE_ICON;
}

const char* element_kind_name(UINT32 type) {
  switch (type) {
    case ELEMENT_TYPE_STATIC_IMAGE: return "static image";
    case ELEMENT_TYPE_NEEDLE: return "needle";
    case ELEMENT_TYPE_ICON: return "icon";
    default: return "element of unknown kind";
  }
}

namespace {

// One walk covers all the top-level elements of a gauge, so seen also catches an element shared
// between two of them. Once fault is set, every level of the recursion unwinds.
struct TreeWalk {
  ElementTree tree;
  std::unordered_set<const ELEMENT_HEADER*> seen;

  void walk(const ELEMENT_HEADER* e, int depth) {
    if (tree.fault) return;
    // Top-level elements have depth 0, so depth 32 still passes and 33 is a fault.
    if (depth > tree_depth_limit) {
      tree.fault = "element tree deeper than " + std::to_string(tree_depth_limit);
      return;
    }
    // Catches cycles as well as sharing; a cycle would otherwise recurse until the depth limit.
    if (!seen.insert(e).second) {
      tree.fault = "element tree reaches one element twice (after element " +
                   std::to_string(tree.elements.size()) + ")";
      return;
    }
    tree.elements.push_back(e);
    if (!e->next_element) return;
    for (std::size_t i = 0; e->next_element[i] && !tree.fault; ++i) {
      // Tested only after entry i proved non-null: 64 children followed by a null pass, a 65th is
      // the fault.
      if (i == child_list_limit) {
        tree.fault = "a child list without its null end";
        return;
      }
      walk(e->next_element[i], depth + 1);
    }
  }
};

}  // namespace

ElementTree element_tree(const GAUGEHDR& gauge) {
  TreeWalk walk;
  if (!gauge.elements_list) return walk.tree;
  for (std::size_t i = 0; gauge.elements_list[i] && !walk.tree.fault; ++i) {
    if (i == child_list_limit) {
      walk.tree.fault = "an element list without its null end";
      break;
    }
    walk.walk(gauge.elements_list[i], 0);
  }
  return std::move(walk.tree);
}

std::vector<UINT32> element_bitmap_ids(const ELEMENT_HEADER& e) {
  switch (e.element_type) {
    case ELEMENT_TYPE_STATIC_IMAGE:
    case ELEMENT_TYPE_NEEDLE:
      return {e.resource_id};
    case ELEMENT_TYPE_ICON: {
      std::vector<UINT32> ids;
      // The cast relies on element_type having said icon. An icon with resource_id 100 and
      // switch_count 3 names 100, 101 and 102; the limit bounds the loop when the count is
      // garbage.
      const UINT32 states = reinterpret_cast<const ELEMENT_ICON&>(e).switch_count;
      for (UINT32 state = 0; state < states && state < icon_state_limit; ++state)
        ids.push_back(e.resource_id + state);
      return ids;
    }
    default:
      return {};
  }
}

namespace {

// What keeps one bitmap an element names from being drawn, or nothing.
std::optional<std::string> bitmap_fault(UINT32 id, const BitmapLookup& bitmaps) {
  // Must come before the narrowing below, which would turn 0x10001 into bitmap 1.
  if (id > 0xFFFF) return "which is no bitmap id";
  const auto bytes = bitmaps(static_cast<std::uint16_t>(id));
  if (!bytes) return "which the module lacks";
  try {
    // The decoded picture is dropped; only whether decoding throws matters here.
    read_bitmap(*bytes);
  } catch (const BitmapError& e) {
    return std::string("which cannot be read: ") + e.what();
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> gauge_bitmaps_fault(const GAUGEHDR& gauge, const BitmapLookup& bitmaps) {
  const std::string name = gauge.gauge_name ? gauge.gauge_name : "(unnamed)";
  const ElementTree tree = element_tree(gauge);
  for (std::size_t i = 0; i < tree.elements.size(); ++i) {
    const ELEMENT_HEADER& e = *tree.elements[i];
    for (const UINT32 id : element_bitmap_ids(e))
      if (auto fault = bitmap_fault(id, bitmaps))
        return "gauge \"" + name + "\": element " + std::to_string(i + 1) + " (" + element_kind_name(e.element_type) +
               ") names bitmap " + bitmap_id_text(id) + ", " + *fault;
  }
  // Reported last, so a bad bitmap among the elements read before the tree broke takes precedence.
  if (tree.fault) return "gauge \"" + name + "\": " + *tree.fault;
  return std::nullopt;
}

std::optional<std::string> check_gauge_bitmaps(const Module& module, const GAUGEHDR& gauge) {
  return gauge_bitmaps_fault(gauge, [&](std::uint16_t id) { return module.bitmap(id); });
}

}  // namespace zavran::panel
