#include "panel/core/calibration.h"

#include <cmath>
#include <numbers>

namespace zavran::panel {

double point_direction(PIXPOINT centre, PIXPOINT point) {
  const double dx = point.x - centre.x;
  const double dy = point.y - centre.y;
  if (dx == 0 && dy == 0) return 0;
  // atan2 of (east, north) measures clockwise from north; y grows downward.
  return shown_direction(std::atan2(dx, -dy) * 180.0 / std::numbers::pi);
}

namespace {

// The clockwise sweep from one entry's direction to the next one's, in [0, 360).
// Entries on one point, or on one ray, sweep nothing: decided from the points,
// so that no rounding of two equal directions can make an end stop a full turn.
double clockwise_sweep(PIXPOINT centre, PIXPOINT from, PIXPOINT to) {
  const long long fx = from.x - centre.x, fy = from.y - centre.y;
  const long long tx = to.x - centre.x, ty = to.y - centre.y;
  const bool same_ray = fx * ty == fy * tx && fx * tx + fy * ty >= 0;
  if (same_ray) return 0;
  return shown_direction(point_direction(centre, to) - point_direction(centre, from));
}

}  // namespace

double calibrated_angle(PIXPOINT centre, const NONLINEARITY* table, std::size_t count,
                        double value) {
  if (count == 0) return 0;
  double start = point_direction(centre, table[0].pt);
  if (count == 1) return start;

  const bool rising = table[count - 1].value >= table[0].value;
  // The segment whose values hold the value, or the end segment beyond which
  // it lies.
  std::size_t segment = 0;
  for (; segment + 2 < count; ++segment) {
    const double next = table[segment + 1].value;
    if (rising ? value < next : value > next) break;
    start += clockwise_sweep(centre, table[segment].pt, table[segment + 1].pt);
  }
  const NONLINEARITY& a = table[segment];
  const NONLINEARITY& b = table[segment + 1];
  if (b.value == a.value) return start;
  return start + clockwise_sweep(centre, a.pt, b.pt) * (value - a.value) / (b.value - a.value);
}

double shown_direction(double turned) {
  double d = std::fmod(turned, 360.0);
  if (d < 0) d += 360.0;
  if (d >= 360.0) d -= 360.0;  // fmod of a tiny negative can round up to 360
  return d;
}

}  // namespace zavran::panel
