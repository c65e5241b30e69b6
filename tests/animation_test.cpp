// Animations: each frame is the picture `render` draws of the scenario cut at
// that frame's update, in the panel drawn frame after frame, in the numbered
// PNGs and in the animated WebP read back with libwebp's own decoder; a
// picture of one gauge keeps its see-through pixels; outputs that cannot be
// written are refused before any frame is drawn.
#include <gtest/gtest.h>
#include <png.h>
#include <webp/demux.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "panel/core/files/scenario.h"
#include "panel/core/formats/whole_file.h"
#include "panel/core/run/panel.h"
#include "panel/render/animation.h"
#include "panel/render/scene.h"
#include "tests/support/gaugepanel_runner.h"
#include "tests/support/test_folder.h"

namespace zavran::render {
namespace {

namespace fs = std::filesystem;

// A picture as straight RGBA bytes, row after row: what a PNG or a WebP
// decoder gives back.
struct Rgba {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

Rgba rgba_of(cairo_surface_t* s) {
  cairo_surface_flush(s);
  Rgba out{cairo_image_surface_get_width(s), cairo_image_surface_get_height(s), {}};
  const bool alpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
  for (int y = 0; y < out.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(
        cairo_image_surface_get_data(s) + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(s));
    for (int x = 0; x < out.width; ++x) {
      const std::uint32_t p = row[x];
      const unsigned a = alpha ? p >> 24 : 255;
      const auto straight = [a](unsigned c) { return static_cast<std::uint8_t>(a ? (c * 255 + a / 2) / a : 0); };
      out.bytes.insert(out.bytes.end(), {straight((p >> 16) & 0xFF), straight((p >> 8) & 0xFF), straight(p & 0xFF),
                                         static_cast<std::uint8_t>(a)});
    }
  }
  return out;
}

Rgba read_png(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << path << ": " << image.message;
    return {};
  }
  image.format = PNG_FORMAT_RGBA;
  Rgba out{static_cast<int>(image.width), static_cast<int>(image.height),
           std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, out.bytes.data(), 0, nullptr))
    ADD_FAILURE() << path << ": " << image.message;
  return out;
}

// An animation as a decoder gives it back: its frames, each with the time it
// ends at (an encoder joins frames that are alike into one that shows longer).
struct Animation {
  std::vector<Rgba> frames;
  std::vector<int> ends;  // milliseconds from the start
  int loops = -1;

  // The frame shown at time (milliseconds from the start), or null.
  const Rgba* at(double time) const {
    for (std::size_t i = 0; i < frames.size(); ++i)
      if (time < ends[i]) return &frames[i];
    return nullptr;
  }
};

Animation read_webp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  Animation out;
  if (!decoder) {
    ADD_FAILURE() << path << ": not an animated WebP";
    return out;
  }
  WebPAnimInfo info;
  WebPAnimDecoderGetInfo(decoder, &info);
  out.loops = static_cast<int>(info.loop_count);
  const std::size_t size = std::size_t{info.canvas_width} * info.canvas_height * 4;
  while (WebPAnimDecoderHasMoreFrames(decoder)) {
    std::uint8_t* pixels = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder, &pixels, &timestamp)) {
      ADD_FAILURE() << path << ": a frame cannot be decoded";
      break;
    }
    out.frames.push_back({static_cast<int>(info.canvas_width), static_cast<int>(info.canvas_height),
                          std::vector<std::uint8_t>(pixels, pixels + size)});
    out.ends.push_back(timestamp);
  }
  WebPAnimDecoderDelete(decoder);
  return out;
}

// The scenario cut right after its update number `updates`: what `render`
// draws for a frame taken there. A tick line across the cut is shortened; a
// scenario that ends before is followed by the updates it lacks.
std::string cut_at(const std::string& script, std::int64_t updates) {
  std::istringstream in(script);
  std::ostringstream out;
  std::string line;
  std::int64_t made = 0;
  while (made < updates && std::getline(in, line)) {
    std::vector<std::string> w;
    panel::split_words(line, w);
    if (w.empty() || w[0] != "tick") {
      out << line << '\n';
      continue;
    }
    const std::int64_t n = w.size() == 2 ? std::stoll(w[1]) : 1;
    out << "tick " << std::min(n, updates - made) << '\n';
    made += std::min(n, updates - made);
  }
  if (made < updates) out << "tick " << updates - made << '\n';
  return out.str();
}

using testing_support::InAFolder;

class Animations : public InAFolder {
 protected:
  void SetUp() override {
    InAFolder::SetUp();
    std::ofstream(directory / "panel.cfg") << "[Window Titles]\nWindow00=Main\n[Window00]\nsize_mm=250,110\n"
                                              "gauge00=ZAVRAN!Airspeed, 5, 5\n"
                                              "gauge01=ZAVRAN!Tachometer 1, 110, 5\n"
                                              "gauge02=ZAVRAN!Landing Gear, 215, 5, 30\n";
  }

  std::unique_ptr<PanelScene> scene() const {
    return std::make_unique<PanelScene>((directory / "panel.cfg").string(),
                                        SceneOptions{.module_path = ZAVRAN_MODULE_PATH, .scale = 1.2});
  }
};

// Needles that run on after the lines that set them, a tick line cut by a
// frame, a click with the aircraft answering it, show lines between, and a
// scenario that ends before the last frame.
const std::string take_off =
    "model on\n"
    "set 390 1200\n"
    "tick 4\n"
    "set 61 60  # rolling\n"
    "set 390 2600\n"
    "tick 11\n"
    "show\n"
    "click \"Landing Gear\" 120 120\n"
    "tick 9\n"
    "set 61 140\n"
    "tick 2\n";

TEST_F(Animations, EachFrameIsTheScenarioCutAtItsUpdate) {
  const FrameSchedule schedule{.count = 7, .every = 5};
  const std::string webp = (directory / "run.webp").string(), folder = (directory / "frames/").string();
  std::vector<Rgba> drawn;
  {
    auto animated = scene();
    auto to_webp = frame_writer(FrameOutput::webp, webp, schedule);
    auto to_folder = frame_writer(FrameOutput::png_folder, folder, schedule);
    std::ostringstream shows;
    run_frames(animated->panels(), take_off, "take_off", schedule, shows, [&](int j) {
      EXPECT_EQ(static_cast<int>(drawn.size()), j);
      cairo_surface_t* frame = animated->draw();
      drawn.push_back(rgba_of(frame));
      to_webp->add(frame);
      to_folder->add(frame);
    });
    to_webp->finish();
    to_folder->finish();
    const std::string shown = shows.str();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1) << "the show line ran once";
  }
  ASSERT_EQ(drawn.size(), 7u);
  // Five updates a frame at 18 a second: 278 ms each, kept to time.
  const Animation decoded = read_webp(webp);
  EXPECT_EQ(decoded.loops, 0) << "plays over and over";
  ASSERT_FALSE(decoded.ends.empty());
  EXPECT_EQ(decoded.ends.back(), static_cast<int>(std::lround(7 * 5 * 1000 / 18.0)));
  for (int j = 0; j < 7; ++j) {
    const Rgba* shown = decoded.at((j + 0.5) * 5 * 1000 / 18.0);
    ASSERT_TRUE(shown) << "frame " << j;
    auto still = scene();
    for (panel::Panel* p : still->panels()) {
      std::istringstream in(cut_at(take_off, (j + 1) * 5));
      std::ostringstream shows;
      panel::Scenario(*p, shows).run(in, "cut");
    }
    const Rgba want = rgba_of(still->draw());
    EXPECT_TRUE(drawn[j] == want) << "frame " << j << " as drawn";
    EXPECT_TRUE(*shown == want) << "frame " << j << " in the WebP";
    EXPECT_TRUE(read_png(frame_file(folder, j + 1, 7)) == want) << "frame " << j << " in the folder";
  }
  EXPECT_EQ(frame_file(folder, 7, 7), (directory / "frames" / "frame-0007.png").string());
  EXPECT_FALSE(drawn[1] == drawn[2]) << "the needles move";
  EXPECT_FALSE(drawn[5] == drawn[6]) << "after the scenario's last line the gear runs on";
}

// Frames of one gauge keep what is see-through, and the part-covered pixels a
// reduced picture has, in the WebP as drawn.
TEST_F(Animations, AGaugesFramesKeepTheirSeeThroughPixels) {
  panel::Panel panel(ZAVRAN_MODULE_PATH);
  panel.place("Volt/Amp");
  ModuleArt art(panel.module());
  const FrameSchedule schedule{.count = 4, .every = 3};
  const std::string webp = (directory / "gauge.webp").string();
  auto writer = frame_writer(FrameOutput::webp, webp, schedule);
  std::vector<Rgba> drawn;
  panel::Panel* panels[] = {&panel};
  std::ostringstream shows;
  const std::string script = "set 752 27.5\nset 352 14746\ntick 4\nclick Volt/Amp 85 210\ntick 3\nset 352 0\n";
  run_frames(panels, script, "amperes", schedule, shows, [&](int) {
    Surface picture = picture_of_gauge(art, panel.display("Volt/Amp"), 0.7);
    drawn.push_back(rgba_of(picture.get()));
    writer->add(picture.get());
  });
  writer->finish();
  const Animation decoded = read_webp(webp);
  int partly = 0;
  for (std::size_t i = 3; i < drawn[0].bytes.size(); i += 4)
    partly += drawn[0].bytes[i] != 0 && drawn[0].bytes[i] != 255;
  EXPECT_GT(partly, 0) << "a reduced picture has part-covered edges";
  EXPECT_FALSE(drawn[0] == drawn[1]) << "the switch and the needle move";
  for (int j = 0; j < 4; ++j) {
    const Rgba* shown = decoded.at((j + 0.5) * 3 * 1000 / 18.0);
    ASSERT_TRUE(shown) << "frame " << j;
    EXPECT_TRUE(*shown == drawn[j]) << "frame " << j;
  }
}

// A folder of frames holds the animation last written there: frames an
// earlier, longer run or one numbered wider left are removed, and nothing
// else is touched.
TEST_F(Animations, AFolderKeepsTheLastAnimationsFramesAlone) {
  const std::string folder = (directory / "again").string() + "/";
  const Surface frame(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 3));
  const auto write = [&](int count) {
    auto writer = frame_writer(FrameOutput::png_folder, folder, FrameSchedule{.count = count, .every = 1});
    for (int i = 0; i < count; ++i) writer->add(frame.get());
    writer->finish();
  };
  write(5);
  for (const char* other : {"frame-00002.png", "frame-12.png", "frame-0001.png.txt", "notes.txt", "frame-abcd.png"})
    std::ofstream(fs::path(folder) / other) << "kept?";
  fs::create_directory(fs::path(folder) / "frame-0009.png");
  write(3);
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"frame-0001.png", "frame-0002.png", "frame-0003.png", "frame-0009.png",
                                          "frame-12.png", "frame-0001.png.txt", "notes.txt", "frame-abcd.png"}));
}

TEST_F(Animations, OutputsThatCannotBeWrittenAreRefusedFirst) {
  std::ofstream(directory / "file") << "not a folder";
  const FrameSchedule schedule{.count = 2, .every = 1};
  const struct {
    const char* name;
    FrameOutput kind;
    std::string output;
    const char* says;
  } refusals[] = {
      {"a folder under a file", FrameOutput::png_folder, (directory / "file/frames/").string(), "file' is not a folder"},
      {"a file for a folder", FrameOutput::png_folder, (directory / "file").string(), "file: is not a folder"},
      {"a folder in no folder", FrameOutput::png_folder, (directory / "none/frames/").string(), "none' is missing"},
      {"a WebP in no folder", FrameOutput::webp, (directory / "none/run.webp").string(), "none' is missing"},
      {"a WebP that is a folder", FrameOutput::webp, directory.string(), ": is a folder"},
  };
  for (const auto& r : refusals) {
    try {
      frame_writer(r.kind, r.output, schedule);
      ADD_FAILURE() << r.name << ": accepted";
    } catch (const panel::WriteError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(r.output), std::string::npos) << r.name << ": " << what;
      EXPECT_NE(what.find(r.says), std::string::npos) << r.name << ": " << what;
      EXPECT_EQ(what.find('\n'), std::string::npos) << r.name << ": one line";
    }
  }
  // Frames wider than a WebP can be.
  {
    auto writer = frame_writer(FrameOutput::webp, (directory / "wide.webp").string(), schedule);
    Surface wide = make_surface(CAIRO_FORMAT_RGB24, 16384, 1);
    try {
      writer->add(wide.get());
      ADD_FAILURE() << "a frame 16384 pixels wide is taken";
    } catch (const RenderError& e) {
      EXPECT_NE(std::string(e.what()).find("beyond the 16383 a side a WebP holds"), std::string::npos) << e.what();
    }
  }
  // An animation given up half way leaves no file, half-made or temporary.
  const std::string webp = (directory / "given_up.webp").string();
  {
    auto writer = frame_writer(FrameOutput::webp, webp, schedule);
    Surface frame = make_surface(CAIRO_FORMAT_RGB24, 4, 4);
    writer->add(frame.get());
  }
  EXPECT_FALSE(fs::exists(webp));
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(directory)) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"file", "panel.cfg"}));
}

// A scenario's faults name its line, as `run` names them, whichever frame
// they come to.
TEST_F(Animations, ScenarioFaultsNameTheirLine) {
  auto animated = scene();
  std::ostringstream shows;
  int taken = 0;
  try {
    run_frames(animated->panels(), "tick 3\nset 61\n", "bad.scenario", {.count = 5, .every = 1}, shows,
               [&](int) { ++taken; });
    ADD_FAILURE() << "accepted";
  } catch (const panel::ScenarioError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("bad.scenario:2: ", 0), 0u) << e.what();
  }
  EXPECT_EQ(taken, 3);
}

// ---------------------------------------------------------------------------
// Through the command, as `make` draws the README's animation

class RenderFrames : public InAFolder {
 protected:
  static std::string example(const std::string& name) { return std::string(ZAVRAN_SOURCE_DIR) + "/examples/" + name; }
};

// The example take-off, drawn small: frames across its run (power up, the
// take-off run, the gear's click and its run up, the climb) are `render` of
// the scenario cut at their updates.
TEST_F(RenderFrames, TheExampleTakeOffIsRenderOfEachOfItsStates) {
  using testing_support::gaugepanel;
  const std::string webp = (directory / "take_off.webp").string();
  const std::string panel = " --panel " + example("panel.cfg") + " --scale 0.5";
  auto r =
      gaugepanel("render" + panel + " --script " + example("take_off.scenario") + " --frames 217 --every 2 -o " + webp);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Animation decoded = read_webp(webp);
  ASSERT_FALSE(decoded.frames.empty());
  EXPECT_EQ(decoded.ends.back(), static_cast<int>(std::lround(217 * 2 * 1000 / 18.0)));
  std::ifstream in(example("take_off.scenario"));
  const std::string script((std::istreambuf_iterator<char>(in)), {});
  for (const int j : {0, 30, 90, 132, 150, 175, 216}) {
    const fs::path cut = directory / "cut.scenario", still = directory / "still.png";
    std::ofstream(cut) << cut_at(script, (j + 1) * 2);
    r = gaugepanel("render" + panel + " --script " + cut.string() + " -o " + still.string());
    ASSERT_EQ(r.status, 0) << r.err;
    const Rgba* shown = decoded.at((j + 0.5) * 2 * 1000 / 18.0);
    ASSERT_TRUE(shown) << "frame " << j;
    EXPECT_TRUE(*shown == read_png(still.string())) << "frame " << j;
  }
}

// The copy the README shows: small enough for a reader's page, 24 seconds of
// the whole window at 1.5 pixels a millimetre, moving throughout.
TEST_F(RenderFrames, TheReadmesAnimationIsSmallAndWhole) {
  const std::string shown = std::string(ZAVRAN_SOURCE_DIR) + "/docs/take_off.webp";
  ASSERT_TRUE(fs::exists(shown));
  EXPECT_LT(fs::file_size(shown), 2u << 20);
  const Animation decoded = read_webp(shown);
  ASSERT_FALSE(decoded.frames.empty());
  EXPECT_EQ(decoded.frames.front().width, 1410);
  EXPECT_EQ(decoded.frames.front().height, 435);
  EXPECT_EQ(decoded.ends.back(), static_cast<int>(std::lround(217 * 2 * 1000 / 18.0)));
  EXPECT_GT(decoded.frames.size(), 100u) << "frames alike are joined into one; most differ";
}

// The overlay on one gauge, on a panel and on frames: the gear lever's click
// zone (x 10 to 239) outlined where the picture is otherwise as without it.
TEST_F(RenderFrames, TheOverlayIsDrawnOverStillsAndFrames) {
  using testing_support::gaugepanel;
  const std::string plain = (directory / "plain.png").string(), over = (directory / "over.png").string();
  ASSERT_EQ(gaugepanel("render --gauge \"Landing Gear\" -o " + plain).status, 0);
  auto r = gaugepanel("render --gauge \"Landing Gear\" --overlay -o " + over);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto at = [](const Rgba& p, int x, int y) {
    const std::uint8_t* c = &p.bytes[(static_cast<std::size_t>(y) * p.width + x) * 4];
    return std::array<int, 4>{c[0], c[1], c[2], c[3]};
  };
  const std::array<int, 4> mouse{0xFF, 0x40, 0xFF, 0xFF};
  const Rgba a = read_png(plain), b = read_png(over);
  EXPECT_NE(at(a, 10, 160), mouse);
  EXPECT_EQ(at(b, 10, 160), mouse) << "the zone's left edge";
  EXPECT_EQ(at(b, 239, 160), mouse) << "the zone's right edge";
  EXPECT_EQ(at(b, 125, 160), at(a, 125, 160)) << "inside the zone the picture is as it was";

  const std::string frames = (directory / "frames/").string();
  r = gaugepanel("render --gauge \"Landing Gear\" --overlay --frames 2 -o " + frames);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(read_png(frame_file(frames, 2, 2)) == b);

  r = gaugepanel("render --panel " + example("panel.cfg") + " --scale 1 --overlay -o " + over);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(read_png(over) == read_png(plain));
}

TEST_F(RenderFrames, BadFramesAndOutputsAreOneLineErrors) {
  using testing_support::gaugepanel;
  std::ofstream(directory / "file") << "not a folder";
  const std::string d = directory.string() + "/";
  const struct {
    const char* name;
    std::string arguments;
    std::string says;
  } refusals[] = {
      {"no frames", "--frames 0 -o " + d + "a.webp", "--frames takes a number of frames from 1 to 10000, not '0'"},
      {"too many frames", "--frames 10001 -o " + d + "a.webp", "--frames takes a number of frames from 1"},
      {"no updates between", "--frames 2 --every 0 -o " + d + "a.webp", "--every takes a number of updates from 1"},
      {"words for updates", "--frames 2 --every often -o " + d + "a.webp", "not 'often'"},
      {"every without frames", "--every 2 -o " + d + "a.png", "--every belongs to --frames"},
      {"an animated PNG", "--frames 2 -o " + d + "a.png", "--frames writes an animated .webp, or numbered PNGs"},
      {"another extension", "--frames 2 -o " + d + "a.gif", "takes a name ending in .webp"},
      {"standard output", "--frames 2 -o -", "takes a name ending in .webp"},
      {"a WebP of one picture", "-o " + d + "a.webp", "takes --frames: a single picture is written as a .png"},
      {"a folder of one picture", "-o " + d + "stills/", "takes --frames"},
      {"a folder under a file", "--frames 2 -o " + d + "file/frames/", "file/frames/: '" + d + "file' is not a folder"},
      {"a WebP in no folder", "--frames 2 -o " + d + "none/a.webp", "none/a.webp: the folder '" + d + "none' is missing"},
      {"a PNG in no folder", "-o " + d + "none/a.png", "none/a.png: the folder '" + d + "none' is missing"},
  };
  for (const auto& c : refusals) {
    const auto r = gaugepanel("render --gauge Airspeed " + c.arguments);
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.name << ": one line";
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(directory)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"file"}) << "nothing is written";
}

}  // namespace
}  // namespace zavran::render
