// Reading the pictures in res/ and measuring them from their pixels: shared by
// the tests of the pictures.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "panel/core/formats/bmp.h"
#include "tools/artwork/kit.h"

namespace zavran::artwork::pixels {

using Bytes = std::vector<std::uint8_t>;
inline const std::filesystem::path res = std::filesystem::path(ZAVRAN_SOURCE_DIR) / "res";

inline Bytes file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// "1700" for 0x1700: the name of its file in res/.
inline std::string hex4(std::uint16_t id) { return panel::bitmap_id_text(id).substr(2); }

// The picture res/ holds under the bitmap id.
inline panel::Bitmap picture(std::uint16_t id) { return panel::read_bitmap(file_bytes(res / (hex4(id) + ".bmp"))); }

inline int channel(std::uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); }
inline int luminance(std::uint32_t rgb) { return (3 * channel(rgb, 16) + 6 * channel(rgb, 8) + channel(rgb, 0)) / 10; }
// The dark parts of a picture (hubs, tails, outlines) and its light ones
// (blades, tips, lettering).
inline bool dark(std::uint32_t rgb) { return luminance(rgb) < 90; }
inline bool light(std::uint32_t rgb) { return luminance(rgb) > 170; }
// How white a colour is: its weakest channel.
inline int whiteness(std::uint32_t rgb) { return std::min({channel(rgb, 16), channel(rgb, 8), channel(rgb, 0)}); }

// The sizes the pictures are stated to have; everything else is full size.
inline Size stated_size(std::uint16_t id) {
  static const std::map<std::uint16_t, Size> sizes = {
      {0x1003, {71, 20}},  {0x1103, {142, 17}}, {0x1106, {97, 19}},  {0x1109, {125, 125}},
      {0x1203, {142, 17}}, {0x1303, {142, 17}}, {0x1403, {150, 25}}, {0x1503, {150, 25}},
      {0x1603, {150, 25}}, {0x1703, {97, 19}},  {0x1706, {142, 17}}, {0x1803, {150, 25}},
      {0x1806, {150, 25}}, {0x180C, {22, 22}},  {0x180D, {22, 22}},  {0x1903, {142, 17}}};
  const auto found = sizes.find(id);
  return found == sizes.end() ? full_size : found->second;
}

inline constexpr double degrees = std::numbers::pi / 180;

// Degrees clockwise from 12 o'clock, [0, 360), of the offset (dx, dy), y down.
inline double direction_of(double dx, double dy) {
  const double d = std::atan2(dx, -dy) / degrees;
  return d < 0 ? d + 360 : d;
}

// The picture with everything outside the window made see-through.
inline panel::Bitmap only(panel::Bitmap b, Box window) {
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      if (x < window.x0 || x > window.x1 || y < window.y0 || y > window.y1)
        b.indices[static_cast<std::size_t>(y) * b.width + x] = 0;
  return b;
}

// The directions of the white marks crossing the band r0..r1 about centre: the
// brightness-weighted mean direction of each run of white pixels, runs split
// where the angle jumps by more than a degree.
inline std::vector<double> measured_marks(const panel::Bitmap& b, PIXPOINT c, double r0, double r1) {
  struct Sample {
    double direction, weight;
  };
  std::vector<Sample> samples;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) {
      const double dx = x - c.x, dy = y - c.y, r = std::hypot(dx, dy);
      const int w = whiteness(b.colour(x, y)) - 100;
      if (r < r0 || r > r1 || b.at(x, y) == 0 || w <= 0) continue;
      samples.push_back({direction_of(dx, dy), static_cast<double>(w)});
    }
  std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.direction < b.direction; });
  if (samples.empty()) return {};
  // Start after the widest gap so that no run straddles 12 o'clock.
  std::size_t start = 0;
  double widest = samples.front().direction + 360 - samples.back().direction;
  for (std::size_t i = 1; i < samples.size(); ++i)
    if (samples[i].direction - samples[i - 1].direction > widest)
      widest = samples[i].direction - samples[i - 1].direction, start = i;

  std::vector<double> marks;
  double sum = 0, weight = 0, previous = 0, base = samples[start].direction;
  for (std::size_t k = 0; k < samples.size(); ++k) {
    const Sample& s = samples[(start + k) % samples.size()];
    double d = s.direction;
    while (d < base) d += 360;
    if (k > 0 && d - previous > 1.0) {
      marks.push_back(std::fmod(sum / weight, 360));
      sum = weight = 0;
    }
    sum += d * s.weight;
    weight += s.weight;
    previous = d;
  }
  marks.push_back(std::fmod(sum / weight, 360));
  std::sort(marks.begin(), marks.end());
  return marks;
}

}  // namespace zavran::artwork::pixels
