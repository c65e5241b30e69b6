#include "panel/core/run/calibration.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zavran::panel {

double point_direction(PIXPOINT centre, PIXPOINT point) {
  // In double: two 32-bit coordinates can lie 2^32 apart, and a double holds
  // every such difference exactly.
  const double dx = static_cast<double>(point.x) - centre.x;
  const double dy = static_cast<double>(point.y) - centre.y;
  if (dx == 0 && dy == 0) return 0;
  // atan2 of (east, north) measures clockwise from north; y grows downward.
  return shown_direction(std::atan2(dx, -dy) * 180.0 / std::numbers::pi);
}

namespace {

// A product of two differences of 32-bit coordinates, as sign and magnitude:
// each magnitude is below 2^32, so the product's is below 2^64 and fits
// unsigned 64 bits where a signed one may not.
struct Product {
  bool negative;
  unsigned long long magnitude;
};

Product product(long long a, long long b) {
  const auto magnitude = [](long long v) { return static_cast<unsigned long long>(v < 0 ? -v : v); };
  const unsigned long long m = magnitude(a) * magnitude(b);
  return {m != 0 && ((a < 0) != (b < 0)), m};
}

bool equal(Product p, Product q) { return p.negative == q.negative && p.magnitude == q.magnitude; }

// p + q >= 0.
bool sum_not_negative(Product p, Product q) {
  if (p.negative == q.negative) return !p.negative;
  return p.negative ? q.magnitude >= p.magnitude : p.magnitude >= q.magnitude;
}

// The clockwise sweep from one entry's direction to the next one's, in [0, 360).
// Entries on one point, or on one ray, sweep nothing: decided from the points,
// exactly, so that no rounding of two equal directions can make an end stop a
// full turn.
double clockwise_sweep(PIXPOINT centre, PIXPOINT from, PIXPOINT to) {
  const long long fx = static_cast<long long>(from.x) - centre.x, fy = static_cast<long long>(from.y) - centre.y;
  const long long tx = static_cast<long long>(to.x) - centre.x, ty = static_cast<long long>(to.y) - centre.y;
  const bool same_ray = equal(product(fx, ty), product(fy, tx)) && sum_not_negative(product(fx, tx), product(fy, ty));
  if (same_ray) return 0;
  return shown_direction(point_direction(centre, to) - point_direction(centre, from));
}

}  // namespace

void Dial::measure(PIXPOINT centre, const NONLINEARITY* table, std::size_t count) {
  centre_ = centre;
  table_ = table;
  count_ = count;
  entries_.clear();
  if (count == 0) return forget();
  rising_ = table[count - 1].value >= table[0].value;
  double start = point_direction(centre, table[0].pt);
  for (std::size_t i = 0; i < count; ++i) {
    const double sweep = i + 1 == count ? 0 : clockwise_sweep(centre, table[i].pt, table[i + 1].pt);
    entries_.push_back({table[i].value, start, sweep});
    start += sweep;
  }
  forget();
}

double calibrated_angle(PIXPOINT centre, const NONLINEARITY* table, std::size_t count, double value) {
  return Dial(centre, table, count).angle(value);
}

double wrapped_direction(double turned) {
  // The remainder as fmod finds it, without its cost. Below 2^50 the whole
  // number of turns q = trunc(r / 360) is right: r / 360 cannot round up to the
  // next whole number, whose last place is at least 256 times finer than r's.
  // And q times 360 is exact, and r - 360 q is a multiple of r's last place
  // below r, so exact too: the true remainder, fmod's to the bit.
  const double r = std::fabs(turned);
  double remainder;
  if (r < 0x1p50) {
    remainder = r - static_cast<double>(static_cast<long long>(r / 360.0)) * 360.0;
  } else {
    remainder = std::fmod(r, 360.0);
  }
  double d = std::copysign(remainder, turned);
  if (d < 0) d += 360.0;
  if (d >= 360.0) d -= 360.0;  // fmod of a tiny negative can round up to 360
  return d;
}

}  // namespace zavran::panel
