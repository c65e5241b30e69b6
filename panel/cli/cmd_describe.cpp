// gaugepanel describe --gauge NAME [--json]: what the gauge's records say, read
// without placing it.
#include <cstdio>

#include "panel/cli/commands.h"
#include "panel/core/files/gauge_facts.h"
#include "panel/core/formats/text.h"
#include "panel/core/run/panel.h"

namespace zavran::cli {

namespace {

struct Options {
  std::string gauge;
  bool json = false;
};

// The gauge by its name in the module; a name off by letter case or a near
// spelling gets the module's own name suggested.
const GAUGEHDR& gauge_named(const panel::Module& module, const std::string& name) {
  if (const GAUGEHDR* g = module.find(name)) return *g;
  throw UsageError("describe: " + module.no_gauge_named(name));
}

}  // namespace

Run define_describe(CLI::App& sub, CommandHelp& help) {
  auto o = std::make_shared<Options>();
  sub.add_option("--gauge", o->gauge, "the gauge, by its name in the module (needed)")
      ->required()
      ->type_name("NAME")
      ->group(what_to_show);
  sub.add_flag("--json", o->json, "print the facts as one JSON line")->group(output_group);
  help.usage = {"--gauge NAME [--json]"};
  help.examples = {
      {"gaugepanel describe --gauge Airspeed",
       "its width, help id, elements with their tokens and bitmaps, failure lists and mouse rectangles"},
      {"gaugepanel describe --gauge Volt/Amp --json",
       "the same as one JSON object, each needle's calibration table with the angle of each entry: the switch's "
       "click box among them"},
  };
  return [o](const Invocation& in) {
    panel::Panel panel(in.module_path);
    const panel::GaugeFacts facts = panel::gauge_facts(gauge_named(panel.module(), o->gauge));
    std::printf("%s", o->json ? (panel::facts_json(facts) + "\n").c_str() : panel::facts_text(facts).c_str());
    return 0;
  };
}

}  // namespace zavran::cli
