// gaugepanel render (--gauge NAME | --panel FILE) [state options] [--script FILE]
//                   [--scale S] [--window N] [--lenient] -o OUT.png
//
// The picture after the given state: the sets and fails, the ticks, the clicks
// (one gauge only), then the scenario's lines. --gauge draws the gauge's picture
// space times S; --panel draws one window of a panel file at S pixels per panel
// unit.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "panel/cli/commands.h"
#include "panel/cli/state_options.h"
#include "panel/core/numbers.h"
#include "panel/core/scenario.h"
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
    throw UsageError("--scale takes a number above 0 and at most 16, not '" + text + "'");
  return s;
}

struct RenderOptions {
  std::string gauge, panel_file, script, output;
  double scale = 0;  // 0: the default of the mode
  int window = 0;
  bool lenient = false;
  StateOptions state;
};

RenderOptions parse(const std::vector<std::string>& words) {
  RenderOptions o;
  for (std::size_t i = 0; i < words.size(); ++i) {
    while (i < words.size() && take_state_option(words, i, o.state)) {
    }
    if (i >= words.size()) break;
    const std::string& w = words[i];
    if (w == "--gauge") {
      o.gauge = option_value(words, i);
    } else if (w == "--panel") {
      o.panel_file = option_value(words, i);
    } else if (w == "--script") {
      o.script = option_value(words, i);
    } else if (w == "--scale") {
      o.scale = parse_scale(option_value(words, i));
    } else if (w == "-o" || w == "--output") {
      o.output = option_value(words, i);
    } else if (w == "--window") {
      const std::string& v = option_value(words, i);
      const auto n = panel::parse_integer(v, 0, 99);
      if (!n) throw UsageError("--window takes a window number from 0 to 99, not '" + v + "'");
      o.window = static_cast<int>(*n);
    } else if (w == "--lenient") {
      o.lenient = true;
    } else {
      throw UsageError("render: unknown option '" + w + "'");
    }
  }
  if (o.gauge.empty() == o.panel_file.empty()) throw UsageError("render needs one of --gauge NAME and --panel FILE");
  if (o.output.empty()) throw UsageError("render needs -o OUT.png");
  if (!o.panel_file.empty() && !o.state.clicks.empty())
    throw UsageError("render --panel: --click needs one gauge; give click lines in a --script instead");
  if (!o.gauge.empty() && (o.lenient || o.window != 0))
    throw UsageError("render --gauge: --lenient and --window belong to --panel");
  return o;
}

void run_script(panel::Panel& panel, const std::string& text, const std::string& path) {
  std::istringstream in(text);
  panel::Scenario(panel, std::cout).run(in, panel::scenario_source(path));
}

}  // namespace

int command_render(const Invocation& in) {
  const RenderOptions o = parse(in.words);
  // Read once: with several modules the scenario runs on each panel.
  const std::string script = o.script.empty() ? std::string() : panel::read_scenario(o.script);
  if (!o.gauge.empty()) {
    panel::Panel panel(in.module_path);
    panel.place(o.gauge);
    apply_state(panel, o.gauge, o.state);
    if (!o.script.empty()) run_script(panel, script, o.script);
    render::ModuleArt art(panel.module());
    render::write_png(render::picture_of_gauge(art, panel.display(o.gauge), o.scale ? o.scale : 1).get(),
                      o.output);
    return 0;
  }
  render::PanelScene scene(o.panel_file, {.module_path = in.module_path,
                                          .scale = o.scale ? std::optional(o.scale) : std::nullopt,
                                          .window = o.window,
                                          .lenient = o.lenient});
  for (const std::string& warning : scene.warnings()) std::cerr << "gaugepanel: warning: " << warning << '\n';
  for (panel::Panel* panel : scene.panels()) {
    apply_state(*panel, "", o.state);
    if (!o.script.empty()) run_script(*panel, script, o.script);
  }
  render::write_png(scene.draw(), o.output);
  return 0;
}

}  // namespace zavran::cli
