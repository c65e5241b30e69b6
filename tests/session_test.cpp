// The live session of `gaugepanel serve`, without a network: its files
// reloaded with what was done to it replayed (values, failures, clicks and the
// tick kept; what no longer applies left out and said; files that do not load
// leaving it as it was), its windows, a scenario played in time, and the
// session it saves, read back by the page, `run` and `render --script`.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "panel/web/session.h"
#include "tests/support/gaugepanel_runner.h"
#include "tests/support/test_folder.h"

namespace zavran::web {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::gaugepanel;

// A panel file of one window, Window00, with these gauge lines.
std::string panel_text(const std::string& gauges) {
  return "[Window Titles]\nWindow00=Bench\n\n[Window00]\nsize_mm=400,200\n" + gauges;
}

const std::string three_gauges =
    "gauge00=ZAVRAN!Airspeed, 0, 0\ngauge01=ZAVRAN!Volt/Amp, 110, 0\ngauge02=ZAVRAN!Landing Gear, 220, 0\n";

// What a session did, as a script: a set, a failure, a click on the volt/ammeter's
// switch (which flips the module's own choice), the aircraft, updates.
const std::string session_lines =
    "set 61 150\nfail 6\nclick Volt/Amp 90 215\nmodel on\nclick \"Landing Gear\" 120 120\n"
    "tick 10\n";

class Sessions : public testing_support::InAFolder {
 protected:
  void SetUp() override {
    InAFolder::SetUp();
    module = (directory / "ZAVRAN.gau").string();
    fs::copy_file(ZAVRAN_MODULE_PATH, module);
    panel = write("panel.cfg", panel_text(three_gauges));
  }

  std::string write(const std::string& name, const std::string& text) {
    const fs::path path = directory / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  // A module file replaced as a build replaces it: written beside, moved over.
  void replace_module(const std::string& with) {
    const fs::path next = directory / ".next.gau";
    fs::copy_file(with, next, fs::copy_options::overwrite_existing);
    fs::rename(next, module);
  }

  Session session(const std::string& panel_file) { return Session({.module_path = module, .panel_file = panel_file}); }
  static json gauge_of(const std::string& text, const std::string& alias) {
    const json read = json::parse(text);
    for (const json& g : read["gauges"])
      if (g["alias"] == alias) return g;
    ADD_FAILURE() << "no gauge " << alias << " in " << text;
    return {};
  }
  static json gauge(Session& s, const std::string& alias) { return gauge_of(s.state_json(), alias); }
  static json layout_gauge(Session& s, const std::string& alias) { return gauge_of(s.layout_json(), alias); }

  std::string module, panel;
};

TEST_F(Sessions, AReloadedPanelFileKeepsValuesFailuresClicksAndTheTick) {
  Session s = session(panel);
  ASSERT_TRUE(s.run_script(session_lines, "script").ok);
  s.tick(5);
  const std::string state = s.state_json(), recording = s.recording(true), id = s.layout_id();
  EXPECT_EQ(layout_gauge(s, "Airspeed")["rect"]["x"], 0);
  // The airspeed indicator moved, the others where they were.
  write("panel.cfg", panel_text("gauge00=ZAVRAN!Airspeed, 300, 80\ngauge01=ZAVRAN!Volt/Amp, 110, 0\n"
                                "gauge02=ZAVRAN!Landing Gear, 220, 0\n"));
  const ReloadReport report = s.reload("panel file");
  EXPECT_TRUE(report.ok) << report.message;
  EXPECT_EQ(report.message, "");
  EXPECT_EQ(s.ticks(), 15u);
  EXPECT_EQ(s.state_json(), state) << "the same needles, the switch flipped, the gear on its way, the same clicks";
  EXPECT_EQ(s.recording(true), recording);
  EXPECT_EQ(layout_gauge(s, "Airspeed")["rect"]["x"], 753) << "300 units at 2.51 pixels a unit";
  EXPECT_NE(s.layout_id(), id) << "a page reads the layout again";
  // It goes on from there.
  ASSERT_TRUE(s.run_script("repair 6\nset 61 250\ntick 100\n", "script").ok);
  EXPECT_GT(gauge(s, "Airspeed")["elements"][1]["value"], 200);
}

TEST_F(Sessions, FilesThatDoNotLoadLeaveTheSessionAsItWas) {
  Session s = session(panel);
  ASSERT_TRUE(s.run_script(session_lines, "script").ok);
  const std::string state = s.state_json(), layout = s.layout_json();
  const struct {
    const char* name;
    std::function<void()> spoil;
    std::string message;  // the report's, naming the file the designer knows
  } cases[] = {
      {"a malformed gauge line", [&] { write("panel.cfg", panel_text("gauge00=ZAVRAN!Airspeed, 10\n")); },
       panel + ":6: gauge00: \"Airspeed\" needs x and y after its name"},
      {"a gauge the module has not", [&] { write("panel.cfg", panel_text("gauge00=ZAVRAN!Airspeeed, 0, 0\n")); },
       panel + ":6: no gauge named \"Airspeeed\" in " + module + " (did you mean \"Airspeed\"?)"},
      {"a panel file gone", [&] { fs::remove(panel); }, panel + ": no such file"},
      {"a module that is no module",
       [&] {
         write("panel.cfg", panel_text(three_gauges));
         replace_module(std::string(ZAVRAN_FIXTURE_DIR) + "/not_a_module.gau");
       },
       panel + ":6: " + module +
           ": not a loadable module (it starts with neither MZ (a Windows DLL) nor \\x7fELF (a Linux shared object))"},
  };
  for (const auto& c : cases) {
    c.spoil();
    const ReloadReport report = s.reload("module and panel file");
    EXPECT_FALSE(report.ok) << c.name;
    EXPECT_EQ(report.message, c.message) << c.name;
    EXPECT_EQ(s.state_json(), state) << c.name;
    EXPECT_EQ(s.layout_json(), layout) << c.name;
  }
  // The session goes on, on the files it had.
  ASSERT_TRUE(s.run_script("tick 1\n", "script").ok);
  EXPECT_EQ(s.ticks(), 11u);
}

TEST_F(Sessions, ALineThatNoLongerAppliesIsLeftOutAndSaid) {
  Session s = session(panel);
  ASSERT_TRUE(s.run_script(session_lines, "script").ok);
  write("panel.cfg", panel_text("gauge00=ZAVRAN!Airspeed, 0, 0\ngauge01=ZAVRAN!Landing Gear, 220, 0\n"));
  const ReloadReport report = s.reload("panel file");
  EXPECT_TRUE(report.ok);
  EXPECT_EQ(report.message,
            "1 line of the session no longer applies and was left out: click Volt/Amp 90 215: no placed gauge "
            "\"Volt/Amp\"");
  const std::string recording = s.recording(true);
  EXPECT_EQ(recording.find("Volt/Amp"), std::string::npos) << recording;
  EXPECT_EQ(s.ticks(), 10u);
  EXPECT_EQ(gauge(s, "Airspeed")["elements"][1]["value"], 150);
  // What is left is a session run replays.
  const std::string file = write("session.scenario", recording);
  const auto run = gaugepanel("--module '" + module + "' run '" + file + "'");
  EXPECT_EQ(run.status, 0) << run.err;
}

TEST_F(Sessions, ARebuiltModuleIsLoadedAnewWithTheSessionsValues) {
  fs::remove(module);
  module = (directory / "SWEEP.gau").string();
  fs::copy_file(std::string(ZAVRAN_FIXTURE_DIR) + "/sweep_quarter.gau", module);
  Session s = session("");
  ASSERT_TRUE(s.run_script("set 61 5\ntick 30\n", "script").ok);
  EXPECT_EQ(gauge(s, "Sweep")["elements"][1]["direction"], 45.0);
  replace_module(std::string(ZAVRAN_FIXTURE_DIR) + "/sweep_three_quarters.gau");
  const ReloadReport report = s.reload("module");
  EXPECT_TRUE(report.ok) << report.message;
  EXPECT_EQ(gauge(s, "Sweep")["elements"][1]["direction"], 135.0) << "the new build's table";
  EXPECT_EQ(gauge(s, "Sweep")["elements"][1]["value"], 5.0);
  EXPECT_EQ(s.ticks(), 30u);
  // And back, as a second build would have it.
  replace_module(std::string(ZAVRAN_FIXTURE_DIR) + "/sweep_quarter.gau");
  EXPECT_TRUE(s.reload("module").ok);
  EXPECT_EQ(gauge(s, "Sweep")["elements"][1]["direction"], 45.0);
}

// The saved session: placed lines first, then what was done, then a show. It
// loads back on its own panel (the page's Load, serve --script) to the same
// state, and `run` and `render --script` read it.
TEST_F(Sessions, TheSavedSessionLoadsOnItsPanelAndThroughRunAndRender) {
  Session s = session(panel);
  ASSERT_TRUE(s.run_script(session_lines + "set 390 1800\nrepair 6\ntick 3\n", "script").ok);
  const std::string recording = s.recording(true);
  EXPECT_EQ(recording.rfind("# A gaugepanel serve session, 13 updates.\n"
                            "# render --ticks 0 --script draws it as it stood (render updates the panel once before a "
                            "script).\n"
                            "# Its gauges, placed where the panel does not hold them already.\n"
                            "placed Airspeed\nplaced Volt/Amp\nplaced \"Landing Gear\"\nset 61 150\n",
                            0),
            0u)
      << recording;
  const std::string file = write("session.scenario", recording);

  Session again = session(panel);
  const ScriptResult loaded = again.run_script(recording, "session.scenario");
  ASSERT_TRUE(loaded.ok) << loaded.output;
  EXPECT_EQ(json::parse(loaded.output), json::parse(s.state_json())) << "its show, the session's state";
  // Saved again: its placed lines placed nothing and are not kept; its show is.
  const std::string body = recording.substr(0, recording.rfind("# The state"));
  EXPECT_EQ(again.recording(true), body + "show\n# The state as the session stands.\nshow\n");

  const std::string module_option = "--module '" + module + "' ";
  const auto run = gaugepanel(module_option + "run '" + file + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(json::parse(run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1)), json::parse(s.state_json()));
  for (const std::string& drawn : {"--panel '" + panel + "'", std::string("--gauge Airspeed")}) {
    const auto render = gaugepanel(module_option + "render " + drawn + " --script '" + file + "' -o '" +
                                   (directory / "out.png").string() + "'");
    EXPECT_EQ(render.status, 0) << drawn << ": " << render.err;
  }
  // On another panel, its gauges are placed where that one has none.
  const std::string other = write("other.cfg", panel_text("gauge00=ZAVRAN!Altimeter, 0, 0\n"));
  const auto elsewhere = gaugepanel(module_option + "render --panel '" + other + "' --script '" + file + "' -o '" +
                                    (directory / "out.png").string() + "'");
  EXPECT_EQ(elsewhere.status, 0) << elsewhere.err;
}

TEST_F(Sessions, AScenarioPlaysInTimeAndSeeksBothWays) {
  Session s = session(panel);
  ASSERT_TRUE(s.run_script("tick 4\n", "script").ok);
  const std::string scenario = "set 61 100\ntick 10\nset 61 200\nclick Volt/Amp 90 215\ntick 10\nshow\n";
  ASSERT_FALSE(s.play(scenario, "scenario"));
  const auto airspeed = [&] { return s.controls()["values"]["61"].get<double>(); };
  const auto at = [&] { return s.playing()->position; };
  EXPECT_EQ(s.playing()->total, 20);
  EXPECT_EQ(at(), 0);
  EXPECT_EQ(airspeed(), 100) << "the lines before its first tick run at once";
  s.tick(3);
  EXPECT_EQ(at(), 3);
  EXPECT_EQ(s.ticks(), 7u);
  s.seek(15);
  EXPECT_EQ(at(), 15);
  EXPECT_EQ(airspeed(), 200);
  const std::string volts_amps = gauge(s, "Volt/Amp").dump();
  s.seek(2);
  EXPECT_EQ(at(), 2);
  EXPECT_EQ(airspeed(), 100);
  EXPECT_EQ(s.ticks(), 6u) << "the session's 4, the scenario's 2";
  s.seek(15);
  EXPECT_EQ(gauge(s, "Volt/Amp").dump(), volts_amps) << "the switch flipped once, as before";
  s.tick(100);
  EXPECT_EQ(at(), 20);
  EXPECT_TRUE(s.playing()->ended);
  EXPECT_FALSE(s.scenario_running());
  s.tick(1);
  EXPECT_EQ(s.ticks(), 25u) << "the clock goes on once it has ended";
  // The recording holds what was played, as run replays it.
  const std::string file = write("played.scenario", s.recording(true));
  const auto run = gaugepanel("--module '" + module + "' run '" + file + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(json::parse(run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1)), json::parse(s.state_json()));
  // A scenario with a bad line plays none of it.
  EXPECT_EQ(s.play("tick 5\nclick Nowhere 1 1\n", "scenario")->output, "scenario:2: no placed gauge \"Nowhere\"");
  EXPECT_TRUE(s.playing()->ended) << "the scenario before stands";
}

TEST(SessionWindows, EveryWindowOfThePanelFileOnOneAircraft) {
  const std::string path = std::string(ZAVRAN_SOURCE_DIR) + "/tests/fixtures/real_panel/panel.cfg";
  Session s({.module_path = ZAVRAN_MODULE_PATH, .panel_file = path, .lenient = true});
  json layout = json::parse(s.layout_json());
  ASSERT_EQ(layout["windows"].size(), 5u);
  EXPECT_TRUE(layout["windows"][0]["shown"]);
  EXPECT_EQ(layout["windows"][2]["problem"], path + ":11: Window02 has no [Window02] section");
  EXPECT_EQ(layout["windows"][0]["warnings"].size(), 5u) << "the lenient report of the window";
  EXPECT_EQ(*s.show_windows({2}), "window 2 cannot be shown: " + path + ":11: Window02 has no [Window02] section");
  EXPECT_EQ(*s.show_windows({9}), "the panel file has no window 9; its windows are 0, 1, 2, 3, 4");
  EXPECT_EQ(s.show_windows({0, 1, 4}), std::nullopt);
  layout = json::parse(s.layout_json());
  EXPECT_EQ(layout["title"], "Main Panel · Gear Overlay · Mini Panel");
  EXPECT_EQ(s.width(), 1757);
  EXPECT_EQ(s.height(), 728 + window_gap + 120) << "the overlays in a row below the main panel";
  json mini_airspeed;
  for (const json& g : layout["gauges"])
    if (g["window"] == 4 && g["name"] == "Airspeed") mini_airspeed = g;
  EXPECT_EQ(mini_airspeed["alias"], "Airspeed (Window04 gauge00)");
  EXPECT_EQ(mini_airspeed["rect"]["y"], 728 + window_gap + 5);
  // A set reaches both airspeed indicators, one aircraft's.
  ASSERT_TRUE(s.run_script("set 61 120\ntick 60\nclick \"Landing Gear\" 120 120\n", "script").ok);
  const json state = json::parse(s.state_json());
  for (const json& g : state["gauges"]) {
    if (g["name"] != "Airspeed") continue;
    EXPECT_EQ(g["elements"][1]["value"], 120) << g["alias"];
  }
  cairo_surface_t* picture = s.draw();
  EXPECT_EQ(cairo_image_surface_get_width(picture), 1757);
  EXPECT_EQ(s.show_windows({1}), std::nullopt);
  EXPECT_EQ(s.width(), 200);
  EXPECT_EQ(s.height(), 120);
}

}  // namespace
}  // namespace zavran::web
