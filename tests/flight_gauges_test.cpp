// The flight instruments and the fuel quantity gauge, all data alone: airspeed,
// altimeter, vertical speed, G-force and fuel. Each one's edge cases are one
// table, run through our panel on the real module and through the gaugepanel
// command; then the records the behaviour does not show.
#include <gtest/gtest.h>

#include "tests/support/gauge_cases.h"

namespace zavran::panel::cases {
namespace {

// Every instrument here has one needle above its face, except the altimeter.
constexpr std::size_t the_needle = 1;

// ---------------------------------------------------------------------------
// Airspeed, token 61 in knots: from the 80 km/h mark (18.99 degrees) clockwise
// to the 800 km/h mark (327.19).

const std::vector<GaugeCase> airspeed_cases = {
    {"0 knots and below rest on 80 km/h",
     "Airspeed",
     {{.set = {{61, 0}}, .expect = {{the_needle, 18.99}}}, {.set = {{61, -50}}, .expect = {{the_needle, 18.99}}}}},
    {"43.1 to 43.2 knots stay on the 80 km/h mark",
     "Airspeed",
     {{.set = {{61, 43.1}}, .expect = {{the_needle, 18.99}}},
      {.set = {{61, 43.15}}, .expect = {{the_needle, 18.99}}},
      {.set = {{61, 43.2}}, .expect = {{the_needle, 18.99}}}}},
    {"100 knots, 185 km/h", "Airspeed", {{.set = {{61, 100}}, .expect = {{the_needle, 88.30}}}}},
    {"162 knots exactly on 30", "Airspeed", {{.set = {{61, 162}}, .expect = {{the_needle, 163.97}}}}},
    {"250 knots, 463 km/h", "Airspeed", {{.set = {{61, 250}}, .expect = {{the_needle, 217.17}}}}},
    {"432 knots and above rest on 80",
     "Airspeed",
     {{.set = {{61, 432}}, .expect = {{the_needle, 327.19, 327.19}}},
      {.set = {{61, 433}}, .expect = {{the_needle, 327.19, 327.19}}},
      {.set = {{61, 1000}}, .expect = {{the_needle, 327.19, 327.19}}}}},
    {"0 to 432 knots takes 52 ticks",
     "Airspeed",
     {{.set = {{61, 0}}, .expect = {{the_needle, 18.99}}},
      {.set = {{61, 432}}, .ticks = 51, .expect = {{the_needle, 324.99}}},
      {.ticks = 1, .expect = {{the_needle, 327.19}}}}},
    {"airspeed-indicator failure freezes it, repair lets it go",
     "Airspeed",
     {{.set = {{61, 100}}, .expect = {{the_needle, 88.30}}},
      {.set = {{61, 250}}, .fail = {airspeed_indicator}, .ticks = 10, .expect = {{the_needle, 88.30}}},
      {.repair = {airspeed_indicator}, .ticks = 21, .expect = {{the_needle, 214.30}}},
      {.ticks = 1, .expect = {{the_needle, 217.17}}}}},
    {"panel electrical failure alone leaves it reading",
     "Airspeed",
     {{.set = {{61, 100}}, .fail = {panel_electrical}, .expect = {{the_needle, 88.30}}},
      {.set = {{61, 250}}, .ticks = 22, .expect = {{the_needle, 217.17}}}}},
};

// The expected directions follow from the table in the Airspeed record: a point is taken from the
// centre 126,126, clockwise from straight up, and directions between points run in a straight
// line. 158,33 is 32 right and 93 up, so 18.99 degrees; 100 knots is 56.8 of the 118.8 knots
// between 43.2 and 162, so 18.99 + 0.478 x 144.98 = 88.30. Steps of one case build on each other.
// The needle turns at most 6 degrees a tick: 308.20 degrees need 52 ticks, and 51 give 18.99 + 306
// = 324.99.
TEST(Airspeed, EdgeCases) { check_everywhere(airspeed_cases); }

// ---------------------------------------------------------------------------
// Altimeter, token 74 in feet: the disc, the short and the long needle, all
// clockwise as the altitude rises, without stops. The disc's arrow stands a
// quarter turn anticlockwise of the disc's direction.

constexpr std::size_t disc = 1, short_needle = 2, long_needle = 3;

const std::vector<GaugeCase> altimeter_cases = {
    {"0 m: needles on 0, the disc's arrow at 358.7",
     "Altimeter",
     {{.set = {{74, 0}}, .expect = {{disc, 88.73}, {short_needle, 0.0}, {long_needle, 0.0}}}}},
    {"500 m: long needle on 5, short at 18 degrees",
     "Altimeter",
     {{.set = {{74, 1640.4}}, .expect = {{disc, 90.53}, {short_needle, 18.0}, {long_needle, 180.0, 180.0}}}}},
    {"1000 m: long needle back on 0 after a turn, short on 1",
     "Altimeter",
     {{.set = {{74, 3280.8}}, .expect = {{disc, 92.34}, {short_needle, 36.0}, {long_needle, 0.0, 360.0}}}}},
    {"3700 m: long on 7, short seven tenths to 4, arrow a third to 1",
     "Altimeter",
     {{.set = {{74, 12139.1}}, .expect = {{disc, 102.10}, {short_needle, 133.20}, {long_needle, 252.02, 1332.02}}}}},
    {"10000 m: short needle back on 0, the arrow just short of 1",
     "Altimeter",
     {{.set = {{74, 32808.4}}, .expect = {{disc, 124.86}, {short_needle, 0.0, 360.0}, {long_needle, 0.04, 3600.04}}}}},
    {"50000 m: the arrow on 5, no pointer stopped",
     "Altimeter",
     {{.set = {{74, 164041.5}}, .expect = {{disc, 269.38}, {short_needle, 0.0, 1800.0}, {long_needle, 0.17, 18000.17}}}}},
    {"-50 m: the pointers turn anticlockwise from 0",
     "Altimeter",
     {{.set = {{74, -164.042}}, .expect = {{disc, 88.55}, {short_needle, 358.2, -1.8}, {long_needle, 342.0, -18.0}}}}},
    {"500 m from the ground takes the long needle 15 ticks at 12 degrees",
     "Altimeter",
     {{.set = {{74, 0}}, .expect = {{long_needle, 0.0}}},
      {.set = {{74, 1640.4}}, .ticks = 14, .expect = {{disc, 90.53}, {short_needle, 18.0}, {long_needle, 168.0}}},
      {.ticks = 1, .expect = {{long_needle, 180.0}}}}},
    {"altimeter failure freezes all three, repair lets them go",
     "Altimeter",
     {{.set = {{74, 1640.4}}, .expect = {{disc, 90.53}, {short_needle, 18.0}, {long_needle, 180.0}}},
      {.set = {{74, 3280.8}},
       .fail = {altimeter_failure},
       .ticks = 20,
       .expect = {{disc, 90.53}, {short_needle, 18.0}, {long_needle, 180.0}}},
      {.repair = {altimeter_failure},
       .ticks = 15,
       .expect = {{disc, 92.34}, {short_needle, 36.0}, {long_needle, 0.0, 360.0}}}}},
    {"panel electrical failure alone leaves it reading",
     "Altimeter",
     {{.set = {{74, 0}}, .fail = {panel_electrical}, .expect = {{long_needle, 0.0}}},
      {.set = {{74, 1640.4}}, .ticks = 15, .expect = {{disc, 90.53}, {short_needle, 18.0}, {long_needle, 180.0}}}}},
};

// The tick counts come from the limit of 12 degrees a tick, which holds for each pointer by
// itself. From the ground to 1640.4 feet the long needle needs 180 / 12 = 15 ticks and stands at
// 168 after 14, while the short needle's 18 degrees take two ticks and the disc's 1.80 only one,
// so both already rest there. In the failure case the altitude changes while all three are frozen,
// and 15 ticks after the repair are just enough for the long needle's next half turn, so it has to
// start on the first of them.
TEST(Altimeter, EdgeCases) { check_everywhere(altimeter_cases); }

// ---------------------------------------------------------------------------
// Vertical speed, token 65 in metres per second x 256: "0" at 9 o'clock (270
// degrees); the climb stop on "30" (90.0, turned 450), the descent stop 0.64
// degrees clockwise of it (90.64).

const std::vector<GaugeCase> vertical_speed_cases = {
    {"level on 0 at 9 o'clock", "Vertical Speed Indicator", {{.set = {{65, 0}}, .expect = {{the_needle, 270.0}}}}},
    {"climb of 3 m/s", "Vertical Speed Indicator", {{.set = {{65, 768}}, .expect = {{the_needle, 291.47}}}}},
    {"climb of 15 m/s", "Vertical Speed Indicator", {{.set = {{65, 3840}}, .expect = {{the_needle, 13.54}}}}},
    {"descent of 5 m/s", "Vertical Speed Indicator", {{.set = {{65, -1280}}, .expect = {{the_needle, 234.32}}}}},
    {"7679 and above rest on 30",
     "Vertical Speed Indicator",
     {{.set = {{65, 7679}}, .expect = {{the_needle, 90.0, 450.0}}},
      {.set = {{65, 7679.5}}, .expect = {{the_needle, 90.0, 450.0}}},
      {.set = {{65, 7680}}, .expect = {{the_needle, 90.0, 450.0}}},
      {.set = {{65, 9000}}, .expect = {{the_needle, 90.0, 450.0}}}}},
    {"-7679 and below rest a hair below 30",
     "Vertical Speed Indicator",
     {{.set = {{65, -7679}}, .expect = {{the_needle, 90.64, 90.64}}},
      {.set = {{65, -7679.5}}, .expect = {{the_needle, 90.64, 90.64}}},
      {.set = {{65, -7680}}, .expect = {{the_needle, 90.64, 90.64}}},
      {.set = {{65, -9000}}, .expect = {{the_needle, 90.64, 90.64}}}}},
    {"descent of 30 to climb of 30 takes 60 ticks the long way round",
     "Vertical Speed Indicator",
     {{.set = {{65, -7680}}, .expect = {{the_needle, 90.64, 90.64}}},
      {.set = {{65, 7680}}, .ticks = 59, .expect = {{the_needle, 84.64, 444.64}}},
      {.ticks = 1, .expect = {{the_needle, 90.0, 450.0}}}}},
    {"vertical-speed-indicator failure freezes it, repair lets it go",
     "Vertical Speed Indicator",
     {{.set = {{65, 768}}, .expect = {{the_needle, 291.47}}},
      {.set = {{65, 3840}}, .fail = {vertical_speed_indicator}, .ticks = 20, .expect = {{the_needle, 291.47}}},
      {.repair = {vertical_speed_indicator}, .ticks = 13, .expect = {{the_needle, 9.47}}},
      {.ticks = 1, .expect = {{the_needle, 13.54}}}}},
    {"panel electrical failure alone leaves it reading",
     "Vertical Speed Indicator",
     {{.set = {{65, 768}}, .fail = {panel_electrical}, .expect = {{the_needle, 291.47}}},
      {.set = {{65, -1280}}, .ticks = 10, .expect = {{the_needle, 234.32}}}}},
};

// The two stops are 0.64 degrees apart on the face but nearly a full turn apart in travel, so the
// turned angle must be kept and not just the direction; a needle taking the nearest way would
// cross between them in one tick. From 90.64 to 450 is 359.36 degrees, which at 6 a tick needs 60
// ticks, with 90.64 + 354 = 444.64 after 59. The scale bends at the table's points: 768 is 0.3 of
// the way from 0 to 2560, so 270 + 0.3 x 71.57 = 291.47. Values between 7679 and 7680 rest because
// both points lie in the same place.
TEST(VerticalSpeed, EdgeCases) { check_everywhere(vertical_speed_cases); }

// ---------------------------------------------------------------------------
// G-force, token 351 at 641 units per g: from the -6 mark (225 degrees) over
// the top to the +9 mark (203.29, turned 563.29), 22.5 degrees per g.

const std::vector<GaugeCase> g_force_cases = {
    {"0 g straight up", "G-Force", {{.set = {{351, 0}}, .expect = {{the_needle, 0.0, 360.0}}}}},
    {"1 g", "G-Force", {{.set = {{351, 641}}, .expect = {{the_needle, 22.53}}}}},
    {"-1 g", "G-Force", {{.set = {{351, -641}}, .expect = {{the_needle, 337.73}}}}},
    {"8 g", "G-Force", {{.set = {{351, 5128}}, .expect = {{the_needle, 180.52}}}}},
    {"-3846 and below rest on -6",
     "G-Force",
     {{.set = {{351, -3846}}, .expect = {{the_needle, 225.0, 225.0}}},
      {.set = {{351, -3846.5}}, .expect = {{the_needle, 225.0, 225.0}}},
      {.set = {{351, -3847}}, .expect = {{the_needle, 225.0, 225.0}}},
      {.set = {{351, -5000}}, .expect = {{the_needle, 225.0, 225.0}}}}},
    {"5769 and above rest on +9, at the red arc",
     "G-Force",
     {{.set = {{351, 5769}}, .expect = {{the_needle, 203.29, 563.29}}},
      {.set = {{351, 5769.5}}, .expect = {{the_needle, 203.29, 563.29}}},
      {.set = {{351, 5770}}, .expect = {{the_needle, 203.29, 563.29}}},
      {.set = {{351, 8000}}, .expect = {{the_needle, 203.29, 563.29}}}}},
    {"-6 g to +9 g takes 57 ticks the long way round",
     "G-Force",
     {{.set = {{351, -3846}}, .expect = {{the_needle, 225.0}}},
      {.set = {{351, 5769}}, .ticks = 56, .expect = {{the_needle, 201.0, 561.0}}},
      {.ticks = 1, .expect = {{the_needle, 203.29, 563.29}}}}},
    {"no failure changes it",
     "G-Force",
     {{.set = {{351, 641}},
       .fail = {panel_electrical, fuel_indicators, airspeed_indicator, altimeter_failure, vertical_speed_indicator},
       .expect = {{the_needle, 22.53}}},
      {.set = {{351, -641}}, .ticks = 8, .expect = {{the_needle, 337.73}}}}},
};

// The 22.5 degrees per g are only near the truth, since the table's points are whole pixels: 641
// is a third of the way to 1923, whose point lies at 67.58 degrees, so 1 g gives 22.53, and 8 g
// gives 180.52 instead of 180. The full sweep is 563.29 - 225 = 338.29 degrees, so 57 ticks at 6
// degrees, with 561.0 after 56. The last case sets five failures together and then moves the
// needle 44.80 degrees in 8 ticks, which shows it is neither frozen nor sent to a rest position.
TEST(GForce, EdgeCases) { check_everywhere(g_force_cases); }

// ---------------------------------------------------------------------------
// Fuel quantity, token 389 as a fraction of full: from the 0 % mark (291.29
// degrees) to the 100 % mark (69.11, turned 429.11), 3 degrees a tick at most.

const std::vector<GaugeCase> fuel_cases = {
    {"empty and below rest on 0 %",
     "Fuel Quantity",
     {{.set = {{389, 0}}, .expect = {{the_needle, 291.29}}},
      {.set = {{389, -0.05}}, .expect = {{the_needle, 291.29}}},
      {.set = {{389, -0.1}}, .expect = {{the_needle, 291.29}}},
      {.set = {{389, -1}}, .expect = {{the_needle, 291.29}}}}},
    {"a quarter full on 25 %", "Fuel Quantity", {{.set = {{389, 0.25}}, .expect = {{the_needle, 325.64}}}}},
    {"half full straight up on 50", "Fuel Quantity", {{.set = {{389, 0.5}}, .expect = {{the_needle, 0.0, 360.0}}}}},
    {"three quarters full on 75 %", "Fuel Quantity", {{.set = {{389, 0.75}}, .expect = {{the_needle, 35.26}}}}},
    {"0.99 and above rest on 100 %",
     "Fuel Quantity",
     {{.set = {{389, 0.99}}, .expect = {{the_needle, 69.11, 429.11}}},
      {.set = {{389, 1}}, .expect = {{the_needle, 69.11, 429.11}}},
      {.set = {{389, 2}}, .expect = {{the_needle, 69.11, 429.11}}}}},
    {"empty to full takes 46 ticks at 3 degrees",
     "Fuel Quantity",
     {{.set = {{389, 0}}, .expect = {{the_needle, 291.29}}},
      {.set = {{389, 1}}, .ticks = 45, .expect = {{the_needle, 66.29, 426.29}}},
      {.ticks = 1, .expect = {{the_needle, 69.11}}}}},
    {"panel electrical failure drops it to empty at 3 a tick, repair brings it back",
     "Fuel Quantity",
     {{.set = {{389, 1}}, .expect = {{the_needle, 69.11}}},
      {.fail = {panel_electrical}, .ticks = 45, .expect = {{the_needle, 294.11}}},
      {.ticks = 1, .expect = {{the_needle, 291.29}}},
      {.ticks = 5, .expect = {{the_needle, 291.29}}},
      {.repair = {panel_electrical}, .ticks = 45, .expect = {{the_needle, 66.29}}},
      {.ticks = 1, .expect = {{the_needle, 69.11}}}}},
    {"panel electrical failure shows empty from the first update",
     "Fuel Quantity",
     {{.set = {{389, 0.75}}, .fail = {panel_electrical}, .expect = {{the_needle, 291.29}}}}},
    {"fuel-indicator failure freezes it, repair lets it go",
     "Fuel Quantity",
     {{.set = {{389, 0.75}}, .expect = {{the_needle, 35.26}}},
      {.set = {{389, 0.25}}, .fail = {fuel_indicators}, .ticks = 30, .expect = {{the_needle, 35.26}}},
      {.repair = {fuel_indicators}, .ticks = 23, .expect = {{the_needle, 326.26}}},
      {.ticks = 1, .expect = {{the_needle, 325.64}}}}},
    {"freezing wins over zeroing while both failures last",
     "Fuel Quantity",
     {{.set = {{389, 0.75}}, .expect = {{the_needle, 35.26}}},
      {.fail = {panel_electrical, fuel_indicators}, .ticks = 30, .expect = {{the_needle, 35.26}}},
      {.repair = {fuel_indicators}, .ticks = 1, .expect = {{the_needle, 32.26}}}}},
};

// The needle turns about 126,162, not the 126,126 of the other gauges, so directions from this
// table must be taken from there. The 100 % mark is reached at 0.99, so 0.75 lies 0.25 / 0.49 of
// the way from the top to 69.11, at 35.26. A zeroed gauge falls at the usual 3 degrees a tick: 45
// ticks take it from 429.11 to 294.11. When both failures last, the needle holds at 35.26; once
// only the panel failure is left, the first tick takes it to 32.26. If it fails before the first
// update, there is no earlier position to fall from.
TEST(FuelQuantity, EdgeCases) { check_everywhere(fuel_cases); }

// ---------------------------------------------------------------------------
// The records.

const GaugeRecord flight_records[] = {
    {.gauge = "Airspeed",
     .per_engine = false,
     .elements = {{.kind = image, .bitmap = 0x1200, .failure_list = 'a'},
                  {.kind = needle,
                   .bitmap = 0x1203,
                   .position = {126, 126},
                   .pivot = {38, 8},
                   .token = 61,
                   .rate = 6,
                   .failure_list = 'a',
                   .table = "158,33=43.1 158,33=43.2 151,213=162 77,50=432 77,50=433"}},
     .failure_lists = {{'a', "20:0 6:1"}}},
    {.gauge = "Altimeter",
     .per_engine = false,
     .elements = {{.kind = image, .bitmap = 0x1100, .failure_list = 'a'},
                  {.kind = needle,
                   .bitmap = 0x1109,
                   .position = {126, 126},
                   .pivot = {63, 63},
                   .token = 74,
                   .rate = 12,
                   .failure_list = 'a',
                   .table = "216,124=0 34,127=164041.5"},
                  {.kind = needle,
                   .bitmap = 0x1106,
                   .position = {126, 126},
                   .pivot = {25, 9},
                   .token = 74,
                   .rate = 12,
                   .failure_list = 'a',
                   .table = "126,14=0 126,216=16404.15"},
                  {.kind = needle,
                   .bitmap = 0x1103,
                   .position = {126, 126},
                   .pivot = {38, 8},
                   .token = 74,
                   .rate = 12,
                   .failure_list = 'a',
                   .table = "126,14=0 126,216=1640.4"}},
     .failure_lists = {{'a', "20:0 7:1"}}},
    {.gauge = "Vertical Speed Indicator",
     .per_engine = false,
     .elements = {{.kind = image, .bitmap = 0x1900, .failure_list = 'a'},
                  {.kind = needle,
                   .bitmap = 0x1903,
                   .position = {126, 126},
                   .pivot = {38, 8},
                   .token = 65,
                   .rate = 6,
                   .failure_list = 'a',
                   .table = "215,127=-7680 215,127=-7679 189,187=-5118 98,209=-2560 37,126=0 "

                            "98,42=2560 189,64=5118 215,126=7679 215,126=7680"}},
     .failure_lists = {{'a', "20:0 19:1"}}},
    {.gauge = "G-Force",
     .per_engine = false,
     .elements = {{.kind = image, .bitmap = 0x1500},
                  {.kind = needle,
                   .bitmap = 0x1503,
                   .position = {126, 126},
                   .pivot = {51, 12},
                   .token = 351,
                   .rate = 6,
                   .failure_list = 'n',
                   .table = "65,187=-3847 65,187=-3846 38,126=-2564 65,64=-1282 126,38=0 "

                            "206,93=1923 187,187=3846 92,205=5769 92,205=5770"}},
     .failure_lists = {{'n', "20:0 10:0"}}},
    {.gauge = "Fuel Quantity",
     .per_engine = false,
     .elements = {{.kind = image, .bitmap = 0x1400, .failure_list = 'a'},
                  {.kind = needle,
                   .bitmap = 0x1403,
                   .position = {126, 162},
                   .pivot = {51, 12},
                   .token = 389,
                   .rate = 3,
                   .failure_list = 'a',
                   .table = "49,132=-0.1 49,132=0 126,78=0.5 202,133=0.99 202,133=1"},
                  {.kind = image, .bitmap = 0x1406}},
     .failure_lists = {{'a', "20:2 10:1"}}},
};

// Elements stand in the order the cases count them: the face is 0, and the altimeter's disc, short
// and long needle are 1, 2 and 3, so moving an element here also means changing those constants.
// Four gauges repeat the end point of their tables under two values, such as 77,50 at 432 and 433,
// and those are the gauges with stops; the altimeter's tables repeat none, and its pointers run
// on. A new point, centre or rate changes the degrees and tick counts in the cases above.
TEST(FlightRecords, AsTheInstrumentsGiveThem) { check_records(flight_records); }
TEST(FlightRecords, EachNeedleHasItsOwnTableAndEachGaugeItsOwnFailureLists) { check_nothing_shared(flight_records); }
// The records above have no entry for a click zone, so comparing them field by field would not by
// itself state that there is none. All three record tests take the same array, so a gauge added to
// it is covered by each of them, while its edge cases need a table and a test of their own.
TEST(FlightRecords, AClickDoesNothingAndShowsTheTooltip) { check_no_click_zone(flight_records); }

}  // namespace
}  // namespace zavran::panel::cases
