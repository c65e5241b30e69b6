/*
 * Renders the command table as two strings: a man page in roff and a bash completion script.
 * manual_page builds a HelpPage for the top and for each subcommand and sends their sections
 * through roff_section, with roff escaping the text on the way. bash_completion skips the page
 * model and reads the CLI11 options directly, sorting their names by the kind of value they take
 * and writing them into the script's case patterns. Both follow the order of line.subcommands and
 * leave writing the result to the caller.
 */
#include "panel/cli/manual.h"

#include <algorithm>
#include <set>

#include "panel/cli/help.h"
#include "panel/cli/module_path.h"

namespace zavran::cli {
namespace {

using Section = HelpPage::Section;
using Layout = HelpPage::Layout;

// How long an example's line may be, within an 80-column page's indents.
constexpr std::size_t example_width = 64;

// Text as the man macros take it: a backslash as \e, a dash as \- (so that an
// option reads and copies as typed), and a line that would begin with a
// control character led by \&.
std::string roff(const std::string& text) {
  // The escapes come first and the line guard second, because the guard's own backslash must not
  // be escaped. "-o a" followed by a line ".x" becomes "\-o a" and "\&.x".
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  std::string guarded;
  std::size_t start = 0;
  // The bound includes the size so that empty text and text ending in a newline take one last,
  // empty pass, which adds nothing.
  while (start <= out.size()) {
    const std::size_t end = std::min(out.find('\n', start), out.size());
    const std::string line = out.substr(start, end - start);
    if (!line.empty() && (line[0] == '.' || line[0] == '\'')) guarded += "\\&";
    guarded += line;
    // A newline is written only where one was found, so the text keeps its ending: callers add the
    // newline themselves where the text has none.
    if (end < out.size()) guarded += '\n';
    start = end + 1;
  }
  return guarded;
}

// A term as the page sets it: each name bold, what it takes in italics
// ("-o, --output OUT"); a word without a dash (a status, SCRIPT) bold.
std::string roff_term(const std::string& term) {
  // "-o, --output OUT.png" becomes "\fB\-o\fR, \fB\-\-output\fR \fIOUT.png\fR". The font codes are
  // added after roff has run on each piece; escaping the finished string would print them as text.
  std::string out;
  std::size_t start = 0;
  while (start <= term.size()) {
    const std::size_t end = std::min(term.find(", ", start), term.size());
    const std::string alternative = term.substr(start, end - start);
    // Only the first space divides name from value, so a value of several words is italic as a
    // whole.
    const std::size_t space = alternative.find(' ');
    if (!out.empty()) out += ", ";
    out += "\\fB" + roff(alternative.substr(0, space)) + "\\fR";
    if (space != std::string::npos) out += " \\fI" + roff(alternative.substr(space + 1)) + "\\fR";
    start = end + 2;
  }
  return out;
}

std::string roff_section(const Section& s) {
  std::string out;
  // A section without a title gets no heading, which manual_page uses where its own .SH line
  // already heads the entries.
  if (!s.title.empty()) out += ".PP\n.B \"" + roff(s.title) + "\"\n";
  switch (s.layout) {
    case Layout::paragraphs:
      for (const std::string& p : s.paragraphs) out += ".PP\n" + roff(p) + "\n";
      break;
    // Between .EX and .EE lines are not filled, so the breaks of command_text hold. The command is
    // broken first and escaped after, which turns the closing backslash of a broken line into \e;
    // left raw, it would make roff join the lines. command_text ends in a newline, so .EE starts
    // its own line, as a macro must.
    case Layout::examples:
      for (const HelpPage::Entry& e : s.entries)
        out += ".PP\n.RS 4\n.EX\n" + roff(command_text(e.term, example_width, 0)) + ".EE\n.RE\n.RS 8\n" + roff(e.text) +
               "\n.RE\n";
      break;
    case Layout::table:
      for (const HelpPage::Entry& e : s.entries) out += ".TP\n" + roff_term(e.term) + "\n" + roff(e.text) + "\n";
      break;
  }
  return out;
}

// The sections of a command's page for the manual: its own, the module's and
// the help's being given once, for all commands, under OPTIONS.
std::string roff_command(const HelpPage& page) {
  // The full stop is added here, so a summary that brought its own would show two.
  std::string out = ".SS \"" + roff(page.name) + "\"\n" + roff(page.summary) + ".\n";
  for (const std::string& usage : page.usage) out += ".PP\n.B \"" + roff(page.name) + "\"\n" + roff(usage) + "\n";
  for (const Section& s : page.sections)
    if (s.title != module_group && s.title != help_group) out += roff_section(s);
  return out;
}

// The result points into page and is null when no title matches, so the page must outlive it: pass
// a named page, not the return value of help_page.
const Section* section_titled(const HelpPage& page, const std::string& title) {
  for (const Section& s : page.sections)
    if (s.title == title) return &s;
  return nullptr;
}

// The kind of value an option takes, as the completion offers it.
enum class Value { none, file, gauge, other };

// The type name alone decides what completion offers. An option with a new type name counts as
// other, and nothing is offered for its value until the name is added here.
Value value_of(const CLI::Option& o) {
  if (o.get_expected_max() == 0) return Value::none;  // a flag
  const std::string type = o.get_type_name();
  // Searching backwards from position 0 can match only at the start, so this accepts any type
  // beginning with OUT, such as OUT.png.
  if (type == "FILE" || type.rfind("OUT", 0) == 0) return Value::file;
  if (type == "NAME") return Value::gauge;
  return Value::other;
}

std::string words_of(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// CLI11 stores the names without dashes; they are put back here because the script compares them
// with typed words.
std::vector<std::string> names_of(const CLI::Option& o) {
  std::vector<std::string> names;
  for (const std::string& n : o.get_lnames()) names.push_back("--" + n);
  for (const std::string& n : o.get_snames()) names.push_back("-" + n);
  return names;
}

}  // namespace

std::string manual_page(const CommandLine& line) {
  // Kept in a variable for the whole function, since the section pointers found below point into
  // it.
  const HelpPage top = help_page(line, line.app);
  std::string out =
      ".\\\" The manual page of gaugepanel, made by the build from the command table (panel/cli/manual.cpp).\n"
      ".TH GAUGEPANEL 1 \"\" \"gaugepanel " ZAVRAN_VERSION
      "\" \"User Commands\"\n"
      ".SH NAME\ngaugepanel \\- " +
      roff(top.summary) + "\n.SH SYNOPSIS\n.PD 0\n";
  // One paragraph a usage, so that a long one wraps.
  for (const std::string& usage : top.usage) out += ".PP\n\\fBgaugepanel\\fR " + roff(usage) + "\n";
  // The loop binds to a member of the returned page, which keeps that page alive until the loop
  // ends. A command without its own usage gives the line help_page builds from its positionals.
  for (const CommandLine::Subcommand& s : line.subcommands)
    for (const std::string& usage : help_page(line, *s.app).usage)
      out += ".PP\n\\fBgaugepanel " + roff(s.app->get_name()) + "\\fR " + roff(usage) + "\n";
  // .PD without a number restores the paragraph spacing that .PD 0 removed to keep the synopsis
  // lines together.
  out += ".PD\n.SH DESCRIPTION\n";
  // The top's command list is not taken over, as COMMANDS describes each one in full.
  for (const Section& s : top.sections)
    if (s.layout == Layout::paragraphs) out += roff_section(s);
  out += ".SH COMMANDS\n";
  for (const CommandLine::Subcommand& s : line.subcommands) out += roff_command(help_page(line, *s.app));
  out += ".SH OPTIONS\nGiven to every command, before it or after:\n";
  // Only the entries are copied, so both groups run on under OPTIONS without headings of their
  // own. A title that is not found is passed over silently.
  for (const char* title : {module_group, help_group})
    if (const Section* s = section_titled(top, title)) out += roff_section({.entries = s->entries});
  out += ".SH EXAMPLES\n";
  // The layout has to be copied too: a Section is a table by default, and the commands would be
  // set as terms.
  if (const Section* s = section_titled(top, "Examples"))
    out += roff_section({.layout = s->layout, .entries = s->entries});
  out += ".SH EXIT STATUS\n";
  // These are the top's statuses; each command's own table stands in its part of COMMANDS.
  if (const Section* s = section_titled(top, "Exit status")) out += roff_section({.entries = s->entries});
  out += ".PP\n" +
         roff(
             "verify ends with 1 when a check fails; render, interrupted, ends by the signal and leaves its "
             "output as it was; serve ends with 0 when stopped.") +
         "\n";
  // Written by hand, so the fallback of 80 has to be kept in step with help_width.
  out += ".SH ENVIRONMENT\n" + roff_section({.entries = {
                                                 {"COLUMNS",
                                                  "the width the help is wrapped to (else the terminal's, "
                                                  "else 80)"},
                                                 {"GAUGEPANEL_PROGRESS_AFTER",
                                                  "how many seconds work runs before its progress line shows on a "
                                                  "terminal (default 1; frames show theirs at once)"},
                                             }});
  out += ".SH FILES\n" +
         roff_section(
             {.entries = {{"ZAVRAN.gau", "the module gaugepanel loads without --module: " + default_module_text()}}});
  return out;
}

std::string bash_completion(const CommandLine& line) {
  std::vector<std::string> commands;
  for (const CommandLine::Subcommand& s : line.subcommands) commands.push_back(s.app->get_name());
  // Added by hand, so it must not be among line.subcommands as well, or it would be listed twice.
  commands.push_back("help");

  // The options of the top, given to every command; those that take a file or a gauge.
  std::vector<std::string> top_options;
  // The sets are shared by all commands, and a name declared by several is kept once. A name
  // should therefore mean the same kind of value everywhere: one that is a flag in one command and
  // takes a value in another is treated as taking a value in both.
  std::set<std::string> file_options, gauge_options, value_options;
  // Flags go into no set, so the script does not skip the word after them.
  const auto note = [&](const CLI::Option& o) {
    for (const std::string& n : names_of(o)) {
      const Value v = value_of(o);
      if (v == Value::file) file_options.insert(n);
      if (v == Value::gauge) gauge_options.insert(n);
      if (v == Value::other) value_options.insert(n);
    }
  };
  // --version is appended to the words offered while no command is typed yet, and so is missing
  // after a command.
  for (const CLI::Option* o : line.app.get_options())
    if (o->nonpositional() && !o->check_name("--version")) {  // the top's alone
      for (const std::string& n : names_of(*o)) top_options.push_back(n);
      note(*o);
    }

  std::string cases;
  for (const CommandLine::Subcommand& s : line.subcommands) {
    // Each command starts from the top's options, and the search below keeps a name declared on
    // both from appearing twice.
    std::vector<std::string> options = top_options;
    bool takes_files = false;
    for (const CLI::Option* o : s.app->get_options()) {
      if (!o->nonpositional()) {
        takes_files = true;  // a scenario file, or '-'
        continue;
      }
      for (const std::string& n : names_of(*o))
        if (std::find(options.begin(), options.end(), n) == options.end()) options.push_back(n);
      note(*o);
    }
    // A command with a positional gets a line such as: scan) words="--json" ; files=1 ;; and the
    // files flag makes the script offer file names unless the current word starts with a dash.
    cases += "    " + s.app->get_name() + ") words=\"" + words_of(options) + "\"" + (takes_files ? "; files=1" : "") +
             " ;;\n";
  }
  // The names -o and --output become "--output|-o". Each set needs at least one name, because bash
  // does not accept an empty case pattern.
  const auto alternatives = [](const std::set<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : "|") + n;
    return out;
  };

  // The script first walks the words before the cursor for the module and the command, stepping
  // over option values so that none is taken for the command. In "gaugepanel --module m.gau render
  // --g" it skips m.gau, finds render and offers its options. The --module branch stands before
  // the generated pattern because bash runs the first branch that matches. Next the previous word
  // decides whether a value is being completed, and only then are words or files offered. Gauge
  // names come from running the program's own list command, and %q quotes those with spaces.
  return "# bash completion for gaugepanel, made by the build from its command table\n"
         "# (panel/cli/manual.cpp): its commands, their options, the files options take\n"
         "# and the module's gauge names.\n"
         "\n"
         "# The gauge names of the module the line names (--module), or of the default one.\n"
         "_gaugepanel_gauges() {\n"
         "  local program=$1 module=$2\n"
         "  local -a given=()\n"
         "  [ -n \"$module\" ] && given=(--module \"$module\")\n"
         "  \"$program\" list --json \"${given[@]}\" 2>/dev/null | grep -o '\"name\": \"[^\"]*\"' |\n"
         "    sed -e 's/^\"name\": \"//' -e 's/\"$//'\n"
         "}\n"
         "\n"
         "_gaugepanel() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  local command='' module='' words='' files='' i\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    case ${COMP_WORDS[i]} in\n"
         "      --module) module=${COMP_WORDS[i+1]}; ((i++)) ;;\n"
         "      --module=*) module=${COMP_WORDS[i]#--module=} ;;\n"
         "      " +
         alternatives(file_options) + "|" + alternatives(gauge_options) + "|" + alternatives(value_options) +
         ") ((i++)) ;;\n"
         "      -*) ;;\n"
         "      *) [ -z \"$command\" ] && command=${COMP_WORDS[i]} ;;\n"
         "    esac\n"
         "  done\n"
         "  case $prev in\n"
         "    " +
         alternatives(file_options) +
         ")\n"
         "      compopt -o filenames 2>/dev/null\n"
         "      COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "      return ;;\n"
         "    " +
         alternatives(gauge_options) +
         ")\n"
         "      local name bare=${cur#[\\\"\\']}\n"
         "      COMPREPLY=()\n"
         "      while IFS= read -r name; do\n"
         "        [[ $name == \"$bare\"* ]] && COMPREPLY+=(\"$(printf '%q' \"$name\")\")\n"
         "      done < <(_gaugepanel_gauges \"${COMP_WORDS[0]}\" \"$module\")\n"
         "      return ;;\n"
         "    " +
         alternatives(value_options) +
         ")\n"
         "      COMPREPLY=()\n"
         "      return ;;\n"
         "  esac\n"
         "  case $command in\n"
         "    '') words=\"" +
         words_of(commands) + " " + words_of(top_options) +
         " --version\" ;;\n"
         "    help) words=\"" +
         words_of(commands) + "\" ;;\n" + cases +
         "  esac\n"
         "  if [ -n \"$files\" ] && [[ $cur != -* ]]; then\n"
         "    compopt -o filenames 2>/dev/null\n"
         "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
         "}\n"
         "complete -F _gaugepanel gaugepanel\n";
}

}  // namespace zavran::cli
