// The pictures of the temperature/pressure, coolant, fuel quantity and
// volt/ammeter gauges and of the landing-gear and fuel selector controls,
// measured from their pixels in res/ against what the gauges' own records say
// (needle positions, pivots, tables); and res/ as a whole against every bitmap
// the records name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "module/module.h"
#include "panel/core/run/calibration.h"
#include "tests/support/artwork_pixels.h"
#include "tests/support/gauge_table.h"

namespace zavran::artwork {
namespace {

using namespace pixels;

// ---------------------------------------------------------------------------
// The records

// Every element of the gauge's tree, each before its children.
void walk(PELEMENT_HEADER e, std::vector<PELEMENT_HEADER>& out) {
  out.push_back(e);
  if (e->next_element)
    for (int i = 0; e->next_element[i]; ++i) walk(e->next_element[i], out);
}

std::vector<PELEMENT_HEADER> elements(const GAUGEHDR& g) {
  std::vector<PELEMENT_HEADER> out;
  if (g.elements_list)
    for (int i = 0; g.elements_list[i]; ++i) walk(g.elements_list[i], out);
  return out;
}

struct Needle {
  std::uint16_t bitmap;
  PIXPOINT position;  // on the face
  PIXPOINT pivot;     // in the needle bitmap
  std::span<const NONLINEARITY> table;
};

std::vector<Needle> needles(const std::string& gauge_name) {
  std::vector<Needle> out;
  for (PELEMENT_HEADER e : elements(linked_gauge(gauge_name))) {
    if (e->element_type != ELEMENT_TYPE_NEEDLE) continue;
    const auto& n = *reinterpret_cast<const ELEMENT_NEEDLE*>(e);
    out.push_back({static_cast<std::uint16_t>(e->resource_id),
                   e->position,
                   n.reference,
                   {n.nonlinearity_table, n.nonlinearity_table_size}});
  }
  return out;
}

// The directions the needle sweeps over its table, from the first entry's
// clockwise or anticlockwise to the last entry's, every half degree.
std::vector<double> sweep(const Needle& n) {
  const double from = panel::calibrated_angle(n.position, n.table.data(), n.table.size(), n.table.front().value);
  const double to = panel::calibrated_angle(n.position, n.table.data(), n.table.size(), n.table.back().value);
  std::vector<double> out;
  const double step = to >= from ? 0.5 : -0.5;
  for (double a = from; step > 0 ? a <= to : a >= to; a += step) out.push_back(panel::shown_direction(a));
  return out;
}

// ---------------------------------------------------------------------------
// Needles laid on their faces as the host turns them

struct Spot {
  int x, y;
};

// Where the host shows needle pixel (x, y) when the needle points in direction:
// its +x along the direction, its pivot on the needle's position.
Spot on_face(const Needle& n, double direction, int x, int y) {
  const double ox = x - n.pivot.x, oy = y - n.pivot.y;
  const double s = std::sin(direction * degrees), c = std::cos(direction * degrees);
  return {static_cast<int>(std::lround(n.position.x + ox * s + oy * c)),
          static_cast<int>(std::lround(n.position.y - ox * c + oy * s))};
}

bool shows(const panel::Bitmap& b, Spot p) {
  return p.x >= 0 && p.y >= 0 && p.x < b.width && p.y < b.height && b.at(p.x, p.y) != 0;
}

struct Coverage {
  int selected = 0;  // needle pixels the predicate chose
  int hidden = 0;    // of which the cover hides
};

// How much of the chosen part of the needle the cover hides at one direction.
Coverage coverage(const Needle& n, const panel::Bitmap& needle, const panel::Bitmap& cover, double direction,
                  const std::function<bool(int x, int y)>& part) {
  Coverage c;
  for (int y = 0; y < needle.height; ++y)
    for (int x = 0; x < needle.width; ++x) {
      if (needle.at(x, y) == 0 || !part(x, y)) continue;
      ++c.selected;
      c.hidden += shows(cover, on_face(n, direction, x, y));
    }
  return c;
}

// The needle's pixels within radius of its pivot: its hub.
std::function<bool(int, int)> hub_of(const Needle& n, const panel::Bitmap& needle, double radius) {
  return [&n, &needle, radius](int x, int y) {
    return std::hypot(x - n.pivot.x, y - n.pivot.y) <= radius && needle.at(x, y) != 0;
  };
}

// ---------------------------------------------------------------------------
// Graduations

struct MarkCase {
  const char* name;
  std::uint16_t id;
  PIXPOINT centre;
  double r0, r1;  // the band the measured marks cross
  std::vector<double> directions;
  Box window = {0, 0, 250, 250};  // the part of the face that holds the scale
};

// The coolant scale: a graduation every 10 degrees Celsius where the needle's
// table points (whole degrees Rankine, 0 degrees Celsius at 492), the long
// ones every 50 from -50.
std::vector<double> coolant_marks(bool long_only) {
  const Needle n = needles("Coolant Temperature 1").front();
  std::vector<double> out;
  for (int celsius = -70; celsius <= 150; celsius += 10) {
    if (long_only && celsius % 50) continue;
    out.push_back(panel::shown_direction(
        panel::calibrated_angle(n.position, n.table.data(), n.table.size(), 492 + 1.8 * celsius)));
  }
  return out;
}

// The volt/ammeter's marks, a quarter division of the amperes scale (3072
// units) apart from the "1" below zero, where the amperes needle's table points.
std::vector<double> volt_amp_marks(int step) {
  const Needle n = needles("Volt/Amp").front();
  std::vector<double> out;
  for (int mark = 0; mark <= 16; mark += step)
    out.push_back(panel::shown_direction(
        panel::calibrated_angle(n.position, n.table.data(), n.table.size(), -12288 + 3072.0 * mark)));
  return out;
}

std::vector<MarkCase> mark_cases() {
  return {
      {"fuel quantity: 0, 25, 50, 75, 100 %", 0x1400, {126, 162}, 103, 108, {291.3, 325.6, 0.0, 35.3, 69.1}},
      {"volt/ammeter: all 17", 0x1800, {126, 126}, 96.5, 104, volt_amp_marks(1)},
      {"volt/ammeter: the 9 long", 0x1800, {126, 126}, 89, 93, volt_amp_marks(2)},
      {"temperature: the arc's ends and its ticks at 50 and 100",
       0x1000,
       {126, 100},
       72.5,
       77.5,
       {304.2, 342.1, 17.7, 55.8},
       {0, 0, 250, 97}},
      {"low pressure: ends and ticks at 1 and 2", 0x1000, {57, 181}, 55, 59, {130.2, 90.5, 50.8, 11.1}, {0, 102, 250, 250}},
      {"high pressure: ends and ticks at 5 and 10",
       0x1000,
       {194, 181},
       55,
       59,
       {229.9, 268.9, 308.0, 347.9},
       {0, 102, 250, 250}},
      {"coolant: all 23", 0x1600, {126, 162}, 90, 100, coolant_marks(false)},
      {"coolant: the 5 long", 0x1600, {126, 162}, 106, 109, coolant_marks(true)},
  };
}

TEST(ControlFaces, EveryMarkStandsInItsDirection) {
  for (const MarkCase& c : mark_cases()) {
    // Directions just short of 360 sort last: compare them as a turn's start.
    std::vector<double> expected;
    for (double d : c.directions) expected.push_back(d > 359.5 ? d - 360 : d);
    std::sort(expected.begin(), expected.end());
    std::vector<double> got = measured_marks(only(picture(c.id), c.window), c.centre, c.r0, c.r1);
    for (double& d : got)
      if (d > 359.5) d -= 360;
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got.size(), expected.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      double error = std::fabs(got[i] - expected[i]);
      error = std::min(error, 360 - error);
      EXPECT_LT(error, 0.5) << c.name << ": mark " << i << " expected " << expected[i] << " got " << got[i];
    }
  }
}

// The marks that stand where a table points stand where the gauge's own
// records point the needle today.
TEST(ControlFaces, TableMarksAgreeWithTheRecords) {
  struct Case {
    const char* gauge;
    std::vector<double> values, directions;
  };
  const Case cases[] = {
      {"Fuel Quantity", {0, 0.25, 0.5, 0.75, 0.99}, {291.3, 325.6, 0.0, 35.3, 69.1}},
      {"Engine 1 Temp/Press", {492, 582, 672, 762}, {304.2, 342.1, 17.7, 55.8}},
  };
  for (const Case& c : cases) {
    const Needle n = needles(c.gauge).front();
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      const double d =
          panel::shown_direction(panel::calibrated_angle(n.position, n.table.data(), n.table.size(), c.values[i]));
      double error = std::fabs(d - c.directions[i]);
      EXPECT_LT(std::min(error, 360 - error), 0.1) << c.gauge << " at " << c.values[i];
    }
  }
}

// ---------------------------------------------------------------------------
// Covers over their needles

TEST(FuelQuantityCover, OrangeDiscHidesTheHubAndShowsTheCounterweight) {
  const Needle n = needles("Fuel Quantity").front();
  const panel::Bitmap cover = picture(0x1406), needle = picture(n.bitmap);
  auto orange = [](std::uint32_t rgb) { return channel(rgb, 16) > 150 && channel(rgb, 8) > 70 && channel(rgb, 0) < 110; };
  double sx = 0, sy = 0, count = 0;
  int left = 251, right = -1, top = 251, bottom = -1;
  for (int y = 0; y < cover.height; ++y)
    for (int x = 0; x < cover.width; ++x) {
      if (cover.at(x, y) == 0 || !orange(cover.colour(x, y))) continue;
      sx += x, sy += y, count += 1;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  ASSERT_GT(count, 0);
  EXPECT_NEAR(sx / count, n.position.x, 0.5);
  EXPECT_NEAR(sy / count, n.position.y, 0.5);
  EXPECT_NEAR(right - left + 1, 54, 1);
  EXPECT_NEAR(bottom - top + 1, 54, 1);
  // Flat enamel of about RGB(231,140,57) across the disc, inside its rim.
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      if (std::hypot(x - n.position.x, y - n.position.y) > 24) continue;
      const std::uint32_t c = cover.colour(x, y);
      ASSERT_NE(cover.at(x, y), 0) << x << "," << y;
      EXPECT_LE(std::abs(channel(c, 16) - 231) + std::abs(channel(c, 8) - 140) + std::abs(channel(c, 0) - 57), 12)
          << x << "," << y;
    }

  // Over the whole sweep the hub and the blade's root stay hidden, and the
  // counterweight's centre shows beyond the disc.
  for (double d : sweep(n)) {
    const Coverage hub = coverage(n, needle, cover, d, [&](int x, int y) {
      return x >= n.pivot.x - 12 && x <= n.pivot.x + 24 && needle.at(x, y) != 0;
    });
    EXPECT_EQ(hub.hidden, hub.selected) << d;
    EXPECT_FALSE(shows(cover, on_face(n, d, n.pivot.x - 37, n.pivot.y))) << d;
  }
  // Inside the bezel, beside the disc, the window is see-through.
  for (double d = 0; d < 360; d += 30) {
    const Point p = along(dial_centre, d, 100), q = along(dial_centre, d, 113);
    if (std::hypot(p.x - n.position.x, p.y - n.position.y) < 30) continue;
    EXPECT_EQ(cover.at(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))), 0) << d;
    EXPECT_NE(cover.at(static_cast<int>(std::lround(q.x)), static_cast<int>(std::lround(q.y))), 0) << d;
  }
}

TEST(VoltAmpCover, CapHidesBothNeedlesHubsAndTheCounterweightsReachBeyond) {
  const panel::Bitmap cover = picture(0x1809);
  const std::vector<Needle> both = needles("Volt/Amp");
  ASSERT_EQ(both.size(), 2u);
  for (const Needle& n : both) {
    const panel::Bitmap needle = picture(n.bitmap);
    for (double d : sweep(n)) {
      const Coverage hub = coverage(n, needle, cover, d, hub_of(n, needle, 13));
      EXPECT_EQ(hub.hidden, hub.selected) << std::hex << n.bitmap << std::dec << " at " << d;
      // The counterweight's far half lies outside the cap's 31-pixel radius.
      const Coverage far = coverage(n, needle, cover, d, [&](int x, int) { return x <= 8; });
      EXPECT_GT(far.selected, 0);
      EXPECT_LT(far.hidden, far.selected / 4) << std::hex << n.bitmap << std::dec << " at " << d;
    }
  }
}

TEST(TempPressCover, ACapSitsOnEachNeedlesPosition) {
  const panel::Bitmap cover = picture(0x1006);
  const std::vector<Needle> three = needles("Engine 1 Temp/Press");
  ASSERT_EQ(three.size(), 3u);
  for (const Needle& n : three) {
    const panel::Bitmap needle = picture(n.bitmap);
    double sx = 0, sy = 0, count = 0;
    for (int y = n.position.y - 20; y <= n.position.y + 20; ++y)
      for (int x = n.position.x - 20; x <= n.position.x + 20; ++x)
        if (std::hypot(x - n.position.x, y - n.position.y) <= 20 && shows(cover, {x, y})) sx += x, sy += y, count += 1;
    const std::string at = std::to_string(n.position.x) + "," + std::to_string(n.position.y);
    EXPECT_NEAR(sx / count, n.position.x, 1.0) << at;
    EXPECT_NEAR(sy / count, n.position.y, 1.0) << at;
    EXPECT_NEAR(count, std::numbers::pi * 15.5 * 15.5, 60) << at << ": a cap 31 across";
    // The needle's hub stays under its cap whichever way the needle points.
    for (double d : sweep(n)) {
      const Coverage hub = coverage(n, needle, cover, d, hub_of(n, needle, 8.5));
      EXPECT_EQ(hub.hidden, hub.selected) << at << " at " << d;
    }
  }
  // Black caps on the temperature and right pressure needles, a yellow one on
  // the left pressure needle; "°C" in white on the first.
  auto is_yellow = [](std::uint32_t c) { return channel(c, 16) > 180 && channel(c, 8) > 140 && channel(c, 0) < 110; };
  EXPECT_TRUE(is_yellow(cover.colour(57, 181)));
  EXPECT_TRUE(dark(cover.colour(194, 190)));
  EXPECT_TRUE(dark(cover.colour(126, 110)));
  int white = 0;
  for (int y = 90; y <= 110; ++y)
    for (int x = 116; x <= 136; ++x) white += light(cover.colour(x, y));
  EXPECT_GT(white, 10) << "the \"°C\" on the temperature cap";
}

TEST(CoolantCover, BandHidesTheNeedlesDarkPartsAtEveryDirectionButForASliver) {
  const Needle n = needles("Coolant Temperature 1").front();
  const panel::Bitmap cover = picture(0x1606), needle = picture(n.bitmap);
  for (double d : sweep(n)) {
    const Coverage dark_parts = coverage(n, needle, cover, d, [&](int x, int y) { return dark(needle.colour(x, y)); });
    const Coverage hub = coverage(n, needle, cover, d, hub_of(n, needle, 12.5));
    const Coverage blade =
        coverage(n, needle, cover, d, [&](int x, int y) { return x >= 100 && light(needle.colour(x, y)); });
    EXPECT_EQ(hub.hidden, hub.selected) << d;
    EXPECT_GE(dark_parts.hidden, dark_parts.selected * 97 / 100)
        << d << ": " << dark_parts.selected - dark_parts.hidden << " dark pixels show";
    EXPECT_EQ(blade.hidden, 0) << d << ": the blade shows above the band";
  }
}

TEST(CoolantCover, BandEdgeHumpAndLegend) {
  const panel::Bitmap cover = picture(0x1606);
  auto top_of_band = [&](int x) {
    int y = 100;  // inside the window, above the band
    while (y < 240 && cover.at(x, y) == 0) ++y;
    return y;
  };
  for (int x : {40, 80, 92, 165, 200}) EXPECT_EQ(top_of_band(x), 161) << x;
  for (int x : {122, 126, 130}) EXPECT_EQ(top_of_band(x), 139) << x;
  for (int x : {100, 110, 140, 150}) {
    EXPECT_GT(top_of_band(x), 139) << x;
    EXPECT_LT(top_of_band(x), 161) << x;
  }
  // The legend, white on the band.
  int left = 251, right = -1, top = 251, bottom = -1;
  for (int y = 165; y < 235; ++y)
    for (int x = 30; x < 220; ++x)
      if (whiteness(cover.colour(x, y)) > 200)
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
  EXPECT_GE(left, 88);
  EXPECT_LE(right, 164);
  EXPECT_GE(top, 176);
  EXPECT_LE(bottom, 199);
  EXPECT_GT(right - left, 60);
}

// ---------------------------------------------------------------------------
// The temperature/pressure needle

TEST(TempPressNeedle, HubOnThePivotAndAnOutlinedWhitePointerToTheTip) {
  const Needle n = needles("Engine 1 Temp/Press").front();
  const panel::Bitmap b = picture(n.bitmap);
  EXPECT_EQ(n.pivot.x, 10);
  EXPECT_EQ(n.pivot.y, 10);
  int rightmost = -1, hub_top = b.height, hub_bottom = -1, hub_left = b.width, hub_right = -1;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) {
      if (b.at(x, y) == 0) continue;
      rightmost = std::max(rightmost, x);
      if (x <= 19 && dark(b.colour(x, y)))
        hub_left = std::min(hub_left, x), hub_right = std::max(hub_right, x), hub_top = std::min(hub_top, y),
        hub_bottom = std::max(hub_bottom, y);
    }
  EXPECT_EQ(rightmost, 69) << "the point at (69,10), 59 from the pivot";
  EXPECT_NE(b.at(69, 10), 0);
  EXPECT_NEAR((hub_top + hub_bottom) / 2.0, 10, 0.5);
  EXPECT_NEAR(hub_top, 2, 1) << "a hub about 16 across";
  EXPECT_LE(hub_left, 3);
  for (int x : {25, 40, 52}) {
    for (int y = 7; y <= 13; ++y) EXPECT_TRUE(light(b.colour(x, y))) << x << "," << y;
    EXPECT_TRUE(dark(b.colour(x, 6)) && b.at(x, 6) != 0) << x << ": the outline above";
    EXPECT_TRUE(dark(b.colour(x, 14)) && b.at(x, 14) != 0) << x << ": the outline below";
    EXPECT_EQ(b.at(x, 4), 0) << x;
  }
}

// ---------------------------------------------------------------------------
// The volt/ammeter's switch

TEST(VoltAmpSwitch, LeverUpRightInStateZeroAndDownRightInStateOne) {
  struct Case {
    std::uint16_t id;
    int vertical;  // -1 up, +1 down
  };
  for (const Case& c : {Case{0x180C, -1}, Case{0x180D, +1}}) {
    const panel::Bitmap b = picture(c.id);
    double sx = 0, sy = 0, count = 0;
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x) {
        const std::uint32_t rgb = b.colour(x, y);
        if (b.at(x, y) && channel(rgb, 16) > 180 && channel(rgb, 8) > 140 && channel(rgb, 0) < 110)
          sx += x, sy += y, count += 1;
      }
    ASSERT_GT(count, 8) << hex4(c.id) << ": a yellow lever";
    const double dx = sx / count - 10.5, dy = sy / count - 10.5;
    EXPECT_GT(dx, 1.5) << hex4(c.id) << ": to the right";
    EXPECT_GT(dy * c.vertical, 1.5) << hex4(c.id);
    // A grey ring around a black centre.
    const int opposite_y = c.vertical < 0 ? 14 : 7;
    EXPECT_NE(b.at(7, opposite_y), 0) << hex4(c.id);
    EXPECT_LT(luminance(b.colour(7, opposite_y)), 40) << hex4(c.id) << ": the black centre";
    const std::uint32_t ring = b.colour(3, 10);
    EXPECT_GT(luminance(ring), 80) << hex4(c.id);
    EXPECT_LT(std::abs(channel(ring, 16) - channel(ring, 0)), 12) << hex4(c.id) << ": grey";
  }
}

// ---------------------------------------------------------------------------
// The landing-gear control

struct Bounds {
  int left = 251, right = -1, top = 251, bottom = -1;
  void add(int x, int y) {
    left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
  }
};

TEST(LandingGear, KnobBaseAndStemWhereStated) {
  struct Case {
    std::uint16_t id;
    int knob_y;
  };
  for (const Case& c : {Case{0x2003, 66}, Case{0x2004, 186}}) {
    const panel::Bitmap b = picture(c.id);
    // The knob: the rows wider than the stem, away from the base.
    int widest = 0;
    Bounds knob;
    for (int y = 0; y < b.height; ++y) {
      if (y >= 100 && y <= 150) continue;
      Bounds row;
      for (int x = 0; x < b.width; ++x)
        if (b.at(x, y)) row.add(x, y);
      const int width = row.right - row.left + 1;
      if (width <= 16) continue;
      widest = std::max(widest, width);
      knob.add(row.left, y);
      knob.add(row.right, y);
    }
    EXPECT_NEAR((knob.top + knob.bottom) / 2.0, c.knob_y, 1) << hex4(c.id);
    EXPECT_NEAR((knob.left + knob.right) / 2.0, 226, 1) << hex4(c.id);
    EXPECT_NEAR(widest, 40, 2) << hex4(c.id) << ": a ball about 40 across";

    // The base block, x 219 to 239 and y 111 to 140, in the gate's widening.
    for (int y = 111; y <= 140; ++y)
      for (int x = 219; x <= 239; ++x) ASSERT_NE(b.at(x, y), 0) << hex4(c.id) << " " << x << "," << y;
    for (int x = 235; x <= 239; ++x) {
      EXPECT_EQ(b.at(x, 109), 0) << hex4(c.id);
      EXPECT_EQ(b.at(x, 142), 0) << hex4(c.id);
    }
    // The stem, about 12 wide (x 221 to 233), towards the knob only.
    const int towards = c.knob_y < 126 ? 98 : 153, away = c.knob_y < 126 ? 153 : 98;
    Bounds stem;
    for (int x = 0; x < b.width; ++x)
      if (b.at(x, towards)) stem.add(x, towards);
    EXPECT_NEAR(stem.left, 221, 1) << hex4(c.id);
    EXPECT_NEAR(stem.right, 233, 1) << hex4(c.id);
    for (int x = 0; x < b.width; ++x) EXPECT_EQ(b.at(x, away), 0) << hex4(c.id) << " x " << x;
    // Grey, not black: the lever shows against any panel.
    EXPECT_GT(luminance(b.colour(226, 125)), 60) << hex4(c.id);
    EXPECT_GT(luminance(b.colour(226, c.knob_y)), 20) << hex4(c.id);
  }
}

TEST(LandingGear, HollowOfTheCAndTheGateSlotAreSeeThrough) {
  const panel::Bitmap b = picture(0x2000);
  // The C's hollow, x 21 to 150 and y 91 to 165, open to the left; its two
  // inner corners rounded by a few pixels.
  for (int y = 91; y <= 165; ++y)
    for (int x = 0; x <= 150; ++x) {
      if (x > 146 && (y < 95 || y > 161)) continue;
      ASSERT_EQ(b.at(x, y), 0) << x << "," << y;
    }
  // The slot, x 219 to 231 from y 56 to 201 (round-ended), widened to x 239
  // from y 107 to 145.
  for (int y = 63; y <= 194; ++y)
    for (int x = 219; x <= 231; ++x) ASSERT_EQ(b.at(x, y), 0) << x << "," << y;
  for (int y = 107; y <= 145; ++y)
    for (int x = 219; x <= 239; ++x) ASSERT_EQ(b.at(x, y), 0) << x << "," << y;
  // Both plates round the openings, and nothing outside them.
  for (auto [x, y] : {std::pair{151, 128},
                      {80, 90},
                      {80, 166},
                      {22, 60},
                      {22, 200},
                      {200, 128},
                      {210, 128},
                      {243, 80},
                      {225, 40},
                      {225, 215},
                      {236, 100},
                      {236, 150}})
    EXPECT_NE(b.at(x, y), 0) << x << "," << y;
  for (auto [x, y] : {std::pair{19, 60}, {203, 128}, {246, 128}, {125, 28}, {125, 228}})
    EXPECT_EQ(b.at(x, y), 0) << x << "," << y;
}

// White ink found in a region of a picture fills its stated box.
struct InkCase {
  const char* name;
  std::uint16_t id;
  Box region;  // where to look
  Box stated;  // where the ink lies
  int slack;   // pixels the ink may fall short of or pass the box
};

void expect_ink_fills(const InkCase& c) {
  const panel::Bitmap b = picture(c.id);
  Bounds e;
  for (int y = static_cast<int>(c.region.y0); y <= c.region.y1; ++y)
    for (int x = static_cast<int>(c.region.x0); x <= c.region.x1; ++x)
      if (b.at(x, y) && whiteness(b.colour(x, y)) > 200) e.add(x, y);
  EXPECT_NEAR(e.left, c.stated.x0, c.slack) << c.name;
  EXPECT_NEAR(e.right, c.stated.x1, c.slack) << c.name;
  EXPECT_NEAR(e.top, c.stated.y0, c.slack) << c.name;
  EXPECT_NEAR(e.bottom, c.stated.y1, c.slack) << c.name;
}

TEST(LandingGear, LetteringAndAircraftOutlinesStandWhereStated) {
  const InkCase cases[] = {
      {"the aircraft, wheels up", 0x2000, {25, 34, 185, 64}, {40, 38, 173, 61}, 2},
      {"\"УБРАНО\"", 0x2000, {25, 65, 160, 88}, {58, 67, 144, 83}, 1},
      {"the aircraft, wheels down", 0x2000, {25, 173, 185, 206}, {40, 174, 173, 204}, 2},
      {"\"ВЫПУЩЕНО\"", 0x2000, {25, 206, 190, 223}, {49, 208, 165, 221}, 1},
      {"\"ШАССИ\", stacked", 0x2000, {155, 66, 200, 176}, {165, 70, 189, 172}, 2},
  };
  for (const InkCase& c : cases) expect_ink_fills(c);
}

// ---------------------------------------------------------------------------
// The fuel tank selector

TEST(FuelSelector, EachHandleTipStandsOnItsPointInsideItsClickZone) {
  struct Case {
    const char* name;
    std::uint16_t id;
    Spot tip;
    Box zone;  // the click zone the state's selector value brings up
  };
  const Case cases[] = {
      {"state 0, down", 0x2103, {125, 188}, {75, 143, 174, 242}},
      {"state 1, to \"ЛЕВЫЙ\"", 0x2104, {73, 90}, {4, 38, 83, 117}},
      {"state 2, to \"ПРВЫЙ\"", 0x2105, {177, 93}, {164, 41, 243, 120}},
      {"state 3, up", 0x2106, {127, 62}, {100, 0, 149, 74}},
  };
  for (const Case& c : cases) {
    const panel::Bitmap b = picture(c.id);
    const double toward = direction_of(c.tip.x - 126, c.tip.y - 126);
    // The tip: the shown pixel farthest from the centre near the tip's
    // direction; the grip: the farthest on the other side.
    double tip_reach = 0, grip_reach = 0;
    Spot tip{0, 0};
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x) {
        if (!b.at(x, y)) continue;
        const double r = std::hypot(x - 126, y - 126);
        double off = std::fabs(direction_of(x - 126, y - 126) - toward);
        off = std::min(off, 360 - off);
        if (off < 30 && r > tip_reach) tip_reach = r, tip = {x, y};
        if (off > 150) grip_reach = std::max(grip_reach, r);
      }
    EXPECT_LE(std::hypot(tip.x - c.tip.x, tip.y - c.tip.y), 2.0) << c.name << ": tip at " << tip.x << "," << tip.y;
    EXPECT_TRUE(tip.x >= c.zone.x0 && tip.x <= c.zone.x1 && tip.y >= c.zone.y0 && tip.y <= c.zone.y1) << c.name;
    EXPECT_NEAR(grip_reach, 100, 2) << c.name;
    // Red, with a greyish spot on the turning point.
    const std::uint32_t body = b.colour(static_cast<int>(std::lround(126 + (c.tip.x - 126) * 0.3)),
                                        static_cast<int>(std::lround(126 + (c.tip.y - 126) * 0.3)));
    EXPECT_GT(channel(body, 16), 150) << c.name;
    EXPECT_LT(channel(body, 8), 80) << c.name;
    const std::uint32_t spot = b.colour(126, 126);
    EXPECT_LT(std::abs(channel(spot, 16) - channel(spot, 8)), 30) << c.name;
  }
}

TEST(FuelSelector, PlateDividedInFourWithTheTwoWordsAndTheRedCentre) {
  const panel::Bitmap b = picture(0x2100);
  int red = 0;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) red += b.colour(x, y) == 0xFF0000;
  EXPECT_EQ(red, 1);
  EXPECT_EQ(b.colour(126, 126), 0xFF0000u);

  // The dividers: across at mid height from rim to rim, and from the centre
  // 30 degrees either side of straight up.
  auto brownish = [](std::uint32_t c) {
    return channel(c, 16) > channel(c, 0) + 15 && luminance(c) > 60 && luminance(c) < 140;
  };
  for (int x : {20, 60, 100, 150, 200, 232})
    for (int y = 123; y <= 129; ++y) EXPECT_TRUE(brownish(b.colour(x, y))) << x << "," << y;
  for (double d : {330.0, 30.0})
    for (double r : {40.0, 70.0, 100.0}) {
      const Point p = along(dial_centre, d, r);
      EXPECT_TRUE(brownish(b.colour(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)))))
          << d << " at " << r;
    }
  // The fields between them are the plate's near-black.
  for (auto [x, y] : {std::pair{126, 60}, {126, 190}, {60, 170}, {200, 170}})
    EXPECT_LT(luminance(b.colour(x, y)), 40) << x << "," << y;

  const InkCase words[] = {
      {"\"ЛЕВЫЙ\"", 0x2100, {19, 19, 125, 122}, {26, 96, 86, 121}, 2},
      {"\"ПРВЫЙ\"", 0x2100, {127, 19, 233, 122}, {166, 96, 226, 121}, 2},
  };
  for (const InkCase& c : words) expect_ink_fills(c);
}

// ---------------------------------------------------------------------------
// res/ against the records

TEST(Resources, EveryBitmapTheRecordsNameIsInResAtItsStatedSizeAndNoOther) {
  std::size_t gauges = 0;
  std::set<std::uint16_t> named;
  for (const PGAUGEHDR g : Linkage.gauge_header_ptr) {
    if (!g) break;
    ++gauges;
    for (PELEMENT_HEADER e : elements(*g)) {
      const auto id = static_cast<std::uint16_t>(e->resource_id);
      if (e->element_type == ELEMENT_TYPE_ICON) {
        const auto& icon = *reinterpret_cast<const ELEMENT_ICON*>(e);
        for (UINT32 k = 0; k < icon.switch_count; ++k) named.insert(static_cast<std::uint16_t>(id + k));
      } else {
        named.insert(id);
      }
    }
  }
  EXPECT_EQ(gauges, testing_support::gauge_count) << "the gauge table holds " << gauges << " of its gauges";

  std::set<std::uint16_t> files;
  for (const auto& entry : std::filesystem::directory_iterator(res))
    if (entry.path().extension() == ".bmp")
      files.insert(static_cast<std::uint16_t>(std::stoul(entry.path().stem().string(), nullptr, 16)));
  for (std::uint16_t id : named) EXPECT_TRUE(files.count(id)) << hex4(id) << " is named but not in res/";
  for (std::uint16_t id : files) EXPECT_TRUE(named.count(id)) << hex4(id) << " is in res/ but named by no gauge";

  const Bytes rc_bytes = file_bytes(res / "zavran.rc");
  const std::string rc(rc_bytes.begin(), rc_bytes.end());
  std::set<std::uint16_t> listed;
  for (std::size_t at = rc.find(" BITMAP "); at != std::string::npos; at = rc.find(" BITMAP ", at + 1))
    listed.insert(static_cast<std::uint16_t>(std::stoul(rc.substr(rc.rfind('\n', at) + 1), nullptr, 16)));
  EXPECT_EQ(listed, named);
  EXPECT_NE(rc.find("\n1 VERSIONINFO\n"), std::string::npos);

  for (std::uint16_t id : named) {
    if (!files.count(id)) continue;
    const panel::Bitmap b = picture(id);
    const Size size = stated_size(id);
    EXPECT_EQ(b.width, size.width) << hex4(id);
    EXPECT_EQ(b.height, size.height) << hex4(id);
  }
}

}  // namespace
}  // namespace zavran::artwork
