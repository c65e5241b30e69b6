// A window of a panel file built into a scene as the simulator's real files
// have it: modules in sub-folders, names in another letter case or a letter
// off, windows sized by their background, faults of windows not drawn.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "panel/render/scene.h"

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
    int width, height;  // device pixels
    std::vector<std::string> warnings;  // each after "FILE:"
  } cases[] = {
      {"a module in a sub-folder", titles + main + "gauge00=Sub\\Other!Airspeed, 0, 0\n", 0, false, "", 1, 753, 502, {}},
      {"a sub-folder in another letter case", titles + main + "gauge00=sub\\OTHER!Airspeed, 0, 0\n", 0, false, "", 1,
       753, 502, {}},
      {"a sub-folder that is not there", titles + main + "gauge00=Nowhere\\Other!Airspeed, 0, 0\n", 0, false,
       "6: no module Nowhere\\Other (no folder Nowhere in ", 0, 0, 0, {}},
      {"a module a letter off", titles + main + "gauge00=Radoi!Airspeed, 0, 0\n", 0, false,
       "6: no module Radoi (no Radoi.gau beside the panel file, and " ZAVRAN_MODULE_PATH
       " is another) (did you mean \"Radio\"?)",
       0, 0, 0, {}},
      {"a gauge name in another letter case", titles + main + "gauge00=ZAVRAN!AIRSPEED, 0, 0\n", 0, false,
       "6: no gauge named \"AIRSPEED\" in " ZAVRAN_MODULE_PATH " (did you mean \"Airspeed\"?)", 0, 0, 0, {}},
      {"a gauge name a letter off", titles + main + "gauge00=Radio!Tachometr 1, 0, 0\n", 0, false,
       "6: no gauge named \"Tachometr 1\" in ", 0, 0, 0, {}},
      {"a gauge name far from any", titles + main + "gauge00=ZAVRAN!Radio Stack, 0, 0\n", 0, false,
       "6: no gauge named \"Radio Stack\" in " ZAVRAN_MODULE_PATH, 0, 0, 0, {}},
      {"a window sized by its background", titles + main + "[Window01]\nfile=plate.bmp\n", 1, false, "", 0, 97, 19,
       {}},
      {"size_mm=0,0 with a background", titles + main + "[Window01]\nsize_mm=0,0\nfile=plate.bmp\n", 1, false, "", 0,
       97, 19, {}},
      {"a background drawn pixel for pixel", titles + main + "[Window01]\nsize_mm=194,76\nfile=plate.bmp\n", 1, false,
       "", 0, 97, 38, {}},
      {"a window without a background at the default scale", titles + main, 0, false, "", 0, 753, 502, {}},
      {"a background that is not there, nothing else to size by", titles + main + "[Window01]\nfile=absent.bmp\n", 1,
       true, "6: the window has no size_mm and its background could not be read to size it", 0, 0, 0, {}},
      {"a broken window not drawn", titles + main + "gauge00=ZAVRAN!Airspeed, 0, 0\n[Window01]\nsize_mm=10,10\n" +
                                        "gauge00=Nowhere!Radio, 0, 0\ngauge01=ZAVRAN!Radio, x, 0\n",
       0, false, "", 1, 753, 502, {}},
      {"lenient: the warnings of the window drawn", titles + main + "gauge00=ZAVRAN!Airspeed, 0, 0\n[Window01]\n" +
                                                        "size_mm=10,10\ngauge00=Nowhere!Radio, 0, 0\n",
       0, true, "", 1, 753, 502, {}},
      {"lenient: the other window", titles + main + "gauge00=ZAVRAN!Airspeed, 0, 0\n[Window01]\n" +
                                        "size_mm=10,10\ngauge00=Nowhere!Radio, 0, 0\n",
       1, true, "", 0, 25, 25, {"9: no module Nowhere"}},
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

TEST(NearestName, LetterCaseAndSlipsButNotStrangers) {
  const std::vector<std::string> names = {"Tachometer 1", "Tachometer 2", "Airspeed", "Landing Gear", "G-Force"};
  const struct {
    const char* wanted;
    std::optional<std::string> nearest;
  } cases[] = {
      {"airspeed", "Airspeed"},           {"AIRSPEED", "Airspeed"},        {"Tachometr 2", "Tachometer 2"},
      {"Landing-Gear", "Landing Gear"},   {"G Force", "G-Force"},          {"Radio", std::nullopt},
      {"Altimeter", std::nullopt},        {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(nearest_name(c.wanted, names), c.nearest) << c.wanted;
  EXPECT_EQ(nearest_name("Airspeed", {}), std::nullopt);
}

}  // namespace
}  // namespace zavran::render
