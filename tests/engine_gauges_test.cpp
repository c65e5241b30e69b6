// The per-engine data-only instruments: manifold pressure, coolant temperature
// and the three-needle engine temperature/pressure gauge. Each family's edge
// cases are one table, run through our panel on the real module and through the
// gaugepanel command; then the records the behaviour does not show, and the
// whole gauge table as `gaugepanel list` shows it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/gauge_cases.h"
#include "tests/support/gauge_table.h"
#include "tests/support/gaugepanel_runner.h"

namespace zavran::panel::cases {
namespace {

// ---------------------------------------------------------------------------
// Manifold pressure: the needle is element 1. Host values are 2.755 to a unit of
// the dial; the scale runs clockwise from the 300 mark (245.18 degrees) to the
// 1600 mark (219.47, turned 579.47).

constexpr std::size_t mp_needle = 1;

// Angles run clockwise from straight up, as seen from the needle's centre: the table point 46,163
// lies 80 left of and 37 below 126,126, which gives 245.18. The third number of an expectation,
// where there is one, is the turned angle, so that 13.88 reached on the way round (373.88) is told
// from 13.88 itself. Between two points the angle is shared out evenly: 3306 is halfway from 2204
// to 4408, so the needle stands halfway from 373.88 to 579.47, at about 476.67, which shows as
// 116.67.
const std::vector<GaugeCase> manifold_cases = {
    {"0, 825 and 826 rest on the 300 mark",
     "Manifold Pressure 1",
     {{.set = {{391, 0}}, .expect = {{mp_needle, 245.18}}},
      {.set = {{391, 825}}, .expect = {{mp_needle, 245.18}}},
      {.set = {{391, 826}}, .expect = {{mp_needle, 245.18}}}}},
    {"2204 on the 800 mark", "Manifold Pressure 1", {{.set = {{391, 2204}}, .expect = {{mp_needle, 13.88, 373.88}}}}},
    {"3306 on the 1200 mark", "Manifold Pressure 1", {{.set = {{391, 3306}}, .expect = {{mp_needle, 116.67}}}}},
    {"4408, 4409 and above rest on the 1600 mark",
     "Manifold Pressure 1",
     {{.set = {{391, 4408}}, .expect = {{mp_needle, 219.47, 579.47}}},
      {.set = {{391, 4409}}, .expect = {{mp_needle, 219.47, 579.47}}},
      {.set = {{391, 20000}}, .expect = {{mp_needle, 219.47, 579.47}}}}},
    {"2204 to 4408 turns clockwise through 1000, 1200 and 1400",
     "Manifold Pressure 2",
     {{.set = {{430, 2204}}, .expect = {{mp_needle, 13.88, 373.88}}},
      {.set = {{430, 4408}}, .ticks = 10, .expect = {{mp_needle, 73.88, 433.88}}},
      {.ticks = 10, .expect = {{mp_needle, 133.88, 493.88}}},
      {.ticks = 10, .expect = {{mp_needle, 193.88, 553.88}}},
      {.ticks = 4, .expect = {{mp_needle, 217.88, 577.88}}},
      {.ticks = 1, .expect = {{mp_needle, 219.47, 579.47}}}}},
    {"low stop to high stop takes 56 ticks",
     "Manifold Pressure 3",
     {{.set = {{469, 0}}, .expect = {{mp_needle, 245.18}}},
      {.set = {{469, 4409}}, .ticks = 55, .expect = {{mp_needle, 215.18, 575.18}}},
      {.ticks = 1, .expect = {{mp_needle, 219.47, 579.47}}}}},
    {"neither failure stops it reading",
     "Manifold Pressure 4",
     {{.set = {{508, 3306}}, .fail = {panel_electrical, fuel_indicators}, .expect = {{mp_needle, 116.67}}},
      {.set = {{508, 2204}}, .ticks = 18, .expect = {{mp_needle, 13.88}}}}},
};

// Every engine's token set to its own value: each gauge reads its own.
const std::vector<std::pair<UINT32, double>> manifold_all_engines = {{391, 825}, {430, 2204}, {469, 3306}, {508, 4408}};

// The values in manifold_all_engines give four different angles, so a gauge wired to another
// engine's token would show that engine's angle and fail its row. One shared value would let such
// a mix-up pass. The tokens of neighbouring engines lie 39 apart (391, 430, 469, 508), and the
// same step holds for the coolant and temperature/pressure tokens further down.
const std::vector<GaugeCase> manifold_engine_cases = {
    {"engine 1 reads 391", "Manifold Pressure 1", {{.set = manifold_all_engines, .expect = {{mp_needle, 245.18}}}}},
    {"engine 2 reads 430", "Manifold Pressure 2", {{.set = manifold_all_engines, .expect = {{mp_needle, 13.88}}}}},
    {"engine 3 reads 469", "Manifold Pressure 3", {{.set = manifold_all_engines, .expect = {{mp_needle, 116.67}}}}},
    {"engine 4 reads 508", "Manifold Pressure 4", {{.set = manifold_all_engines, .expect = {{mp_needle, 219.47}}}}},
};

// The tick counts follow from the rate of 6 degrees a tick in the records below, with the last
// tick covering only what is left. From 245.18 to 579.47 is 334.29 degrees: 55 ticks cover 330 and
// reach 575.18, and the 56th lands on the mark. Changing the rate or an end point of the table
// means working these counts out again. A row's first step gives no ticks and expects the needle
// at its value already; movement is timed from there.
TEST(ManifoldPressure, EdgeCases) { check_everywhere(manifold_cases); }
// Only the resting angle is checked here, since the speed is the same record field for every
// engine and the rows above already time gauges 2, 3 and 4.
TEST(ManifoldPressure, EachEngineOnItsOwnToken) { check_everywhere(manifold_engine_cases); }

// ---------------------------------------------------------------------------
// Coolant temperature: the needle is element 1, under the cover (element 2).
// Degrees Rankine; the scale runs from -70 (282.68 degrees) to 150 (69.11,
// turned 429.11).

constexpr std::size_t coolant_needle = 1;

const std::vector<GaugeCase> coolant_cases = {
    {"0, 366 and 367 rest on the -70 mark",
     "Coolant Temperature 1",
     {{.set = {{417, 0}}, .expect = {{coolant_needle, 282.68}}},
      {.set = {{417, 366}}, .expect = {{coolant_needle, 282.68}}},
      {.set = {{417, 367}}, .expect = {{coolant_needle, 282.68}}}}},
    {"384, -60 degrees, between the crowded marks",
     "Coolant Temperature 1",
     {{.set = {{417, 384}}, .expect = {{coolant_needle, 286.86}}}}},
    {"402 on the -5 mark", "Coolant Temperature 1", {{.set = {{417, 402}}, .expect = {{coolant_needle, 291.29}}}}},
    {"492 on 0", "Coolant Temperature 1", {{.set = {{417, 492}}, .expect = {{coolant_needle, 326.69}}}}},
    {"582 straight up on 5", "Coolant Temperature 1", {{.set = {{417, 582}}, .expect = {{coolant_needle, 0.0, 360.0}}}}},
    {"672 on 10", "Coolant Temperature 1", {{.set = {{417, 672}}, .expect = {{coolant_needle, 35.22}}}}},
    {"762, 763 and above rest on 15",
     "Coolant Temperature 2",
     {{.set = {{456, 762}}, .expect = {{coolant_needle, 69.11, 429.11}}},
      {.set = {{456, 763}}, .expect = {{coolant_needle, 69.11, 429.11}}},
      {.set = {{456, 2000}}, .expect = {{coolant_needle, 69.11, 429.11}}}}},
    {"low stop to high stop takes 25 ticks",
     "Coolant Temperature 3",
     {{.set = {{495, 0}}, .expect = {{coolant_needle, 282.68}}},
      {.set = {{495, 763}}, .ticks = 24, .expect = {{coolant_needle, 66.68, 426.68}}},
      {.ticks = 1, .expect = {{coolant_needle, 69.11, 429.11}}}}},
    {"panel electrical failure drops it to -70, repair brings it back",
     "Coolant Temperature 4",
     {{.set = {{534, 672}}, .expect = {{coolant_needle, 35.22, 395.22}}},
      {.fail = {panel_electrical}, .ticks = 18, .expect = {{coolant_needle, 287.22, 287.22}}},
      {.ticks = 1, .expect = {{coolant_needle, 282.68}}},
      {.ticks = 5, .expect = {{coolant_needle, 282.68}}},
      {.repair = {panel_electrical}, .ticks = 18, .expect = {{coolant_needle, 30.68, 390.68}}},
      {.ticks = 1, .expect = {{coolant_needle, 35.22}}}}},
    {"panel electrical failure from the first update",
     "Coolant Temperature 1",
     {{.set = {{417, 762}}, .fail = {panel_electrical}, .expect = {{coolant_needle, 282.68}}}}},
    {"fuel-indicator failure leaves it reading",
     "Coolant Temperature 1",
     {{.set = {{417, 492}}, .fail = {fuel_indicators}, .expect = {{coolant_needle, 326.69}}},
      {.set = {{417, 672}}, .ticks = 12, .expect = {{coolant_needle, 35.22}}}}},
};

// Four inner points of the scale, away from both stops. No gauge starts at -70, so the fall under
// electrical failure is a real movement for each, and the four angles (291.29, 326.69, 0 and
// 35.22) differ enough to show which token was read.
const std::vector<std::pair<UINT32, double>> coolant_all_engines = {{417, 402}, {456, 492}, {495, 582}, {534, 672}};

// Each reads its own token, then under panel electrical failure every one of
// them falls to -70 whatever its temperature.
const std::vector<GaugeCase> coolant_engine_cases = {
    {"engine 1 reads 417",
     "Coolant Temperature 1",
     {{.set = coolant_all_engines, .expect = {{coolant_needle, 291.29}}},
      {.fail = {panel_electrical}, .ticks = 3, .expect = {{coolant_needle, 282.68}}}}},
    {"engine 2 reads 456",
     "Coolant Temperature 2",
     {{.set = coolant_all_engines, .expect = {{coolant_needle, 326.69}}},
      {.fail = {panel_electrical}, .ticks = 8, .expect = {{coolant_needle, 282.68}}}}},
    {"engine 3 reads 495",
     "Coolant Temperature 3",
     {{.set = coolant_all_engines, .expect = {{coolant_needle, 0.0}}},
      {.fail = {panel_electrical}, .ticks = 13, .expect = {{coolant_needle, 282.68}}}}},
    {"engine 4 reads 534",
     "Coolant Temperature 4",
     {{.set = coolant_all_engines, .expect = {{coolant_needle, 35.22}}},
      {.fail = {panel_electrical}, .ticks = 19, .expect = {{coolant_needle, 282.68}}}}},
};

// The rows with a repair step prove that the failure only moves the needle's target: the host
// value is set once, at 672, and the needle climbs back to it with no new value given.
TEST(CoolantTemperature, EdgeCases) { check_everywhere(coolant_cases); }
// The ticks after the failure are enough for each needle to come to rest. Engine 4 has the longest
// way, 395.22 to 282.68: 112.54 degrees, so 18 ticks leave 4.54 and the 19th finishes it. Engine 1
// has 8.61 degrees to go and is there before its third tick.
TEST(CoolantTemperature, EachEngineOnItsOwnToken) { check_everywhere(coolant_engine_cases); }

// ---------------------------------------------------------------------------
// Engine temperature/pressure: three needles about three points on one face.
// Temperature about (126,100) from "0" (304.16) to "150" (55.84, turned
// 415.84); right pressure about (194,181) from "0" (229.90) to its stop past
// "10" (311.27); left pressure about (57,181), anticlockwise as it rises, from
// "0" (130.24) to "3" (11.09) and on.

constexpr std::size_t temperature = 1, right_pressure = 2, left_pressure = 3;

// Where a scale has a stop, the record's table gives the end point twice, at neighbouring values
// (34963 and 34964). The last stretch is then flat, and values beyond it stay on the mark. Where
// the end is given once, the slope of the last stretch carries on: 81.37 degrees over 34963 makes
// -430 one degree below 229.90, and the left pressure, with only two points, runs on at both ends.
// Its 7347 is 1056 past 6291, at 119.15 degrees over 6291, so 20 degrees past 11.09, which is
// -8.91 or 351.09.
const std::vector<GaugeCase> temp_press_cases = {
    {"temperature 0, 491 and 492 rest on 0",
     "Engine 1 Temp/Press",
     {{.set = {{416, 0}}, .expect = {{temperature, 304.16}}},
      {.set = {{416, 491}}, .expect = {{temperature, 304.16}}},
      {.set = {{416, 492}}, .expect = {{temperature, 304.16}}}}},
    {"temperature 582 on 50", "Engine 1 Temp/Press", {{.set = {{416, 582}}, .expect = {{temperature, 342.10}}}}},
    {"temperature 672 on 100", "Engine 1 Temp/Press", {{.set = {{416, 672}}, .expect = {{temperature, 17.65}}}}},
    {"temperature 762, 763 and above rest on 150",
     "Engine 1 Temp/Press",
     {{.set = {{416, 762}}, .expect = {{temperature, 55.84, 415.84}}},
      {.set = {{416, 763}}, .expect = {{temperature, 55.84, 415.84}}},
      {.set = {{416, 5000}}, .expect = {{temperature, 55.84, 415.84}}}}},
    {"right pressure 0 on 0", "Engine 1 Temp/Press", {{.set = {{418, 0}}, .expect = {{right_pressure, 229.90}}}}},
    {"right pressure 34963, 34964 and above rest past 10, short of 15",
     "Engine 1 Temp/Press",
     {{.set = {{418, 34963}}, .expect = {{right_pressure, 311.27}}},
      {.set = {{418, 34964}}, .expect = {{right_pressure, 311.27}}},
      {.set = {{418, 100000}}, .expect = {{right_pressure, 311.27}}}}},
    {"right pressure -430 one degree anticlockwise of 0: no low stop",
     "Engine 1 Temp/Press",
     {{.set = {{418, -430}}, .expect = {{right_pressure, 228.90}}}}},
    {"left pressure 0 on 0", "Engine 1 Temp/Press", {{.set = {{425, 0}}, .expect = {{left_pressure, 130.24}}}}},
    {"left pressure 2097 on the 1 tick",
     "Engine 1 Temp/Press",
     {{.set = {{425, 2097}}, .expect = {{left_pressure, 90.52}}}}},
    {"left pressure 6291 on 3", "Engine 1 Temp/Press", {{.set = {{425, 6291}}, .expect = {{left_pressure, 11.09}}}}},
    {"left pressure 7347 20 degrees anticlockwise past 3",
     "Engine 1 Temp/Press",
     {{.set = {{425, 7347}}, .expect = {{left_pressure, 351.09, -8.91}}}}},
    {"left pressure below 0 goes on clockwise past 0",
     "Engine 1 Temp/Press",
     {{.set = {{425, -1000}}, .expect = {{left_pressure, 149.17}}}}},
    {"temperature sweep takes 19 ticks",
     "Engine 2 Temp/Press",
     {{.set = {{455, 0}}, .expect = {{temperature, 304.16}}},
      {.set = {{455, 763}}, .ticks = 18, .expect = {{temperature, 52.16, 412.16}}},
      {.ticks = 1, .expect = {{temperature, 55.84}}}}},
    {"right pressure sweep to its stop takes 14 ticks",
     "Engine 3 Temp/Press",
     {{.set = {{496, 0}}, .expect = {{right_pressure, 229.90}}},
      {.set = {{496, 34964}}, .ticks = 13, .expect = {{right_pressure, 307.90}}},
      {.ticks = 1, .expect = {{right_pressure, 311.27}}}}},
    {"left pressure sweep from 0 to 3 takes 20 ticks",
     "Engine 4 Temp/Press",
     {{.set = {{542, 0}}, .expect = {{left_pressure, 130.24}}},
      {.set = {{542, 6291}}, .ticks = 19, .expect = {{left_pressure, 16.24}}},
      {.ticks = 1, .expect = {{left_pressure, 11.09}}}}},
    {"panel electrical failure drops the temperature to 0, the pressures read on",
     "Engine 1 Temp/Press",
     {{.set = {{416, 672}, {418, 17000}, {425, 2097}},
       .expect = {{temperature, 17.65, 377.65}, {right_pressure, 269.46}, {left_pressure, 90.52}}},
      {.set = {{418, 34963}, {425, 6291}},
       .fail = {panel_electrical},
       .ticks = 12,
       .expect = {{temperature, 305.65, 305.65}, {right_pressure, 311.27}, {left_pressure, 18.52}}},
      {.ticks = 2, .expect = {{temperature, 304.16}, {right_pressure, 311.27}, {left_pressure, 11.09}}},
      {.repair = {panel_electrical}, .ticks = 12, .expect = {{temperature, 16.16, 376.16}}},
      {.ticks = 1, .expect = {{temperature, 17.65}, {right_pressure, 311.27}, {left_pressure, 11.09}}}}},
    {"fuel-indicator failure changes no needle",
     "Engine 1 Temp/Press",
     {{.set = {{416, 582}, {418, 0}, {425, 6291}},
       .fail = {fuel_indicators},
       .expect = {{temperature, 342.10}, {right_pressure, 229.90}, {left_pressure, 11.09}}},
      {.set = {{416, 672}, {418, 17000}, {425, 2097}},
       .ticks = 14,
       .expect = {{temperature, 17.65}, {right_pressure, 269.46}, {left_pressure, 90.52}}}}},
};

// Twelve tokens set together, so each gauge has to pick its three out of all of them. The three
// values for one needle family differ from engine to engine, and some lie off the marked scale on
// purpose: -430 below the right pressure's 0 and 7347 past the left pressure's 3. Engine 4's
// temperature is 492, already on its 0 mark, so there one tick is enough and its failure step
// mainly shows that the pressures hold still.
const std::vector<std::pair<UINT32, double>> temp_press_all_engines = {
    {416, 582}, {418, 0},     {425, 0},     // engine 1
    {455, 672}, {457, 34963}, {464, 6291},  // engine 2
    {494, 762}, {496, -430},  {503, 2097},  // engine 3
    {533, 492}, {535, 17000}, {542, 7347},  // engine 4
};

// Each reads its own three tokens; under panel electrical failure each one's
// temperature falls to 0 and its pressures stay.
const std::vector<GaugeCase> temp_press_engine_cases = {
    {"engine 1 reads 416, 418, 425",
     "Engine 1 Temp/Press",
     {{.set = temp_press_all_engines, .expect = {{temperature, 342.10}, {right_pressure, 229.90}, {left_pressure, 130.24}}},
      {.fail = {panel_electrical},
       .ticks = 7,
       .expect = {{temperature, 304.16}, {right_pressure, 229.90}, {left_pressure, 130.24}}}}},
    {"engine 2 reads 455, 457, 464",
     "Engine 2 Temp/Press",
     {{.set = temp_press_all_engines, .expect = {{temperature, 17.65}, {right_pressure, 311.27}, {left_pressure, 11.09}}},
      {.fail = {panel_electrical},
       .ticks = 13,
       .expect = {{temperature, 304.16}, {right_pressure, 311.27}, {left_pressure, 11.09}}}}},
    {"engine 3 reads 494, 496, 503",
     "Engine 3 Temp/Press",
     {{.set = temp_press_all_engines, .expect = {{temperature, 55.84}, {right_pressure, 228.90}, {left_pressure, 90.52}}},
      {.fail = {panel_electrical},
       .ticks = 19,
       .expect = {{temperature, 304.16}, {right_pressure, 228.90}, {left_pressure, 90.52}}}}},
    {"engine 4 reads 533, 535, 542",
     "Engine 4 Temp/Press",
     {{.set = temp_press_all_engines, .expect = {{temperature, 304.16}, {right_pressure, 269.46}, {left_pressure, 351.09}}},
      {.fail = {panel_electrical},
       .ticks = 1,
       .expect = {{temperature, 304.16}, {right_pressure, 269.46}, {left_pressure, 351.09}}}}},
};

// Several needles move in one step here, so the slowest sets the count. In the fuel-indicator row
// the left pressure goes from 11.09 to 90.52, 79.43 degrees or 14 ticks, while the other two
// arrive sooner and wait. In the electrical row the left pressure is still at 18.52 after 12 ticks
// while the right one already rests at 311.27, which shows that the needles move independently.
TEST(EngineTempPress, EdgeCases) { check_everywhere(temp_press_cases); }
// Only the temperature's way back to 304.16 decides the ticks after the failure: 37.94 degrees for
// engine 1 needs 7, 73.49 for engine 2 needs 13 and 111.68 for engine 3 needs 19. The pressures
// must show the same angles before and after, which they could not do if the failure reached their
// needles as well.
TEST(EngineTempPress, EachEngineOnItsOwnTokens) { check_everywhere(temp_press_engine_cases); }

// ---------------------------------------------------------------------------
// The records, each family once with engine 1's tokens.

const GaugeRecord engine_records[] = {
    {.gauge = "Manifold Pressure #",
     .per_engine = true,
     .elements = {{.kind = image, .bitmap = 0x1300, .failure_list = 'a'},
                  {.kind = needle,
                   .bitmap = 0x1303,
                   .position = {126, 126},
                   .pivot = {38, 8},
                   .token = 391,
                   .rate = 6,
                   .failure_list = 'a',
                   .table = "46,163=825 46,163=826 147,41=2204 70,194=4408 70,194=4409"}},
     .failure_lists = {{'a', "20:0 10:0"}}},
    {.gauge = "Coolant Temperature #",
     .per_engine = true,
     .elements = {{.kind = image, .bitmap = 0x1600, .failure_list = 'a'},
                  {.kind = needle,
                   .bitmap = 0x1603,
                   .position = {126, 162},
                   .pivot = {51, 12},
                   .token = 417,
                   .rate = 6,
                   .failure_list = 'a',
                   .table = "46,144=366 46,144=367 49,132=402 80,92=492 "

                            "126,78=582 174,94=672 202,133=762 202,133=763"},
                  {.kind = image, .bitmap = 0x1606}},
     .failure_lists = {{'a', "20:2 10:0"}}},
    {.gauge = "Engine # Temp/Press",
     .per_engine = true,
     .elements = {{.kind = image, .bitmap = 0x1000},
                  {.kind = needle,
                   .bitmap = 0x1003,
                   .position = {126, 100},
                   .pivot = {10, 10},
                   .token = 416,
                   .rate = 6,
                   .failure_list = 't',
                   .table = "70,62=491 70,62=492 105,35=582 147,34=672 182,62=762 182,62=763"},
                  {.kind = needle,
                   .bitmap = 0x1003,
                   .position = {194, 181},
                   .pivot = {10, 10},
                   .token = 418,
                   .rate = 6,
                   .failure_list = 'p',
                   .table = "156,213=0 47,52=34963 47,52=34964"},
                  {.kind = needle,
                   .bitmap = 0x1003,
                   .position = {57, 181},
                   .pivot = {10, 10},
                   .token = 425,
                   .rate = 6,
                   .failure_list = 'p',
                   .table = "67,130=6291 96,214=0"},
                  {.kind = image, .bitmap = 0x1006}},
     .failure_lists = {{'t', "20:2 10:0"}, {'p', "20:0 10:0"}}},
};

// The records hold what the angles above come from. A table entry is a point on the face and the
// host value that puts the needle on it, and the needle's position is the point it is seen from,
// so moving either changes the expected angles. The failure lists differ in one entry, 20:2
// against 20:0, in step with the cases: the coolant and temperature needles drop under panel
// electrical failure, the manifold and pressure needles do not. That is why the three-needle gauge
// needs two lists, t and p.
TEST(EngineRecords, AsTheInstrumentsGiveThem) { check_records(engine_records); }
// The three needles of the temperature/pressure gauge use the same bitmap and pivot, and its two
// pressure needles name the same list, so a mix-up between their tables would be easy to make.
TEST(EngineRecords, EachNeedleHasItsOwnTableAndEachGaugeItsOwnFailureLists) { check_nothing_shared(engine_records); }
TEST(EngineRecords, AClickDoesNothingAndShowsTheTooltip) { check_no_click_zone(engine_records); }

// ---------------------------------------------------------------------------
// The gauge table as `gaugepanel list --json` shows it: every gauge at its
// position, and no other.

TEST(GaugeTable, ListShowsEveryGaugeAtItsPosition) {
  // The status is checked before the output is parsed, since a failed command may leave nothing
  // that is JSON and the parser would then throw in place of showing the command's own error text.
  const auto r = testing_support::gaugepanel("list --json");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto table = nlohmann::json::parse(r.out);
  // Equal sizes are what rules out extra gauges, as the loop below looks only for the rows it
  // expects. It has to be fatal: the loop indexes by position, and a short list would end in an
  // exception at the first missing entry.
  ASSERT_EQ(table.size(), testing_support::gauge_count);
  for (const testing_support::GaugeTableRow& row : testing_support::gauge_table) {
    const int position = testing_support::gauge_position(row);
    // Positions count from 1 and the JSON array from 0, so position 1 is entry 0. The entry
    // repeats its own position, which is compared too: a list in the right order with wrong
    // numbers still fails.
    const auto& entry = table.at(position - 1);
    // Reading fields with at() makes a missing key throw and fail the test; on a const JSON value
    // the index operator gives no such check.
    EXPECT_EQ(entry.at("position"), position) << row.name;
    EXPECT_EQ(entry.at("name"), row.name) << "at " << position;
    EXPECT_EQ(entry.at("width"), row.width_mm) << row.name;
    EXPECT_EQ(entry.at("help_id"), row.help_id) << row.name;
  }
}

}  // namespace
}  // namespace zavran::panel::cases
