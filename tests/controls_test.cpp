// The controls as a pilot meets them: the volt/ammeter's switch, the landing-gear
// lever and the fuel tank selector, through our panel on the real module, with
// the built-in aircraft closing the loop from click to picture; and a few whole
// scenarios through the gaugepanel command, read back as JSON.
//
// The volt/ammeter's choice is the module's own state and outlives a placement:
// a test here never assumes which way it stands when the test starts, only how
// it turns. A freshly loaded module is seen through the command, a process of
// its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "panel/core/run/aircraft.h"
#include "panel/core/run/panel.h"
#include "tests/support/gauge_cases.h"
#include "tests/support/gaugepanel_runner.h"

namespace zavran::panel {

// Beside the record they compare, where the test macros look for them.
std::ostream& operator<<(std::ostream& out, const KeyEventRecord& e) {
  // The stream is put back to decimal after the event, so only the identifier reads as hex: the
  // gear toggle with value 0 prints as {event 0x10022, value 0}. Without the reset the value, and
  // whatever is written to the stream afterwards, would come out in hex too.
  return out << "{event 0x" << std::hex << e.event << std::dec << ", value " << e.value << "}";
}
// Both fields must match, so an event sent with the wrong value fails a comparison just as a wrong
// event does. This matters for the fuel selector, whose four zones send the same event and differ
// in the value alone.
bool operator==(const KeyEventRecord& a, const KeyEventRecord& b) { return a.event == b.event && a.value == b.value; }

namespace {

using testing_support::gaugepanel;
using testing_support::Result;

// The Volt/Amp's layers in drawing order.
constexpr std::size_t amperes_needle = 1, volts_needle = 2, meter_switch = 4;
// The Landing Gear's and the Fuel-Selector's icon.
constexpr std::size_t lever = 1, handle = 1;

// In the command's JSON the events appear in decimal: this one as 65570 and the next as 65962. The
// scenarios at the end of the file spell them that way, so a change here must be made there too.
constexpr KEY_EVENT gear_toggle = 0x00010022;
constexpr KEY_EVENT fuel_select = 0x000101AA;

// What a Volt/Amp shows: which needle is hidden and the switch's state.
struct VoltAmpPicture {
  bool amperes_hidden;
  bool volts_hidden;
  int switch_state;
  // The defaulted comparison covers the three fields and also supplies the != that
  // show_on_volt_amp uses. A field added to the struct joins the comparison without further work.
  bool operator==(const VoltAmpPicture&) const = default;
};
std::ostream& operator<<(std::ostream& out, const VoltAmpPicture& p) {
  return out << "{amperes " << (p.amperes_hidden ? "hidden" : "shown") << ", volts "
             << (p.volts_hidden ? "hidden" : "shown") << ", switch " << p.switch_state << "}";
}
// These two are the only pictures the tests accept: exactly one needle hidden, and the switch in
// state 0 for volts or 1 for amperes. Both needles shown, both hidden, or a switch that disagrees
// with them equals neither.
constexpr VoltAmpPicture volts_shown{.amperes_hidden = true, .volts_hidden = false, .switch_state = 0};
constexpr VoltAmpPicture amperes_shown{.amperes_hidden = false, .volts_hidden = true, .switch_state = 1};

// GoogleTest builds the fixture anew for each test, so placements, variables and pending events
// start over with the new Panel. The meter's choice need not, as it lives in the module; hence
// show_on_volt_amp, which brings the gauge to a known picture before a test relies on it.
class Controls : public ::testing::Test {
 protected:
  Panel panel{ZAVRAN_MODULE_PATH};

  // The layer is the zero-based drawing order, with the background picture at 0. What comes back
  // is what the last update drew, so a test that sets a variable or clicks must tick before it
  // looks here.
  const DisplayElement& element(const std::string& alias, std::size_t layer) {
    return panel.display(alias).elements.at(layer);
  }

  // Reads all three layers without an update in between, so the result belongs to a single moment.
  // It does not tick by itself, which lets a test look at the picture between a click and the
  // update that follows.
  VoltAmpPicture picture(const std::string& alias) {
    return {.amperes_hidden = element(alias, amperes_needle).hidden(),
            .volts_hidden = element(alias, volts_needle).hidden(),
            .switch_state = element(alias, meter_switch).state};
  }

  // Clicks the switch until the gauge shows what is wanted (one click at most).
  void show_on_volt_amp(const std::string& alias, const VoltAmpPicture& wanted) {
    // The first tick makes the picture reflect the choice as it stands; only then can the
    // comparison tell whether a click is needed. Clicking blindly would turn a gauge that was
    // already right to the wrong side.
    panel.tick();
    if (picture(alias) != wanted) {
      panel.click(alias, 90, 215);
      panel.tick();
    }
    // A failed ASSERT returns from this helper only, not from the test that called it. The test
    // then runs on, and its later failures may merely be consequences of this one.
    ASSERT_EQ(picture(alias), wanted);
  }

  // State 0 is the lever up and 1 the lever down. It is the drawn state from the last update,
  // while gear_position below reads the variable itself, so the two can differ until the next
  // tick.
  int lever_state() { return element("Landing Gear", lever).state; }
  double gear_position() { return panel.variables().value(gear_position_token); }
};

// ---------------------------------------------------------------------------
// The records: what each layer draws, where, and from which variable.

// The volt/ammeter's needles share one list, panel electrical failure with no
// action; nothing else in the three gauges has one.
const cases::GaugeRecord control_records[] = {
    {.gauge = "Volt/Amp",
     .per_engine = false,
     .elements = {{.kind = cases::image, .bitmap = 0x1800},
                  {.kind = cases::needle,
                   .bitmap = 0x1806,
                   .position = {126, 126},
                   .pivot = {51, 12},
                   .token = 352,
                   .rate = 0,
                   .callback = true,
                   .failure_list = 'v',
                   .table = "49,170=-12288 49,170=-12287 49,82=0 202,170=36863 202,170=36864"},
                  {.kind = cases::needle,
                   .bitmap = 0x1803,
                   .position = {126, 126},
                   .pivot = {51, 12},
                   .token = 752,
                   .rate = 0,
                   .callback = true,
                   .failure_list = 'v',
                   .table = "49,82=0 202,170=30"},
                  {.kind = cases::image, .bitmap = 0x1809},
                  {.kind = cases::icon, .bitmap = 0x180C, .position = {78, 202}, .token = 0, .states = 2, .callback = true}},
     .failure_lists = {{'v', "20:0"}},
     .click_zones = {{75, 200, 30, 30}}},
    {.gauge = "Landing Gear",
     .per_engine = false,
     .elements = {{.kind = cases::image, .bitmap = 0x2000},
                  {.kind = cases::icon, .bitmap = 0x2003, .token = 331, .states = 2}},
     .failure_lists = {},
     .click_zones = {{10, 10, 230, 230}}},
    {.gauge = "Fuel-Selector",
     .per_engine = false,
     .elements = {{.kind = cases::image, .bitmap = 0x2100},
                  {.kind = cases::icon, .bitmap = 0x2103, .token = 307, .states = 4, .callback = true}},
     .failure_lists = {},
     .click_zones = {{75, 143, 100, 100}, {4, 38, 80, 80}, {164, 41, 80, 80}, {100, 0, 50, 75}}},
};

TEST(ControlRecords, EachLayerDrawsItsPictureFromItsVariable) { cases::check_records(control_records); }

// Failure 20 is the one named by the needles' list 'v'. It is set before anything is read, so the
// reading, the needle's direction and the switch are all checked with the failure in force.
TEST_F(Controls, UnderPanelElectricalFailureTheVoltAmpGoesOnReading) {
  panel.place("Volt/Amp");
  panel.fail(20);
  show_on_volt_amp("Volt/Amp", volts_shown);
  panel.variables().set_real(752, 30);
  panel.tick();
  // The table puts 30 at pixel (202,170), which is 76 right of and 44 below the centre (126,126).
  // Clockwise from 12 o'clock that is 90 + atan(44/76) = 120.07 degrees.
  EXPECT_NEAR(element("Volt/Amp", volts_needle).direction, 120.07, 0.01);
  // show_on_volt_amp left the gauge on volts, so this single click must lead to amperes. Without
  // that known start the expected picture could not be named.
  panel.click("Volt/Amp", 90, 215);
  panel.tick();
  EXPECT_EQ(picture("Volt/Amp"), amperes_shown) << "the switch works too";
}

// ---------------------------------------------------------------------------
// Volt/Amp

TEST_F(Controls, EachSwitchClickFlipsBothNeedlesAndTheSwitchAtTheNextUpdate) {
  panel.place("Volt/Amp");
  panel.tick();
  const VoltAmpPicture first = picture("Volt/Amp");
  // The other picture is worked out from the first, so the first must be one of the two proper
  // ones. A mixed picture, such as both needles hidden, stops the test here instead of giving a
  // meaningless partner.
  ASSERT_TRUE(first == volts_shown || first == amperes_shown) << first;
  const VoltAmpPicture other = first == volts_shown ? amperes_shown : volts_shown;
  VoltAmpPicture shown = first;
  for (int click = 1; click <= 4; ++click) {
    SCOPED_TRACE(click);
    const ClickRecord r = panel.click("Volt/Amp", 90, 215);
    EXPECT_TRUE(r.hit);
    EXPECT_EQ(r.result, 1);
    // Compared before the tick, so shown still holds the picture from the previous round. A click
    // that redrew the gauge at once would fail here.
    EXPECT_EQ(picture("Volt/Amp"), shown) << "the picture waits for the next update";
    panel.tick();
    // Odd clicks lead to the other picture and even ones back to the first: from volts the four
    // rounds give amperes, volts, amperes, volts. The even count also leaves the module's choice
    // as the test found it.
    shown = click % 2 ? other : first;
    EXPECT_EQ(picture("Volt/Amp"), shown);
  }
  // No events were taken during the loop, so this one check covers all four clicks.
  EXPECT_TRUE(panel.take_events().empty()) << "the switch asks nothing of the host";
}

// Only the left gauge is brought to a known picture; the right one must agree with no click of its
// own. The clicks then alternate between the two, which shows that neither switch is the master.
TEST_F(Controls, TwoVoltAmpsShareOneChoice) {
  panel.place("Volt/Amp", "left");
  panel.place("Volt/Amp", "right");
  show_on_volt_amp("left", volts_shown);
  EXPECT_EQ(picture("right"), volts_shown);
  panel.click("right", 90, 215);
  panel.tick();
  EXPECT_EQ(picture("left"), amperes_shown) << "a click on either switch turns both";
  EXPECT_EQ(picture("right"), amperes_shown);
  panel.click("left", 90, 215);
  panel.tick();
  EXPECT_EQ(picture("left"), volts_shown);
  EXPECT_EQ(picture("right"), volts_shown);
  // A placement made later finds the choice as it stands; removing one leaves it.
  panel.click("left", 90, 215);
  // The click, the removal and the new placement all come before one tick. The choice has
  // therefore already changed but is not yet drawn when "late" arrives, and both remaining gauges
  // must pick it up in the same update.
  panel.remove("right");
  panel.place("Volt/Amp", "late");
  panel.tick();
  EXPECT_EQ(picture("left"), amperes_shown);
  EXPECT_EQ(picture("late"), amperes_shown);
}

// The module's own records, copied so that the routines can be called on them
// directly in any order, as a host might.
struct VoltAmpRecords {
  // The records are held by value, so a test may alter flags and readings freely. The routine
  // pointers copied with them still lead into the module, so calls on a copy see the same
  // volt/ampere choice as the module's own gauges.
  ELEMENT_NEEDLE amperes;
  ELEMENT_NEEDLE volts;
  ELEMENT_ICON meter_switch;
  PMOUSE_FUNCTION click;
};

// Follows next_element[0] from layer to layer: face, amperes, volts, cover, switch, the same order
// as the layer constants at the top of the file. A layer inserted in the gauge shifts this chain,
// and both places must follow.
VoltAmpRecords volt_amp_records(Module& module) {
  const GAUGEHDR* g = module.find("Volt/Amp");
  const PELEMENT_HEADER face = g->elements_list[0];
  const PELEMENT_HEADER amperes = face->next_element[0];
  const PELEMENT_HEADER volts = amperes->next_element[0];
  const PELEMENT_HEADER cover = volts->next_element[0];
  const PELEMENT_HEADER icon = cover->next_element[0];
  // The list hands out pointers to headers, each of which begins a larger record, so each is cast
  // to the type its layer really has: needles at layers 1 and 2, the icon at layer 4. A cast to
  // the wrong kind would read unrelated bytes.
  return {.amperes = *reinterpret_cast<ELEMENT_NEEDLE*>(amperes),
          .volts = *reinterpret_cast<ELEMENT_NEEDLE*>(volts),
          .meter_switch = *reinterpret_cast<ELEMENT_ICON*>(icon),
          .click = g->mouse_rect[1].mouse_function};
}

// A host may call the update routines in another order than the drawing order, so no routine may
// rely on another having run first. The test goes through 2 selections, 3 sets of flags and 6
// orders, 36 rounds in all, on copies of the records.
TEST_F(Controls, TheCallbacksGiveOnePictureInAnyOrderAndTouchOnlyTheirOwnHiddenBit) {
  const VoltAmpRecords records = volt_amp_records(panel.module());
  ASSERT_NE(records.amperes.update_cb, nullptr);
  ASSERT_NE(records.volts.update_cb, nullptr);
  ASSERT_NE(records.meter_switch.update_cb, nullptr);
  ASSERT_NE(records.click, nullptr);
  // Flags a host may have left: none, or the hidden bit with others beside it.
  const IMAGE_FLAGS starting_flags[] = {0x83, 0x83 | IMAGE_HIDDEN, 0x0F00F0F3};
  PIXPOINT point{90, 215};
  // The first pass runs with whichever choice stands and the second with the other, since each
  // pass ends in a click. Both choices are thus covered without knowing the start, and the two
  // clicks together restore it.
  for (int selection = 0; selection < 2; ++selection) {
    for (const IMAGE_FLAGS start : starting_flags) {
      // next_permutation visits all orders only when it starts from the sorted one. From 0, 1, 2
      // it yields the six orders and then returns false, which ends the loop.
      std::array<int, 3> order = {0, 1, 2};
      // The first order's results and flags are kept as the reference for the other five. They are
      // declared inside the flags loop, because another set of starting flags or another selection
      // rightly gives other results.
      std::optional<std::array<double, 3>> first_results;
      std::optional<std::array<IMAGE_FLAGS, 3>> first_flags;
      do {
        SCOPED_TRACE(::testing::Message() << "selection " << selection << ", flags 0x" << std::hex << start << std::dec
                                          << ", order " << order[0] << order[1] << order[2]);
        // Each order starts from an unused copy; otherwise a hidden bit set in one round could
        // make the next round pass or fail for the wrong reason.
        VoltAmpRecords copy = records;
        copy.amperes.header.image_flags = start;
        copy.volts.header.image_flags = start;
        copy.meter_switch.header.image_flags = start;
        // The readings have fractions that a double holds exactly, .5 and .25, so the results can
        // be compared for equality, and a routine that cut its reading to a whole number would be
        // noticed.
        copy.amperes.source_var.var_value.n = 24576.5;
        copy.volts.source_var.var_value.n = 27.25;
        VoltAmpRecords before;
        // Copied byte for byte, not by assignment, because the later memcmp also compares padding
        // bytes, which an assignment need not carry over.
        std::memcpy(&before, &copy, sizeof copy);
        std::array<double, 3> results{};
        for (const int which : order) {
          if (which == 0) results[0] = copy.amperes.update_cb(&copy.amperes);
          if (which == 1) results[1] = copy.volts.update_cb(&copy.volts);
          if (which == 2) results[2] = copy.meter_switch.update_cb(&copy.meter_switch);
        }
        const std::array<IMAGE_FLAGS, 3> flags = {copy.amperes.header.image_flags, copy.volts.header.image_flags,
                                                  copy.meter_switch.header.image_flags};
        // Each needle passes its reading on whether it is shown or not.
        EXPECT_EQ(results[0], 24576.5);
        EXPECT_EQ(results[1], 27.25);
        // The switch's result tells which choice is in force, so the needles are judged against it
        // and not against a guess. It must be exactly 0 or 1 before it can serve as that measure.
        ASSERT_TRUE(results[2] == 0.0 || results[2] == 1.0) << results[2];
        const bool amperes = results[2] == 1.0;
        // The whole flag word is compared, not just the hidden bit. With 0x0F00F0F3 as the start,
        // a routine that assigned a fixed value instead of setting or clearing one bit would lose
        // the other bits and fail.
        EXPECT_EQ(flags[0], amperes ? start & ~IMAGE_HIDDEN : start | IMAGE_HIDDEN);
        EXPECT_EQ(flags[1], amperes ? start | IMAGE_HIDDEN : start & ~IMAGE_HIDDEN);
        EXPECT_EQ(flags[2], start) << "the switch callback leaves its flags alone";
        // Nothing else in any record changes.
        copy.amperes.header.image_flags = copy.volts.header.image_flags = start;
        EXPECT_EQ(std::memcmp(&copy.amperes, &before.amperes, sizeof copy.amperes), 0);
        EXPECT_EQ(std::memcmp(&copy.volts, &before.volts, sizeof copy.volts), 0);
        EXPECT_EQ(std::memcmp(&copy.meter_switch, &before.meter_switch, sizeof copy.meter_switch), 0);
        if (!first_results) {
          first_results = results;
          first_flags = flags;
        }
        EXPECT_EQ(results, *first_results);
        EXPECT_EQ(flags, *first_flags);
      } while (std::next_permutation(order.begin(), order.end()));
    }
    // Turns the choice for the next pass. The routine is called directly with a point and the
    // single left click, and it must return 1, the same result Panel reports for a click that
    // hits.
    EXPECT_EQ(records.click(&point, MOUSE_LEFTSINGLE), 1);
  }
  // The module's own records were not touched by the calls on the copies.
  const VoltAmpRecords after = volt_amp_records(panel.module());
  EXPECT_EQ(after.amperes.header.image_flags, 0x83u);
  EXPECT_EQ(after.volts.header.image_flags, 0x83u);
}

// Each needle is given its reading while hidden and then uncovered by a click. It has to go on
// following its variable unseen, or the pilot would see a stale reading when the switch turns.
TEST_F(Controls, AHiddenNeedleStandsRightTheMomentItShows) {
  panel.place("Volt/Amp");
  show_on_volt_amp("Volt/Amp", amperes_shown);
  panel.variables().set_real(752, 20);
  panel.tick();
  EXPECT_TRUE(element("Volt/Amp", volts_needle).hidden());
  EXPECT_EQ(element("Volt/Amp", volts_needle).value, 20.0);
  panel.click("Volt/Amp", 90, 215);
  panel.tick();
  EXPECT_FALSE(element("Volt/Amp", volts_needle).hidden());
  // Volts run from 299.74 degrees at 0 to 120.07 at 30, a sweep of 180.32 or about 6.011 a volt.
  // For 20 that gives 299.74 + 120.22 = 419.96, which is 59.96 after a full turn is taken off.
  EXPECT_NEAR(element("Volt/Amp", volts_needle).direction, 59.96, 0.01) << "the yellow 20 at once";

  panel.variables().set_real(352, 24576);  // the white "2"
  panel.tick();
  EXPECT_TRUE(element("Volt/Amp", amperes_needle).hidden());
  panel.click("Volt/Amp", 90, 215);
  panel.tick();
  EXPECT_FALSE(element("Volt/Amp", amperes_needle).hidden());
  // The ampere table has the same directions at 0 and at 36863 as the volt table at 0 and 30. As
  // 24576 is two thirds of 36863, the needle points where 20 volts would.
  EXPECT_NEAR(element("Volt/Amp", amperes_needle).direction, 59.96, 0.01);
}

TEST_F(Controls, AmperesStopAtTheScaleEndsAndVoltsTurnOnPastThem) {
  // Directions clockwise from 12 o'clock about (126,126); neither needle has a
  // rate limit, so one update brings each to its reading, hidden or not.
  const struct {
    const char* name;
    UINT32 token;
    double value;
    double direction;
  } cases[] = {
      {"amperes: far below the scale, on the stop", 352, -50000, 240.26},
      {"amperes: the lower-left 1, on the stop", 352, -12288, 240.26},
      {"amperes: just inside the low stop", 352, -12287, 240.26},
      {"amperes: half a division below zero", 352, -6144, 270.00},
      {"amperes: the white 0", 352, 0, 299.74},
      {"amperes: the white 1", 352, 12288, 359.85},
      {"amperes: the white 3", 352, 36863, 120.07},
      {"amperes: on the high stop", 352, 36864, 120.07},
      {"amperes: far above the scale, on the stop", 352, 100000, 120.07},
      {"volts: the yellow 0", 752, 0, 299.74},
      {"volts: the yellow 10, just short of 12 o'clock", 752, 10, 359.85},
      {"volts: the yellow 30", 752, 30, 120.07},
      {"volts: past 30, no stop", 752, 40, 180.18},
      {"volts: below 0, no stop", 752, -10, 239.64},
      {"volts: a full turn and more below 0", 752, -60, 299.10},
  };
  panel.place("Volt/Amp");
  for (const auto& c : cases) {
    panel.variables().set_real(c.token, c.value);
    panel.tick();
    const DisplayElement& needle = element("Volt/Amp", c.token == 352 ? amperes_needle : volts_needle);
    EXPECT_NEAR(needle.direction, c.direction, 0.01) << c.name;
    // The stop limits the direction, not the reading: at -50000 the needle stands at 240.26 while
    // its value remains -50000.
    EXPECT_EQ(needle.value, c.value) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Click boxes: the last pixel inside each and the first outside, on all three.

TEST_F(Controls, ClickBoxEdgesAndWhatEachClickSends) {
  // A zone is stored as left, top, width and height, so its last pixel is left + width - 1. The
  // switch's {75, 200, 30, 30} ends at x = 104 and y = 229, and x = 105 already misses.
  const struct {
    const char* gauge;
    int x, y;
    bool hit;
    // Empty for two different reasons: the click misses every zone, or it hits the volt/ammeter's
    // switch, which sends nothing. The hit field tells them apart.
    std::optional<KeyEventRecord> sends;
  } cases[] = {
      // The switch, (75,200) to (104,229): flips the choice, sends nothing.
      {"Volt/Amp", 75, 200, true, {}},
      {"Volt/Amp", 104, 229, true, {}},
      {"Volt/Amp", 74, 215, false, {}},
      {"Volt/Amp", 105, 215, false, {}},
      {"Volt/Amp", 90, 199, false, {}},
      {"Volt/Amp", 90, 230, false, {}},
      {"Volt/Amp", 126, 126, false, {}},
      // The whole plate but a 10-pixel margin, (10,10) to (239,239).
      {"Landing Gear", 10, 10, true, KeyEventRecord{gear_toggle, 0}},
      {"Landing Gear", 239, 239, true, KeyEventRecord{gear_toggle, 0}},
      {"Landing Gear", 10, 239, true, KeyEventRecord{gear_toggle, 0}},
      {"Landing Gear", 9, 100, false, {}},
      {"Landing Gear", 100, 9, false, {}},
      {"Landing Gear", 240, 100, false, {}},
      {"Landing Gear", 100, 240, false, {}},
      {"Landing Gear", 242, 120, false, {}},  // the gate plate's last columns
      // Bottom zone (75,143) to (174,242): value 0.
      {"Fuel-Selector", 75, 143, true, KeyEventRecord{fuel_select, 0}},
      {"Fuel-Selector", 174, 242, true, KeyEventRecord{fuel_select, 0}},
      {"Fuel-Selector", 125, 188, true, KeyEventRecord{fuel_select, 0}},
      {"Fuel-Selector", 74, 200, false, {}},
      {"Fuel-Selector", 175, 200, false, {}},
      {"Fuel-Selector", 125, 142, false, {}},
      {"Fuel-Selector", 125, 243, false, {}},
      // Left zone (4,38) to (83,117): value 2.
      {"Fuel-Selector", 4, 38, true, KeyEventRecord{fuel_select, 2}},
      {"Fuel-Selector", 83, 117, true, KeyEventRecord{fuel_select, 2}},
      {"Fuel-Selector", 73, 90, true, KeyEventRecord{fuel_select, 2}},
      {"Fuel-Selector", 3, 60, false, {}},
      {"Fuel-Selector", 84, 60, false, {}},
      {"Fuel-Selector", 40, 37, false, {}},
      {"Fuel-Selector", 40, 118, false, {}},
      // Right zone (164,41) to (243,120): value 3.
      {"Fuel-Selector", 164, 41, true, KeyEventRecord{fuel_select, 3}},
      {"Fuel-Selector", 243, 120, true, KeyEventRecord{fuel_select, 3}},
      {"Fuel-Selector", 177, 93, true, KeyEventRecord{fuel_select, 3}},
      {"Fuel-Selector", 163, 60, false, {}},
      {"Fuel-Selector", 244, 60, false, {}},
      {"Fuel-Selector", 200, 40, false, {}},
      {"Fuel-Selector", 200, 121, false, {}},
      // Top zone (100,0) to (149,74): value 1.
      {"Fuel-Selector", 100, 0, true, KeyEventRecord{fuel_select, 1}},
      {"Fuel-Selector", 149, 74, true, KeyEventRecord{fuel_select, 1}},
      {"Fuel-Selector", 127, 62, true, KeyEventRecord{fuel_select, 1}},
      {"Fuel-Selector", 99, 30, false, {}},
      {"Fuel-Selector", 150, 30, false, {}},
      {"Fuel-Selector", 125, 75, false, {}},
      // Between the zones: the centre and the lower corners.
      {"Fuel-Selector", 126, 126, false, {}},
      {"Fuel-Selector", 20, 230, false, {}},
      {"Fuel-Selector", 230, 230, false, {}},
  };
  // All three gauges are on the panel together, so a click must also reach the gauge named and not
  // another whose zone covers the same coordinates.
  for (const char* gauge : {"Volt/Amp", "Landing Gear", "Fuel-Selector"}) panel.place(gauge);
  panel.tick();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.gauge << " at (" << c.x << "," << c.y << ")");
    const ClickRecord r = panel.click(c.gauge, c.x, c.y);
    EXPECT_EQ(r.hit, c.hit);
    EXPECT_EQ(r.result, c.hit ? 1 : 0);
    // Taking the events empties the list, so each case sees only what its own click sent. It is
    // done for misses as well, so that a stray event is blamed on the click that caused it.
    const auto events = panel.take_events();
    if (c.sends) {
      // An ASSERT, because the next line reads the first event and must not do so on an empty
      // list.
      ASSERT_EQ(events.size(), 1u) << "one event a click";
      EXPECT_EQ(events[0], *c.sends);
    } else {
      EXPECT_TRUE(events.empty());
    }
  }
}

TEST_F(Controls, TooltipsAnywhereAndTheHandOverEveryZone) {
  const struct {
    const char* gauge;
    int x, y;
    ID help_id;
    bool over_a_zone;
  } cases[] = {
      {"Volt/Amp", 0, 0, 43787, false},         {"Volt/Amp", 126, 126, 43787, false},
      {"Volt/Amp", 250, 250, 43787, false},     {"Volt/Amp", 90, 215, 43787, true},
      {"Landing Gear", 0, 0, 40980, false},     {"Landing Gear", 125, 125, 40980, true},
      {"Landing Gear", 244, 120, 40980, false}, {"Fuel-Selector", 126, 126, 43821, false},
      {"Fuel-Selector", 250, 0, 43821, false},  {"Fuel-Selector", 125, 30, 43821, true},
      {"Fuel-Selector", 40, 70, 43821, true},
  };
  for (const char* gauge : {"Volt/Amp", "Landing Gear", "Fuel-Selector"}) panel.place(gauge);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.gauge << " at (" << c.x << "," << c.y << ")");
    // The help id belongs to the gauge and is expected at every point of it, while the cursor and
    // the clickable answer depend on the zones. At (244,120) the gear's tooltip still appears but
    // the hand does not, as its zone ends at x = 239.
    const MouseAt m = panel.mouse_at(c.gauge, c.x, c.y);
    EXPECT_EQ(m.help_id, c.help_id);
    EXPECT_EQ(m.cursor, c.over_a_zone ? CURSOR_HAND : CURSOR_NONE);
    EXPECT_EQ(m.clickable, c.over_a_zone);
  }
}

// ---------------------------------------------------------------------------
// Landing Gear and Fuel-Selector without the aircraft: the host does nothing,
// so the pictures show that a click alone changes none of them.

TEST_F(Controls, TheLeverFollowsTheGearPositionOnly) {
  panel.place("Landing Gear");
  panel.variables().set_real(gear_position_token, 0);
  panel.tick();
  EXPECT_EQ(lever_state(), 0) << "up against the retracted mark";
  // Both clicks come before a single tick, which shows that equal events are kept apart and not
  // merged into one.
  for (int click = 0; click < 2; ++click) EXPECT_EQ(panel.click("Landing Gear", 120, 120).result, 1);
  panel.tick();
  const auto events = panel.take_events();
  ASSERT_EQ(events.size(), 2u) << "two clicks, two events";
  EXPECT_EQ(events[0], (KeyEventRecord{gear_toggle, 0}));
  EXPECT_EQ(events[1], (KeyEventRecord{gear_toggle, 0}));
  EXPECT_EQ(lever_state(), 0) << "the click moves nothing by itself";
  panel.variables().set_real(gear_position_token, 1);
  panel.tick();
  EXPECT_EQ(lever_state(), 1) << "down against the extended mark";
  EXPECT_EQ(element("Landing Gear", lever).value, 1.0);
  panel.fail(20);
  panel.variables().set_real(gear_position_token, 0);
  panel.tick();
  EXPECT_EQ(lever_state(), 0) << "no failure stops the lever";
  EXPECT_TRUE(panel.click("Landing Gear", 120, 120).hit) << "nor the click zone";
}

// The states do not run in the order of the values: 0, 1, 2, 3 give states 0, 3, 1, 2, and
// everything above 3 gives 3 like value 1. The values with the top bit set must count as large,
// not as negative, numbers.
TEST_F(Controls, TheHandleShowsTheSelectorValue) {
  const struct {
    UINT32 value;
    int state;
    const char* tip;
  } cases[] = {
      {0, 0, "down"},
      {1, 3, "up"},
      {2, 1, "to the left sector"},
      {3, 2, "to the right sector"},
      {4, 3, "up: beyond the positions"},
      {255, 3, "up"},
      {0x80000000u, 3, "up: the top bit set"},
      {0xFFFFFFFFu, 3, "up: every bit set"},
  };
  panel.place("Fuel-Selector");
  for (const auto& c : cases) {
    panel.variables().set_whole(fuel_selector_token, c.value);
    panel.tick();
    EXPECT_EQ(element("Fuel-Selector", handle).state, c.state) << c.value << ": " << c.tip;
    // The element's value is the callback's result, not the selector's variable: for a selector
    // value of 2 it reads 1.
    EXPECT_EQ(element("Fuel-Selector", handle).value, c.state) << "the callback gives the state";
    EXPECT_FALSE(element("Fuel-Selector", handle).hidden());
  }
}

// The slot can hold a real or a whole number, and the handle must use the low 32 bits alone. In
// 0x4000000000000002 the low half is 2, so the state is 1; in 0xFFFFFFFF00000000 it is 0, so the
// state is 0.
TEST_F(Controls, TheHandleCallbackReadsTheLowHalfOnlyAndLeavesTheRecordAlone) {
  const GAUGEHDR* g = panel.module().find("Fuel-Selector");
  const auto& icon = *reinterpret_cast<const ELEMENT_ICON*>(g->elements_list[0]->next_element[0]);
  ASSERT_NE(icon.update_cb, nullptr);
  const struct {
    std::uint64_t slot;  // the variable's 64-bit value slot as it stands
    double state;
  } cases[] = {
      {0x0000000000000000, 0}, {0x0000000000000001, 3}, {0x0000000000000002, 1},
      {0x0000000000000003, 2}, {0x4000000000000002, 1},  // a real number's upper half ignored
      {0xFFFFFFFF00000000, 0}, {0x0000000080000000, 3},
  };
  for (const auto& c : cases) {
    ELEMENT_ICON copy = icon;
    // The bits are copied in as they are; an assignment through a number type could convert them
    // or leave half of the slot unset.
    std::memcpy(&copy.source_var.var_value, &c.slot, sizeof c.slot);
    // The hidden bit is set beforehand so that the byte comparison would also catch a callback
    // that clears it in order to show the handle.
    copy.header.image_flags = 0x3 | IMAGE_HIDDEN;
    ELEMENT_ICON before;
    std::memcpy(&before, &copy, sizeof copy);
    EXPECT_EQ(copy.update_cb(&copy), c.state) << std::hex << c.slot;
    EXPECT_EQ(std::memcmp(&copy, &before, sizeof copy), 0) << std::hex << c.slot;
  }
}

TEST_F(Controls, EachZoneSendsItsPositionWhateverTheHandleShows) {
  panel.place("Fuel-Selector");
  panel.variables().set_whole(fuel_selector_token, 2);
  panel.tick();
  // The selector's variable stays at 2 throughout, as no aircraft answers, so the handle is
  // expected in state 1 after every click. The left zone is clicked twice to show that a repeated
  // choice is sent again.
  const struct {
    int x, y;
    UINT32 sends;
  } clicks[] = {{125, 30, 1}, {40, 70, 2}, {40, 70, 2}, {200, 80, 3}, {125, 200, 0}};
  for (const auto& c : clicks) {
    EXPECT_EQ(panel.click("Fuel-Selector", c.x, c.y).result, 1);
    panel.tick();
    const auto events = panel.take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (KeyEventRecord{fuel_select, c.sends})) << "even the position already shown";
    EXPECT_EQ(element("Fuel-Selector", handle).state, 1) << "the handle follows token 307 only";
  }
}

// ---------------------------------------------------------------------------
// The whole loop, with the built-in aircraft answering the events.

TEST_F(Controls, AGearClickRunsTheGearAndTheLeverTurnsOncePastHalfWay) {
  panel.set_model(true);
  panel.place("Landing Gear");
  panel.tick();
  ASSERT_EQ(gear_position(), 0.0);
  for (const double end : {1.0, 0.0}) {
    SCOPED_TRACE(end == 1.0 ? "extending" : "retracting");
    const int start_state = lever_state();
    panel.click("Landing Gear", 120, 120);
    // Taking the event out of the list does not withdraw it from the aircraft: the gear still has
    // to run in the loop below.
    ASSERT_EQ(panel.take_events().size(), 1u);
    double previous = gear_position();
    int ticks = 0, changes = 0, state = start_state;
    // The exact comparison works because a step that reaches an end lands on 0 or 1 precisely. The
    // limit of 1000 ticks ends the loop if the gear never arrives, and the check of the final
    // position then fails.
    while (gear_position() != end && ticks < 1000) {
      panel.tick();
      ++ticks;
      const double position = gear_position();
      EXPECT_NE(position, previous) << "the gear moves at every tick of its run";
      EXPECT_EQ(position > previous, end == 1.0);
      // The lever must show the position of this very tick, so the aircraft has to move the gear
      // before the gauges are updated.
      EXPECT_EQ(element("Landing Gear", lever).value, position);
      EXPECT_EQ(lever_state(), position >= 0.5 ? 1 : 0) << "at " << position;
      if (lever_state() != state) ++changes;
      state = lever_state();
      previous = position;
    }
    EXPECT_EQ(gear_position(), end);
    EXPECT_EQ(changes, 1) << "the lever turns once";
    EXPECT_GE(ticks, 2 * 18) << "a run takes a few seconds";
    EXPECT_LE(ticks, 10 * 18);
    panel.tick(20);
    EXPECT_EQ(gear_position(), end) << "and then it stands";
  }
}

// Ten ticks out are well short of half way, so the lever has not turned. After the second click
// the first tick must already move the gear back, and the 20 that follow are more than it needs to
// reach 0.
TEST_F(Controls, AGearClickDuringARunTurnsItBack) {
  panel.set_model(true);
  panel.place("Landing Gear");
  panel.click("Landing Gear", 120, 120);
  panel.tick(10);
  const double turned_at = gear_position();
  ASSERT_GT(turned_at, 0.0);
  panel.click("Landing Gear", 120, 120);
  panel.tick();
  EXPECT_LT(gear_position(), turned_at);
  panel.tick(20);
  EXPECT_EQ(gear_position(), 0.0) << "back where it started, in as many ticks as it ran";
  EXPECT_EQ(lever_state(), 0);
}

TEST_F(Controls, TheSelectorTakesTheClickedPositionAtTheNextTick) {
  panel.set_model(true);
  panel.place("Fuel-Selector");
  panel.tick();
  // The order matters: each position differs from the one before, and the first differs from the
  // initial 0. If a click repeated the current value, the check that nothing changes before the
  // tick would fail.
  const struct {
    int x, y;
    UINT32 value;
    int state;
  } clicks[] = {{125, 30, 1, 3}, {40, 70, 2, 1}, {200, 80, 3, 2}, {125, 200, 0, 0}};
  for (const auto& c : clicks) {
    panel.click("Fuel-Selector", c.x, c.y);
    EXPECT_NE(panel.variables().value(fuel_selector_token), c.value) << "not before the tick";
    panel.tick();
    EXPECT_EQ(panel.variables().value(fuel_selector_token), c.value);
    EXPECT_EQ(element("Fuel-Selector", handle).state, c.state) << "the handle at the same tick";
  }
}

TEST_F(Controls, WithTheAircraftOffNothingAnswers) {
  // Switched on and off again, so that the test covers turning the aircraft off and not just never
  // having turned it on. With it on, a single tick would already move both variables.
  panel.set_model(true);
  panel.set_model(false);
  panel.place("Landing Gear");
  panel.place("Fuel-Selector");
  panel.click("Landing Gear", 120, 120);
  panel.click("Fuel-Selector", 125, 30);
  panel.tick(100);
  EXPECT_EQ(gear_position(), 0.0);
  EXPECT_EQ(panel.variables().value(fuel_selector_token), 0.0);
  EXPECT_EQ(panel.take_events().size(), 2u) << "the events are still sent";
}

// The gear's arithmetic, one tick at a time.
TEST(GearModel, AToggleRunsAStandingGearToTheFartherEndAndTurnsARunningOneBack) {
  const struct {
    GearMotion motion;
    double position;
    GearMotion after;
  } cases[] = {
      {GearMotion::standing, 0.0, GearMotion::extending},   {GearMotion::standing, 1.0, GearMotion::retracting},
      {GearMotion::standing, 0.49, GearMotion::extending},  {GearMotion::standing, 0.5, GearMotion::retracting},
      {GearMotion::standing, -2.0, GearMotion::extending},  {GearMotion::extending, 0.2, GearMotion::retracting},
      {GearMotion::retracting, 0.8, GearMotion::extending},
  };
  for (const auto& c : cases)
    EXPECT_EQ(toggled(c.motion, c.position), c.after) << static_cast<int>(c.motion) << " at " << c.position;
}

TEST(GearModel, AStepMovesAFractionOfTheTravelAndLandsOnTheEndExactly) {
  // The share of the whole travel covered in one tick. It is computed from the model's own
  // constants, so the cases stay valid if the travel time changes.
  const double step = 1.0 / (gear_travel_seconds * ticks_per_second);
  const struct {
    const char* name;
    GearMotion motion;
    double position;
    double next;
    // Also true for a standing gear, which has no way left to go even at 0.3; for a running one it
    // means that this step reached the end.
    bool arrived;
  } cases[] = {
      {"standing stays", GearMotion::standing, 0.3, 0.3, true},
      {"first step out", GearMotion::extending, 0.0, step, false},
      {"first step in", GearMotion::retracting, 1.0, 1.0 - step, false},
      {"last step out", GearMotion::extending, 1.0 - step, 1.0, true},
      {"last step in", GearMotion::retracting, step, 0.0, true},
      {"rounding short of the end", GearMotion::extending, 1.0 - step - 1e-12, 1.0, true},
      {"already out", GearMotion::extending, 1.0, 1.0, true},
      {"beyond the end out", GearMotion::extending, 5.0, 1.0, true},
      {"beyond the end in", GearMotion::retracting, -3.0, 0.0, true},
  };
  for (const auto& c : cases) {
    const GearStep s = gear_step(c.motion, c.position);
    EXPECT_NEAR(s.position, c.next, 1e-12) << c.name;
    EXPECT_EQ(s.arrived, c.arrived) << c.name;
    // The tolerance above would accept 1 - 1e-12, which is just where the rounding case would stop
    // if the step were merely added. The loop tests wait for exactly 0 or 1, so the end is checked
    // here without tolerance.
    if (c.arrived && c.motion != GearMotion::standing) {
      EXPECT_TRUE(s.position == 0.0 || s.position == 1.0) << c.name << ": on the end exactly";
    }
  }
}

// ---------------------------------------------------------------------------
// Whole scenarios through the command: each a process of its own, so the first
// shows a freshly loaded module.

std::vector<nlohmann::json> shows(const std::string& out) {
  // Each line of output is one complete JSON document, and the n-th show command fills entry n,
  // counted from 0. A line that is not JSON makes parse throw, which the caller turns into a test
  // failure with the whole output attached.
  std::vector<nlohmann::json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

TEST(ControlsCommand, ScenariosShowTheControlsAsTheyStand) {
  using nlohmann::json;
  struct Seen {
    std::size_t show;     // which show line
    const char* pointer;  // where in it
    // Numbers compare by value here, so a state printed as 1 and an expected 1.0 would be equal.
    json value;
  };
  // In the gear scenario the lever is up after 35 ticks and down after 37, so the travel must take
  // more than 70 and at most 74 ticks. Changing the model's travel time or tick rate therefore
  // means changing these scripts. The last 100 ticks bring the gear to its end.
  const struct {
    const char* name;
    const char* script;
    std::vector<Seen> seen;
  } cases[] = {
      {"a fresh module shows volts",
       "place \"Volt/Amp\"\nset 752 24\nset 352 12288\ntick\nshow\n",
       {{0, "/gauges/0/help_id", 43787},
        {0, "/gauges/0/elements/1/hidden", true},
        {0, "/gauges/0/elements/1/value", 12288.0},
        {0, "/gauges/0/elements/2/hidden", false},
        {0, "/gauges/0/elements/2/value", 24.0},
        {0, "/gauges/0/elements/4/bitmap", 0x180C},
        {0, "/gauges/0/elements/4/state", 0}}},
      {"a switch click shows amperes at the next update",
       "place \"Volt/Amp\"\ntick\nclick \"Volt/Amp\" 80 210\nshow\ntick\nshow\n",
       {{0, "/gauges/0/clicks/0/hit", true},
        {0, "/gauges/0/clicks/0/result", 1},
        {0, "/gauges/0/elements/4/state", 0},
        {0, "/events", json::array()},
        {1, "/gauges/0/elements/1/hidden", false},
        {1, "/gauges/0/elements/2/hidden", true},
        {1, "/gauges/0/elements/4/state", 1}}},
      {"two volt/ammeters share the switch",
       "place \"Volt/Amp\" as left\nplace \"Volt/Amp\" as right\ntick\nclick right 90 215\ntick\nshow\n",
       {{0, "/gauges/0/alias", "left"},
        {0, "/gauges/0/elements/4/state", 1},
        {0, "/gauges/0/elements/2/hidden", true},
        {0, "/gauges/1/elements/4/state", 1}}},
      {"a selector value with the top bit set shows the tip up",
       "place \"Fuel-Selector\"\nset 307 0x80000000\ntick\nshow\n",
       {{0, "/gauges/0/elements/1/token", 307},
        {0, "/gauges/0/elements/1/state", 3},
        {0, "/gauges/0/elements/1/value", 3.0}}},
      {"a click between the selector's zones does nothing",
       "place \"Fuel-Selector\"\nclick \"Fuel-Selector\" 126 126\nshow\n",
       {{0, "/gauges/0/help_id", 43821},
        {0, "/gauges/0/clicks/0/hit", false},
        {0, "/gauges/0/clicks/0/result", 0},
        {0, "/events", json::array()}}},
      {"the gear's whole loop",
       "model on\nplace \"Landing Gear\"\ntick\nclick \"Landing Gear\" 120 120\nshow\n"
       "tick 35\nshow\ntick 2\nshow\ntick 100\nshow\n",
       {{0, "/events", json::parse(R"([{"event": 65570, "value": 0}])")},
        {0, "/gauges/0/help_id", 40980},
        {0, "/gauges/0/clicks/0/result", 1},
        {0, "/gauges/0/elements/1/state", 0},
        {1, "/gauges/0/elements/1/state", 0},
        {2, "/gauges/0/elements/1/state", 1},
        {3, "/gauges/0/elements/1/value", 1.0},
        {3, "/gauges/0/elements/1/state", 1},
        {3, "/events", json::array()}}},
      {"the selector's whole loop",
       "model on\nplace \"Fuel-Selector\"\ntick\nclick \"Fuel-Selector\" 40 70\nshow\ntick\nshow\n",
       {{0, "/events", json::parse(R"([{"event": 65962, "value": 2}])")},
        {0, "/gauges/0/elements/1/state", 0},
        {1, "/gauges/0/elements/1/state", 1}}},
  };
  // Every script gets a process of its own, so the switch starts on volts each time and a single
  // click may be expected to show amperes, which the tests within this process cannot assume.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = gaugepanel("run -", c.script);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<json> lines;
    ASSERT_NO_THROW(lines = shows(r.out)) << r.out;
    for (const Seen& s : c.seen) {
      // The script must have produced enough show lines before one is indexed; the full output is
      // printed if it did not.
      ASSERT_LT(s.show, lines.size()) << r.out;
      const json::json_pointer at(s.pointer);
      // The path is checked first because the bracket operator on a JSON value that can be changed
      // may add a null for a missing key, and the failure would then read as a wrong value instead
      // of a missing one.
      ASSERT_TRUE(lines[s.show].contains(at)) << s.pointer << " in " << lines[s.show].dump();
      EXPECT_EQ(lines[s.show][at], s.value) << "show " << s.show << " " << s.pointer;
    }
  }
}

}  // namespace
}  // namespace zavran::panel
