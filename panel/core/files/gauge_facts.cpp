/*
 * Reads a gauge's header into plain facts and writes those facts as text for people or as JSON.
 * gauge_facts does all the reading of the module's structures: it walks the element tree, the
 * failure lists, the needle tables and the mouse list, and bounds the lists it walks itself.
 * facts_text and facts_json work from the result alone, so a new fact is gathered once and then
 * added to both. The two differ in what they leave out: the text skips most zero values, while the
 * JSON keeps more of them as numbers.
 */
#include "panel/core/files/gauge_facts.h"

#include <algorithm>
#include <cstdio>

#include "panel/core/files/json.h"
#include "panel/core/formats/text.h"
#include "panel/core/load/records.h"
#include "panel/core/run/calibration.h"
#include "panel/core/run/mouse.h"
#include "panel/core/run/variables.h"

namespace zavran::panel {
namespace {

// Copies key and action in the order failure_list gives them, so the writers needn't go back to
// the module's list.
std::vector<FailureFact> failures_of(const FAILURE_RECORD* list) {
  std::vector<FailureFact> out;
  for (const FAILURE_RECORD& f : failure_list(list).entries) out.push_back({f.key, f.action});
  return out;
}

// Fills what every element has first, then what its kind adds. An element that reaches neither
// function below keeps an empty token, which the writers take to mean it shows no variable.
ElementFact element_fact(const ELEMENT_HEADER& e) {
  ElementFact f{.kind = element_kind_name(e.element_type),
                .bitmaps = element_bitmap_ids(e),
                .position = e.position,
                .failures = failures_of(e.failure_systems)};
  visit_element(
      e,
      [&](const ELEMENT_NEEDLE& needle) {
        f.token = needle.source_var.id;
        f.callback = needle.update_cb != nullptr;
        f.table_entries = needle.nonlinearity_table_size;
        f.degrees_per_tick = needle.max_degrees_per_tick;
        // The declared size is recorded even when there is no table to read, so table_entries can
        // be above zero while table is empty.
        if (!needle.nonlinearity_table) return;
        // Bounds how far a module's own count can lead the reading. table_entries still reports
        // the declared number, so it may exceed the rows listed.
        const std::size_t entries = std::min(needle.nonlinearity_table_size, calibration_table_limit);
        const Dial dial(e.position, needle.nonlinearity_table, entries);
        // Runs to the dial's own count, which keeps the index valid for entry_angle.
        for (std::size_t i = 0; i < dial.entries(); ++i)
          f.table.push_back({needle.nonlinearity_table[i].value, needle.nonlinearity_table[i].pt, dial.entry_angle(i)});
      },
      [&](const ELEMENT_ICON& icon) {
        f.token = icon.source_var.id;
        f.callback = icon.update_cb != nullptr;
        f.states = icon.switch_count;
      });
  return f;
}

// The longest result, 0x and eight digits, fits the buffer with room to spare; 255 gives 0xFF.
std::string hex(UINT32 n) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", n);
  return text;
}

// Token 0 is answered before the lookup, and a token the variable table lacks is still shown by
// its number.
std::string token_text(UINT32 token) {
  if (token == 0) return "token 0 (none)";
  const VariableInfo* v = find_variable(token);
  return "token " + std::to_string(token) + (v ? std::string(" (") + v->name + ", " + v->unit + ")" : " (unknown)");
}

// Joins entries as key, space, action, with a comma between: keys 3 and 7 might read "3 zero, 7
// freeze".
std::string failures_text(const std::vector<FailureFact>& failures) {
  std::string out;
  for (const FailureFact& f : failures)
    out += (out.empty() ? "" : ", ") + std::to_string(f.key) + " " + failure_action_name(f.action);
  return out;
}

// Corner first, then size: "10,20 30x40" is 30 wide and 40 high.
std::string box_text(const PIXBOX& b) {
  return std::to_string(b.x) + "," + std::to_string(b.y) + " " + std::to_string(b.size_x) + "x" +
         std::to_string(b.size_y);
}

std::string point_json(const PIXPOINT& p) {
  return "{\"x\": " + std::to_string(p.x) + ", \"y\": " + std::to_string(p.y) + "}";
}

// Members that don't apply are left out rather than written as null, so a reader must test for
// token, table and states. The failures are written for every element, even when there are none.
std::string element_json(const ElementFact& e) {
  std::string out = "{\"kind\": " + json_string(e.kind) +
                    ", \"bitmaps\": " + json_list(e.bitmaps, [](UINT32 id) { return std::to_string(id); }) +
                    ", \"position\": " + point_json(e.position);
  if (e.token) out += ", \"token\": " + std::to_string(*e.token) + ", \"callback\": " + (e.callback ? "true" : "false");
  if (e.table_entries) out += ", \"table_entries\": " + std::to_string(e.table_entries);
  if (!e.table.empty())
    out += ", \"table\": " + json_list(e.table, [](const TableFact& t) {
             return "{\"value\": " + json_number(t.value) + ", \"x\": " + std::to_string(t.point.x) +
                    ", \"y\": " + std::to_string(t.point.y) + ", \"angle\": " + json_number(t.angle) + "}";
           });
  // A token without states is taken as a needle's, as icons count states instead; the same test
  // picks the rate wording in facts_text.
  if (e.token && !e.states) out += ", \"degrees_per_tick\": " + std::to_string(e.degrees_per_tick);
  if (e.states) out += ", \"states\": " + std::to_string(e.states);
  out += ", \"failures\": " + json_list(e.failures, [](const FailureFact& f) {
           return "{\"key\": " + std::to_string(f.key) + ", \"action\": " + json_string(failure_action_name(f.action)) +
                  "}";
         });
  return out + "}";
}

// Writes every member, zeros included, where facts_text drops a zero help id, flags or event.
std::string mouse_json(const MouseFact& m) {
  const PIXBOX& b = m.box;
  return "{\"type\": " + json_string(mouse_rect_type_name(m.type)) + ", \"box\": {\"x\": " + std::to_string(b.x) +
         ", \"y\": " + std::to_string(b.y) + ", \"width\": " + std::to_string(b.size_x) +
         ", \"height\": " + std::to_string(b.size_y) + "}, \"cursor\": " + std::to_string(m.cursor) +
         ", \"help_id\": " + std::to_string(m.help_id) + ", \"flags\": " + std::to_string(m.flags) +
         ", \"event\": " + std::to_string(m.event) + ", \"routine\": " + (m.routine ? "true" : "false") + "}";
}

}  // namespace

// An action outside the named ones comes out as its number, so an odd module still gets a full
// listing.
std::string failure_action_name(FAILURE_ACTION action) {
  switch (action) {
    case FAIL_ACTION_NONE: return "none";
    case FAIL_ACTION_FREEZE: return "freeze";
    case FAIL_ACTION_ZERO: return "zero";
    default: return std::to_string(action);
  }
}

std::string mouse_rect_type_name(UINT32 type) {
  switch (type) {
    case MOUSE_RECT_PARENT: return "parent";
    case MOUSE_RECT_CHILD: return "child";
    case MOUSE_RECT_END_PARENT: return "end parent";
    case MOUSE_RECT_USER: return "user";
    default: return std::to_string(type);
  }
}

// A missing name becomes an empty one. A fault in the tree doesn't stop the reading: the elements
// found are kept and the fault travels beside them.
GaugeFacts gauge_facts(const GAUGEHDR& gauge) {
  GaugeFacts facts{.name = gauge.gauge_name ? gauge.gauge_name : "",
                   .width_mm = gauge.size_x_mm,
                   .height_mm = gauge.size_y_mm,
                   .help_id = help_id_of(gauge.mouse_rect)};
  const ElementTree tree = element_tree(gauge);
  facts.fault = tree.fault;
  for (const ELEMENT_HEADER* e : tree.elements) facts.elements.push_back(element_fact(*e));
  const MOUSERECT* m = gauge.mouse_rect;
  // Ends at the end mark or at the limit, whichever comes first; the limit is tested before the
  // entry is read, so a list without an end mark can't run on. A null list gives no rectangles.
  for (std::size_t i = 0; m && i < mouse_list_limit && m[i].rect_type != MOUSE_RECT_EOL; ++i)
    facts.mouse.push_back({m[i].rect_type, m[i].relative_box, m[i].cursor, m[i].help_id, m[i].mouse_flags,
                           m[i].event_id, m[i].mouse_function != nullptr});
  return facts;
}

std::string facts_text(const GaugeFacts& f) {
  // A height of 0 is worded as coming from the picture, while the JSON keeps the 0. The name is
  // escaped, since it comes from the module.
  std::string out = "\"" + escaped(f.name) + "\": " + std::to_string(f.width_mm) + " mm wide, " +
                    (f.height_mm ? std::to_string(f.height_mm) + " mm high" : "height by its picture") + ", help id " +
                    std::to_string(f.help_id) + "\n";
  out += "elements, in drawing order:\n";
  for (std::size_t i = 0; i < f.elements.size(); ++i) {
    const ElementFact& e = f.elements[i];
    char head[64];
    // Numbers count from 1 here. A line too long for head is cut short, not written past its end.
    std::snprintf(head, sizeof head, "  %2zu  %-12s at %d,%d", i + 1, e.kind, static_cast<int>(e.position.x),
                  static_cast<int>(e.position.y));
    out += head;
    out += e.bitmaps.size() == 1 ? "  bitmap " : "  bitmaps ";
    for (std::size_t b = 0; b < e.bitmaps.size(); ++b) out += (b ? ", " : "") + std::to_string(e.bitmaps[b]);
    if (e.token) out += "  " + token_text(*e.token);
    if (e.callback) out += ", through a value callback";
    if (e.table_entries) out += ", " + std::to_string(e.table_entries) + " table entries";
    if (e.token && !e.states)
      out += e.degrees_per_tick ? ", at most " + std::to_string(e.degrees_per_tick) + " degrees a tick"
                                : ", no rate limit";
    if (e.states) out += ", " + std::to_string(e.states) + " states";
    if (!e.failures.empty()) out += "  failures: " + failures_text(e.failures);
    out += "\n";
  }
  // Comes after the elements that could be read, so the list above it is known to be partial.
  if (f.fault) out += "  (the tree reads no further: " + escaped(*f.fault) + ")\n";
  out += f.mouse.empty() ? "no mouse rectangles\n" : "mouse rectangles:\n";
  for (const MouseFact& m : f.mouse) {
    out += "  " + mouse_rect_type_name(m.type) + "  " + box_text(m.box) + "  cursor " + std::to_string(m.cursor);
    if (m.help_id) out += "  help id " + std::to_string(m.help_id);
    if (m.flags) out += "  flags " + hex(m.flags);
    if (m.event) out += "  event " + std::to_string(m.event);
    if (m.routine) out += "  with a mouse routine";
    out += "\n";
  }
  return out;
}

// The fault member exists only when the tree could not be read through; its absence marks a
// complete element list.
std::string facts_json(const GaugeFacts& f) {
  std::string out = "{\"name\": " + json_string(f.name) + ", \"width_mm\": " + std::to_string(f.width_mm) +
                    ", \"height_mm\": " + std::to_string(f.height_mm) + ", \"help_id\": " + std::to_string(f.help_id) +
                    ", \"elements\": " + json_list(f.elements, element_json) +
                    ", \"mouse_rectangles\": " + json_list(f.mouse, mouse_json);
  if (f.fault) out += ", \"fault\": " + json_string(*f.fault);
  return out + "}";
}

}  // namespace zavran::panel
