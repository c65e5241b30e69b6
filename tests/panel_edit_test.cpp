// Panel files written back: each edit changes its lines and no other byte, as
// the writer makes it and as `gaugepanel edit` makes it over the same rows;
// every construct of the real panel fixture edited and read back; and the
// saver's backup, whole writes and refusals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "panel/core/files/panel_edit.h"
#include "panel/core/formats/whole_file.h"
#include "tests/support/gaugepanel_runner.h"
#include "tests/support/panel_edit_check.h"

namespace zavran::panel {
namespace {

namespace fs = std::filesystem;
using testing_support::gaugepanel;
using testing_support::lines_with_ends;
using testing_support::untouched_outside;

GaugeEdit move(int gauge, int x, int y, std::optional<int> width = {}, std::optional<int> height = {}) {
  return {.what = MoveGauge{.gauge = gauge, .to = {.x = x, .y = y, .width = width, .height = height}}};
}
GaugeEdit add(std::string module, std::string gauge, int x, int y, std::optional<int> width = {}) {
  return {.what =
              AddGauge{.module = std::move(module), .gauge = std::move(gauge), .at = {.x = x, .y = y, .width = width}}};
}
GaugeEdit remove(int gauge) { return {.what = RemoveGauge{.gauge = gauge}}; }
GaugeEdit in_window(int window, GaugeEdit e) {
  e.window = window;
  return e;
}

// text with each of the replacements made; each old text must stand in it once.
std::string with(std::string text, const std::vector<std::pair<std::string, std::string>>& replacements) {
  for (const auto& [old, now] : replacements) {
    const std::size_t at = text.find(old);
    if (at == std::string::npos || text.find(old, at + 1) != std::string::npos)
      throw std::logic_error("not once in the text: " + old);
    text.replace(at, old.size(), now);
  }
  return text;
}

// text with CRLF ends to its lines.
std::string crlf(std::string text) {
  for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.insert(at, 1, '\r');
  return text;
}

// A designer's file: comments of both kinds, a key and a section not read,
// another module's gauge with parameters, a window written with blanks.
const std::string designers_file =
    "; a designer's file\n"
    "[Window Titles]\n"
    "Window00=Main Panel\n"
    "Window01=Radio\n"
    "\n"
    "[Window00]\n"
    "size_mm=400,300\n"
    "position=7                 // not read here\n"
    "gauge00=ZAVRAN!Airspeed, 10, 20\n"
    "gauge01=ZAVRAN!Altimeter, 115, 20, 100          // the big one\n"
    "; gauge02 is the clock\n"
    "gauge02=Other!Clock, 220, 20, 60, 60, day, night\n"
    "gauge03=ZAVRAN!Tachometer 1, 10, 130\n"
    "\n"
    "[Views]\n"
    "VIEW_FORWARD_WINDOWS=MAIN_PANEL\n"
    "\n"
    "[Window01]\n"
    "size_mm=200,100\n"
    "gauge00 = ZAVRAN ! Volt/Amp , 5 , 5\n";

const std::string unended = designers_file.substr(0, designers_file.size() - 1);  // no end to its last line

const std::string with_gap =
    "[Window Titles]\nWindow00=Main\n[Window00]\nsize_mm=400,300\n"
    "gauge00=ZAVRAN!Airspeed, 10, 20\n"
    "gauge01=ZAVRAN!Altimeter, 115, 20\n"
    "gauge05=ZAVRAN!G-Force, 10, 130\n"
    "gauge06=ZAVRAN!Tachometer 1, 115, 130\n";

const std::string given_twice =
    "[Window Titles]\nWindow00=Main\n[Window00]\nsize_mm=400,300\n"
    "gauge00=ZAVRAN!Airspeed, 10, 20\n"
    "gauge01=ZAVRAN!Altimeter, 115, 20\n"
    "gauge1=ZAVRAN!G-Force, 10, 130\n";

const std::string without_gauges =
    "[Window Titles]\nWindow00=Main\nWindow01=Overlay\nWindow02=Bare\n"
    "[Window00]\nsize_mm=400,300\ngauge00=ZAVRAN!Airspeed, 10, 20\n"
    "[Window01]\nsize_mm=200,100\nvisible=0\n\n; the views\n[Views]\n"
    "[Window02]";

struct Row {
  const char* name;
  std::string before;
  std::vector<GaugeEdit> edits;
  std::string after;               // the file written; empty for a refusal
  std::string says;                // a refusal's message after the file's name
  std::vector<std::string> notes;  // each the start of a note after the file's name
  bool cli = true;                 // whether the command line can give the edits
};

const std::string airspeed = "gauge00=ZAVRAN!Airspeed, 10, 20\n";
const std::string tachometer = "gauge03=ZAVRAN!Tachometer 1, 10, 130\n";
const std::string fuel = "gauge04=ZAVRAN!Fuel Quantity, 300, 130\n";

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"move: x and y replaced, nothing else",
       designers_file,
       {move(0, 12, -25)},
       with(designers_file, {{airspeed, "gauge00=ZAVRAN!Airspeed, 12, -25\n"}})},
      {"resize: a width added in the line's own spacing",
       designers_file,
       {move(3, 10, 130, 90)},
       with(designers_file, {{tachometer, "gauge03=ZAVRAN!Tachometer 1, 10, 130, 90\n"}})},
      {"resize: a width replaced, the comment keeping its column",
       designers_file,
       {move(1, 115, 20, 1000)},
       with(designers_file, {{"115, 20, 100          //", "115, 20, 1000         //"}})},
      {"another module's line: a height replaced, its parameters kept",
       designers_file,
       {move(2, 1, 2, 70, 80)},
       with(designers_file, {{"Other!Clock, 220, 20, 60, 60, day", "Other!Clock, 1, 2, 70, 80, day"}})},
      {"a line written with blanks everywhere keeps them",
       designers_file,
       {in_window(1, move(0, 7, 800))},
       with(designers_file, {{"Volt/Amp , 5 , 5", "Volt/Amp , 7 , 800"}})},
      {"add: after the window's last gauge line, numbered next",
       designers_file,
       {add("ZAVRAN", "Fuel Quantity", 300, 130), add("ZAVRAN", "Volt/Amp", 400, 130, 80)},
       with(designers_file, {{tachometer, tachometer + fuel + "gauge05=ZAVRAN!Volt/Amp, 400, 130, 80\n"}})},
      {"add: written as the window's last gauge line is",
       designers_file,
       {in_window(1, add("ZAVRAN", "Fuel Quantity", 1, 2, 50))},
       designers_file + "gauge01 = ZAVRAN!Fuel Quantity , 1 , 2 , 50\n"},
      {"remove: the gauges after it close up their numbers",
       designers_file,
       {remove(1)},
       with(designers_file, {{"gauge01=ZAVRAN!Altimeter, 115, 20, 100          // the big one\n", ""},
                             {"gauge02=Other!Clock", "gauge01=Other!Clock"},
                             {"gauge03=ZAVRAN!Tachometer", "gauge02=ZAVRAN!Tachometer"}})},
      {"remove the last: nothing renumbered", designers_file, {remove(3)}, with(designers_file, {{tachometer, ""}})},
      {"remove, move and add together, each naming a gauge as the file was read",
       designers_file,
       {remove(0), move(2, 5, 5), add("ZAVRAN", "Fuel Quantity", 300, 130)},
       with(designers_file, {{airspeed, ""},
                             {"gauge01=ZAVRAN!Altimeter", "gauge00=ZAVRAN!Altimeter"},
                             {"gauge02=Other!Clock, 220, 20,", "gauge01=Other!Clock, 5, 5,"},
                             {tachometer,
                              "gauge02=ZAVRAN!Tachometer 1, 10, 130\n"
                              "gauge03=ZAVRAN!Fuel Quantity, 300, 130\n"}})},
      {"two windows in one save",
       designers_file,
       {move(0, 12, 25), in_window(1, remove(0))},
       with(designers_file,
            {{airspeed, "gauge00=ZAVRAN!Airspeed, 12, 25\n"}, {"gauge00 = ZAVRAN ! Volt/Amp , 5 , 5\n", ""}})},
      {"a gap the file has stays, and a gauge added past it is noted",
       with_gap,
       {remove(0), add("ZAVRAN", "Fuel Quantity", 220, 20)},
       with(with_gap, {{airspeed, ""},
                       {"gauge01=", "gauge00="},
                       {"115, 130\n", "115, 130\ngauge07=ZAVRAN!Fuel Quantity, 220, 20\n"}}),
       "",
       {": gauge07 follows a gap (no gauge01)"}},
      {"keys of one digit, in the last line's letters",
       "[Window Titles]\nWindow00=M\n[Window00]\nsize_mm=9,9\nGAUGE0=ZAVRAN!Airspeed,1,1\nGauge1=ZAVRAN!Altimeter,2,2\n",
       {remove(0), add("ZAVRAN", "G-Force", 3, 3)},
       "[Window Titles]\nWindow00=M\n[Window00]\nsize_mm=9,9\nGauge0=ZAVRAN!Altimeter,2,2\nGauge1=ZAVRAN!G-Force,3,3\n"},
      {"keys of three digits",
       "[Window Titles]\nWindow00=M\n[Window00]\nsize_mm=9,9\ngauge000=ZAVRAN!Airspeed, 1, 1\n",
       {add("ZAVRAN", "G-Force", 3, 3)},
       "[Window Titles]\nWindow00=M\n[Window00]\nsize_mm=9,9\ngauge000=ZAVRAN!Airspeed, 1, 1\n"
       "gauge001=ZAVRAN!G-Force, 3, 3\n"},
      {"decimals moved become whole numbers",
       "[Window Titles]\nWindow00=M\n[Window00]\nsize_mm=9,9\ngauge00=ZAVRAN!Airspeed, 10.5, 20.7, 99.9\n",
       {move(0, 12, 25)},
       "[Window Titles]\nWindow00=M\n[Window00]\nsize_mm=9,9\ngauge00=ZAVRAN!Airspeed, 12, 25, 99.9\n"},
      {"CRLF kept, and a new line takes it",
       crlf(designers_file),
       {move(0, 12, 25), add("ZAVRAN", "Fuel Quantity", 300, 130)},
       crlf(with(designers_file, {{airspeed, "gauge00=ZAVRAN!Airspeed, 12, 25\n"}, {tachometer, tachometer + fuel}}))},
      {"mixed endings: each line keeps its own, a new one takes the file's most",
       with(designers_file, {{tachometer, "gauge03=ZAVRAN!Tachometer 1, 10, 130\r\n"}}),
       {move(3, 1, 2), add("ZAVRAN", "Fuel Quantity", 300, 130)},
       with(designers_file, {{tachometer, "gauge03=ZAVRAN!Tachometer 1, 1, 2\r\n" + fuel}})},
      {"the byte order mark kept",
       "\xEF\xBB\xBF" + designers_file,
       {move(0, 12, 25)},
       "\xEF\xBB\xBF" + with(designers_file, {{airspeed, "gauge00=ZAVRAN!Airspeed, 12, 25\n"}})},
      {"a gauge added after a last line without an end of line",
       unended,
       {in_window(1, add("ZAVRAN", "Fuel Quantity", 1, 2))},
       unended + "\ngauge01 = ZAVRAN!Fuel Quantity , 1 , 2"},
      {"the last line removed and a gauge added in its place",
       unended,
       {in_window(1, remove(0)), in_window(1, add("ZAVRAN", "Fuel Quantity", 1, 2))},
       with(unended, {{"gauge00 = ZAVRAN ! Volt/Amp , 5 , 5", "gauge00 = ZAVRAN!Fuel Quantity , 1 , 2"}})},
      {"a window without gauges: after its last key, before a comment on what follows",
       without_gauges,
       {in_window(1, add("ZAVRAN", "Landing Gear", 10, 10))},
       with(without_gauges, {{"visible=0\n", "visible=0\ngauge00=ZAVRAN!Landing Gear, 10, 10\n"}})},
      {"a window of its header alone, the file's last line",
       without_gauges,
       {in_window(2, add("ZAVRAN", "Landing Gear", 10, 10))},
       without_gauges + "\ngauge00=ZAVRAN!Landing Gear, 10, 10"},
      {"a line that does not read can be removed",
       "[Window Titles]\nWindow00=M\n[Window00]\nsize_mm=9,9\ngauge00=ZAVRAN!Airspeed, ten, 20\n"
       "gauge01=ZAVRAN!G-Force, 1, 1\n",
       {remove(0)},
       "[Window Titles]\nWindow00=M\n[Window00]\nsize_mm=9,9\ngauge00=ZAVRAN!G-Force, 1, 1\n"},

      // Refused, the file left as it was.
      {"an unknown gaugeNN",
       designers_file,
       {move(9, 1, 1)},
       "",
       ": [Window00] has no gauge09: its gauges run from gauge00 to gauge03"},
      {"a window the file does not have",
       designers_file,
       {in_window(5, remove(0))},
       "",
       ": no Window05 (the file has Window00 to Window01)"},
      {"a window without a section",
       without_gauges.substr(0, without_gauges.rfind("[Window02]")),
       {in_window(2, remove(0))},
       "",
       ":4: Window02 has no [Window02] section"},
      {"a gauge edited twice",
       designers_file,
       {move(1, 1, 1), remove(1)},
       "",
       ":10: gauge01 is edited twice (a move, then a removal): one edit a gauge"},
      {"a gaugeNN on two lines, moved",
       given_twice,
       {move(1, 1, 1)},
       "",
       ":7: gauge01 is given twice in [Window00] (lines 6 and 7): which line is meant is not clear; keep one by hand "
       "first"},
      {"a gaugeNN on two lines, renumbered",
       given_twice,
       {remove(0)},
       "",
       ":7: removing gauge00 would renumber gauge01, which is given twice (lines 6 and 7)"},
      {"a line that does not read, moved",
       "[Window Titles]\nWindow00=M\n[Window00]\nsize_mm=9,9\ngauge00=ZAVRAN!Airspeed, ten, 20\n",
       {move(0, 1, 1)},
       "",
       ":5: gauge00 cannot be moved: its line does not read: x 'ten' is not a number from -100000 to 100000"},
      {"a position out of range",
       designers_file,
       {move(0, 1, 200000)},
       "",
       ":9: gauge00: y '200000' is not a number from -100000 to 100000",
       {},
       false},
      {"a height without a width",
       designers_file,
       {move(3, 1, 2, std::nullopt, 50)},
       "",
       ":13: gauge03: a height needs a width, and the line gives none",
       {},
       false},
      {"a name a line cannot hold",
       designers_file,
       {add("Other", "Air//speed", 1, 1)},
       "",
       ": adding Other!Air//speed to [Window00]: a gauge line's names hold no ',', '//' or control character"},
      {"a module above the panel file",
       designers_file,
       {add("..\\Other", "Clock", 1, 1)},
       "",
       ": adding ..\\Other!Clock to [Window00]: module '..\\Other' names a file beside the panel file or in a "
       "folder below it"},
      {"no number left for a new gauge",
       "[Window Titles]\nWindow00=M\n[Window00]\nsize_mm=9,9\ngauge9999=ZAVRAN!Airspeed, 1, 1\n",
       {add("ZAVRAN", "G-Force", 1, 1)},
       "",
       ": [Window00] has gauge9999: no number is left for a new gauge"},
  };
  return table;
}

// The notes of every account, in order.
std::vector<std::string> notes_of(const EditedPanel& edited) {
  std::vector<std::string> notes;
  for (const EditAccount& a : edited.accounts) notes.insert(notes.end(), a.notes.begin(), a.notes.end());
  return notes;
}

void expect_notes(const std::vector<std::string>& got, const std::string& source, const std::vector<std::string>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].rfind(source + want[i], 0), 0u) << got[i];
}

// Each changed line stands in the new text at the line its account names.
void expect_lines_placed(const EditedPanel& edited) {
  const std::vector<std::string_view> lines = lines_with_ends(edited.text);
  for (const EditAccount& a : edited.accounts)
    for (const LineChange& c : a.changes) {
      if (c.after.empty()) {
        EXPECT_EQ(c.new_line, 0) << c.before;
        continue;
      }
      ASSERT_GE(c.new_line, 1) << c.after;
      ASSERT_LE(c.new_line, static_cast<int>(lines.size())) << c.after;
      EXPECT_EQ(lines[static_cast<std::size_t>(c.new_line - 1)].substr(0, c.after.size()), c.after);
    }
}

TEST(PanelEdit, EachRowChangesItsLinesAndNoOtherByte) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    const PanelConfig config = parse_panel_config(row.before, "panel.cfg");
    if (row.after.empty()) {
      try {
        edit_panel(config, row.edits);
        ADD_FAILURE() << "not refused";
      } catch (const PanelConfigError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("panel.cfg" + row.says, 0), 0u) << e.what();
      }
      continue;
    }
    const EditedPanel edited = edit_panel(config, row.edits);
    EXPECT_EQ(edited.text, row.after);
    EXPECT_EQ(untouched_outside(row.before, edited.text, edited.accounts), "");
    ASSERT_EQ(edited.accounts.size(), row.edits.size());
    expect_lines_placed(edited);
    expect_notes(notes_of(edited), "panel.cfg", row.notes);
  }
}

std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "/panel_edit_" + std::to_string(getpid()) + "_" + name;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The files in the folder whose names hold the file's: the file, its backup,
// and whatever temporary file was left (".NAME.PID-N.tmp").
std::vector<std::string> files_beside(const std::string& path) {
  std::vector<std::string> names;
  const std::string stem = fs::path(path).filename().string();
  for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
    if (entry.path().filename().string().find(stem) != std::string::npos)
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void remove_beside(const std::string& path) {
  for (const std::string& name : files_beside(path)) fs::remove(fs::path(path).parent_path() / name);
}

// An edit as the command line gives it.
std::string argument(const GaugeEdit& e) {
  const auto numbers = [](const Placement& p) {
    std::string out = std::to_string(p.x) + "," + std::to_string(p.y);
    if (p.width) out += "," + std::to_string(*p.width);
    if (p.height) out += "," + std::to_string(*p.height);
    return out;
  };
  if (const auto* m = std::get_if<MoveGauge>(&e.what))
    return "--move " + numbered_key("gauge", m->gauge) + "=" + numbers(m->to);
  if (const auto* a = std::get_if<AddGauge>(&e.what))
    return "--add '" + a->module + "!" + a->gauge + "," + numbers(a->at) + "'";
  return "--remove " + numbered_key("gauge", std::get<RemoveGauge>(e.what).gauge);
}

TEST(PanelEdit, TheCommandPassesTheSameRows) {
  const std::string path = temp_path("panel.cfg");
  for (const Row& row : rows()) {
    if (!row.cli) continue;
    SCOPED_TRACE(row.name);
    remove_beside(path);
    write(path, row.before);
    // One command a window, in the order the row names them.
    std::vector<std::pair<int, std::string>> commands;
    for (const GaugeEdit& e : row.edits) {
      if (commands.empty() || commands.back().first != e.window)
        commands.emplace_back(e.window, "edit --panel '" + path + "' --window " + std::to_string(e.window));
      commands.back().second += " " + argument(e);
    }
    std::string err;
    int status = 0;
    std::size_t printed = 0;
    for (const auto& [window, command] : commands) {
      const auto r = gaugepanel(command);
      status = std::max(status, r.status);
      err += r.err;
      printed += static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n'));
    }
    if (row.after.empty()) {
      EXPECT_EQ(status, 2);
      EXPECT_EQ(err.rfind("gaugepanel: " + path + row.says, 0), 0u) << err;
      EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
      EXPECT_EQ(slurp(path), row.before) << "untouched";
      EXPECT_EQ(files_beside(path), std::vector<std::string>{fs::path(path).filename().string()}) << "no backup";
      continue;
    }
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(slurp(path), row.after);
    if (commands.size() == 1) {
      EXPECT_EQ(slurp(path + ".bak"), row.before);
    }
    EXPECT_EQ(files_beside(path).size(), 2u) << "the file and its backup, no temporary file";
    const std::vector<std::string_view> warnings = lines_with_ends(err);
    ASSERT_EQ(warnings.size(), row.notes.size()) << err;
    for (std::size_t i = 0; i < warnings.size(); ++i)
      EXPECT_EQ(warnings[i].rfind("gaugepanel: warning: " + path + row.notes[i], 0), 0u) << warnings[i];
    EXPECT_GE(printed, row.edits.size()) << "a line an edit at least";
  }
  remove_beside(path);
}

TEST(PanelEdit, TheCommandRefusesWhatItCannotReadWithOneLine) {
  const std::string path = temp_path("refused.cfg");
  const struct {
    const char* name;
    std::string arguments;
    std::string says;  // after "gaugepanel: "
  } cases[] = {
      {"no edit", "", "edit needs --move, --add or --remove"},
      {"a move without its numbers", "--move gauge01", "edit: --move takes gaugeNN=X,Y[,W[,H]], not 'gauge01'"},
      {"a move of a key that is no gauge's", "--move visible=1,1",
       "edit: --move takes gaugeNN=X,Y[,W[,H]], not 'visible'"},
      {"a malformed number", "--move gauge01=1,2x", "edit: --move gauge01=1,2x: y '2x' is not a whole number from"},
      {"a decimal", "--move gauge01=1.5,2", "edit: --move gauge01=1.5,2: x '1.5' is not a whole number from"},
      {"a width of 0", "--move gauge01=1,2,0", "edit: --move gauge01=1,2,0: width '0' is not a whole number from 1"},
      {"too many numbers", "--move gauge01=1,2,3,4,5", "edit: --move takes gaugeNN=X,Y[,W[,H]], not"},
      {"an add without a module", "--add 'Airspeed,1,2'", "edit: --add takes MODULE!NAME,X,Y[,W[,H]], not"},
      {"an unknown gauge of the command's module", "--add 'ZAVRAN!Altimter,1,2'",
       "edit: --add ZAVRAN!Altimter: no gauge named \"Altimter\" in " + std::string(ZAVRAN_MODULE_PATH) +
           " (did you mean \"Altimeter\"?)"},
      {"a name in another letter case", "--add 'zavran!altimeter,1,2'",
       "edit: --add zavran!altimeter: no gauge named \"altimeter\" in"},
      {"a removal of no gaugeNN", "--remove 7", "edit: --remove takes gaugeNN, not '7'"},
      {"a window past the last read", "--window 10000 --remove gauge00",
       "--window takes a window number from 0 to 9999, not '10000'"},
      {"one value a --remove", "--remove gauge00 gauge01", "edit: unexpected argument 'gauge01'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    remove_beside(path);
    write(path, designers_file);
    const auto r =
        gaugepanel("--module '" + std::string(ZAVRAN_MODULE_PATH) + "' edit --panel '" + path + "' " + c.arguments);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("gaugepanel: " + c.says, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_EQ(slurp(path), designers_file);
    EXPECT_EQ(files_beside(path).size(), 1u) << "no backup";
  }
  const auto missing = gaugepanel("edit --panel /nonexistent.cfg --remove gauge00");
  EXPECT_EQ(missing.err, "gaugepanel: /nonexistent.cfg: no such file\n");
  remove_beside(path);
}

TEST(PanelEdit, TheCommandPrintsEachLineAsItWasAndAsItIs) {
  const std::string path = temp_path("printed.cfg");
  write(path, designers_file);
  const auto r = gaugepanel("edit --panel '" + path +
                            "' --move gauge03=5,6,70 --remove gauge01 --add 'ZAVRAN!Fuel Quantity,300,130'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "moved gauge03 (line 13): gauge03=ZAVRAN!Tachometer 1, 10, 130 -> gauge02=ZAVRAN!Tachometer 1, 5, 6, 70\n"
            "removed gauge01 (line 10): gauge01=ZAVRAN!Altimeter, 115, 20, 100          // the big one\n"
            "  renumbered (line 12): gauge02=Other!Clock, 220, 20, 60, 60, day, night -> "
            "gauge01=Other!Clock, 220, 20, 60, 60, day, night\n"
            "added gauge03 (after line 13): gauge03=ZAVRAN!Fuel Quantity, 300, 130\n");
  write(path, designers_file);
  const auto quiet = gaugepanel("edit --quiet --panel '" + path + "' --move gauge03=5,6");
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_NE(slurp(path), designers_file);
  remove_beside(path);
}

// A window's gauges as the reader reads them again, by number: through
// read_window where the window can be drawn, and where it cannot be sized
// (the fixture's Window03) through the same splitter and gauge line reader.
std::map<int, GaugeLine> gauges_of(const PanelConfig& config, int window) {
  std::map<int, GaugeLine> gauges;
  PanelReport report(config.source, true);
  const std::size_t index = window_index(config, window, report);
  try {
    for (GaugeLine& g : read_window(config, index, report).gauges) gauges.emplace(g.number, std::move(g));
  } catch (const PanelConfigError&) {
    SectionLines lines(config, config.windows[index]);
    for (SectionLine line; lines.next(line);) {
      if (line.kind != SectionLine::Kind::key) continue;
      const auto n = gauge_number(std::string_view(config.text).substr(line.key.begin, line.key.size()));
      GaugeLineParse read = parse_gauge_line(std::string_view(config.text).substr(line.value.begin, line.value.size()));
      if (n && read.gauge) gauges.emplace(*n, std::move(*read.gauge));
    }
  }
  return gauges;
}

std::string shown(const GaugeLine& g) {
  std::string out;
  for (const std::string& f : g.folders) out += f + "\\";
  out += g.module + "!" + g.gauge + " " + std::to_string(g.x) + "," + std::to_string(g.y);
  out += " w" + (g.width ? std::to_string(*g.width) : "-") + " h" + (g.height ? std::to_string(*g.height) : "-");
  return out + " " + g.parameters;
}

std::map<int, std::string> shown(const std::map<int, GaugeLine>& gauges) {
  std::map<int, std::string> out;
  for (const auto& [n, g] : gauges) out[n] = shown(g);
  return out;
}

// Every gauge line of every window of the real panel fixture moved, resized
// and removed, and a gauge added to each window (as the file is, with CRLF
// ends, with a byte order mark): each written, read again and found as asked,
// every other byte as it was.
TEST(PanelEdit, EveryConstructOfTheRealPanelReadChangedWrittenAndReadAgain) {
  const std::string lf = slurp(std::string(ZAVRAN_SOURCE_DIR) + "/tests/fixtures/real_panel/panel.cfg");
  ASSERT_FALSE(lf.empty());
  int edits = 0;
  for (const std::string& text : {lf, crlf(lf), "\xEF\xBB\xBF" + lf}) {
    const PanelConfig config = parse_panel_config(text, "panel.cfg");
    const auto check = [&](const GaugeEdit& edit, const std::map<int, GaugeLine>& want) {
      ++edits;
      const EditedPanel edited = edit_panel(config, std::vector<GaugeEdit>{edit});
      EXPECT_EQ(untouched_outside(text, edited.text, edited.accounts), "");
      expect_lines_placed(edited);
      EXPECT_EQ(edited.text.compare(0, 3, text, 0, 3), 0) << "the file's first bytes, its byte order mark";
      const PanelConfig again = parse_panel_config(edited.text, "panel.cfg");
      for (const WindowListing& w : config.windows) {
        if (!w.section_line) continue;
        EXPECT_EQ(shown(gauges_of(again, w.number)),
                  w.number == edit.window ? shown(want) : shown(gauges_of(config, w.number)))
            << "Window" << w.number;
      }
    };
    for (const WindowListing& w : config.windows) {
      if (!w.section_line) continue;
      SCOPED_TRACE("Window" + std::to_string(w.number));
      const std::map<int, GaugeLine> was = gauges_of(config, w.number);
      for (const auto& [n, g] : was) {
        for (const Placement to : {Placement{.x = g.x + 7, .y = g.y - 3}, Placement{.x = g.x, .y = g.y, .width = 77},
                                   Placement{.x = 1, .y = 2, .width = 30, .height = 40}}) {
          std::map<int, GaugeLine> want = was;
          want[n].x = to.x;
          want[n].y = to.y;
          if (to.width) want[n].width = to.width;
          if (to.height) want[n].height = to.height;
          check({.window = w.number, .what = MoveGauge{.gauge = n, .to = to}}, want);
        }
        std::map<int, GaugeLine> want;
        for (const auto& [m, h] : was)
          if (m != n) want[m < n ? m : m - 1] = h;  // the fixture's numbers run without a gap
        check({.window = w.number, .what = RemoveGauge{.gauge = n}}, want);
      }
      std::map<int, GaugeLine> want = was;
      want[was.empty() ? 0 : was.rbegin()->first + 1] =
          GaugeLine{.folders = {"Gauges"}, .module = "ZAVRAN", .gauge = "Fuel Quantity", .x = 5, .y = 6, .width = 70};
      check({.window = w.number,
             .what = AddGauge{.module = "Gauges\\ZAVRAN", .gauge = "Fuel Quantity", .at = {.x = 5, .y = 6, .width = 70}}},
            want);
    }
  }
  EXPECT_GT(edits, 100) << "every gauge line of every window, three ways";
}

TEST(PanelSaver, KeepsTheFileAsItWasOnceASessionAndWritesWhole) {
  const std::string path = temp_path("saved.cfg");
  remove_beside(path);
  write(path, "A\n");
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  {
    PanelSaver session;
    session.save(path, "A\n", "B\n");
    EXPECT_EQ(slurp(path), "B\n");
    EXPECT_EQ(slurp(path + ".bak"), "A\n");
    session.save(path, "B\n", "C\n");
    EXPECT_EQ(slurp(path), "C\n");
    EXPECT_EQ(slurp(path + ".bak"), "A\n") << "the first save's backup stands";
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(fs::status(path + ".bak").permissions() & fs::perms::all, fs::status(path).permissions() & fs::perms::all);
  }
  PanelSaver next_session;
  next_session.save(path, "C\n", "D\n");
  EXPECT_EQ(slurp(path + ".bak"), "C\n");
  EXPECT_EQ(files_beside(path).size(), 2u) << "no temporary file left";

  // Refused, nothing written: the file changed since it was read.
  try {
    PanelSaver().save(path, "C\n", "E\n");
    ADD_FAILURE() << "saved over a changed file";
  } catch (const PanelConfigError& e) {
    EXPECT_EQ(std::string(e.what()), path + ": changed since it was read; nothing written (read it again)");
  }
  EXPECT_EQ(slurp(path), "D\n");
  EXPECT_EQ(slurp(path + ".bak"), "C\n");

  // Nothing to write: no backup either.
  fs::remove(path + ".bak");
  PanelSaver().save(path, "D\n", "D\n");
  EXPECT_EQ(files_beside(path).size(), 1u);

  // A link is followed: its target written, the link left a link.
  const std::string link = temp_path("link.cfg");
  fs::remove(link);
  fs::create_symlink(path, link);
  PanelSaver().save(link, "D\n", "F\n");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(path), "F\n");
  EXPECT_EQ(slurp(path + ".bak"), "D\n");
  fs::remove(link);
  remove_beside(path);
}

TEST(PanelSaver, AFailureAtAnyPointLeavesTheOldFile) {
  const std::string path = temp_path("failing.cfg");
  remove_beside(path);
  write(path, "old\n");
  // The backup cannot be written (a folder stands in its place): nothing is.
  fs::create_directory(path + ".bak");
  try {
    PanelSaver().save(path, "old\n", "new\n");
    ADD_FAILURE() << "saved without its backup";
  } catch (const WriteError& e) {
    EXPECT_EQ(std::string(e.what()), path + ".bak: is a folder; nothing written");
  }
  EXPECT_EQ(slurp(path), "old\n");
  EXPECT_EQ(files_beside(path).size(), 2u) << "the file and the folder, no temporary file";
  fs::remove(path + ".bak");

  // The new file cannot be written to its end (a file size limit, which holds
  // whoever runs the test): the old one stands, and no temporary file is left.
  PanelSaver session;
  session.save(path, "old\n", "new\n");
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit small{.rlim_cur = 16, .rlim_max = limit.rlim_max};
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string fault;
  try {
    session.save(path, "new\n", std::string(1000, 'x'));
  } catch (const WriteError& e) {
    fault = e.what();
  }
  setrlimit(RLIMIT_FSIZE, &limit);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(fault, path + ": cannot be written: File too large");
  EXPECT_EQ(slurp(path), "new\n");
  EXPECT_EQ(files_beside(path).size(), 2u) << "the file and its backup, no temporary file";
  remove_beside(path);
}

}  // namespace
}  // namespace zavran::panel
