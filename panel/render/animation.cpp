#include "panel/render/animation.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <vector>

#include "panel/core/files/scenario.h"
#include "panel/core/formats/numbers.h"
#include "panel/core/formats/whole_file.h"
#include "panel/core/run/aircraft.h"
#include "panel/render/art.h"
#include "panel/render/png.h"

namespace zavran::render {
namespace {

namespace fs = std::filesystem;

// The clock of an animation: it moves every panel on together and takes a
// frame at each of the schedule's updates.
class FrameClock {
 public:
  FrameClock(std::span<panel::Panel* const> panels, const FrameSchedule& schedule,
             const std::function<void(int)>& take_frame)
      : panels_(panels), schedule_(schedule), take_frame_(take_frame) {}

  bool done() const { return taken_ == schedule_.count; }

  // Moves the panels on by updates, or to the last frame where that comes
  // first.
  void advance(std::int64_t updates) {
    while (updates > 0 && !done()) {
      const std::int64_t next = std::int64_t{taken_ + 1} * schedule_.every;
      const auto step = static_cast<int>(std::min(updates, next - made_));
      for (panel::Panel* p : panels_) p->tick(step);
      made_ += step;
      updates -= step;
      if (made_ == next) take_frame_(taken_++);
    }
  }

  // To the last frame.
  void finish() { advance(std::int64_t{schedule_.count} * schedule_.every - made_); }

 private:
  std::span<panel::Panel* const> panels_;
  FrameSchedule schedule_;
  const std::function<void(int)>& take_frame_;
  std::int64_t made_ = 0;  // updates since the scenario began
  int taken_ = 0;
};

// The cairo pixel (native 0xAARRGGBB, premultiplied where format has alpha) as
// straight ARGB.
std::uint32_t straight_argb(std::uint32_t p, bool alpha) {
  if (!alpha) return 0xFF000000u | p;
  const unsigned a = p >> 24;
  if (a == 0) return 0;
  const auto straight = [a](unsigned c) { return (c * 255 + a / 2) / a; };
  return a << 24 | straight((p >> 16) & 0xFF) << 16 | straight((p >> 8) & 0xFF) << 8 | straight(p & 0xFF);
}

// Whether name is one a frame is written under: "frame-", four or more digits, ".png".
bool is_frame_name(const std::string& name) {
  constexpr std::size_t prefix = 6, suffix = 4;
  if (name.size() < prefix + 4 + suffix || name.compare(0, prefix, "frame-") != 0 ||
      name.compare(name.size() - suffix, suffix, ".png") != 0)
    return false;
  return std::all_of(name.begin() + prefix, name.end() - suffix, [](char c) { return c >= '0' && c <= '9'; });
}

// Numbered PNGs in a folder, built beside it and swapped in whole: the folder
// then holds this animation's frames alone. The frames an earlier run left
// there (files named as frames) go with the old folder; whatever else it holds
// is kept.
class PngFolder : public FrameWriter {
 public:
  PngFolder(const std::string& folder, const FrameSchedule& schedule) : folder_(folder), count_(schedule.count) {}
  void add(cairo_surface_t* frame) override { write_png(frame, frame_file(folder_.building(), ++written_, count_)); }
  void finish() override {
    folder_.commit([](const fs::directory_entry& entry) {
      std::error_code error;
      return !is_frame_name(entry.path().filename().string()) ||
             entry.symlink_status(error).type() != fs::file_type::regular;
    });
  }

 private:
  panel::WholeFolder folder_;
  int count_;
  int written_ = 0;
};

// The longest a frame of an animated picture shows, however far apart its
// frames are taken.
constexpr double longest_frame_ms = 10'000;

// One animated WebP, assembled in memory and written whole at the end; its
// temporary is made at the start, so that a name that cannot be written is
// refused before any frame is drawn.
class WebpAnimation : public FrameWriter {
 public:
  WebpAnimation(const std::string& path, const FrameSchedule& schedule)
      : path_(path),
        frame_ms_(std::min(longest_frame_ms, schedule.every * 1000.0 / panel::ticks_per_second)),
        file_(path) {
    WebPPictureInit(&picture_);
    // Lossless, at a low effort: the frames of a panel are flat paint and dark
    // dials, which code small as they are, and an animation is made often.
    if (!WebPConfigInit(&config_) || !WebPConfigLosslessPreset(&config_, 1))
      fail("libwebp does not match the version built against");
    config_.exact = 1;  // keep the colours under see-through pixels as drawn
  }

  ~WebpAnimation() override {
    if (encoder_) WebPAnimEncoderDelete(encoder_);
    WebPPictureFree(&picture_);
  }

  void add(cairo_surface_t* frame) override {
    cairo_surface_flush(frame);
    const int width = cairo_image_surface_get_width(frame), height = cairo_image_surface_get_height(frame);
    if (!encoder_) start(width, height);
    if (width != picture_.width || height != picture_.height) fail("the frames are not all of one size");
    const bool alpha = cairo_image_surface_get_format(frame) == CAIRO_FORMAT_ARGB32;
    const unsigned char* data = cairo_image_surface_get_data(frame);
    const int stride = cairo_image_surface_get_stride(frame);
    for (int y = 0; y < height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      std::uint32_t* out = picture_.argb + static_cast<std::ptrdiff_t>(y) * picture_.argb_stride;
      for (int x = 0; x < width; ++x) out[x] = straight_argb(row[x], alpha);
    }
    if (!WebPAnimEncoderAdd(encoder_, &picture_, timestamp(added_++), &config_))
      fail(WebPAnimEncoderGetError(encoder_));
  }

  void finish() override {
    if (!encoder_) fail("an animation needs a frame");
    if (!WebPAnimEncoderAdd(encoder_, nullptr, timestamp(added_), nullptr)) fail(WebPAnimEncoderGetError(encoder_));
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAssemble(encoder_, &data)) fail(WebPAnimEncoderGetError(encoder_));
    const std::span<const std::uint8_t> bytes(data.bytes, data.size);
    try {
      file_.write(bytes);
      file_.commit();
    } catch (...) {
      WebPDataClear(&data);
      throw;
    }
    WebPDataClear(&data);
  }

 private:
  [[noreturn]] void fail(const std::string& why) const { throw RenderError(path_ + ": WebP encoding failed: " + why); }

  void start(int width, int height) {
    if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION)
      throw RenderError(path_ + ": frames of " + std::to_string(width) + "x" + std::to_string(height) +
                        " pixels are beyond the " + std::to_string(WEBP_MAX_DIMENSION) +
                        " a side a WebP holds; ask for a smaller --scale");
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) fail("libwebp does not match the version built against");
    options.anim_params.loop_count = 0;  // plays over and over
    encoder_ = WebPAnimEncoderNew(width, height, &options);
    picture_.use_argb = 1;
    picture_.width = width;
    picture_.height = height;
    if (!encoder_ || !WebPPictureAlloc(&picture_)) fail("out of memory");
  }

  // The frame's start in milliseconds, from the first frame's, rounded each
  // on its own so that a long animation keeps time.
  int timestamp(int frame) const { return static_cast<int>(std::lround(frame * frame_ms_)); }

  std::string path_;
  double frame_ms_;
  panel::WholeFile file_;
  WebPConfig config_{};
  WebPPicture picture_{};
  WebPAnimEncoder* encoder_ = nullptr;
  int added_ = 0;
};

}  // namespace

void run_frames(std::span<panel::Panel* const> panels, const std::string& script, const std::string& source,
                const FrameSchedule& schedule, std::ostream& out, const std::function<void(int)>& take_frame) {
  FrameClock clock(panels, schedule, take_frame);
  // Each panel's tick lines tell the count; the clock makes the updates once
  // every panel has read the line.
  std::int64_t ticks = 0;
  std::vector<panel::Scenario> scenarios;
  scenarios.reserve(panels.size());
  for (panel::Panel* p : panels) {
    scenarios.emplace_back(*p, out);
    scenarios.back().set_clock([&ticks](int count) { ticks = count; });
    scenarios.back().set_window({panels.begin(), panels.end()});
  }
  std::istringstream in(script);
  std::string line;
  for (int number = 1; !clock.done() && std::getline(in, line); ++number) {
    ticks = 0;
    for (panel::Scenario& s : scenarios) s.run_line(line, source, number);
    clock.advance(ticks);
  }
  out.flush();
  clock.finish();
}

std::string frame_file(const std::string& folder, int number, int count) {
  const int digits = std::max(4, static_cast<int>(std::to_string(count).size()));
  char name[32];
  std::snprintf(name, sizeof name, "frame-%0*d.png", digits, number);
  return (fs::path(folder) / name).string();
}

std::unique_ptr<FrameWriter> frame_writer(FrameOutput kind, const std::string& output, const FrameSchedule& schedule) {
  if (kind == FrameOutput::webp) return std::make_unique<WebpAnimation>(output, schedule);
  return std::make_unique<PngFolder>(output, schedule);
}

}  // namespace zavran::render
