// The data-only instruments checked two ways from one table of cases: through our
// panel on the real module, and through the gaugepanel command (its `run` for
// every case, its `state` for the cases of one step), read back from its JSON.
// And the checks of their records where the behaviour does not show them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "host/gauge_host.h"

namespace zavran::panel::cases {

// Directions are compared to this many degrees, the way round the dial.
constexpr double tolerance = 0.05;

// The failure keys the instruments name.
constexpr FAILURE_KEY airspeed_indicator = 6, altimeter_failure = 7, fuel_indicators = 10,
                      vertical_speed_indicator = 19, panel_electrical = 20;

// What one needle shows: its place in the gauge's drawing order (0 is the
// background), its direction in degrees clockwise from 12 o'clock and, where
// the turns matter, its unwrapped angle.
struct Shown {
  std::size_t element;
  double direction;
  std::optional<double> turned = std::nullopt;
};

// One stage of a case: variables set, failures started and ended, panel
// updates, then what the needles show.
struct Step {
  std::vector<std::pair<UINT32, double>> set = {};
  std::vector<FAILURE_KEY> fail = {};
  std::vector<FAILURE_KEY> repair = {};
  int ticks = 1;
  std::vector<Shown> expect = {};
};

struct GaugeCase {
  const char* name;
  const char* gauge;
  std::vector<Step> steps;
};

// The gap between two directions the short way round the dial, in [0, 180].
double angular_gap(double a, double b);

// The case's scenario for `gaugepanel run`: place, then per step its sets,
// fails, repairs, tick and show.
std::string scenario(const GaugeCase& c);

void check_on_panel(const GaugeCase& c);
void check_through_run(const GaugeCase& c);
// Only for a case of one step without repairs; others are skipped.
void check_through_state(const GaugeCase& c);
// Each case on the panel, through `run` and, where it fits, through `state`.
void check_everywhere(const std::vector<GaugeCase>& cases);

// The records of one gauge, or of the four gauges of a per-engine family: then
// each '#' in the name stands for the engine's number and every token is
// engine 1's, 39 further on for each engine after it. Width and help id come
// from the gauge table (tests/support/gauge_table.h).
constexpr UINT32 image = ELEMENT_TYPE_STATIC_IMAGE, needle = ELEMENT_TYPE_NEEDLE, icon = ELEMENT_TYPE_ICON;

struct ElementRecord {
  UINT32 kind;  // image, needle or icon
  ID bitmap;    // an icon's base id
  PIXPOINT position = {0, 0};
  PIXPOINT pivot = {0, 0};  // needles
  UINT32 token = 0;         // needles and icons
  SINT32 rate = 0;          // needles: maximum degrees per tick
  UINT32 states = 0;        // icons
  bool callback = false;    // needles and icons: a value callback
  // Elements with the same letter point at one failure list, different letters
  // at different lists; 0: no list.
  char failure_list = 0;
  // Needles: the calibration table, entry by entry "x,y=value". The partners of
  // the end stops and the exact values show in no direction.
  const char* table = "";
};

struct FailureList {
  char letter;
  const char* entries;  // "key:action key:action"
};

struct GaugeRecord {
  const char* gauge;
  bool per_engine;
  std::vector<ElementRecord> elements;
  std::vector<FailureList> failure_lists;
  // The mouse list's children between the tooltip's parent and its end: each
  // a click zone with a routine, a hand cursor and the left single click.
  std::vector<PIXBOX> click_zones = {};
};

// Each gauge's records as the row gives them: its elements in drawing order,
// its failure lists, its mouse list, its width and help id.
void check_records(std::span<const GaugeRecord> records);

// Across the gauges of the rows: every needle has a calibration table of its
// own, and no failure list serves two gauges.
void check_nothing_shared(std::span<const GaugeRecord> records);

// Placed, each gauge shows its tooltip and no special cursor anywhere, and a
// click on it calls nothing and sends nothing.
void check_no_click_zone(std::span<const GaugeRecord> records);

}  // namespace zavran::panel::cases
