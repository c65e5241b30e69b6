// Reading a gauge's records as the panel meets them: the bounds within which a
// list must end, an element as the record its kind has, a failure list to its
// end, a gauge's elements in drawing order, the bitmaps each element names and
// whether the module holds them. The loader, the panel, the bitmap check,
// verify and every view of the records read them through these
// (check_gauge_bitmaps in module.h asks a loaded module for the pictures).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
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

namespace records_detail {

template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};

// The record R, as const as the header it is read through.
template <class R, class Header>
using Like = std::conditional_t<std::is_const_v<Header>, const R, R>;

// Whether a handler takes one of the records an element may be, as const as
// its header: one that takes none (a needle's handler given a const header's
// records, say) would never be called.
template <class Header, class Handler>
constexpr bool takes_a_record =
    std::is_invocable_v<Handler&, Like<ELEMENT_STATIC_IMAGE, Header>&> ||
    std::is_invocable_v<Handler&, Like<ELEMENT_NEEDLE, Header>&> ||
    std::is_invocable_v<Handler&, Like<ELEMENT_ICON, Header>&> || std::is_invocable_v<Handler&, Header&>;

template <class R, class Header, class Handlers>
void hand(Header& e, Handlers& handlers) {
  if constexpr (std::is_invocable_v<Handlers&, Like<R, Header>&>) handlers(reinterpret_cast<Like<R, Header>&>(e));
}

template <class Header, class... Handlers>
void visit(UINT32 kind, Header& e, Handlers&&... handlers) {
  static_assert(std::is_same_v<std::remove_const_t<Header>, ELEMENT_HEADER>, "an element is read by its header");
  static_assert((takes_a_record<Header, std::remove_cvref_t<Handlers>> && ...),
                "each handler takes a record an element may be, as const as its header");
  Overloaded<std::remove_cvref_t<Handlers>...> all{std::forward<Handlers>(handlers)...};
  switch (kind) {
    case ELEMENT_TYPE_STATIC_IMAGE: return hand<ELEMENT_STATIC_IMAGE>(e, all);
    case ELEMENT_TYPE_NEEDLE: return hand<ELEMENT_NEEDLE>(e, all);
    case ELEMENT_TYPE_ICON: return hand<ELEMENT_ICON>(e, all);
    default: return hand<ELEMENT_HEADER>(e, all);
  }
}

}  // namespace records_detail

// Calls the one of the handlers that takes the record an element's kind has:
// an ELEMENT_STATIC_IMAGE, an ELEMENT_NEEDLE or an ELEMENT_ICON (const when the
// header is), or for a kind the host does not draw the header itself. A kind
// no handler takes is passed over, so that
//
//   visit_element(e, [&](const ELEMENT_NEEDLE& needle) { ... });
//
// looks at needles alone. The header must begin a whole record of its kind, as
// the loader's checks (gauge_records_fault) make sure of for a module's records.
template <class Header, class... Handlers>
void visit_element(Header& e, Handlers&&... handlers) {
  records_detail::visit(e.element_type, e, std::forward<Handlers>(handlers)...);
}

// The same, for the record an element was when its kind was read: a placed
// element is read as the kind it was copied as, whatever a value callback has
// since written into its header.
template <class Header, class... Handlers>
void visit_element_as(UINT32 kind, Header& e, Handlers&&... handlers) {
  records_detail::visit(kind, e, std::forward<Handlers>(handlers)...);
}

// A failure list as the host reads it: entry by entry up to its end, the first
// entry that is all zero (key, action and reserved word), and no further than
// failure_list_limit entries. An entry whose key alone is 0 is no end: the host
// reads on past it, and so does every reader here. Given the module's image,
// each entry is found inside it before it is read.
enum class FailureListEnd : std::uint8_t {
  ended,    // at an all-zero entry, or there is no list
  unended,  // failure_list_limit entries read, none of them all zero
  outside,  // at an entry that lies outside the module's image
};
struct FailureList {
  std::span<const FAILURE_RECORD> entries;  // those before where it ends
  FailureListEnd end;
};
FailureList failure_list(const FAILURE_RECORD* list, const ModuleImage* image = nullptr);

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
