// The calibration function against the dials' own tables: one row per case,
// expected angles as the instruments state them, to 0.05 degrees.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "panel/core/run/calibration.h"

namespace zavran::panel {
namespace {

struct Table {
  PIXPOINT centre;
  std::vector<NONLINEARITY> entries;
};

NONLINEARITY at(SINT32 x, SINT32 y, double value) { return {.pt = {x, y}, .value = value, .degrees = 0}; }

const Table tach_short{{126, 126}, {at(126, 14, 0), at(125, 14, 10000)}};
const Table tach_long{{126, 126}, {at(126, 14, 0), at(125, 14, 1000)}};
const Table manifold{{126, 126},
                     {at(46, 163, 825), at(46, 163, 826), at(147, 41, 2204), at(70, 194, 4408), at(70, 194, 4409)}};
const Table left_pressure{{57, 181}, {at(67, 130, 6291), at(96, 214, 0)}};
const Table right_pressure{{194, 181}, {at(156, 213, 0), at(47, 52, 34963), at(47, 52, 34964)}};
const Table altimeter_long{{126, 126}, {at(126, 14, 0), at(126, 216, 1640.4)}};
const Table altimeter_disc{{126, 126}, {at(216, 124, 0), at(34, 127, 164041.5)}};
const Table vsi{{126, 126},
                {at(215, 127, -7680), at(215, 127, -7679), at(189, 187, -5118), at(98, 209, -2560), at(37, 126, 0),
                 at(98, 42, 2560), at(189, 64, 5118), at(215, 126, 7679), at(215, 126, 7680)}};

constexpr SINT32 lowest = std::numeric_limits<SINT32>::min();
constexpr SINT32 highest = std::numeric_limits<SINT32>::max();
const Table far_quarter{{highest, highest}, {at(lowest, highest, 0), at(highest, lowest, 1)}};
const Table far_ray{{highest, highest}, {at(lowest, lowest, 0), at(0, 0, 1)}};

struct Case {
  const char* name;
  const Table& table;
  double value;
  double turned;  // the unwrapped angle expected
};

const Case cases[] = {
    // A single full-turn segment sweeps clockwise through 12 o'clock, all but
    // half a degree of a turn, and goes on turning past its end.
    {"full turn: start points up", tach_short, 0, 0.0},
    {"full turn: end value half a degree short of up", tach_long, 1000, 359.4885},
    {"full turn: short needle at 1000 rpm", tach_short, 1000, 35.949},
    {"full turn: short needle at 2400 rpm", tach_short, 2400, 86.277},
    {"multi-turn: long needle keeps its two turns at 2400 rpm", tach_long, 2400, 862.772},
    {"multi-turn: below the first entry turns anticlockwise", altimeter_long, -164.04, -18.0},
    // End stops: a shared point holds the needle beyond the table.
    {"low stop: far below the table", manifold, 0, 245.2},
    {"low stop: between the stop pair", manifold, 825.5, 245.2},
    {"clockwise through 12 o'clock", manifold, 2204, 373.9},
    {"between marks", manifold, 3306, 476.7},
    {"high stop: far above the table", manifold, 100000, 579.5},
    // Falling tables turn anticlockwise as the value rises, and extrapolate.
    {"falling: zero at its own end", left_pressure, 0, 130.2},
    {"falling: first entry", left_pressure, 6291, 11.1},
    {"falling: one unit mark", left_pressure, 2097, 90.5},
    {"falling: beyond the first entry goes on anticlockwise", left_pressure, 7347, -8.9},
    {"rising: below the first entry extrapolates", right_pressure, -430, 228.9},
    {"rising: high stop", right_pressure, 50000, 311.3},
    // A nine-entry table whose zero stands at 9 o'clock.
    {"nine entries: level", vsi, 0, 270.0},
    {"nine entries: climb of 3 m/s", vsi, 768, 291.5},
    {"nine entries: climb through 12 o'clock", vsi, 3840, 373.5},
    {"nine entries: descent stop", vsi, -9000, 90.6},
    {"nine entries: climb stop", vsi, 9000, 450.0},
    {"half-turn segment: disc at 3700 m", altimeter_disc, 12139.1, 102.07},
    // Values far off a scale without end stops: the product of sweep and value
    // would overflow, and an angle of 1e19 degrees would lose a whole step in
    // rounding. They stand at the bound, as infinities do.
    {"far off: 1e306 rpm stands at the upper bound", tach_short, 1e306, max_turned},
    {"far off: the largest double", tach_long, 1.7976931348623157e308, max_turned},
    {"far off: 1e20 rpm", tach_long, 1e20, max_turned},
    {"far off: below a rising table", altimeter_long, -1e306, -max_turned},
    {"far off: above a falling table turns anticlockwise", left_pressure, 1e306, -max_turned},
    {"far off: infinity", tach_short, std::numeric_limits<double>::infinity(), max_turned},
    {"far off: an end stop holds even infinity", manifold, -std::numeric_limits<double>::infinity(), 245.2},
    {"within the bound: 64000 rpm on the long needle", tach_long, 64000, 23007.26},
    // Points and positions at the ends of the 32-bit range.
    {"far points: a quarter turn from west to north", far_quarter, 0.5, 315.0},
    {"far points: one ray, however far, is an end stop", far_ray, 7, 315.0},
};

TEST(Calibration, AnglesOfTheDials) {
  for (const Case& c : cases) {
    const double got = calibrated_angle(c.table.centre, c.table.entries.data(), c.table.entries.size(), c.value);
    EXPECT_NEAR(got, c.turned, 0.05) << c.name << ": value " << c.value;
  }
}

TEST(Calibration, DegenerateTables) {
  const NONLINEARITY one[] = {at(216, 126, 5)};
  EXPECT_DOUBLE_EQ(calibrated_angle({126, 126}, one, 1, 1e9), 90.0);
  EXPECT_DOUBLE_EQ(calibrated_angle({126, 126}, nullptr, 0, 3), 0.0);
  EXPECT_TRUE(std::isnan(calibrated_angle(tach_short.centre, tach_short.entries.data(), 2, NAN)));
  // Two entries with one value: the segment holds its first entry.
  const NONLINEARITY flat[] = {at(126, 14, 5), at(216, 126, 5)};
  EXPECT_DOUBLE_EQ(calibrated_angle({126, 126}, flat, 2, 7), 0.0);
  // Two points on one ray from the centre: a stop, however the two directions
  // round, not a full turn.
  const NONLINEARITY ray[] = {at(130, 120, 0), at(134, 114, 1)};
  EXPECT_NEAR(calibrated_angle({126, 126}, ray, 2, 5), point_direction({126, 126}, {130, 120}), 1e-12);
  const NONLINEARITY opposite[] = {at(126, 14, 0), at(126, 216, 1)};
  EXPECT_DOUBLE_EQ(calibrated_angle({126, 126}, opposite, 2, 1), 180.0) << "the opposite ray is half a turn";
}

// A dial keeps its last angle with the value it came from: whatever the order
// of the values, the same value again, a different one, zero of either sign,
// no number, an infinity, and the dial measured again from another table,
// each angle is the one worked out afresh, to the bit.
TEST(Calibration, AKeptAngleIsTheAngleWorkedOutAfresh) {
  const auto same = [](double a, double b) {
    return std::isnan(a) ? std::isnan(b) : std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  };
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> values = {
      2400,  2400, 2400.0000000000005, 2400, 0.0, -0.0, -0.0, 0.0, nan, nan, 2400, inf, -inf, 1e306, 1e306, 825.5,
      825.5, 7};
  const Table* tables[] = {&tach_short, &tach_long, &manifold, &left_pressure, &vsi, &far_ray};
  for (const Table* table : tables) {
    Dial dial(table->centre, table->entries.data(), table->entries.size());
    for (const double v : values) {
      const double fresh = calibrated_angle(table->centre, table->entries.data(), table->entries.size(), v);
      EXPECT_TRUE(same(dial.angle_of(v), fresh)) << "value " << v;
    }
    // The kept angle belongs to the table it was measured from.
    for (const Table* other : tables) {
      dial.angle_of(2400);
      dial.measure(other->centre, other->entries.data(), other->entries.size());
      for (const double v : {2400.0, 0.0})
        EXPECT_TRUE(same(dial.angle_of(v), calibrated_angle(other->centre, other->entries.data(), other->entries.size(), v)))
            << "value " << v << " after measuring again";
    }
  }
  Dial empty;
  EXPECT_EQ(empty.angle_of(0), 0.0);
  EXPECT_EQ(empty.angle_of(5), 0.0);
}

TEST(Calibration, ShownDirectionWrapsIntoOneTurn) {
  const struct {
    double turned, shown;
  } rows[] = {{0, 0}, {359.5, 359.5}, {360, 0}, {862.77, 142.77}, {-18, 342}, {-720, 0}, {-1e-15, 0}};
  for (auto r : rows) {
    const double d = shown_direction(r.turned);
    EXPECT_NEAR(d, r.shown, 1e-9) << r.turned;
    EXPECT_GE(d, 0.0);
    EXPECT_LT(d, 360.0);
  }
}

// The shown direction is the exact remainder of the turned angle by 360, the
// one fmod gives, on every double: whole turns and their neighbours up to the
// largest sizes, tiny and subnormal angles, either sign, and what is no number.
TEST(Calibration, ShownDirectionIsTheExactRemainderOfEveryAngle) {
  const auto exact = [](double turned) {
    double d = std::fmod(turned, 360.0);
    if (d < 0) d += 360.0;
    if (d >= 360.0) d -= 360.0;
    return d;
  };
  std::vector<double> angles = {0.0,
                                -0.0,
                                1e-300,
                                -1e-300,
                                std::numeric_limits<double>::denorm_min(),
                                -std::numeric_limits<double>::denorm_min(),
                                0x1p50,
                                -0x1p50,
                                0x1p53,
                                1e300,
                                -1e300,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()};
  for (double turns = 1; turns < 0x1p52; turns *= 1.7)
    for (double whole : {std::floor(turns) * 360.0, std::floor(turns) * 360.0 + 180.0})
      for (double a : {std::nextafter(whole, 0.0), whole, std::nextafter(whole, 1e308)}) {
        angles.push_back(a);
        angles.push_back(-a);
      }
  std::mt19937_64 random(7);
  for (double scale : {1.0, 360.0, 1e4, 23040.0, 1e7, 1e12, 1e15}) {
    std::uniform_real_distribution<double> within(-scale, scale);
    for (int i = 0; i < 20000; ++i) angles.push_back(within(random));
  }
  for (double a : angles) {
    const double shown = shown_direction(a), expected = exact(a);
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(shown)) << a;
    } else {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(shown), std::bit_cast<std::uint64_t>(expected))
          << std::hexfloat << a << " shows " << shown << ", not " << expected;
    }
  }
}

TEST(Calibration, PointDirections) {
  EXPECT_DOUBLE_EQ(point_direction({126, 126}, {126, 14}), 0.0);
  EXPECT_DOUBLE_EQ(point_direction({126, 126}, {216, 126}), 90.0);
  EXPECT_DOUBLE_EQ(point_direction({126, 126}, {126, 216}), 180.0);
  EXPECT_DOUBLE_EQ(point_direction({126, 126}, {36, 126}), 270.0);
  EXPECT_DOUBLE_EQ(point_direction({126, 126}, {126, 126}), 0.0);
}

// Coordinates 2^32 apart: each difference is taken without overflowing.
TEST(Calibration, PointDirectionsAcrossTheWhole32BitRange) {
  const struct {
    const char* name;
    PIXPOINT centre, point;
    double direction;
  } rows[] = {
      {"due west", {highest, 0}, {lowest, 0}, 270.0},
      {"due east", {lowest, 0}, {highest, 0}, 90.0},
      {"due north", {0, highest}, {0, lowest}, 0.0},
      {"due south", {0, lowest}, {0, highest}, 180.0},
      {"north-west", {highest, highest}, {lowest, lowest}, 315.0},
      {"south-east", {lowest, lowest}, {highest, highest}, 135.0},
  };
  for (const auto& r : rows) EXPECT_NEAR(point_direction(r.centre, r.point), r.direction, 1e-9) << r.name;
}

}  // namespace
}  // namespace zavran::panel
