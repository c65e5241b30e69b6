// gaugepanel: loads a gauge module into our panel and lists, drives, shows and
// checks its gauges. The command line is parsed by CLI11; every error is one
// line on standard error, "gaugepanel: ...", with exit status 2.
#include <cerrno>
#include <cstdio>
#include <exception>
#include <iostream>

#include "panel/cli/commands.h"
#include "panel/cli/output.h"
#include "panel/core/formats/text.h"
#include "panel/core/load/loader.h"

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
Run define_render(CLI::App& sub) {
  return not_in_the_windows_build(sub,
                                  "render: drawing is not in the Windows build; the Linux build's gaugepanel renders");
}
Run define_serve(CLI::App& sub) {
  return not_in_the_windows_build(
      sub, "serve: the live panel is not in the Windows build; the Linux build's gaugepanel serves it");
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
};

std::string quoted(const std::string& word) { return "'" + panel::shown_text(word) + "'"; }

bool is_option(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

std::vector<std::string> option_names(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* o : app.get_options()) {
    for (const std::string& n : o->get_lnames()) names.push_back("--" + n);
    for (const std::string& n : o->get_snames()) names.push_back("-" + n);
  }
  return names;
}

// " (did you mean --json?)" for a near name; compared without the dashes, so that
// "-x" is not "-h" off by one letter.
std::string suggestion(const std::string& word, const std::vector<std::string>& names) {
  const auto bare = [](const std::string& name) {
    return name.substr(name.find_first_not_of('-') == std::string::npos ? 0 : name.find_first_not_of('-'));
  };
  std::vector<std::string> bare_names;
  for (const std::string& n : names) bare_names.push_back(bare(n));
  const std::string near = panel::nearest_name(bare(word.substr(0, word.find('='))), bare_names);
  for (const std::string& n : names)
    if (!near.empty() && bare(n) == near) return " (did you mean " + n + "?)";
  return "";
}

std::string unknown_command(const std::string& word) {
  std::vector<std::string> names{"help"};
  for (const Command& c : commands) names.push_back(c.name);
  return "unknown command " + quoted(word) + suggestion(word, names) + " (gaugepanel help lists them)";
}

// The option a CLI11 message names before its colon, "--gauge: ...".
const CLI::Option* named_option(const CLI::App& app, const std::string& message) {
  const std::string name = message.substr(0, message.find(':'));
  for (const CLI::Option* o : app.get_options())
    if (o->check_name(name)) return o;
  return nullptr;
}

std::string with_article(const std::string& type) {
  const bool word = !type.empty() && type.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos;
  return word ? "a " + type : type;
}

// CLI11's error in our words: what is wrong, with the subcommand it belongs to.
std::string message_of(const CLI::App& app, const CLI::ParseError& e) {
  const auto parsed = app.get_subcommands();
  const CLI::App* sub = parsed.empty() ? nullptr : parsed.front();
  const CLI::App& at = sub ? *sub : app;
  const std::string prefix = sub ? sub->get_name() + ": " : "";
  const std::string what = e.what();
  // A word nothing took is what is wrong, whatever CLI11 found first: an unknown
  // option in a subcommand reaches the top (fallthrough), so both are looked at.
  std::vector<std::string> extras = at.remaining();
  if (extras.empty()) extras = app.remaining();
  if (!extras.empty()) {
    const std::string& word = extras.front();
    if (!sub && !is_option(word)) return unknown_command(word);
    if (!is_option(word)) return prefix + "unexpected argument " + quoted(word);
    std::vector<std::string> names = option_names(at);
    if (sub)
      for (const std::string& n : option_names(app)) names.push_back(n);
    return prefix + "unknown option " + quoted(word) + suggestion(word, names);
  }
  if (dynamic_cast<const CLI::RequiredError*>(&e)) {
    if (!sub) return "no command given (gaugepanel help lists them)";
    const CLI::Option* o = named_option(*sub, what.substr(0, what.find(" is required")) + ":");
    if (o) {
      const std::string type = o->get_type_name();
      return sub->get_name() + " needs " + o->get_name() + (type.empty() ? "" : " " + type);
    }
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
    if (const CLI::Option* o = named_option(at, what); o || (o = named_option(app, what))) {
      if (what.find("At Most") != std::string::npos)
        return prefix + o->get_name() + " is given more than once; it takes one value";
      if (what.find("missing") != std::string::npos)
        return o->get_name() + " needs " + with_article(o->get_type_name());
    }
  }
  return prefix + what;
}

int main(int argc, char** argv) {
  CLI::App app("Loads a gauge module into our panel and lists, drives, shows and checks its gauges.", "gaugepanel");
  app.footer(
      "The module defaults to ZAVRAN.gau beside gaugepanel; --module may stand anywhere on the line.\n"
      "gaugepanel COMMAND --help shows a command's options.");
  std::string module_path;
  app.add_option("--module", module_path, "the gauge module to load")->type_name("FILE");
  bool version = false;
  app.add_flag("--version", version, "print gaugepanel's version and that of the module it would load");
  app.require_subcommand(0, 1);
  app.fallthrough();  // --module after the subcommand

  std::vector<std::pair<const CLI::App*, Run>> runs;
  for (const Command& c : commands) {
    CLI::App* sub = app.add_subcommand(c.name, c.summary);
    runs.emplace_back(sub, c.define(*sub));
  }
  CLI::App* help = app.add_subcommand("help", "this list; help COMMAND shows that command's options");
  std::string topic;
  help->add_option("COMMAND", topic, "a command")->type_name("");

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    errno = 0;
    const int status = app.exit(e);  // --help, -h
    check_standard_output();
    return status;
  } catch (const CLI::ParseError& e) {
    throw UsageError(message_of(app, e));
  }
  if (app.count("--module") && module_path.empty()) throw UsageError("--module needs a FILE");

  if (help->parsed()) {
    const CLI::App* about = topic.empty() ? &app : nullptr;
    for (const auto& [sub, run] : runs)
      if (sub->get_name() == topic) about = sub;
    if (!about) throw UsageError(unknown_command(topic));
    const std::string usage_name = about == &app ? "gaugepanel" : "gaugepanel " + topic;
    std::cout << app.get_formatter()->make_help(about, usage_name, CLI::AppFormatMode::Normal);
    return 0;
  }
  Invocation in{module_path.empty() ? panel::executable_directory() + "/ZAVRAN.gau" : module_path};
  if (version) {
    std::cout << "gaugepanel " ZAVRAN_VERSION "\n" << panel::escaped(module_version_text(in.module_path)) << "\n";
    return 0;
  }
  for (const auto& [sub, run] : runs)
    if (sub->parsed()) return run(in);
  throw UsageError("no command given (gaugepanel help lists them)");
}

}  // namespace
}  // namespace zavran::cli

int main(int argc, char** argv) {
  zavran::cli::buffer_standard_output();
  int status;
  try {
    status = zavran::cli::main(argc, argv);
  } catch (const std::exception& e) {
    std::cout.flush();
    std::fprintf(stderr, "gaugepanel: %s\n", zavran::panel::escaped(e.what()).c_str());
    return 2;
  }
  // A command whose output did not reach its place has failed, whatever it found.
  if (const auto fault = zavran::cli::finish_standard_output()) {
    std::fprintf(stderr, "gaugepanel: cannot write standard output: %s\n", fault->c_str());
    return 2;
  }
  return status;
}
