// gaugepanel list [--json]: the module's gauge table.
#include <cstdio>

#include "panel/cli/commands.h"
#include "panel/core/files/json.h"
#include "panel/core/formats/text.h"
#include "panel/core/run/mouse.h"
#include "panel/core/run/panel.h"

namespace zavran::cli {

namespace {

// Loads the module and prints its gauges in table order, with positions counted from 1, either as
// one JSON array on a single line or as aligned columns. define_list binds the flag to a shared
// bool, which is read only when the returned function runs after parsing.
int list(const Invocation& in, bool json) {
  panel::Panel panel(in.module_path);
  const auto& gauges = panel.module().gauges();
  if (json) {
    std::string out = "[";
    for (std::size_t i = 0; i < gauges.size(); ++i) {
      const GAUGEHDR& g = *gauges[i];
      // The separator goes before each entry but the first, so an empty table still prints as
      // "[]".
      if (i) out += ", ";
      out += "{\"position\": " + std::to_string(i + 1) + ", \"name\": " + panel::json_string(g.gauge_name) +
             ", \"width\": " + std::to_string(g.size_x_mm) +
             ", \"help_id\": " + std::to_string(panel::help_id_of(g.mouse_rect)) + "}";
    }
    std::printf("%s]\n", out.c_str());
    return 0;
  }
  std::printf("%3s  %-26s %6s  %s\n", "#", "gauge", "width", "help id");
  for (std::size_t i = 0; i < gauges.size(); ++i) {
    const GAUGEHDR& g = *gauges[i];
    // The name is padded to 26 characters, not cut: a longer one pushes the columns after it to
    // the right.
    std::printf("%3zu  %-26s %3u mm  %u\n", i + 1, panel::escaped(g.gauge_name).c_str(), g.size_x_mm,
                panel::help_id_of(g.mouse_rect));
  }
  return 0;
}

}  // namespace

Run define_list(CLI::App& sub, CommandHelp& help) {
  auto json = std::make_shared<bool>(false);
  sub.add_flag("--json", *json, "print the table as one JSON line")->group(output_group);
  help.examples = {
      {"gaugepanel list", "every gauge with its position in the table, its width in millimetres and its help id"},
      {"gaugepanel list --json", "the same as one JSON array, for a script to read"},
      {"gaugepanel list --module copy/ZAVRAN.gau", "the table of another copy of the module"},
  };
  return [json](const Invocation& in) { return list(in, *json); };
}

}  // namespace zavran::cli
