// Small .bmp files in each of the forms designers' tools save backgrounds in,
// written field by field, for the tests of the reader and of panel windows.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace zavran::testing_support {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = v >> 8;
}
inline void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

struct BmpForm {
  int bits = 24;              // 8 (a palette of the picture's colours), 24, 32; others get rows of zeros
  bool top_down = false;      // a negative height
  std::uint32_t header = 40;  // the info header's size: 40, 108 (BITMAPV4HEADER), 124 (BITMAPV5HEADER)
  bool bitfields = false;     // 32 bits with masks (red in the top byte: 0xFF000000, 0x00FF0000, 0x0000FF00)
};

// The colours of a test picture: (x, y) counted from the top left.
using Colours = std::function<std::uint32_t(int x, int y)>;  // 0x00RRGGBB

inline Bytes bmp_file(int width, int height, const Colours& colour, BmpForm form = {}) {
  constexpr std::size_t file_header = 14;
  std::map<std::uint32_t, std::uint8_t> palette;
  if (form.bits == 8)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) palette.try_emplace(colour(x, y), static_cast<std::uint8_t>(palette.size()));
  const bool short_masks = form.bitfields && form.header == 40;  // the masks follow the header
  const std::size_t palette_at = file_header + form.header + (short_masks ? 12 : 0);
  const std::size_t pixels = palette_at + 4 * palette.size();
  const std::size_t stride = (static_cast<std::size_t>(width) * form.bits + 31) / 32 * 4;
  Bytes b(pixels + stride * height, 0);
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 2, static_cast<std::uint32_t>(b.size()));
  put32(b, 10, static_cast<std::uint32_t>(pixels));
  const std::size_t info = file_header;
  put32(b, info + 0, form.header);
  put32(b, info + 4, static_cast<std::uint32_t>(width));
  put32(b, info + 8, static_cast<std::uint32_t>(form.top_down ? -height : height));
  put16(b, info + 12, 1);
  put16(b, info + 14, static_cast<std::uint16_t>(form.bits));
  put32(b, info + 16, form.bitfields ? 3 : 0);
  put32(b, info + 20, static_cast<std::uint32_t>(stride * height));
  put32(b, info + 32, static_cast<std::uint32_t>(palette.size()));
  if (form.bitfields) {
    const std::size_t masks = info + 40;
    put32(b, masks, 0xFF000000);
    put32(b, masks + 4, 0x00FF0000);
    put32(b, masks + 8, 0x0000FF00);
  }
  for (const auto& [rgb, index] : palette) put32(b, palette_at + 4 * index, rgb);  // blue, green, red, 0
  for (int y = 0; y < height; ++y) {
    const std::size_t row = pixels + stride * static_cast<std::size_t>(form.top_down ? y : height - 1 - y);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t rgb = colour(x, y);
      if (form.bits == 8) {
        b[row + x] = palette.at(rgb);
      } else if (form.bits == 24) {
        b[row + 3 * x] = rgb & 0xFF;
        b[row + 3 * x + 1] = (rgb >> 8) & 0xFF;
        b[row + 3 * x + 2] = rgb >> 16;
      } else if (form.bits == 32) {
        put32(b, row + 4 * x, form.bitfields ? rgb << 8 | 0x80 : rgb | 0x80000000u);  // alpha (or padding) set
      }
    }
  }
  return b;
}

}  // namespace zavran::testing_support
