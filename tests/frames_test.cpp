// Frames drawn over the last one, only where something changed, against the
// same panels drawn whole each time: every pixel equal, through every kind of
// change a display list has (needles turning, icon states and so pictures,
// hidden flags, a gauge taken off and placed again, values far off a scale),
// at one pixel per face pixel, above and below it, with overlapping gauges
// and a background picture.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "panel/render/scene.h"
#include "tests/support/allocation_counter.h"

namespace zavran::render {
namespace {

namespace fs = std::filesystem;

const std::string examples = std::string(ZAVRAN_SOURCE_DIR) + "/examples/";

// Overlapping gauges over a background picture: the volt/amp meter lies over
// the tachometer's needles, the gear over the volt/amp's corner.
const char* overlapping_panel =
    "[Window Titles]\nWindow00=Main\n[Window00]\nsize_mm=260,160\nfile=plate.bmp\n"
    "gauge00=ZAVRAN!Tachometer 1, 5, 5\n"
    "gauge01=ZAVRAN!Volt/Amp, 60, 40\n"
    "gauge02=ZAVRAN!Landing Gear, 130, 70\n"
    "gauge03=ZAVRAN!Fuel-Selector, 180, 5\n";

// Pixels that differ between two frames of one size (RGB24: the unused byte aside).
long long differing_pixels(cairo_surface_t* a, cairo_surface_t* b) {
  cairo_surface_flush(a);
  cairo_surface_flush(b);
  const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
  const int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
  long long differ = 0;
  for (int y = 0; y < h; ++y) {
    const auto* ra = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(a) + y * sa);
    const auto* rb = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(b) + y * sb);
    for (int x = 0; x < w; ++x) differ += ((ra[x] ^ rb[x]) & 0x00FFFFFFu) != 0;
  }
  return differ;
}

class Frames : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = fs::path(::testing::TempDir()) / ("frames_test_" + std::to_string(getpid()));
    fs::create_directories(directory);
    fs::copy_file(fs::path(ZAVRAN_SOURCE_DIR) / "res" / "1703.bmp", directory / "plate.bmp",
                  fs::copy_options::overwrite_existing);
    std::ofstream(directory / "overlapping.cfg") << overlapping_panel;
  }
  void TearDown() override { fs::remove_all(directory); }
  fs::path directory;
};

// A change made alike to the panel of each of the two scenes, or once, to the
// first, when it changes what the module holds for all its gauges (the two
// scenes' panels share the one module).
struct Step {
  const char* name;
  std::function<void(panel::Panel&)> change;
  int ticks = 1;
  bool still = false;  // nothing may be redrawn
  bool once = false;
};

void set_engines(panel::Panel& p, double rpm) {
  for (UINT32 engine = 0; engine < 4; ++engine) {
    p.variables().set_real(390 + 39 * engine, rpm);
    p.variables().set_real(391 + 39 * engine, rpm / 2);
    p.variables().set_real(417 + 39 * engine, 500 + rpm / 20);
  }
  p.variables().set_real(61, rpm / 12);
  p.variables().set_real(74, rpm * 3);
  p.variables().set_real(65, rpm - 1500);
  p.variables().set_real(752, rpm / 100);
}

void flip_meter(panel::Panel& p) {
  if (p.find_display("Volt/Amp")) p.click("Volt/Amp", 90, 215);
}

void nothing(panel::Panel&) {}

const Step steps[] = {
    {"first frame", [](panel::Panel& p) { set_engines(p, 1200); }},
    {"needles turn", [](panel::Panel& p) { set_engines(p, 1500); }, 3},
    {"needles come to rest", nothing, 400},
    {"still", nothing, 1, true},
    {"gear down: an icon's state, so its picture", [](panel::Panel& p) { p.variables().set_real(331, 1); }},
    {"fuel tank 2: the selector's picture", [](panel::Panel& p) { p.variables().set_whole(307, 2); }},
    {"amperes shown: hidden flags", flip_meter, 1, false, true},
    {"a tachometer taken off", [](panel::Panel& p) { p.remove("Tachometer 1"); }},
    {"at rest without it", nothing, 400},
    {"still without it", nothing, 1, true},
    {"placed again", [](panel::Panel& p) { p.place("Tachometer 1"); }},
    {"volts again", flip_meter, 1, false, true},
    {"needles turning back", [](panel::Panel& p) { set_engines(p, 900); }, 4},
    {"a value far off the scale", [](panel::Panel& p) { p.variables().set_real(390, 1e20); }, 2},
    {"gear up while the needles run",
     [](panel::Panel& p) {
       p.variables().set_real(331, 0);
       set_engines(p, 2600);
     }},
};

// A step taken on the first panel of each of two scenes.
void take_step(const Step& step, PanelScene& a, PanelScene& b) {
  if (step.once) step.change(*a.panels().front());
  for (PanelScene* scene : {&a, &b}) {
    panel::Panel& p = *scene->panels().front();
    if (!step.once) step.change(p);
    p.tick(step.ticks);
  }
}

TEST_F(Frames, DrawnWhereTheyChangedTheyEqualFramesDrawnWhole) {
  const struct {
    const char* name;
    std::string panel_file;
    double scale;
  } layouts[] = {
      {"the example panel", examples + "panel.cfg", panel::default_panel_scale},
      {"overlapping gauges on a background, enlarged", (directory / "overlapping.cfg").string(), 1.5},
      {"overlapping gauges on a background, reduced", (directory / "overlapping.cfg").string(), 0.6},
  };
  for (const auto& layout : layouts) {
    const SceneOptions options{.module_path = ZAVRAN_MODULE_PATH, .scale = layout.scale};
    PanelScene incremental(layout.panel_file, options), whole(layout.panel_file, options);
    for (const Step& step : steps) {
      take_step(step, incremental, whole);
      cairo_surface_t* frame = incremental.draw();
      whole.redraw_all();
      cairo_surface_t* full = whole.draw();
      EXPECT_EQ(differing_pixels(frame, full), 0) << layout.name << ", " << step.name;
      if (step.still) {
        EXPECT_EQ(incremental.painter()->damaged_pixels(), 0) << layout.name << ", " << step.name;
      }
    }
  }
}

// Needles turned to many directions, laid by their footprints frame after
// frame, against the same views drawn by cairo: every pixel the same, at one
// device pixel per face pixel (where a quarter turn takes no filter and
// direction 90 is a plain offset), enlarged, reduced (the needles averaged
// down first), with gauges over the window's edges and over each other. The
// damage holds every pixel that changed.
TEST_F(Frames, NeedlesAtEveryTurnAreTheirCairoDrawing) {
  panel::Panel p(ZAVRAN_MODULE_PATH);
  const char* gauges[] = {"Tachometer 1", "Engine 1 Temp/Press", "Altimeter", "Volt/Amp"};
  for (const char* g : gauges) p.place(g);
  p.tick();
  ModuleArt art(p.module());
  const int face = 251;
  const struct {
    const char* name;
    double scale;  // device pixels per face pixel
    int width, height;
    std::vector<PixelRect> rects;  // each gauge's, in order
  } layouts[] = {
      {"one pixel per face pixel, over the edges",
       1,
       420,
       300,
       {{-40, -30, face, face}, {250, 120, face, face}, {120, 60, face, face}, {300, -100, face, face}}},
      {"enlarged", 1.5, 600, 420, {{-60, 0, 377, 377}, {330, 200, 377, 377}, {150, 40, 377, 377}, {420, -150, 377, 377}}},
      {"reduced", 0.6, 260, 180, {{-20, -10, 151, 151}, {150, 80, 151, 151}, {70, 30, 151, 151}, {180, -60, 151, 151}}},
  };
  // Directions: quarters exactly and a hair off them, then a sweep that puts
  // each needle somewhere new each frame.
  std::vector<std::vector<double>> turns = {
      {0, 90, 180, 270}, {90, 90, 90, 90}, {180, 270, 0, 90}, {89.9999, 90.0001, 359.9999, 0.0001}, {45, 135, 225, 315}};
  for (int k = 0; k < 24; ++k)
    turns.push_back({std::fmod(k * 17.3, 360), std::fmod(k * 41.9 + 10, 360), std::fmod(k * 73.1 + 200, 360),
                     std::fmod(359.5 - k * 29.7 + 720, 360)});
  for (const auto& layout : layouts) {
    std::vector<panel::DisplayGauge> shown;
    for (const char* g : gauges) shown.push_back(p.display(g));
    std::vector<GaugeView> views;
    for (std::size_t i = 0; i < shown.size(); ++i)
      views.push_back({.art = &art, .gauge = &shown[i], .rect = layout.rects[i], .sx = layout.scale, .sy = layout.scale});
    PanelPainter painter(layout.width, layout.height, Backdrop{});
    Surface before = make_surface(CAIRO_FORMAT_RGB24, layout.width, layout.height);
    for (const auto& turn : turns) {
      // Each needle of a gauge a direction of its own.
      for (std::size_t i = 0; i < shown.size(); ++i) {
        std::size_t n = 0;
        for (panel::DisplayElement& e : shown[i].elements) {
          if (e.kind != panel::ElementKind::needle) continue;
          e.direction = turn[(i + n) % turn.size()];
          ++n;
        }
      }
      cairo_surface_t* frame = painter.paint(views);
      Surface drawn = make_surface(CAIRO_FORMAT_RGB24, layout.width, layout.height);
      Context cr = make_context(drawn.get());
      const std::uint32_t c = Backdrop{}.colour;
      cairo_set_source_rgb(cr.get(), (c >> 16) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
      cairo_paint(cr.get());
      for (const GaugeView& v : views) draw_gauge(cr.get(), v);
      cairo_surface_flush(drawn.get());
      EXPECT_EQ(differing_pixels(frame, drawn.get()), 0) << layout.name << ", turns " << turn[0] << " " << turn[1];
      // What changed since the last frame lies within the damage.
      long long outside = 0;
      const auto damaged = [&](int x, int y) {
        for (const PixelRect& r : painter.damage())
          if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
        return false;
      };
      const int stride = cairo_image_surface_get_stride(frame);
      for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < layout.width; ++x) {
          const auto at = static_cast<std::ptrdiff_t>(y) * stride + x * 4;
          std::uint32_t now, was;
          std::memcpy(&now, cairo_image_surface_get_data(frame) + at, 4);
          std::memcpy(&was, cairo_image_surface_get_data(before.get()) + at, 4);
          outside += ((now ^ was) & 0x00FFFFFFu) != 0 && !damaged(x, y);
        }
      EXPECT_EQ(outside, 0) << layout.name << ": changed pixels outside the damage";
      std::memcpy(cairo_image_surface_get_data(before.get()), cairo_image_surface_get_data(frame),
                  static_cast<std::size_t>(stride) * layout.height);
    }
  }
}

// A scene's window drawn at another scale is, frame after frame, the window a
// scene built at that scale draws (what `render --scale` draws), pixel for
// pixel: the same rectangles, backdrop and pictures, only what changed drawn
// again.
TEST_F(Frames, AWindowDrawnAtAnotherScaleIsTheSceneBuiltAtIt) {
  const struct {
    const char* name;
    std::string panel_file;
    double scale;
  } layouts[] = {
      {"the example panel, enlarged", examples + "panel.cfg", 3.7},
      {"the example panel, reduced", examples + "panel.cfg", 0.9},
      {"overlapping gauges on a background", (directory / "overlapping.cfg").string(), 4.3},
  };
  for (const auto& layout : layouts) {
    PanelScene shown(layout.panel_file, {.module_path = ZAVRAN_MODULE_PATH});
    PanelScene reference(layout.panel_file, {.module_path = ZAVRAN_MODULE_PATH, .scale = layout.scale});
    ScaledScene scaled(shown, layout.scale);
    ASSERT_EQ(scaled.width(), reference.width()) << layout.name;
    ASSERT_EQ(scaled.height(), reference.height()) << layout.name;
    for (const Step& step : steps) {
      take_step(step, shown, reference);
      cairo_surface_t* frame = scaled.draw();
      EXPECT_EQ(differing_pixels(frame, reference.draw()), 0) << layout.name << ", " << step.name;
      if (step.still) {
        EXPECT_TRUE(scaled.damage().empty()) << layout.name << ", " << step.name;
      }
    }
  }
  // A scale at which the window would be too large to draw is refused, naming the size.
  PanelScene shown(examples + "panel.cfg", {.module_path = ZAVRAN_MODULE_PATH});
  try {
    ScaledScene too_large(shown, 40);
    ADD_FAILURE() << "drawn at 40 pixels a unit";
  } catch (const RenderError& e) {
    EXPECT_STREQ(e.what(),
                 "at 40 pixels a unit, the window would be 37600x11600 pixels, beyond the 16384 a side or 64 million "
                 "in all that a picture may have");
  }
}

// An icon's change redraws the icon's box, not the backdrop or the other
// gauges: the fuel selector's knob, among still needles.
TEST_F(Frames, AnIconChangeRedrawsTheIconsBox) {
  PanelScene scene(examples + "panel.cfg", {.module_path = ZAVRAN_MODULE_PATH});
  panel::Panel& p = *scene.panels().front();
  p.tick();
  scene.draw();
  p.variables().set_whole(307, 2);
  p.tick();
  scene.draw();
  PixelRect knob{};
  for (const auto& placed : scene.placed())
    if (placed.alias == "Fuel-Selector") {
      const panel::DisplayGauge& selector = p.display(placed.alias);
      for (const panel::DisplayElement& e : selector.elements)
        if (e.kind == panel::ElementKind::icon)
          knob = bounding(knob, element_box(view_of(*placed.art, selector, placed.rect), e));
    }
  ASSERT_FALSE(empty(knob));
  ASSERT_FALSE(scene.painter()->damage().empty());
  for (const PixelRect& r : scene.painter()->damage()) EXPECT_EQ(intersection(r, knob), r) << "within the knob";
}

// Once the panel is set up (its pictures made, the painter's room grown), a
// frame allocates nothing, whatever moves, drawn where it changed or whole:
// nothing of its own, and (where the build counts the C library's
// allocations) nothing in compositing either.
TEST_F(Frames, AFrameAllocatesNothingOnceSetUp) {
  PanelScene scene(examples + "panel.cfg", {.module_path = ZAVRAN_MODULE_PATH});
  panel::Panel& p = *scene.panels().front();
  const auto frame = [&](int i) {
    set_engines(p, 1000 + 50 * (i % 20));
    p.variables().set_real(331, i % 2);
    p.variables().set_whole(307, static_cast<UINT32>(i % 4));
    p.tick();
    if (i % 5 == 4) {
      scene.draw_whole();
    } else {
      scene.draw();
    }
  };
  for (int i = 0; i < 40; ++i) frame(i);
  const long before = testing_support::allocations, c_before = testing_support::c_allocations;
  for (int i = 0; i < 40; ++i) frame(i);
  EXPECT_EQ(testing_support::allocations - before, 0);
  if (testing_support::counts_c_allocations) {
    EXPECT_EQ(testing_support::c_allocations - c_before, 0) << "the C library's, cairo's and pixman's among them";
  }
}

}  // namespace
}  // namespace zavran::render
