// The value soak: random value vectors through every gauge of the module, and
// what a gauge must show whatever it is given. Each round sets every token the
// gauges read (ordinary readings, the extremes of a double, and now and then a
// value that is no number or infinite, written straight into the store as a
// simulator's memory could hold it, so that it reaches the value callbacks),
// sometimes fails or repairs a system or flips the volt/ammeter's switch, and
// ticks. Then every needle must point in a finite direction in [0, 360) with a
// finite unwrapped angle and, while no failure is active, show the value its
// token holds; and every icon must show one of its states.
//
// Used by tests/value_soak_test.cpp (a short run) and benchmarks/value_soak.cpp
// (a long one, by hand).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "panel/core/load/records.h"
#include "panel/core/run/panel.h"

namespace zavran::soak {

// Every gauge of the module placed once.
inline void place_every_gauge(panel::Panel& panel) {
  for (const GAUGEHDR* gauge : panel.module().gauges()) panel.place(gauge->gauge_name);
}

// Values no reading reaches, and the readings around the ends of every
// representation a value passes through.
inline const std::vector<double>& extreme_values() {
  static const std::vector<double> values = {0.0,
                                             -0.0,
                                             1.0,
                                             -1.0,
                                             0.5,
                                             std::numeric_limits<double>::denorm_min(),
                                             -std::numeric_limits<double>::denorm_min(),
                                             1e-310,
                                             std::numeric_limits<double>::min(),
                                             std::numeric_limits<double>::max(),
                                             -std::numeric_limits<double>::max(),
                                             1e306,
                                             -1e306,
                                             1e300,
                                             1e20,
                                             -1e20,
                                             1e15,
                                             9007199254740993.0,
                                             2147483647.0,
                                             2147483648.0,
                                             -2147483648.0,
                                             -2147483649.0,
                                             4294967295.0,
                                             4294967296.0};
  return values;
}

inline const std::vector<double>& non_finite_values() {
  static const std::vector<double> values = {
      std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  return values;
}

class Soak {
 public:
  Soak(panel::Panel& panel, std::uint64_t seed) : panel_(panel), random_(seed) {
    for (const GAUGEHDR* gauge : panel.module().gauges()) {
      std::vector<UINT32> counts;
      for (const ELEMENT_HEADER* e : panel::element_tree(*gauge).elements)
        counts.push_back(e->element_type == ELEMENT_TYPE_ICON ? reinterpret_cast<const ELEMENT_ICON*>(e)->switch_count
                                                              : 0);
      icon_states_[gauge->gauge_name] = counts;
    }
  }

  // Runs rounds; returns the first faults found (at most max_faults), one line each.
  std::vector<std::string> run(std::size_t rounds, std::size_t max_faults = 10) {
    std::vector<std::string> faults;
    for (std::size_t r = 0; r < rounds && faults.size() < max_faults; ++r) {
      set_values();
      shake_the_panel();
      panel_.tick(1 + static_cast<int>(random_() % 3));
      check(r, faults, max_faults);
      ++rounds_run_;
    }
    return faults;
  }

  std::size_t rounds_run() const { return rounds_run_; }

 private:
  double pick_real() {
    const auto pick = random_() % 100;
    if (pick < 40) return std::uniform_real_distribution<double>(-20000, 20000)(random_);
    if (pick < 70) return extreme_values()[random_() % extreme_values().size()];
    if (pick < 85) {
      const std::uint64_t bits = random_();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return d;  // any double: mostly huge or tiny, now and then no number
    }
    return non_finite_values()[random_() % non_finite_values().size()];
  }

  UINT32 pick_whole() {
    static const UINT32 edges[] = {0, 1, 2, 3, 4, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    return random_() % 2 ? edges[random_() % std::size(edges)] : static_cast<UINT32>(random_());
  }

  void set_values() {
    for (const panel::VariableInfo& v : panel::known_variables()) {
      if (v.type == panel::VariableType::whole) {
        const UINT32 value = pick_whole();
        panel_.variables().set_whole(v.token, value);
        last_[v.token] = value;
      } else {
        const double value = pick_real();
        // Straight into the store: no reader of text stands between.
        if (double* slot = panel_.variables().real_slot(v.token)) *slot = value;
        last_[v.token] = value;
      }
    }
  }

  void shake_the_panel() {
    static const FAILURE_KEY keys[] = {FAIL_GAUGE_AIRSPEED, FAIL_GAUGE_ALTIMETER, FAIL_GAUGE_FUEL_INDICATORS,
                                       FAIL_GAUGE_VERTICAL_SPEED, FAIL_SYSTEM_ELECTRICAL_PANELS};
    const auto pick = random_() % 20;
    const FAILURE_KEY key = keys[random_() % std::size(keys)];
    if (pick == 0) panel_.fail(key);
    if (pick == 1) panel_.repair(key);
    if (pick == 2 && panel_.module().find("Volt/Amp")) panel_.click("Volt/Amp", 90, 215);
  }

  void check(std::size_t round, std::vector<std::string>& faults, std::size_t max_faults) {
    for (const panel::DisplayGauge* gauge : panel_.displays()) {
      const auto& counts = icon_states_[gauge->name];
      for (std::size_t i = 0; i < gauge->elements.size() && faults.size() < max_faults; ++i) {
        const panel::DisplayElement& e = gauge->elements[i];
        std::string fault;
        if (e.kind == panel::ElementKind::needle) {
          if (!std::isfinite(e.direction) || e.direction < 0 || e.direction >= 360)
            fault = "direction " + number(e.direction);
          else if (!std::isfinite(e.turned)) fault = "unwrapped angle " + number(e.turned);
          else if (panel_.failures().empty() && std::isfinite(last_[e.token]) && e.value != last_[e.token])
            fault = "value " + number(e.value) + ", not the value read";
        } else if (e.kind == panel::ElementKind::icon) {
          const UINT32 count = i < counts.size() ? counts[i] : 0;
          if (e.state < 0 || (count > 0 && static_cast<UINT32>(e.state) >= count))
            fault = "state " + std::to_string(e.state) + " of " + std::to_string(count);
        }
        if (!fault.empty())
          faults.push_back("round " + std::to_string(round) + ": \"" + gauge->name + "\" element " +
                           std::to_string(i + 1) + " shows " + fault + " after token " + std::to_string(e.token) +
                           " = " + number(last_[e.token]));
      }
    }
  }

  static std::string number(double v) {
    std::ostringstream out;
    out.precision(17);
    out << v;
    return out.str();
  }

  panel::Panel& panel_;
  std::mt19937_64 random_;
  std::map<std::string, std::vector<UINT32>> icon_states_;  // per gauge, per element: an icon's states
  std::map<UINT32, double> last_;                           // the value each token was last given
  std::size_t rounds_run_ = 0;
};

}  // namespace zavran::soak
