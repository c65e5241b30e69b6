// A frame of the example panel in its cruise state, as a display would show
// it 18 times a second: one tick of all 24 gauges and the drawing, with the
// needles kept moving. Beside it, the memory bound (copying the frame's bytes
// once) and the PNG encoding of the frame, measured on its own.
//
// Counters: frame_ms and copy_ms per frame, frame_x_copy their ratio, and
// core_pct_at_18fps the share (per cent) of one core that 18 frames a second take.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "panel/core/scenario.h"
#include "panel/render/png.h"
#include "panel/render/scene.h"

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

void panel_frame(benchmark::State& state) {
  auto scene = cruising_panel();
  zavran::panel::Panel& panel = *scene->panels().front();
  cairo_surface_t* frame = scene->draw();  // the first frame builds what is kept
  const std::size_t bytes =
      static_cast<std::size_t>(cairo_image_surface_get_stride(frame)) * cairo_image_surface_get_height(frame);
  double rpm = 2100, step = 7;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // Engine speeds and the airspeed wander, so needles turn every frame.
    rpm += step;
    if (rpm > 2400 || rpm < 1800) step = -step;
    for (UINT32 token : {390u, 429u, 468u, 507u}) panel.variables().set_real(token, rpm);
    panel.variables().set_real(61, rpm / 11);
    panel.tick();
    frame = scene->draw();
    benchmark::DoNotOptimize(frame);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                         static_cast<double>(state.iterations());
  const double copy = seconds_to_copy(bytes);
  state.counters["frame_bytes"] = static_cast<double>(bytes);
  state.counters["frame_ms"] = seconds * 1e3;
  state.counters["copy_ms"] = copy * 1e3;
  state.counters["frame_x_copy"] = seconds / copy;
  state.counters["core_pct_at_18fps"] = seconds * 18 * 100;
}
BENCHMARK(panel_frame)->Unit(benchmark::kMillisecond)->UseRealTime();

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
