// A window of a panel file built into a scene as the simulator's real files
// have it: modules in sub-folders, names in another letter case or a letter
// off, windows sized by their background, faults of windows not drawn.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "panel/render/scene.h"
#include "tests/support/gaugepanel_runner.h"

namespace zavran::render {
namespace {

namespace fs = std::filesystem;

class PanelScenes : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = fs::path(::testing::TempDir()) / ("panel_scene_test_" + std::to_string(getpid()) + "_" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(directory / "Sub");
    fs::copy_file(ZAVRAN_MODULE_PATH, directory / "Sub" / "Other.gau");
    fs::copy_file(ZAVRAN_MODULE_PATH, directory / "Radio.gau");
    // A needle picture, 97x19, as a background.
    fs::copy_file(fs::path(ZAVRAN_SOURCE_DIR) / "res" / "1703.bmp", directory / "plate.bmp");
  }
  void TearDown() override { fs::remove_all(directory); }

  std::string write(const std::string& text) {
    const fs::path path = directory / "panel.cfg";
    std::ofstream(path) << text;
    return path.string();
  }

  fs::path directory;
};

TEST_F(PanelScenes, BuildsTheConstructsRealFilesHold) {
  const std::string titles = "[Window Titles]\nWindow00=Main\nWindow01=Overlay\n";
  const std::string main = "[Window00]\nsize_mm=300,200\n";  // gauge lines from line 6
  const struct {
    const char* name;
    std::string text;
    int window;
    bool lenient;
    std::string error;  // after "FILE:", empty when the scene is built
    std::size_t placed;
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
       "6: the window has no size_mm and its background could not be read to size it",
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
  for (const auto& c : cases) {
    const std::string path = write(c.text);
    const SceneOptions options{.module_path = ZAVRAN_MODULE_PATH, .window = c.window, .lenient = c.lenient};
    try {
      PanelScene scene(path, options);
      EXPECT_EQ(c.error, "") << c.name << ": built";
      EXPECT_EQ(scene.placed().size(), c.placed) << c.name;
      EXPECT_EQ(scene.width(), c.width) << c.name;
      EXPECT_EQ(scene.height(), c.height) << c.name;
      const std::vector<std::string> warnings = scene.warnings();
      ASSERT_EQ(warnings.size(), c.warnings.size()) << c.name << ": " << (warnings.empty() ? "" : warnings[0]);
      for (std::size_t i = 0; i < warnings.size(); ++i)
        EXPECT_EQ(warnings[i].rfind(path + ":" + c.warnings[i], 0), 0u) << c.name << ": " << warnings[i];
    } catch (const panel::PanelConfigError& e) {
      EXPECT_NE(c.error, "") << c.name << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).rfind(path + ":" + c.error, 0), 0u) << c.name << ": " << e.what();
    }
  }
}

// Failing a key on a window of two modules: the warning that no placed gauge
// lists it comes once, and only when no gauge of either module lists it.
TEST_F(PanelScenes, AFailureKeyIsWarnedOfOnceForTheWholeWindow) {
  const std::string path = write(
      "[Window Titles]\nWindow00=Main\n[Window00]\nsize_mm=300,100\ngauge00=ZAVRAN!Tachometer 1, 0, 0\n"
      "gauge01=Radio!Airspeed, 100, 0\n");
  const std::string scenario = (directory / "s.scenario").string();
  std::ofstream(scenario) << "fail 6\nfail 999\ntick\n";
  const std::string out = (directory / "out.png").string();
  const std::string webp = (directory / "out.webp").string();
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
    EXPECT_EQ(r.err, c.warning) << c.name;
  }
}

// A designer's real-looking file: several windows, overlays sized by their
// background, a sub-folder module, ';' comments, a section twice, virtual
// cockpits. Leniently every 2D window that can be drawn draws; the rest is reported.
TEST(RealPanel, DrawsIts2DWindowsLenientlyAndReportsTheRest) {
  const std::string path = std::string(ZAVRAN_SOURCE_DIR) + "/tests/fixtures/real_panel/panel.cfg";
  const panel::PanelConfig config = panel::read_panel_config(path);
  EXPECT_EQ(config.virtual_cockpits, 2);
  const struct {
    int window;
    std::string problem;  // after "FILE:"
    int width, height;
    std::size_t gauges, drawn;
    std::vector<std::string> warnings;  // each after "FILE:"
  } windows[] = {
      {0,
       "",
       1757,
       728,
       11,
       8,
       {"71: [Window00] appears again (first at line 29)", "39: no gauge named \"altimeter\"",
        "46: no gauge named \"Manifold Presure 2\"", "47: no module Gauges\\Extra (no Extra.gau in "}},
      {1, "", 200, 120, 2, 2, {}},
      {2, "10: Window02 has no [Window02] section", 0, 0, 0, 0, {}},
      {3, "58: [Window03] has no size_mm=WIDTH[,HEIGHT] and no background", 0, 0, 0, 0, {}},
      {4, "", 200, 120, 3, 3, {}},
  };
  const std::vector<WindowSummary> summary = summarize_windows(config, ZAVRAN_MODULE_PATH);
  ASSERT_EQ(summary.size(), std::size(windows));
  for (std::size_t i = 0; i < summary.size(); ++i) {
    const auto& want = windows[i];
    const WindowSummary& got = summary[i];
    EXPECT_EQ(got.number, want.window);
    if (!want.problem.empty()) {
      EXPECT_EQ(got.problem.rfind(path + ":" + want.problem, 0), 0u) << want.window << ": " << got.problem;
      continue;
    }
    EXPECT_EQ(got.problem, "") << want.window;
    EXPECT_EQ(got.size.width, want.width) << want.window;
    EXPECT_EQ(got.size.height, want.height) << want.window;
    EXPECT_EQ(got.gauges, want.gauges) << want.window;
    EXPECT_EQ(got.drawn, want.drawn) << want.window;
    ASSERT_EQ(got.warnings.size(), want.warnings.size()) << want.window;
    for (std::size_t j = 0; j < got.warnings.size(); ++j)
      EXPECT_EQ(got.warnings[j].rfind(path + ":" + want.warnings[j], 0), 0u) << want.window << ": " << got.warnings[j];
  }

  // As a user runs it: each drawable window drawn with --lenient, warnings on standard error.
  using testing_support::gaugepanel;
  const std::string png = ::testing::TempDir() + "/real_panel_" + std::to_string(getpid()) + ".png";
  for (const int n : {0, 1, 4}) {
    const auto r =
        gaugepanel("render --panel '" + path + "' --lenient --window " + std::to_string(n) + " -o '" + png + "'");
    EXPECT_EQ(r.status, 0) << n << ": " << r.err;
    EXPECT_TRUE(fs::exists(png)) << n;
    fs::remove(png);
    const std::size_t lines = static_cast<std::size_t>(std::count(r.err.begin(), r.err.end(), '\n'));
    EXPECT_EQ(lines, windows[n].warnings.size()) << n << ": " << r.err;
  }
  const auto strict = gaugepanel("render --panel '" + path + "' -o '" + png + "'");
  EXPECT_EQ(strict.status, 2);
  EXPECT_NE(strict.err.find(":39: no gauge named \"altimeter\""), std::string::npos) << strict.err;
  const auto listing = gaugepanel("windows --panel '" + path + "'");
  EXPECT_EQ(listing.status, 0) << listing.err;
  for (const char* says :
       {"5 windows", "Window00 \"Main Panel\": 700x290 units, 1757x728 pixels at 2.51 a unit, 11 gauge lines, 8 drawn",
        "Window01 \"Gear Overlay\": 200x120 units, 200x120 pixels at 1 a unit, background Overlay.bmp",
        "Window02 \"Throttle Quadrant\": not drawn: ", "(did you mean \"Altimeter\"?)",
        "2 virtual-cockpit sections ([VcockpitNN]): 3D panels, not drawn here"})
    EXPECT_NE(listing.out.find(says), std::string::npos) << says << " in\n" << listing.out;
}

TEST(RealPanel, WindowsListsAsJsonAndRefusesWhatIsNoPanelFile) {
  using testing_support::gaugepanel;
  const std::string path = std::string(ZAVRAN_SOURCE_DIR) + "/tests/fixtures/real_panel/panel.cfg";
  const auto json = gaugepanel("windows --json --panel '" + path + "'");
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("{\"number\": 1, \"title\": \"Gear Overlay\", \"width_units\": 200"), std::string::npos)
      << json.out;
  EXPECT_EQ(json.out.find('\n'), json.out.size() - 1) << "one JSON line";
  const struct {
    const char* name;
    std::string arguments;
    std::string says;
  } refusals[] = {
      {"no panel", "windows", "windows needs --panel FILE"},
      {"a missing file", "windows --panel /nonexistent.cfg", "/nonexistent.cfg: cannot be read"},
      {"a folder", "windows --panel /tmp", "/tmp: not a panel configuration (not a regular file)"},
      {"a device", "windows --panel /dev/null", "/dev/null: not a panel configuration (not a regular file)"},
  };
  for (const auto& c : refusals) {
    const auto r = gaugepanel(c.arguments);
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
  }
}

}  // namespace
}  // namespace zavran::render
