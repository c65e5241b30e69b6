// gaugepanel: loads a gauge module into our panel and lists, drives, shows and
// checks its gauges. The command line is parsed by CLI11; every error is one
// line on standard error, "gaugepanel: ...", with exit status 2.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <iostream>

#include "panel/cli/commands.h"
#include "panel/cli/help.h"
#include "panel/cli/module_path.h"
#include "panel/cli/output.h"
#include "panel/core/formats/text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zavran::cli {
namespace {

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
  const std::string nearest = panel::nearest_name(bare(word.substr(0, word.find('='))), bare_names);
  for (const std::string& n : names)
    if (!nearest.empty() && bare(n) == nearest) return " (did you mean " + n + "?)";
  return "";
}

std::string unknown_command(const std::string& word) {
  std::vector<std::string> names{"help"};
  for (const Command& c : command_table()) names.push_back(c.name);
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

// The subcommands that take an option of that name ("--json", "--json=x").
std::vector<std::string> takers_of(const CommandLine& line, const std::string& word) {
  const std::string name = word.substr(0, word.find('='));
  std::vector<std::string> takers;
  for (const CommandLine::Subcommand& s : line.subcommands)
    for (const CLI::Option* o : s.app->get_options())
      if (o->nonpositional() && o->check_name(name)) {
        takers.push_back(s.app->get_name());
        break;
      }
  return takers;
}

std::string listed(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return out;
}

// Where word stands among the arguments, or past their end.
std::size_t position_of(const std::vector<std::string>& arguments, const std::string& word) {
  return static_cast<std::size_t>(std::find(arguments.begin(), arguments.end(), word) - arguments.begin());
}

// An unknown option: given before the command that takes it, it is in the
// wrong place; given to a command that does not take it, the commands that
// do are named; otherwise the nearest name is suggested.
std::string unknown_option(const CommandLine& line, const CLI::App* sub, const std::string& word,
                           const std::vector<std::string>& arguments) {
  const std::vector<std::string> takers = takers_of(line, word);
  const bool before_the_command = !sub || position_of(arguments, word) < position_of(arguments, sub->get_name());
  if (before_the_command && sub && std::find(takers.begin(), takers.end(), sub->get_name()) != takers.end())
    return "options go after the command: gaugepanel " + sub->get_name() + " " + panel::shown_text(word);
  if (!sub && !takers.empty())
    return "options go after the command: " + quoted(word) + " belongs to " + listed(takers) + " (gaugepanel " +
           takers.front() + " " + panel::shown_text(word) + ")";
  // An option before the command is the top's, not the command's.
  const std::string prefix = sub && !before_the_command ? sub->get_name() + ": " : "";
  if (sub && !takers.empty())
    return prefix + "unknown option " + quoted(word) + " (" + listed(takers) +
           (takers.size() == 1 ? " takes" : " take") + " it)";
  std::vector<std::string> names = option_names(line.app);
  if (sub)
    for (const std::string& n : option_names(*sub)) names.push_back(n);
  return prefix + "unknown option " + quoted(word) + suggestion(word, names);
}

// CLI11's error in our words: what is wrong, with the subcommand it belongs to.
std::string message_of(const CommandLine& line, const CLI::ParseError& e, const std::vector<std::string>& arguments) {
  const CLI::App& app = line.app;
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
    return unknown_option(line, sub, word, arguments);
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

#ifdef _WIN32
// Started from Explorer, the program is the only process of its console, which
// closes as the program ends: it waits for Enter, so that what it printed can be
// read. From a Command Prompt (the shell shares the console) it ends at once.
void wait_if_alone_on_console() {
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) != 1) return;
  std::fputs("\nPress Enter to close this window.\n", stdout);
  std::fflush(stdout);
  std::getchar();
}
#endif

int main(int argc, char** argv) {
  const std::unique_ptr<CommandLine> line = make_command_line();
  CLI::App& app = line->app;
  // Without arguments: the usage, as a wrong command line ends.
  if (argc <= 1) {
    std::cout << help_text(help_page(*line, app), help_width());
#ifdef _WIN32
    wait_if_alone_on_console();
#endif
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    errno = 0;
    const int status = app.exit(e);  // --help, -h
    check_standard_output();
    return status;
  } catch (const CLI::ParseError& e) {
    throw UsageError(message_of(*line, e, std::vector<std::string>(argv + 1, argv + argc)));
  }
  if (app.count("--module") && line->module_path.empty()) throw UsageError("--module needs a FILE");

  if (line->help->parsed()) {
    const CLI::App* about = line->help_topic.empty() ? &app : nullptr;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
      if (sub->get_name() == line->help_topic) about = sub;
    if (!about) throw UsageError(unknown_command(line->help_topic));
    errno = 0;
    std::cout << help_text(help_page(*line, *about), help_width());
    check_standard_output();
    return 0;
  }
  const Invocation in{line->module_path.empty() ? default_module_path() : line->module_path};
  if (line->version) {
    errno = 0;
    std::cout << "gaugepanel " ZAVRAN_VERSION "\n" << panel::escaped(module_version_text(in.module_path)) << "\n";
    check_standard_output();
    return 0;
  }
  for (const CommandLine::Subcommand& s : line->subcommands)
    if (s.app->parsed()) return s.run(in);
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
