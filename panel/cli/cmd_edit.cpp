// gaugepanel edit --panel FILE [--window N] [--move gaugeNN=X,Y[,W[,H]]]...
//                 [--add MODULE!NAME,X,Y[,W[,H]]]... [--remove gaugeNN]... [--quiet]
// moves, resizes, adds and removes gauge lines of one window of a panel file
// and writes it back as the bench saves it (panel_edit.h): only the changed
// lines change, the file as it was is kept as FILE.bak, and the new one
// replaces it whole. The edits are made together or, when one cannot be,
// none; each changed line is printed as it was and as it is.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>

#include "panel/cli/commands.h"
#include "panel/core/files/panel_edit.h"
#include "panel/core/files/panel_layout.h"
#include "panel/core/formats/numbers.h"
#include "panel/core/formats/text.h"
#include "panel/core/run/panel.h"

namespace zavran::cli {

namespace {

// Turns the words of the command line into a list of edits, checks them and writes the changed
// panel file. CLI11 fills the fields of EditWords as plain text while it parses; the function
// define_edit returns is called afterwards and hands them to edit(). That parses the window,
// builds one GaugeEdit for each --move, --add or --remove, reads the file, checks added names, has
// edit_panel work out the new text and only then saves. Whatever throws before the save therefore
// leaves the panel file alone. The accounts printed afterwards pair with the edits by index.
struct EditWords {
  std::string panel_file, window = "0";
  std::vector<std::string> moves, adds, removes;
  bool quiet = false;
};

// For messages only: the parsing below works on the word as typed, not on this shown form.
std::string in_quotes(std::string_view word) { return "'" + panel::shown_text(word) + "'"; }

// Strips spaces only, not tabs, and gives an empty view for a word of nothing but spaces. The
// result points into the caller's characters, so these must outlive it.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Keeps empty pieces: "1,,2" gives "1", "" and "2", and n separators give n + 1 parts. The parts
// are views into text's characters, not copies.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  // The condition sets at before the body uses it, and the step then drops the piece together with
  // its separator.
  for (std::size_t at; (at = text.find(separator)) != std::string_view::npos; text.remove_prefix(at + 1))
    parts.push_back(text.substr(0, at));
  // What follows the last separator is a part even when empty, so the result has at least one
  // element and add_edit may call front() on it.
  parts.push_back(text);
  return parts;
}

// Reads the key of a gauge line for --move and --remove; option and form serve only the wording of
// the error.
int gauge_key(const std::string& option, std::string_view key, const std::string& form) {
  // A key with spaces around it is refused whatever gauge_number makes of it: "gauge03 =10,20"
  // hands over "gauge03 " with its trailing space and fails.
  const auto number = panel::gauge_number(key);
  if (!number || trimmed(key) != key)
    throw UsageError("edit: " + option + " takes " + form + ", not " + in_quotes(key));
  return *number;
}

// X,Y[,W[,H]] as whole numbers, each within what a panel line takes.
panel::Placement placement(const std::string& option, const std::string& word,
                           const std::vector<std::string_view>& numbers, const std::string& form) {
  // Both callers pass only the numbers, so "10,20" counts 2 and "10,20,90,60" counts 4; the upper
  // bound also keeps the loop below inside names and values, which hold four each.
  if (numbers.size() < 2 || numbers.size() > 4)
    throw UsageError("edit: " + option + " takes " + form + ", not " + in_quotes(word));
  const char* names[] = {"x", "y", "width", "height"};
  int values[4] = {};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    // The first two numbers are a position and may be negative; the last two are a size and start
    // at 1, so a width of 0 is refused.
    const int low = i < 2 ? -panel::coordinate_limit : 1;
    // Spaces around a number are dropped first, so "10, 20" reads as 10 and 20.
    const auto v = panel::parse_integer(trimmed(numbers[i]), low, panel::coordinate_limit);
    if (!v)
      throw UsageError("edit: " + option + " " + panel::shown_text(word) + ": " + names[i] + " " +
                       in_quotes(trimmed(numbers[i])) + " is not a whole number from " + std::to_string(low) + " to " +
                       std::to_string(panel::coordinate_limit));
    values[i] = static_cast<int>(*v);
  }
  // A size that was not given keeps Placement's own default; copying values[2] and values[3]
  // regardless would pass on the 0 they start with.
  panel::Placement p{.x = values[0], .y = values[1]};
  if (numbers.size() > 2) p.width = values[2];
  if (numbers.size() > 3) p.height = values[3];
  return p;
}

// Shown both as the option's value in the help and in its error messages; the usage line in
// define_edit spells the same form out by hand and has to be changed along with it.
constexpr const char* move_form = "gaugeNN=X,Y[,W[,H]]";
constexpr const char* edits_group = "Edits";
constexpr const char* add_form = "MODULE!NAME,X,Y[,W[,H]]";

// Cuts the word at its first '='. "gauge03=130,155,90" gives the key "gauge03" and the numbers
// 130, 155 and 90: x, y and a width, with the height left unset.
panel::GaugeEdit move_edit(int window, const std::string& word) {
  const std::size_t equals = word.find('=');
  if (equals == std::string::npos)
    throw UsageError("edit: --move takes " + std::string(move_form) + ", not " + in_quotes(word));
  const int gauge = gauge_key("--move", std::string_view(word).substr(0, equals), move_form);
  return {.window = window,
          .what = panel::MoveGauge{
              .gauge = gauge,
              .to = placement("--move", word, split(std::string_view(word).substr(equals + 1), ','), move_form)}};
}

// Cuts at the first '!', then at commas: "ZAVRAN!Fuel Quantity,10,10" gives the module ZAVRAN, the
// name "Fuel Quantity" and x and y of 10. A name with a comma in it cannot be given, since what
// follows the comma is read as x.
panel::GaugeEdit add_edit(int window, const std::string& word) {
  const std::size_t bang = word.find('!');
  // Without a '!' the whole word is split, which only keeps substr in range; the check below then
  // refuses it.
  std::vector<std::string_view> parts =
      split(std::string_view(word).substr(bang == std::string::npos ? 0 : bang + 1), ',');
  // Three parts are the least that hold a name, X and Y. Too many numbers are left for placement
  // to refuse.
  if (bang == std::string::npos || bang == 0 || parts.size() < 3)
    throw UsageError("edit: --add takes " + std::string(add_form) + ", not " + in_quotes(word));
  const std::string name(trimmed(parts.front()));
  // With the name gone, parts holds just the numbers, which is what placement counts and indexes
  // from 0.
  parts.erase(parts.begin());
  return {.window = window,
          .what = panel::AddGauge{
              .module = word.substr(0, bang), .gauge = name, .at = placement("--add", word, parts, add_form)}};
}

// The edits in the order the command line gives them: each of the three
// options takes one value a time it is given, so its values follow the
// order in which CLI11 met the options.
std::vector<panel::GaugeEdit> edits_of(const CLI::App& sub, const EditWords& words, int window) {
  std::vector<panel::GaugeEdit> edits;
  // Each counter is the index of the next unused value of its option. For --move A --remove B
  // --move C the loop takes moves[0], removes[0] and moves[1], so the edits come out as A, B, C.
  std::size_t moves = 0, adds = 0, removes = 0;
  for (const CLI::Option* o : sub.parse_order()) {
    // The parse order also holds options such as --panel and --window; they match none of the
    // three names and are passed over.
    const std::string name = o->get_name();
    if (name == "--move") edits.push_back(move_edit(window, words.moves.at(moves++)));
    if (name == "--add") edits.push_back(add_edit(window, words.adds.at(adds++)));
    if (name == "--remove")
      edits.push_back({.window = window,
                       .what = panel::RemoveGauge{gauge_key("--remove", words.removes.at(removes++), "gaugeNN")}});
  }
  if (edits.empty()) throw UsageError("edit needs --move, --add or --remove");
  return edits;
}

// A gauge added from the command's own module (as a panel line names it,
// panel_layout's find_module) is one of its gauges, by its name as the table
// writes it; another module's is taken as given.
void check_names(const std::vector<panel::GaugeEdit>& edits, const std::string& panel_file,
                 const std::string& module_path) {
  // Empty for a bare file name such as "panel.cfg"; the lookup below then uses "." instead.
  const std::string directory = std::filesystem::path(panel_file).parent_path().string();
  // Stays null until an added gauge turns out to be from the command's own module, so other edits
  // do not load it, and several such gauges share one load.
  std::unique_ptr<panel::Panel> loaded;
  for (const panel::GaugeEdit& e : edits) {
    // Null for a move or a removal; parts is then empty as well and the edit is skipped.
    const auto* add = std::get_if<panel::AddGauge>(&e.what);
    auto parts = add ? panel::path_below(add->module) : std::nullopt;
    if (!parts) continue;  // the writer refuses a module that is no path below the file
    // The last part is the module's name; once it is popped, parts holds only the folders leading
    // to it, as find_module is given them.
    const std::string module = std::move(parts->back());
    parts->pop_back();
    if (panel::find_module(*parts, module, directory.empty() ? "." : directory, module_path) != module_path) continue;
    if (!loaded) loaded = std::make_unique<panel::Panel>(module_path);
    std::vector<std::string> names;
    // A null name becomes an empty string, because a std::string must not be built from a null
    // pointer.
    for (const GAUGEHDR* g : loaded->module().gauges()) names.emplace_back(g->gauge_name ? g->gauge_name : "");
    // The match is exact, upper and lower case included; nearest_name only supplies the hint in
    // the error.
    if (std::find(names.begin(), names.end(), add->gauge) != names.end()) continue;
    const std::string near = panel::nearest_name(add->gauge, names);
    throw UsageError("edit: --add " + panel::shown_text(add->module + "!" + add->gauge) + ": no gauge named \"" +
                     panel::shown_text(add->gauge) + "\" in " + module_path +
                     (near.empty() ? "" : " (did you mean \"" + panel::shown_text(near) + "\"?)"));
  }
}

void print_account(const panel::GaugeEdit& edit, const panel::EditAccount& account) {
  const char* done = std::holds_alternative<panel::MoveGauge>(edit.what)  ? "moved"
                     : std::holds_alternative<panel::AddGauge>(edit.what) ? "added"
                                                                          : "removed";
  // The first change is the edit's own line, named by the account's key; those after it are lines
  // that only got a new number.
  for (std::size_t i = 0; i < account.changes.size(); ++i) {
    const panel::LineChange& c = account.changes[i];
    std::string line = i == 0 ? std::string(done) + " " + panel::escaped(account.key) : "  renumbered";
    // An empty before marks a new line and an empty after a removed one; with both filled the line
    // is shown as before -> after.
    line += c.before.empty()  ? " (after line " + std::to_string(c.line) + "): " + panel::escaped(c.after)
            : c.after.empty() ? " (line " + std::to_string(c.line) + "): " + panel::escaped(c.before)
                              : " (line " + std::to_string(c.line) + "): " + panel::escaped(c.before) + " -> " +
                                    panel::escaped(c.after);
    std::cout << line << '\n';
  }
}

int edit(const Invocation& in, const CLI::App& sub, const EditWords& words) {
  const auto window = panel::parse_integer(words.window, 0, panel::last_window);
  if (!window)
    throw UsageError("--window takes a window number from 0 to " + std::to_string(panel::last_window) + ", not " +
                     in_quotes(words.window));
  const std::vector<panel::GaugeEdit> edits = edits_of(sub, words, static_cast<int>(*window));
  const panel::PanelConfig config = panel::read_panel_config(words.panel_file);
  check_names(edits, words.panel_file, in.module_path);
  // Works on the configuration in memory with all edits at once, so nothing has been written if it
  // throws.
  const panel::EditedPanel edited = panel::edit_panel(config, edits);
  // The saver gets the bytes the edits were worked out from as well as the new text.
  panel::PanelSaver().save(words.panel_file, panel::file_bytes(config), edited.text);
  for (std::size_t i = 0; i < edits.size(); ++i) {
    // --quiet silences the changes only; the notes still go to standard error as warnings.
    if (!words.quiet) print_account(edits[i], edited.accounts[i]);
    for (const std::string& note : edited.accounts[i].notes)
      std::cerr << "gaugepanel: warning: " << panel::escaped(note) << '\n';
  }
  return 0;
}

}  // namespace

Run define_edit(CLI::App& sub, CommandHelp& help) {
  // CLI11 keeps references to these fields and writes them during parsing, after this function has
  // returned; the shared pointer held by the returned function keeps them alive until then.
  auto w = std::make_shared<EditWords>();
  sub.add_option("--panel", w->panel_file, "the panel file to change (needed)")
      ->type_name("FILE")
      ->required()
      ->group(what_to_read);
  sub.add_option("--window", w->window, "the window whose gauges are edited (default 0)")->type_name("N")->group(what_to_read);
  // Without allow_extra_args(false) an option bound to a vector also takes the words that follow
  // its first value; edits_of counts on one value each time.
  sub.add_option("--move", w->moves, "move gaugeNN to X,Y, and give it a width W and a height H if wanted (repeatable)")
      ->type_name(move_form)
      ->allow_extra_args(false)
      ->group(edits_group);
  sub.add_option("--add", w->adds,
                 "add a line for the gauge NAME of MODULE at X,Y, numbered after the window's last (repeatable)")
      ->type_name(add_form)
      ->allow_extra_args(false)
      ->group(edits_group);
  sub.add_option("--remove", w->removes, "remove gaugeNN's line; the gauges after it close up their numbers (repeatable)")
      ->type_name("gaugeNN")
      ->allow_extra_args(false)
      ->group(edits_group);
  sub.add_flag("--quiet", w->quiet, "print nothing of what changed")->group(output_group);
  help.usage = {
      "--panel FILE [--window N] (--move gaugeNN=X,Y[,W[,H]] | --add MODULE!NAME,X,Y[,W[,H]] | --remove "
      "gaugeNN)... [--quiet]"};
  help.about = {
      "Writes the panel file back with only the edited gauge lines changed: comments, blank lines, line ends, the "
      "order of keys, keys and sections not read and other modules' gauges stay byte for byte. Edits name gauges "
      "as the file was read and are made all together, or none when one cannot be. A removal numbers the gauges "
      "after it down by one, as the simulator reads a window's gauges to the first gap. The file as it was is "
      "kept as FILE.bak; the new one is written beside it and put in its place only when whole. Each line "
      "changed is printed as it was and as it is."};
  help.examples = {
      {"gaugepanel edit --panel panel.cfg --move gauge03=130,155,90",
       "gauge03 moved to 130,155 and given a width of 90 units"},
      {"gaugepanel edit --panel panel.cfg --window 1 --add 'ZAVRAN!Fuel Quantity,10,10' --remove gauge00",
       "in Window01, a fuel gauge added after the last gauge line and gauge00's line removed"},
  };
  help.limits = {
      {"--window N", "0 to " + std::to_string(panel::last_window)},
      {"X,Y", "whole numbers from " + std::to_string(-panel::coordinate_limit) + " to " +
                  std::to_string(panel::coordinate_limit)},
      {"W,H", "whole numbers from 1 to " + std::to_string(panel::coordinate_limit)},
      {"NAME", "a gauge of the module when MODULE is the command's own"},
  };
  // sub is held by reference because its parse order is filled only once the command line is
  // parsed; it must outlive the returned function.
  return [w, &sub](const Invocation& in) { return edit(in, sub, *w); };
}

}  // namespace zavran::cli
