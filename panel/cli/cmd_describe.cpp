// gaugepanel describe --gauge NAME [--json]: what the gauge's records say, read
// without placing it.
#include <cstdio>

#include "panel/cli/commands.h"
#include "panel/cli/gauge_facts.h"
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
  std::vector<std::string> names;
  for (const GAUGEHDR* g : module.gauges()) {
    if (g->gauge_name && name == g->gauge_name) return *g;
    if (g->gauge_name) names.push_back(g->gauge_name);
  }
  const std::string near = panel::nearest_name(name, names);
  throw UsageError("describe: no gauge named \"" + panel::shown_text(name) + "\" in " + module.path() +
                   (near.empty() ? "" : " (did you mean \"" + panel::shown_text(near) + "\"?)"));
}

}  // namespace

Run define_describe(CLI::App& sub) {
  auto o = std::make_shared<Options>();
  sub.add_option("--gauge", o->gauge, "the gauge, by its name in the module")->required()->type_name("NAME");
  sub.add_flag("--json", o->json, "print the facts as one JSON line");
  return [o](const Invocation& in) {
    panel::Panel panel(in.module_path);
    const GaugeFacts facts = gauge_facts(gauge_named(panel.module(), o->gauge));
    std::printf("%s", o->json ? (facts_json(facts) + "\n").c_str() : facts_text(facts).c_str());
    return 0;
  };
}

}  // namespace zavran::cli
