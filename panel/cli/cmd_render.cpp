// gaugepanel render (--gauge NAME | --panel FILE) [state options] [--script FILE]
//                   [--scale S] [--window N] [--lenient] -o OUT.png
//
// The picture after the given state: the sets and fails, the ticks, the clicks
// (one gauge only), then the scenario's lines. --gauge draws the gauge's picture
// space times S; --panel draws one window of a panel file at S pixels per panel
// unit.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "panel/cli/commands.h"
#include "panel/cli/state_options.h"
#include "panel/core/numbers.h"
#include "panel/core/scenario.h"
#include "panel/core/text.h"
#include "panel/render/png.h"
#include "panel/render/scene.h"

namespace zavran::cli {
namespace {

// The largest scale asked of a single gauge: 16 times its picture.
constexpr double gauge_scale_limit = 16;

double parse_scale(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const double s = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(s) || s <= 0 || s > gauge_scale_limit)
    throw UsageError("--scale takes a number above 0 and at most 16, not '" + panel::shown_text(text) + "'");
  return s;
}

// Where the picture goes, by the name after -o: one place decides what a name means.
enum class Output { png_file, png_standard_output };

// The extension of the file name's last part, lower case: ".png"; empty when there is none.
std::string extension_of(const std::string& name) {
  const std::size_t start = name.find_last_of("/\\") + 1;  // 0 when there is no folder
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot <= start) return "";
  return panel::folded(name.substr(dot));
}

Output output_of(const std::string& name) {
  if (name == "-") return Output::png_standard_output;
  if (extension_of(name) == ".png") return Output::png_file;
  throw UsageError("-o takes a file name ending in .png, or - for standard output, not '" + panel::shown_text(name) +
                   "'");
}

struct RenderWords {
  std::string gauge, panel_file, script, output, scale, window = "0";
  bool lenient = false;
  StateWords state;
};

struct RenderOptions {
  std::string gauge, panel_file, script, output;
  Output output_kind = Output::png_file;
  double scale = 0;  // 0: the default of the mode
  int window = 0;
  bool lenient = false;
  StateOptions state;
};

RenderOptions read(const RenderWords& w) {
  if (w.gauge.empty() == w.panel_file.empty()) throw UsageError("render needs one of --gauge NAME and --panel FILE");
  if (w.output.empty()) throw UsageError("render needs -o OUT.png");
  RenderOptions o{.gauge = w.gauge,
                  .panel_file = w.panel_file,
                  .script = w.script,
                  .output = w.output,
                  .output_kind = output_of(w.output),
                  .scale = w.scale.empty() ? 0 : parse_scale(w.scale),
                  .lenient = w.lenient,
                  .state = read_state_options(w.state)};
  const auto n = panel::parse_integer(w.window, 0, 99);
  if (!n) throw UsageError("--window takes a window number from 0 to 99, not '" + panel::shown_text(w.window) + "'");
  o.window = static_cast<int>(*n);
  if (!o.panel_file.empty() && !o.state.clicks.empty())
    throw UsageError("render --panel: --click needs one gauge; give click lines in a --script instead");
  if (!o.gauge.empty() && (o.lenient || o.window != 0))
    throw UsageError("render --gauge: --lenient and --window belong to --panel");
  return o;
}

void run_script(panel::Panel& panel, const std::string& text, const std::string& path, std::ostream& shows) {
  std::istringstream in(text);
  panel::Scenario(panel, shows).run(in, panel::scenario_source(path));
}

void write(cairo_surface_t* picture, const RenderOptions& o) {
  if (o.output_kind == Output::png_file) return render::write_png(picture, o.output);
  const std::vector<std::uint8_t> bytes = render::encode_png(picture);
  std::cout.flush();
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0)
    throw UsageError("the picture cannot be written to standard output");
}

int render(const Invocation& in, const RenderWords& words) {
  const RenderOptions o = read(words);
  // The picture owns standard output when it goes there; a scenario's shows go to standard error.
  std::ostream& shows = o.output_kind == Output::png_standard_output ? std::cerr : std::cout;
  // Read once: with several modules the scenario runs on each panel.
  const std::string script = o.script.empty() ? std::string() : panel::read_scenario(o.script);
  if (!o.gauge.empty()) {
    panel::Panel panel(in.module_path);
    panel.place(o.gauge);
    apply_state(panel, o.gauge, o.state);
    if (!o.script.empty()) run_script(panel, script, o.script, shows);
    render::ModuleArt art(panel.module());
    write(render::picture_of_gauge(art, panel.display(o.gauge), o.scale ? o.scale : 1).get(), o);
    return 0;
  }
  render::PanelScene scene(o.panel_file, {.module_path = in.module_path,
                                          .scale = o.scale ? std::optional(o.scale) : std::nullopt,
                                          .window = o.window,
                                          .lenient = o.lenient});
  for (const std::string& warning : scene.warnings())
    std::cerr << "gaugepanel: warning: " << panel::escaped(warning) << '\n';
  for (panel::Panel* panel : scene.panels()) {
    apply_state(*panel, "", o.state);
    if (!o.script.empty()) run_script(*panel, script, o.script, shows);
  }
  write(scene.draw(), o);
  return 0;
}

}  // namespace

Run define_render(CLI::App& sub) {
  auto w = std::make_shared<RenderWords>();
  sub.add_option("--gauge", w->gauge, "draw one gauge, in its picture space times the scale")->type_name("NAME");
  sub.add_option("--panel", w->panel_file, "draw a window of a panel file")->type_name("FILE");
  sub.add_option("--window", w->window, "the panel file's window to draw (default 0)")->type_name("N");
  sub.add_flag("--lenient", w->lenient, "warn for each panel-file line that cannot be drawn, and draw the rest");
  add_state_options(sub, w->state);
  sub.add_option("--script", w->script, "a scenario run after the state options")->type_name("FILE");
  sub.add_option("--scale", w->scale,
                 "pixels per picture pixel (--gauge, default 1) or per panel unit (--panel, default 2.51)")
      ->type_name("S");
  sub.add_option("-o,--output", w->output, "the PNG to write (needed); - writes it to standard output")
      ->type_name("OUT.png");
  return [w](const Invocation& in) { return render(in, *w); };
}

}  // namespace zavran::cli
