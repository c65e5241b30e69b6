/*
 * Holds the test checks behind tables of gauge cases and gauge records. A case is played step by
 * step on an in-process panel and, turned into text or arguments, through the gaugepanel command;
 * the needles seen on each path end in the same comparison. Records are compared directly with the
 * structures of the loaded module, walking from gauge to elements, mouse list and failure lists.
 * The checks return void because a failed ASSERT leaves only the function it stands in, so callers
 * go on with their next check.
 */
#include "tests/support/gauge_cases.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "panel/core/run/panel.h"
#include "tests/support/element_tree.h"
#include "tests/support/gauge_table.h"
#include "tests/support/gaugepanel_runner.h"

namespace zavran::panel::cases {
namespace {

// A number as the command reads it back to the same double.
std::string number(double value) {
  // The shortest text that reads back to the same double takes at most 24 characters, so 32 are
  // enough. to_chars writes no terminating zero, which is why the string is built from the two
  // pointers.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// Keeps a name with spaces one word, both in a scenario line and in the shell. Nothing is escaped,
// so a name must hold no quote of its own.
std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// One needle as a view of the panel shows it.
struct Seen {
  bool needle;
  double direction;
  // Unwrapped, so 370 here goes with a direction of 10.
  double turned;
};

void expect_shown(const GaugeCase& c, std::size_t step, const Shown& want, const Seen& got, const char* through) {
  const std::string where = std::string(c.name) + " (" + c.gauge + "), step " + std::to_string(step + 1) +
                            ", element " + std::to_string(want.element) + ", through " + through;
  EXPECT_TRUE(got.needle) << where << ": not a needle";
  // Compared the short way round the dial: 359.98 seen against 0.01 wanted is a gap of 0.03 and
  // passes.
  EXPECT_LE(angular_gap(got.direction, want.direction), tolerance)
      << where << ": direction " << got.direction << ", expected " << want.direction;
  // A plain difference on purpose: 365 against 5 has the same direction but is one turn off, and
  // fails here.
  if (want.turned) {
    EXPECT_NEAR(got.turned, *want.turned, tolerance) << where << ": turned, direction " << got.direction;
  }
}

// Each step's show, one JSON line each, as the command printed them.
void expect_lines(const GaugeCase& c, const std::string& out, std::size_t steps, const char* through) {
  std::istringstream lines(out);
  std::string line;
  std::size_t step = 0;
  for (; std::getline(lines, line); ++step) {
    // Stops before c.steps is indexed past its end when the command prints too much. Too few lines
    // leave the loop early and are caught by the count after it.
    ASSERT_LT(step, steps) << c.name << ": more lines than shows: " << line;
    const auto shown = nlohmann::json::parse(line);
    // A case places a single gauge, so its elements are under the first entry. A missing key makes
    // at() throw, which fails the test.
    const auto& elements = shown.at("gauges").at(0).at("elements");
    for (const Shown& want : c.steps[step].expect) {
      ASSERT_LT(want.element, elements.size()) << c.name << ", step " << step + 1;
      const auto& e = elements.at(want.element);
      const bool needle = e.at("kind") == "needle";
      // The angles are read only from a needle; for any other kind zeros stand in, and the
      // comparison reports that it is not a needle.
      expect_shown(c, step, want,
                   {needle, needle ? e.at("direction").get<double>() : 0.0, needle ? e.at("turned").get<double>() : 0.0},
                   through);
    }
  }
  EXPECT_EQ(step, steps) << c.name << ": one line per show";
}

constexpr UINT32 engine_step = 39;

using testing_support::elements_of;

// A failure list as the records name it: "key:action key:action".
std::string entries_of(const FAILURE_RECORD* list) {
  std::string text;
  // An entry with both key and action zero ends the list; a zero in only one of them does not. The
  // limit of 8 bounds the walk if no such entry comes.
  for (std::size_t i = 0; i < 8 && (list[i].key || list[i].action); ++i)
    text += (text.empty() ? "" : " ") + std::to_string(list[i].key) + ":" + std::to_string(list[i].action);
  return text;
}

// A calibration table as the records name it: "x,y=value x,y=value".
std::string table_of(const ELEMENT_NEEDLE& needle) {
  std::string text;
  // The values go through number(), so equal text means equal doubles. Expected tables must use
  // the same spelling: 30.0 is "30" and 100000.0 is "1e+05". An empty table gives an empty text,
  // the default in a record.
  for (UINT32 i = 0; i < needle.nonlinearity_table_size; ++i) {
    const NONLINEARITY& entry = needle.nonlinearity_table[i];
    text += (text.empty() ? "" : " ") + std::to_string(entry.pt.x) + "," + std::to_string(entry.pt.y) + "=" +
            number(entry.value);
  }
  return text;
}

// The gauge names a record stands for: one, or the four engines'.
std::vector<std::string> gauge_names(const GaugeRecord& record) {
  if (!record.per_engine) return {record.gauge};
  std::vector<std::string> names;
  // The order matters: check_gauge_records uses a name's index to work out how far its tokens are
  // shifted. "Tachometer #" gives "Tachometer 1" to "Tachometer 4".
  for (char engine = '1'; engine <= '4'; ++engine) {
    std::string name = record.gauge;
    for (char& ch : name)
      if (ch == '#') ch = engine;
    names.push_back(name);
  }
  return names;
}

void check_element(const ELEMENT_HEADER& e, const ElementRecord& want, UINT32 engine_offset) {
  EXPECT_EQ(e.element_type, want.kind);
  EXPECT_EQ(e.resource_id, want.bitmap);
  EXPECT_EQ(e.position.x, want.position.x);
  EXPECT_EQ(e.position.y, want.position.y);
  // The expected flags follow from the kind alone, so a record has no field for them.
  const UINT32 flags = want.kind == needle ? 0x83u : want.kind == icon ? 0x3u : 0x1u;
  EXPECT_EQ(e.image_flags, flags);
  if (want.kind == needle) {
    const auto& n = reinterpret_cast<const ELEMENT_NEEDLE&>(e);
    EXPECT_EQ(n.reference.x, want.pivot.x);
    EXPECT_EQ(n.reference.y, want.pivot.y);
    EXPECT_EQ(n.source_var.id, want.token + engine_offset);
    EXPECT_EQ(n.max_degrees_per_tick, want.rate);
    EXPECT_EQ(table_of(n), want.table);
    // Only whether there is a callback is compared, not which one.
    EXPECT_EQ(n.update_cb != nullptr, want.callback);
  }
  if (want.kind == icon) {
    const auto& i = reinterpret_cast<const ELEMENT_ICON&>(e);
    EXPECT_EQ(i.source_var.id, want.token);
    EXPECT_EQ(i.switch_count, want.states);
    EXPECT_EQ(i.update_cb != nullptr, want.callback);
  }
}

// The mouse list: the tooltip's parent, the click zones, the end of parent and
// the end of the list.
void check_mouse_list(const MOUSERECT* mouse, const GaugeRecord& record, ID help_id) {
  ASSERT_NE(mouse, nullptr);
  EXPECT_EQ(mouse[0].rect_type, MOUSE_RECT_PARENT);
  EXPECT_EQ(mouse[0].help_id, help_id);
  std::size_t i = 1;
  for (const PIXBOX& zone : record.click_zones) {
    // Entries are counted from 1 in messages and the parent is the first, so the first click zone
    // is entry 2.
    SCOPED_TRACE("mouse entry " + std::to_string(i + 1));
    const MOUSERECT& child = mouse[i++];
    // An ASSERT, so that a list shorter than expected stops the walk at its first entry that is
    // not a child.
    ASSERT_EQ(child.rect_type, MOUSE_RECT_CHILD);
    EXPECT_EQ(child.relative_box.x, zone.x);
    EXPECT_EQ(child.relative_box.y, zone.y);
    EXPECT_EQ(child.relative_box.size_x, zone.size_x);
    EXPECT_EQ(child.relative_box.size_y, zone.size_y);
    EXPECT_NE(child.mouse_function, nullptr);
  }
  // Here i is one past the last click zone; with no zones it is 1, right after the parent.
  EXPECT_EQ(mouse[i].rect_type, MOUSE_RECT_END_PARENT);
  EXPECT_EQ(mouse[i + 1].rect_type, MOUSE_RECT_EOL);
}

// Which list each element points at: one letter one list, another letter
// another list, and what each list holds.
void check_failure_lists(const std::vector<PELEMENT_HEADER>& elements, const GaugeRecord& record) {
  std::map<char, const FAILURE_RECORD*> lists;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const FAILURE_RECORD* list = elements[i]->failure_systems;
    // The same index serves both lists; check_gauge_records has already asserted that they are
    // equally long.
    const char letter = record.elements[i].failure_list;
    if (letter == 0) {
      EXPECT_EQ(list, nullptr) << "element " << i << " has no list";
      continue;
    }
    ASSERT_NE(list, nullptr) << "element " << i << " points at list " << letter;
    // emplace leaves an existing entry alone, so the first element with a letter fixes its list
    // and later ones are compared with that.
    const auto [it, first] = lists.emplace(letter, list);
    EXPECT_EQ(it->second, list) << "element " << i << ": list " << letter << " is one list";
    if (!first) continue;
    // Needed only when a letter is new: its list is then held against those of the letters met
    // before. If A and B both point at one list, this fails when B first appears.
    for (const auto& [other, other_list] : lists)
      if (other != letter) {
        EXPECT_NE(other_list, list) << "lists " << other << " and " << letter;
      }
  }
  for (const FailureList& want : record.failure_lists) {
    // Without this stop, lists[] would insert a null list for an unknown letter and entries_of
    // would read through it.
    ASSERT_TRUE(lists.count(want.letter)) << "no element points at list " << want.letter;
    EXPECT_EQ(entries_of(lists[want.letter]), want.entries) << "list " << want.letter;
  }
}

void check_gauge_records(const Module& module, const GaugeRecord& record) {
  const auto names = gauge_names(record);
  for (std::size_t n = 0; n < names.size(); ++n) {
    SCOPED_TRACE(names[n]);
    const GAUGEHDR* g = module.find(names[n]);
    ASSERT_NE(g, nullptr);
    const testing_support::GaugeTableRow* row = testing_support::gauge_table_row(names[n]);
    ASSERT_NE(row, nullptr) << "not in the gauge table";
    EXPECT_EQ(g->size_x_mm, row->width_mm);
    check_mouse_list(g->mouse_rect, record, row->help_id);

    const auto elements = elements_of(*g);
    ASSERT_EQ(elements.size(), record.elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
      SCOPED_TRACE("element " + std::to_string(i));
      // The shift is 0, 39, 78 and 117 for engines 1 to 4, and 0 for a gauge that is not per
      // engine.
      check_element(*elements[i], record.elements[i], engine_step * static_cast<UINT32>(n));
    }
    check_failure_lists(elements, record);
  }
}

}  // namespace

double angular_gap(double a, double b) {
  // Whole turns drop out first, so unwrapped angles work too: 725 and 5 give 0. For 350 and 10 the
  // remainder is 340, and the short way round is 20.
  const double gap = std::fmod(std::fabs(a - b), 360.0);
  return gap > 180.0 ? 360.0 - gap : gap;
}

std::string scenario(const GaugeCase& c) {
  std::string text = "place " + quoted(c.gauge) + "\n";
  for (const Step& s : c.steps) {
    for (const auto& [token, value] : s.set) text += "set " + std::to_string(token) + " " + number(value) + "\n";
    for (FAILURE_KEY key : s.fail) text += "fail " + std::to_string(key) + "\n";
    for (FAILURE_KEY key : s.repair) text += "repair " + std::to_string(key) + "\n";
    // One show per step, whatever it expects, since expect_lines matches output lines to steps by
    // their order.
    text += "tick " + std::to_string(s.ticks) + "\nshow\n";
  }
  return text;
}

void check_on_panel(const GaugeCase& c) {
  // One panel lives through the whole case, so a step starts from what the earlier steps left. The
  // order within a step is the same as in scenario().
  Panel panel(ZAVRAN_MODULE_PATH);
  panel.place(c.gauge);
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& s = c.steps[i];
    for (const auto& [token, value] : s.set) {
      // The value is given as text, in the same spelling the command gets.
      const auto fault = panel.variables().set(token, number(value));
      ASSERT_FALSE(fault) << c.name << ": " << *fault;
    }
    for (FAILURE_KEY key : s.fail) panel.fail(key);
    for (FAILURE_KEY key : s.repair) panel.repair(key);
    panel.tick(s.ticks);
    const auto& elements = panel.display(c.gauge).elements;
    for (const Shown& want : s.expect) {
      ASSERT_LT(want.element, elements.size()) << c.name << ", step " << i + 1;
      const DisplayElement& e = elements[want.element];
      expect_shown(c, i, want, {e.kind == ElementKind::needle, e.direction, e.turned}, "the panel");
    }
  }
}

void check_through_run(const GaugeCase& c) {
  // The "-" goes with the scenario being fed on standard input.
  const auto r = testing_support::gaugepanel("run -", scenario(c));
  ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
  expect_lines(c, r.out, c.steps.size(), "gaugepanel run");
}

void check_through_state(const GaugeCase& c) {
  // The arguments built below have room for one step's sets, failures and ticks, and none for a
  // repair.
  if (c.steps.size() != 1 || !c.steps[0].repair.empty()) return;
  const Step& s = c.steps[0];
  std::string arguments = "state --gauge " + quoted(c.gauge);
  for (const auto& [token, value] : s.set) arguments += " --set " + std::to_string(token) + "=" + number(value);
  for (FAILURE_KEY key : s.fail) arguments += " --fail " + std::to_string(key);
  arguments += " --ticks " + std::to_string(s.ticks);
  const auto r = testing_support::gaugepanel(arguments);
  ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
  expect_lines(c, r.out, 1, "gaugepanel state");
}

void check_everywhere(const std::vector<GaugeCase>& cases) {
  for (const GaugeCase& c : cases) {
    check_on_panel(c);
    check_through_run(c);
    check_through_state(c);
  }
}

void check_records(std::span<const GaugeRecord> records) {
  // The panel is here only for its loaded module; no gauge is placed.
  Panel panel(ZAVRAN_MODULE_PATH);
  for (const GaugeRecord& record : records) check_gauge_records(panel.module(), record);
}

void check_nothing_shared(std::span<const GaugeRecord> records) {
  Panel panel(ZAVRAN_MODULE_PATH);
  std::set<const NONLINEARITY*> tables;
  std::map<const FAILURE_RECORD*, std::string> owners;
  for (const GaugeRecord& record : records) {
    for (const std::string& name : gauge_names(record)) {
      const GAUGEHDR* g = panel.module().find(name);
      ASSERT_NE(g, nullptr) << name;
      for (PELEMENT_HEADER e : elements_of(*g)) {
        if (e->failure_systems) {
          // The first gauge seen with a list becomes its owner. Elements of that gauge may share
          // the list; an element of another gauge finds the wrong name and fails.
          const auto it = owners.emplace(e->failure_systems, name).first;
          EXPECT_EQ(it->second, name) << "a failure list of " << name << " serves " << it->second << " too";
        }
        if (e->element_type != ELEMENT_TYPE_NEEDLE) continue;
        const NONLINEARITY* table = reinterpret_cast<const ELEMENT_NEEDLE*>(e)->nonlinearity_table;
        // The set spans all the rows, so a gauge may be named only once among them, and two
        // needles with a null table would count as sharing.
        EXPECT_TRUE(tables.insert(table).second) << "a needle of " << name << " shares its table";
      }
    }
  }
}

void check_no_click_zone(std::span<const GaugeRecord> records) {
  Panel panel(ZAVRAN_MODULE_PATH);
  for (const GaugeRecord& record : records) {
    for (const std::string& name : gauge_names(record)) {
      panel.place(name);
      panel.tick();
      const testing_support::GaugeTableRow* row = testing_support::gauge_table_row(name);
      ASSERT_NE(row, nullptr) << name << " is not in the gauge table";
      const ID help_id = row->help_id;
      // A sample of points, not the whole face: each must give the gauge's tooltip, no cursor and
      // no hit.
      for (const PIXPOINT at : {PIXPOINT{126, 126}, PIXPOINT{0, 0}, PIXPOINT{250, 250}, PIXPOINT{60, 200}}) {
        const MouseAt m = panel.mouse_at(name, at.x, at.y);
        EXPECT_EQ(m.help_id, help_id) << name;
        EXPECT_EQ(m.cursor, CURSOR_NONE) << name;
        EXPECT_FALSE(m.clickable) << name;
        EXPECT_FALSE(panel.click(name, at.x, at.y).hit) << name << " at " << at.x << "," << at.y;
      }
      // Ticks once more after the clicks, so that events sent during an update are also in what is
      // taken next.
      panel.tick();
      EXPECT_TRUE(panel.take_events().empty()) << name;
      // Leaves the panel without this gauge before the next one is placed.
      panel.remove(name);
    }
  }
}

}  // namespace zavran::panel::cases
