// gaugepanel windows --panel FILE [--json]: the windows of a panel file, each
// with its size, its gauge lines and those drawn, and every line that will
// not draw and why, as render --lenient would lay out each window. Nothing is
// drawn, so the Windows build tells the same.
#include <cmath>
#include <cstdio>
#include <iostream>

#include "panel/cli/commands.h"
#include "panel/core/files/json.h"
#include "panel/core/files/panel_layout.h"
#include "panel/core/formats/text.h"

namespace zavran::cli {

namespace {

// Reads a panel file, summarizes its windows against the module, and prints the summaries as text
// or as one JSON line. Parsing fills a shared WindowsWords, which the returned closure hands to
// windows(); that reads the file once and gives the same config and summaries to whichever printer
// was chosen. Both printers fetch the file-wide notes themselves through file_notes, and both cut
// a window short when its summary carries a problem.
struct WindowsWords {
  std::string panel_file;
  bool json = false;
};

// A size in units as a designer writes it: whole numbers plainly, others to a tenth.
std::string size_text(double width, double height) {
  // Rounding to a tenth comes first, then %.10g drops trailing zeros: 640.04 by 12.36 gives
  // "640x12.4". A number takes at most 17 characters in this format, so two of them and the x fit
  // in the buffer.
  char text[64];
  std::snprintf(text, sizeof text, "%.10gx%.10g", std::round(width * 10) / 10, std::round(height * 10) / 10);
  return text;
}

// The notes of the file as a whole: titles past a gap, [Window Titles] again.
std::vector<std::string> file_notes(const panel::PanelConfig& config) {
  // note_file puts what it finds into this local report, and only the report's warnings are handed
  // back.
  panel::PanelReport report(config.source, true);
  panel::note_file(config, report);
  return report.warnings();
}

void print_text(const panel::PanelConfig& config, const std::vector<panel::WindowSummary>& windows) {
  // Empty when there is nothing to explain; otherwise the text follows the window count on the
  // first line.
  const std::string none = panel::no_windows(config);
  std::printf("%s: %zu window%s%s\n", panel::escaped(config.source).c_str(), windows.size(),
              windows.size() == 1 ? "" : "s", none.empty() ? "" : (": " + panel::escaped(none)).c_str());
  for (const std::string& note : file_notes(config)) std::printf("  %s\n", panel::escaped(note).c_str());
  for (const panel::WindowSummary& w : windows) {
    std::printf("%s \"%s\"", panel::numbered_key("Window", w.number).c_str(), panel::escaped(w.title).c_str());
    // A window with a problem shows its number, title and reason only; its sizes, counts and
    // warnings are skipped.
    if (!w.problem.empty()) {
      std::printf(": not drawn: %s\n", panel::escaped(w.problem).c_str());
      continue;
    }
    std::printf(": %s units, %dx%d pixels at %.4g a unit%s, %zu gauge line%s, %zu drawn\n",
                size_text(w.width_units, w.height_units).c_str(), w.size.width, w.size.height, w.scale,
                w.background.empty() ? "" : (", background " + panel::escaped(w.background)).c_str(), w.gauges,
                w.gauges == 1 ? "" : "s", w.drawn);
    for (const std::string& warning : w.warnings) std::printf("  %s\n", panel::escaped(warning).c_str());
  }
  // Printed only for a count above zero, whereas the JSON form writes the count even when it is 0.
  if (config.virtual_cockpits)
    std::printf("%d virtual-cockpit section%s ([VcockpitNN]): 3D panels, not drawn here\n", config.virtual_cockpits,
                config.virtual_cockpits == 1 ? "" : "s");
}

void print_json(const panel::PanelConfig& config, const std::vector<panel::WindowSummary>& windows) {
  std::string out = "{\"panel\": " + panel::json_string(config.source);
  // The key is present only when there is a reason to give, so a reader of the JSON must test for
  // it.
  if (const std::string none = panel::no_windows(config); !none.empty())
    out += ", \"no_windows\": " + panel::json_string(none);
  out += ", \"notes\": [";
  const std::vector<std::string> notes = file_notes(config);
  for (std::size_t i = 0; i < notes.size(); ++i) out += (i ? ", " : "") + panel::json_string(notes[i]);
  out += "], \"windows\": [";
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const panel::WindowSummary& w = windows[i];
    if (i) out += ", ";
    out += "{\"number\": " + std::to_string(w.number) + ", \"title\": " + panel::json_string(w.title);
    // The object is closed here without sizes, counts or warnings, so a reader should look for
    // "problem" before using those keys.
    if (!w.problem.empty()) {
      out += ", \"problem\": " + panel::json_string(w.problem) + "}";
      continue;
    }
    // The unit sizes are passed on without the rounding to a tenth that size_text applies in the
    // text form.
    out += ", \"width_units\": " + panel::json_number(w.width_units) +
           ", \"height_units\": " + panel::json_number(w.height_units) +
           ", \"width\": " + std::to_string(w.size.width) + ", \"height\": " + std::to_string(w.size.height) +
           ", \"scale\": " + panel::json_number(w.scale) + ", \"background\": " + panel::json_string(w.background) +
           ", \"gauges\": " + std::to_string(w.gauges) + ", \"drawn\": " + std::to_string(w.drawn) + ", \"warnings\": [";
    for (std::size_t j = 0; j < w.warnings.size(); ++j) out += (j ? ", " : "") + panel::json_string(w.warnings[j]);
    out += "]}";
  }
  out += "], \"virtual_cockpits\": " + std::to_string(config.virtual_cockpits) + "}";
  std::printf("%s\n", out.c_str());
}

// Returns 0 even when some windows have problems or warnings: these are told in the output, not by
// the exit status.
int windows(const Invocation& in, const WindowsWords& words) {
  const panel::PanelConfig config = panel::read_panel_config(words.panel_file);
  const std::vector<panel::WindowSummary> summary = panel::summarize_windows(config, in.module_path);
  words.json ? print_json(config, summary) : print_text(config, summary);
  return 0;
}

}  // namespace

Run define_windows(CLI::App& sub, CommandHelp& help) {
  // CLI11 stores the parsed words here after this function returns; the closure's copy of the
  // pointer keeps them alive until the run.
  auto w = std::make_shared<WindowsWords>();
  sub.add_option("--panel", w->panel_file, "the panel file to read (needed)")->type_name("FILE")->required()->group(what_to_read);
  sub.add_flag("--json", w->json, "print the windows as one JSON line")->group(output_group);
  help.usage = {"--panel FILE [--json]"};
  help.examples = {
      {"gaugepanel windows --panel examples/panel.cfg",
       "every window with its size and gauges, and the lines that will not draw and why"},
      {"gaugepanel windows --panel panel.cfg --json", "the same as one JSON object"},
  };
  return [w](const Invocation& in) { return windows(in, *w); };
}

}  // namespace zavran::cli
