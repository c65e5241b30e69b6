// A window of a panel file built into a scene as the simulator's real files
// have it: modules in sub-folders, names in another letter case or a letter
// off, windows sized by their background, faults of windows not drawn.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "panel/render/scene.h"
#include "tests/support/bmp_files.h"
#include "tests/support/gaugepanel_runner.h"

namespace zavran::render {
namespace {

namespace fs = std::filesystem;

// The lines got, each "PATH:" and the text wanted after it.
void expect_lines(const std::vector<std::string>& got, const std::string& path, const std::vector<std::string>& wanted,
                  const std::string& name) {
  // ASSERT_EQ leaves this helper at once when the counts differ, so the loop below never indexes
  // past either list. It leaves the helper alone: the calling test goes on to its next case. The
  // first line got is shown because the extra or missing one is usually easiest to place from it.
  ASSERT_EQ(got.size(), wanted.size()) << name << ": " << (got.empty() ? "" : got[0]);
  // rfind with position 0 tests whether the line starts with the text, so a wanted text may stop
  // short of the full message. Order counts: line i is held against wanted text i.
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(got[i].rfind(path + ":" + wanted[i], 0), 0u) << name << ": " << got[i];
}

// An error where one was wanted, "PATH:" and the text wanted after it.
void expect_error(const panel::PanelConfigError& e, const std::string& path, const std::string& wanted,
                  const std::string& name) {
  // An empty wanted text means the case expected a scene, so any error reaching here fails the
  // test and its message is printed.
  EXPECT_NE(wanted, "") << name << ": " << e.what();
  // A start-of-text match too: "6: no gauge named" has to follow the path directly, which pins the
  // line number as well as the wording.
  EXPECT_EQ(std::string(e.what()).rfind(path + ":" + wanted, 0), 0u) << name << ": " << e.what();
}

// Gives each test a folder of its own holding two copies of the gauge module under other names and
// one picture. Tests write their panel file into it, so names in a panel are looked up against
// known files.
class PanelScenes : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart, and the test's name keeps
    // the tests of one process apart.
    directory = fs::path(::testing::TempDir()) / ("panel_scene_test_" + std::to_string(getpid()) + "_" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The folders have to exist before the copies, as copy_file creates none.
    fs::create_directories(directory / "Sub");
    // Both copies hold the same gauges as the module itself, so Sub\Other!Airspeed and
    // Radio!Airspeed name a gauge that exists. No copy is called ZAVRAN.gau: lines that say
    // ZAVRAN! depend on the module path handed over in the options.
    fs::copy_file(ZAVRAN_MODULE_PATH, directory / "Sub" / "Other.gau");
    fs::copy_file(ZAVRAN_MODULE_PATH, directory / "Radio.gau");
    // A needle picture, 97x19, as a background.
    fs::copy_file(fs::path(ZAVRAN_SOURCE_DIR) / "res" / "1703.bmp", directory / "plate.bmp");
  }
  // Takes everything a test wrote with it: panel file, pictures, scripts and images. This also
  // covers a test that an ASSERT ended early.
  void TearDown() override { fs::remove_all(directory); }

  // Replaces the same panel.cfg on every call, so a scene or program run has to follow the write
  // for its own case. The stream is a temporary that closes at the end of its statement, so the
  // text is on disk before the path is returned. That path is also the prefix expected on
  // messages.
  std::string write(const std::string& text) {
    const fs::path path = directory / "panel.cfg";
    std::ofstream(path) << text;
    return path.string();
  }

  fs::path directory;
};

// One table for scenes that build and for those that must not. A case with an error text has to
// throw; its zero sizes and counts are then never compared.
TEST_F(PanelScenes, BuildsTheConstructsRealFilesHold) {
  const std::string titles = "[Window Titles]\nWindow00=Main\nWindow01=Overlay\n";
  // At the default 2.51 pixels a unit, 300 by 200 units come to 753 by 502 pixels. The 10 by 10
  // windows come to 25.1, rounded to 25.
  const std::string main = "[Window00]\nsize_mm=300,200\n";  // gauge lines from line 6
  const struct {
    const char* name;
    std::string text;
    // The number of the window to build. Faults in the other window must neither stop a strict
    // build nor show among a lenient build's warnings.
    int window;
    bool lenient;
    std::string error;  // after "FILE:", empty when the scene is built
    // Gauges really placed, not gauge lines read: the lenient case on the other window has one
    // gauge line and places none.
    std::size_t placed;
    // With a background the scale comes from the picture's width. A size of 194,76 over the 97
    // pixel wide plate gives 97 / 194 = 0.5 pixels a unit, so the height is 76 * 0.5 = 38 and not
    // the picture's own 19.
    int width, height;                  // device pixels
    std::vector<std::string> warnings;  // each after "FILE:"
  } cases[] = {
      {"a module in a sub-folder", titles + main + "gauge00=Sub\\Other!Airspeed, 0, 0\n", 0, false, "", 1, 753, 502, {}},
      {"a sub-folder in another letter case",
       titles + main + "gauge00=sub\\OTHER!Airspeed, 0, 0\n",
       0,
       false,
       "",
       1,
       753,
       502,
       {}},
      {"a sub-folder that is not there",
       titles + main + "gauge00=Nowhere\\Other!Airspeed, 0, 0\n",
       0,
       false,
       "6: no module Nowhere\\Other (no folder Nowhere in ",
       0,
       0,
       0,
       {}},
      {"a module a letter off",
       titles + main + "gauge00=Radoi!Airspeed, 0, 0\n",
       0,
       false,
       "6: no module Radoi (no Radoi.gau beside the panel file, and " ZAVRAN_MODULE_PATH
       " is another) (did you mean \"Radio\"?)",
       0,
       0,
       0,
       {}},
      {"a gauge name in another letter case",
       titles + main + "gauge00=ZAVRAN!AIRSPEED, 0, 0\n",
       0,
       false,
       "6: no gauge named \"AIRSPEED\" in " ZAVRAN_MODULE_PATH " (did you mean \"Airspeed\"?)",
       0,
       0,
       0,
       {}},
      {"a gauge name a letter off",
       titles + main + "gauge00=Radio!Tachometr 1, 0, 0\n",
       0,
       false,
       "6: no gauge named \"Tachometr 1\" in ",
       0,
       0,
       0,
       {}},
      {"a gauge name far from any",
       titles + main + "gauge00=ZAVRAN!Radio Stack, 0, 0\n",
       0,
       false,
       "6: no gauge named \"Radio Stack\" in " ZAVRAN_MODULE_PATH,
       0,
       0,
       0,
       {}},
      {"a window sized by its background", titles + main + "[Window01]\nfile=plate.bmp\n", 1, false, "", 0, 97, 19, {}},
      {"size_mm=0,0 with a background", titles + main + "[Window01]\nsize_mm=0,0\nfile=plate.bmp\n", 1, false, "", 0, 97, 19, {}},
      {"a background drawn pixel for pixel",
       titles + main + "[Window01]\nsize_mm=194,76\nfile=plate.bmp\n",
       1,
       false,
       "",
       0,
       97,
       38,
       {}},
      {"a window without a background at the default scale", titles + main, 0, false, "", 0, 753, 502, {}},
      {"a background that is not there, nothing else to size by",
       titles + main + "[Window01]\nfile=absent.bmp\n",
       1,
       true,
       "7: background absent.bmp is not there beside the panel file: without it [Window01] cannot be sized (no size_mm)",
       0,
       0,
       0,
       {}},
      {"a broken window not drawn",
       titles + main + "gauge00=ZAVRAN!Airspeed, 0, 0\n[Window01]\nsize_mm=10,10\n" +
           "gauge00=Nowhere!Radio, 0, 0\ngauge01=ZAVRAN!Radio, x, 0\n",
       0,
       false,
       "",
       1,
       753,
       502,
       {}},
      {"lenient: the warnings of the window drawn",
       titles + main + "gauge00=ZAVRAN!Airspeed, 0, 0\n[Window01]\n" + "size_mm=10,10\ngauge00=Nowhere!Radio, 0, 0\n",
       0,
       true,
       "",
       1,
       753,
       502,
       {}},
      {"lenient: the other window",
       titles + main + "gauge00=ZAVRAN!Airspeed, 0, 0\n[Window01]\n" + "size_mm=10,10\ngauge00=Nowhere!Radio, 0, 0\n",
       1,
       true,
       "",
       0,
       25,
       25,
       {"9: no module Nowhere"}},
  };
  // Cases run in order in one folder and differ just in the panel text, the window and the
  // leniency.
  for (const auto& c : cases) {
    const std::string path = write(c.text);
    const SceneOptions options{.module_path = ZAVRAN_MODULE_PATH, .window = c.window, .lenient = c.lenient};
    // Building is what throws, so the checks on size and gauges sit inside the try and run only
    // for a scene that exists.
    try {
      PanelScene scene(path, options);
      // Reached when nothing was thrown. A case that wanted an error fails here, as the handler
      // below never sees it.
      EXPECT_EQ(c.error, "") << c.name << ": built";
      EXPECT_EQ(scene.placed().size(), c.placed) << c.name;
      EXPECT_EQ(scene.width(), c.width) << c.name;
      EXPECT_EQ(scene.height(), c.height) << c.name;
      // Warnings are checked for strict builds too, where the table wants none.
      expect_lines(scene.warnings(), path, c.warnings, c.name);
    } catch (const panel::PanelConfigError& e) {
      expect_error(e, path, c.error, c.name);
    }
  }
}

using testing_support::bmp_file;
using testing_support::BmpForm;

// A 5x3 background whose every pixel has its own colour.
std::uint32_t test_colour(int x, int y) { return 0x100000u * (x + 1) | 0x3000u * (y + 1) | (x * 3 + y); }
// Red grows with x, green with y and blue with both, in bits that do not overlap, so a wrong pixel
// shows where it came from. (0,0) is 0x103000, (2,1) is 0x306007 and (4,2) is 0x50900E.
testing_support::Bytes test_background(BmpForm form) { return bmp_file(5, 3, test_colour, form); }

// Reads one pixel as a native 32-bit word. x and y must lie inside the frame, as nothing here
// checks them.
std::uint32_t rgb_at(cairo_surface_t* frame, int x, int y) {
  // The stride is in bytes and can be more than four times the width, so the row is found on the
  // byte pointer before it is read as words.
  const unsigned char* row =
      cairo_image_surface_get_data(frame) + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(frame);
  // The top byte is alpha or unused in cairo's 32-bit formats, so it is masked off and colours
  // compare as 0xRRGGBB.
  return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
}

// Real files as designers make them, each case a small panel file and the
// pictures beside it: a window that cannot be sized says why at the line of
// the cause; titles past a gap are not read and said so; backgrounds in
// sub-folders, at 8, 24 and 32 bits, bottom-up and top-down, are drawn;
// Background_color paints a window without a picture; decimals place by
// their whole part; a file without a 2D window lists none. Each is built as
// render --lenient builds it and listed by `gaugepanel windows`.
TEST_F(PanelScenes, ReadsRealFilesAsDesignersMakeThem) {
  const std::string titles = "[Window Titles]\nWindow00=Main\n[Window00]\n";  // the window's keys from line 4
  const std::string gap =
      "[Window Titles]\nWindow00=Main\nWindow01=Radio\nWindow17=Lost\n[Window00]\nsize_mm=10,10\n"
      "[Window01]\nsize_mm=10,10\n[Window17]\nsize_mm=10,10\n";
  // Taken from the default Backdrop and not written out, so the malformed colour case follows a
  // change of that default.
  const std::uint32_t panel_paint = Backdrop{}.colour;
  struct Spot {
    int x, y;
    std::uint32_t rgb;
  };
  // The defaults let a case name just the fields it is about. A case that draws has to give width
  // and height, since zero is compared like any other size.
  struct Case {
    const char* name;
    std::string panel;
    // Written as given, with forward slashes and this letter case, while the panel text may spell
    // the same file with backslashes and other case: that difference is what the sub-folder case
    // tests.
    std::map<std::string, testing_support::Bytes> files;  // by path below the panel file's folder
    int window = 0;
    std::string error;                  // after "FILE:", empty when the window is drawn
    int width = 0, height = 0;          // device pixels
    std::vector<Spot> spots;            // pixels of the window drawn
    // Left empty where a case has no interest in gauges; an empty one is skipped, not taken to
    // mean that no gauge is placed.
    std::optional<PixelRect> gauge;     // the first gauge's rectangle
    std::vector<std::string> warnings;  // each after "FILE:"
    // Each is looked for anywhere in the output, so it may be part of a line or span several. A
    // leading line break in one proves that the text starts a line.
    std::vector<std::string> listing;   // lines of `gaugepanel windows`, FILE for the panel file
  };
  // A window of the background alone, drawn pixel for pixel: its corners and
  // a pixel between show where each row and colour went.
  const auto background = [&](const char* name, BmpForm form) {
    // Rows read in the wrong order would put test_colour(0, 2), 0x109002, at the top left in place
    // of 0x103000. The middle pixel stays in its row under such a flip but shows a shift along it.
    // Five pixels of 24 bits are 15 bytes, padded to 16 in a BMP, so ignored padding shows as
    // well.
    return Case{.name = name,
                .panel = titles + "file=b.bmp\n",
                .files = {{"b.bmp", test_background(form)}},
                .width = 5,
                .height = 3,
                .spots = {{0, 0, test_colour(0, 0)}, {4, 2, test_colour(4, 2)}, {2, 1, test_colour(2, 1)}}};
  };
  const Case cases[] = {
      // The cause, not the consequence.
      {.name = "a background missing, size_mm of a width",
       .panel = titles + "size_mm=300\nfile=absent.bmp\n",
       .error = "5: background absent.bmp is not there beside the panel file: without it [Window00] cannot be sized "
                "(size_mm on line 4 gives only a width)",
       .listing = {"Window00 \"Main\": not drawn: FILE:5: background absent.bmp is not there"}},
      {.name = "a malformed size_mm",
       .panel = titles + "size_mm=1024x768\n",
       .error = "4: size_mm takes WIDTH[,HEIGHT], each a number from 0 to 100000, not '1024x768': without it [Window00] "
                "cannot be sized (no background, file=)",
       .listing = {"not drawn: FILE:4: size_mm takes WIDTH[,HEIGHT]"}},
      {.name = "a refused file=",
       .panel = titles + "size_mm=300\nfile=..\\panel.bmp\n",
       .error = "5: file='..\\panel.bmp': a background names a file beside the panel file or in a folder below it (no "
                "drive, '..' or leading separator): without it [Window00] cannot be sized (size_mm on line 4 gives "
                "only a width)",
       .listing = {"not drawn: FILE:5: file='..\\panel.bmp'"}},
      {.name = "a background of 16 bits",
       .panel = titles + "file=deep.bmp\n",
       .files = {{"deep.bmp", test_background({.bits = 16})}},
       .error = "4: background deep.bmp: bit count 16, expected 8, 24 or 32: without it [Window00] cannot be sized (no "
                "size_mm)",
       .listing = {"not drawn: FILE:4: background deep.bmp: bit count 16"}},
      // A background in a sub-folder, as a module in one.
      {.name = "a background in a sub-folder",
       .panel = titles + "file=pictures\\DAY\\Panel.BMP\n",
       .files = {{"Pictures/Day/panel.bmp", test_background({})}},
       .width = 5,
       .height = 3,
       .spots = {{0, 0, test_colour(0, 0)}, {4, 2, test_colour(4, 2)}},
       .listing = {"Window00 \"Main\": 5x3 units, 5x3 pixels at 1 a unit, background pictures\\DAY\\Panel.BMP"}},
      {.name = "a sub-folder that is not there",
       .panel = titles + "size_mm=300\nfile=Nowhere/panel.bmp\n",
       .error = "5: background Nowhere/panel.bmp is not there below the panel file's folder: without it [Window00] "
                "cannot be sized (size_mm on line 4 gives only a width)"},
      // Backgrounds at each depth and row order.
      background("24 bits", {.bits = 24}),
      background("24 bits top-down", {.bits = 24, .top_down = true}),
      background("32 bits", {.bits = 32}),
      background("32 bits in bit fields, top-down, a version 5 header",
                 {.bits = 32, .top_down = true, .header = 124, .bitfields = true}),
      background("8 bits top-down", {.bits = 8, .top_down = true}),
      // Background_color where no picture is drawn.
      {.name = "Background_color paints a window without a background",
       .panel = titles + "size_mm=10,10\nBackground_color=200,16,16\n",
       .width = 25,
       .height = 25,
       .spots = {{3, 3, 0xC81010}}},
      {.name = "Background_color under a background",
       .panel = titles + "file=b.bmp\nBackground_color=200,16,16\n",
       .files = {{"b.bmp", test_background({})}},
       .width = 5,
       .height = 3,
       .spots = {{0, 0, test_colour(0, 0)}}},
      {.name = "Background_color for a background missing",
       .panel = titles + "size_mm=10,10\nfile=absent.bmp\nBackground_color=0, 0, 255\n",
       .width = 25,
       .height = 25,
       .spots = {{3, 3, 0x0000FF}},
       .warnings = {"5: background absent.bmp is not there beside the panel file"}},
      {.name = "a malformed Background_color",
       .panel = titles + "size_mm=10,10\nBackground_color=#C81010\n",
       .width = 25,
       .height = 25,
       .spots = {{3, 3, panel_paint}},
       .warnings = {"5: Background_color takes R,G,B, each a whole number from 0 to 255, not '#C81010'"},
       .listing = {"  FILE:5: Background_color takes R,G,B"}},
      // Decimals in a gauge line, placed as the simulator places them: at
      // 10, 20, 50 units wide (10.5 rounded would stand at 28 pixels).
      {.name = "decimals in a gauge line",
       .panel = titles + "size_mm=100,100\ngauge00=ZAVRAN!Airspeed, 10.5, 20.9, 50.5\n",
       .width = 251,
       .height = 251,
       .gauge = PixelRect{25, 50, 126, 126},
       .listing = {"100x100 units, 251x251 pixels at 2.51 a unit, 1 gauge line, 1 drawn"}},
      // A gap in [Window Titles].
      {.name = "a gap in the titles",
       .panel = gap,
       .width = 25,
       .height = 25,
       .warnings = {"4: Window17 follows a gap (no Window02) and is not read: windows are read from Window00 to the "
                    "first gap"},
       .listing = {"FILE: 2 windows\n  FILE:4: Window17 follows a gap (no Window02) and is not read",
                   "\nWindow00 \"Main\": 10x10 units"}},
      {.name = "the window past the gap asked for",
       .panel = gap,
       .window = 17,
       .error = "4: Window17 follows a gap (no Window02) and is not read: windows are read from Window00 to the first "
                "gap (the file has Window00 to Window01)"},
      // No 2D window.
      {.name = "only virtual cockpits",
       .panel = "[Vcockpit01]\nsize_mm=512,512\n",
       .error = " no window to draw: the file has no [Window Titles] section, and its virtual-cockpit section "
                "([VcockpitNN]) holds a 3D panel, which is not drawn here",
       .listing = {"FILE: 0 windows: the file has no [Window Titles] section\n"
                   "1 virtual-cockpit section ([VcockpitNN]): 3D panels, not drawn here\n"}},
      {.name = "window sections without titles",
       .panel = "[Window00]\nsize_mm=10,10\n",
       .error = " no window to draw: the file has no [Window Titles] section to name its [WindowNN] sections (the first "
                "on line 1)",
       .listing = {"FILE: 0 windows: the file has no [Window Titles] section to name its [WindowNN] sections"}},
  };
  for (const Case& c : cases) {
    const std::string path = write(c.panel);
    std::vector<fs::path> written;
    // The pictures go in before the scene is built, since a missing one changes both the size and
    // the messages.
    for (const auto& [name, bytes] : c.files) {
      const fs::path file = directory / name;
      // For a picture right beside the panel file the parent is the test's folder, which exists
      // already, and the call does nothing.
      fs::create_directories(file.parent_path());
      // Binary mode and an explicit byte count, because picture data holds zero bytes. The
      // temporary stream closes with the statement, so the file is complete when it is read.
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      written.push_back(file);
    }
    try {
      // Lenient in every case, so the cases with an error show what leniency does not excuse: a
      // window that cannot be sized, or one that is not there to draw.
      PanelScene scene(path, {.module_path = ZAVRAN_MODULE_PATH, .window = c.window, .lenient = true});
      EXPECT_EQ(c.error, "") << c.name << ": drawn";
      EXPECT_EQ(std::pair(scene.width(), scene.height()), std::pair(c.width, c.height)) << c.name;
      cairo_surface_t* frame = scene.draw();
      for (const Spot& spot : c.spots)
        EXPECT_EQ(rgb_at(frame, spot.x, spot.y), spot.rgb) << c.name << " at " << spot.x << "," << spot.y;
      if (c.gauge) {
        // Stops the whole test before the index below would read from an empty list.
        ASSERT_FALSE(scene.placed().empty()) << c.name;
        EXPECT_EQ(scene.placed()[0].rect, *c.gauge) << c.name;
      }
      expect_lines(scene.warnings(), path, c.warnings, c.name);
    } catch (const panel::PanelConfigError& e) {
      expect_error(e, path, c.error, c.name);
    }
    // Runs for the error cases too and still wants status 0: a window that cannot be drawn is
    // something the listing reports, not a failure of the command.
    const auto listed =
        testing_support::gaugepanel("--module '" + std::string(ZAVRAN_MODULE_PATH) + "' windows --panel '" + path + "'");
    EXPECT_EQ(listed.status, 0) << c.name << ": " << listed.err;
    // Taken by value, as the placeholder in it is overwritten next.
    for (std::string line : c.listing) {
      // Searches again after each replacement, as a text can hold the placeholder twice: the gap
      // case has it before the window count and before the note.
      for (std::size_t at; (at = line.find("FILE")) != std::string::npos;) line.replace(at, 4, path);
      EXPECT_NE(listed.out.find(line), std::string::npos) << c.name << ": " << line << " in\n" << listed.out;
    }
    // Keeps one case's pictures from being found by the next, several of which use the name b.bmp.
    // Folders made for them stay until TearDown.
    for (const fs::path& file : written) fs::remove(file);
  }
}

// Failing a key on a window of two modules: the warning that no placed gauge
// lists it comes once, and only when no gauge of either module lists it.
TEST_F(PanelScenes, AFailureKeyIsWarnedOfOnceForTheWholeWindow) {
  // One gauge from each of two modules. At least one of them has to list key 6, for which no
  // warning is wanted, and neither may list 999. Warning module by module would complain of a key
  // that the other module's gauge lists.
  const std::string path = write(
      "[Window Titles]\nWindow00=Main\n[Window00]\nsize_mm=300,100\ngauge00=ZAVRAN!Tachometer 1, 0, 0\n"
      "gauge01=Radio!Airspeed, 100, 0\n");
  const std::string scenario = (directory / "s.scenario").string();
  // The unlisted key is on the second line of the script, which gives the ":2:" in the warnings
  // wanted.
  std::ofstream(scenario) << "fail 6\nfail 999\ntick\n";
  const std::string out = (directory / "out.png").string();
  const std::string webp = (directory / "out.webp").string();
  // The frames case draws the window twice from one script, so a warning given per frame would
  // show up as a second line.
  const struct {
    const char* name;
    std::string arguments;
    std::string warning;  // the one line warned
  } cases[] = {
      {"a script", "--script '" + scenario + "' -o '" + out + "'",
       "gaugepanel: warning: " + scenario + ":2: failure key 999 is listed by no placed gauge\n"},
      {"a script's frames", "--script '" + scenario + "' --frames 2 -o '" + webp + "'",
       "gaugepanel: warning: " + scenario + ":2: failure key 999 is listed by no placed gauge\n"},
      {"--fail", "--fail 6 --fail 999 -o '" + out + "'",
       "gaugepanel: warning: --fail 999: failure key listed by no placed gauge\n"},
  };
  for (const auto& c : cases) {
    const auto r = testing_support::gaugepanel("--module '" + std::string(ZAVRAN_MODULE_PATH) + "' render --panel '" +
                                               path + "' " + c.arguments);
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    // Compares all of standard error, not a part of it, so a repeated warning or one about key 6
    // fails.
    EXPECT_EQ(r.err, c.warning) << c.name;
  }
}

// A designer's real-looking file: several windows, overlays sized by their
// background (one of 24 bits in a sub-folder), a sub-folder module, ';'
// comments, a section twice, a title past a gap, virtual cockpits. Leniently
// every 2D window that can be drawn draws; the rest is reported.
TEST(RealPanel, DrawsIts2DWindowsLenientlyAndReportsTheRest) {
  const std::string path = std::string(ZAVRAN_SOURCE_DIR) + "/tests/fixtures/real_panel/panel.cfg";
  const panel::PanelConfig config = panel::read_panel_config(path);
  EXPECT_EQ(config.virtual_cockpits, 2);
  // Entry i describes window i. Both loops below index by that, so the entries have to stay in
  // number order with none left out.
  const struct {
    int window;
    std::string problem;  // after "FILE:"
    int width, height;
    // Gauge lines read against gauges drawn. Window 0 has 11 and 8: the three lost are the lines
    // warned of at 41, 48 and 49, while the warning at 73 is about a section and costs no gauge.
    std::size_t gauges, drawn;
    std::vector<std::string> warnings;  // each after "FILE:"
  } windows[] = {
      {0,
       "",
       1757,
       728,
       11,
       8,
       {"73: [Window00] appears again (first at line 31)", "41: no gauge named \"altimeter\"",
        "48: no gauge named \"Manifold Presure 2\"", "49: no module Gauges\\Extra (no Extra.gau in "}},
      {1, "", 200, 120, 2, 2, {}},
      {2, "11: Window02 has no [Window02] section", 0, 0, 0, 0, {}},
      {3, "60: [Window03] has no size_mm=WIDTH[,HEIGHT] and no background", 0, 0, 0, 0, {}},
      {4, "", 200, 120, 3, 3, {}},
  };
  const std::vector<panel::WindowSummary> summary = panel::summarize_windows(config, ZAVRAN_MODULE_PATH);
  // Ends the test on a different count, since the loop uses one index for both lists.
  ASSERT_EQ(summary.size(), std::size(windows));
  for (std::size_t i = 0; i < summary.size(); ++i) {
    const auto& want = windows[i];
    const panel::WindowSummary& got = summary[i];
    EXPECT_EQ(got.number, want.window);
    // A window with a problem is held to its reason alone; its size and counts are not compared.
    if (!want.problem.empty()) {
      EXPECT_EQ(got.problem.rfind(path + ":" + want.problem, 0), 0u) << want.window << ": " << got.problem;
      continue;
    }
    EXPECT_EQ(got.problem, "") << want.window;
    EXPECT_EQ(got.size.width, want.width) << want.window;
    EXPECT_EQ(got.size.height, want.height) << want.window;
    EXPECT_EQ(got.gauges, want.gauges) << want.window;
    EXPECT_EQ(got.drawn, want.drawn) << want.window;
    expect_lines(got.warnings, path, want.warnings, "Window " + std::to_string(want.window));
  }

  // As a user runs it: each drawable window drawn with --lenient, warnings on
  // standard error, the title past the gap among them.
  using testing_support::gaugepanel;
  const std::string png = ::testing::TempDir() + "/real_panel_" + std::to_string(getpid()) + ".png";
  // The windows without a problem in the table above; the number is also the index into it.
  for (const int n : {0, 1, 4}) {
    const auto r =
        gaugepanel("render --panel '" + path + "' --lenient --window " + std::to_string(n) + " -o '" + png + "'");
    EXPECT_EQ(r.status, 0) << n << ": " << r.err;
    EXPECT_TRUE(fs::exists(png)) << n;
    // Without this the check for the file in the next round could pass on the picture of the round
    // before.
    fs::remove(png);
    // One warning to a line, so line breaks count the warnings. The extra one is the title past
    // the gap, which is reported whichever window is drawn: window 0 gives 4 + 1 = 5 lines,
    // windows 1 and 4 give one each.
    const std::size_t lines = static_cast<std::size_t>(std::count(r.err.begin(), r.err.end(), '\n'));
    EXPECT_EQ(lines, windows[n].warnings.size() + 1) << n << ": " << r.err;
    EXPECT_NE(r.err.find(":14: Window06 follows a gap (no Window05) and is not read"), std::string::npos) << r.err;
  }
  const auto strict = gaugepanel("render --panel '" + path + "' -o '" + png + "'");
  EXPECT_EQ(strict.status, 2);
  EXPECT_NE(strict.err.find(":41: no gauge named \"altimeter\""), std::string::npos) << strict.err;
  const auto listing = gaugepanel("windows --panel '" + path + "'");
  EXPECT_EQ(listing.status, 0) << listing.err;
  // The second text with "5 windows" runs over the line break, which fixes the note about the gap
  // directly under the count. The sizes show both scales: 2.51 without a background, 1 where the
  // picture is as wide as the window.
  for (const std::string& says : std::vector<std::string>{
           "5 windows", "Window00 \"Main Panel\": 700x290 units, 1757x728 pixels at 2.51 a unit, 11 gauge lines, 8 drawn",
           "Window01 \"Gear Overlay\": 200x120 units, 200x120 pixels at 1 a unit, background Overlay.bmp",
           "Window02 \"Throttle Quadrant\": not drawn: ", "(did you mean \"Altimeter\"?)",
           "5 windows\n  " + path + ":14: Window06 follows a gap (no Window05) and is not read",
           "Window04 \"Mini Panel\": 200x120 units, 200x120 pixels at 1 a unit, background pictures\\Mini Panel.bmp",
           "2 virtual-cockpit sections ([VcockpitNN]): 3D panels, not drawn here"})
    EXPECT_NE(listing.out.find(says), std::string::npos) << says << " in\n" << listing.out;
}

// Covers the listing for programs to read, then the inputs that must end with status 2. It does
// not use the fixture, so it removes the one file it writes itself.
TEST(RealPanel, WindowsListsAsJsonAndRefusesWhatIsNoPanelFile) {
  using testing_support::gaugepanel;
  const std::string path = std::string(ZAVRAN_SOURCE_DIR) + "/tests/fixtures/real_panel/panel.cfg";
  const auto json = gaugepanel("windows --json --panel '" + path + "'");
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("{\"number\": 1, \"title\": \"Gear Overlay\", \"width_units\": 200"), std::string::npos)
      << json.out;
  // The first line break has to be the last character, so a program can read the result as a
  // single line.
  EXPECT_EQ(json.out.find('\n'), json.out.size() - 1) << "one JSON line";
  EXPECT_NE(json.out.find("\"notes\": [\"" + path + ":14: Window06 follows a gap"), std::string::npos) << json.out;
  // A valid panel file with nothing to list. That is still status 0, with the reason in no_windows
  // and an empty list, where the refusals below end with 2.
  const std::string cockpits = ::testing::TempDir() + "/cockpits_" + std::to_string(getpid()) + ".cfg";
  std::ofstream(cockpits) << "[Vcockpit01]\nsize_mm=512,512\n";
  const auto none = gaugepanel("windows --json --panel '" + cockpits + "'");
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_NE(none.out.find("\"no_windows\": \"the file has no [Window Titles] section\", \"notes\": [], \"windows\": [], "
                          "\"virtual_cockpits\": 1}"),
            std::string::npos)
      << none.out;
  fs::remove(cockpits);
  // Each way of not being a panel file has its own message. The device is there and is no folder,
  // so it gets past the first two checks and is refused for not being a regular file.
  const struct {
    const char* name;
    std::string arguments;
    std::string says;
  } refusals[] = {
      {"no panel", "windows", "windows needs --panel FILE"},
      {"a missing file", "windows --panel /nonexistent.cfg", "/nonexistent.cfg: no such file"},
      {"a folder", "windows --panel /tmp", "/tmp: is a folder, not a panel file"},
      {"a device", "windows --panel /dev/null", "/dev/null: is not a regular file, not a panel file"},
  };
  for (const auto& c : refusals) {
    const auto r = gaugepanel(c.arguments);
    EXPECT_EQ(r.status, 2) << c.name;
    // Looked for in standard error and not in the output, so a refusal cannot be mistaken for a
    // listing.
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
  }
}

}  // namespace
}  // namespace zavran::render
