/*
 * Turns what a command declares on CLI11, together with its CommandHelp, into a HelpPage and lays
 * that page out as plain text. HelpFormatter::make_help shows the whole path: help_page collects
 * the usage and sections, help_width picks a width and help_text prints. The page holds no widths
 * or line breaks, so other layouts can be made from the same model. Prose is broken by wrapped and
 * example commands by command_text; both track the column in bytes, so a multi-byte character
 * counts more than once.
 */
#include "panel/cli/help.h"

#include <algorithm>
#include <cstdlib>

#include "panel/core/formats/numbers.h"

#ifdef _WIN32
#include <io.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace zavran::cli {
namespace {

using Section = HelpPage::Section;
using Layout = HelpPage::Layout;

// Shown only when a command's own statuses are empty. A command that fills in even one replaces
// the whole list, so it has to name 0 and 2 again.
const std::vector<std::pair<std::string, std::string>> usual_statuses = {
    {"0", "done"},
    {"2",
     "a wrong command line, an input that cannot be read or is wrong, or an output that cannot be written: "
     "one line on standard error says which"},
};

// The option groups of app in the order their options are declared, the
// module's and help's last.
std::vector<std::string> groups_of(const CLI::App& app) {
  std::vector<std::string> groups;
  for (const CLI::Option* o : app.get_options()) {
    const std::string& g = o->get_group();
    // Module and Help are left out because help_page appends them itself, and they would show
    // twice. An empty group is CLI11's way to hide an option, so such an option appears in no
    // section.
    if (!o->nonpositional() || g.empty() || g == module_group || g == help_group) continue;
    if (std::find(groups.begin(), groups.end(), g) == groups.end()) groups.push_back(g);
  }
  return groups;
}

Section table(const std::string& title, const std::vector<std::pair<std::string, std::string>>& rows) {
  Section s{.title = title};
  for (const auto& [term, text] : rows) s.entries.push_back({term, text});
  return s;
}

// A group without options gives a section with a title and no entries, which help_text leaves out.
Section options_in(const CLI::App& app, const std::string& group) {
  Section s{.title = group};
  for (const CLI::Option* o : app.get_options())
    if (o->nonpositional() && o->get_group() == group) s.entries.push_back({option_term(*o), o->get_description()});
  return s;
}

// The parts of a command line a break may fall between: its words, a quoted
// part kept as one, and an option kept with the value after it.
std::vector<std::string> command_parts(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  char quote = 0;
  for (char c : line) {
    // Inside quotes only the same character closes them, so an apostrophe within double quotes is
    // plain text. The quote itself still goes into the word below, as the command must be shown as
    // typed.
    if (quote ? c == quote : c == '"' || c == '\'') quote = quote ? 0 : c;
    if (c == ' ' && !quote) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // A lone "-" is an argument, not an option, so it takes no word with it.
    const bool option = words[i].size() > 1 && words[i][0] == '-';
    // Whether the option takes a value is not looked up: a flag followed by a plain word is kept
    // with it too, which only moves a break.
    if (option && i + 1 < words.size() && words[i + 1][0] != '-' && words[i + 1] != "|")
      parts.push_back(words[i] + " " + words[i + 1]), ++i;
    else parts.push_back(words[i]);
  }
  return parts;
}

}  // namespace

// With width 30 and indent 2, "gaugepanel render --gauge NAME -o a.png" reaches column 19 after
// "render"; "--gauge NAME" would need 19 + 1 + 12 + 2 = 34, so it goes to a new line at column 6.
// The last part then ends at 27 and fits.
std::string command_text(const std::string& command, std::size_t width, std::size_t indent) {
  std::string out(indent, ' ');
  std::size_t column = indent;
  bool first = true;
  const std::vector<std::string> parts = command_parts(command);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    // Room for the " \\" that ends a broken line, but on the last.
    const std::size_t room = i + 1 < parts.size() ? 2 : 0;
    // The first part is never broken before, so a long one cannot leave an empty line above it.
    if (!first && column + 1 + part.size() + room > width) {
      out += " \\\n";
      out.append(indent + 4, ' ');
      column = indent + 4;
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out += part;
    column += part.size();
    first = false;
  }
  return out + "\n";
}

namespace {

// The terms' column of a page: as wide as its longest term, within a third of
// the line; a longer term stands on a line of its own.
std::size_t term_column(const HelpPage& page, std::size_t width) {
  // One column serves all tables of the page, so their texts line up. At width 80 it is at most
  // 26. The floor of 4 matters only for widths under 12, which help_width does not give.
  std::size_t longest = 0;
  for (const Section& s : page.sections)
    if (s.layout == Layout::table)
      for (const HelpPage::Entry& e : s.entries) longest = std::max(longest, e.term.size());
  return std::min(longest, std::max<std::size_t>(4, width / 3));
}

std::string table_text(const Section& s, std::size_t width, std::size_t column) {
  // Two spaces stand before the term and two after its column: with column 10 the text starts at
  // 14, and a term of 4 is padded by 8 to get there.
  const std::size_t text_at = 2 + column + 2;
  std::string out;
  for (const HelpPage::Entry& e : s.entries) {
    out += "  " + e.term;
    if (e.text.empty()) {
      out += "\n";
      continue;
    }
    // The sizes are unsigned, so this test must come before the subtraction; a longer term would
    // wrap round to a huge padding.
    if (e.term.size() <= column) {
      out.append(column - e.term.size() + 2, ' ');
    } else {
      out += "\n";
      out.append(text_at, ' ');
    }
    out += wrapped(e.text, width, text_at, text_at) + "\n";
  }
  return out;
}

}  // namespace

std::string option_term(const CLI::Option& option) {
  if (!option.nonpositional()) return option.get_name(true, false);
  std::string term;
  for (const std::string& n : option.get_snames()) term += (term.empty() ? "-" : ", -") + n;
  for (const std::string& n : option.get_lnames()) term += (term.empty() ? "--" : ", --") + n;
  // A flag expects no value, so its type name is not shown even if it has one.
  if (option.get_expected_max() != 0 && !option.get_type_name().empty()) term += " " + option.get_type_name();
  return term;
}

HelpPage help_page(const CommandLine& line, const CLI::App& app) {
  // The top is told by its address, so callers must pass line.app itself and not a copy.
  const bool top = &app == &line.app;
  // The reference help may bind to this object, so it has to live until the page is finished.
  const CommandHelp empty;
  const CommandHelp* found = line.help_of(&app);
  const CommandHelp& help = found ? *found : empty;
  HelpPage page{.name = top ? "gaugepanel" : "gaugepanel " + app.get_name(), .summary = app.get_description()};

  const std::vector<const CLI::Option*> positionals =
      app.get_options([](const CLI::Option* o) { return !o->nonpositional(); });
  page.usage = help.usage;
  // Without a usage of its own a command gets one from its positionals: a required SCRIPT gives
  // "[OPTIONS] SCRIPT", an optional one "[OPTIONS] [SCRIPT]". The program's name is left out,
  // since help_text puts page.name in front.
  if (page.usage.empty()) {
    std::string usage = "[OPTIONS]";
    for (const CLI::Option* p : positionals)
      usage += " " + (p->get_required() ? p->get_name(true, false) : "[" + p->get_name(true, false) + "]");
    page.usage.push_back(usage);
  }
  if (!help.about.empty()) page.sections.push_back({.layout = Layout::paragraphs, .paragraphs = help.about});
  if (!positionals.empty()) {
    Section arguments{.title = "Arguments"};
    for (const CLI::Option* p : positionals) arguments.entries.push_back({option_term(*p), p->get_description()});
    page.sections.push_back(arguments);
  }
  if (top) {
    // The filter that accepts everything is needed: without a filter CLI11 returns the subcommands
    // that were parsed, not those declared.
    Section commands{.title = "Commands"};
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
      commands.entries.push_back({sub->get_name(), sub->get_description()});
    page.sections.push_back(commands);
  }
  for (const std::string& group : groups_of(app)) page.sections.push_back(options_in(app, group));
  // The Module options are read from the top whichever page is made, while the Help group comes
  // from the command itself.
  if (found) page.sections.push_back(options_in(line.app, module_group));  // `help` loads none
  page.sections.push_back(options_in(app, help_group));

  if (!help.examples.empty()) {
    Section examples{.title = "Examples", .layout = Layout::examples};
    for (const CommandHelp::Example& e : help.examples) examples.entries.push_back({e.command, e.what});
    page.sections.push_back(examples);
  }
  if (!help.limits.empty()) page.sections.push_back(table("Limits", help.limits));
  // The manual finds this section and "Examples" by title; a title changed only here would drop
  // out of it without an error.
  page.sections.push_back(table("Exit status", help.statuses.empty() ? usual_statuses : help.statuses));
  return page;
}

// With width 12, first 4 and indent 2, "loads the module" puts "loads" at 4 to 9; "the" would end
// at 13 and moves down, and "module" then ends exactly at 12 and stays. No newline is added at the
// end; callers do that.
std::string wrapped(const std::string& words, std::size_t width, std::size_t first, std::size_t indent) {
  std::string out;
  std::size_t column = first;
  bool line_empty = true;
  std::size_t at = 0;
  while (at < words.size()) {
    const std::size_t end = std::min(words.find(' ', at), words.size());
    const std::string word = words.substr(at, end - at);
    at = end + 1;
    // Runs of spaces yield empty words; skipping them leaves single spaces in the output.
    if (word.empty()) continue;
    if (!line_empty && column + 1 + word.size() > width) {
      out += "\n";
      out.append(indent, ' ');
      column = indent;
      line_empty = true;
    }
    if (!line_empty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    line_empty = false;
  }
  return out;
}

std::string help_text(const HelpPage& page, std::size_t width) {
  const std::size_t column = term_column(page, width);
  std::string out = wrapped(page.name + ": " + page.summary, width, 0, 2) + "\n\n";
  for (std::size_t i = 0; i < page.usage.size(); ++i) {
    const std::string lead = (i == 0 ? "Usage: " : "       ") + page.name + " ";
    // Further lines align under the usage while the lead is within a third of the width. "Usage:
    // gaugepanel render " is 25 long: at width 80 that is the indent, at width 60 it is over 20
    // and 8 is used.
    const std::size_t indent = lead.size() <= width / 3 ? lead.size() : 8;
    out += lead + wrapped(page.usage[i], width, lead.size(), indent) + "\n";
  }
  for (const Section& s : page.sections) {
    if (s.entries.empty() && s.paragraphs.empty()) continue;
    out += "\n";
    if (!s.title.empty()) out += s.title + ":\n";
    switch (s.layout) {
      case Layout::paragraphs:
        for (std::size_t i = 0; i < s.paragraphs.size(); ++i)
          out += (i ? "\n" : "") + wrapped(s.paragraphs[i], width, 0, 0) + "\n";
        break;
      case Layout::examples:
        for (const HelpPage::Entry& e : s.entries) {
          out += command_text(e.term, width, 2);
          out += std::string(6, ' ') + wrapped(e.text, width, 6, 6) + "\n";
        }
        break;
      case Layout::table: out += table_text(s, width, column); break;
    }
  }
  return out;
}

std::size_t help_width() {
  std::size_t width = 80;
  const char* columns = std::getenv("COLUMNS");
  if (const auto n = columns ? panel::parse_integer(columns, 1, 100000) : std::nullopt) {
    width = static_cast<std::size_t>(*n);
  } else {
#ifndef _WIN32
    winsize size{};
    // A terminal may report 0 columns when it does not know its size, and the default stays then,
    // as it does for a pipe or file.
    if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) width = size.ws_col;
#endif
  }
  // The limits apply to COLUMNS as well: 20 becomes 30 and 200 becomes 100.
  return std::clamp<std::size_t>(width, 30, 100);
}

// CLI11's name and mode are ignored, so --help gives the same text as the help command, which
// calls the same functions. The CommandLine is held by reference and must outlive the formatter.
std::string HelpFormatter::make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const {
  return help_text(help_page(line_, *app), help_width());
}

}  // namespace zavran::cli
