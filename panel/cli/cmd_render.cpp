// gaugepanel render (--gauge NAME | --panel FILE) [state options] [--script FILE]
//                   [--scale S] [--window N] [--lenient] [--overlay]
//                   [--frames N [--every K]] -o OUT.png | -o DIR/ | -o OUT.webp
//
// The picture after the given state: the sets and fails, the ticks, the clicks
// (one gauge only), then the scenario's lines. --gauge draws the gauge's picture
// space times S; --panel draws one window of a panel file at S pixels per panel
// unit. --overlay draws the mouse rectangles, pivots and calibration points
// over it. --frames draws N pictures instead, one every K updates while the
// scenario runs, into DIR/ as numbered PNGs or as one animated WebP.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <span>
#include <sstream>

#include "panel/cli/commands.h"
#include "panel/cli/output.h"
#include "panel/cli/progress.h"
#include "panel/cli/state_options.h"
#include "panel/core/files/panel_config.h"
#include "panel/core/files/scenario.h"
#include "panel/core/formats/numbers.h"
#include "panel/core/formats/text.h"
#include "panel/core/formats/whole_file.h"
#include "panel/render/animation.h"
#include "panel/render/overlay.h"
#include "panel/render/png.h"
#include "panel/render/scene.h"

namespace zavran::cli {
namespace {

// The largest scale asked of a picture: 16 times a gauge's picture, or 16
// pixels a panel unit.
constexpr int scale_limit = 16;

double parse_scale(const std::string& text) {
  const auto s = panel::parse_real(text).value;
  if (!s || *s <= 0 || *s > scale_limit)
    throw UsageError("--scale takes a number above 0 and at most " + std::to_string(scale_limit) + ", not '" +
                     panel::shown_text(text) + "'");
  return *s;
}

// Where the picture goes, by the name after -o: one place decides what a name means.
// An animation (--frames) goes to a folder of numbered PNGs or an animated WebP.
enum class Output { png_file, png_standard_output, png_folder, webp_file };

// The extension of the file name's last part, lower case: ".png"; empty when there is none.
std::string extension_of(const std::string& name) {
  const std::size_t start = name.find_last_of("/\\") + 1;  // 0 when there is no folder
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot <= start) return "";
  return panel::folded(name.substr(dot));
}

Output output_of(const std::string& name, bool animated) {
  const std::string shown = "'" + panel::shown_text(name) + "'";
  const bool folder = !name.empty() && name.back() == '/';
  const std::string extension = folder ? "" : extension_of(name);
  if (!animated) {
    if (name == "-") return Output::png_standard_output;
    if (extension == ".png") return Output::png_file;
    if (folder || extension == ".webp")
      throw UsageError("-o " + shown + " takes --frames: a single picture is written as a .png");
    throw UsageError("-o takes a file name ending in .png, or - for standard output, not " + shown);
  }
  if (folder) return Output::png_folder;
  if (extension == ".webp") return Output::webp_file;
  // No library at hand writes an animated PNG, and a .png that shows one frame
  // where many were asked for would mislead.
  if (extension == ".png")
    throw UsageError("-o " + shown + ": --frames writes an animated .webp, or numbered PNGs into a folder named DIR/");
  throw UsageError(
      "-o with --frames takes a name ending in .webp (an animated WebP) or a folder DIR/ (numbered PNGs), not " + shown);
}

struct RenderWords {
  std::string gauge, panel_file, script, output, scale, window = "0", frames, every;
  bool lenient = false, overlay = false, quiet = false;
  StateWords state;
};

struct RenderOptions {
  std::string gauge, panel_file, script, output;
  Output output_kind = Output::png_file;
  double scale = 0;  // 0: the default of the mode
  int window = 0;
  bool lenient = false, overlay = false, quiet = false;
  std::optional<render::FrameSchedule> frames;
  StateOptions state;
};

std::optional<render::FrameSchedule> read_frames(const RenderWords& w) {
  if (w.frames.empty()) {
    if (!w.every.empty()) throw UsageError("--every belongs to --frames");
    return std::nullopt;
  }
  const auto count = panel::parse_integer(w.frames, 1, render::frame_limit);
  if (!count)
    throw UsageError("--frames takes a number of frames from 1 to " + std::to_string(render::frame_limit) + ", not '" +
                     panel::shown_text(w.frames) + "'");
  const std::string every = w.every.empty() ? "1" : w.every;
  const auto updates = panel::parse_integer(every, 1, panel::tick_limit);
  if (!updates)
    throw UsageError("--every takes a number of updates from 1 to " + std::to_string(panel::tick_limit) + ", not '" +
                     panel::shown_text(every) + "'");
  return render::FrameSchedule{.count = static_cast<int>(*count), .every = static_cast<int>(*updates)};
}

RenderOptions read(const RenderWords& w) {
  if (w.gauge.empty() && w.panel_file.empty()) throw UsageError("render needs one of --gauge NAME and --panel FILE");
  if (!w.gauge.empty() && !w.panel_file.empty())
    throw UsageError("render takes one of --gauge and --panel, not both: it draws one gauge or one window");
  if (w.output.empty()) throw UsageError("render needs -o OUT.png");
  RenderOptions o{.gauge = w.gauge,
                  .panel_file = w.panel_file,
                  .script = w.script,
                  .output = w.output,
                  .scale = w.scale.empty() ? 0 : parse_scale(w.scale),
                  .lenient = w.lenient,
                  .overlay = w.overlay,
                  .quiet = w.quiet,
                  .frames = read_frames(w),
                  .state = read_state_options(w.state)};
  o.output_kind = output_of(w.output, o.frames.has_value());
  // The windows a panel file is read to, and no others.
  const auto n = panel::parse_integer(w.window, 0, panel::last_window);
  if (!n)
    throw UsageError("--window takes a window number from 0 to " + std::to_string(panel::last_window) + ", not '" +
                     panel::shown_text(w.window) + "'");
  o.window = static_cast<int>(*n);
  if (!o.panel_file.empty() && !o.state.clicks.empty())
    throw UsageError("render --panel: --click needs one gauge; give click lines in a --script instead");
  if (!o.gauge.empty() && (o.lenient || o.window != 0))
    throw UsageError("render --gauge: --lenient and --window belong to --panel");
  return o;
}

// Where the pictures go, taken before the work begins: a place that cannot be
// written is refused first, and from then on a failure or an interrupt leaves
// what stood there as it was (panel/core/formats/whole_file.h).
struct Destination {
  std::optional<panel::WholeFile> file;         // -o OUT.png
  std::unique_ptr<render::FrameWriter> frames;  // --frames
};

std::unique_ptr<Destination> destination_of(const RenderOptions& o) {
  auto d = std::make_unique<Destination>();
  if (o.frames)
    d->frames = render::frame_writer(
        o.output_kind == Output::webp_file ? render::FrameOutput::webp : render::FrameOutput::png_folder, o.output,
        *o.frames);
  else if (o.output_kind == Output::png_file) d->file.emplace(o.output);
  return d;
}

void write(cairo_surface_t* picture, Destination& to) {
  const std::vector<std::uint8_t> bytes = render::encode_png(picture);
  if (to.file) {
    to.file->write(bytes);
    return to.file->commit();
  }
  std::cout.flush();
  errno = 0;
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  check_standard_output();
}

// The frames of the schedule, each drawn by draw once the panels stand there.
void write_frames(std::span<panel::Panel* const> panels, const std::string& script, const RenderOptions& o,
                  Destination& to, const std::function<cairo_surface_t*()>& draw) {
  // Frames take alike: their progress shows at once, with the time left.
  Progress progress("frame", o.frames->count, o.quiet,
                    o.frames->count > 1 ? Progress::Start::at_once : Progress::Start::after_a_while);
  std::cout << std::unitbuf;  // the scenario's shows stream out as they are made
  render::run_frames(panels, script, panel::scenario_source(o.script), *o.frames, std::cout, [&](int j) {
    to.frames->add(draw());
    progress.show(j + 1);
  });
  if (std::cout.bad()) check_standard_output();
  to.frames->finish();
}

int render(const Invocation& in, const RenderWords& words) {
  const RenderOptions o = read(words);
  if (o.output_kind == Output::png_standard_output && isatty(STDOUT_FILENO))
    throw UsageError("render -o -: standard output is a terminal; redirect it to a file or a pipe (-o - >OUT.png)");
  const std::unique_ptr<Destination> to = destination_of(o);
  // The picture owns standard output when it goes there; a scenario's shows go to standard error.
  std::ostream& shows = o.output_kind == Output::png_standard_output ? std::cerr : std::cout;
  // Read once: with several modules the scenario runs on each panel.
  const std::string script = o.script.empty() ? std::string() : panel::read_scenario(o.script);
  if (!o.gauge.empty()) {
    panel::Panel panel(in.module_path);
    panel.place(o.gauge);
    const std::vector<panel::Panel*> panels{&panel};
    apply_state(panels, o.gauge, o.state);
    render::ModuleArt art(panel.module());
    render::Surface picture;
    const auto draw = [&] {
      const panel::DisplayGauge& gauge = panel.display(o.gauge);
      picture = render::picture_of_gauge(art, gauge, o.scale ? o.scale : 1);
      if (o.overlay) render::overlay_gauge_picture(picture.get(), art, gauge, *panel.module().find(gauge.name));
      return picture.get();
    };
    if (o.frames) {
      write_frames(panels, script, o, *to, draw);
    } else {
      if (!o.script.empty()) run_scenario(panels, script, panel::scenario_source(o.script), shows, o.quiet);
      write(draw(), *to);
    }
    return 0;
  }
  render::PanelScene scene(o.panel_file, {.module_path = in.module_path,
                                          .scale = o.scale ? std::optional(o.scale) : std::nullopt,
                                          .window = o.window,
                                          .lenient = o.lenient});
  for (const std::string& warning : scene.warnings())
    std::cerr << "gaugepanel: warning: " << panel::escaped(warning) << '\n';
  // The scene's frame as it draws it, with the overlay on a copy: the scene
  // draws its next frame over its last. Gauges the scenario placed are drawn
  // at the window's top left.
  render::Surface overlaid;
  const std::vector<std::string> placed = panel::placed_by_lines(script);
  const auto adopts = [&](const std::string& alias) {
    return std::find(placed.begin(), placed.end(), alias) != placed.end();
  };
  const auto draw = [&] {
    scene.adopt_placed(adopts);
    cairo_surface_t* frame = scene.draw();
    if (!o.overlay) return frame;
    overlaid = render::with_scene_overlay(frame, scene);
    return overlaid.get();
  };
  apply_state(scene.panels(), "", o.state);
  if (o.frames) {
    write_frames(scene.panels(), script, o, *to, draw);
  } else {
    if (!o.script.empty()) run_scenario(scene.panels(), script, panel::scenario_source(o.script), shows, o.quiet);
    write(draw(), *to);
  }
  return 0;
}

}  // namespace

Run define_render(CLI::App& sub, CommandHelp& help) {
  auto w = std::make_shared<RenderWords>();
  sub.add_option("--gauge", w->gauge, "draw one gauge, in its picture space times the scale")
      ->type_name("NAME")
      ->group(what_to_draw);
  sub.add_option("--panel", w->panel_file, "draw a window of a panel file")->type_name("FILE")->group(what_to_draw);
  sub.add_option("--window", w->window, "the panel file's window to draw (default 0)")->type_name("N")->group(what_to_draw);
  sub.add_flag("--lenient", w->lenient, "warn for each panel-file line that cannot be drawn, and draw the rest")
      ->group(what_to_draw);
  sub.add_option("--scale", w->scale,
                 "pixels per picture pixel (--gauge, default 1) or per panel unit (--panel, default one pixel per "
                 "background pixel, or 2.51 without a background)")
      ->type_name("S")
      ->group(what_to_draw);
  sub.add_flag("--overlay", w->overlay, "draw the mouse rectangles, needle pivots and calibration points over the gauges")
      ->group(what_to_draw);
  add_state_options(sub, w->state);
  sub.add_option("--script", w->script, "a scenario run after the state options")->type_name("FILE")->group(state_group);
  sub.add_option("-o,--output", w->output,
                 "the PNG to write (needed), or - for standard output; with --frames, DIR/ for numbered PNGs "
                 "(the frames an earlier run left there replaced) or OUT.webp for an animated WebP")
      ->type_name("OUT")
      ->group(output_group);
  sub.add_option("--frames", w->frames, "draw N frames while the scenario runs: an animation")
      ->type_name("N")
      ->group(output_group);
  sub.add_option("--every", w->every, "with --frames, the panel updates from one frame to the next (default 1)")
      ->type_name("K")
      ->group(output_group);
  add_quiet_flag(sub, w->quiet);

  help.usage = {"(--gauge NAME | --panel FILE) [OPTIONS] -o OUT.png", "(--gauge NAME | --panel FILE) [OPTIONS] -o -",
                "(--gauge NAME | --panel FILE) [OPTIONS] --frames N [--every K] (-o DIR/ | -o OUT.webp)"};
  help.about = {
      "Draws what the panel shows after the given state: the sets and failures, the updates, the clicks "
      "(one gauge only), then the scenario's lines. Every file is written beside its place and put there "
      "only when whole: a failure or an interrupt leaves what was there."};
  help.examples = {
      {"gaugepanel render --gauge \"Engine 1 Temp/Press\" --overlay --scale 2 -o temp_press.png",
       "one gauge at twice its size, with its mouse rectangles, pivots and calibration points"},
      {"gaugepanel render --panel examples/panel.cfg --script examples/cruise.scenario -o panel.png",
       "the example panel's main window in cruise"},
      {"gaugepanel render --panel examples/panel.cfg --script examples/take_off.scenario --scale 1.5 --frames 217 "
       "--every 2 -o take_off.webp",
       "the take-off as an animation, nine frames a second"},
  };
  help.limits = {
      {"--scale S", "above 0, at most " + std::to_string(scale_limit) +
                        "; a picture at most 16384 pixels a side and 64 million in all"},
      {"--frames N", "1 to " + std::to_string(render::frame_limit)},
      {"--every K", "1 to " + std::to_string(panel::tick_limit)},
      {"--window N", "0 to " + std::to_string(panel::last_window)},
  };
  for (const auto& limit : state_limits()) help.limits.push_back(limit);
  help.statuses = {
      {"0", "the picture, the animation or the frames were written"},
      {"2",
       "a wrong command line, a panel file or scenario that cannot be read or is wrong, or an output that "
       "cannot be written: one line on standard error says which"},
      {"signal", "interrupted (Ctrl-C, SIGTERM): ends by that signal, the output left as it was"},
  };
  return [w](const Invocation& in) { return render(in, *w); };
}

}  // namespace zavran::cli
