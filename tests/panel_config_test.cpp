// Panel configuration files: what a sound file reads as, and every malformed
// line refused with its file and line number, or skipped with a warning when
// reading leniently.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include "panel/core/files/panel_config.h"

namespace zavran::panel {
namespace {

// A window of a file's text as the scene reads it, and the warnings it gave
// (the file's own notes first).
struct WindowRead {
  PanelWindow window;
  std::vector<std::string> warnings;
};

// Takes a text through the steps a drawn window needs: parse, note what concerns the whole file,
// find the window by its number, read its section. Read strictly, the first malformed line of that
// section throws PanelConfigError; read leniently, it becomes a warning.
WindowRead read_text(const std::string& text, bool lenient, int window = 0, const std::string& source = "panel.cfg") {
  const PanelConfig c = parse_panel_config(text, source);
  PanelReport report(source, lenient);
  // Called before the window is read, so that the file's notes stand ahead of the window's own
  // warnings; the tests check warnings by position.
  note_file(c, report);
  // The window's number is turned into its place in the config first. A number the file does not
  // offer throws here, before a section is read.
  PanelWindow w = read_window(c, window_index(c, window, report), report);
  return {std::move(w), report.warnings()};
}

const char* const sound_file = R"(// a main panel and a radio stack
[Window Titles]
Window00=Main Panel
window01 = Radio Stack
Window03=Lost beyond the gap

[WINDOW00]
FILE=panel.bmp
size_mm = 960 , 300
position=7      // not one of ours: ignored
visible=1
ident=MAIN_PANEL
gauge01=ZAVRAN!Altimeter,  120,  10
Gauge00 = ZAVRAN ! Airspeed , 10 , 12 , 90
gauge02=ZAVRAN!Landing Gear, -20, 250, 80, 60, any, parameters, here

[Window01]
size_mm=300
file=radio.bmp
visible=0
gauge00=other!Radio, 0, 0

[Views]
VIEW_FORWARD_WINDOWS=MAIN_PANEL
)";

TEST(PanelConfig, ReadsWindowsAndGaugeLines) {
  const PanelConfig c = parse_panel_config(sound_file, "panel.cfg");
  // Window00 and Window01 count; Window03 does not, since there is no Window02 before it.
  ASSERT_EQ(c.windows.size(), 2u) << "windows up to the first gap";

  const WindowRead first = read_text(sound_file, false);
  // Even strict reading gives this as a note and not an error: a title past a gap does not stop
  // the windows before it from being read.
  ASSERT_EQ(first.warnings.size(), 1u);
  // rfind with position 0 can match only at the very start, so this asks whether the warning
  // begins with the text. The tests below use the same form where the rest of a message is left
  // open.
  EXPECT_EQ(first.warnings[0].rfind("panel.cfg:5: Window03 follows a gap (no Window02) and is not read", 0), 0u)
      << first.warnings[0];
  const PanelWindow& main = first.window;
  EXPECT_EQ(main.title, "Main Panel");
  EXPECT_EQ(main.line, 7);
  EXPECT_EQ(main.background, "panel.bmp");
  EXPECT_EQ(main.background_line, 8);
  EXPECT_EQ(main.width, 960);
  EXPECT_EQ(main.height, 300);
  EXPECT_EQ(main.size_line, 9);
  EXPECT_TRUE(main.visible);
  EXPECT_EQ(main.ident, "MAIN_PANEL");
  ASSERT_EQ(main.gauges.size(), 3u);

  // In the order of their numbers, not of their lines.
  const GaugeLine& airspeed = main.gauges[0];
  EXPECT_EQ(airspeed.number, 0);
  EXPECT_EQ(airspeed.line, 14);
  // The file has "ZAVRAN ! Airspeed": spaces on both sides of the '!' belong to neither name.
  EXPECT_EQ(airspeed.module, "ZAVRAN");
  EXPECT_EQ(airspeed.gauge, "Airspeed");
  EXPECT_EQ(airspeed.x, 10);
  EXPECT_EQ(airspeed.y, 12);
  EXPECT_EQ(airspeed.width, 90);
  // A height not given stays empty instead of becoming 0, so a later step can tell "not given"
  // from a size.
  EXPECT_FALSE(airspeed.height);

  const GaugeLine& altimeter = main.gauges[1];
  EXPECT_EQ(altimeter.gauge, "Altimeter");
  EXPECT_FALSE(altimeter.width) << "the gauge's default width, settled where the module is at hand";

  const GaugeLine& gear = main.gauges[2];
  // A position may be negative, placing a gauge partly outside its window; a width or height must
  // be at least 1.
  EXPECT_EQ(gear.x, -20);
  EXPECT_EQ(gear.width, 80);
  EXPECT_EQ(gear.height, 60);
  // What follows the fourth number is one text with its commas kept, not split further.
  EXPECT_EQ(gear.parameters, "any, parameters, here");

  const WindowRead second = read_text(sound_file, false, 1);
  const PanelWindow& radio = second.window;
  EXPECT_EQ(radio.number, 1);
  // The file gives size_mm=300 alone, which is taken as the width.
  EXPECT_EQ(radio.width, 300);
  EXPECT_FALSE(radio.height) << "the height from the background's aspect";
  EXPECT_FALSE(radio.visible);
  ASSERT_EQ(radio.gauges.size(), 1u);
  // Reading a gauge line does not need its module to exist: a module named "other" is kept as
  // written.
  EXPECT_EQ(radio.gauges[0].module, "other");
}

// A window around one line, the line at line 4 of the file.
std::string window_with(const std::string& line) {
  return "[Window Titles]\nWindow00=Main\n[Window00]\n" + line + "\nsize_mm=400,300\n";
}

// Each text holds one fault and is read strictly, so the error must come from that fault. The
// expected texts are fragments, enough to tell one refusal from another.
TEST(PanelConfig, RefusesMalformedLinesNamingFileAndLine) {
  const struct {
    const char* name;
    std::string text;
    std::string says;
  } cases[] = {
      {"no module", window_with("gauge00=Airspeed, 10, 10"), "is not MODULE!Gauge Name, x, y"},
      {"empty module", window_with("gauge00= !Airspeed, 10, 10"), "no module before '!'"},
      {"module with a path", window_with("gauge00=../lib/ZAVRAN!Airspeed, 10, 10"), "names a file beside"},
      {"module up and down a folder", window_with("gauge00=gauges\\..\\ZAVRAN!Airspeed, 1, 1"), "names a file beside"},
      {"module with a drive", window_with("gauge00=C:ZAVRAN!Airspeed, 1, 1"), "names a file beside"},
      {"module in a folder on a drive", window_with("gauge00=C:\\gauges\\ZAVRAN!Airspeed, 1, 1"), "names a file beside"},
      {"module from the root", window_with("gauge00=\\gauges\\ZAVRAN!Airspeed, 1, 1"), "names a file beside"},
      {"module in an empty folder name", window_with("gauge00=gauges\\\\ZAVRAN!Airspeed, 1, 1"), "names a file beside"},
      {"no gauge name", window_with("gauge00=ZAVRAN! , 10, 10"), "no gauge name after 'ZAVRAN!'"},
      {"no position", window_with("gauge00=ZAVRAN!Airspeed"), "needs x and y"},
      {"no y", window_with("gauge00=ZAVRAN!Airspeed, 10"), "needs x and y"},
      {"x not a number", window_with("gauge00=ZAVRAN!Airspeed, ten, 10"),
       "x 'ten' is not a number from -100000 to 100000"},
      {"y a number and a word", window_with("gauge00=ZAVRAN!Airspeed, 10, 10.5mm"), "y '10.5mm' is not a number"},
      {"x far off", window_with("gauge00=ZAVRAN!Airspeed, 100001, 10"), "x '100001'"},
      {"x beyond any double", window_with("gauge00=ZAVRAN!Airspeed, 1e309, 10"), "x '1e309'"},
      {"zero width", window_with("gauge00=ZAVRAN!Airspeed, 10, 10, 0"), "width '0' is not a number from 1 to 100000"},
      {"a width under one unit", window_with("gauge00=ZAVRAN!Airspeed, 10, 10, 0.5"),
       "width '0.5' is not a number from 1"},
      {"negative height", window_with("gauge00=ZAVRAN!Airspeed, 10, 10, 50, -5"), "height '-5'"},
      {"a gauge twice", window_with("gauge00=ZAVRAN!Airspeed, 1, 1\ngauge00=ZAVRAN!Altimeter, 1, 1"),
       "gauge00 is given twice (first at line 4)"},
      {"a background path", window_with("file=../../etc/panel.bmp"), "names a file beside the panel file"},
      {"an absolute background", window_with("file=/tmp/panel.bmp"), "names a file beside the panel file"},
      {"a background climbing out of its folder", window_with("file=Pictures\\..\\..\\panel.bmp"),
       "file='Pictures\\..\\..\\panel.bmp': a background names a file beside the panel file or in a folder below it"},
      {"a background on a drive", window_with("file=C:\\Panels\\panel.bmp"), "a background names a file beside"},
      {"a background colour of words", window_with("Background_color=black"),
       "Background_color takes R,G,B, each a whole number from 0 to 255, not 'black'"},
      {"a background colour of two parts", window_with("Background_color=16,16"), "Background_color takes R,G,B"},
      {"a background colour of four parts", window_with("Background_color=16,16,16,16"), "Background_color takes R,G,B"},
      {"a background colour beyond 255", window_with("Background_color=256,0,0"), "Background_color takes R,G,B"},
      {"visible not 0 or 1", window_with("visible=yes"), "visible takes 0 or 1, not 'yes'"},
      {"a size twice", window_with("size_mm=10,10"), "size_mm is given twice (first at line 4)"},
      {"a size of words", window_with("size_mm=wide"), "size_mm takes WIDTH[,HEIGHT]"},
      {"a size with another separator", window_with("size_mm=1024;768"), "size_mm takes WIDTH[,HEIGHT]"},
      {"a negative size", window_with("size_mm=-5,10"), "size_mm takes WIDTH[,HEIGHT], each a number from 0 to 100000"},
      {"an unclosed section", window_with("[Gauges"), "section header '[Gauges' has no closing ']'"},
      {"neither section nor key", window_with("gauge00 ZAVRAN!Airspeed, 1, 1"), "is neither a [section] nor KEY=VALUE"},
      // Text from the file shows in one short line, without control characters.
      {"a terminal escape", window_with("\x1b[2Jclear"), "'\\x1b[2Jclear' is neither"},
      {"a long line", window_with(std::string(200, 'x')), "'" + std::string(60, 'x') + "...' is neither"},
  };
  for (const auto& c : cases) {
    try {
      read_text(c.text, false, 0, "dir/panel.cfg");
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const PanelConfigError& e) {
      const std::string message = e.what();
      // The source name, folder included, must open the message just as it was handed in.
      EXPECT_EQ(message.rfind("dir/panel.cfg:", 0), 0u) << c.name << ": " << message;
      const bool at_line = message.rfind("dir/panel.cfg:4: ", 0) == 0 || message.rfind("dir/panel.cfg:5: ", 0) == 0;
      EXPECT_TRUE(at_line) << c.name << " names its line: " << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << c.name << ": " << message;
      // Text quoted from the file must not break the message into lines. The rows with an escape
      // byte and 200 characters check the same care: the escape is shown as \x1b, and the long
      // text is cut to 60 characters and "...".
      EXPECT_EQ(message.find('\n'), std::string::npos) << c.name;
    }
  }
}

// Lenient reading skips a bad line, but these files leave no window to go on with, so both ways of
// reading must end in the same error.
TEST(PanelConfig, RefusesWindowsWithNothingToDraw) {
  const struct {
    const char* name;
    // A std::string and not a plain pointer, because the binary row holds a zero byte. Its length
    // is given as 32: 16 bytes for the first line, 14 for the second and the two bytes of data;
    // without it the text would end at the zero.
    std::string text;
    const char* says;
  } cases[] = {
      {"no section for a window", "[Window Titles]\nWindow00=Main\n", "panel.cfg:2: Window00 has no [Window00] section"},
      {"no size", "[Window Titles]\nWindow00=Main\n[Window00]\nvisible=1\n", "panel.cfg:3: [Window00] has no size_mm"},
      {"binary data", std::string("[Window Titles]\nWindow00=Main\n\0\x01", 32), "panel.cfg:3: binary data"},
  };
  for (const auto& c : cases) {
    // Both readings are tried on the same text, so that a change to lenient reading cannot turn
    // one of these errors into a warning.
    for (const bool lenient : {false, true}) {
      try {
        read_text(c.text, lenient);
        ADD_FAILURE() << c.name << ": accepted";
      } catch (const PanelConfigError& e) {
        EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.name << ": " << e.what();
      }
    }
  }
}

TEST(PanelConfig, LenientReadingSkipsEachBadLineWithAWarning) {
  const std::string text =
      "[Window Titles]\n"
      "Window00=Main\n"
      "[Window00]\n"
      "size_mm=400,300\n"
      "gauge00=ZAVRAN!Airspeed, 10, 10\n"
      "gauge01=ZAVRAN!Altimeter, ten, 10\n"  // line 6
      "file=../panel.bmp\n"                  // line 7
      "gauge02=ZAVRAN!Landing Gear, 200, 10\n"
      "gauge02=ZAVRAN!Fuel-Selector, 200, 10\n";  // line 9
  const WindowRead c = read_text(text, true);
  // Three and not four: gauge02 follows the refused gauge01 but is not noted as following a gap,
  // so a refused line must not be reported a second time as a missing number.
  ASSERT_EQ(c.warnings.size(), 3u);
  EXPECT_EQ(c.warnings[0].rfind("panel.cfg:6: gauge01: x 'ten'", 0), 0u) << c.warnings[0];
  EXPECT_EQ(c.warnings[1].rfind("panel.cfg:7: file='../panel.bmp'", 0), 0u) << c.warnings[1];
  EXPECT_EQ(c.warnings[2].rfind("panel.cfg:9: gauge02 is given twice (first at line 8)", 0), 0u) << c.warnings[2];
  // gauge00 and the first gauge02 remain; the refused gauge01 leaves no empty entry behind.
  ASSERT_EQ(c.window.gauges.size(), 2u);
  EXPECT_EQ(c.window.gauges[0].gauge, "Airspeed");
  EXPECT_EQ(c.window.gauges[1].gauge, "Landing Gear") << "the first of a doubled number stands";
  // The refused file= sets nothing. The window still reads because size_mm gives both its width
  // and its height.
  EXPECT_EQ(c.window.background, "");
}

// A file that names no window is read, with none: what it holds instead is
// said, and asking it for a window is the error.
TEST(PanelConfig, AFileNamingNoWindowIsReadWithNone) {
  const struct {
    const char* name;
    std::string text;
    // Compared whole, while the notes and the error below need only begin with their texts. In the
    // virtual-cockpit row the count of sections is therefore part of the error but not of what
    // no_windows returns.
    std::string holds;               // no_windows
    std::vector<std::string> notes;  // note_file
    std::string error;               // asking for Window00
  } cases[] = {
      {"empty",
       "",
       "the file has no [Window Titles] section",
       {},
       "panel.cfg: no window to draw: the file has no [Window Titles] section"},
      {"only virtual cockpits",
       "[Vcockpit01]\nsize_mm=512,512\n[VCockpit02]\nsize_mm=512,512\n",
       "the file has no [Window Titles] section",
       {},
       "panel.cfg: no window to draw: the file has no [Window Titles] section, and its 2 virtual-cockpit sections "
       "([VcockpitNN]) hold 3D panels, which are not drawn here"},
      {"window sections without titles",
       "[Views]\n[Window00]\nsize_mm=10,10\n",
       "the file has no [Window Titles] section to name its [WindowNN] sections (the first on line 2)",
       {},
       "panel.cfg: no window to draw: the file has no [Window Titles] section to name"},
      {"titles naming none",
       "[Window Titles]\n; to come\n",
       "[Window Titles] on line 1 names no window",
       {},
       "panel.cfg: no window to draw: [Window Titles] on line 1 names no window"},
      {"titles from Window01",
       "[Window Titles]\nWindow01=Radio\n[Window01]\nsize_mm=1\n",
       "[Window Titles] on line 1 names no Window00",
       {"panel.cfg:2: Window01 follows a gap (no Window00) and is not read"},
       "panel.cfg: no window to draw: [Window Titles] on line 1 names no Window00"},
  };
  for (const auto& c : cases) {
    // Parsing must not throw for these texts, even the empty one: having no window becomes an
    // error only when one is asked for.
    const PanelConfig config = parse_panel_config(c.text, "panel.cfg");
    EXPECT_TRUE(config.windows.empty()) << c.name;
    EXPECT_EQ(no_windows(config), c.holds) << c.name;
    PanelReport report("panel.cfg", false);
    note_file(config, report);
    const std::vector<std::string> notes = report.warnings();
    // An ASSERT, because the loop below indexes both lists by the same number.
    ASSERT_EQ(notes.size(), c.notes.size()) << c.name;
    for (std::size_t i = 0; i < notes.size(); ++i)
      EXPECT_EQ(notes[i].rfind(c.notes[i], 0), 0u) << c.name << ": " << notes[i];
    try {
      // Window 0 is asked for in each row, even where the file titles a Window01: past the gap at
      // Window00, that one is not read either.
      window_index(config, 0, report);
      ADD_FAILURE() << c.name << ": a window found";
    } catch (const PanelConfigError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << c.name << ": " << e.what();
    }
  }
  // The text has a title but no [Window00] section, and the answer is still empty: the titles
  // alone decide whether a file names a window, and the missing section shows when that window is
  // read.
  EXPECT_EQ(no_windows(parse_panel_config("[Window Titles]\nWindow00=Main\n", "panel.cfg")), "") << "a window";
}

// The constructs real panel files hold, each a small file and what reading
// its window gives: the window's size and gauges and its warnings (strict
// reading), or the error that stops it (either way).
TEST(PanelConfig, ReadsTheConstructsRealFilesHold) {
  const std::string titles = "[Window Titles]\nWindow00=Main\nWindow01=Radio\n";
  const std::string main = "[Window00]\nsize_mm=400,300\ngauge00=ZAVRAN!Airspeed, 10, 10\n";
  const struct {
    const char* name;
    std::string text;
    // The window's number as the titles give it. The row asking for 17 shows why it cannot serve
    // as an index: that window is named in the file but lies past the gap.
    int window;
    std::string error;  // empty when the window reads
    // Stays 0 where the size is left to the background, as with no size_mm or with size_mm=0,0
    // beside a file=; the rows that expect an error do not get as far as comparing it.
    int width;
    std::optional<int> height;
    std::size_t gauges;
    // Beginnings of the warnings, in order. Their number must match too, so an empty list means
    // the construct is read silently.
    std::vector<std::string> warnings;
  } cases[] = {
      {"';' comment lines",
       titles + "; the main panel\n" + main + "  ;gauge01=ZAVRAN!Altimeter, 1, 1\n",
       0,
       "",
       400,
       300,
       1,
       {}},
      {"'//' after a value",
       titles + "[Window00]\nsize_mm=400,300 // wide\ngauge00=ZAVRAN!Airspeed, 1, 1 // left\n",
       0,
       "",
       400,
       300,
       1,
       {}},
      {"a window named but without a section, another drawn", titles + main, 0, "", 400, 300, 1, {}},
      {"a window named but without a section, asked for",
       titles + main,
       1,
       "panel.cfg:3: Window01 has no [Window01]",
       0,
       {},
       0,
       {}},
      {"an overlay sized by its background", titles + main + "[Window01]\nfile=radio.bmp\n", 1, "", 0, {}, 0, {}},
      {"size_mm=0,0 with a background", titles + main + "[Window01]\nsize_mm=0,0\nfile=radio.bmp\n", 1, "", 0, {}, 0, {}},
      {"only a background colour",
       titles + main + "[Window01]\nBackground_color=0,0,0\n",
       1,
       "panel.cfg:7: [Window01] has no size_mm=WIDTH[,HEIGHT] and no background",
       0,
       {},
       0,
       {}},
      {"size_mm=0,0 without a background",
       titles + main + "[Window01]\nsize_mm=0,0\n",
       1,
       "panel.cfg:8: size_mm=0,0 leaves the size to a background, and [Window01] has none (file=)",
       0,
       {},
       0,
       {}},
      {"a section given twice",
       titles + main + "[WINDOW00]\nsize_mm=10,10\ngauge01=ZAVRAN!Altimeter, 1, 1\n",
       0,
       "",
       400,
       300,
       1,
       {"panel.cfg:7: [Window00] appears again (first at line 4): the first is read, this one is not"}},
      {"a window with another number of digits twice",
       titles + main + "[Window0]\nsize_mm=10,10\n",
       0,
       "",
       400,
       300,
       1,
       {"panel.cfg:7: [Window00] appears again (first at line 4)"}},
      {"[Window Titles] given twice",
       titles + main + "[Window Titles]\nWindow00=Other\n",
       0,
       "",
       400,
       300,
       1,
       {"panel.cfg:7: [Window Titles] appears again (first at line 1): the first is read"}},
      {"a window named twice",
       titles + "Window00=Again\n" + main,
       0,
       "",
       400,
       300,
       1,
       {"panel.cfg:4: Window00 is named again (first at line 2): the first title is kept"}},
      {"a virtual cockpit beside the windows",
       titles + main + "[Vcockpit01]\nsize_mm=512,512\nfile=vc.bmp\n",
       0,
       "",
       400,
       300,
       1,
       {}},
      {"a virtual cockpit named as a window",
       "[Window Titles]\nWindow00=VC\n[Vcockpit01]\nsize_mm=512,512\n",
       0,
       "panel.cfg:2: Window00 has no [Window00] section",
       0,
       {},
       0,
       {}},
      {"a gap in the titles",
       titles + "Window17=Lost\n" + main,
       0,
       "",
       400,
       300,
       1,
       {"panel.cfg:4: Window17 follows a gap (no Window02) and is not read: windows are read from Window00 to the "
        "first gap"}},
      {"a window past the gap asked for",
       titles + "Window17=Lost\n" + main + "[Window17]\nsize_mm=10,10\n",
       17,
       "panel.cfg:4: Window17 follows a gap (no Window02) and is not read: windows are read from Window00 to the "
       "first gap (the file has Window00 to Window01)",
       0,
       {},
       0,
       {}},
      {"a gap in the gauge numbers, drawn past but noted",
       titles + main + "gauge01=ZAVRAN!Altimeter, 1, 1\ngauge03=ZAVRAN!G-Force, 1, 1\ngauge04=ZAVRAN!Volt/Amp, 1, 1\n",
       0,
       "",
       400,
       300,
       4,
       {"panel.cfg:8: gauge03 follows a gap (no gauge02): the simulator reads a window's gauges from gauge00 to the "
        "first gap"}},
      {"gauges from gauge01",
       titles + "[Window00]\nsize_mm=40,30\ngauge1=ZAVRAN!Airspeed, 1, 1\n",
       0,
       "",
       40,
       30,
       1,
       {"panel.cfg:6: gauge01 follows a gap (no gauge00)"}},
      {"decimals taken by their whole part",
       titles + "[Window00]\nsize_mm=400.7,300.2\ngauge00=ZAVRAN!Airspeed, 10.5, -20.7, 100.9\n",
       0,
       "",
       400,
       300,
       1,
       {}},
      {"a background in a sub-folder", titles + main + "[Window01]\nfile=Pictures\\panel.bmp\n", 1, "", 0, {}, 0, {}},
      {"sections and keys not used",
       "[Views]\nVIEW_FORWARD_DIR=0,0,0\n[Color]\nDay=255,255,255\n[Default View]\nX=0\n" + titles + main +
           "position=7\nBackground_color=1,2,3\nzoom_factor=1\n",
       0,
       "",
       400,
       300,
       1,
       {}},
      {"a module in a sub-folder",
       titles + "[Window00]\nsize_mm=400,300\ngauge00=Sub\\ZAVRAN!Airspeed, 1, 1\n",
       0,
       "",
       400,
       300,
       1,
       {}},
      {"a fault in a window not drawn",
       titles + main + "[Window01]\nsize_mm=200,100\ngauge00=ZAVRAN!Radio, x, y\n",
       0,
       "",
       400,
       300,
       1,
       {}},
      {"the same window asked for",
       titles + main + "[Window01]\nsize_mm=200,100\ngauge00=ZAVRAN!Radio, x, y\n",
       1,
       "panel.cfg:9: gauge00: x 'x' is not a number",
       0,
       {},
       0,
       {}},
      {"four-digit window numbers", "[Window Titles]\nWindow0000=Main\n[Window0000]\nsize_mm=40,30\n", 0, "", 40, 30, 0, {}},
      {"a byte order mark", "\xEF\xBB\xBF" + titles + main, 0, "", 400, 300, 1, {}},
      {"Windows line ends", "[Window Titles]\r\nWindow00=Main\r\n[Window00]\r\nsize_mm=40,30\r\n", 0, "", 40, 30, 0, {}},
  };
  // Each row must end one way only: read, with an empty error, or refused, with the expected one.
  // The first check on either path catches a row that took the other.
  for (const auto& c : cases) {
    try {
      const WindowRead r = read_text(c.text, false, c.window);
      EXPECT_EQ(c.error, "") << c.name << ": read";
      EXPECT_EQ(r.window.width, c.width) << c.name;
      EXPECT_EQ(r.window.height, c.height) << c.name;
      EXPECT_EQ(r.window.gauges.size(), c.gauges) << c.name;
      // An ASSERT here returns from the whole test, not just the row, since the loop stands in the
      // test's own body; it keeps the indexing below within both lists.
      ASSERT_EQ(r.warnings.size(), c.warnings.size()) << c.name;
      for (std::size_t i = 0; i < c.warnings.size(); ++i)
        EXPECT_EQ(r.warnings[i].rfind(c.warnings[i], 0), 0u) << c.name << ": " << r.warnings[i];
    } catch (const PanelConfigError& e) {
      // Needed besides the next check: every message begins with the empty text, so a row expected
      // to read would otherwise pass when it is refused.
      EXPECT_NE(c.error, "") << c.name << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << c.name << ": " << e.what();
    }
  }
  // Both separators split a module's path. The last part is the module, and the ones before it are
  // its folders, outermost first.
  const WindowRead sub = read_text(titles + "[Window00]\nsize_mm=4,3\ngauge00=Sub\\Deeper/Other!Radio, 1, 1\n", false);
  EXPECT_EQ(sub.window.gauges.at(0).folders, (std::vector<std::string>{"Sub", "Deeper"}));
  EXPECT_EQ(sub.window.gauges.at(0).module, "Other");
  // Spaces around a separator belong to no folder name. The section has no size_mm either: a
  // background is enough for the window to be read.
  const WindowRead picture = read_text(titles + "[Window00]\nfile = Panels \\ Day/main.bmp\n", false);
  EXPECT_EQ(picture.window.background_folders, (std::vector<std::string>{"Panels", "Day"}));
  EXPECT_EQ(picture.window.background_name, "main.bmp");
  const WindowRead decimals =
      read_text(titles + "[Window00]\nsize_mm=40,30\ngauge00=ZAVRAN!Airspeed, 10.5, -20.7, 100.9, 0x20\n", false);
  const GaugeLine& g = decimals.window.gauges.at(0);
  // Rounding down would make -20.7 into -21, so the negative value is what tells cutting from
  // rounding down; 100.9 becoming 100 rules out rounding to the nearest. 0x20 is read as
  // hexadecimal, 32.
  EXPECT_EQ(std::tuple(g.x, g.y, g.width, g.height), std::tuple(10, -20, 100, 32)) << "toward zero, as the simulator";
  const WindowRead colour = read_text(titles + "[Window00]\nsize_mm=40,30\nBACKGROUND_COLOR = 16, 32 ,48\n", false);
  // Red is the highest of the three bytes: 16, 32 and 48 are 0x10, 0x20 and 0x30. The key's case
  // and the spaces around the parts make no difference.
  EXPECT_EQ(colour.window.background_color, 0x102030u);
}

// A window that cannot be sized names what left it so, at its line: read
// leniently, the refused size_mm or file=; read strictly, that line is the error.
TEST(PanelConfig, AWindowThatCannotBeSizedNamesTheCause) {
  const std::string head = "[Window Titles]\nWindow00=Main\n[Window00]\n";  // the window's keys from line 4
  const struct {
    const char* name;
    std::string keys;
    // An empty text also covers a refused size_mm followed by a sound one. The refused line does
    // not count as given, so the second is taken and is not called a duplicate.
    std::string lenient;  // the error read leniently, empty when the window reads
    std::string strict;   // the error read strictly
  } cases[] = {
      {"a malformed size_mm, no background", "size_mm=1024;768\n",
       "panel.cfg:4: size_mm takes WIDTH[,HEIGHT], each a number from 0 to 100000, not '1024;768': without it "
       "[Window00] cannot be sized (no background, file=)",
       "panel.cfg:4: size_mm takes WIDTH[,HEIGHT]"},
      {"a refused file=, no size_mm", "file=..\\panel.bmp\n",
       "panel.cfg:4: file='..\\panel.bmp': a background names a file beside the panel file or in a folder below it (no "
       "drive, '..' or leading separator): without it [Window00] cannot be sized (no size_mm)",
       "panel.cfg:4: file='..\\panel.bmp': a background names"},
      {"a refused file=, a size_mm of a width", "size_mm=300\nfile=C:panel.bmp\n",
       "panel.cfg:5: file='C:panel.bmp': a background names a file beside the panel file or in a folder below it (no "
       "drive, '..' or leading separator): without it [Window00] cannot be sized (size_mm on line 4 gives only a width)",
       "panel.cfg:5: file='C:panel.bmp'"},
      {"a refused file=, size_mm=0,0", "size_mm=0,0\nfile=/panel.bmp\n",
       "panel.cfg:5: file='/panel.bmp': a background names a file beside the panel file or in a folder below it (no "
       "drive, '..' or leading separator): without it [Window00] cannot be sized (size_mm=0,0 on line 4 leaves the size "
       "to the background)",
       "panel.cfg:5: file='/panel.bmp'"},
      {"both refused", "size_mm=wide\nfile=../panel.bmp\n",
       "panel.cfg:5: file='../panel.bmp': a background names a file beside the panel file or in a folder below it (no "
       "drive, '..' or leading separator): without it [Window00] cannot be sized (size_mm on line 4 was refused too)",
       "panel.cfg:4: size_mm takes WIDTH[,HEIGHT]"},
      {"a refused size_mm, a good one after", "size_mm=wide\nsize_mm=400,300\n", "",
       "panel.cfg:4: size_mm takes WIDTH[,HEIGHT]"},
      {"a refused file=, a size_mm of both", "size_mm=400,300\nfile=..\\panel.bmp\n", "",
       "panel.cfg:5: file='..\\panel.bmp'"},
      {"size_mm of a width, no background", "size_mm=300\n",
       "panel.cfg:4: size_mm gives no height and the window has no background (file=) to take it from",
       "panel.cfg:4: size_mm gives no height"},
      {"nothing", "visible=1\n",
       "panel.cfg:3: [Window00] has no size_mm=WIDTH[,HEIGHT] and no background (file=) to take one from",
       "panel.cfg:3: [Window00] has no size_mm"},
  };
  for (const auto& c : cases) {
    // The same keys are read both ways, since what is skipped with a warning in one is the error
    // in the other.
    for (const bool lenient : {true, false}) {
      const std::string& says = lenient ? c.lenient : c.strict;
      try {
        read_text(head + c.keys, lenient);
        EXPECT_EQ(says, "") << c.name << (lenient ? ", leniently" : ", strictly") << ": read";
      } catch (const PanelConfigError& e) {
        // As above, an empty expected text would match the beginning of any message, so an
        // unexpected error has to be caught here.
        EXPECT_NE(says, "") << c.name << ": " << e.what();
        // Only the beginning is compared, so the strict texts may stop once the line and the
        // refused key are named, while the lenient ones go on to why the window has no size.
        EXPECT_EQ(std::string(e.what()).rfind(says, 0), 0u)
            << c.name << (lenient ? ", leniently: " : ", strictly: ") << e.what();
      }
    }
  }
}

// Lenient reading keeps the first warnings, then counts: a file of bad lines
// does not hold a warning for each.
TEST(PanelConfig, LenientWarningsAreBounded) {
  std::string text = "[Window Titles]\nWindow00=Main\n[Window00]\nsize_mm=40,30\n";
  // The numbers 0 to 4999 do not repeat, and "broken" has no '!', so each line gives one warning
  // for its malformed value and none for a doubled gauge.
  for (int i = 0; i < 5000; ++i) text += "gauge" + std::to_string(i % 10000) + "=broken\n";
  const WindowRead r = read_text(text, true);
  ASSERT_EQ(r.warnings.size(), warning_limit + 1);
  // With a limit of 100 this reads "4900 more warnings": the closing line counts only those not
  // kept, and is itself the one entry beyond the limit.
  EXPECT_EQ(r.warnings.back(), "panel.cfg: " + std::to_string(5000 - warning_limit) + " more warnings");
}

// A plain name has no separator of either kind, no drive and no control character. Two dots in a
// row are refused even inside a name, as in panel..bmp, while spaces and a single dot are
// accepted.
TEST(PanelConfig, PlainFileNames) {
  const struct {
    const char* name;
    bool plain;
  } cases[] = {
      {"ZAVRAN", true},       {"panel.bmp", true},    {"My Panel 2.bmp", true}, {"", false},
      {".", false},           {"..", false},          {"../panel.bmp", false},  {"a/b", false},
      {"a\\b", false},        {"C:panel.bmp", false}, {"/etc/passwd", false},   {"panel..bmp", false},
      {"line\nbreak", false},
  };
  // The quotes around the name keep the empty one visible in a failure message.
  for (const auto& c : cases) EXPECT_EQ(is_plain_file_name(c.name), c.plain) << '"' << c.name << '"';
}

TEST(PanelConfig, NamesAsTheFileComparesAndWritesThem) {
  // The last row's literals are split after \xA2 because a hexadecimal escape takes in as many hex
  // digits as follow it, and the A and C of "ACH" would be read as part of it.
  const struct {
    const char* name;
    const char* text;
    const char* folded;
  } names[] = {
      {"a module file", "ZAVRAN.Gau", "zavran.gau"},
      {"a section", "Window Titles", "window titles"},
      {"bytes beyond ASCII kept",
       "\xD0\xA2"
       "ACH",
       "\xD0\xA2"
       "ach"},
  };
  // Only ASCII letters change case; the bytes D0 and A2 come through as they are, so a name in
  // another script is matched byte for byte.
  for (const auto& c : names) EXPECT_EQ(folded(c.text), c.folded) << c.name;
  const struct {
    const char* prefix;
    int n;
    const char* key;
  } keys[] = {{"Window", 0, "Window00"}, {"gauge", 7, "gauge07"}, {"gauge", 12, "gauge12"}, {"gauge", 123, "gauge123"}};
  // Padded to at least two digits and never cut: 7 gives gauge07, 123 stays gauge123. Messages use
  // this form even where the file writes fewer digits, so gauge1 is reported as gauge01.
  for (const auto& c : keys) EXPECT_EQ(numbered_key(c.prefix, c.n), c.key) << c.key;
}

TEST(PanelConfig, ReadsAFileAndRefusesAMissingOne) {
  EXPECT_THROW(read_panel_config(::testing::TempDir() + "/no_such_panel.cfg"), PanelConfigError);
  const std::string huge = ::testing::TempDir() + "/huge_panel_" + std::to_string(getpid()) + ".cfg";
  const std::string folder = ::testing::TempDir() + "/folder_panel_" + std::to_string(getpid()) + ".cfg";
  std::ofstream(huge).close();
  // Growing the empty file gives it the size without the test writing the data: 17 MB, just past
  // the limit of 16.
  std::filesystem::resize_file(huge, 17u << 20);
  // The folder's name ends in .cfg like a panel file's, so the refusal has to come from what the
  // path is and not from how it is called.
  std::filesystem::create_directory(folder);
  const struct {
    const char* name;
    std::string path;
    std::string says;
  } refusals[] = {
      {"far larger than a panel", huge, huge + ": larger than 16 MB, not a panel configuration"},
      {"a folder", folder, folder + ": is a folder, not a panel file"},
  };
  for (const auto& c : refusals) {
    try {
      read_panel_config(c.path);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const PanelConfigError& e) {
      // The whole message is compared: a refusal of the file itself names its path without a line
      // number.
      EXPECT_EQ(e.what(), c.says) << c.name;
    }
  }
  std::filesystem::remove(huge);
  std::filesystem::remove(folder);
  const std::string path = std::string(ZAVRAN_SOURCE_DIR) + "/examples/panel.cfg";
  const PanelConfig c = read_panel_config(path);
  ASSERT_FALSE(c.windows.empty());
  // Strict, so a malformed line in the example's first window throws and fails the test instead of
  // passing as a warning.
  PanelReport report(path, false);
  // The 0 is a place in the list of windows, which the check above has shown is not empty. The
  // count is tied to the example file: placing or removing a gauge in its first window means
  // changing it here too.
  EXPECT_EQ(read_window(c, 0, report).gauges.size(), 24u) << "the example panel places every gauge";
}

}  // namespace
}  // namespace zavran::panel
