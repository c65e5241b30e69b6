// Our panel on the real module: loading and refusing modules, placing gauges,
// the tick pipeline on the tachometers, the services it records, mouse
// dispatch, the variable store and the small pure functions behind them.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "panel/core/run/calibration.h"
#include "panel/core/run/mouse.h"
#include "panel/core/run/panel.h"
#include "tests/fixtures/rewriting.h"

namespace zavran::panel {
namespace {

const std::string fixtures = ZAVRAN_FIXTURE_DIR;

TEST(Loading, RefusesWhatIsNotAGaugeModule) {
  const struct {
    const char* name;
    std::string path;
    const char* says;
  } cases[] = {
      {"missing file", fixtures + "/absent.gau", "absent.gau: no such file"},
      {"a folder", fixtures, ": is a folder, not a gauge module"},
      {"a text file", fixtures + "/not_a_module.gau", "not a loadable module"},
      {"no Linkage", fixtures + "/no_linkage.gau", "exports no Linkage"},
      {"no ImportTable", fixtures + "/no_import_table.gau", "exports no ImportTable"},
      {"header version 600", fixtures + "/wrong_version.gau", "header version 600, not 700"},
      {"gauge table without end", fixtures + "/unended_table.gau", "gauge table has no end"},
      // Its first tick would read the table through a null pointer.
      {"needle without its table", fixtures + "/no_needle_table.gau",
       "gauge 1 (\"Fixture\"): needle 0x1701 counts 3 calibration entries but has no table"},
      // Its ticks would read far past the table's two entries.
      {"needle counting more entries than a table can hold", fixtures + "/oversized_needle_table.gau",
       "needle 0x1701 counts 100000 calibration entries, more than 256"},
  };
  for (const auto& c : cases) {
    try {
      Panel panel(c.path);
      ADD_FAILURE() << c.name << ": loaded";
    } catch (const LoadError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.says), std::string::npos) << c.name << ": " << message;
      EXPECT_NE(message.find(c.path), std::string::npos) << c.name << " names the file: " << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << c.name;
    }
  }
}

TEST(Loading, AGaugeWhosePictureIsMissingIsNotPlaced) {
  Panel panel(fixtures + "/no_pictures.gau");
  try {
    panel.place("Fixture");
    ADD_FAILURE() << "placed";
  } catch (const PanelError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("\"Fixture\""), std::string::npos) << message;
    EXPECT_NE(message.find("0x1700"), std::string::npos) << message;
  }
  EXPECT_TRUE(panel.aliases().empty());
}

class TachometerPanel : public ::testing::Test {
 protected:
  Panel panel{ZAVRAN_MODULE_PATH};

  // The short and the long needle of a placed tachometer.
  const DisplayElement& short_needle(const std::string& alias) { return panel.display(alias).elements[1]; }
  const DisplayElement& long_needle(const std::string& alias) { return panel.display(alias).elements[2]; }
};

TEST_F(TachometerPanel, ReadsLikeAClockOnEachEnginesToken) {
  const struct {
    const char* gauge;
    UINT32 token;
    double rpm;
    double short_direction, long_direction, long_turned;
  } cases[] = {
      {"Tachometer 1", 390, 0, 0, 0, 0},
      // The long needle's table ends half a degree short of a full turn.
      {"Tachometer 1", 390, 1000, 35.95, 359.49, 359.49},
      {"Tachometer 1", 390, 2400, 86.28, 142.77, 862.77},
      {"Tachometer 2", 429, 2400, 86.28, 142.77, 862.77},
      {"Tachometer 3", 468, 2400, 86.28, 142.77, 862.77},
      {"Tachometer 4", 507, 2400, 86.28, 142.77, 862.77},
      {"Tachometer 4", 507, 400, 14.38, 143.80, 143.80},
      // Beyond the table's end value the needles keep turning.
      {"Tachometer 2", 429, 12000, 71.39, 353.86, 4313.86},
  };
  for (const auto& c : cases) {
    Panel p(ZAVRAN_MODULE_PATH);
    p.place(c.gauge);
    p.variables().set_real(c.token, c.rpm);
    p.tick();
    const auto& e = p.display(c.gauge).elements;
    EXPECT_NEAR(e[1].direction, c.short_direction, 0.05) << c.gauge << " at " << c.rpm;
    EXPECT_NEAR(e[2].direction, c.long_direction, 0.05) << c.gauge << " at " << c.rpm;
    EXPECT_NEAR(e[2].turned, c.long_turned, 0.05) << c.gauge << " at " << c.rpm;
    EXPECT_EQ(e[1].value, c.rpm);
  }
}

TEST_F(TachometerPanel, OtherEnginesTokensLeaveAGaugeAlone) {
  panel.place("Tachometer 1");
  panel.variables().set_real(429, 2400);
  panel.tick();
  EXPECT_EQ(long_needle("Tachometer 1").turned, 0.0);
}

TEST_F(TachometerPanel, NeedlesTurnAtMostSixDegreesATickOnTheUnwrappedScale) {
  panel.place("Tachometer 1");
  panel.tick();  // the first update takes its direction at once: 0
  panel.variables().set_real(390, 2400);
  panel.tick();
  EXPECT_NEAR(long_needle("Tachometer 1").turned, 6.0, 1e-9);
  EXPECT_NEAR(short_needle("Tachometer 1").turned, 6.0, 1e-9);
  // 862.77 degrees at 6 a tick: 144 ticks in all; the short needle's 86.28
  // degrees take 15.
  panel.tick(14);
  EXPECT_NEAR(short_needle("Tachometer 1").turned, 86.28, 0.05);
  EXPECT_NEAR(long_needle("Tachometer 1").turned, 90.0, 1e-9);
  panel.tick(128);
  EXPECT_NEAR(long_needle("Tachometer 1").turned, 858.0, 1e-9);
  panel.tick();
  EXPECT_NEAR(long_needle("Tachometer 1").turned, 862.77, 0.05);
  EXPECT_NEAR(long_needle("Tachometer 1").direction, 142.77, 0.05);
  // And back down, turning anticlockwise through the same turns.
  panel.variables().set_real(390, 0);
  panel.tick();
  EXPECT_NEAR(long_needle("Tachometer 1").turned, 856.77, 0.05);
}

// A needle at rest keeps the angle it worked out for the value it reads: each
// change of value, however small, and each return to an earlier one shows the
// angle the table gives it afresh; a needle still on its way to an unchanged
// value goes on at its rate until it is there.
TEST_F(TachometerPanel, ANeedleAtRestShowsTheAngleOfEachNewValue) {
  panel.place("Tachometer 1");
  // The long needle's table, as the tachometer's records hold it.
  const PIXPOINT centre{126, 126};
  const NONLINEARITY table[] = {{.pt = {126, 14}, .value = 0, .degrees = 0},
                                {.pt = {125, 14}, .value = 1000, .degrees = 0}};
  const std::size_t count = 2;
  const struct {
    double rpm;
    int ticks;  // enough for the long needle to come to rest
  } steps[] = {{1500, 100}, {1500, 3},  {1500.0000000000002, 1}, {1400, 10}, {1500, 10}, {-0.0, 100},
               {0.0, 2},    {2400, 150}};
  for (const auto& step : steps) {
    panel.variables().set_real(390, step.rpm);
    panel.tick(step.ticks);
    const DisplayElement& needle = long_needle("Tachometer 1");
    EXPECT_EQ(std::bit_cast<std::uint64_t>(needle.turned),
              std::bit_cast<std::uint64_t>(calibrated_angle(centre, table, count, step.rpm)))
        << step.rpm << " rpm after " << step.ticks << " ticks";
    EXPECT_EQ(needle.value, step.rpm);
  }
  // At 2400 rpm, then 1000: an unchanged value with the needle still on its way.
  panel.variables().set_real(390, 1000);
  for (int tick = 1; tick <= 4; ++tick) {
    panel.tick();
    EXPECT_NEAR(long_needle("Tachometer 1").turned, calibrated_angle(centre, table, count, 2400) - 6 * tick, 1e-9)
        << "tick " << tick;
  }
}

TEST_F(TachometerPanel, AValueThatIsNotANumberLeavesTheNeedleWhereItStands) {
  panel.place("Tachometer 1");
  panel.variables().set_real(390, 1500);
  panel.tick();
  const double before = long_needle("Tachometer 1").turned;
  panel.variables().set_real(390, std::numeric_limits<double>::quiet_NaN());
  panel.tick(3);
  EXPECT_EQ(long_needle("Tachometer 1").turned, before);
  EXPECT_EQ(long_needle("Tachometer 1").value, 1500.0);
}

// A value far off the scale shows what was read, with the needle at the bound
// of its unwrapped angle, and from there it comes back at its rate when the
// value does: no step is lost in rounding, however absurd the value was.
TEST_F(TachometerPanel, AValueFarOffTheScaleStandsAtTheBoundAndComesBack) {
  const struct {
    const char* name;
    double absurd;
    double turned_then;  // the long needle after its first update at the absurd value
    double turned_back;  // one tick after the value returns to 2400
  } cases[] = {
      {"1e306 rpm", 1e306, max_turned, max_turned - 6},
      {"1e20 rpm", 1e20, max_turned, max_turned - 6},
      {"the largest double", std::numeric_limits<double>::max(), max_turned, max_turned - 6},
      {"-1e306 rpm", -1e306, -max_turned, -max_turned + 6},
  };
  for (const auto& c : cases) {
    Panel p(ZAVRAN_MODULE_PATH);
    p.place("Tachometer 1");
    p.variables().set_real(390, c.absurd);
    p.tick();
    const auto& needle = p.display("Tachometer 1").elements[2];
    EXPECT_EQ(needle.value, c.absurd) << c.name << ": the value shown is the value read";
    EXPECT_EQ(needle.turned, c.turned_then) << c.name;
    p.variables().set_real(390, 2400);
    p.tick();
    EXPECT_EQ(needle.turned, c.turned_back) << c.name;
    const int ticks_home = static_cast<int>(std::ceil(std::abs(c.turned_then - 862.77) / 6));
    p.tick(ticks_home);
    EXPECT_NEAR(needle.turned, 862.77, 0.05) << c.name;
    EXPECT_NEAR(needle.direction, 142.77, 0.05) << c.name;
  }
}

TEST_F(TachometerPanel, FailuresWithNoActionLeaveItReading) {
  panel.place("Tachometer 1");
  panel.fail(20);
  panel.fail(10);
  panel.variables().set_real(390, 2400);
  panel.tick();
  EXPECT_NEAR(long_needle("Tachometer 1").turned, 862.77, 0.05);
}

// What each failure action does to an icon, on the gear lever given a failure
// list of its own: the module's record is changed before placing, and put back.
TEST(IconFailures, FreezeHoldsTheStateZeroShowsStateZero) {
  const struct {
    const char* name;
    FAILURE_ACTION action;
    int state;  // the lever's state with the gear down (331 = 1) and the failure active
  } cases[] = {
      {"no action: follows its value", FAIL_ACTION_NONE, 1},
      {"freeze: keeps the state it showed", FAIL_ACTION_FREEZE, 0},
      {"zero: shows the state of 0", FAIL_ACTION_ZERO, 0},
  };
  for (const auto& c : cases) {
    Panel panel(ZAVRAN_MODULE_PATH);
    GAUGEHDR* gear = panel.module().find("Landing Gear");
    ASSERT_NE(gear, nullptr);
    PELEMENT_HEADER lever = gear->elements_list[0]->next_element[0];
    ASSERT_EQ(lever->element_type, ELEMENT_TYPE_ICON);
    FAILURE_RECORD list[] = {{FAIL_SYSTEM_ELECTRICAL_PANELS, c.action, nullptr}, {}};
    PFAILURE_RECORD kept = lever->failure_systems;
    lever->failure_systems = list;
    panel.place("Landing Gear");
    lever->failure_systems = kept;
    panel.tick();  // retracted: state 0
    panel.fail(FAIL_SYSTEM_ELECTRICAL_PANELS);
    panel.variables().set_real(331, 1);
    panel.tick();
    EXPECT_EQ(panel.display("Landing Gear").elements[1].state, c.state) << c.name;
    panel.repair(FAIL_SYSTEM_ELECTRICAL_PANELS);
    panel.tick();
    EXPECT_EQ(panel.display("Landing Gear").elements[1].state, 1) << c.name << ": repaired";
  }
}

// A gauge whose needle's value callback rewrites the gauge's records as its
// variable says (tests/fixtures/rewriting.h): each tick shows the records as the
// callback left them. The cover's and the other needle's flags and the switch's
// number of states count in the tick the callback changed them; the steered
// needle's table, position and rate limit too, since its callback runs before
// its angle is worked out; its token
// from the next tick, the other needle's in the same tick, since it is updated
// after the callback has run.
TEST(RewritingGauge, EachTickShowsTheRecordsAsTheCallbackLeftThem) {
  namespace rw = fixture::rewriting;
  struct Write {
    UINT32 token;
    double value;
  };
  struct Needle {
    std::span<const NONLINEARITY> table;
    PIXPOINT centre;
    double value;
    double target() const { return calibrated_angle(centre, table.data(), table.size(), value); }
  };
  const std::span<const NONLINEARITY> quarter = rw::quarter_turn, half = rw::half_turn;
  const struct {
    const char* name;
    std::vector<Write> writes;  // before the tick
    bool hidden;                // the cover and the other needle
    Needle steered;
    SINT32 limit;          // the steered needle's rate limit in this tick, 0 for none
    UINT32 steered_token;  // the token the steered needle's value was read from
    double other;          // the other needle's value, on the quarter turn about the centre
    UINT32 other_token;
    UINT32 states = rw::switch_states;  // the switch's, which shows the other needle's variable
  } steps[] = {
      {"a value it only shows",
       {{rw::first_token, 0.5}, {rw::other_token, 2.5}},
       false,
       {quarter, rw::centre, 0.5},
       0,
       rw::first_token,
       2.5,
       rw::other_token},
      {"hides the cover and the other needle",
       {{rw::first_token, rw::hide}},
       true,
       {quarter, rw::centre, rw::hide},
       0,
       rw::first_token,
       2.5,
       rw::other_token},
      {"they stay hidden", {{rw::first_token, 0.25}}, true, {quarter, rw::centre, 0.25}, 0, rw::first_token, 2.5, rw::other_token},
      {"shows them again",
       {{rw::first_token, rw::show}},
       false,
       {quarter, rw::centre, rw::show},
       0,
       rw::first_token,
       2.5,
       rw::other_token},
      {"switches its table",
       {{rw::first_token, rw::switch_table}},
       false,
       {half, rw::centre, rw::switch_table},
       0,
       rw::first_token,
       2.5,
       rw::other_token},
      {"moves", {{rw::first_token, rw::move}}, false, {half, rw::moved_position, rw::move}, 0, rw::first_token, 2.5, rw::other_token},
      {"switches its token, still reading the old one",
       {{rw::first_token, rw::switch_token}, {rw::second_token, 6.5}},
       false,
       {half, rw::moved_position, rw::switch_token},
       0,
       rw::first_token,
       2.5,
       rw::other_token},
      {"reads its new token",
       {{rw::first_token, 8.25}},
       false,
       {half, rw::moved_position, 6.5},
       0,
       rw::second_token,
       2.5,
       rw::other_token},
      {"the other needle reads a whole number",
       {{rw::second_token, rw::switch_other_token}, {rw::whole_token, 3}, {rw::other_token, 4.5}},
       false,
       {half, rw::moved_position, rw::switch_other_token},
       0,
       rw::second_token,
       3,
       rw::whole_token},
      {"limits its rate",
       {{rw::second_token, rw::limit_rate}},
       false,
       {half, rw::moved_position, rw::limit_rate},
       rw::limited_rate,
       rw::second_token,
       3,
       rw::whole_token},
      {"turns back at that rate",
       {{rw::second_token, 0.5}},
       false,
       {half, rw::moved_position, 0.5},
       rw::limited_rate,
       rw::second_token,
       3,
       rw::whole_token},
      {"leaves the switch one state",
       {{rw::second_token, rw::one_state}, {rw::other_token, 1}},
       false,
       {half, rw::moved_position, rw::one_state},
       rw::limited_rate,
       rw::second_token,
       3,
       rw::whole_token,
       1},
  };
  Panel panel(fixtures + "/rewriting.gau");
  panel.place(rw::gauge_name);
  double steered_turned = 0;
  for (const auto& step : steps) {
    for (const Write& w : step.writes) {
      if (w.token == rw::whole_token) {
        panel.variables().set_whole(w.token, static_cast<UINT32>(w.value));
      } else {
        panel.variables().set_real(w.token, w.value);
      }
    }
    panel.tick();
    const std::vector<DisplayElement>& shown = panel.display(rw::gauge_name).elements;
    ASSERT_EQ(shown.size(), 5u);
    const DisplayElement &steered = shown[1], &other = shown[2], &cover = shown[3], &state_switch = shown[4];
    EXPECT_EQ(cover.hidden(), step.hidden) << step.name;
    EXPECT_EQ(other.hidden(), step.hidden) << step.name;
    EXPECT_FALSE(steered.hidden()) << step.name;
    const double target = step.steered.target();
    steered_turned = step.limit ? std::clamp(target, steered_turned - step.limit, steered_turned + step.limit) : target;
    EXPECT_EQ(steered.value, step.steered.value) << step.name;
    EXPECT_DOUBLE_EQ(steered.turned, steered_turned) << step.name;
    EXPECT_DOUBLE_EQ(steered.direction, shown_direction(steered_turned)) << step.name;
    EXPECT_EQ(steered.position.x, step.steered.centre.x) << step.name;
    EXPECT_EQ(steered.position.y, step.steered.centre.y) << step.name;
    EXPECT_EQ(steered.token, step.steered_token) << step.name;
    EXPECT_EQ(other.token, step.other_token) << step.name;
    EXPECT_EQ(other.value, step.other) << step.name;
    const double switch_value = panel.variables().value(rw::other_token);
    EXPECT_EQ(state_switch.state, icon_state(switch_value, step.states)) << step.name;
    EXPECT_DOUBLE_EQ(other.turned, (Needle{quarter, rw::centre, step.other}.target())) << step.name;
  }
}

TEST_F(TachometerPanel, EachPlacementHasItsOwnTree) {
  panel.place("Tachometer 1");
  panel.place("Tachometer 1", "second");
  panel.tick();
  panel.variables().set_real(390, 2400);
  panel.tick();
  // Both follow the token, each from its own state.
  EXPECT_EQ(long_needle("Tachometer 1").turned, 6.0);
  EXPECT_EQ(long_needle("second").turned, 6.0);
  panel.remove("second");
  panel.place("Tachometer 1", "second");
  panel.tick();
  EXPECT_NEAR(long_needle("second").turned, 862.77, 0.05) << "a new placement starts afresh";
  EXPECT_EQ(long_needle("Tachometer 1").turned, 12.0);
  EXPECT_EQ(panel.aliases(), (std::vector<std::string>{"Tachometer 1", "second"}));
}

TEST_F(TachometerPanel, PlacementErrorsNameWhatIsWrong) {
  panel.place("Tachometer 1");
  const struct {
    const char* name;
    std::function<void()> act;
    const char* says;
  } cases[] = {
      {"unknown gauge", [&] { panel.place("Tachometer 5"); }, "no gauge named \"Tachometer 5\""},
      {"alias taken", [&] { panel.place("Tachometer 2", "Tachometer 1"); }, "already placed"},
      {"remove unknown", [&] { panel.remove("nothing"); }, "no placed gauge \"nothing\""},
      {"click unknown", [&] { panel.click("nothing", 1, 1); }, "no placed gauge"},
      {"display unknown", [&] { panel.display("nothing"); }, "no placed gauge"},
  };
  for (const auto& c : cases) {
    try {
      c.act();
      ADD_FAILURE() << c.name;
    } catch (const PanelError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

TEST_F(TachometerPanel, RoutinesRunAtPlaceTickAndRemoveOnTheFirstGaugesTree) {
  const PELEMENT_HEADER first = panel.module().gauges()[0]->elements_list[0];
  panel.place("Tachometer 3");
  panel.tick();
  panel.remove("Tachometer 3");
  const auto calls = panel.service_calls();
  const Service expected[] = {Service::query,    Service::install, Service::initialize, Service::update,
                              Service::generate, Service::plot,    Service::kill};
  ASSERT_EQ(calls.size(), std::size(expected));
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].service, expected[i]) << i;
    EXPECT_EQ(calls[i].element, first) << "the module's own first element, not the placed copy";
  }
  EXPECT_EQ(calls[1].argument, resource_handle);
  EXPECT_EQ(calls[4].argument, generate_phase);
}

// Two panels on one module file share its ImportTable: the services it points
// to must outlive either panel, or the other one's gauges call into freed
// memory. The table-sized block allocated next is where the heap most likely
// puts it: zeroed, a dangling table has no routines left to call.
TEST_F(TachometerPanel, APanelGoneLeavesTheOtherOnTheSameModuleServed) {
  { Panel(ZAVRAN_MODULE_PATH).place("Tachometer 2"); }
  const auto reused = std::make_unique<PANELS>();
  panel.place("Tachometer 1");
  panel.tick();
  panel.remove("Tachometer 1");
  const auto calls = panel.service_calls();
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls.front().service, Service::query);
  EXPECT_EQ(calls.back().service, Service::kill);
}

TEST_F(TachometerPanel, ServiceLogKeepsTheMostRecentCalls) {
  panel.place("Tachometer 1");
  panel.tick();  // the first update takes its direction at once
  panel.variables().set_real(390, 2400);
  panel.tick(200);  // on its way for 144 ticks, three calls each: more than the log holds
  const auto calls = panel.service_calls();
  ASSERT_EQ(calls.size(), Panel::service_log_size);
  EXPECT_EQ(calls.back().service, Service::update) << "at rest, its update alone";
}

// A gauge whose needles stand still and whose variables hold is at rest: its
// tick is its update routine, with nothing to generate or draw, until what it
// reads moves or a failure comes or goes; a needle on its way is not at rest
// however long its value holds.
TEST_F(TachometerPanel, AGaugeAtRestIsUpdatedAloneUntilWhatItReadsMoves) {
  panel.place("Tachometer 1");
  panel.tick();  // the first update takes its direction at once
  panel.variables().set_real(390, 2400);
  const auto services_of_a_tick = [&] {
    panel.clear_service_calls();
    panel.tick();
    std::vector<Service> services;
    for (const ServiceCall& c : panel.service_calls()) services.push_back(c.service);
    return services;
  };
  const std::vector<Service> drawn{Service::update, Service::generate, Service::plot}, updated{Service::update};
  for (int tick = 0; tick < 144; ++tick) ASSERT_EQ(services_of_a_tick(), drawn) << "on its way, tick " << tick;
  EXPECT_EQ(panel.gauges_at_rest(), 0u) << "the last step has only just been taken";
  EXPECT_EQ(services_of_a_tick(), drawn) << "a tick that turns nothing finds it at rest";
  EXPECT_EQ(panel.gauges_at_rest(), 1u);
  EXPECT_EQ(services_of_a_tick(), updated);
  const struct {
    const char* what;
    std::function<void()> move;
  } moves[] = {
      {"its variable moves", [&] { panel.variables().set_real(390, 2401); }},
      {"its variable moves back to the value it came from", [&] { panel.variables().set_real(390, 2400); }},
      {"its variable goes to zero", [&] { panel.variables().set_real(390, 0); }},
      {"and to minus zero: the same angle, other bits", [&] { panel.variables().set_real(390, -0.0); }},
      {"a failure comes and goes",
       [&] {
         panel.fail(FAIL_GAUGE_AIRSPEED);
         panel.repair(FAIL_GAUGE_AIRSPEED);
       }},
  };
  for (const auto& m : moves) {
    panel.tick(200);
    ASSERT_EQ(panel.gauges_at_rest(), 1u) << m.what;
    m.move();
    EXPECT_EQ(panel.gauges_at_rest(), 0u) << m.what;
    EXPECT_EQ(services_of_a_tick(), drawn) << m.what;
  }
  panel.variables().set_real(391, 1000);  // another engine's
  EXPECT_EQ(panel.gauges_at_rest(), 1u) << "another engine's speed is not what it reads";
  panel.fail(FAIL_GAUGE_AIRSPEED);
  panel.tick(200);
  EXPECT_EQ(panel.gauges_at_rest(), 0u) << "none rests while a failure is active";
  EXPECT_EQ(services_of_a_tick(), updated) << "but what it shows has not changed";
}

// A panel whose gauges come to rest shows, tick after tick, to the bit, what
// the same panel shows that is kept from resting (each tick of it after a
// failure that no gauge names came and went): every gauge, its variables
// stepping at times of their own and holding between, a failure coming and
// going, the gear moving and a click flipping the volt/ammeter.
TEST(PanelAtRest, ShowsWhatEveryTickInFullShows) {
  Panel resting(ZAVRAN_MODULE_PATH), full(ZAVRAN_MODULE_PATH);
  for (Panel* p : {&resting, &full}) {
    p->set_model(true);
    for (GAUGEHDR* g : p->module().gauges()) p->place(g->gauge_name);
  }
  const auto no_gauge_names = static_cast<FAILURE_KEY>(99);
  std::size_t most_at_rest = 0;
  for (int tick = 0; tick < 900; ++tick) {
    for (Panel* p : {&resting, &full}) {
      std::size_t i = 0;
      for (const VariableInfo& v : known_variables()) {
        const int held = 40 + 23 * static_cast<int>(i++ % 7);  // ticks each value holds
        const double step = static_cast<double>(tick / held % 5);
        if (v.type == VariableType::whole) continue;
        p->variables().set_real(v.token, step * 150 * static_cast<double>(i));
      }
      p->variables().set_whole(307, static_cast<UINT32>(tick / 110 % 4));  // the fuel selector's tank
      if (tick == 300) p->fail(FAIL_SYSTEM_ELECTRICAL_PANELS);
      if (tick == 360) p->repair(FAIL_SYSTEM_ELECTRICAL_PANELS);
      if (tick == 420) p->click("Volt/Amp", 85, 210);
      if (tick == 500) p->click("Landing Gear", 120, 120);
    }
    full.fail(no_gauge_names);
    full.repair(no_gauge_names);
    ASSERT_EQ(full.gauges_at_rest(), 0u);
    most_at_rest = std::max(most_at_rest, resting.gauges_at_rest());
    resting.tick();
    full.tick();
    for (const DisplayGauge* shown : resting.displays()) {
      const DisplayGauge& expected = full.display(shown->alias);
      for (std::size_t e = 0; e < expected.elements.size(); ++e) {
        const DisplayElement &a = shown->elements[e], &b = expected.elements[e];
        ASSERT_TRUE(std::bit_cast<std::uint64_t>(a.value) == std::bit_cast<std::uint64_t>(b.value) &&
                    std::bit_cast<std::uint64_t>(a.turned) == std::bit_cast<std::uint64_t>(b.turned) &&
                    std::bit_cast<std::uint64_t>(a.direction) == std::bit_cast<std::uint64_t>(b.direction) &&
                    a.state == b.state && a.flags == b.flags && a.bitmap == b.bitmap && a.token == b.token)
            << shown->alias << " element " << e << " at tick " << tick;
      }
    }
  }
  EXPECT_GE(most_at_rest, 20u) << "the gauges the module cannot reach came to rest";
}

TEST_F(TachometerPanel, AClickOnATachometerDoesNothingAndItShowsItsTooltip) {
  panel.place("Tachometer 1");
  const ClickRecord r = panel.click("Tachometer 1", 126, 126);
  EXPECT_FALSE(r.hit);
  EXPECT_EQ(r.result, 0);
  const MouseAt m = panel.mouse_at("Tachometer 1", 126, 126);
  EXPECT_EQ(m.help_id, 43880u);
  EXPECT_EQ(m.cursor, CURSOR_NONE);
  EXPECT_FALSE(m.clickable);
  EXPECT_TRUE(panel.take_events().empty());
  const auto clicks = panel.take_clicks("Tachometer 1");
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_TRUE(panel.take_clicks("Tachometer 1").empty()) << "taken once";
}

TEST(IconState, NearestWholeStateClampedNanShowsZero) {
  const struct {
    double value;
    UINT32 states;
    int shown;
  } cases[] = {
      {0, 2, 0},
      {1, 2, 1},
      {0.49, 2, 0},
      {0.5, 2, 1},
      {2, 2, 1},
      {-3, 4, 0},
      {3, 4, 3},
      {2.6, 4, 3},
      {1e300, 4, 3},
      {-1e300, 4, 0},
      {std::numeric_limits<double>::quiet_NaN(), 4, 0},
      {5, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(icon_state(c.value, c.states), c.shown) << c.value << " of " << c.states;
}

TEST(Mouse, BoxesHoldTheirFirstPixelsAndNotTheirLast) {
  const PIXBOX box{75, 200, 30, 30};
  const struct {
    int x, y;
    bool in;
  } cases[] = {{75, 200, true},  {104, 229, true}, {105, 229, false}, {104, 230, false},
               {74, 210, false}, {80, 199, false}, {90, 215, true}};
  for (const auto& c : cases) EXPECT_EQ(box_holds(box, c.x, c.y), c.in) << c.x << "," << c.y;
  EXPECT_FALSE(box_holds(PIXBOX{0, 0, 0, 0}, 0, 0)) << "a zero-sized box holds nothing";
  // A box reaching past the 32-bit range holds what lies in it, without wrapping.
  EXPECT_TRUE(box_holds(PIXBOX{2147483000, 0, 1000, 10}, 2147483600, 5));
  EXPECT_FALSE(box_holds(PIXBOX{2147483000, 0, 1000, 10}, 100, 5));
}

BOOL FSAPI first_zone(PPIXPOINT, FLAGS) { return 1; }
BOOL FSAPI second_zone(PPIXPOINT, FLAGS) { return 2; }

TEST(Mouse, FirstMatchingChildWins) {
  const MOUSERECT list[] = {
      {.rect_type = MOUSE_RECT_PARENT, .cursor = -1, .help_id = 7},
      {.rect_type = MOUSE_RECT_CHILD,
       .relative_box = {0, 0, 10, 10},
       .cursor = 5,
       .mouse_flags = MOUSE_LEFTSINGLE,
       .mouse_function = first_zone},
      {.rect_type = MOUSE_RECT_CHILD,
       .relative_box = {5, 5, 10, 10},
       .cursor = 5,
       .mouse_flags = 0x10000000,
       .mouse_function = second_zone},
      {.rect_type = MOUSE_RECT_END_PARENT, .cursor = -1},
      {.rect_type = MOUSE_RECT_EOL, .cursor = -1},
  };
  EXPECT_EQ(child_at(list, 7, 7, MOUSE_LEFTSINGLE), &list[1]);
  EXPECT_EQ(child_at(list, 7, 7, 0x10000000), &list[2]) << "flags must match";
  EXPECT_EQ(child_at(list, 12, 12, MOUSE_LEFTSINGLE), nullptr);
  EXPECT_EQ(child_at(list, 12, 12, 0), &list[2]) << "0 asks for any flags";
  EXPECT_EQ(parent_of(list), &list[0]);
  EXPECT_EQ(child_at(nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(help_id_of(list), 7u);
  EXPECT_EQ(help_id_of(list + 1), 0u) << "a list without a parent has no tooltip";
  EXPECT_EQ(help_id_of(nullptr), 0u);
}

TEST(Variables, SetParsesByTheTokensType) {
  const struct {
    UINT32 token;
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {390, "2400", true, 2400},
      {390, "2400.5", true, 2400.5},
      {390, "-12.5", true, -12.5},
      {390, "0x10", true, 16},
      {390, "1e3", true, 1000},
      {390, "abc", false, 0},
      {390, "12abc", false, 0},
      {390, "", false, 0},
      {390, "nan", false, 0},
      {390, "inf", false, 0},
      {390, "1e999", false, 0},
      {390, "0x", false, 0},
      {307, "3", true, 3},
      {307, "0x80000000", true, 2147483648.0},
      {307, "4294967295", true, 4294967295.0},
      {307, "4294967296", false, 0},
      {307, "-1", false, 0},
      {307, "2.5", false, 0},
      {307, "0x-1", false, 0},
      {9999, "1", false, 0},
  };
  for (const auto& c : cases) {
    VariableStore store;
    const auto fault = store.set(c.token, c.text);
    EXPECT_EQ(!fault, c.ok) << c.token << " '" << c.text << "': " << fault.value_or("accepted");
    if (c.ok) {
      EXPECT_EQ(store.value(c.token), c.value) << c.token << " '" << c.text << "'";
    } else {
      EXPECT_EQ(fault->find('\n'), std::string::npos);
    }
  }
}

TEST(Variables, ModuleVarIsWrittenByTheTokensType) {
  VariableStore store;
  store.set_whole(307, 0x80000000u);
  store.set_real(390, 2400.25);
  MODULE_VAR selector{.id = 307};
  selector.var_value.n = 123.0;  // whatever stood there before
  store.refresh(selector);
  EXPECT_EQ(selector.var_value.d, 0x80000000u);
  MODULE_VAR speed{.id = 390};
  store.refresh(speed);
  EXPECT_EQ(speed.var_value.n, 2400.25);
  MODULE_VAR unknown{.id = 4242};
  unknown.var_value.n = 5;
  store.refresh(unknown);
  EXPECT_EQ(unknown.var_value.n, 0.0) << "an unknown token reads as 0";
  EXPECT_EQ(store.value(4242), 0.0);
}

}  // namespace
}  // namespace zavran::panel
