// Reading a gauge's records as the panel meets them: the bounds within which a
// list must end, a gauge's elements in drawing order, the bitmaps each element
// names and whether the module holds them. The loader, the panel, the bitmap
// check and verify all read the records through these (check_gauge_bitmaps in
// module.h asks a loaded module for the pictures).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/gauge_host.h"
#include "panel/core/load/image.h"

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
// More states than any switch or lever has pictures: a larger count is garbage.
constexpr UINT32 icon_state_limit = 256;
// Longer than any gauge's name: a name that runs on is taken as garbage.
constexpr std::size_t gauge_name_limit = 256;

// The kinds of element the host draws here: static images, needles, icons.
bool drawn_kind(UINT32 type);

// "static image", "needle", "icon", or "element of unknown kind".
const char* element_kind_name(UINT32 type);

// The size of an element's record as its kind has it (a header's for a kind
// not drawn).
std::size_t record_size(UINT32 type);

// The elements of a gauge, each before its children (drawing order), or, with
// those read so far, what keeps the tree from being read: a list without its
// end, a tree deeper than tree_depth_limit, or an element reached a second
// time (lists naming one child twice would have the tree walked over and over,
// once for every way down to it). Given the module's image, also a list entry
// or an element record (whole, as its kind has it, and writable: the host
// writes into it) outside the module, found before it is read.
struct ElementTree {
  std::vector<const ELEMENT_HEADER*> elements;
  std::optional<std::string> fault;
};
ElementTree element_tree(const GAUGEHDR& gauge, const ModuleImage* image = nullptr);

// What keeps a gauge's records from being drawn and ticked: an element of a
// kind the host does not draw, a needle whose calibration table is missing or
// counts more than calibration_table_limit entries. Given the module's image,
// first whatever the host would follow out of it, found before it is followed:
// the name (within gauge_name_limit bytes), each routine (which must lie in the
// module's code), the element tree, each element's failure list (to its end or
// failure_list_limit entries), a needle's calibration table, an icon's states
// (no more than icon_state_limit), value callbacks, and the mouse list (to its
// end or mouse_list_limit entries) with its routines. The header itself must be
// known to lie in the image already. Nothing when the records are sound.
std::optional<std::string> gauge_records_fault(const GAUGEHDR& gauge, const ModuleImage* image);

// The bitmap ids an element draws: a static image's or a needle's id, an
// icon's base id plus each state below its number of states (at most
// icon_state_limit); none for an element of another kind.
std::vector<UINT32> element_bitmap_ids(const ELEMENT_HEADER& element);

// The bytes of a bitmap by id as a module holds it, or nothing when it lacks it.
using BitmapLookup = std::function<std::optional<std::span<const std::uint8_t>>(std::uint16_t)>;

// What is wrong with the pictures a gauge's element tree names: a bitmap the
// module lacks, or one it holds that cannot be read, as one line naming the
// gauge, the element (in tree order, from the background) and the id. Nothing
// when all are there and sound.
std::optional<std::string> gauge_bitmaps_fault(const GAUGEHDR& gauge, const BitmapLookup& bitmaps);

}  // namespace zavran::panel
