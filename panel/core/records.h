// Reading a gauge's records as the panel meets them: the bounds within which a
// list must end, and a gauge's elements in drawing order. The loader, the panel,
// the bitmap check and verify all read the records through these.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/gauge_host.h"

namespace zavran::panel {

// How deep an element tree and how long a list may be before it is taken to
// have no end: the host reads on until the end, so a list without one runs into
// whatever follows it.
constexpr int tree_depth_limit = 32;
constexpr std::size_t child_list_limit = 64;
constexpr std::size_t failure_list_limit = 16;
constexpr std::size_t mouse_list_limit = 64;
// More entries than any dial has marks: a larger count is taken as garbage.
constexpr UINT32 calibration_table_limit = 256;

// "static image", "needle", "icon", or "element of unknown kind".
const char* element_kind_name(UINT32 type);

// The elements of a gauge, each before its children (drawing order), or, with
// those read so far, what keeps the tree from being read.
struct ElementTree {
  std::vector<const ELEMENT_HEADER*> elements;
  std::optional<std::string> fault;
};
ElementTree element_tree(const GAUGEHDR& gauge);

}  // namespace zavran::panel
