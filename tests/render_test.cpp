// Drawing gauges and panels, measured from the rendered pixels: where each
// needle family's tip lands, what hidden elements, see-through pixels, covers
// and icon states do to the picture, how a panel file places and scales its
// gauges, and the errors a panel file earns with its line numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>

#include "panel/core/files/scenario.h"
#include "panel/core/formats/bmp.h"
#include "panel/core/formats/whole_file.h"
#include "panel/core/run/panel.h"
#include "panel/render/png.h"
#include "panel/render/scene.h"
#include "tests/support/gaugepanel_runner.h"

namespace zavran::render {
namespace {

namespace fs = std::filesystem;
using panel::DisplayElement;
using panel::DisplayGauge;
using panel::ElementKind;

// Channels run from 0 to 255 but are held as int, so that near() can subtract them without
// wrapping and a failure prints them as numbers. The defaulted comparison is exact in all four
// channels.
struct Rgba {
  int r, g, b, a;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// GoogleTest finds this by the argument's namespace and prints both colours when an EXPECT_EQ on
// pixels fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Rgba& c) {
  return os << "rgba(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

// A pixel as cairo stores it (premultiplied; the same as straight where opaque).
Rgba pixel(cairo_surface_t* s, int x, int y) {
  // Cairo may still hold drawing back; the flush has to come before the surface's memory is read
  // directly.
  cairo_surface_flush(s);
  // The stride is in bytes and may be wider than the row's pixels, so the row is found in bytes
  // first and then read as 32-bit pixels. Neither x nor y is checked: the caller keeps them within
  // the picture.
  const auto* row = cairo_image_surface_get_data(s) + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(s);
  const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x];
  // The top byte of an RGB24 pixel is unused and may hold anything, so alpha is given as 255 there
  // rather than read.
  const int a = cairo_image_surface_get_format(s) == CAIRO_FORMAT_RGB24 ? 255 : static_cast<int>(p >> 24);
  return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF), a};
}

// Turns a 0xRRGGBB colour into what pixel() returns for an opaque pixel: 0x102030 becomes 16, 32,
// 48 with alpha 255.
Rgba opaque(std::uint32_t rgb) {
  return {static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>(rgb & 0xFF), 255};
}

// The tolerance holds for each channel on its own, alpha included, not for their sum.
bool near(const Rgba& a, const Rgba& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
         std::abs(a.a - b.a) <= tolerance;
}

// The display list with every element but the kept ones hidden.
DisplayGauge only(const DisplayGauge& gauge, std::initializer_list<std::size_t> kept) {
  // Works on a copy and removes nothing, so an element's index in the original list still finds it
  // in the result. Hiding is only ever added: a kept element that was hidden already stays hidden,
  // which the hidden needle test relies on.
  DisplayGauge copy = gauge;
  for (std::size_t i = 0; i < copy.elements.size(); ++i)
    if (std::find(kept.begin(), kept.end(), i) == kept.end()) copy.elements[i].flags |= IMAGE_HIDDEN;
  return copy;
}

// Bitmap and token are both needed, as one needle bitmap can serve several needles of a gauge:
// 0x1003 is looked up on tokens 416 and 418 of the same one. The first match wins.
std::size_t index_of(const DisplayGauge& gauge, ElementKind kind, std::uint16_t bitmap, UINT32 token) {
  for (std::size_t i = 0; i < gauge.elements.size(); ++i) {
    const DisplayElement& e = gauge.elements[i];
    if (e.kind == kind && e.bitmap == bitmap && e.token == token) return i;
  }
  // A miss is recorded as a failure but does not stop the test; the caller goes on with element 0,
  // so the gauge must have at least one element.
  ADD_FAILURE() << gauge.name << " has no element of bitmap " << bitmap << " on token " << token;
  return 0;
}

class Drawing : public ::testing::Test {
 protected:
  // Declared before art, which is built from this panel's module; members are initialised in the
  // order they are declared, so the two must not change places.
  panel::Panel panel{ZAVRAN_MODULE_PATH};
  ModuleArt art{panel.module()};

  // Places the gauge if needed, sets the variables and lets the panel tick before handing out the
  // display list. The variables stay set on the fixture's panel, so a later call in the same test
  // starts from what an earlier one left.
  const DisplayGauge& settle(const std::string& gauge, std::initializer_list<std::pair<UINT32, double>> values,
                             int ticks = 200) {
    const std::vector<std::string> placed = panel.aliases();
    // A test may settle one gauge several times, as the icon test does with each state, so a gauge
    // already there is not placed again.
    if (std::find(placed.begin(), placed.end(), gauge) == placed.end()) panel.place(gauge);
    for (const auto& [token, value] : values) {
      // Tokens known as whole numbers go through set_whole, all others, unknown ones too, through
      // set_real. A value for a whole variable must not be negative, since converting a negative
      // double to UINT32 is undefined.
      if (const auto* v = panel::find_variable(token); v && v->type == panel::VariableType::whole)
        panel.variables().set_whole(token, static_cast<UINT32>(value));
      else panel.variables().set_real(token, value);
    }
    panel.tick(ticks);
    return panel.display(gauge);
  }
};

// ---------------------------------------------------------------------------
// Needles

// The length of a needle: from its pivot to the farthest shown pixel.
double needle_length(const panel::Bitmap& b, PIXPOINT pivot) {
  // Index 0 is the see-through one, so it does not count. Pixel and pivot are both taken by index,
  // which leaves out the half pixel on either side without changing the distance. A blank bitmap
  // has length 0.
  double longest = 0;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      if (b.at(x, y) != 0) longest = std::max(longest, std::hypot(x - pivot.x, y - pivot.y));
  return longest;
}

// How many pixels of a needle's far end make its tip. Their centroid lies on
// the blade's axis whatever the scale, where the single farthest pixel of a
// tapered blade may stand to either side of it.
constexpr double tip_length = 8;

// The centroid of the shown pixels of the needle bitmap in its tip, in the
// bitmap's own pixel coordinates (pixel centres at +0.5).
std::pair<double, double> bitmap_tip(const panel::Bitmap& b, PIXPOINT pivot) {
  // A needle whose farthest pixel is 90 from the pivot has its tip made of the pixels 82 or more
  // away.
  const double from = needle_length(b, pivot) - tip_length;
  double sx = 0, sy = 0, n = 0;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      if (b.at(x, y) != 0 && std::hypot(x - pivot.x, y - pivot.y) >= from) {
        sx += x + 0.5;
        sy += y + 0.5;
        n += 1;
      }
  // The farthest pixel itself always meets the threshold, so n is at least 1 for a bitmap that
  // shows anything; a blank one would give 0/0, not a number.
  return {sx / n, sy / n};
}

// The coverage-weighted centroid of the drawn pixels at least from pixels from
// (cx, cy).
std::pair<double, double> drawn_tip(cairo_surface_t* s, double cx, double cy, double from) {
  // Alpha is the weight, so a half-covered pixel on a smoothed edge counts half and the centroid
  // is finer than one pixel. The picture must hold the needle alone, or other drawn pixels would
  // pull the result away.
  double sx = 0, sy = 0, n = 0;
  for (int y = 0; y < cairo_image_surface_get_height(s); ++y)
    for (int x = 0; x < cairo_image_surface_get_width(s); ++x) {
      const int a = pixel(s, x, y).a;
      // When nothing is drawn that far out, the sums stay 0 and the result is not a number. The
      // distance check against it then compares false, so a needle that is missing fails the test.
      if (a == 0 || std::hypot(x + 0.5 - cx, y + 0.5 - cy) < from) continue;
      sx += a * (x + 0.5);
      sy += a * (y + 0.5);
      n += a;
    }
  return {sx / n, sy / n};
}

// Finds the tip in the needle's own bitmap, works out by trigonometry where it belongs on the
// face, and compares that with the centroid measured in the drawn picture. The direction is read
// from the display list, so what is tested is the drawing, not how a value becomes a direction.
TEST_F(Drawing, EachNeedleFamilysTipLandsWhereItsDirectionPoints) {
  const struct {
    const char* name;
    const char* gauge;
    std::uint16_t bitmap;
    UINT32 token;
    double value;
  } cases[] = {
      {"short needle at 0 rpm", "Tachometer 1", 0x1703, 390, 0},
      {"short needle at 2400 rpm", "Tachometer 1", 0x1703, 390, 2400},
      {"short needle at 7300 rpm", "Tachometer 2", 0x1703, 429, 7300},
      {"long needle at 2400 rpm", "Tachometer 1", 0x1706, 390, 2400},
      {"long needle at 1730 rpm", "Tachometer 3", 0x1706, 468, 1730},
      {"long needle of the manifold gauge at 1200", "Manifold Pressure 1", 0x1303, 391, 3306},
      {"long needle of the airspeed indicator", "Airspeed", 0x1203, 61, 189},
      {"long needle of the vertical speed indicator, descending", "Vertical Speed Indicator", 0x1903, 65, -1280},
      {"altimeter's short needle at 3700 m", "Altimeter", 0x1106, 74, 12139.1},
      {"broad needle of the coolant gauge at 100 C", "Coolant Temperature 2", 0x1603, 456, 672},
      {"broad needle of the fuel gauge, a quarter full", "Fuel Quantity", 0x1403, 389, 0.25},
      {"broad needle of the G meter at -1 g", "G-Force", 0x1503, 351, -641},
      {"volts needle at 20 V", "Volt/Amp", 0x1803, 752, 20},
      {"small needle, engine temperature 50 C", "Engine 1 Temp/Press", 0x1003, 416, 582},
      {"small needle, right pressure", "Engine 1 Temp/Press", 0x1003, 418, 20000},
      {"small needle, left pressure at 1", "Engine 4 Temp/Press", 0x1003, 542, 2097},
  };
  for (const auto& c : cases) {
    // A panel of its own for each case, rather than the fixture's, so that no variable or needle
    // position carries over from the case before.
    panel::Panel p(ZAVRAN_MODULE_PATH);
    ModuleArt a(p.module());
    p.place(c.gauge);
    p.variables().set_real(c.token, c.value);
    // The direction is read after the ticks and the picture made from the same display list, so
    // both sides of the comparison speak of the same moment.
    p.tick(300);
    const DisplayGauge& gauge = p.display(c.gauge);
    const std::size_t i = index_of(gauge, ElementKind::needle, c.bitmap, c.token);
    const DisplayElement& e = gauge.elements[i];
    const panel::Bitmap& b = a.bitmap(c.bitmap);
    const auto [tx, ty] = bitmap_tip(b, e.pivot);
    const double from = needle_length(b, e.pivot) - tip_length;
    // Where the tip belongs in face pixels: the bitmap's +x along the direction,
    // its +y along the direction turned a quarter clockwise.
    const double d = e.direction * std::numbers::pi / 180;
    // The tip relative to the centre of the pivot's pixel: along is measured on the bitmap's x
    // axis, across on its y axis.
    const double along = tx - (e.pivot.x + 0.5), across = ty - (e.pivot.y + 0.5);
    // Direction 0 points up and grows clockwise. With along 80 and across 0, direction 0 puts the
    // tip 80 pixels above the hub, and direction 90 puts it 80 pixels to the right, y growing
    // downwards.
    const double fx = e.position.x + 0.5 + along * std::sin(d) + across * std::cos(d);
    const double fy = e.position.y + 0.5 - along * std::cos(d) + across * std::sin(d);
    for (const double scale : {1.0, 2.0, 0.6}) {
      // Everything but the one needle is hidden, so any pixel with alpha belongs to it.
      const Surface s = picture_of_gauge(a, only(gauge, {i}), scale);
      // The factor is taken from the picture made, not from the scale asked for: 251 pixels at 0.6
      // would be 150.6, and a picture has whole pixels. Using 0.6 itself would shift the expected
      // tip a little.
      const double sx = cairo_image_surface_get_width(s.get()) / 251.0;
      const double sy = cairo_image_surface_get_height(s.get()) / 251.0;
      // The hub and the threshold are in face pixels and have to be scaled like the picture, so
      // that the same part of the blade is measured at each scale.
      const auto [x, y] = drawn_tip(s.get(), (e.position.x + 0.5) * sx, (e.position.y + 0.5) * sy, from * sx);
      // The limit is 1.5 pixels of the drawn picture, whichever the scale.
      EXPECT_LE(std::hypot(x - fx * sx, y - fy * sy), 1.5)
          << c.name << " at scale " << scale << ": direction " << e.direction << ", expected the tip at (" << fx * sx
          << ", " << fy * sy << "), drawn at (" << x << ", " << y << ")";
    }
  }
}

// A child needle must be drawn even when its parent is hidden, and the hidden parent itself must
// leave no trace.
TEST_F(Drawing, AHiddenNeedleLeavesNoPixelAndItsChildIsDrawn) {
  // Volts shown: the amperes needle (the volts needle's parent) is hidden.
  const DisplayGauge& gauge = settle("Volt/Amp", {{752, 24}, {352, 20000}});
  const std::size_t amps = index_of(gauge, ElementKind::needle, 0x1806, 352);
  const std::size_t volts = index_of(gauge, ElementKind::needle, 0x1803, 752);
  // The case is worth nothing unless the display list really has the parent hidden and the child
  // shown, so both are asserted before anything is drawn.
  ASSERT_TRUE(gauge.elements[amps].hidden());
  ASSERT_FALSE(gauge.elements[volts].hidden());

  // only() does not clear the hidden bit of an element it keeps, so this list has no visible
  // element at all and the picture should stay wholly see-through.
  const Surface hidden = picture_of_gauge(art, only(gauge, {amps}), 1);
  int drawn = 0;
  for (int y = 0; y < 251; ++y)
    for (int x = 0; x < 251; ++x) drawn += pixel(hidden.get(), x, y).a != 0;
  EXPECT_EQ(drawn, 0) << "pixels of the hidden amperes needle";

  // One list keeps the hidden parent, the other does not name it; the two pictures have to agree
  // pixel for pixel.
  const Surface child = picture_of_gauge(art, only(gauge, {amps, volts}), 1);
  const Surface alone = picture_of_gauge(art, only(gauge, {volts}), 1);
  int shown = 0, differ = 0;
  for (int y = 0; y < 251; ++y)
    for (int x = 0; x < 251; ++x) {
      shown += pixel(child.get(), x, y).a != 0;
      differ += pixel(child.get(), x, y) != pixel(alone.get(), x, y);
    }
  // Two empty pictures would also differ nowhere, so the needle must be seen to be there.
  EXPECT_GT(shown, 300) << "the volts needle, drawn below its hidden parent";
  EXPECT_EQ(differ, 0);
}

TEST_F(Drawing, SeeThroughPixelsAreIndexZeroWhereFlagBitZeroIsSet) {
  const DisplayGauge& gauge = settle("Tachometer 1", {{390, 0}});
  // Element 0 is the gauge's face, drawn first and below the rest.
  const panel::Bitmap& face = art.bitmap(gauge.elements[0].bitmap);
  ASSERT_EQ(face.at(0, 0), 0) << "the face's corner is see-through";
  const Surface shown = picture_of_gauge(art, gauge, 1);
  // Premultiplied, a fully see-through pixel is 0 in all four channels.
  EXPECT_EQ(pixel(shown.get(), 0, 0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(pixel(shown.get(), 60, 190), opaque(face.colour(60, 190))) << "the face away from the needles";

  // Without the bit, index 0 is drawn: pure black.
  DisplayGauge solid = gauge;
  // The bit is cleared on a copy and for all elements; the list from the panel stays as it was for
  // the comparison above.
  for (DisplayElement& e : solid.elements) e.flags &= ~IMAGE_USE_TRANSPARENCY;
  const Surface black = picture_of_gauge(art, solid, 1);
  // Black as before in its colour channels, but the alpha of 255 tells drawn black from nothing
  // drawn.
  EXPECT_EQ(pixel(black.get(), 0, 0), (Rgba{0, 0, 0, 255}));
}

// Looks at one pixel for each gauge, the needle's hub: a needle always passes through it whatever
// its direction, so a needle drawn above its cover would show there.
TEST_F(Drawing, CoversLieOverNeedles) {
  const struct {
    const char* gauge;
    std::uint16_t needle, cover;
    UINT32 token;
    double value;
  } cases[] = {
      {"Coolant Temperature 1", 0x1603, 0x1606, 417, 582},
      {"Fuel Quantity", 0x1403, 0x1406, 389, 0.5},
      {"Engine 1 Temp/Press", 0x1003, 0x1006, 416, 672},
      {"Volt/Amp", 0x1803, 0x1809, 752, 10},
  };
  for (const auto& c : cases) {
    const DisplayGauge& gauge = settle(c.gauge, {{c.token, c.value}});
    const DisplayElement& needle = gauge.elements[index_of(gauge, ElementKind::needle, c.needle, c.token)];
    const panel::Bitmap& cover = art.bitmap(c.cover);
    // The needle's position is in face pixels and is used unchanged in the cover's bitmap, which
    // works because these covers start at the face's top left corner.
    const int x = needle.position.x, y = needle.position.y;
    // Were the cover see-through here, the needle would rightly show and the colour check below
    // would mean nothing.
    ASSERT_NE(cover.at(x, y), 0) << c.gauge << ": the cover shows over the needle's hub";
    const Surface s = picture_of_gauge(art, gauge, 1);
    EXPECT_EQ(pixel(s.get(), x, y), opaque(cover.colour(x, y))) << c.gauge;
  }
}

// Runs the states one after another on one panel, so each picture also has to replace the one
// before it. Fuel-Selector goes through 0, 2, 3 and 1, showing that its pictures are not in the
// order of its values.
TEST_F(Drawing, IconStatesSwitchPictures) {
  const struct {
    const char* gauge;
    UINT32 token;
    double value;
    std::uint16_t shown;  // the state's bitmap
  } cases[] = {
      {"Landing Gear", 331, 0, 0x2003},  {"Landing Gear", 331, 1, 0x2004},  {"Fuel-Selector", 307, 0, 0x2103},
      {"Fuel-Selector", 307, 2, 0x2104}, {"Fuel-Selector", 307, 3, 0x2105}, {"Fuel-Selector", 307, 1, 0x2106},
  };
  for (const auto& c : cases) {
    // One tick is enough for an icon to take its new state, where the needle tests wait for
    // hundreds.
    const DisplayGauge& gauge = settle(c.gauge, {{c.token, c.value}}, 1);
    const Surface s = picture_of_gauge(art, gauge, 1);
    // Every shown pixel of the state's picture is on top; the other states'
    // pictures show nowhere their own.
    const panel::Bitmap& b = art.bitmap(c.shown);
    int wrong = 0, checked = 0;
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x)
        if (b.at(x, y) != 0) {
          ++checked;
          wrong += pixel(s.get(), x, y) != opaque(b.colour(x, y));
        }
    // A picture with hardly any shown pixels would match too easily, so at least 201 must have
    // been compared.
    EXPECT_GT(checked, 200) << c.gauge << " state picture " << c.shown;
    EXPECT_EQ(wrong, 0) << c.gauge << " at " << c.value;
  }
  // The switch of the volt/ammeter, a small icon away from the origin.
  const DisplayGauge& meter = settle("Volt/Amp", {}, 1);
  // This icon is found by token 0. No values are set for it; the gauge is placed and ticked once,
  // and the icon shows its first state.
  const std::size_t sw = index_of(meter, ElementKind::icon, 0x180C, 0);
  const DisplayElement& e = meter.elements[sw];
  const panel::Bitmap& state0 = art.bitmap(0x180C);
  const Surface s = picture_of_gauge(art, meter, 1);
  for (int y = 0; y < state0.height; ++y)
    for (int x = 0; x < state0.width; ++x) {
      if (state0.at(x, y) == 0) continue;
      // Bitmap pixels are moved by the icon's position on the face. The assertion stops at the
      // first wrong pixel instead of reporting each one.
      ASSERT_EQ(pixel(s.get(), e.position.x + x, e.position.y + y), opaque(state0.colour(x, y))) << x << "," << y;
    }
}

// ---------------------------------------------------------------------------
// Panels

class PanelFiles : public ::testing::Test {
 protected:
  // Process id and test name together make the folder's name, so tests running at the same time in
  // separate processes do not overwrite or remove each other's files.
  void SetUp() override {
    directory = fs::path(::testing::TempDir()) / ("render_test_" + std::to_string(getpid()) + "_" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(directory);
  }
  void TearDown() override { fs::remove_all(directory); }

  // An existing file of that name is replaced. The stream is a temporary, closed at the end of its
  // statement, so the text is complete on disk before the path is returned.
  std::string write(const std::string& name, const std::string& text) {
    const fs::path path = directory / name;
    std::ofstream(path) << text;
    return path.string();
  }

  static std::string panel_text(const std::string& window_lines) {
    return "[Window Titles]\nWindow00=Main\n[Window00]\n" + window_lines;
  }

  // Strict by default: lenient is left as SceneOptions sets it, and tests that want warnings
  // instead of errors turn it on themselves.
  SceneOptions options(double scale = panel::default_panel_scale) const {
    return {.module_path = ZAVRAN_MODULE_PATH, .scale = scale};
  }

  fs::path directory;
};

// The gauge drawn on its own over the backdrop colour, for comparison.
Rgba over_backdrop(cairo_surface_t* gauge, int x, int y, std::uint32_t backdrop) {
  const Rgba g = pixel(gauge, x, y);
  const Rgba b = opaque(backdrop);
  // The gauge's colour is premultiplied, so it is added as it is and the backdrop fills what alpha
  // leaves; the 127 rounds to nearest. With a gauge channel of 100, alpha 155 and a backdrop of
  // 50, it is 100 + (5000 + 127) / 255 = 120.
  const auto mix = [&](int gc, int bc) { return gc + (bc * (255 - g.a) + 127) / 255; };
  return {mix(g.r, b.r), mix(g.g, b.g), mix(g.b, b.b), 255};
}

// Checks the rectangles as numbers first, then the pixels: each gauge in the window must look like
// the same gauge drawn alone at the same size over the backdrop.
TEST_F(PanelFiles, PlacesAndScalesGaugesAndClipsThemToTheWindow) {
  const std::string path = write("panel.cfg", panel_text("size_mm=300,200\n"
                                                         "gauge00=ZAVRAN!Tachometer 1, 10, 20\n"
                                                         "gauge01=zavran!Coolant Temperature 1, 150, 20\n"
                                                         "gauge02=ZAVRAN!Tachometer 1, -40, 120, 100, 50\n"));
  PanelScene scene(path, options());
  ASSERT_EQ(scene.placed().size(), 3u);
  // 300 by 200 units at 2.51 pixels a unit are 753 by 502.
  EXPECT_EQ(scene.width(), 753);
  EXPECT_EQ(scene.height(), 502);
  // The default width (100 mm) at the default scale is the picture's 251 pixels.
  EXPECT_EQ(scene.placed()[0].rect, (PixelRect{25, 50, 251, 251}));
  // 60 mm, the height keeping the picture's aspect.
  EXPECT_EQ(scene.placed()[1].rect, (PixelRect{376, 50, 151, 151}));
  // The edges are rounded, not the size: left is -100.4 and right 150.6, so x is -100 and the
  // width 151 + 100 = 251; top is 301.2 and bottom 426.7, so the height is 427 - 301 = 126.
  EXPECT_EQ(scene.placed()[2].rect, (PixelRect{-100, 301, 251, 126}));
  EXPECT_EQ(scene.placed()[2].alias, "Tachometer 1 (gauge02)") << "a second placement of one name";

  // Both variables are set on each panel, and the ticks come before the drawing, so the needles in
  // the frame and in the single gauges are at the same place.
  for (panel::Panel* p : scene.panels()) {
    p->variables().set_real(390, 2400);
    p->variables().set_real(417, 600);
    p->tick(200);
  }
  cairo_surface_t* frame = scene.draw();
  const std::uint32_t backdrop = Backdrop{}.colour;
  // The nearest gauge starts at 25, 50, so nothing but the backdrop can be here.
  EXPECT_EQ(pixel(frame, 3, 3), opaque(backdrop));

  panel::Panel& p = *scene.panels()[0];
  ModuleArt art(p.module());
  const struct {
    const char* alias;
    PixelRect rect;
  } views[] = {{"Tachometer 1", scene.placed()[0].rect},
               {"Coolant Temperature 1", scene.placed()[1].rect},
               {"Tachometer 1 (gauge02)", scene.placed()[2].rect}};
  for (const auto& v : views) {
    // The same gauge drawn alone at the same size, over the same colour.
    Surface alone = make_surface(CAIRO_FORMAT_ARGB32, v.rect.width, v.rect.height);
    Context cr = make_context(alone.get());
    // The same display list and size as in the window, but moved to the picture's origin, so
    // nothing is cut off and pixel x, y here stands at v.rect.x + x, v.rect.y + y of the frame.
    draw_gauge(cr.get(), view_of(art, p.display(v.alias), {0, 0, v.rect.width, v.rect.height}));
    int compared = 0, differ = 0;
    for (int y = 0; y < v.rect.height; ++y)
      for (int x = 0; x < v.rect.width; ++x) {
        const int fx = v.rect.x + x, fy = v.rect.y + y;
        if (fx < 0 || fy < 0 || fx >= scene.width() || fy >= scene.height()) continue;  // clipped
        ++compared;
        // Turning a needle onto an opaque and onto a see-through picture
        // rounds a little differently.
        differ += !near(pixel(frame, fx, fy), over_backdrop(alone.get(), x, y, backdrop), 3);
      }
    // Guards against comparing next to nothing once the clipped part is skipped. The third gauge
    // has the least left, 151 of its 251 columns by 126 rows, or 19026 pixels.
    EXPECT_GT(compared, 10000) << v.alias;
    EXPECT_EQ(differ, 0) << v.alias << " of " << compared << " pixels";
  }
}

TEST_F(PanelFiles, SeeThroughPixelsShowTheBackgroundBehind) {
  // A background beside the panel file: here a needle picture, 97x19, whose
  // aspect sets the window's height.
  fs::copy_file(fs::path(ZAVRAN_SOURCE_DIR) / "res" / "1703.bmp", directory / "Plate.BMP");
  // The background is named in small letters though the file is Plate.BMP, so it has to be found
  // without regard to case.
  const std::string path = write("panel.cfg", panel_text("size_mm=194\nfile=plate.bmp\n"
                                                         "gauge00=ZAVRAN!Landing Gear, 0, 0, 38\n"));
  PanelScene scene(path, options(1));
  EXPECT_EQ(scene.width(), 194);
  // Only a width is given, so the height follows the picture: 194 * 19 / 97 = 38.
  EXPECT_EQ(scene.height(), 38);
  for (panel::Panel* p : scene.panels()) p->tick();
  cairo_surface_t* frame = scene.draw();
  std::ifstream in(directory / "Plate.BMP", std::ios::binary);
  const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  // The file is decoded again by the test itself, to know which colours ought to show through.
  const panel::Bitmap plate = panel::read_bitmap(bytes);
  // The gear's corner is see-through: the background shows, scaled up twice.
  // The plate's pixel (2, 9) stands at (4..5, 18..19) of the window.
  const Rgba behind = opaque(plate.colour(2, 9));
  EXPECT_TRUE(near(pixel(frame, 4, 18), behind, 8)) << pixel(frame, 4, 18) << " vs " << behind;
  // Beside the gauge, the background alone.
  EXPECT_TRUE(near(pixel(frame, 150, 18), opaque(plate.colour(75, 9)), 8)) << pixel(frame, 150, 18);
}

// One scene is drawn again and again while its state changes, and each frame must equal a picture
// made from nothing. Whatever the scene keeps between frames therefore shows as a difference as
// soon as it is out of date.
TEST_F(PanelFiles, FramesFollowTheStateAndMatchAPlainDrawing) {
  // Overlapping gauges: the second lies over the first's needles, so the
  // kept base must not hold its face.
  const std::string path = write("panel.cfg", panel_text("size_mm=260,160\n"
                                                         "gauge00=ZAVRAN!Tachometer 1, 5, 5\n"
                                                         "gauge01=ZAVRAN!Volt/Amp, 60, 40\n"
                                                         "gauge02=ZAVRAN!Landing Gear, 160, 5\n"));
  PanelScene scene(path, options(1.5));
  // All three gauges name the same module, so they are on this one panel.
  panel::Panel& p = *scene.panels()[0];
  ModuleArt art(p.module());
  const struct {
    const char* name;
    std::function<void()> change;
  } steps[] = {
      {"first frame", [&] { p.variables().set_real(390, 1200); }},
      {"needles moved", [&] { p.variables().set_real(390, 3100); }},
      {"gear down: an icon in the base changes", [&] { p.variables().set_real(331, 1); }},
      {"amperes shown: hidden bits change", [&] { p.click("Volt/Amp", 85, 210); }},
      {"volts again", [&] { p.click("Volt/Amp", 85, 210); }},
  };
  // The steps build on each other and their order matters: the second click undoes the first, and
  // the gear stays down once it is down.
  for (const auto& step : steps) {
    step.change();
    p.tick(30);
    cairo_surface_t* frame = scene.draw();
    // The plain picture has the frame's size and format and is filled with the backdrop first, so
    // that even pixels beside the gauges can be compared exactly.
    Surface plain = make_surface(CAIRO_FORMAT_RGB24, scene.width(), scene.height());
    Context cr = make_context(plain.get());
    const std::uint32_t c = Backdrop{}.colour;
    cairo_set_source_rgb(cr.get(), (c >> 16) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
    cairo_paint(cr.get());
    // Drawn in the order the scene placed them, which decides what lies on top where gauges
    // overlap.
    for (const auto& placed : scene.placed()) draw_gauge(cr.get(), view_of(art, p.display(placed.alias), placed.rect));
    int differ = 0;
    for (int y = 0; y < scene.height(); ++y)
      for (int x = 0; x < scene.width(); ++x) differ += pixel(frame, x, y) != pixel(plain.get(), x, y);
    EXPECT_EQ(differ, 0) << step.name;
  }
}

TEST_F(PanelFiles, ErrorsNameTheFileAndLine) {
  // The fixture module gets a name of its own beside the panel file, where the line with
  // Bare!Fixture finds it.
  fs::copy_file(fs::path(ZAVRAN_FIXTURE_DIR) / "no_pictures.gau", directory / "Bare.gau");
  fs::create_directory(directory / "pictures");
  std::ofstream(directory / "huge.bmp").close();
  // 65 MiB is 68157440 bytes, just above the 67108864 that 4096 * 4096 pixels of 4 bytes take. The
  // file must exist before it can be resized, hence the empty one made above.
  fs::resize_file(directory / "huge.bmp", 65u << 20);  // beyond 4096x4096 at 32 bits a pixel
  const std::string gauges =
      "size_mm=300,200\n"                    // line 4
      "gauge00=ZAVRAN!Tachometer 1, 0, 0\n"  // line 5
      "gauge01=ZAVRAN!Tachometer 9, 0, 0\n"  // line 6
      "gauge02=NOSUCH!Tachometer 1, 0, 0\n"  // line 7
      "gauge03=ZAVRAN!Altimeter, 120, 0\n";  // line 8
  const struct {
    const char* name;
    std::string text;
    const char* says;  // the first error, after "FILE:"
  } cases[] = {
      {"unknown gauge", panel_text(gauges), "6: no gauge named \"Tachometer 9\" in "},
      {"unknown module", panel_text("size_mm=300,200\ngauge00=NOSUCH!Tachometer 1, 0, 0\n"), "5: no module NOSUCH"},
      {"missing background", panel_text("size_mm=300,200\nfile=absent.bmp\n"),
       "5: background absent.bmp is not there beside the panel file"},
      {"a background that is no bitmap", panel_text("size_mm=300,200\nfile=panel.cfg\n"),
       "5: background panel.cfg: not a .bmp file"},
      {"a background far larger than any", panel_text("size_mm=300,200\nfile=huge.bmp\n"),
       "5: background huge.bmp is too large for a background picture"},
      {"a background that is a folder", panel_text("size_mm=300,200\nfile=pictures\n"),
       "5: background pictures is not there beside the panel file"},
      {"a gauge whose picture is missing", panel_text("size_mm=300,200\ngauge00=Bare!Fixture, 0, 0, 50\n"),
       "5: gauge \"Fixture\": element 1 (static image) names bitmap 0x1700"},
      {"no height", panel_text("size_mm=300\n"), "4: size_mm gives no height and the window has no background"},
      {"a window too large", panel_text("size_mm=90000,90000\n"), "4: the window would be"},
      // Its face alone would have taken 2.5 GB.
      {"a gauge too large", panel_text("size_mm=300,200\ngauge00=ZAVRAN!Tachometer 1, 0, 0, 10000\n"),
       "5: \"Tachometer 1\" would be 25100x25100 pixels, beyond the 16384 a side"},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same panel.cfg, so the path in the messages does not change.
    const std::string path = write("panel.cfg", c.text);
    try {
      // The constructor does the checking and throws; reaching the next statement means that a bad
      // file was accepted.
      PanelScene scene(path, options());
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const panel::PanelConfigError& e) {
      const std::string message = e.what();
      // rfind from position 0 asks whether the message starts with the file, the line and the
      // words, not whether they occur somewhere in it.
      EXPECT_EQ(message.rfind(path + ":" + c.says, 0), 0u) << c.name << ": " << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << c.name;
    }
  }

  // Leniently: a warning for each bad line, the rest drawn.
  SceneOptions lenient = options();
  lenient.lenient = true;
  const std::string path = write("panel.cfg", panel_text(gauges));
  PanelScene scene(path, lenient);
  ASSERT_EQ(scene.warnings().size(), 2u);
  EXPECT_EQ(scene.warnings()[0].rfind(path + ":6: ", 0), 0u) << scene.warnings()[0];
  EXPECT_EQ(scene.warnings()[1].rfind(path + ":7: ", 0), 0u) << scene.warnings()[1];
  ASSERT_EQ(scene.placed().size(), 2u);
  EXPECT_EQ(scene.placed()[1].alias, "Altimeter");
}

// The size is known before anything is drawn: 100000 units at 2.51 are 251000 pixels, far beyond
// the 16384 a side may have, while the height of 10 units is a mere 25.
TEST_F(PanelFiles, AGaugeTooLargeToDrawIsSkippedLeniently) {
  SceneOptions lenient = options();
  lenient.lenient = true;
  const std::string path = write("panel.cfg", panel_text("size_mm=300,200\n"
                                                         "gauge00=ZAVRAN!Airspeed, 0, 0, 100000, 10\n"
                                                         "gauge01=ZAVRAN!Altimeter, 100, 0\n"));
  PanelScene scene(path, lenient);
  ASSERT_EQ(scene.warnings().size(), 1u);
  EXPECT_EQ(scene.warnings()[0].rfind(path + ":5: \"Airspeed\" would be 251000x25 pixels", 0), 0u) << scene.warnings()[0];
  ASSERT_EQ(scene.placed().size(), 1u);
  // A gauge left out of the picture must be left off the panel too, or it would go on running
  // unseen.
  EXPECT_EQ(scene.panels()[0]->aliases(), std::vector<std::string>{"Altimeter"}) << "the skipped gauge is not placed";
  EXPECT_NE(scene.draw(), nullptr);
}

// The module given with the command is found by its own name; any other name is looked for beside
// the panel file, and one found nowhere gives no value rather than an error.
TEST_F(PanelFiles, FindsModulesBesideThePanelFileAnyCase) {
  fs::copy_file(ZAVRAN_MODULE_PATH, directory / "Other.GAU");
  const std::string command_module = ZAVRAN_MODULE_PATH;
  EXPECT_EQ(panel::find_module({}, "ZAVRAN", directory.string(), command_module), command_module)
      << "the command's module";
  EXPECT_EQ(panel::find_module({}, "zavran", directory.string(), command_module), command_module) << "letter case aside";
  // The path returned has the file's name as it is spelt on disk, not as it was asked for.
  EXPECT_EQ(panel::find_module({}, "other", directory.string(), command_module), (directory / "Other.GAU").string());
  EXPECT_EQ(panel::find_module({}, "absent", directory.string(), command_module), std::nullopt);
}

// What counts is the file, not its name or content: the link leads to the module itself and shares
// its panel, while a copy with the same bytes gets a second one.
TEST_F(PanelFiles, OneModuleFileByTwoNamesIsLoadedOnce) {
  fs::create_symlink(ZAVRAN_MODULE_PATH, directory / "Alias.gau");
  fs::copy_file(ZAVRAN_MODULE_PATH, directory / "Copy.gau");
  const std::string path = write("panel.cfg", panel_text("size_mm=300,100\n"
                                                         "gauge00=ZAVRAN!Tachometer 1, 0, 0\n"
                                                         "gauge01=Alias!Tachometer 2, 100, 0\n"
                                                         "gauge02=Copy!Tachometer 3, 200, 0\n"));
  PanelScene scene(path, options(1));
  const std::vector<panel::Panel*> panels = scene.panels();
  ASSERT_EQ(panels.size(), 2u) << "the module and its copy";
  // Gauges of both names stand on one panel, in the order of their lines.
  EXPECT_EQ(panels[0]->aliases(), (std::vector<std::string>{"Tachometer 1", "Tachometer 2"}));
  EXPECT_EQ(panels[1]->aliases(), (std::vector<std::string>{"Tachometer 3"}));
}

// A window of two modules runs each line on both panels: a line naming a
// placed gauge acts on the panel that holds it, a place line on the first whose
// module has the gauge, and a check of the lines says what running them would.
TEST_F(PanelFiles, ALineNamingAGaugeActsOnThePanelThatHoldsIt) {
  fs::copy_file(ZAVRAN_MODULE_PATH, directory / "Copy.gau");
  const std::string path = write("panel.cfg", panel_text("size_mm=300,100\n"
                                                         "gauge00=ZAVRAN!Tachometer 1, 0, 0\n"
                                                         "gauge01=Copy!Volt/Amp, 100, 0\n"));
  PanelScene scene(path, options(1));
  const std::vector<panel::Panel*> panels = scene.panels();
  ASSERT_EQ(panels.size(), 2u);
  const std::vector<std::string> lines = {
      "click Volt/Amp 90 215", "place Airspeed as A", "show Volt/Amp", "remove \"Tachometer 1\"",
      "click A 1 1",           "set 61 100",          "tick 2"};
  std::vector<panel::ScenarioCheck> checks;
  for (panel::Panel* p : panels) checks.emplace_back(*p);
  // Pointers into the vector are taken only after it is filled; a later emplace_back could move
  // the checks and leave the pointers dangling.
  std::vector<panel::ScenarioCheck*> window{&checks[0], &checks[1]};
  for (panel::ScenarioCheck& c : checks) c.set_window(window);
  std::ostringstream out;
  for (const std::string& line : lines) {
    // Checked before it is run, on both panels, so a check that refuses a line which running
    // accepts is caught here.
    for (panel::ScenarioCheck& c : checks) EXPECT_NO_THROW(c.check_line(line)) << "checking " << line;
    for (panel::Panel* p : panels) {
      panel::Scenario scenario(*p, out);
      // The window has to be set before the line runs: it tells a scenario about the other panel,
      // without which a line naming a gauge held there could not be told from a mistake.
      scenario.set_window(panels);
      EXPECT_NO_THROW(scenario.run_line(line)) << line;
    }
  }
  // The tachometer was removed, and Airspeed went to the first panel alone although both modules
  // have it.
  EXPECT_EQ(panels[0]->aliases(), std::vector<std::string>{"A"});
  EXPECT_EQ(panels[1]->aliases(), std::vector<std::string>{"Volt/Amp"});
  const std::string shown = out.str();
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1) << "one show, of the panel that holds it";
  EXPECT_NE(shown.find("\"clicks\": [{\"x\": 90, \"y\": 215"), std::string::npos) << shown;
  // tick names no gauge, so it acts on each panel once; two ticks and not four show that a line is
  // not run twice on the same panel.
  for (panel::Panel* p : panels) EXPECT_EQ(p->ticks(), 2u);
  // An alias taken on one panel is taken for the window.
  panel::Scenario first(*panels[0], out);
  first.set_window(panels);
  // The alias is in use on the second panel, yet the first refuses it, and so does the check.
  EXPECT_THROW(first.run_line("place Airspeed as Volt/Amp"), std::invalid_argument);
  EXPECT_THROW(checks[0].check_line("place Airspeed as Volt/Amp"), std::invalid_argument);
}

// A gauge a scenario places, which no line of the panel file puts anywhere,
// is drawn at the window's top left at its default width, over the others;
// render draws those of its place lines (placed_by_lines), not of its placed.
TEST_F(PanelFiles, AGaugeLinesPlaceIsDrawnAtTheWindowsTopLeft) {
  const std::string path = write("panel.cfg", panel_text("size_mm=300,200\ngauge00=ZAVRAN!Airspeed, 150, 50\n"));
  PanelScene scene(path, options(1));
  // The panel file's gauge starts at 150, 50, so this pixel is bare backdrop before the adoption
  // and serves as the mark to compare with.
  const Rgba empty = pixel(scene.draw(), 40, 40);
  scene.panels().front()->place("Tachometer 1", "T");
  scene.panels().front()->place("Tachometer 2", "U");
  // The scene asks this for a placed gauge it does not draw yet; U is refused, so it stays on the
  // panel without being shown.
  const auto adopts = [](const std::string& alias) { return alias == "T"; };
  scene.adopt_placed(adopts);
  ASSERT_EQ(scene.placed().size(), 2u) << "T alone";
  const auto& adopted = scene.placed().back();
  EXPECT_EQ(adopted.alias, "T");
  EXPECT_EQ(adopted.rect, (PixelRect{.x = 0, .y = 0, .width = 100, .height = 100})) << "100 mm at one pixel a unit";
  EXPECT_NE(pixel(scene.draw(), 40, 40), empty) << "the tachometer's face";
  // Adopting again must add nothing, so it can be repeated after further lines have run.
  scene.adopt_placed(adopts);
  EXPECT_EQ(scene.placed().size(), 2u) << "adopted once";
  // The word place counts in any letter case and the alias wins over the gauge's name. A longer
  // word such as placed and a name with an unclosed quote are passed over without an error.
  EXPECT_EQ(panel::placed_by_lines("place Airspeed\nPLACE \"Tachometer 1\" as T\nplaced Altimeter\nplace \"\n"),
            (std::vector<std::string>{"Airspeed", "T"}));
}

// The width is the rounded right edge less the rounded left one, so neighbours neither overlap nor
// leave a gap. For the negative case, top -7.53 gives -8 and bottom 117.97 gives 118, a height of
// 126, where 50 * 2.51 alone would round the same but -3 shifts the edges.
TEST(GaugeRects, EdgesRoundOnTheirOwn) {
  const struct {
    const char* name;
    int x, y;
    double w, h, scale;
    PixelRect rect;
  } cases[] = {
      {"100 mm at the default scale", 0, 0, 100, 100, 2.51, {0, 0, 251, 251}},
      {"side by side stay side by side", 100, 0, 100, 100, 2.51, {251, 0, 251, 251}},
      {"a fraction of a unit tall", 10, 10, 60, 60, 2.51, {25, 25, 151, 151}},
      {"negative positions", -40, -3, 100, 50, 2.51, {-100, -8, 251, 126}},
      {"never empty", 0, 0, 1, 1, 0.1, {0, 0, 1, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(panel::gauge_rect(c.x, c.y, c.w, c.h, c.scale), c.rect) << c.name;
}

// Both limits are inclusive. 16384 x 3906 is 63995904 pixels and 8000 x 8000 exactly 64 million,
// so both pass; one more row of 8000 is refused though each side is short enough.
TEST(PictureSizes, PicturesBeyondTheLimitsAreRefusedBeforeTheyAreMade) {
  const struct {
    const char* name;
    int width, height;
    bool refused;
  } cases[] = {
      {"the example panel", 2359, 728, false},  {"the longest side", 16384, 3906, false},
      {"a pixel longer", 16385, 1, true},       {"a pixel taller", 1, 16385, true},
      {"64 million pixels", 8000, 8000, false}, {"a row more", 8000, 8001, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(panel::oversize(c.width, c.height).has_value(), c.refused) << c.name;
    if (!c.refused) continue;
    // The refusal has to come as a RenderError with the size in its text, from the check and not
    // from a failed allocation.
    try {
      make_surface(CAIRO_FORMAT_ARGB32, c.width, c.height);
      ADD_FAILURE() << c.name << ": made";
    } catch (const RenderError& e) {
      EXPECT_EQ(std::string(e.what()), "cannot make a picture of " + std::to_string(c.width) + "x" +
                                           std::to_string(c.height) +
                                           " pixels, beyond the 16384 a side or 64 million in all that a picture "
                                           "may have")
          << c.name;
    }
  }
}

// ---------------------------------------------------------------------------
// PNG and the command

TEST(Png, EncodesOpaqueAndSeeThroughPictures) {
  for (const cairo_format_t format : {CAIRO_FORMAT_RGB24, CAIRO_FORMAT_ARGB32}) {
    Surface s = make_surface(format, 3, 2);
    Context cr = make_context(s.get());
    cairo_set_source_rgba(cr.get(), 1, 0.5, 0, 0.5);
    cairo_paint(cr.get());
    const std::vector<std::uint8_t> png = encode_png(s.get());
    // The signature takes 8 bytes and the header chunk 25, so all the positions read below are
    // inside the first 33.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    // Width and height are stored with the high byte first in bytes 16 to 23, so for such small
    // sizes the last byte of each holds the whole number.
    EXPECT_EQ(png[19], 3) << "width in the header";
    EXPECT_EQ(png[23], 2) << "height in the header";
    // Byte 25 is the PNG colour type, which must follow the surface's format.
    EXPECT_EQ(png[25], format == CAIRO_FORMAT_ARGB32 ? 6 : 2) << "RGBA or RGB";
  }
  Surface s = make_surface(CAIRO_FORMAT_RGB24, 1, 1);
  EXPECT_THROW(write_png(s.get(), "/nonexistent-dir/out.png"), panel::WriteError);
}

// A PNG read back by cairo.
Surface decode_png(std::span<const std::uint8_t> png) {
  // The span and how far it has been read; cairo hands a pointer to it back on each call, and it
  // need only live until the picture is read.
  struct Reading {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
  } reading{png};
  const auto read = [](void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<Reading*>(closure);
    // A PNG cut short ends in a read error instead of reading past the bytes. The surface returned
    // is then in an error state, so callers check its status before using it.
    if (r->at + length > r->bytes.size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes.data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
  };
  return Surface(cairo_image_surface_create_from_png_stream(read, &reading));
}

// The example panel's frame comes back from its PNG pixel for pixel.
TEST(Png, DecodesToThePixelsEncoded) {
  const std::string examples = std::string(ZAVRAN_SOURCE_DIR) + "/examples/";
  PanelScene scene(examples + "panel.cfg", {.module_path = ZAVRAN_MODULE_PATH});
  for (panel::Panel* p : scene.panels()) p->tick();
  cairo_surface_t* frame = scene.draw();
  const std::vector<std::uint8_t> png = encode_png(frame);
  const Surface decoded = decode_png(png);
  ASSERT_EQ(cairo_surface_status(decoded.get()), CAIRO_STATUS_SUCCESS);
  ASSERT_EQ(cairo_image_surface_get_width(decoded.get()), scene.width());
  ASSERT_EQ(cairo_image_surface_get_height(decoded.get()), scene.height());
  long long differ = 0;
  for (int y = 0; y < scene.height(); ++y)
    for (int x = 0; x < scene.width(); ++x) differ += pixel(decoded.get(), x, y) != pixel(frame, x, y);
  EXPECT_EQ(differ, 0);

  // A rectangle of it holding only some spans: theirs opaque as they are in
  // the frame, every other pixel see-through, all four bytes 0; spans past
  // the rectangle's edges are cut to it.
  SpanSet spans(scene.height());
  // Ends are exclusive. The rectangle starts at 100, so of 90 to 130 the 30 pixels from 100 to 129
  // remain.
  spans.add(41, 90, 130);  // from left of the rectangle into it
  spans.add(42, 110, 112);
  // The rectangle ends before 220, which leaves 70 of these 250 pixels.
  spans.add(42, 150, 400);  // into it and past its right edge
  spans.add(60, 0, 10);     // wholly outside
  // Called after the last span is added and before the set is read, here by the encoder and by
  // in_spans.
  spans.settle();
  const int x0 = 100, y0 = 40, w = 120, h = 5;
  PngEncoder encoder;
  const Surface part = decode_png(encoder.encode_spans(frame, x0, y0, w, h, spans));
  ASSERT_EQ(cairo_surface_status(part.get()), CAIRO_STATUS_SUCCESS);
  // The frame itself is opaque, but the pixels between the spans need an alpha of 0, so this PNG
  // must carry one.
  ASSERT_EQ(cairo_image_surface_get_format(part.get()), CAIRO_FORMAT_ARGB32);
  ASSERT_EQ(cairo_image_surface_get_width(part.get()), w);
  ASSERT_EQ(cairo_image_surface_get_height(part.get()), h);
  const auto in_spans = [&](int x, int y) {
    for (const Span& s : spans.row(y))
      if (x >= s.x0 && x < s.x1) return true;
    return false;
  };
  int opaque_pixels = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool shown = in_spans(x0 + x, y0 + y);
      opaque_pixels += shown;
      EXPECT_EQ(pixel(part.get(), x, y), shown ? pixel(frame, x0 + x, y0 + y) : (Rgba{0, 0, 0, 0})) << x << "," << y;
    }
  // Counting the shown pixels makes sure the spans were met at all; had in_spans found none, an
  // all see-through picture would have passed.
  EXPECT_EQ(opaque_pixels, 30 + 2 + 70);
}

TEST(RenderCommand, WritesTheGaugeAndThePanel) {
  using testing_support::gaugepanel;
  const std::string out = ::testing::TempDir() + "/render_command_" + std::to_string(getpid()) + ".png";
  // Reads the size from the PNG header on disk, high byte first. A missing or too short file gives
  // 0, 0, which matches none of the sizes expected.
  const auto size_of = [&]() -> std::pair<int, int> {
    std::ifstream in(out, std::ios::binary);
    std::vector<unsigned char> b(std::istreambuf_iterator<char>(in), {});
    if (b.size() < 24) return {0, 0};
    return {b[16] << 24 | b[17] << 16 | b[18] << 8 | b[19], b[20] << 24 | b[21] << 16 | b[22] << 8 | b[23]};
  };
  auto r = gaugepanel("render --gauge 'Tachometer 2' --set 429=2400 --ticks 100 -o " + out);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(size_of(), std::make_pair(251, 251));
  r = gaugepanel("render --gauge Airspeed --scale 0.5 -o " + out);
  ASSERT_EQ(r.status, 0) << r.err;
  // Half of 251 is 125.5, rounded up. The sizes of the three pictures all differ, so a file left
  // from the run before cannot pass for a new one.
  EXPECT_EQ(size_of(), std::make_pair(126, 126));
  const std::string examples = std::string(ZAVRAN_SOURCE_DIR) + "/examples/";
  r = gaugepanel("render --panel " + examples + "panel.cfg --script " + examples + "cruise.scenario --scale 1 -o " + out);
  ASSERT_EQ(r.status, 0) << r.err;
  // Nothing on the error stream: the example panel and its scenario load without a warning.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(size_of(), std::make_pair(940, 290));
  std::remove(out.c_str());

  const struct {
    const char* name;
    std::string arguments;
    const char* says;
  } refusals[] = {
      {"no output", "render --gauge Airspeed", "render needs -o OUT.png"},
      {"neither gauge nor panel", "render -o x.png", "one of --gauge NAME and --panel FILE"},
      {"both", "render --gauge Airspeed --panel p.cfg -o x.png", "render takes one of --gauge and --panel, not both"},
      {"a scale of nothing", "render --gauge Airspeed --scale 0 -o x.png", "--scale takes a number above 0"},
      {"a scale of words", "render --gauge Airspeed --scale big -o x.png", "--scale takes a number"},
      {"a click on a panel", "render --panel p.cfg --click 1,1 -o x.png", "--click needs one gauge"},
      {"an unknown gauge", "render --gauge Clock -o x.png", "no gauge named \"Clock\""},
      {"a gauge whose picture is missing",
       std::string("--module ") + ZAVRAN_FIXTURE_DIR + "/no_pictures.gau render --gauge Fixture -o x.png",
       "gauge \"Fixture\": element 1 (static image) names bitmap 0x1700"},
      {"a file in a missing folder", "render --gauge Airspeed -o /nonexistent-dir/x.png",
       "/nonexistent-dir/x.png: the folder '/nonexistent-dir' is missing"},
  };
  // A refusal ends with status 2, says why in a single line ending in a newline, and leaves no
  // picture behind, even when it is found only after the arguments were accepted, as with the
  // missing picture.
  for (const auto& c : refusals) {
    r = gaugepanel(c.arguments);
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
    EXPECT_FALSE(fs::exists("x.png")) << c.name;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.name << ": one line";
  }
}

}  // namespace
}  // namespace zavran::render
