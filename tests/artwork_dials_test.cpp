// The dials as a pilot reads them: every marked value's mark, measured from the
// pixels of res/, stands where the gauge's own calibration table points the
// needle for that value; and at rest, in the example cruise and at full scale
// the needles, tips and counterweights leave the lettering readable, and as
// the panel starts not even a blade lies across a word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "module/module.h"
#include "panel/core/files/scenario.h"
#include "panel/core/run/panel.h"
#include "tests/support/artwork_pixels.h"

namespace zavran::artwork {
namespace {

using namespace pixels;

double circular_error(double a, double b) {
  const double e = std::fabs(std::fmod(a - b + 720, 360));
  return std::min(e, 360 - e);
}

// ---------------------------------------------------------------------------
// Marks where the table points

struct MarkedDial {
  const char* name;
  std::uint16_t face;
  const char* gauge;
  int needle;  // which needle's table, counted from the face up
  PIXPOINT centre;
  double r0, r1;                  // the band the measured marks cross
  std::vector<double> values;     // the host values the marks stand for
  Box window = {0, 0, 250, 250};  // the part of the face that holds the scale
};

std::vector<double> stepped(double first, double last, double step, double factor = 1) {
  std::vector<double> out;
  for (double v = first; v <= last + step / 1000; v += step) out.push_back(v * factor);
  return out;
}

std::vector<double> vertical_speed_values() {
  std::vector<double> out;
  for (int rate = -30; rate <= 30; ++rate) {
    const int size = std::abs(rate), sign = rate < 0 ? -1 : 1;
    if (size > 10 && size % 2) continue;
    // 20 m/s is entered as 5118, 30 as the stops' inner entries.
    const double value = size == 20 ? 5118 : size == 30 ? 7679 : size * 256.0;
    out.push_back(sign * value);
  }
  return out;
}

std::vector<MarkedDial> marked_dials() {
  constexpr double feet_per_metre = 1 / 0.3048;
  const Box upper = {0, 0, 250, 97}, lower = {0, 102, 250, 250};
  return {
      {"tachometer, short needle: every 200 rpm", 0x1700, "Tachometer 1", 0, {126, 126}, 97, 104, stepped(0, 9800, 200)},
      {"tachometer, long needle, first turn: every 20 rpm", 0x1700, "Tachometer 1", 1, {126, 126}, 97, 104, stepped(0, 980, 20)},
      {"manifold pressure: every 20", 0x1300, "Manifold Pressure 1", 0, {126, 126}, 94, 104, stepped(300, 1600, 20, 2.755)},
      {"coolant: every 10 degrees", 0x1600, "Coolant Temperature 1", 0, {126, 162}, 90, 100, stepped(-70, 150, 10, 1.8)},
      {"temperature: 0, 50, 100, 150", 0x1000, "Engine 1 Temp/Press", 0, {126, 100}, 72.5, 77.5, {492, 582, 672, 762}, upper},
      {"low pressure: 0 to 3", 0x1000, "Engine 1 Temp/Press", 2, {57, 181}, 55, 59, stepped(0, 3, 1, 2097), lower},
      // The table names no unit for the high pressure's ticks (its stop stands
      // 3.3 degrees past "10"): only its "0" is a value of the table's own.
      {"high pressure: 0", 0x1000, "Engine 1 Temp/Press", 1, {194, 181}, 55, 59, {0}, lower},
      {"airspeed: every 10 km/h", 0x1200, "Airspeed", 0, {126, 126}, 97, 104, stepped(80, 800, 10, 1 / 1.852)},
      {"altimeter, long needle: every 10 m", 0x1100, "Altimeter", 2, {126, 126}, 99, 104, stepped(0, 990, 10, feet_per_metre)},
      {"altimeter, short needle: every 1000 m",
       0x1100,
       "Altimeter",
       1,
       {126, 126},
       89.5,
       90.5,
       stepped(0, 9000, 1000, feet_per_metre)},
      {"vertical speed: every graduation", 0x1900, "Vertical Speed Indicator", 0, {126, 126}, 97, 104, vertical_speed_values()},
      {"g-force: every half g", 0x1500, "G-Force", 0, {126, 126}, 97, 104, stepped(-6, 9, 0.5, 641)},
      {"fuel quantity: 0, 25, 50, 75, 100 %", 0x1400, "Fuel Quantity", 0, {126, 162}, 103, 108, {0, 0.25, 0.5, 0.75, 1}},
      {"amperes: every quarter division", 0x1800, "Volt/Amp", 0, {126, 126}, 96.5, 104, stepped(-12288, 36864, 3072)},
      {"volts: every 2.5 V", 0x1800, "Volt/Amp", 1, {126, 126}, 96.5, 104, stepped(0, 30, 2.5)},
  };
}

// The coolant's values are offsets in Celsius until here: whole degrees
// Rankine as its table counts them, 0 degrees Celsius being 492.
double host_value(const MarkedDial& dial, double v) { return dial.face == 0x1600 ? 492 + v : v; }

TEST(DialReading, EveryMarkedValueReadsOnItsMark) {
  // The vertical speed's two stops, 0.6 degrees apart, share the one mark at
  // 3 o'clock: it is drawn across both, its middle between them.
  const double shared_stop_tolerance = circular_error(table_direction("Vertical Speed Indicator", -7679),
                                                      table_direction("Vertical Speed Indicator", 7679)) /
                                           2 +
                                       0.05;
  for (const MarkedDial& dial : marked_dials()) {
    const std::vector<double> marks =
        measured_marks(only(picture(dial.face), dial.window), dial.centre, dial.r0, dial.r1);
    ASSERT_FALSE(marks.empty()) << dial.name;
    for (double v : dial.values) {
      const double needle = table_direction(dial.gauge, host_value(dial, v), dial.needle);
      double nearest = marks.front();
      for (double m : marks)
        if (circular_error(m, needle) < circular_error(nearest, needle)) nearest = m;
      const bool shared = dial.face == 0x1900 && std::fabs(v) == 7679;
      EXPECT_LE(circular_error(nearest, needle), shared ? shared_stop_tolerance : 0.25)
          << dial.name << ": value " << host_value(dial, v) << " puts the needle at " << needle
          << ", its mark stands at " << nearest;
    }
  }
}

// ---------------------------------------------------------------------------
// Lettering clear of needles, tips and counterweights

struct Layer {
  const panel::DisplayElement* element;
  panel::Bitmap picture;
};

// What the layer shows at face pixel (x, y): a needle turned about its
// position as the host turns it (its +x along its direction), a picture at its
// position. 0 where it is see-through.
enum class Shown { nothing, blade, other };
Shown shown_at(const Layer& layer, int x, int y) {
  const panel::DisplayElement& e = *layer.element;
  const panel::Bitmap& b = layer.picture;
  int bx = x - e.position.x, by = y - e.position.y;
  if (e.kind == panel::ElementKind::needle) {
    const double s = std::sin(e.direction * degrees), c = std::cos(e.direction * degrees);
    const double dx = x - e.position.x, dy = y - e.position.y;
    bx = static_cast<int>(std::lround(e.pivot.x + dx * s - dy * c));
    by = static_cast<int>(std::lround(e.pivot.y + dx * c + dy * s));
  }
  if (bx < 0 || by < 0 || bx >= b.width || by >= b.height || b.at(bx, by) == 0) return Shown::nothing;
  const bool blade = e.kind == panel::ElementKind::needle && !dark(b.colour(bx, by));
  return blade ? Shown::blade : Shown::other;
}

// Where pixel (bx, by) of the layer's picture shows on the face: at its
// position for a picture, turned about its pivot as the host turns it for a
// needle (the inverse of shown_at).
std::pair<int, int> face_point(const panel::DisplayElement& e, int bx, int by) {
  if (e.kind != panel::ElementKind::needle) return {bx + e.position.x, by + e.position.y};
  const double s = std::sin(e.direction * degrees), c = std::cos(e.direction * degrees);
  const double u = bx - e.pivot.x, v = by - e.pivot.y;
  return {static_cast<int>(std::lround(e.position.x + u * s + v * c)),
          static_cast<int>(std::lround(e.position.y - u * c + v * s))};
}

struct Covering {
  std::string word;
  std::uint16_t on;  // the picture it is set on
  double fraction;   // of its pixels in view, those a needle or a handle covers
};

// For every word set on the gauge's pictures: how much of it the moving parts
// drawn over it cover, as the gauge stands. What covers is what is not read
// through: the handles, and the needles' dark parts (counterweights, tails,
// shafts, hubs, outlines). A needle's blade lying across the figures along
// the line it points is how the dial is read, and does not count.
// With `blades`, the blades count too: everything drawn over the word.
std::vector<Covering> coverings(const panel::DisplayGauge& gauge, bool blades = false) {
  std::vector<Layer> layers;
  for (const panel::DisplayElement& e : gauge.elements) {
    const std::uint16_t id = static_cast<std::uint16_t>(e.bitmap + e.state);
    layers.push_back({&e, picture(id)});
  }
  static std::map<std::uint16_t, std::vector<Word>> words_by_picture;
  std::vector<Covering> out;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    // Words stand on the faces and on the pictures that turn with a needle
    // (the altimeter's disc).
    const panel::DisplayElement& e = *layers[i].element;
    if (e.kind == panel::ElementKind::icon || e.hidden()) continue;
    if (!words_by_picture.count(e.bitmap)) {
      for (const Picture& p : registered_pictures())
        if (p.id == e.bitmap) words_by_picture[e.bitmap] = words_of(p);
    }
    for (const Word& w : words_by_picture[e.bitmap]) {
      int in_view = 0, covered = 0;
      for (auto [px, py] : w.pixels) {
        const auto [x, y] = face_point(e, px, py);
        for (std::size_t j = layers.size(); j-- > i + 1;) {
          const Shown shown = layers[j].element->hidden() ? Shown::nothing : shown_at(layers[j], x, y);
          if (shown == Shown::nothing) continue;
          // The topmost layer over the pixel decides; a cover hides the word by design.
          if (layers[j].element->kind == panel::ElementKind::static_image) goto hidden_by_cover;
          covered += blades || shown == Shown::other;
          break;
        }
        ++in_view;
      hidden_by_cover:;
      }
      if (in_view > 0) out.push_back({w.text, e.bitmap, double(covered) / in_view});
    }
  }
  return out;
}

// A word, as against a figure: lettering with a letter in it ("X 100", "°C x10"),
// where a figure holds digits and signs alone ("0", "-5", "+").
bool is_word(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x80 || std::isalpha(static_cast<unsigned char>(c));
  });
}

const std::filesystem::path source(ZAVRAN_SOURCE_DIR);

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every gauge of the module placed once.
std::vector<std::string> all_gauges() {
  std::vector<std::string> names;
  for (const PGAUGEHDR g : Linkage.gauge_header_ptr) {
    if (!g) break;
    names.push_back(g->gauge_name);
  }
  return names;
}

// The scenario lines that drive every needle to the largest value its table
// names, the tank selector to its last position and the gear down.
std::string full_scale_lines() {
  std::map<UINT32, double> largest = {{307, 3}, {331, 1}};
  for (const PGAUGEHDR g : Linkage.gauge_header_ptr) {
    if (!g) break;
    for (PELEMENT_HEADER e = g->elements_list ? g->elements_list[0] : nullptr; e;
         e = e->next_element ? e->next_element[0] : nullptr) {
      if (e->element_type != ELEMENT_TYPE_NEEDLE) continue;
      const auto& n = *reinterpret_cast<const ELEMENT_NEEDLE*>(e);
      for (UINT32 k = 0; k < n.nonlinearity_table_size; ++k)
        largest[n.source_var.id] = std::max(largest[n.source_var.id], n.nonlinearity_table[k].value);
    }
  }
  std::string lines;
  for (auto [token, value] : largest) lines += "set " + std::to_string(token) + " " + std::to_string(value) + "\n";
  return lines + "tick 400\n";
}

// The take-off's opening, cold and dark, up to its first update: the panel as
// a simmer first sees it start.
std::string cold_and_dark_lines() {
  std::istringstream in(file_text(source / "examples" / "take_off.scenario"));
  std::string lines;
  for (std::string line; std::getline(in, line) && line.rfind("tick", 0) != 0;) lines += line + "\n";
  return lines + "tick 400\n";
}

TEST(DialReading, LetteringStaysClearAtRestInCruiseAndAtFullScale) {
  struct State {
    const char* name;
    std::string script;
    // The first picture a simmer sees is read whole: there the blades count
    // too, everything drawn over a word (a needle on its figure is the reading).
    bool blades = false;
  };
  const State states[] = {
      {"at rest, as the panel starts (every token 0)", "tick 400\n", true},
      {"cold and dark, as the example take-off starts", cold_and_dark_lines(), true},
      {"in cruise", file_text(source / "examples" / "cruise.scenario")},
      {"at full scale", full_scale_lines()},
      // Where the counterweights point straight up (tachometers' long needles,
      // 1500 rpm) and straight down (the fuel needle, half full).
      {"with counterweights up and down", "set 390 1500\nset 389 0.5\ntick 400\n"},
  };
  std::set<std::string> measured;
  for (const State& state : states) {
    panel::Panel panel(ZAVRAN_MODULE_PATH);
    for (const std::string& name : all_gauges()) panel.place(name);
    std::ostringstream out;
    panel::Scenario scenario(panel, out);
    std::istringstream in(state.script);
    scenario.run(in, state.name);
    for (const panel::DisplayGauge* gauge : panel.displays()) {
      for (const Covering& c : coverings(*gauge, state.blades)) {
        if (state.blades && !is_word(c.word)) continue;
        measured.insert(c.word);
        EXPECT_LE(c.fraction, 0.10) << gauge->name << " " << state.name << ": \"" << c.word << "\" on " << hex4(c.on)
                                    << " is " << std::lround(100 * c.fraction) << " % covered";
      }
    }
  }
  // The words the moves concern were all found and measured.
  for (const char* word : {"ОБОРОТЫ", "X 100", "СКОРОСТЬ", "КМ/Ч", "X10", "ПЕРЕГР", "ТОПЛИВО.%", "ЛЕВЫЙ", "ПРВЫЙ", "30",
                           "°C x10", "ВЫСОТА"})
    EXPECT_TRUE(measured.count(word)) << word;
}

// Moved lettering keeps clear of the other lettering on its picture: no two
// words or figures share a pixel, nor touch.
TEST(DialReading, WordsAndFiguresKeepApart) {
  for (const Picture& p : registered_pictures()) {
    const std::vector<Word> words = words_of(p);
    std::map<std::pair<int, int>, std::size_t> owner;
    for (std::size_t i = 0; i < words.size(); ++i)
      for (auto [x, y] : words[i].pixels) owner[{x, y}] = i;
    // The first other word found beside one of word i's pixels, if any.
    auto neighbour = [&](std::size_t i) -> const Word* {
      for (auto [x, y] : words[i].pixels)
        for (auto [dx, dy] : {std::pair{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
          const auto found = owner.find({x + dx, y + dy});
          if (found != owner.end() && found->second != i) return &words[found->second];
        }
      return nullptr;
    };
    for (std::size_t i = 0; i < words.size(); ++i)
      if (const Word* other = neighbour(i))
        ADD_FAILURE() << hex4(p.id) << ": \"" << words[i].text << "\" touches \"" << other->text << "\"";
  }
}

// The G-force meter's word stands beside the needle's path in level flight
// (1 g): even counting the blade, the needle covers little of it.
TEST(DialReading, InLevelFlightTheGForceNeedleLeavesItsWordReadable) {
  panel::Panel panel(ZAVRAN_MODULE_PATH);
  panel.place("G-Force");
  panel.variables().set_real(351, 641);
  panel.tick(400);
  bool seen = false;
  for (const Covering& c : coverings(panel.display("G-Force"), true)) {
    if (c.word != "ПЕРЕГР") continue;
    seen = true;
    EXPECT_LE(c.fraction, 0.10) << std::lround(100 * c.fraction) << " % covered";
  }
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace zavran::artwork
