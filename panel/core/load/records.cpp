#include "panel/core/load/records.h"

#include <unordered_set>

#include "panel/core/formats/bmp.h"
#include "panel/core/formats/text.h"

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

std::size_t record_size(UINT32 type) {
  switch (type) {
    case ELEMENT_TYPE_STATIC_IMAGE: return sizeof(ELEMENT_STATIC_IMAGE);
    case ELEMENT_TYPE_NEEDLE: return sizeof(ELEMENT_NEEDLE);
    case ELEMENT_TYPE_ICON: return sizeof(ELEMENT_ICON);
    default: return sizeof(ELEMENT_HEADER);
  }
}

FailureList failure_list(const FAILURE_RECORD* list, const ModuleImage* image) {
  if (!list) return {{}, FailureListEnd::ended};
  for (std::size_t i = 0; i < failure_list_limit; ++i) {
    if (image && !image->holds(list + i, sizeof list[i])) return {{list, i}, FailureListEnd::outside};
    const FAILURE_RECORD& f = list[i];
    if (f.key == FAIL_NONE && f.action == FAIL_ACTION_NONE && !f.reserved) return {{list, i}, FailureListEnd::ended};
  }
  return {{list, failure_list_limit}, FailureListEnd::unended};
}

namespace {

struct TreeWalk {
  const ModuleImage* image;
  ElementTree tree;
  std::unordered_set<const ELEMENT_HEADER*> seen;

  // Whether entry i of a list can be read; a fault when it cannot.
  bool entry_readable(PELEMENT_HEADER const* list, std::size_t i, const char* what) {
    if (!image || image->holds(list + i, sizeof list[i])) return true;
    tree.fault = std::string(what) + " runs outside the module";
    return false;
  }

  // Whether an element's whole record lies in writable memory of the module.
  bool record_inside(const ELEMENT_HEADER* e) {
    if (!image) return true;
    const std::string element = "element " + std::to_string(tree.elements.size() + 1);
    if (!image->holds_writable(e, sizeof(ELEMENT_HEADER))) {
      tree.fault = element + " lies outside the module's writable records";
      return false;
    }
    if (!image->holds_writable(e, record_size(e->element_type))) {
      tree.fault = element + " (" + element_kind_name(e->element_type) + ") runs outside the module's writable records";
      return false;
    }
    return true;
  }

  void walk(const ELEMENT_HEADER* e, int depth) {
    if (tree.fault) return;
    if (depth > tree_depth_limit) {
      tree.fault = "element tree deeper than " + std::to_string(tree_depth_limit);
      return;
    }
    if (!seen.insert(e).second) {
      tree.fault = "element tree reaches one element twice (after element " + std::to_string(tree.elements.size()) + ")";
      return;
    }
    if (!record_inside(e)) return;
    tree.elements.push_back(e);
    if (!e->next_element) return;
    for (std::size_t i = 0; !tree.fault && entry_readable(e->next_element, i, "a child list") && e->next_element[i]; ++i) {
      if (i == child_list_limit) {
        tree.fault = "a child list without its null end";
        return;
      }
      walk(e->next_element[i], depth + 1);
    }
  }
};

}  // namespace

ElementTree element_tree(const GAUGEHDR& gauge, const ModuleImage* image) {
  TreeWalk walk{.image = image, .tree = {}, .seen = {}};
  if (!gauge.elements_list) return walk.tree;
  for (std::size_t i = 0;
       !walk.tree.fault && walk.entry_readable(gauge.elements_list, i, "the element list") && gauge.elements_list[i];
       ++i) {
    if (i == child_list_limit) {
      walk.tree.fault = "an element list without its null end";
      break;
    }
    walk.walk(gauge.elements_list[i], 0);
  }
  return std::move(walk.tree);
}

namespace {

// Checks of one gauge's records against the image, each giving the first
// thing that lies outside it; without an image, none.
struct ImageCheck {
  const ModuleImage* image;

  // A routine the host calls: null (none), or in the module's code.
  template <typename Routine>
  bool runs(Routine* r) const {
    return !r || image->runs(r);
  }

  // Read as far as the tick reads it: to its all-zero end, past any entry
  // whose key alone is 0.
  std::optional<std::string> failures(const FAILURE_RECORD* list) const {
    if (failure_list(list, image).end == FailureListEnd::outside) return "its failure list runs outside the module";
    return std::nullopt;
  }

  // The count itself is bounded before (drawable_fault).
  std::optional<std::string> needle(const ELEMENT_NEEDLE& n) const {
    if (n.nonlinearity_table && !image->holds(n.nonlinearity_table, n.nonlinearity_table_size * sizeof(NONLINEARITY)))
      return "its calibration table of " + std::to_string(n.nonlinearity_table_size) + " entries runs outside the module";
    if (!runs(n.update_cb)) return "its value callback lies outside the module's code";
    return std::nullopt;
  }

  std::optional<std::string> icon(const ELEMENT_ICON& i) const {
    if (i.switch_count > icon_state_limit)
      return "it counts " + std::to_string(i.switch_count) + " states, more than " + std::to_string(icon_state_limit);
    if (!runs(i.update_cb)) return "its value callback lies outside the module's code";
    return std::nullopt;
  }

  std::optional<std::string> element(const ELEMENT_HEADER& e) const {
    if (!image) return std::nullopt;
    std::optional<std::string> fault = failures(e.failure_systems);
    if (!fault)
      visit_element(
          e, [&](const ELEMENT_NEEDLE& n) { fault = needle(n); }, [&](const ELEMENT_ICON& i) { fault = icon(i); });
    return fault;
  }

  std::optional<std::string> mouse(const MOUSERECT* list) const {
    if (!image || !list) return std::nullopt;
    for (std::size_t i = 0; i < mouse_list_limit; ++i) {
      if (!image->holds(list + i, sizeof list[i])) return "its mouse list runs outside the module";
      if (!runs(list[i].mouse_function))
        return "the routine of mouse entry " + std::to_string(i + 1) + " lies outside the module's code";
      if (list[i].rect_type == MOUSE_RECT_EOL) break;
    }
    return std::nullopt;
  }

  std::optional<std::string> header(const GAUGEHDR& g) const {
    if (!image) return std::nullopt;
    if (g.gauge_name && !image->holds_string(g.gauge_name, gauge_name_limit))
      return "its name runs outside the module or past " + std::to_string(gauge_name_limit) + " bytes";
    const std::pair<const char*, bool> routines[] = {
        {"query", runs(g.query_routine)},
        {"install", runs(g.install_routine)},
        {"initialize", runs(g.initialize_routine)},
        {"update", runs(g.update_routine)},
        {"generate", runs(g.generate_routine)},
        {"draw", runs(g.draw_routine)},
        {"kill", runs(g.kill_routine)},
        {"gauge callback", runs(g.gauge_callback)},
    };
    for (const auto& [name, inside] : routines)
      if (!inside) return std::string("its ") + name + " routine lies outside the module's code";
    return std::nullopt;
  }
};

}  // namespace

namespace {

// What the panel needs of each element before it ticks: a kind it draws, and
// for a needle a calibration table it can read every tick.
std::optional<std::string> drawable_fault(const ELEMENT_HEADER& e) {
  if (!drawn_kind(e.element_type)) return "element of unknown kind " + std::to_string(e.element_type);
  std::optional<std::string> fault;
  visit_element(e, [&](const ELEMENT_NEEDLE& needle) {
    const std::string counts = "needle " + bitmap_id_text(e.resource_id) + " counts " +
                               std::to_string(needle.nonlinearity_table_size) + " calibration entries";
    if (!needle.nonlinearity_table && needle.nonlinearity_table_size != 0) fault = counts + " but has no table";
    else if (needle.nonlinearity_table_size > calibration_table_limit)
      fault = counts + ", more than " + std::to_string(calibration_table_limit);
  });
  return fault;
}

}  // namespace

std::optional<std::string> gauge_records_fault(const GAUGEHDR& gauge, const ModuleImage* image) {
  const ImageCheck check{image};
  if (auto fault = check.header(gauge)) return fault;
  const ElementTree tree = element_tree(gauge, image);
  if (tree.fault) return tree.fault;
  for (std::size_t i = 0; i < tree.elements.size(); ++i) {
    const ELEMENT_HEADER& e = *tree.elements[i];
    if (auto fault = drawable_fault(e)) return fault;
    if (auto fault = check.element(e))
      return "element " + std::to_string(i + 1) + " (" + element_kind_name(e.element_type) + " " +
             bitmap_id_text(e.resource_id) + "): " + *fault;
  }
  return check.mouse(gauge.mouse_rect);
}

std::vector<UINT32> element_bitmap_ids(const ELEMENT_HEADER& e) {
  std::vector<UINT32> ids;
  visit_element(
      e, [&](const ELEMENT_STATIC_IMAGE&) { ids.push_back(e.resource_id); },
      [&](const ELEMENT_NEEDLE&) { ids.push_back(e.resource_id); },
      [&](const ELEMENT_ICON& icon) {
        for (UINT32 state = 0; state < icon.switch_count && state < icon_state_limit; ++state)
          ids.push_back(e.resource_id + state);
      });
  return ids;
}

namespace {

// What keeps one bitmap an element names from being drawn, or nothing.
std::optional<std::string> bitmap_fault(UINT32 id, const BitmapLookup& bitmaps) {
  if (id > 0xFFFF) return "which is no bitmap id";
  const auto bytes = bitmaps(static_cast<std::uint16_t>(id));
  if (!bytes) return "which the module lacks";
  try {
    read_bitmap(*bytes);
  } catch (const BitmapError& e) {
    return std::string("which cannot be read: ") + e.what();
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> gauge_bitmaps_fault(const GAUGEHDR& gauge, const BitmapLookup& bitmaps) {
  const std::string name = gauge.gauge_name ? shown_text(gauge.gauge_name) : "(unnamed)";
  const ElementTree tree = element_tree(gauge);
  for (std::size_t i = 0; i < tree.elements.size(); ++i) {
    const ELEMENT_HEADER& e = *tree.elements[i];
    for (const UINT32 id : element_bitmap_ids(e))
      if (auto fault = bitmap_fault(id, bitmaps))
        return "gauge \"" + name + "\": element " + std::to_string(i + 1) + " (" + element_kind_name(e.element_type) +
               ") names bitmap " + bitmap_id_text(id) + ", " + *fault;
  }
  if (tree.fault) return "gauge \"" + name + "\": " + *tree.fault;
  return std::nullopt;
}

}  // namespace zavran::panel
