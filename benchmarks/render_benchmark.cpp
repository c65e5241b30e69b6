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
#include <png.h>
#include <spng.h>

#include <chrono>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <span>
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

// Copies of a frame's bytes, block after block.
class Copies {
 public:
  explicit Copies(std::size_t bytes) : from_(bytes, 1), to_(bytes) {}
  // Seconds a copy, over count of them.
  double block(int count) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
      from_[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
      std::memcpy(to_.data(), from_.data(), from_.size());
      benchmark::DoNotOptimize(to_.data());
      benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / count;
  }

 private:
  std::vector<unsigned char> from_, to_;
};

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

// Frames of one kind on a panel of their own, block after block: the tick
// untimed, the drawing timed; the needles' footprints counted when asked.
class FrameRun {
 public:
  FrameRun(Motion motion, bool whole) : scene_(cruising_panel()), mover_{.motion = motion}, whole_(whole) {
    zavran::panel::Panel& panel = *scene_->panels().front();
    for (const auto& v : zavran::panel::known_variables()) mover_.cruise_[v.token] = panel.variables().value(v.token);
    block(20);  // pictures made and kept, room grown
  }
  PanelScene& scene() { return *scene_; }

  FrameCost block(int count, bool footprints = false) {
    zavran::panel::Panel& panel = *scene_->panels().front();
    const double window = static_cast<double>(scene_->width()) * scene_->height();
    FrameCost cost;
    std::chrono::steady_clock::duration spent{};
    long allocations = 0;
    for (int i = 0; i < count; ++i) {
      if (footprints) moved_.before_tick();
      mover_.move(panel);
      panel.tick();
      const long before = zavran::testing_support::c_allocations;
      const auto start = std::chrono::steady_clock::now();
      cairo_surface_t* frame = whole_ ? scene_->draw_whole() : scene_->draw();
      spent += std::chrono::steady_clock::now() - start;
      allocations += zavran::testing_support::c_allocations - before;
      benchmark::DoNotOptimize(frame);
      const zavran::render::PanelPainter& painter = *scene_->painter();
      cost.damaged += static_cast<double>(painter.damaged_pixels()) / window;
      cost.composited += static_cast<double>(painter.work().composited);
      cost.turned += static_cast<double>(painter.work().turned);
      if (footprints) cost.footprint += static_cast<double>(moved_.moved());
    }
    cost.seconds = std::chrono::duration<double>(spent).count() / count;
    cost.damaged /= count;
    cost.allocations = static_cast<double>(allocations) / count;
    cost.composited /= count, cost.turned /= count, cost.footprint /= count;
    return cost;
  }

 private:
  std::unique_ptr<PanelScene> scene_;
  Mover mover_;
  bool whole_;
  Footprints moved_{*scene_};
};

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

// The kind's frames, whole frames of the motion and copies of the frame's
// bytes, a block of each in turn; each the fastest of its blocks: on a shared
// machine the noise only ever adds time, and it falls on all three.
void panel_frames(benchmark::State& state, Motion motion, bool whole) {
  FrameRun run(motion, whole);
  std::unique_ptr<FrameRun> full = whole ? nullptr : std::make_unique<FrameRun>(Motion::engines, true);
  cairo_surface_t* first = run.scene().draw();
  const std::size_t bytes =
      static_cast<std::size_t>(cairo_image_surface_get_stride(first)) * cairo_image_surface_get_height(first);
  Copies copies(bytes);
  constexpr int frames_a_block = 20;
  FrameCost cost{.seconds = 1e9};
  double fastest_full = 1e9, fastest_copy = 1e9, allocations = 0;
  for (auto _ : state) {
    const FrameCost block = run.block(frames_a_block);
    state.SetIterationTime(block.seconds);
    if (block.seconds < cost.seconds) cost = block;
    allocations = std::max(allocations, block.allocations);
    fastest_full = std::min(fastest_full, full ? full->block(frames_a_block).seconds : block.seconds);
    fastest_copy = std::min(fastest_copy, copies.block(frames_a_block));
  }
  cost.allocations = allocations;
  // The needles' footprints, counted apart: their drawing would crowd the
  // frames' caches.
  if (motion != Motion::still && !whole) {
    const FrameCost counted = run.block(200, true);
    cost.footprint = counted.footprint;
    cost.composited = counted.composited;
    cost.turned = counted.turned;
  }
  report(state, cost, fastest_full, fastest_copy);
  state.counters["frame_bytes"] = static_cast<double>(bytes);
}

void still(benchmark::State& state) { panel_frames(state, Motion::still, false); }
void motion(benchmark::State& state) { panel_frames(state, Motion::engines, false); }
void every_needle(benchmark::State& state) { panel_frames(state, Motion::every_needle, false); }
void full_redraw(benchmark::State& state) { panel_frames(state, Motion::engines, true); }
BENCHMARK(still)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(motion)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(every_needle)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(full_redraw)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

// The PNG of the cruising panel's frame, ours beside libpng and libspng, each
// at its fastest level without filtering (ours: libdeflate at level 1, its
// encoder kept from picture to picture; the others zlib's level 1, each fed
// the frame's rows packed as the PNG stores them, the packing timed with
// them). Each side the fastest of many turns, run in turn. Ours read back by
// libspng must give the frame's pixels.
//
// Counters: png_ms, libpng_ms, libspng_ms; x_fastest, ours against the faster
// of the others; each file's bytes; a PNG's allocations (ours).
struct Packed {
  std::vector<std::uint8_t> bytes;
  std::vector<png_bytep> rows;
  int width = 0, height = 0;
  // The frame's RGB24 rows as R, G, B bytes.
  void pack(cairo_surface_t* frame) {
    width = cairo_image_surface_get_width(frame), height = cairo_image_surface_get_height(frame);
    const int stride = cairo_image_surface_get_stride(frame);
    bytes.resize(static_cast<std::size_t>(width) * 3 * static_cast<std::size_t>(height));
    rows.resize(static_cast<std::size_t>(height));
    const unsigned char* data = cairo_image_surface_get_data(frame);
    for (int y = 0; y < height; ++y) {
      const auto* in = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      std::uint8_t* out = bytes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
      rows[static_cast<std::size_t>(y)] = out;
      for (int x = 0; x < width; ++x, out += 3) {
        out[0] = static_cast<std::uint8_t>(in[x] >> 16);
        out[1] = static_cast<std::uint8_t>(in[x] >> 8);
        out[2] = static_cast<std::uint8_t>(in[x]);
      }
    }
  }
};

std::size_t libpng_encode(cairo_surface_t* frame, Packed& packed, std::vector<std::uint8_t>& out) {
  packed.pack(frame);
  out.clear();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return 0;
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t length) {
        auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        bytes->insert(bytes->end(), data, data + length);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(packed.width), static_cast<png_uint_32>(packed.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  png_write_image(png, packed.rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out.size();
}

std::size_t libspng_encode(cairo_surface_t* frame, Packed& packed) {
  packed.pack(frame);
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 1);
  spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(packed.width);
  ihdr.height = static_cast<std::uint32_t>(packed.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  spng_set_ihdr(ctx, &ihdr);
  std::size_t size = 0;
  if (spng_encode_image(ctx, packed.bytes.data(), packed.bytes.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
    int error = 0;
    void* png = spng_get_png_buffer(ctx, &size, &error);
    std::free(png);
  }
  spng_ctx_free(ctx);
  return size;
}

// Whether the PNG read back by libspng holds the frame's pixels.
bool decodes_to(std::span<const std::uint8_t> png, cairo_surface_t* frame) {
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, png.data(), png.size());
  std::size_t size = 0;
  std::vector<std::uint8_t> rgb;
  bool same = spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size) == 0;
  if (same) {
    rgb.resize(size);
    same = spng_decode_image(ctx, rgb.data(), size, SPNG_FMT_RGB8, 0) == 0;
  }
  spng_ctx_free(ctx);
  Packed packed;
  packed.pack(frame);
  return same && rgb == packed.bytes;
}

void panel_png(benchmark::State& state) {
  auto scene = cruising_panel();
  cairo_surface_t* frame = scene->draw();
  zavran::render::PngEncoder encoder;
  Packed packed;
  std::vector<std::uint8_t> libpng_out;
  std::size_t ours = 0, theirs_libpng = 0, theirs_libspng = 0;
  const auto seconds = [](auto encode) {
    const auto start = std::chrono::steady_clock::now();
    encode();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double fastest = 1e9, fastest_libpng = 1e9, fastest_libspng = 1e9;
  long allocations = 0;
  for (auto _ : state) {
    const long before = zavran::testing_support::c_allocations;
    const double t = seconds([&] { ours = encoder.encode(frame).size(); });
    allocations = zavran::testing_support::c_allocations - before;
    state.SetIterationTime(t);
    fastest = std::min(fastest, t);
    fastest_libpng = std::min(fastest_libpng, seconds([&] { theirs_libpng = libpng_encode(frame, packed, libpng_out); }));
    fastest_libspng = std::min(fastest_libspng, seconds([&] { theirs_libspng = libspng_encode(frame, packed); }));
  }
  if (!decodes_to(encoder.encode(frame), frame)) state.SkipWithError("the PNG does not read back to the frame");
  state.counters["png_ms"] = fastest * 1e3;
  state.counters["libpng_ms"] = fastest_libpng * 1e3;
  state.counters["libspng_ms"] = fastest_libspng * 1e3;
  state.counters["x_fastest"] = fastest / std::min(fastest_libpng, fastest_libspng);
  state.counters["png_bytes"] = static_cast<double>(ours);
  state.counters["libpng_bytes"] = static_cast<double>(theirs_libpng);
  state.counters["libspng_bytes"] = static_cast<double>(theirs_libspng);
  if (zavran::testing_support::counts_c_allocations) state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(panel_png)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
