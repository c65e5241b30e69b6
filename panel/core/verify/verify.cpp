/*
 * Judges a gauge module and what was read from its file against the rules the host reads it by,
 * and returns each outcome as a CheckResult. The lints of single records take one record and
 * return phrases. verify_gauge runs them over a gauge's element tree and puts the element's name
 * before each phrase, and verify_module adds the checks of the exports and tables and calls
 * verify_gauge for each gauge. check_file and check_version_record need no loaded module. Faults
 * are gathered rather than thrown, so one run can report several, and later steps often pass over
 * what an earlier one has reported.
 */
#include "panel/core/verify/verify.h"

#include <cmath>
#include <cstdio>
#include <numeric>
#include <set>

#include "panel/core/formats/bmp.h"
#include "panel/core/formats/text.h"
#include "panel/core/load/module.h"
#include "panel/core/load/records.h"

namespace zavran::panel {
namespace {

// Ten significant digits hide the rounding noise of binary fractions: 0.3 - 0.2 is shown as 0.1,
// where more digits would give 0.09999999999999998. Sign, digits, point and exponent together stay
// well under the 32 characters.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

std::string point(PIXPOINT p) { return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")"; }

std::string box(const PIXBOX& b) {
  return "(" + std::to_string(b.x) + "," + std::to_string(b.y) + "," + std::to_string(b.size_x) + "," +
         std::to_string(b.size_y) + ")";
}

bool operator==(PIXPOINT a, PIXPOINT b) { return a.x == b.x && a.y == b.y; }

// "element 3 (needle 0x1703)": its place in drawing order, from 1.
std::string element_name(std::size_t index, const ELEMENT_HEADER& e) {
  return "element " + std::to_string(index + 1) + " (" + element_kind_name(e.element_type) + " " +
         bitmap_id_text(e.resource_id) + ")";
}

// Faults of each element through a per-element lint, each named after its element.
template <typename Lint>
std::vector<std::string> per_element(const ElementTree& tree, Lint lint) {
  // Only faults that belong to one element come out of here. A fault of the tree as a whole is in
  // tree.fault, and callers that want it reported add it themselves.
  std::vector<std::string> faults;
  for (std::size_t i = 0; i < tree.elements.size(); ++i)
    for (const std::string& fault : lint(*tree.elements[i]))
      faults.push_back(element_name(i, *tree.elements[i]) + ": " + fault);
  return faults;
}

// Two face points point one way from a centre: their offsets, each divided by
// the greatest common divisor of its two parts, are one offset. Whole numbers,
// so the answer is exact; 64 bits hold the offset between any two 32-bit
// points, and nothing is multiplied.
bool same_direction(PIXPOINT centre, PIXPOINT a, PIXPOINT b) {
  // With the centre at (100,100), the points (110,120) and (105,110) have offsets (10,20) and
  // (5,10), which both reduce to (1,2): one direction. The point (90,80) reduces to (-1,-2),
  // because the divisor is never negative and the signs survive, so opposite directions stay
  // different.
  auto reduced = [&](PIXPOINT p) {
    const std::int64_t dx = std::int64_t{p.x} - centre.x, dy = std::int64_t{p.y} - centre.y;
    const std::int64_t divisor = std::gcd(dx, dy);  // 0 only for the centre itself
    // The test for 0 keeps the centre itself from causing a division by zero. The centre then
    // reduces to (0,0), which no other point can give.
    return divisor ? std::pair{dx / divisor, dy / divisor} : std::pair<std::int64_t, std::int64_t>{0, 0};
  };
  return reduced(a) == reduced(b);
}

// A box lies wholly inside the picture. In 64 bits: a record's position plus a
// size may pass what 32 bits hold.
bool inside_picture(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
  // The far edge may touch the border: x = 200 with width 51 ends at 251 and passes, width 52 does
  // not. Negative sizes are not looked for here, so mouse_faults sorts out empty boxes before it
  // calls this.
  return x >= 0 && y >= 0 && x + width <= picture_size && y + height <= picture_size;
}

bool overlap(const PIXBOX& a, const PIXBOX& b) {
  // The end is one past the last pixel, so boxes that only touch do not overlap: one from 0 with
  // size 10 and one starting at 10 fail the strict comparison. A box of size zero inside another
  // would still count as overlapping, so the caller must leave empty boxes out.
  auto end = [](SINT32 start, SINT32 size) { return std::int64_t{start} + size; };
  return a.x < end(b.x, b.size_x) && b.x < end(a.x, a.size_x) && a.y < end(b.y, b.size_y) && b.y < end(a.y, a.size_y);
}

// The value steps that make a pair of entries on one point an end stop.
bool end_stop_step(double step) {
  // The difference of two stored values is seldom exactly 0.1 or 0.01, so each stop is matched
  // within a tolerance of 1e-9. A step of 0 matches none of them.
  for (double stop : {1.0, 0.1, 0.01})
    if (std::fabs(step - stop) <= 1e-9) return true;
  return false;
}

// The arguments fill the fields of CheckResult in their declared order, so a change of order there
// must be made here too.
CheckResult result(std::string subject, std::string check, std::vector<std::string> faults, std::string seen) {
  return {std::move(subject), std::move(check), std::move(faults), std::move(seen)};
}

// A gauge's name as a line shows it: a name from the module may hold anything.
std::string quoted(const char* name) { return "\"" + shown_text(name ? name : "") + "\""; }

// "1 needle", "3 needles".
std::string counted(std::size_t n, const std::string& thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

}  // namespace

std::string check_line(const CheckResult& r) {
  std::string line = (r.passed() ? "ok    " : "FAIL  ") + r.subject + ": " + r.check;
  // What was seen is printed only for a passed check. Callers can therefore hand over a fixed
  // phrase, such as "version 700, seven routines", without first asking whether it holds.
  if (r.passed()) return r.seen.empty() ? line : line + " (" + r.seen + ")";
  for (std::size_t i = 0; i < r.faults.size(); ++i) line += (i ? "; " : ": ") + r.faults[i];
  return line;
}

// --- lints of single records --------------------------------------------------

std::vector<std::string> calibration_faults(const ELEMENT_NEEDLE& needle) {
  const NONLINEARITY* table = needle.nonlinearity_table;
  const UINT32 size = needle.nonlinearity_table_size;
  // These three tests come before any entry is read. The loops below rely on a table that exists
  // and a count within the limit, and a table of fewer than two entries has no segment to judge.
  if (!table) return {"no calibration table"};
  if (size < 2) return {"a table of " + std::to_string(size) + " entries: a needle needs two to turn"};
  if (size > calibration_table_limit)
    return {"a table of " + std::to_string(size) + " entries, more than " + std::to_string(calibration_table_limit)};

  std::vector<std::string> faults;
  const PIXPOINT centre = needle.header.position;
  // Indexes count from 0 and messages from 1, so pair(0) reads "entries 1 and 2".
  auto entry = [](UINT32 i) { return "entry " + std::to_string(i + 1); };
  auto pair = [](UINT32 i) { return "entries " + std::to_string(i + 1) + " and " + std::to_string(i + 2); };

  for (UINT32 i = 0; i < size; ++i) {
    if (std::isnan(table[i].value)) faults.push_back(entry(i) + "'s value is not a number");
    if (table[i].pt == centre)
      faults.push_back(entry(i) + " lies on the needle's position " + point(centre) + ": it has no direction");
  }

  // Values run one way: all rising or all falling.
  std::optional<bool> rising;
  // The first two neighbours that differ set the direction, and each later pair is held against
  // it. For the values 0, 10, 20, 15 the direction is rising, and at i = 2 the message says they
  // rise to entry 3, then fall.
  for (UINT32 i = 0; i + 1 < size; ++i) {
    const double a = table[i].value, b = table[i + 1].value;
    // Comparisons with a NaN are false, so without this skip such a pair would pass for a falling
    // one. The entry itself is already reported above.
    if (std::isnan(a) || std::isnan(b)) continue;
    // Equal neighbours are a fault of their own and say nothing about direction, so they neither
    // set it nor break it.
    if (a == b) {
      faults.push_back(pair(i) + " share the value " + number(a));
      continue;
    }
    if (!rising) {
      rising = b > a;
    } else if (*rising != (b > a)) {
      faults.push_back("values neither rise nor fall throughout: they " + std::string(*rising ? "rise" : "fall") +
                       " to " + entry(i) + ", then " + (*rising ? "fall" : "rise"));
      // One turn settles that the values do not run one way. Going on would report each later pair
      // on the wrong side of the first direction, so the search ends here, for equal neighbours as
      // well.
      break;
    }
  }

  // A segment that sweeps nothing holds the needle still over its values; only
  // an end stop may.
  for (UINT32 i = 0; i + 1 < size; ++i) {
    const NONLINEARITY& a = table[i];
    const NONLINEARITY& b = table[i + 1];
    // An entry on the centre has no direction to compare and was reported in the first loop.
    if (a.pt == centre || b.pt == centre || !same_direction(centre, a.pt, b.pt)) continue;
    // Segment i joins entries i and i + 1, so the last one has i + 2 == size: with five entries
    // these are segments 0 and 3. In a table of two entries the only segment is both first and
    // last.
    const bool at_end = i == 0 || i + 2 == size;
    const double step = std::fabs(b.value - a.value);
    // The tests go from place to point to step, so a segment gets at most one fault, the first
    // that rules it out as an end stop. First entries on one point with values 0 and 0.1 pass all
    // three; with values 0 and 5 they fail on the step.
    if (!at_end)
      faults.push_back(pair(i) + " point one way: the needle stands still from " + number(a.value) + " to " +
                       number(b.value) + " inside the table");
    else if (!(a.pt == b.pt))
      faults.push_back(pair(i) + " point one way from two points: an end stop's entries share one point");
    else if (!end_stop_step(step))
      faults.push_back(pair(i) + " share one point with values " + number(step) +
                       " apart: an end stop's are 1, 0.1 or 0.01 apart");
  }
  return faults;
}

std::vector<std::string> failure_list_faults(const FAILURE_RECORD* list) {
  std::vector<std::string> faults;
  // Reading the list and finding its end is left to failure_list. Here its entries are only
  // judged, and the way the reading ended is judged after them.
  const FailureList read = failure_list(list);
  for (std::size_t i = 0; i < read.entries.size(); ++i) {
    const FAILURE_RECORD& f = read.entries[i];
    const std::string entry = "entry " + std::to_string(i + 1);
    // Key 0 is tested first, so the action of such an entry is not judged as well.
    if (f.key == FAIL_NONE)
      faults.push_back(entry + " has key 0 but is not all zero: it is no end record, and the host reads on past it");
    else if (f.action > FAIL_ACTION_ZERO)
      faults.push_back(entry + ": failure " + std::to_string(f.key) + " has unknown action " + std::to_string(f.action));
  }
  if (read.end == FailureListEnd::unended)
    faults.push_back("no all-zero end record within " + std::to_string(failure_list_limit) + " entries");
  return faults;
}

std::vector<std::string> mouse_faults(const MOUSERECT* list) {
  // The first entry is read after the loop without another test, so null has to leave here.
  if (!list) return {"no mouse list"};
  std::vector<std::string> faults;
  // Children are kept in list order for the box checks after the walk. The pointers lead into the
  // caller's list and are used only during this call.
  std::vector<const MOUSERECT*> children;
  bool in_parent = false, ended = false;
  std::size_t i = 0;
  // The walk stops at the end entry or at the limit, whichever comes first, so a list without an
  // end is not read without bound.
  for (; i < mouse_list_limit && !ended; ++i) {
    const MOUSERECT& r = list[i];
    const std::string entry = "entry " + std::to_string(i + 1);
    switch (r.rect_type) {
      case MOUSE_RECT_EOL: ended = true; break;
      case MOUSE_RECT_PARENT:
        // Parents are tracked by one flag and not by depth. After a nested parent, a single end of
        // parent closes both.
        if (in_parent) faults.push_back(entry + ": a parent inside a parent");
        in_parent = true;
        break;
      case MOUSE_RECT_CHILD:
        if (!in_parent) faults.push_back(entry + ": a child outside any parent");
        // A child in the wrong place is still collected, so its box, routine, cursor and flags are
        // checked too.
        children.push_back(&r);
        break;
      case MOUSE_RECT_END_PARENT:
        if (!in_parent) faults.push_back(entry + ": an end of parent without a parent");
        in_parent = false;
        break;
      default: faults.push_back(entry + ": unknown rectangle type " + std::to_string(r.rect_type)); break;
    }
  }
  if (list[0].rect_type != MOUSE_RECT_PARENT) faults.push_back("the list does not start with a parent");
  // Without an end of list it is unknown whether an end of parent would have followed, so only the
  // missing end is reported.
  if (!ended) faults.push_back("no end-of-list entry within " + std::to_string(mouse_list_limit) + " entries");
  else if (in_parent) faults.push_back("the parent has no end-of-parent entry");

  auto empty = [](const PIXBOX& b) { return b.size_x <= 0 || b.size_y <= 0; };
  // Children are numbered among themselves, not by place in the list: in a list of parent, child,
  // child, entry 2 is child 1. The box is added so that the child can be found in the source.
  auto name = [&](std::size_t k) { return "child " + std::to_string(k + 1) + " " + box(children[k]->relative_box); };
  for (std::size_t k = 0; k < children.size(); ++k) {
    const MOUSERECT& c = *children[k];
    const PIXBOX& b = c.relative_box;
    // A negative size counts as empty too. Such a box is not also measured against the picture,
    // while the tests below it apply to each child whatever its box.
    if (empty(b)) faults.push_back(name(k) + " is zero-sized");
    else if (!inside_picture(b.x, b.y, b.size_x, b.size_y))
      faults.push_back(name(k) + " lies outside the " + std::to_string(picture_size) + "x" +
                       std::to_string(picture_size) + " picture");
    if (!c.mouse_function) faults.push_back(name(k) + " has no routine");
    if (c.cursor == CURSOR_NONE) faults.push_back(name(k) + " has no cursor");
    if (c.mouse_flags == 0) faults.push_back(name(k) + " has no mouse flags: no click reaches it");
  }
  // Starting l at k + 1 compares each pair once and no child with itself.
  for (std::size_t k = 0; k < children.size(); ++k)
    for (std::size_t l = k + 1; l < children.size(); ++l) {
      const PIXBOX& a = children[k]->relative_box;
      const PIXBOX& b = children[l]->relative_box;
      if (empty(a) || empty(b)) continue;
      if (overlap(a, b)) faults.push_back(name(k) + " and " + name(l) + " overlap");
    }
  return faults;
}

// --- checks of a gauge ---------------------------------------------------------

std::vector<std::string> header_faults(const GAUGEHDR& g) {
  std::vector<std::string> faults;
  if (g.gauge_header_version != GAUGE_HEADER_VERSION_FS700)
    faults.push_back("header version " + std::to_string(g.gauge_header_version) + ", not 700");
  if (!g.gauge_name || !*g.gauge_name) {
    faults.push_back("no name");
  } else {
    // A byte above 0x7F is negative where char is signed and large where it is not, so the two
    // bounds catch it either way. One such character is enough for the fault.
    for (const char* c = g.gauge_name; *c; ++c)
      if (*c < 0x20 || *c > 0x7E) {
        faults.push_back("the name is not plain ASCII");
        break;
      }
  }
  // The second slot may be read only once the first is known not to be null, since a null first
  // slot already ends the list.
  if (!g.elements_list || !g.elements_list[0]) {
    faults.push_back("no background element");
  } else {
    if (g.elements_list[1]) faults.push_back("the element list holds more than the background");
    const ELEMENT_HEADER& background = *g.elements_list[0];
    if (background.element_type != ELEMENT_TYPE_STATIC_IMAGE)
      faults.push_back(std::string("the background is a ") + element_kind_name(background.element_type) +
                       ", not a static image");
    if (!(background.position == PIXPOINT{0, 0}))
      faults.push_back("the background stands at " + point(background.position) + ", not (0,0)");
  }
  // Missing routines are reported in the order of this table. The gauge's callback is not among
  // them, so a gauge without one passes.
  const std::pair<const char*, bool> routines[] = {
      {"query", g.query_routine != nullptr},
      {"install", g.install_routine != nullptr},
      {"initialize", g.initialize_routine != nullptr},
      {"update", g.update_routine != nullptr},
      {"generate", g.generate_routine != nullptr},
      {"draw", g.draw_routine != nullptr},
      {"kill", g.kill_routine != nullptr},
  };
  for (const auto& [routine, set] : routines)
    if (!set) faults.push_back(std::string("no ") + routine + " routine");
  if (g.size_x_mm == 0) faults.push_back("no default width");
  return faults;
}

std::vector<std::string> element_faults(const GAUGEHDR& gauge) {
  const ElementTree tree = element_tree(gauge);
  std::vector<std::string> faults = per_element(tree, [&](const ELEMENT_HEADER& e) {
    std::vector<std::string> found;
    const bool known = drawn_kind(e.element_type);
    if (!known) found.push_back("kind " + std::to_string(e.element_type) + " is none the host draws here");
    // Addresses are compared, not contents: an element that points to an equal copy of the header
    // is still at fault.
    if (e.gauge_header != &gauge) found.push_back("names another gauge header as its own");
    if (e.image_flags & IMAGE_HIDDEN) found.push_back("starts hidden");
    // A kind the host does not draw is reported for its kind alone, not for the way it would be
    // drawn.
    if (known && !(e.image_flags & IMAGE_USE_TRANSPARENCY))
      found.push_back("its black is not see-through (image flag 0x1)");
    visit_element(e, [&](const ELEMENT_ICON& icon) {
      if (icon.switch_count == 0) found.push_back("an icon with no states");
    });
    return found;
  });
  // This fault concerns the tree and not one element, so it carries no element's name.
  // check_bitmaps adds it too, and it then shows in both checks.
  if (tree.fault) faults.push_back(*tree.fault);
  return faults;
}

namespace {

std::string size_text(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// The bitmap of one id, read, or nothing with the fault that keeps it from being read.
std::optional<Bitmap> read_named(UINT32 id, const BitmapLookup& bitmaps, std::vector<std::string>& found) {
  const std::string name = "bitmap " + bitmap_id_text(id);
  // The lookup takes 16 bits. Without this test the cast would turn 0x10005 into 5 and quietly
  // check another bitmap.
  if (id > 0xFFFF) {
    found.push_back(name + " is no bitmap id");
    return std::nullopt;
  }
  const auto bytes = bitmaps(static_cast<std::uint16_t>(id));
  if (!bytes) {
    found.push_back(name + " is missing from the module");
    return std::nullopt;
  }
  // A BitmapError becomes a fault of this one bitmap, so the remaining bitmaps are still checked.
  // Exceptions of other types pass through to the caller.
  try {
    return read_bitmap(*bytes);
  } catch (const BitmapError& error) {
    found.push_back(name + " cannot be read: " + error.what());
    return std::nullopt;
  }
}

// What every picture of ours keeps: black at palette index 0, drawn see-through,
// and see-through corners.
void lint_see_through(const std::string& name, const Bitmap& b, std::vector<std::string>& found) {
  if (b.palette[0] != 0) found.push_back(name + ": palette index 0 is not pure black");
  const std::pair<int, int> corners[] = {{0, 0}, {b.width - 1, 0}, {0, b.height - 1}, {b.width - 1, b.height - 1}};
  for (const auto& [x, y] : corners)
    if (b.at(x, y) != 0) {
      found.push_back(name + ": corner (" + std::to_string(x) + "," + std::to_string(y) +
                      ") is not see-through (index 0)");
      // The first corner that fails stands for the rest, so a picture with a filled background
      // gives one fault and not four.
      return;
    }
}

// The size an element's kind implies: static images fill the picture, a
// needle's pivot lies on its bitmap, an icon's states are the first state's
// size, and the first lies inside the picture.
void lint_size(const ELEMENT_HEADER& e, const std::string& name, const Bitmap& b,
               std::optional<std::pair<int, int>>& first_state_size, std::vector<std::string>& found) {
  const std::string size = size_text(b.width, b.height);
  visit_element(
      e,
      [&](const ELEMENT_STATIC_IMAGE&) {
        if (b.width != picture_size || b.height != picture_size)
          found.push_back(name + " is " + size + "; a static image fills the " + size_text(picture_size, picture_size) +
                          " picture");
      },
      [&](const ELEMENT_NEEDLE& needle) {
        const PIXPOINT pivot = needle.reference;
        // The pivot must be a pixel of the bitmap, so x runs from 0 to width - 1: on a bitmap 20
        // wide, 19 passes and 20 does not.
        if (pivot.x < 0 || pivot.y < 0 || pivot.x >= b.width || pivot.y >= b.height)
          found.push_back("the pivot " + point(pivot) + " lies outside the " + size + " " + name);
      },
      [&](const ELEMENT_ICON&) {
        // The first state that could be read sets the size, even if an earlier one is missing.
        // Only that state is measured against the picture, because the others stand at the same
        // position and must have the same size.
        if (!first_state_size) {
          first_state_size = {b.width, b.height};
          if (!inside_picture(e.position.x, e.position.y, b.width, b.height))
            found.push_back(name + " (" + size + ") at " + point(e.position) + " reaches outside the picture");
        } else if (*first_state_size != std::pair{b.width, b.height}) {
          found.push_back(name + " is " + size + ", unlike its first state's " +
                          size_text(first_state_size->first, first_state_size->second));
        }
      });
}

}  // namespace

CheckResult check_bitmaps(const GAUGEHDR& gauge, const BitmapLookup& bitmaps) {
  const ElementTree tree = element_tree(gauge);
  std::vector<std::string> seen;
  // Several elements may name one bitmap. It is then listed once in what was seen, but checked for
  // each of them, because the size it must have depends on the element.
  std::set<UINT32> listed;
  std::vector<std::string> faults = per_element(tree, [&](const ELEMENT_HEADER& e) {
    std::vector<std::string> found;
    // Declared inside the lint so that it starts empty for each element. Kept any longer, one
    // icon's states would be held to another icon's size.
    std::optional<std::pair<int, int>> first_state_size;
    for (const UINT32 id : element_bitmap_ids(e)) {
      const std::optional<Bitmap> b = read_named(id, bitmaps, found);
      if (!b) continue;
      if (listed.insert(id).second) seen.push_back(bitmap_id_text(id) + " " + size_text(b->width, b->height));
      const std::string name = "bitmap " + bitmap_id_text(id);
      lint_see_through(name, *b, found);
      lint_size(e, name, *b, first_state_size, found);
    }
    return found;
  });
  if (tree.fault) faults.push_back(*tree.fault);
  std::string list;
  for (const std::string& s : seen) list += (list.empty() ? "" : ", ") + s;
  return result(quoted(gauge.gauge_name), "bitmaps", std::move(faults), list);
}

std::vector<CheckResult> verify_gauge(const GAUGEHDR& gauge, const BitmapLookup& bitmaps) {
  const std::string subject = quoted(gauge.gauge_name);
  const ElementTree tree = element_tree(gauge);
  std::size_t needles = 0;
  // The set serves only the count. The lists are checked element by element, so a fault in a
  // shared list is reported under each element that uses it.
  std::set<const FAILURE_RECORD*> distinct_lists;  // elements may share one list
  for (const ELEMENT_HEADER* e : tree.elements) {
    needles += e->element_type == ELEMENT_TYPE_NEEDLE;
    if (e->failure_systems) distinct_lists.insert(e->failure_systems);
  }
  std::vector<CheckResult> out;
  out.push_back(result(subject, "header", header_faults(gauge), "version 700, seven routines"));
  out.push_back(result(subject, "elements", element_faults(gauge), counted(tree.elements.size(), "element")));
  out.push_back(check_bitmaps(gauge, bitmaps));
  out.push_back(result(subject, "calibration tables",
                       per_element(tree,
                                   [](const ELEMENT_HEADER& e) {
                                     std::vector<std::string> faults;
                                     // Only needles have a calibration table. For other kinds the
                                     // visitor has nothing to call and the list of faults stays
                                     // empty.
                                     visit_element(e, [&](const ELEMENT_NEEDLE& n) { faults = calibration_faults(n); });
                                     return faults;
                                   }),
                       counted(needles, "needle")));
  out.push_back(result(subject, "failure lists",
                       per_element(tree, [](const ELEMENT_HEADER& e) { return failure_list_faults(e.failure_systems); }),
                       counted(distinct_lists.size(), "list")));
  std::size_t zones = 0;
  // The count stops at the same limit and end entry as mouse_faults does, and a null list gives 0
  // zones.
  for (std::size_t i = 0; gauge.mouse_rect && i < mouse_list_limit; ++i) {
    if (gauge.mouse_rect[i].rect_type == MOUSE_RECT_EOL) break;
    zones += gauge.mouse_rect[i].rect_type == MOUSE_RECT_CHILD;
  }
  out.push_back(result(subject, "mouse rectangles", mouse_faults(gauge.mouse_rect), counted(zones, "click zone")));
  return out;
}

// --- the file --------------------------------------------------------------------

std::vector<CheckResult> check_file(const HeadersRead& read) {
  // Nothing further can be judged without headers, so the reason they could not be read is the
  // whole result.
  if (!read.headers) return {result("module", "file headers", {read.fault}, "")};
  const FileHeaders& h = *read.headers;
  std::vector<CheckResult> out{result("module", "file headers", {}, file_description(h) + ": " + headers_summary(h))};
  if (h.checksum) {
    std::vector<std::string> faults;
    // A stored 0 means that no checksum was written, so it is reported as such and not compared
    // with the sum. checksum_fault is asked only about a real value.
    if (h.checksum->stored == 0) faults.push_back("the file carries none (0), so a damaged copy cannot be told");
    else if (auto fault = checksum_fault(h)) faults.push_back(*fault);
    out.push_back(
        result("module", "checksum", std::move(faults), bitmap_id_text(h.checksum->stored) + ", the sum of its bytes"));
  }
  return out;
}

// --- checks of a module ----------------------------------------------------------

std::vector<std::string> import_table_faults(const GAUGESIMPORT& t) {
  std::vector<std::string> faults;
  if (t.PANELSentry.fnID != PANELS_ID)
    faults.push_back("its first entry asks for " + bitmap_id_text(t.PANELSentry.fnID) + ", not the panel services (" +
                     bitmap_id_text(PANELS_ID) + ")");
  if (t.nullentry.fnID != 0 || t.nullentry.fnptr) faults.push_back("its second entry is not the end {0, null}");
  return faults;
}

std::vector<std::string> linkage_faults(const GAUGESLINKAGE& linkage, std::span<GAUGEHDR* const> gauges) {
  std::vector<std::string> faults;
  if (linkage.ModuleID != GAUGES_MODULE_ID)
    faults.push_back("module id " + bitmap_id_text(linkage.ModuleID) + ", not " + bitmap_id_text(GAUGES_MODULE_ID));
  if (!linkage.ModuleInit) faults.push_back("no initialisation routine");
  if (!linkage.ModuleDeinit) faults.push_back("no shutdown routine");
  if (gauges.empty()) faults.push_back("an empty gauge table");
  // Names are compared by their text, and upper and lower case differ. Three gauges of one name
  // give two faults, one for each repeat. A gauge without a name is left to header_faults.
  std::set<std::string> names;
  for (const GAUGEHDR* g : gauges)
    if (g->gauge_name && !names.insert(g->gauge_name).second)
      faults.push_back("two gauges are named " + quoted(g->gauge_name) + ": the host finds only the first");
  return faults;
}

namespace {

// The distinct routines of the module the host may call: Linkage's, each
// gauge's, the value callbacks and the click routines.
std::size_t routine_count(const Module& module) {
  // Routines of different types are kept as plain addresses so that one set can hold them, and a
  // routine shared by several gauges counts once.
  std::set<std::uintptr_t> routines;
  auto add = [&](auto* routine) {
    if (routine) routines.insert(reinterpret_cast<std::uintptr_t>(routine));
  };
  add(module.linkage().ModuleInit);
  add(module.linkage().ModuleDeinit);
  for (const GAUGEHDR* g : module.gauges()) {
    // The braces need one pointer type for all five. The routines added singly below need not
    // share it.
    for (auto* r : {g->query_routine, g->initialize_routine, g->update_routine, g->draw_routine, g->kill_routine})
      add(r);
    add(g->install_routine);
    add(g->generate_routine);
    add(g->gauge_callback);
    for (const ELEMENT_HEADER* e : element_tree(*g).elements)
      visit_element(
          *e, [&](const ELEMENT_NEEDLE& needle) { add(needle.update_cb); },
          [&](const ELEMENT_ICON& icon) { add(icon.update_cb); });
    for (std::size_t i = 0; g->mouse_rect && i < mouse_list_limit; ++i) {
      // The routine is added before the test for the end, so one named by the end entry itself
      // counts as well.
      add(g->mouse_rect[i].mouse_function);
      if (g->mouse_rect[i].rect_type == MOUSE_RECT_EOL) break;
    }
  }
  return routines.size();
}

}  // namespace

std::vector<CheckResult> verify_module(const Module& module) {
  std::vector<CheckResult> out;
  // Each missing name becomes a fault of its own, so a module without either export gives two.
  std::vector<std::string> missing;
  for (const char* name : {"ImportTable", "Linkage"})
    if (!module.symbol(name)) missing.push_back("it does not export " + std::string(name));
  out.push_back(result("module", "exports", std::move(missing), "ImportTable, Linkage"));
  out.push_back(
      result("module", "ImportTable", import_table_faults(module.import_table()), "the panel services, then the end"));
  const auto& gauges = module.gauges();
  out.push_back(result("module", "Linkage", linkage_faults(module.linkage(), gauges),
                       "module " + bitmap_id_text(module.linkage().ModuleID) + ", " + std::to_string(gauges.size()) +
                           " gauges, names unique"));
  // The loader has refused any pointer out of the module; what it cannot check
  // is what a routine does once called.
  out.push_back(result("module", "records in memory", {},
                       "every record, list and table the host follows lies inside the module, each of its " +
                           counted(routine_count(module), "routine") +
                           " in its code; what a routine does when called cannot be checked"));
  // Binds the module to the lookup that the gauge checks expect, which keeps them free of Module
  // itself. It refers to the module and is used only within this call.
  const BitmapLookup bitmaps = [&](std::uint16_t id) { return module.bitmap(id); };
  for (const GAUGEHDR* gauge : gauges)
    for (CheckResult& r : verify_gauge(*gauge, bitmaps)) out.push_back(std::move(r));
  return out;
}

// --- the version record ----------------------------------------------------------

namespace {

// The strings of block 040904b0, the names in the order of version_strings; the
// version is the project's (ZAVRAN_VERSION, CMakeLists.txt), the fixed part's the
// same with a fourth number 0.
constexpr std::pair<const char*, const char*> version_strings_expected[] = {
    {"FileDescription", "FS2000 Gauge for CFS2"},
    {"FileVersion", ZAVRAN_VERSION},
    {"ProductVersion", ZAVRAN_VERSION},
};
constexpr const char* fixed_version_expected = ZAVRAN_VERSION ".0";

}  // namespace

std::vector<std::string> version_record_faults(const VersionRecord& r) {
  std::vector<std::string> faults;
  // With a wrong signature the numbers that follow mean nothing, so they are not compared. The
  // translations and strings below are checked all the same.
  if (r.signature != 0xFEEF04BD) {
    faults.push_back("no fixed part (signature " + bitmap_id_text(r.signature) + ")");
  } else {
    auto version = [](const std::uint32_t(&v)[2]) {
      return std::to_string(v[0] >> 16) + "." + std::to_string(v[0] & 0xFFFF) + "." + std::to_string(v[1] >> 16) + "." +
             std::to_string(v[1] & 0xFFFF);
    };
    const std::string expected = fixed_version_expected;
    if (version(r.file_version) != expected)
      faults.push_back("file version " + version(r.file_version) + ", not " + expected);
    if (version(r.product_version) != expected)
      faults.push_back("product version " + version(r.product_version) + ", not " + expected);
    if (r.file_type != 2) faults.push_back("file type " + std::to_string(r.file_type) + ", not a DLL (2)");
  }
  bool english_unicode = false;
  // One matching pair is enough, and further translations are no fault.
  for (const auto& [language, code_page] : r.translations) english_unicode |= language == 0x0409 && code_page == 1200;
  if (!english_unicode) faults.push_back("no translation 0x0409, 1200 (English (US), Unicode)");
  for (const auto& [name, value] : version_strings_expected) {
    // The search runs through all the strings, so if a name occurs twice the last one is compared.
    const std::string* found = nullptr;
    for (const auto& [key, text] : r.strings)
      if (key == name) found = &text;
    if (!found) faults.push_back(std::string("no ") + name + " in block 040904b0");
    else if (*found != value) faults.push_back(std::string(name) + " \"" + *found + "\", not \"" + value + "\"");
  }
  return faults;
}

CheckResult check_version_record(const VersionRead& read) {
  // A record that could not be read gives a list of one fault, so the check fails even if the
  // error text is empty. What was seen takes the first two expected strings by index, so a change
  // of their order would change this line.
  return result("module", "version record",
                read.record ? version_record_faults(*read.record) : std::vector<std::string>{read.error},
                std::string(fixed_version_expected) + ", a DLL, 040904b0: " + quoted(version_strings_expected[0].second) +
                    ", " + version_strings_expected[1].second);
}

}  // namespace zavran::panel
