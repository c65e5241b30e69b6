// The help of gaugepanel and of each command, made from the command table: the
// options each command declares on CLI11, in their groups, and the CommandHelp it
// fills in (usage, examples, limits, exit statuses). One page model is laid out
// as text wrapped to the terminal's width (--help, `gaugepanel help`) and, at
// build time, as the manual page and the shell completion (manual.h).
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>
#include <vector>

#include "panel/cli/commands.h"

namespace zavran::cli {

// The groups every command has besides its own (commands.h has those).
inline constexpr const char* module_group = "Module";
inline constexpr const char* help_group = "Help";

// A page of help: a title line, usage lines, then sections of entries (a term
// and its text) or of paragraphs.
struct HelpPage {
  struct Entry {
    std::string term, text;
  };
  enum class Layout { table, examples, paragraphs };
  struct Section {
    std::string title;
    Layout layout = Layout::table;
    std::vector<Entry> entries;           // table and examples (term: the command line)
    std::vector<std::string> paragraphs;  // paragraphs
  };
  std::string name;     // "gaugepanel render"
  std::string summary;  // the table's line
  std::vector<std::string> usage;
  std::vector<Section> sections;
};

// The page of the top (every command in a section) or of one subcommand.
HelpPage help_page(const CommandLine& line, const CLI::App& app);

// An option as the help names it: "-o, --output OUT.png", "--json", "SCRIPT".
std::string option_term(const CLI::Option& option);

// The page as text, each line at most width columns (a word longer than that
// stands on its own line).
std::string help_text(const HelpPage& page, std::size_t width);

// The width help is laid out to: COLUMNS where it holds a number, else the
// terminal's when standard output is one, else 80; never below 30 or past 100.
std::size_t help_width();

// The text of words wrapped to width columns: the first line after first
// (already on the line), the others after indent spaces.
std::string wrapped(const std::string& words, std::size_t width, std::size_t first, std::size_t indent);

// A command line as it is typed, indented, broken where it is too long with the
// shell's " \\" so that it can still be copied.
std::string command_text(const std::string& command, std::size_t width, std::size_t indent);

// CLI11's formatter for every command: help_text of help_page at help_width.
class HelpFormatter : public CLI::FormatterBase {
 public:
  explicit HelpFormatter(const CommandLine& line) : line_(line) {}
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;

 private:
  const CommandLine& line_;
};

}  // namespace zavran::cli
