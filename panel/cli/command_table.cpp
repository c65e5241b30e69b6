// The table of gaugepanel's subcommands, and the command line declared from it.
#include <algorithm>

#include "panel/cli/commands.h"
#include "panel/cli/help.h"
#include "panel/cli/module_path.h"

namespace zavran::cli {
namespace {

#ifndef ZAVRAN_RENDER
// The Windows build neither draws nor serves: those commands say so in one line
// rather than being unknown. Whatever follows is the native build's options:
// kept here, not handed up to the top as unknown ones.
Run not_in_the_windows_build(CLI::App& sub, const std::string& message) {
  sub.allow_extras()->fallthrough(false);
  return [message](const Invocation&) -> int { throw UsageError(message); };
}
#endif

// Every subcommand: its name, the line `gaugepanel help` shows, and where its
// options are declared (cmd_NAME.cpp).
const Command commands[] = {
    {"list", "the module's gauge table: position, name, width, help id", define_list},
    {"state", "places one gauge, sets it up, updates it and prints its state as one JSON line", define_state},
    {"run", "runs a scenario file ('-' reads standard input)", define_run},
    {"render", "draws one gauge or a window of a panel file after the given state, as a PNG (or an animation)",
     define_render},
    {"windows", "the windows of a panel file: sizes, gauges, and the lines that will not draw and why", define_windows},
    {"verify", "checks and lints the module as the host meets it", define_verify},
    {"serve", "the live panel in a browser, on 127.0.0.1 unless --listen says otherwise", define_serve},
    {"tokens", "every token with its name, unit, type and readers; every failure key with its gauges", define_tokens},
    {"describe", "a gauge's records: size, help id, elements, tokens, bitmaps, failures, mouse rectangles",
     define_describe},
    {"edit", "moves, resizes, adds and removes gauge lines of a panel file, changing only those lines", define_edit},
};

}  // namespace

#ifndef ZAVRAN_RENDER
Run define_render(CLI::App& sub, CommandHelp&) {
  return not_in_the_windows_build(sub,
                                  "render: drawing is not in the Windows build; the Linux build's gaugepanel renders");
}
Run define_serve(CLI::App& sub, CommandHelp&) {
  return not_in_the_windows_build(
      sub, "serve: the live panel is not in the Windows build; the Linux build's gaugepanel serves it");
}
#endif

std::span<const Command> command_table() { return commands; }

const CommandHelp* CommandLine::help_of(const CLI::App* of) const {
  if (of == &app) return &top_help;
  for (const Subcommand& s : subcommands)
    if (s.app == of) return &s.help;
  return nullptr;
}

std::unique_ptr<CommandLine> make_command_line() {
  auto line = std::make_unique<CommandLine>();
  CLI::App& app = line->app;
  // Set first: each subcommand takes its parent's formatter as it is made.
  app.formatter(std::make_shared<HelpFormatter>(*line));
  app.set_help_flag("-h,--help", "this help, then nothing else")->group(help_group);
  app.add_option("--module", line->module_path, "the gauge module to load (default: " + default_module_text() + ")")
      ->type_name("FILE")
      ->group(module_group);
  app.add_flag("--version", line->version, "print gaugepanel's version and that of the module it would load")
      ->group(help_group);
  app.require_subcommand(0, 1);
  app.fallthrough();  // --module after the subcommand

  for (const Command& c : commands) {
    CLI::App* sub = app.add_subcommand(c.name, c.summary);
    sub->get_help_ptr()->group(help_group);
    line->subcommands.push_back({sub, nullptr, {}});
  }
  // Defined once every subcommand stands in the vector, so that none moves.
  for (std::size_t i = 0; i < std::size(commands); ++i) {
    CommandLine::Subcommand& s = line->subcommands[i];
    s.run = commands[i].define(*s.app, s.help);
  }
  line->help = app.add_subcommand("help", "this list; help COMMAND shows that command's options");
  line->help->get_help_ptr()->group(help_group);
  line->help->add_option("COMMAND", line->help_topic, "a command")->type_name("");

  CommandHelp& top = line->top_help;
  top.usage = {"COMMAND [OPTIONS]", "help [COMMAND]", "--version"};
  top.about = {
      "--module FILE, anywhere on the line, names the module to load. gaugepanel COMMAND --help shows a "
      "command's options, examples and limits"
#ifdef ZAVRAN_RENDER
      "; man gaugepanel shows them all"
#endif
      "."};
  top.examples = {
      {"gaugepanel list", "every gauge of the module, with its width and help id"},
      {"gaugepanel state --gauge \"Tachometer 3\" --set 468=2400", "the third engine's tachometer at 2400 rpm"},
      {"gaugepanel render --panel examples/panel.cfg --script examples/cruise.scenario -o panel.png",
       "the example panel in cruise, as a picture"},
  };
  return line;
}

}  // namespace zavran::cli
