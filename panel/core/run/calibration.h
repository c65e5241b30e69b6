// Calibration: how the host turns an element value into a needle angle through
// the needle's table. Pure functions, and a dial built once from a table that keeps
// the last angle it gave.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/gauge_host.h"

namespace zavran::panel {

// The direction from centre to point: degrees clockwise from 12 o'clock, in
// [0, 360). A point on the centre itself points up (0). Any two 32-bit points
// give their true direction (the differences are taken in double).
double point_direction(PIXPOINT centre, PIXPOINT point);

// The unwrapped clockwise angle for value through the table about centre:
// - each entry stands at its point's direction;
// - between two neighbouring entries the angle is interpolated in proportion to
//   the value, sweeping clockwise from the earlier entry's direction to the
//   later one's (a sweep of [0, 360); entries on one point or on one ray from
//   the centre sweep nothing, which is what makes an end stop);
// - the first entry's angle is its direction and each segment adds its sweep,
//   so multi-turn needles keep their turns;
// - values may rise or fall along the table; beyond either end the angle goes on
//   at that end segment's rate (a zero-sweep end pair is an end stop);
// - the angle never leaves [-max_turned, max_turned]: a value so far off the
//   scale that it would is shown at the bound (so a needle keeps its whole
//   degrees, and comes back from there at its rate when the value does).
// A table of one entry gives that entry's direction; an empty table gives 0.
// A segment whose two values are equal holds its first entry's angle. A value
// that is not a number gives NaN.
double calibrated_angle(PIXPOINT centre, const NONLINEARITY* table, std::size_t count, double value);

// 64 turns either way: more than any dial's reading needs, and small enough
// that a step of a thousandth of a degree is never lost in rounding.
constexpr double max_turned = 64 * 360.0;

// A table's angles measured once: each entry's unwrapped angle and each
// segment's sweep, so that an update costs a search and one interpolation.
// angle() gives what calibrated_angle gives for the same table, to the bit.
// A dial also keeps the last angle it gave with the value it came from: a
// needle at rest reads the same value tick after tick, and angle_of gives the
// kept angle back for the same value (to the bit) without a search.
class Dial {
 public:
  Dial() { forget(); }
  Dial(PIXPOINT centre, const NONLINEARITY* table, std::size_t count) { measure(centre, table, count); }

  // Measures the table again; keeps its room, so a table no longer than the
  // last one allocates nothing.
  void measure(PIXPOINT centre, const NONLINEARITY* table, std::size_t count);

  // Whether the dial was measured from this table about this centre.
  bool measured_from(PIXPOINT centre, const NONLINEARITY* table, std::size_t count) const {
    return table == table_ && count == count_ && centre.x == centre_.x && centre.y == centre_.y;
  }

  double angle(double value) const;
  // angle(value), the last one kept for the value it came from.
  double angle_of(double value) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    if (bits != kept_value_) kept_value_ = bits, kept_angle_ = angle(value);
    return kept_angle_;
  }

  // The table's entries as measured: each one's unwrapped angle, which angle()
  // gives for its value where no neighbour shares it.
  std::size_t entries() const { return entries_.size(); }
  double entry_angle(std::size_t i) const { return entries_[i].start; }

 private:
  // An entry's value and unwrapped angle (the sweeps summed in order), and the
  // clockwise sweep of the segment it starts: side by side, so that a search
  // and its interpolation read one block.
  struct Entry {
    double value;
    double start;
    double sweep;  // 0 for the last entry
  };
  // Keeps the angle for 0, as measured now.
  void forget() {
    kept_value_ = std::bit_cast<std::uint64_t>(0.0);
    kept_angle_ = angle(0.0);
  }
  PIXPOINT centre_{};
  const NONLINEARITY* table_ = nullptr;
  std::size_t count_ = 0;  // entries_.size(), kept so that no update divides for it
  bool rising_ = true;
  std::vector<Entry> entries_;
  std::uint64_t kept_value_;  // the bits of the value kept_angle_ came from
  double kept_angle_;
};

namespace dial_detail {
// The share of the way from a to b that value lies, times sweep. Multiplied
// first, as the host does, while that stays finite; a value far off the scale
// divides first, so that the product cannot overflow.
inline double interpolated(double sweep, double value, double a, double b) {
  if (sweep == 0) return 0;
  const double scaled = sweep * (value - a) / (b - a);
  if (std::isfinite(scaled) || std::isinf(value)) return scaled;
  return sweep * (value / (b - a) - a / (b - a));
}
}  // namespace dial_detail

inline double Dial::angle(double value) const {
  const std::size_t count = count_;
  if (count == 0) return 0;
  const Entry* e = entries_.data();
  if (count == 1) return e[0].start;
  if (std::isnan(value)) return value;
  // The segment whose values hold the value, or the end segment beyond which
  // it lies.
  std::size_t segment = 0;
  for (; segment + 2 < count; ++segment) {
    const double next = e[segment + 1].value;
    if (rising_ ? value < next : value > next) break;
  }
  const double a = e[segment].value, b = e[segment + 1].value;
  const double start = e[segment].start;
  if (b == a) return start;
  return std::clamp(start + dial_detail::interpolated(e[segment].sweep, value, a, b), -max_turned, max_turned);
}

// A needle's shown direction for an unwrapped angle: the angle modulo 360, in
// [0, 360), fmod's remainder to the bit. Within the first turn it is the angle
// itself; beyond, wrapped_direction works it out.
double wrapped_direction(double turned);
inline double shown_direction(double turned) {
  return turned >= 0 && turned < 360.0 ? turned : wrapped_direction(turned);
}

}  // namespace zavran::panel
