// The designer's overlay, measured from its pixels: every calibration table
// point, every ray from a pivot, every pivot and every mouse rectangle drawn
// where the gauge's records and display list put them, for gauges drawn on
// their own and placed on a panel, at more than one scale.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "panel/core/load/records.h"
#include "panel/core/run/panel.h"
#include "panel/render/overlay.h"
#include "panel/render/scene.h"

namespace zavran::render {
namespace {

namespace fs = std::filesystem;

// A pixel's colour taken back out of premultiplied form, and its alpha.
struct Straight {
  double r, g, b, a;
};

Straight straight(cairo_surface_t* s, int x, int y) {
  const auto* row = cairo_image_surface_get_data(s) + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(s);
  const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x];
  const double a = (p >> 24) / 255.0;
  if (a == 0) return {0, 0, 0, 0};
  return {((p >> 16) & 0xFF) / 255.0 / a, ((p >> 8) & 0xFF) / 255.0 / a, (p & 0xFF) / 255.0 / a, a};
}

// How much of the pixel shows the overlay colour (0x00RRGGBB): its alpha where
// its colour is that one, 0 otherwise. A pixel an edge crosses shows the colour
// in part.
double coverage(cairo_surface_t* s, int x, int y, std::uint32_t rgb) {
  if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(s) || y >= cairo_image_surface_get_height(s)) return 0;
  const Straight p = straight(s, x, y);
  const auto close = [](double got, std::uint32_t want) { return std::abs(got - want / 255.0) < 0.16; };
  const bool same =
      p.a > 0.1 && close(p.r, (rgb >> 16) & 0xFF) && close(p.g, (rgb >> 8) & 0xFF) && close(p.b, rgb & 0xFF);
  return same ? p.a : 0;
}
bool shows(cairo_surface_t* s, int x, int y, std::uint32_t rgb) { return coverage(s, x, y, rgb) > 0.5; }

// The centroid of the pixels showing rgb within radius of (x, y), weighted by
// their alpha; nothing when there are none.
std::optional<DevicePoint> centroid(cairo_surface_t* s, DevicePoint c, double radius, std::uint32_t rgb) {
  double sx = 0, sy = 0, n = 0;
  for (int y = static_cast<int>(c.y - radius); y <= static_cast<int>(c.y + radius); ++y)
    for (int x = static_cast<int>(c.x - radius); x <= static_cast<int>(c.x + radius); ++x)
      if (const double a = coverage(s, x, y, rgb); a > 0 && std::hypot(x + 0.5 - c.x, y + 0.5 - c.y) <= radius) {
        sx += (x + 0.5) * a;
        sy += (y + 0.5) * a;
        n += a;
      }
  if (n == 0) return std::nullopt;
  return DevicePoint{sx / n, sy / n};
}

// The overlay of a gauge's view alone, on a see-through surface of size w x h.
Surface overlay_alone(int width, int height, const std::function<void(cairo_t*)>& draw) {
  Surface s = make_surface(CAIRO_FORMAT_ARGB32, width, height);
  Context cr = make_context(s.get());
  draw(cr.get());
  cairo_surface_flush(s.get());
  return s;
}

std::span<const NONLINEARITY> table_of(const ELEMENT_HEADER* e) {
  const auto* needle = reinterpret_cast<const ELEMENT_NEEDLE*>(e);
  return {needle->nonlinearity_table, needle->nonlinearity_table_size};
}

// The table points of every needle, and the pivot each stands about.
struct TablePoint {
  PIXPOINT pivot, pt;
  double value;
};
std::vector<TablePoint> table_points(const GAUGEHDR& records) {
  std::vector<TablePoint> points;
  for (const ELEMENT_HEADER* e : panel::element_tree(records).elements)
    if (e->element_type == ELEMENT_TYPE_NEEDLE)
      for (const NONLINEARITY& entry : table_of(e)) points.push_back({e->position, entry.pt, entry.value});
  return points;
}

// The checks of one gauge's overlay against its records, wherever and however
// large the view draws it: what every gauge test and the panel test share.
void expect_overlay_of(cairo_surface_t* s, const GaugeView& view, const GAUGEHDR& records, const std::string& what) {
  const double u = std::min(view.sx, view.sy);
  const double lw = std::max(1.0, u);
  const std::vector<TablePoint> points = table_points(records);
  ASSERT_FALSE(points.empty() && records.mouse_rect == nullptr) << what << ": nothing to measure";

  // Each point's dot is centred on the point's pixel centre. A point another
  // stands beside (within a dot) is measured with it, so it is left out.
  const double dot = std::max(2.0, 2.5 * u);
  for (const TablePoint& p : points) {
    const DevicePoint want = device_point(view, p.pt.x + 0.5, p.pt.y + 0.5);
    bool crowded = false;
    for (const TablePoint& q : points) {
      const double d = std::hypot(q.pt.x - p.pt.x, q.pt.y - p.pt.y) * u;
      crowded = crowded || (d > 0 && d < 2 * dot + 2);
    }
    if (crowded) continue;
    const auto got = centroid(s, want, dot + 2, overlay_colour::point);
    ASSERT_TRUE(got) << what << ": no point drawn for value " << p.value << " at " << p.pt.x << "," << p.pt.y;
    EXPECT_NEAR(got->x, want.x, 0.35) << what << ": point of value " << p.value;
    EXPECT_NEAR(got->y, want.y, 0.35) << what << ": point of value " << p.value;

    // The ray runs from the pivot to the point: seen along the way where it
    // is long enough to clear the pivot's mark, but where a label lies over it.
    const DevicePoint from = device_point(view, p.pivot.x + 0.5, p.pivot.y + 0.5);
    if (std::hypot(want.x - from.x, want.y - from.y) < 30 * u) continue;
    int seen = 0, looked = 0;
    for (double t = 0.3; t < 0.95; t += 0.1, ++looked) {
      const DevicePoint on{from.x + (want.x - from.x) * t, from.y + (want.y - from.y) * t};
      seen += centroid(s, on, lw, overlay_colour::ray).has_value();
    }
    EXPECT_GE(seen, looked - 2) << what << ": the ray to value " << p.value << " is seen " << seen << " times of "
                                << looked;
  }

  // Each pivot's mark is centred on the needle's position.
  for (const panel::DisplayElement& e : view.gauge->elements) {
    if (e.kind != panel::ElementKind::needle) continue;
    const DevicePoint want = device_point(view, e.position.x + 0.5, e.position.y + 0.5);
    const auto got = centroid(s, want, 9 * u, overlay_colour::pivot);
    ASSERT_TRUE(got) << what << ": no pivot at " << e.position.x << "," << e.position.y;
    EXPECT_NEAR(got->x, want.x, 0.5) << what << ": pivot";
    EXPECT_NEAR(got->y, want.y, 0.5) << what << ": pivot";
  }

  // Each child box: its outline's outer edge on the box's edge, read on lines
  // across the box at 70 per cent of its width and height (clear of the label
  // at its top left) to a fraction of a pixel: where the outline's outermost
  // pixel shows it in part, the edge lies that part of the way in from the
  // pixel's outer side.
  for (std::size_t i = 0; records.mouse_rect && records.mouse_rect[i].rect_type != MOUSE_RECT_EOL; ++i) {
    const MOUSERECT& r = records.mouse_rect[i];
    if (r.rect_type != MOUSE_RECT_CHILD) continue;
    const DeviceBox b = device_box(view, r.relative_box);
    const int across_y = static_cast<int>(b.y0 + (b.y1 - b.y0) * 0.7);
    const int across_x = static_cast<int>(b.x0 + (b.x1 - b.x0) * 0.7);
    const int reach = static_cast<int>(3 * lw) + 2;
    // The edge met walking from outside in, from `from` by `step`.
    const auto edge = [&](double want, int step, auto at) -> std::optional<double> {
      const int start = static_cast<int>(std::floor(want)) - step * reach;
      for (int k = start; k != start + step * 2 * reach; k += step)
        if (const double a = at(k); a > 0) return step > 0 ? k + 1 - a : k + a;
      return std::nullopt;
    };
    const auto row = [&](int x) { return coverage(s, x, across_y, overlay_colour::mouse); };
    const auto column = [&](int y) { return coverage(s, across_x, y, overlay_colour::mouse); };
    const std::string box = what + ": box " + std::to_string(r.relative_box.x) + "," + std::to_string(r.relative_box.y);
    const struct {
      const char* side;
      double want;
      std::optional<double> got;
    } sides[] = {{"left", b.x0, edge(b.x0, 1, row)},
                 {"right", b.x1, edge(b.x1, -1, row)},
                 {"top", b.y0, edge(b.y0, 1, column)},
                 {"bottom", b.y1, edge(b.y1, -1, column)}};
    for (const auto& side : sides) {
      ASSERT_TRUE(side.got) << box << ": no " << side.side << " edge near " << side.want;
      EXPECT_NEAR(*side.got, side.want, 0.2) << box << ": " << side.side << " edge";
    }
    // Inside, away from its edges and label, the box is left as it is.
    EXPECT_FALSE(shows(s, static_cast<int>((b.x0 + b.x1) / 2), across_y, overlay_colour::mouse))
        << box << " is outlined, not filled";
  }
}

class Overlay : public ::testing::Test {
 protected:
  panel::Panel panel{ZAVRAN_MODULE_PATH};
  ModuleArt art{panel.module()};
};

// Gauges with tables of every kind (stops, several needles, several pivots)
// and with click zones, each at the picture's size and enlarged.
TEST_F(Overlay, PointsRaysPivotsAndBoxesStandWhereTheRecordsPutThem) {
  const char* gauges[] = {
      "Airspeed",      "Altimeter", "Engine 1 Temp/Press", "Fuel Quantity", "Vertical Speed Indicator", "Landing Gear",
      "Fuel-Selector", "Volt/Amp"};
  for (const char* name : gauges) {
    panel.place(name);
    panel.tick();
    const panel::DisplayGauge& gauge = panel.display(name);
    const GAUGEHDR& records = *panel.module().find(name);
    for (const double scale : {1.0, 2.5}) {
      const panel::Bitmap& face = art.bitmap(gauge.elements.front().bitmap);
      const PixelRect rect{.width = static_cast<int>(std::lround(face.width * scale)),
                           .height = static_cast<int>(std::lround(face.height * scale))};
      const GaugeView view = view_of(art, gauge, rect);
      Surface s = overlay_alone(rect.width, rect.height, [&](cairo_t* cr) { draw_gauge_overlay(cr, view, records); });
      expect_overlay_of(s.get(), view, records, std::string(name) + " at " + std::to_string(scale));
    }
  }
}

// The overlay a picture of one gauge gets is the one its view draws.
TEST_F(Overlay, APictureOfAGaugeGetsTheOverlayOfItsView) {
  panel.place("Fuel-Selector");
  panel.tick();
  const panel::DisplayGauge& gauge = panel.display("Fuel-Selector");
  const GAUGEHDR& records = *panel.module().find("Fuel-Selector");
  Surface picture = overlay_alone(502, 502, [](cairo_t*) {});
  overlay_gauge_picture(picture.get(), art, gauge, records);
  expect_overlay_of(picture.get(), view_of(art, gauge, {.width = 502, .height = 502}), records, "picture");
}

// On a panel, each gauge's overlay moves and scales with its rectangle; the
// frame the overlay is copied from is left as it was.
TEST(SceneOverlay, EachGaugesOverlayFollowsItsRectangle) {
  const fs::path directory = fs::path(::testing::TempDir()) / ("overlay_test_" + std::to_string(getpid()));
  fs::create_directories(directory);
  const fs::path path = directory / "panel.cfg";
  std::ofstream(path) << "[Window Titles]\nWindow00=Main\n[Window00]\nsize_mm=280,120\n"
                         "gauge00=ZAVRAN!Airspeed, 5, 10\n"
                         "gauge01=ZAVRAN!Fuel-Selector, 130, 15, 80\n"
                         "gauge02=ZAVRAN!Volt/Amp, 212, 30, 60, 80\n";
  for (const double scale : {panel::default_panel_scale, 4.0}) {
    PanelScene scene(path.string(), {.module_path = ZAVRAN_MODULE_PATH, .scale = scale});
    for (panel::Panel* p : scene.panels()) p->tick();
    cairo_surface_t* frame = scene.draw();
    const std::vector<std::uint8_t> before(
        cairo_image_surface_get_data(frame),
        cairo_image_surface_get_data(frame) + cairo_image_surface_get_stride(frame) * scene.height());
    Surface copy = with_scene_overlay(frame, scene);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), cairo_image_surface_get_data(frame)))
        << "the frame is left as it was";
    EXPECT_FALSE(std::equal(before.begin(), before.end(), cairo_image_surface_get_data(copy.get())))
        << "the copy has the overlay";

    Surface alone = overlay_alone(scene.width(), scene.height(), [&](cairo_t* cr) { draw_scene_overlay(cr, scene); });
    ASSERT_EQ(scene.placed().size(), 3u);
    for (const PanelScene::Placed& p : scene.placed()) {
      const panel::DisplayGauge& gauge = p.panel->display(p.alias);
      expect_overlay_of(alone.get(), view_of(*p.art, gauge, p.rect), *p.panel->module().find(gauge.name),
                        p.alias + " on the panel at " + std::to_string(scale));
    }
  }
  fs::remove_all(directory);
}

}  // namespace
}  // namespace zavran::render
