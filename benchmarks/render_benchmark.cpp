// Frames of the example panel in its cruise state, as a display would draw
// them 18 times a second, each drawn over the last where something changed:
// - still: nothing moves;
// - motion: the engine speeds and the airspeed wander, so those needles turn;
// - every needle: every token the gauges read changes every frame;
// - full: the motion, each frame drawn whole over the kept base (as every
//   frame was before frames were drawn where they changed), the measure the
//   others are compared with.
// A tick runs before each frame, outside the time measured. Beside them, in
// the same run: one copy of the frame's bytes (the memory bound) and the PNG
// encoding of the frame.
//
// Counters: frame_ms; x_copy and x_full, the frame's ratios to one copy of its
// bytes and to a full redraw; damaged_pct, the share of the window redrawn;
// composited_px, the pixels a frame composites (a pixel under two pictures
// twice), turned_px those of them that turned needles sample; and where
// needles move, footprint_px, the pixels that the pictures of the needles that
// moved cover as they were and as they are (each drawn alone by cairo, outside
// the time measured), and composited_x_footprint, the composited pixels' ratio
// to it; allocations, a frame's heap allocations (the C library's, so cairo's
// and pixman's too), counted where the build does not check memory itself
// (tests/support/allocation_counter.h).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "panel/core/files/scenario.h"
#include "panel/render/painter.h"
#include "panel/render/png.h"
#include "panel/render/scene.h"
#include "tests/support/allocation_counter.h"

namespace {

using zavran::render::PanelScene;

const std::string examples = std::string(ZAVRAN_SOURCE_DIR) + "/examples/";

std::unique_ptr<PanelScene> cruising_panel() {
  auto scene = std::make_unique<PanelScene>(examples + "panel.cfg",
                                            zavran::render::SceneOptions{.module_path = ZAVRAN_MODULE_PATH});
  std::ifstream script(examples + "cruise.scenario");
  std::stringstream text;
  text << script.rdbuf();
  std::ostringstream shown;
  for (zavran::panel::Panel* panel : scene->panels()) {
    std::istringstream in(text.str());
    zavran::panel::Scenario(*panel, shown).run(in, "cruise.scenario");
  }
  return scene;
}

double seconds_to_copy(std::size_t bytes) {
  std::vector<unsigned char> from(bytes, 1), to(bytes);
  constexpr int copies = 200;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < copies; ++i) {
    from[i] = static_cast<unsigned char>(i);
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / copies;
}

enum class Motion { still, engines, every_needle };

// What changes before a frame's tick.
struct Mover {
  Motion motion;
  double rpm = 2100, step = 7;
  std::uint64_t frame = 0;
  void move(zavran::panel::Panel& panel) {
    ++frame;
    if (motion == Motion::still) return;
    // Engine speeds and the airspeed wander, so needles turn every frame.
    rpm += step;
    if (rpm > 2400 || rpm < 1800) step = -step;
    for (UINT32 token : {390u, 429u, 468u, 507u}) panel.variables().set_real(token, rpm);
    panel.variables().set_real(61, rpm / 11);
    if (motion != Motion::every_needle) return;
    // Every real token a little off its cruise value, a different way each.
    const double wave = static_cast<double>(frame % 40) - 20;
    for (const auto& v : zavran::panel::known_variables())
      if (v.type == zavran::panel::VariableType::real && v.token != 331)
        panel.variables().set_real(v.token, cruise_[v.token] * (1 + wave / 400) + wave);
  }
  std::unordered_map<UINT32, double> cruise_;
};

struct FrameCost {
  double seconds = 0;
  double damaged = 0;  // share of the window
  double allocations = 0;
  double composited = 0, turned = 0, footprint = 0;  // pixels a frame
};

// The pixels the needles that moved in a frame cover, as they were and as
// they are: each drawn alone by cairo into a see-through picture of the
// window, within its gauge's rectangle, and the pixels counted that any of
// them touched.
class Footprints {
 public:
  explicit Footprints(PanelScene& scene)
      : scene_(scene), picture_(zavran::render::make_surface(CAIRO_FORMAT_ARGB32, scene.width(), scene.height())) {}
  void before_tick() {
    before_.clear();
    for (const auto& placed : scene_.placed()) before_.push_back(placed.panel->display(placed.alias).elements);
  }
  long long moved() {
    cairo_surface_t* s = picture_.get();
    cairo_surface_flush(s);
    std::memset(cairo_image_surface_get_data(s), 0,
                static_cast<std::size_t>(cairo_image_surface_get_stride(s)) * cairo_image_surface_get_height(s));
    cairo_surface_mark_dirty(s);
    zavran::render::Context cr = zavran::render::make_context(s);
    zavran::render::PixelRect touched{};
    for (std::size_t i = 0; i < scene_.placed().size(); ++i) {
      const auto& placed = scene_.placed()[i];
      const zavran::panel::DisplayGauge& gauge = placed.panel->display(placed.alias);
      const zavran::render::GaugeView view = zavran::render::view_of(*placed.art, gauge, placed.rect);
      for (std::size_t k = 0; k < gauge.elements.size(); ++k) {
        const zavran::panel::DisplayElement &was = before_[i][k], &now = gauge.elements[k];
        if (now.kind != zavran::panel::ElementKind::needle ||
            (was.direction == now.direction && was.flags == now.flags && was.bitmap == now.bitmap))
          continue;
        cairo_save(cr.get());
        cairo_rectangle(cr.get(), view.rect.x, view.rect.y, view.rect.width, view.rect.height);
        cairo_clip(cr.get());
        for (const zavran::panel::DisplayElement* e : {&was, &now}) {
          if (e->hidden()) continue;
          zavran::render::draw_element(cr.get(), view, *e);
          touched = zavran::render::bounding(touched, zavran::render::element_box(view, *e));
        }
        cairo_restore(cr.get());
      }
    }
    cairo_surface_flush(s);
    long long pixels = 0;
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = touched.y; y < touched.y + touched.height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = touched.x; x < touched.x + touched.width; ++x) pixels += row[x] != 0;
    }
    return pixels;
  }

 private:
  PanelScene& scene_;
  zavran::render::Surface picture_;
  std::vector<std::vector<zavran::panel::DisplayElement>> before_;
};

// Frames of one kind: the tick untimed, the drawing timed; the needles'
// footprints counted when asked.
FrameCost frames(PanelScene& scene, Motion motion, bool whole, int count, bool footprints = false) {
  zavran::panel::Panel& panel = *scene.panels().front();
  Mover mover{.motion = motion};
  for (const auto& v : zavran::panel::known_variables()) mover.cruise_[v.token] = panel.variables().value(v.token);
  for (int i = 0; i < 20; ++i) {  // pictures made and kept, room grown
    mover.move(panel);
    panel.tick();
    scene.draw();
  }
  const double window = static_cast<double>(scene.width()) * scene.height();
  FrameCost cost;
  std::chrono::steady_clock::duration spent{};
  long allocations = 0;
  Footprints moved(scene);
  for (int i = 0; i < count; ++i) {
    if (footprints) moved.before_tick();
    mover.move(panel);
    panel.tick();
    const long before = zavran::testing_support::c_allocations;
    const auto start = std::chrono::steady_clock::now();
    cairo_surface_t* frame = whole ? scene.draw_whole() : scene.draw();
    spent += std::chrono::steady_clock::now() - start;
    allocations += zavran::testing_support::c_allocations - before;
    benchmark::DoNotOptimize(frame);
    const zavran::render::PanelPainter& painter = *scene.painter();
    cost.damaged += static_cast<double>(painter.damaged_pixels()) / window;
    cost.composited += static_cast<double>(painter.work().composited);
    cost.turned += static_cast<double>(painter.work().turned);
    if (footprints) cost.footprint += static_cast<double>(moved.moved());
  }
  cost.seconds = std::chrono::duration<double>(spent).count() / count;
  cost.damaged /= count;
  cost.allocations = static_cast<double>(allocations) / count;
  cost.composited /= count, cost.turned /= count, cost.footprint /= count;
  return cost;
}

void report(benchmark::State& state, const FrameCost& cost, double full, double copy) {
  state.counters["frame_ms"] = cost.seconds * 1e3;
  state.counters["x_copy"] = cost.seconds / copy;
  state.counters["x_full"] = cost.seconds / full;
  state.counters["damaged_pct"] = cost.damaged * 100;
  state.counters["composited_px"] = cost.composited;
  state.counters["turned_px"] = cost.turned;
  if (cost.footprint > 0) {
    state.counters["footprint_px"] = cost.footprint;
    state.counters["composited_x_footprint"] = cost.composited / cost.footprint;
  }
  if (zavran::testing_support::counts_c_allocations) state.counters["allocations"] = cost.allocations;
}

void panel_frames(benchmark::State& state, Motion motion, bool whole) {
  auto scene = cruising_panel();
  cairo_surface_t* first = scene->draw();
  const std::size_t bytes =
      static_cast<std::size_t>(cairo_image_surface_get_stride(first)) * cairo_image_surface_get_height(first);
  FrameCost cost;
  for (auto _ : state) {
    cost = frames(*scene, motion, whole, 200);
    state.SetIterationTime(cost.seconds);
  }
  // The needles' footprints, counted apart: their drawing would crowd the
  // frames' caches.
  if (motion != Motion::still && !whole) {
    const FrameCost counted = frames(*scene, motion, whole, 200, true);
    cost.footprint = counted.footprint;
    cost.composited = counted.composited;
    cost.turned = counted.turned;
  }
  const double full = whole ? cost.seconds : frames(*scene, Motion::engines, true, 200).seconds;
  report(state, cost, full, seconds_to_copy(bytes));
  state.counters["frame_bytes"] = static_cast<double>(bytes);
}

void still(benchmark::State& state) { panel_frames(state, Motion::still, false); }
void motion(benchmark::State& state) { panel_frames(state, Motion::engines, false); }
void every_needle(benchmark::State& state) { panel_frames(state, Motion::every_needle, false); }
void full_redraw(benchmark::State& state) { panel_frames(state, Motion::engines, true); }
BENCHMARK(still)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(motion)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(every_needle)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(full_redraw)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void panel_png(benchmark::State& state) {
  auto scene = cruising_panel();
  cairo_surface_t* frame = scene->draw();
  std::size_t size = 0;
  for (auto _ : state) {
    const std::vector<std::uint8_t> png = zavran::render::encode_png(frame);
    size = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["png_bytes"] = static_cast<double>(size);
}
BENCHMARK(panel_png)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
