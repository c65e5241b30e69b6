// The real module as the host meets it: its exported records, the record rules
// every gauge follows, the tachometers' records, the shared gauge routines and
// DllMain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/core/run/panel.h"
#include "tests/support/element_tree.h"
#include "tests/support/gauge_table.h"

namespace zavran::panel {
namespace {

// Loads the built module through a Panel made anew for each test and compares the records in
// memory with fixed expectations. The checks go from the gauge table to each gauge's header, then
// along its element tree, flattened by elements_of, and along its mouse list. The later tests also
// run the module's own code: the shared routines, with a recording service table put in the
// module's import slot, and DllMain, looked up by name. ASSERT guards pointers and counts that
// later lines read through; EXPECT lets a test go on and report further mismatches.
class ModuleTest : public ::testing::Test {
 protected:
  Panel panel{ZAVRAN_MODULE_PATH};
  // Bound to the module inside the panel, so it must stay declared after it: members are
  // initialized in order of declaration.
  Module& module = panel.module();
};

using testing_support::elements_of;

TEST_F(ModuleTest, ExportedRecords) {
  GAUGESIMPORT& import = module.import_table();
  EXPECT_EQ(import.PANELSentry.fnID, 0x0000000Fu);
  EXPECT_NE(import.PANELSentry.fnptr, nullptr) << "the panel writes its table on load";
  EXPECT_EQ(import.nullentry.fnID, 0u);
  EXPECT_EQ(import.nullentry.fnptr, nullptr);

  GAUGESLINKAGE& linkage = module.linkage();
  EXPECT_EQ(linkage.ModuleID, 0x13u);
  EXPECT_NE(linkage.ModuleInit, nullptr);
  EXPECT_NE(linkage.ModuleDeinit, nullptr);
  EXPECT_EQ(linkage.ModuleFlags, 0u);
  EXPECT_EQ(linkage.ModulePriority, 0u);
  EXPECT_EQ(linkage.ModuleVersion, 0u);
  // The size serves as an index here, so this reads the slot just past the last gauge, which must
  // hold the null that ends the table.
  EXPECT_EQ(linkage.gauge_header_ptr[module.gauges().size()], nullptr);
}

TEST_F(ModuleTest, GaugeTableHoldsExactlyItsGaugesInOrderWithWidthsAndHelpIds) {
  const auto& gauges = module.gauges();
  // An ASSERT, because the rows below index the vector by position and a short table would be read
  // past its end.
  ASSERT_EQ(gauges.size(), testing_support::gauge_count) << "every gauge, and no other";
  for (const testing_support::GaugeTableRow& row : testing_support::gauge_table) {
    SCOPED_TRACE(row.name);
    const int position = testing_support::gauge_position(row);
    // Positions count from 1, the vector from 0: the gauge at position 1 is gauges[0].
    const GAUGEHDR* g = gauges[position - 1];
    EXPECT_STREQ(g->gauge_name, row.name) << "at " << position;
    EXPECT_EQ(g->size_x_mm, row.width_mm);
    ASSERT_NE(g->mouse_rect, nullptr);
    // The help id sits on the first mouse entry, the parent; the click zones after it carry 0.
    EXPECT_EQ(g->mouse_rect[0].help_id, row.help_id);
  }
}

TEST_F(ModuleTest, EveryHeaderSetsItsFieldsAndLeavesTheRestZero) {
  // The first gauge is the yardstick: each gauge's routine pointers are compared with its own, so
  // one gauge with a routine to itself fails.
  const GAUGEHDR& first = *module.gauges()[0];
  for (GAUGEHDR* g : module.gauges()) {
    SCOPED_TRACE(g->gauge_name);
    EXPECT_EQ(g->gauge_header_version, 700u);
    // The list pointer is checked before its first entry, since the next check already reads
    // through it.
    ASSERT_NE(g->elements_list, nullptr);
    ASSERT_NE(g->elements_list[0], nullptr);
    EXPECT_EQ(g->elements_list[1], nullptr) << "one background, then null";
    // The same seven shared routines in every gauge.
    EXPECT_NE(g->query_routine, nullptr);
    EXPECT_EQ(g->query_routine, first.query_routine);
    EXPECT_EQ(g->install_routine, first.install_routine);
    EXPECT_EQ(g->initialize_routine, first.initialize_routine);
    EXPECT_EQ(g->update_routine, first.update_routine);
    EXPECT_EQ(g->generate_routine, first.generate_routine);
    EXPECT_EQ(g->draw_routine, first.draw_routine);
    EXPECT_EQ(g->kill_routine, first.kill_routine);
    EXPECT_NE(g->kill_routine, nullptr);
    EXPECT_EQ(g->reserved1, nullptr);
    EXPECT_EQ(g->size_y_mm, 0u);
    EXPECT_EQ(g->x_adjust, 0.0f);
    EXPECT_EQ(g->y_adjust, 0.0f);
    EXPECT_EQ(g->position.x, 0);
    EXPECT_EQ(g->position.y, 0);
    EXPECT_EQ(g->gauge_callback, nullptr);
    EXPECT_EQ(g->user_data, 0u);
    EXPECT_EQ(g->parameters, nullptr);
    EXPECT_EQ(g->usage, nullptr);
    EXPECT_EQ(g->reserved2, nullptr);
    EXPECT_EQ(g->reserved3, nullptr);
    EXPECT_EQ(g->reserved4, nullptr);
    EXPECT_EQ(g->reserved5, 0);
    EXPECT_EQ(g->reserved6, nullptr);
    EXPECT_EQ(g->size.x, 0);
    EXPECT_EQ(g->size.y, 0);
  }
}

// A null list is accepted: the element then has no failures. An ASSERT in this helper returns from
// the helper alone, so the calling test goes on to its next element.
void expect_failure_list(const FAILURE_RECORD* list) {
  if (!list) return;
  int n = 0;
  // Key and action are tested together because 0 is also a valid action: {20, 0} is an entry, and
  // only {0, 0} ends the list. For {20, 0}, {10, 0}, {0, 0} the loop stops with n = 2. The limit
  // of 8 keeps a list without an end from being read on through memory.
  for (; n < 8 && (list[n].key || list[n].action); ++n) {
    EXPECT_EQ(list[n].reserved, nullptr);
    EXPECT_LE(list[n].action, 2u);
  }
  ASSERT_LT(n, 8) << "failure list without its end record";
  // A list that exists must hold at least one entry; an element without failures has a null
  // pointer instead of an empty list.
  ASSERT_GE(n, 1);
  EXPECT_LE(n, 2) << "key 20 and at most one more";
  EXPECT_EQ(list[0].key, 20u) << "panel electrical failure first";
}

TEST_F(ModuleTest, EveryElementFollowsTheRecordRules) {
  for (GAUGEHDR* g : module.gauges()) {
    SCOPED_TRACE(g->gauge_name);
    // The elements come in tree order with the root first, so index 0 is the background.
    const auto elements = elements_of(*g);
    EXPECT_EQ(elements[0]->element_type, ELEMENT_TYPE_STATIC_IMAGE) << "the background";
    EXPECT_EQ(elements[0]->position.x, 0);
    EXPECT_EQ(elements[0]->position.y, 0);
    for (PELEMENT_HEADER e : elements) {
      SCOPED_TRACE(e->resource_id);
      // Each element names the gauge it was reached from, so an element shared by two gauges would
      // fail here for one of them.
      EXPECT_EQ(e->gauge_header, g);
      EXPECT_EQ(e->previous_element, nullptr);
      EXPECT_EQ(e->previous_position.x, 0);
      EXPECT_EQ(e->previous_position.y, 0);
      EXPECT_EQ(e->aircraft_special_instrumentation, nullptr);
      EXPECT_EQ(e->reserved, 0u);
      EXPECT_EQ(e->image_flags & IMAGE_HIDDEN, 0u) << "no element starts hidden";
      // The last element has no child list at all. Any other has one child and then null, which
      // makes each tree a plain chain.
      if (e->next_element) {
        EXPECT_NE(e->next_element[0], nullptr);
        EXPECT_EQ(e->next_element[1], nullptr) << "every child list holds one element";
      }
      expect_failure_list(e->failure_systems);
      switch (e->element_type) {
        case ELEMENT_TYPE_STATIC_IMAGE:
          EXPECT_EQ(e->image_flags, 0x1u);
          EXPECT_EQ(e->position.x, 0);
          EXPECT_EQ(e->position.y, 0);
          break;
        case ELEMENT_TYPE_NEEDLE: {
          // The header stands at the start of the larger record, and element_type tells which
          // record that is; the cast is valid only under the matching case.
          const auto& n = reinterpret_cast<const ELEMENT_NEEDLE&>(*e);
          EXPECT_EQ(n.header.image_flags, 0x83u);
          EXPECT_NE(n.source_var.id, 0u);
          EXPECT_EQ(n.source_var.var_ptr, nullptr);
          EXPECT_EQ(n.source_var.var_type, 0u);
          // The table is read just below, so a null one ends the whole test, not only this gauge's
          // turn.
          ASSERT_NE(n.nonlinearity_table, nullptr);
          EXPECT_GE(n.nonlinearity_table_size, 2u);
          for (UINT32 i = 0; i < n.nonlinearity_table_size; ++i) EXPECT_EQ(n.nonlinearity_table[i].degrees, 0);
          break;
        }
        case ELEMENT_TYPE_ICON: {
          const auto& icon = reinterpret_cast<const ELEMENT_ICON&>(*e);
          EXPECT_EQ(icon.header.image_flags, 0x3u);
          EXPECT_EQ(icon.switch_type, 3u);
          EXPECT_GE(icon.switch_count, 2u);
          EXPECT_EQ(icon.scale, 0.0f);
          EXPECT_EQ(icon.offset, 0.0f);
          EXPECT_EQ(icon.header.failure_systems, nullptr);
          break;
        }
        default: ADD_FAILURE() << "element kind " << e->element_type;
      }
    }
  }
}

TEST_F(ModuleTest, EveryMouseListIsParentChildrenEndOfParentEndOfList) {
  for (GAUGEHDR* g : module.gauges()) {
    SCOPED_TRACE(g->gauge_name);
    const MOUSERECT* m = g->mouse_rect;
    const MOUSERECT& parent = m[0];
    EXPECT_EQ(parent.rect_type, MOUSE_RECT_PARENT);
    // The OR of the four numbers is 0 only if each of them is 0, so one check covers the box,
    // negative values included.
    EXPECT_EQ(parent.relative_box.x | parent.relative_box.y | parent.relative_box.size_x | parent.relative_box.size_y, 0);
    EXPECT_EQ(parent.cursor, -1);
    EXPECT_EQ(parent.mouse_flags, 0u);
    EXPECT_EQ(parent.event_id, 0u);
    EXPECT_EQ(parent.mouse_function, nullptr);
    EXPECT_EQ(parent.api_data, nullptr);
    int i = 1;
    // Entry 0 is the parent, so the click zones start at 1. When the loop stops, i stands on the
    // first entry that is not a child: 1 for a gauge without click zones, 2 for a gauge with one.
    for (; m[i].rect_type == MOUSE_RECT_CHILD; ++i) {
      EXPECT_EQ(m[i].cursor, 5);
      EXPECT_EQ(m[i].help_id, 0u);
      EXPECT_EQ(m[i].mouse_flags, 0x20000000u);
      EXPECT_EQ(m[i].event_id, 0u);
      EXPECT_NE(m[i].mouse_function, nullptr);
      EXPECT_EQ(m[i].api_data, nullptr);
    }
    for (const UINT32 end : {MOUSE_RECT_END_PARENT, MOUSE_RECT_EOL}) {
      // Stepping i here takes the two closing entries in their order: with one click zone, entry 2
      // ends the parent and entry 3 ends the list.
      const MOUSERECT& r = m[i++];
      EXPECT_EQ(r.rect_type, end);
      EXPECT_EQ(r.cursor, -1);
      EXPECT_EQ(r.relative_box.x | r.relative_box.y | r.relative_box.size_x | r.relative_box.size_y, 0);
      EXPECT_EQ(r.help_id | r.mouse_flags | r.event_id, 0u);
      EXPECT_EQ(r.mouse_function, nullptr);
    }
  }
}

TEST_F(ModuleTest, TachometersAreOneDefinitionOnTheirEnginesTokens) {
  for (UINT32 engine = 1; engine <= 4; ++engine) {
    const std::string name = "Tachometer " + std::to_string(engine);
    SCOPED_TRACE(name);
    GAUGEHDR* g = module.find(name);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mouse_rect[1].rect_type, MOUSE_RECT_END_PARENT) << "no click zone: three entries";
    const auto e = elements_of(*g);
    // The three elements are indexed below, so any other count has to stop the test here.
    ASSERT_EQ(e.size(), 3u);
    const auto& face = *e[0];
    const auto& short_needle = reinterpret_cast<const ELEMENT_NEEDLE&>(*e[1]);
    const auto& long_needle = reinterpret_cast<const ELEMENT_NEEDLE&>(*e[2]);
    EXPECT_EQ(face.resource_id, 0x1700u);
    EXPECT_EQ(short_needle.header.resource_id, 0x1703u);
    EXPECT_EQ(long_needle.header.resource_id, 0x1706u);
    // The engines' tokens lie 39 apart: 390, 429, 468 and 507 for engines 1 to 4. Both needles of
    // a gauge read the same token.
    const UINT32 token = 390 + 39 * (engine - 1);
    for (const ELEMENT_NEEDLE* n : {&short_needle, &long_needle}) {
      EXPECT_EQ(n->header.element_type, ELEMENT_TYPE_NEEDLE);
      EXPECT_EQ(n->header.position.x, 126);
      EXPECT_EQ(n->header.position.y, 126);
      EXPECT_EQ(n->source_var.id, token);
      EXPECT_EQ(n->max_degrees_per_tick, 6);
      EXPECT_EQ(n->update_cb, nullptr);
      // Entries 0 and 1 are read next, so the count must be known first.
      ASSERT_EQ(n->nonlinearity_table_size, 2u);
      EXPECT_EQ(n->nonlinearity_table[0].pt.x, 126);
      EXPECT_EQ(n->nonlinearity_table[0].pt.y, 14);
      EXPECT_EQ(n->nonlinearity_table[0].value, 0.0);
      // The two points are neighbours, (126, 14) and (125, 14), so the low and the high end of the
      // scale meet side by side on the dial.
      EXPECT_EQ(n->nonlinearity_table[1].pt.x, 125);
      EXPECT_EQ(n->nonlinearity_table[1].pt.y, 14);
    }
    EXPECT_EQ(short_needle.reference.x, 25);
    EXPECT_EQ(short_needle.reference.y, 9);
    EXPECT_EQ(long_needle.reference.x, 38);
    EXPECT_EQ(long_needle.reference.y, 8);
    // Both needles share the same two points but not the same top value: a reading of 500 is half
    // of the long needle's scale and a twentieth of the short needle's.
    EXPECT_EQ(short_needle.nonlinearity_table[1].value, 10000.0);
    EXPECT_EQ(long_needle.nonlinearity_table[1].value, 1000.0);
    EXPECT_NE(short_needle.nonlinearity_table, long_needle.nonlinearity_table);
    // Three lists of their own, each {20, 0}, {10, 0}.
    const FAILURE_RECORD* lists[] = {face.failure_systems, short_needle.header.failure_systems,
                                     long_needle.header.failure_systems};
    for (const FAILURE_RECORD* list : lists) {
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(list[0].key, 20u);
      EXPECT_EQ(list[0].action, 0u);
      EXPECT_EQ(list[1].key, 10u);
      EXPECT_EQ(list[1].action, 0u);
      // Key and action both 0 mark the end, so each list holds exactly two entries.
      EXPECT_EQ(list[2].key | list[2].action, 0u);
    }
    EXPECT_NE(lists[0], lists[1]);
    EXPECT_NE(lists[1], lists[2]);
  }
}

// A service table of our own, to see what the shared routines pass on.
struct Call {
  // The number of the service reached, 0 to 7, as each recorder below writes it.
  int service;
  PELEMENT_HEADER element;
  // Stays 0 for the services that take no argument besides the element.
  UINT32 argument;
};
// Global because the service table holds plain function pointers, which cannot carry a reference
// to the test's own state.
std::vector<Call> calls;
void FSAPI on_query(PELEMENT_HEADER e) { calls.push_back({0, e, 0}); }
void FSAPI on_install(PELEMENT_HEADER e, UINT32 a) { calls.push_back({1, e, a}); }
void FSAPI on_initialize(PELEMENT_HEADER e) { calls.push_back({2, e, 0}); }
void FSAPI on_update(PELEMENT_HEADER e) { calls.push_back({3, e, 0}); }
void FSAPI on_generate(PELEMENT_HEADER e, UINT32 a) { calls.push_back({4, e, a}); }
void FSAPI on_plot(PELEMENT_HEADER e) { calls.push_back({5, e, 0}); }
void FSAPI on_erase(PELEMENT_HEADER e) { calls.push_back({6, e, 0}); }
void FSAPI on_kill(PELEMENT_HEADER e) { calls.push_back({7, e, 0}); }

// The shared routines take no gauge, so they cannot tell which header they were called through:
// whichever gauge is used, the recorded element is the first gauge's background.
TEST_F(ModuleTest, SharedRoutinesActOnTheFirstGaugesTreeAndPassArgumentsOn) {
  PANELS ours{};
  ours.element_list_query = on_query;
  ours.element_list_install = on_install;
  ours.element_list_initialize = on_initialize;
  ours.element_list_update = on_update;
  ours.element_list_generate = on_generate;
  ours.element_list_plot = on_plot;
  ours.element_list_erase = on_erase;
  ours.element_list_kill = on_kill;
  PPANELS theirs = module.import_table().PANELSentry.fnptr;
  // The routines read the table at each call: a table written now is the one used.
  module.import_table().PANELSentry.fnptr = &ours;
  const PELEMENT_HEADER first = module.gauges()[0]->elements_list[0];
  for (GAUGEHDR* g : module.gauges()) {
    SCOPED_TRACE(g->gauge_name);
    calls.clear();
    g->query_routine();
    // Both arguments passed in this test are nonzero and have their top bit set, so one that is
    // dropped or cut to fewer bits shows in the record.
    g->install_routine(0xDEADBEEF);
    g->initialize_routine();
    g->update_routine();
    g->generate_routine(0x80000001);
    g->draw_routine();
    g->kill_routine();
    // Seven routines, one service call each; the loop below indexes the calls by that count.
    ASSERT_EQ(calls.size(), 7u);
    // Listed in the order of the calls above: draw reaches plot, 5, and kill reaches 7, which
    // leaves out 6.
    const int services[] = {0, 1, 2, 3, 4, 5, 7};  // erase is never called
    const UINT32 arguments[] = {0, 0xDEADBEEF, 0, 0, 0x80000001, 0, 0};
    for (std::size_t i = 0; i < 7; ++i) {
      EXPECT_EQ(calls[i].service, services[i]);
      EXPECT_EQ(calls[i].element, first);
      EXPECT_EQ(calls[i].argument, arguments[i]);
    }
  }
  // The table made here ends with the test body, while the fixture's panel and module live on
  // after it, so the module must get its former table back.
  module.import_table().PANELSentry.fnptr = theirs;
}

TEST_F(ModuleTest, DllMainIsTrueForEveryReason) {
  using DllMainRoutine = BOOL (*)(PVOID, UINT32, PVOID);
  // The cast alone supplies the signature and nothing checks it against the module, so the alias
  // must be kept in step with DllMain's definition.
  auto dll_main = reinterpret_cast<DllMainRoutine>(module.symbol("DllMain"));
  ASSERT_NE(dll_main, nullptr);
  // detach, process attach, thread attach, thread detach
  for (UINT32 reason : {1u, 2u, 3u, 0u}) EXPECT_EQ(dll_main(nullptr, reason, nullptr), 1) << reason;
}

}  // namespace
}  // namespace zavran::panel
